# Tests of the screen plugin dm.dll and its picture search (room: plugin/).
if(NOT KORVIX_WINDOWS)
  add_executable(plugin_unit_tests unit/plugin_search_test.cpp unit/plugin_bmp_test.cpp)
  target_include_directories(plugin_unit_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(plugin_unit_tests PRIVATE PLUGIN_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/plugin")
  target_link_libraries(plugin_unit_tests PRIVATE plugin_engine GTest::gtest_main)
  gtest_discover_tests(plugin_unit_tests)
endif()

if(KORVIX_WINDOWS)
  # Under Wine: regsvr32 and the registry, COM creation by ProgID, the late-bound members against
  # a real window, pointer and click. They register the class in the prefix and move the
  # pointer, so they run alone.
  add_executable(plugin_win_tests win/plugin_com_test.cpp)
  target_include_directories(plugin_win_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(plugin_win_tests PRIVATE PLUGIN_DM_DLL="$<TARGET_FILE:dm>")
  target_link_libraries(plugin_win_tests PRIVATE plugin_com GTest::gtest_main)
  add_dependencies(plugin_win_tests dm)
  add_test(NAME plugin_win_registry COMMAND plugin_win_tests --gtest_filter=PluginRegistry.*:PluginModule.*)
  add_test(NAME plugin_win_dispatch COMMAND plugin_win_tests --gtest_filter=PluginDispatch.*)
  set_tests_properties(plugin_win_registry plugin_win_dispatch PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)

  # End to end on the X display: a native window's picture found and the real X pointer moved
  # there (tests/e2e/plugin_e2e.py).
  add_executable(plugin_dmcall win/plugin_dmcall.cpp)
  target_link_libraries(plugin_dmcall PRIVATE kit_winbase)
  target_link_options(plugin_dmcall PRIVATE -municode)
  add_dependencies(plugin_dmcall dm)
  add_test(NAME plugin_e2e COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/plugin_e2e.py
           $<TARGET_FILE:plugin_dmcall> $<TARGET_FILE:dm>)
  set_tests_properties(plugin_e2e PROPERTIES RUN_SERIAL TRUE SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
