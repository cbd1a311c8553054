# Tests of text layout and the editable text field: the editing logic and the
# layout metrics on the fixed-metric text engine, Pango metrics within sane
# ranges, and the field as a view on the headless backend.
tempolaris_add_test(NAME velmo_text_tests LABELS unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/TextLayoutMacTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/OSTextEditCoreTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/OSTextEditMacTest.cpp
  LIBRARIES velmo_ui)
target_include_directories(velmo_text_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/Platform/Carbon)

# The field's tests again on GTK under X (tools/test.sh provides Xvfb).
tempolaris_add_test(NAME velmo_text_gui_tests LABELS gui
  SOURCES ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/OSTextEditMacTest.cpp
  LIBRARIES velmo_ui)
target_include_directories(velmo_text_gui_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/Platform/Carbon)
target_compile_definitions(velmo_text_gui_tests PRIVATE TEXT_FIELD_TEST_UI="gtk")
