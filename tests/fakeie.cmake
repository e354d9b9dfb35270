# The fake Internet Explorer: an in-process COM server that e2e tests register over the shell's
# ShellWindows class id in their throwaway Wine prefix, so the real programs walk fake browser
# windows and pages and every call they make lands in a log. Windows build only.
#
# Other e2e tests find the DLL as $<TARGET_FILE:fakeie> (pass it on their command line, or as
# KORVIX_FAKEIE_DLL in their ENVIRONMENT) and drive it through tests/e2e/fakeie.py.
if(KORVIX_WINDOWS)
  set(fakeie_src ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/fakeie)
  # The DLL and its own tests share one folder: the self-test registers the DLL found beside it.
  set(fakeie_out ${CMAKE_BINARY_DIR}/tests/fakeie)

  add_library(fakeie SHARED
    ${fakeie_src}/server.cpp ${fakeie_src}/objects.cpp ${fakeie_src}/scenario.cpp ${fakeie_src}/log.cpp
    ${fakeie_src}/fakeie.def)
  set_target_properties(fakeie PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${fakeie_out})
  target_link_libraries(fakeie PRIVATE kit_winbase winmm)

  add_executable(fakeie_selftest ${CMAKE_CURRENT_SOURCE_DIR}/win/fakeie_selftest.cpp)
  target_link_libraries(fakeie_selftest PRIVATE kit_winbase GTest::gtest_main)
  set_target_properties(fakeie_selftest PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${fakeie_out})
  add_dependencies(fakeie_selftest fakeie)

  add_executable(fakeie_walk ${CMAKE_CURRENT_SOURCE_DIR}/win/fakeie_walk.cpp)
  target_link_libraries(fakeie_walk PRIVATE kit_winbase)
  target_link_options(fakeie_walk PRIVATE -municode)
  set_target_properties(fakeie_walk PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${fakeie_out})
  add_dependencies(fakeie_walk fakeie)

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Through fakeie_winrun.py, not the emulator: COM starts Wine services that would hold
  # CTest's output pipe open after the test has ended.
  add_test(NAME fakeie_selftest
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fakeie_winrun.py $<TARGET_FILE:fakeie_selftest>)
  add_test(NAME fakeie_e2e_register
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fakeie_register.py
            --dll $<TARGET_FILE:fakeie> --walker $<TARGET_FILE:fakeie_walk>)
  # Both register the class id in the prefix's registry for their run.
  set_tests_properties(fakeie_selftest fakeie_e2e_register PROPERTIES RUN_SERIAL TRUE)
  set_tests_properties(fakeie_e2e_register PROPERTIES SKIP_RETURN_CODE 77)
endif()
