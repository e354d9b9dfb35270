# Tools every room's Windows tests use: winprobe reads and pokes another program's windows;
# argslog stands in for a program korvix starts and logs its window state and command line.
if(KORVIX_WINDOWS)
  add_executable(winprobe ${CMAKE_CURRENT_SOURCE_DIR}/tools/winprobe.cpp)
  target_link_options(winprobe PRIVATE -municode)
  add_executable(argslog ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/argslog/argslog.cpp)
  target_link_options(argslog PRIVATE -municode)
endif()
