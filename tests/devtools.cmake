# The DevTools road: the protocol session (kit/devtools) and its WinHTTP WebSocket transport.
if(NOT KORVIX_WINDOWS)
  file(GLOB devtools_unit_sources ${CMAKE_CURRENT_SOURCE_DIR}/unit/devtools_*_test.cpp)
  add_executable(devtools_unit_tests ${devtools_unit_sources})
  target_link_libraries(devtools_unit_tests PRIVATE kit_devtools GTest::gtest_main)
  target_include_directories(devtools_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit)
  gtest_discover_tests(devtools_unit_tests DISCOVERY_TIMEOUT 60)
endif()
