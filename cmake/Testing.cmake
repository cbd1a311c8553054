# tempolaris_add_test(NAME name LABELS label... SOURCES file... LIBRARIES lib...)
# Builds one GoogleTest executable and registers each of its tests with CTest.
# Every test runs with its own configuration and resource folders, so none ever
# touches the user's own files.
function(tempolaris_add_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} test_helpers GTest::gtest GTest::gtest_main GTest::gmock)
  set(test_home ${CMAKE_BINARY_DIR}/test-home/${ARG_NAME})
  file(MAKE_DIRECTORY ${test_home}/config)
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS "${ARG_LABELS}"
      TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "HOME=${test_home};XDG_CONFIG_HOME=${test_home}/config;TEMPOLARIS_RESOURCES=${CMAKE_BINARY_DIR}/Resources;ZERV_MIDI_DRIVER_PATH=${CMAKE_BINARY_DIR}/bin")
endfunction()
