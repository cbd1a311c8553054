# Tests of the application and its event loop, command routing, menus and the
# standard dialogs, on the headless backend.
tempolaris_add_test(NAME velmo_app_tests LABELS unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/ApplicationMacTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/CommandRoutingTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/DynamicMenuTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/LoadSaveDlgsMacTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/MessageBoxTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/OSMenuHandleTest.cpp
  LIBRARIES velmo_ui)
# The headless main-loop fixture of the event-loop tests.
target_include_directories(velmo_app_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/Platform/Carbon)

# The same behaviour on the GTK backend, under Xvfb.
tempolaris_add_test(NAME velmo_app_gui_tests LABELS gui
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/ApplicationMacGtkTest.cpp
  LIBRARIES velmo_ui)
target_include_directories(velmo_app_gui_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/Platform/Carbon)
