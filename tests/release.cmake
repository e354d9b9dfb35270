# What a user receives: static binaries with their resources.
if(KORVIX_WINDOWS)
  set(release_binaries $<TARGET_FILE:korvix>)
  foreach(t dm ieconns iesizer)
    if(TARGET ${t})
      list(APPEND release_binaries $<TARGET_FILE:${t}>)
    endif()
  endforeach()
  add_test(NAME release_imports COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/release_imports.sh ${release_binaries})
  add_executable(release_resources_test ${CMAKE_CURRENT_SOURCE_DIR}/win/release_resources_test.cpp)
  target_link_libraries(release_resources_test PRIVATE gtest_main version shell32)
  add_test(NAME release_resources COMMAND release_resources_test ${release_binaries})
endif()

if(KORVIX_WINDOWS AND TARGET fakeie AND TARGET ieconns AND TARGET iesizer AND TARGET dm)
  add_executable(click_target ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/click_target.cpp)
  target_link_options(click_target PRIVATE -municode -mwindows)
  add_test(NAME release_e2e
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/release_e2e.py $<TARGET_FILE:korvix> $<TARGET_FILE:winprobe>
                   $<TARGET_FILE:fakeie> ${CMAKE_SOURCE_DIR}/package $<TARGET_FILE:ieconns> $<TARGET_FILE:iesizer>
                   $<TARGET_FILE:dm> $<TARGET_FILE:click_target>)
  set_tests_properties(release_e2e PROPERTIES RUN_SERIAL TRUE TIMEOUT 400)

  # F7 while the picture-search tick waits for the plugin's registration: nothing after Stop.
  add_test(NAME stop_picture_e2e
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/stop_picture_e2e.py $<TARGET_FILE:korvix>
                   $<TARGET_FILE:winprobe> $<TARGET_FILE:dm> $<TARGET_FILE:click_target> $<TARGET_FILE:argslog>)
  set_tests_properties(stop_picture_e2e PROPERTIES RUN_SERIAL TRUE TIMEOUT 400)
endif()
