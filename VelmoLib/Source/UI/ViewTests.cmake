# Tests of windows, views, the drawing context, images, paths and geometry.
# Headless unless labelled gui (those choose GTK themselves and run under Xvfb).
tempolaris_add_test(NAME velmo_view_tests LABELS unit
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/GeometryTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/PathTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/PngImageMacCarbonTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/DrawingContextMacCarbonTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/ViewMacCarbonTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/ViewWindowMacCarbonTest.cpp
  LIBRARIES velmo_ui)
target_include_directories(velmo_view_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/Platform/Carbon)

tempolaris_add_test(NAME velmo_view_gui_tests LABELS gui
  SOURCES ${CMAKE_SOURCE_DIR}/tests/VelmoLib/Source/UI/ViewWindowMacCarbonGtkTest.cpp
  LIBRARIES velmo_ui)
target_include_directories(velmo_view_gui_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/Platform/Carbon)
