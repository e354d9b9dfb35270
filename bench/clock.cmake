# The start on the server's clock: offset error beside htpdate (bench/clock_offset_bench.py runs
# both against one server) and start precision beside a plain SetTimer wait, under Wine.
if(KORVIX_WINDOWS)
  add_executable(clock_offset_bench ${CMAKE_CURRENT_SOURCE_DIR}/clock_offset_bench.cpp)
  target_link_libraries(clock_offset_bench PRIVATE korvix_clock_win)
  add_executable(clock_start_bench ${CMAKE_CURRENT_SOURCE_DIR}/clock_start_bench.cpp)
  target_link_libraries(clock_start_bench PRIVATE korvix_logic kit_win)
endif()
