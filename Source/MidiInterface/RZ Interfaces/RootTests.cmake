# Tests of the rack device root against the emulated units behind the
# in-process MIDI services.
set(rz_root_test_dir "${CMAKE_SOURCE_DIR}/tests/Source/MidiInterface/RZ Interfaces")

tempolaris_add_test(NAME rz_root_tests LABELS e2e threads TIMEOUT 600
  SOURCES
    "${rz_root_test_dir}/MidiInterfaceRZTest.cpp"
    "${rz_root_test_dir}/ConfigurationTestFiles.cpp"
    "${CMAKE_SOURCE_DIR}/tests/Source/MidiInterface/DiscoveryTestSetup.cpp"
    "${CMAKE_SOURCE_DIR}/tests/Source/MidiInterface/MainLoopPump.cpp"
  LIBRARIES rz_interfaces platform_carbon platform_hardware_attachment)
target_include_directories(rz_root_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/Platform/Carbon"
                                                 "${CMAKE_SOURCE_DIR}/tests/Source/MidiInterface")
