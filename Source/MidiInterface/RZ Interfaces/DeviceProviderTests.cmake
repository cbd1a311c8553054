# Tests of the knobs, pedals, type-2 pedal and transport providers, against a
# recording rack and the emulated units behind the in-process MIDI services.
set(rz_device_tests "${CMAKE_SOURCE_DIR}/tests/Source/MidiInterface/RZ Interfaces")
tempolaris_add_test(NAME rz_device_provider_tests LABELS unit e2e threads
  SOURCES
    "${rz_device_tests}/MediatorTestRig.cpp"
    "${rz_device_tests}/KnobListRZTest.cpp"
    "${rz_device_tests}/PedalListRZTest.cpp"
    "${rz_device_tests}/PedalType2RZTest.cpp"
    "${rz_device_tests}/TransportRZTest.cpp"
  LIBRARIES rz_interfaces platform_hardware_attachment platform_carbon)
