# TEMPOLARIS_FUZZ builds the libFuzzer targets of fuzz/ with clang: every library
# is compiled with coverage instrumentation and the address and undefined-behaviour
# sanitizers, so a finding deep inside a reader is seen where it happens.
# tools/fuzz.sh configures such a build in build-fuzz/.
option(TEMPOLARIS_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(TEMPOLARIS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TEMPOLARIS_FUZZ needs clang; tools/fuzz.sh configures clang-16")
  endif()
  if(TEMPOLARIS_SANITIZE)
    message(FATAL_ERROR "TEMPOLARIS_FUZZ brings its own sanitizers; leave TEMPOLARIS_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tempolaris_add_fuzz_target(NAME name SOURCES file... [LIBRARIES lib...] [INCLUDES folder...])
# One libFuzzer executable. Sources and include folders are relative to the calling
# folder of fuzz/; the target's checked-in inputs live in fuzz/<name>/seeds (required)
# and fuzz/<name>/reproducers (findings, replayed by every CI run).
function(tempolaris_add_fuzz_target)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBRARIES;INCLUDES" ${ARGN})
  if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/fuzz/${ARG_NAME}/seeds)
    message(FATAL_ERROR "fuzz target ${ARG_NAME} has no seed folder fuzz/${ARG_NAME}/seeds")
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} fuzz_support)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  if(ARG_INCLUDES)
    target_include_directories(${ARG_NAME} PRIVATE ${ARG_INCLUDES})
  endif()
  add_dependencies(fuzz_targets ${ARG_NAME})
endfunction()
