# The Chromium road against Debian's real headless Chromium, under Wine. Not a test; run it as
#   scripts/wine-harness python3 tests/e2e/devtools_win_run.py build/windows/bench/devtools_bench.exe
if(KORVIX_WINDOWS)
  add_executable(devtools_bench ${CMAKE_CURRENT_SOURCE_DIR}/devtools_bench.cpp)
  target_link_libraries(devtools_bench PRIVATE korvix_logic kit_win kit_devtools_win)
  target_compile_options(devtools_bench PRIVATE -O2)
  set_target_properties(devtools_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
