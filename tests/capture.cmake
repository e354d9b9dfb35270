# Capture tool: Form3, SaveSelection and the bitmap writer, the template slots.
if(NOT KORVIX_WINDOWS)
  add_executable(capture_unit_tests
    unit/capture_selection_test.cpp
    unit/capture_bmp_test.cpp
    unit/capture_slots_test.cpp
    unit/capture_preview_test.cpp)
  target_link_libraries(capture_unit_tests PRIVATE capture_logic korvix_logic kit_headless gtest_main)
  gtest_discover_tests(capture_unit_tests TEST_PREFIX "capture.")
endif()

if(KORVIX_WINDOWS)
  # Real windows, GDI and files under Wine. They take over the screen and the pointer's window:
  # one at a time.
  add_executable(capture_win_tests
    win/capture_save_test.cpp
    win/capture_form3_test.cpp)
  target_link_libraries(capture_win_tests PRIVATE capture_win korvix_capture_win gtest_main)
  add_test(NAME capture_win_tests COMMAND capture_win_tests)
  set_tests_properties(capture_win_tests PROPERTIES RUN_SERIAL TRUE)
endif()

if(KORVIX_WINDOWS)
  # A stand-in for Form1 that opens the real capture window; tests/e2e/capture_e2e.py drives it
  # with xdotool under Wine + Xvfb (inside scripts/wine-harness).
  add_executable(capture_testhost e2e/capture_testhost.cpp)
  target_link_libraries(capture_testhost PRIVATE capture_win korvix_capture_win shell32)
  korvix_windows_program(capture_testhost)
  korvix_add_resources(capture_testhost NAME capture_testhost.exe DESCRIPTION "capture test host")
  find_program(CAPTURE_PYTHON3 python3)
  add_test(NAME capture_e2e
    COMMAND ${CAPTURE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/capture_e2e.py $<TARGET_FILE:capture_testhost>
            $<TARGET_FILE:winprobe>)
  set_tests_properties(capture_e2e PROPERTIES RUN_SERIAL TRUE SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

if(KORVIX_WINDOWS AND NOT "plugin" IN_LIST KORVIX_SKIP)
  # A screen wider than 2000 pixels: a Wine world of its own with a 2560 x 1440 Xvfb, whatever
  # screen the surrounding run has. dm.dll and plugin_dmcall come from tests/plugin.cmake.
  add_test(NAME capture_desktop_e2e
    COMMAND env KORVIX_SCREEN=2560x1440x24 ${CMAKE_SOURCE_DIR}/scripts/wine-harness
            ${CAPTURE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/capture_desktop_e2e.py
            $<TARGET_FILE:capture_testhost> $<TARGET_FILE:plugin_dmcall> $<TARGET_FILE:dm> $<TARGET_FILE:winprobe>)
  set_tests_properties(capture_desktop_e2e PROPERTIES RUN_SERIAL TRUE SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

if(KORVIX_WINDOWS)
  # The redraw benchmark is a Windows program (GDI under Wine), so it is built here rather than in
  # bench/, which only the native build reads. Run it by hand: see bench/capture_redraw_win.cpp.
  add_executable(capture_redraw_bench ${CMAKE_SOURCE_DIR}/bench/capture_redraw_win.cpp)
  target_link_libraries(capture_redraw_bench PRIVATE capture_win)
  korvix_add_resources(capture_redraw_bench NAME capture_redraw_bench.exe DESCRIPTION "capture redraw benchmark")
endif()

if(KORVIX_WINDOWS AND TARGET korvix AND TARGET winprobe)
  # The same road in the real korvix.exe: preview 3, notice, capture, save, reload. Registered
  # once korvix.exe carries the capture tool.
  get_target_property(capture_korvix_libs korvix LINK_LIBRARIES)
  if(capture_win IN_LIST capture_korvix_libs)
    add_test(NAME capture_korvix_e2e
      COMMAND ${CAPTURE_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/capture_korvix_e2e.py
              $<TARGET_FILE:korvix> $<TARGET_FILE:winprobe>)
    set_tests_properties(capture_korvix_e2e PROPERTIES RUN_SERIAL TRUE SKIP_RETURN_CODE 77 TIMEOUT 300)
  endif()
endif()
