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

if(KORVIX_WINDOWS AND ieconns IN_LIST companion_rooms)
  # The real registry of the prefix and a real window; the test puts the values back itself, but
  # nothing else may touch them meanwhile.
  add_executable(ieconns_win ${CMAKE_CURRENT_SOURCE_DIR}/win/ieconns_registry_test.cpp)
  target_link_libraries(ieconns_win PRIVATE ieconns_registry kit_win GTest::gtest_main)
  add_test(NAME ieconns_win COMMAND ieconns_win)
  set_tests_properties(ieconns_win PROPERTIES RUN_SERIAL TRUE)

  # The real program, real clicks and keys (xdotool) and the prefix's registry.
  add_test(NAME ieconns_e2e
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/ieconns_e2e.py
                   --exe $<TARGET_FILE:ieconns> --probe $<TARGET_FILE:winprobe>)
  set_tests_properties(ieconns_e2e PROPERTIES RUN_SERIAL TRUE SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()

if(KORVIX_WINDOWS AND iesizer IN_LIST companion_rooms AND NOT fakeie IN_LIST KORVIX_SKIP
   AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fakeie.cmake)
  # The real program in front of the fake shell-window list (tests/fakeie.cmake), which it
  # registers in the prefix for the run.
  add_test(NAME iesizer_e2e
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/iesizer_e2e.py
                   --exe $<TARGET_FILE:iesizer> --probe $<TARGET_FILE:winprobe> --dll $<TARGET_FILE:fakeie>)
  set_tests_properties(iesizer_e2e PROPERTIES RUN_SERIAL TRUE SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
