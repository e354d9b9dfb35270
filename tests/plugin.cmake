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
  set_tests_properties(plugin_win_registry plugin_win_dispatch PROPERTIES RUN_SERIAL TRUE)
endif()
