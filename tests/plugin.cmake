# Tests of the screen plugin dm.dll and its picture search (room: plugin/).
if(NOT KORVIX_WINDOWS)
  add_executable(plugin_unit_tests unit/plugin_search_test.cpp unit/plugin_bmp_test.cpp)
  target_include_directories(plugin_unit_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(plugin_unit_tests PRIVATE PLUGIN_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/plugin")
  target_link_libraries(plugin_unit_tests PRIVATE plugin_engine GTest::gtest_main)
  gtest_discover_tests(plugin_unit_tests)
endif()
