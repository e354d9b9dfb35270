"""korvix.exe as a user starts it: its window appears with the design title; Start and Stop
clicked with the real pointer switch the buttons and, after Stop, the idle title."""
import sys

from korvixapp import DESIGN_TITLE, IDLE_TITLE, KorvixApp


def main(korvix_exe, winprobe_exe):
    with KorvixApp(korvix_exe, winprobe_exe) as app:
        c = app.controls()
        assert c["Command4"].text == "启动[alt+F6]" and c["Command4"].enabled, c["Command4"]
        assert not c["Command5"].enabled
        assert c["Option1"].visible and not c["Combo1"].visible  # page 0 showing
        assert not c["Label19"].visible

        app.click("Command4")
        app.wait(lambda: app.control("Command4").text == "启动中..", what="running caption")
        c = app.controls()
        assert not c["Command4"].enabled and c["Command5"].enabled
        assert app.find_title(DESIGN_TITLE), "Start changes no title"

        app.click("Command5")
        app.wait_title(IDLE_TITLE)
        app.wait(lambda: app.control("Command4").enabled, what="idle buttons")
        c = app.controls()
        assert c["Command4"].text == "启动[alt+F6]" and not c["Command5"].enabled
    print("korvix window e2e: ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
