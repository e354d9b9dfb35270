#include "korvix/browser/launcher.h"

namespace korvix {

std::string_view LaunchSwitches(bool check9, bool check13, bool check14) {
    if (check9) return "-nomerge -private -extoff";
    if (check13) return "-nomerge -private -new";
    if (check14) return "-nomerge -private";
    return "";
}

LaunchCommand IeLaunchCommand(std::string_view program_files, std::string_view switches, std::string_view page) {
    LaunchCommand c;
    c.application = std::string(program_files) + kIePathPart;
    c.arguments = switches.empty() ? std::string(page) : std::string(switches) + " " + std::string(page);
    c.command_line = "\"" + c.application + "\"";
    if (!c.arguments.empty()) c.command_line += " " + c.arguments;
    return c;
}

void LaunchIe(Form1& f) {
    const std::string_view switches = LaunchSwitches(f.Check9.Ticked(), f.Check13.Ticked(), f.Check14.Ticked());
    const std::string page = f.Text3.Text();
    const std::optional<std::string> program_files = f.platform.Env("programfiles");
    if (!program_files || program_files->empty()) {
        // Without the folder the path would hang off the root of whatever drive is current:
        // nothing the user meant, so nothing is started.
        f.platform.MessageBox(std::string("无法启动IE：环境变量 programfiles 未设置，找不到 %programfiles%") +
                                  kIePathPart,
                              "", kit::BoxOk | kit::BoxIconWarning);
        return;
    }
    const LaunchCommand c = IeLaunchCommand(*program_files, switches, page);
    if (!f.platform.StartProcess(c.application, c.command_line, kit::ShowNormal))
        f.platform.MessageBox("无法启动IE：\n" + c.application, "", kit::BoxOk | kit::BoxIconWarning);
}

void WireLauncher(Form1& f) {
    f.Command2.OnClick = [&f] { LaunchIe(f); };
}

}  // namespace korvix
