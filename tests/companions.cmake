# Tests of the companion tools ieconns and iesizer.

set(companion_rooms)
foreach(room ieconns iesizer)
  if(room IN_LIST KORVIX_SKIP)
    continue()
  endif()
  list(APPEND companion_rooms ${room})
  # Their rooms join the host build only for these tests (the programs are Windows only).
  if(NOT TARGET ${room}_logic)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${room} ${CMAKE_BINARY_DIR}/${room})
  endif()
endforeach()

if(NOT KORVIX_WINDOWS)
  foreach(room ${companion_rooms})
    add_executable(${room}_unit ${CMAKE_CURRENT_SOURCE_DIR}/unit/${room}_test.cpp)
    target_link_libraries(${room}_unit PRIVATE ${room}_logic kit_headless GTest::gtest_main)
    gtest_discover_tests(${room}_unit)
  endforeach()
endif()

if(KORVIX_WINDOWS AND NOT TARGET winprobe)
  # Reads and pokes another program's windows from outside; any room's end-to-end test may use it.
  add_executable(winprobe ${CMAKE_CURRENT_SOURCE_DIR}/tools/winprobe.cpp)
  target_link_options(winprobe PRIVATE -municode)
endif()
