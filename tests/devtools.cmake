# The DevTools road: the protocol session (kit/devtools) and its WebSocket transports.
if(NOT KORVIX_WINDOWS)
  file(GLOB devtools_unit_sources ${CMAKE_CURRENT_SOURCE_DIR}/unit/devtools_*_test.cpp)
  add_executable(devtools_unit_tests ${devtools_unit_sources})
  target_link_libraries(devtools_unit_tests PRIVATE kit_devtools GTest::gtest_main)
  target_include_directories(devtools_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit)
  gtest_discover_tests(devtools_unit_tests DISCOVERY_TIMEOUT 60)
endif()

if(KORVIX_WINDOWS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # The WebSocket transport against Debian's real Chromium, which the runner script starts
  # headless beside Wine and stops by its process id.
  add_executable(devtools_win_tests ${CMAKE_CURRENT_SOURCE_DIR}/win/devtools_ws_test.cpp)
  target_link_libraries(devtools_win_tests PRIVATE kit_devtools_win GTest::gtest_main ws2_32)
  add_test(NAME devtools_win_chromium
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/devtools_win_run.py $<TARGET_FILE:devtools_win_tests>)
  set_tests_properties(devtools_win_chromium PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

if(KORVIX_WINDOWS)
  # The real korvix.exe against Debian's real Chromium (headless, two profiles under korvix's
  # profiles folder) and the fake IE in the same run.
  foreach(part modes browser killed hung)
    add_test(NAME chromium_e2e_${part}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/chromium_e2e.py ${part}
              $<TARGET_FILE:korvix> $<TARGET_FILE:winprobe> $<TARGET_FILE:fakeie>)
    set_tests_properties(chromium_e2e_${part} PROPERTIES RUN_SERIAL TRUE TIMEOUT 600 SKIP_RETURN_CODE 77)
  endforeach()
endif()
