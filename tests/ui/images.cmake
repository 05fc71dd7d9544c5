# Skin images, package icons and composed frames. On Linux Qt runs on its
# offscreen platform: no display is needed. On Windows the frames are GDI+'s,
# compared with the same reference pictures.
if(WIN32)
  tarvan_add_test(ui_frames_test
    SOURCES frames_test.cpp test_pictures_win32.cpp
    LIBS tarvan_ui tarvan_platform_win32ui tarvan_platform tarvan_resources
    LABELS ui)
  target_compile_definitions(ui_frames_test PRIVATE TARVAN_UI_REFERENCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/reference")
  return()
endif()

tarvan_add_test(ui_images_test
  SOURCES images_test.cpp qt_test_environment.cpp
  LIBS tarvan_ui tarvan_platform_qt tarvan_platform tarvan_resources PkgConfig::MINIZIP ZLIB::ZLIB
  LABELS ui)
set_property(TEST ui_images_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)

tarvan_add_test(ui_frames_test
  SOURCES frames_test.cpp test_pictures_qt.cpp qt_test_environment.cpp
  LIBS tarvan_ui tarvan_platform_qt tarvan_platform tarvan_resources
  LABELS ui)
target_compile_definitions(ui_frames_test PRIVATE TARVAN_UI_REFERENCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/reference")
set_property(TEST ui_frames_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
