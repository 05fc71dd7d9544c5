# Skin images, package icons and composed frames. Qt runs on its offscreen
# platform: no display is needed.
tarvan_add_test(ui_images_test
  SOURCES images_test.cpp qt_test_environment.cpp
  LIBS tarvan_ui tarvan_platform_qt tarvan_platform tarvan_resources PkgConfig::MINIZIP ZLIB::ZLIB
  LABELS ui)
set_property(TEST ui_images_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)

tarvan_add_test(ui_frames_test
  SOURCES frames_test.cpp qt_test_environment.cpp
  LIBS tarvan_ui tarvan_platform_qt tarvan_platform tarvan_resources
  LABELS ui)
target_compile_definitions(ui_frames_test PRIVATE TARVAN_UI_REFERENCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/reference")
set_property(TEST ui_frames_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
