# Tests of the providers of setups, cables, routing and the sync engine.
set(rz_setup_tests "${CMAKE_SOURCE_DIR}/tests/Source/MidiInterface/RZ Interfaces")
tempolaris_add_test(NAME rz_setup_provider_tests LABELS unit e2e threads
  SOURCES
    "${rz_setup_tests}/RackProviderFixture.cpp"
    "${rz_setup_tests}/BaseSetupRZTest.cpp"
    "${rz_setup_tests}/DestListRZTest.cpp"
    "${rz_setup_tests}/SourceListRZTest.cpp"
    "${rz_setup_tests}/SMPTEEngineRZTest.cpp"
    ${CMAKE_SOURCE_DIR}/tests/Source/MidiInterface/MainLoopPump.cpp
  LIBRARIES rz_interfaces platform_hardware_attachment platform_carbon)
target_include_directories(rz_setup_provider_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/Platform/Carbon
  ${CMAKE_SOURCE_DIR}/tests/Source/MidiInterface)
