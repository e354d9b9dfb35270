# Start-up room: the settings file, the hotkeys and always-on-top, the IE launcher.
# Unit tests are tests/unit/korvix_{settings,hotkeys,launcher}_test.cpp, picked up by korvix.cmake.
if(KORVIX_WINDOWS)
  # Real files, the real key state, a real window and a real process start, in-process.
  add_executable(startup_win_tests ${CMAKE_CURRENT_SOURCE_DIR}/win/startup_win_test.cpp)
  target_link_libraries(startup_win_tests PRIVATE korvix_logic kit_win gtest_main shell32)
  target_compile_definitions(startup_win_tests PRIVATE ARGSLOG_EXE="$<TARGET_FILE:argslog>")
  add_dependencies(startup_win_tests argslog)
  add_test(NAME startup_win_tests COMMAND startup_win_tests)
  # Keys and z-order are the desktop's.
  set_tests_properties(startup_win_tests PROPERTIES RUN_SERIAL TRUE TIMEOUT 120)

  # korvix.exe from outside: xdotool keys and clicks, winprobe reads the window back.
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    foreach(t settings hotkeys launcher)
      add_test(NAME startup_e2e_${t}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/startup_${t}.py
                --korvix $<TARGET_FILE:korvix> --probe $<TARGET_FILE:winprobe>
                --iexplore $<TARGET_FILE:argslog>)
      # They change the prefix's registry, the keyboard and the screen.
      set_tests_properties(startup_e2e_${t} PROPERTIES RUN_SERIAL TRUE TIMEOUT 900 SKIP_RETURN_CODE 77)
    endforeach()
  endif()
endif()
