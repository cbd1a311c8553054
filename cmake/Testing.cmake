# tempolaris_add_test(NAME name [LABELS label...] SOURCES file... [LIBRARIES lib...]
#                     [INCLUDES folder...] [DEFINITIONS def...] [DEPENDS target...] [TIMEOUT seconds])
# Builds one GoogleTest executable and registers each of its tests with CTest. Sources and
# include folders are relative to the calling folder of tests/; DEPENDS names targets that
# must be built before the tests run (resources, driver modules).
#
# gtest_discover_tests cannot carry list-valued properties, so the labels are
# joined into one label ("unit-threads"); `ctest -L` takes a regular expression,
# so `-L threads` and `-L unit` both select it.
#
# The executable's main (tests/helpers/TestMain.cpp) gives every test process a
# fresh home and configuration folder and points resources and driver plug-ins
# into the build, so no test ever touches the user's own files.
function(tempolaris_add_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBRARIES;INCLUDES;DEFINITIONS;DEPENDS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  list(JOIN ARG_LABELS "-" label)
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} test_main GTest::gtest GTest::gmock)
  if(ARG_INCLUDES)
    target_include_directories(${ARG_NAME} PRIVATE ${ARG_INCLUDES})
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${ARG_NAME} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${ARG_NAME} ${ARG_DEPENDS})
  endif()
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

# tempolaris_add_test_support(NAME name SOURCES file... [LIBRARIES lib...])
# A fixture library of tests: its sources, and its calling folder as include folder.
function(tempolaris_add_test_support)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  if(ARG_SOURCES)
    add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
    target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBRARIES} GTest::gtest)
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_LIBRARIES})
  endif()
endfunction()
