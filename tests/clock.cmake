# The start on the shop server's clock (定时启动). Unit tests are
# tests/unit/korvix_{server_clock,timed_start}_test.cpp, picked up by korvix.cmake.
if(KORVIX_WINDOWS)
  # Real WinHTTP against python servers on 127.0.0.1 that the script starts.
  add_executable(clock_win_tests ${CMAKE_CURRENT_SOURCE_DIR}/win/clock_win_test.cpp)
  target_link_libraries(clock_win_tests PRIVATE korvix_clock_win gtest_main)
  add_test(NAME clock_win_tests
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/clock_win.py $<TARGET_FILE:clock_win_tests>)
  set_tests_properties(clock_win_tests PROPERTIES TIMEOUT 300)

  # korvix.exe armed against a server whose clock runs ahead, driven from outside.
  add_test(NAME clock_e2e
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/clock_e2e.py
            --korvix $<TARGET_FILE:korvix> --probe $<TARGET_FILE:winprobe> --iexplore $<TARGET_FILE:argslog>)
  set_tests_properties(clock_e2e PROPERTIES RUN_SERIAL TRUE TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
