# Browser control and the page click modes (rooms korvix/browser and korvix/pagemodes).
# Their unit tests (tests/unit/korvix_browser_*, korvix_pagemodes_*) join korvix_unit_tests
# through tests/korvix.cmake. Here: the Windows tests, the end-to-end tests and the benchmark.
if(KORVIX_WINDOWS AND TARGET fakeie)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Wine reaches the build tree through its Z: drive.
  set(pages_fakeie_dll "Z:$<TARGET_FILE:fakeie>")

  # The scan, the modes, navigation and sizing on the real Win32 platform and a real window,
  # calling the fake IE's IDispatch objects (the DLL is loaded from its file, not registered).
  add_executable(pages_win_tests ${CMAKE_CURRENT_SOURCE_DIR}/win/pages_dispatch_test.cpp)
  target_include_directories(pages_win_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/win)
  target_link_libraries(pages_win_tests PRIVATE korvix_logic kit_win gtest_main)
  target_compile_definitions(pages_win_tests PRIVATE PAGES_FAKEIE_DLL="${pages_fakeie_dll}")
  add_dependencies(pages_win_tests fakeie)
  # Through fakeie_winrun.py: COM starts Wine services that would hold CTest's pipe open.
  add_test(NAME pages_win_tests
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fakeie_winrun.py $<TARGET_FILE:pages_win_tests>)
  set_tests_properties(pages_win_tests PROPERTIES TIMEOUT 300)

  # The real korvix.exe as a user starts it, with the fake IE registered in the prefix, driven
  # with xdotool. They register a class and move the pointer: one at a time.
  foreach(part keyword modes browser stop)
    add_test(NAME pages_e2e_${part}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/pages_e2e.py ${part}
              $<TARGET_FILE:korvix> $<TARGET_FILE:winprobe> $<TARGET_FILE:fakeie>)
    set_tests_properties(pages_e2e_${part} PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)
  endforeach()

  # Benchmark (not a test): scripts/wine-harness wine build/<dir>/bench/pages_bench.exe Z:<fakeie.dll>
  add_executable(pages_bench ${CMAKE_SOURCE_DIR}/bench/pages_bench.cpp)
  target_link_libraries(pages_bench PRIVATE korvix_logic kit_win)
  target_link_options(pages_bench PRIVATE -municode)
  target_compile_options(pages_bench PRIVATE -O2)
  set_target_properties(pages_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
