# Instant click in Chromium pages (korvix/browser/instant.*). Its unit tests
# (tests/unit/korvix_browser_instant_test.cpp) join korvix_unit_tests through tests/korvix.cmake.
if(KORVIX_WINDOWS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # The real korvix.exe watching Debian's real headless Chromium.
  foreach(part ways follow)
    add_test(NAME instant_e2e_${part}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/instant_e2e.py ${part}
              $<TARGET_FILE:korvix> $<TARGET_FILE:winprobe> $<TARGET_FILE:fakeie>)
    set_tests_properties(instant_e2e_${part} PROPERTIES RUN_SERIAL TRUE TIMEOUT 600 SKIP_RETURN_CODE 77)
  endforeach()
endif()
