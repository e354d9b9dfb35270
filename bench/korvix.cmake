# korvix start-up against a minimal Win32 window program, both under Wine.
if(KORVIX_WINDOWS)
  add_executable(korvix_minimal_window ${CMAKE_CURRENT_SOURCE_DIR}/korvix_minimal_window.cpp)
  korvix_windows_program(korvix_minimal_window)
  add_executable(korvix_startup ${CMAKE_CURRENT_SOURCE_DIR}/korvix_startup.cpp)
  target_link_options(korvix_startup PRIVATE -municode)
endif()
