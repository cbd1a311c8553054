# tempolaris_add_test(NAME name LABELS label... SOURCES file... LIBRARIES lib... [TIMEOUT seconds])
# Builds one GoogleTest executable and registers each of its tests with CTest.
#
# gtest_discover_tests cannot carry list-valued properties, so the labels are
# joined into one label ("unit-threads"); `ctest -L` takes a regular expression,
# so `-L threads` and `-L unit` both select it.
#
# The executable's main (tests/helpers/TestMain.cpp) gives every test process a
# fresh home and configuration folder and points resources and driver plug-ins
# into the build, so no test ever touches the user's own files.
function(tempolaris_add_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  list(JOIN ARG_LABELS "-" label)
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} test_main GTest::gtest GTest::gmock)
  # Real windows on one shared X display steal focus from each other, so the
  # tests that drive them run one at a time.
  set(serial FALSE)
  if("gui" IN_LIST ARG_LABELS)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${serial})
endfunction()
