# Tests of the rack protocol mediator, its refresh and its configuration file,
# against a recording rack and the emulated units behind the in-process MIDI
# services.
set(rz_mediator_test_dir "${CMAKE_SOURCE_DIR}/tests/Source/MidiInterface/RZ Interfaces")

tempolaris_add_test(NAME rz_mediator_tests LABELS unit threads
  SOURCES
    "${rz_mediator_test_dir}/MIDIMediatorRZTest.cpp"
    "${rz_mediator_test_dir}/MediatorTestRig.cpp"
  LIBRARIES rz_interfaces platform_hardware_attachment)

tempolaris_add_test(NAME rz_mediator_e2e_tests LABELS e2e threads TIMEOUT 600
  SOURCES
    "${rz_mediator_test_dir}/RefreshRZTest.cpp"
    "${rz_mediator_test_dir}/ConfigurationFileRZTest.cpp"
    "${rz_mediator_test_dir}/ConfigurationTestFiles.cpp"
    "${rz_mediator_test_dir}/MediatorTestRig.cpp"
  LIBRARIES rz_interfaces platform_hardware_attachment)
