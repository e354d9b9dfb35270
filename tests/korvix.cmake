# korvix: main window, run control and the rooms wired into it.
if(NOT KORVIX_WINDOWS)
  file(GLOB korvix_unit_sources ${CMAKE_CURRENT_SOURCE_DIR}/unit/korvix_*_test.cpp)
  add_executable(korvix_unit_tests ${korvix_unit_sources})
  target_link_libraries(korvix_unit_tests PRIVATE korvix_logic kit_headless GTest::gtest_main)
  target_include_directories(korvix_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit)
  gtest_discover_tests(korvix_unit_tests DISCOVERY_TIMEOUT 60)
endif()

if(KORVIX_WINDOWS)
  add_executable(korvix_win_tests ${CMAKE_CURRENT_SOURCE_DIR}/win/korvix_form1_test.cpp)
  target_link_libraries(korvix_win_tests PRIVATE korvix_logic kit_win gtest_main)
  target_compile_definitions(korvix_win_tests PRIVATE ARGSLOG_EXE="$<TARGET_FILE:argslog>")
  add_dependencies(korvix_win_tests argslog)
  add_test(NAME korvix_win_tests COMMAND korvix_win_tests)
  set_tests_properties(korvix_win_tests PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)
endif()

if(KORVIX_WINDOWS)
  add_test(NAME korvix_window_e2e
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/korvix_window_e2e.py $<TARGET_FILE:korvix> $<TARGET_FILE:winprobe>)
  set_tests_properties(korvix_window_e2e PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
endif()
