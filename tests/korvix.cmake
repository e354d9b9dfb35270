# korvix: main window, run control and the rooms wired into it.
if(NOT KORVIX_WINDOWS)
  file(GLOB korvix_unit_sources ${CMAKE_CURRENT_SOURCE_DIR}/unit/korvix_*_test.cpp)
  add_executable(korvix_unit_tests ${korvix_unit_sources})
  target_link_libraries(korvix_unit_tests PRIVATE korvix_logic kit_headless GTest::gtest_main)
  target_include_directories(korvix_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit)
  gtest_discover_tests(korvix_unit_tests DISCOVERY_TIMEOUT 60)
endif()
