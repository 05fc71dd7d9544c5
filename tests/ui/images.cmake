# Skin images, package icons and composed frames. On Linux Qt runs on its
# offscreen platform: no display is needed. On Windows the frames are GDI+'s,
# compared with the same reference pictures.
if(WIN32)
  # The tests write archives as well as read them: minizip's writer, which
  # the program does not need, from the same source, under the same header
  # folder name as Debian installs it.
  configure_file("${TARVAN_MINIZIP_SOURCE}/zip.h" "${CMAKE_CURRENT_BINARY_DIR}/include/minizip/zip.h" COPYONLY)
  add_library(ui_test_zip STATIC "${TARVAN_MINIZIP_SOURCE}/zip.c")
  target_include_directories(ui_test_zip SYSTEM PUBLIC "${CMAKE_CURRENT_BINARY_DIR}/include")
  target_link_libraries(ui_test_zip PUBLIC tarvan_minizip)
  target_compile_options(ui_test_zip PRIVATE -w)
  tarvan_add_test(ui_images_test
    SOURCES images_test.cpp test_pictures_win32.cpp
    LIBS tarvan_ui tarvan_platform_win32ui tarvan_platform tarvan_resources ui_test_zip
    LABELS ui)

  tarvan_add_test(ui_frames_test
    SOURCES frames_test.cpp test_pictures_win32.cpp
    LIBS tarvan_ui tarvan_platform_win32ui tarvan_platform tarvan_resources
    LABELS ui)
  target_compile_definitions(ui_frames_test PRIVATE TARVAN_UI_REFERENCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/reference")
  return()
endif()

tarvan_add_test(ui_images_test
  SOURCES images_test.cpp test_pictures_qt.cpp qt_test_environment.cpp
  LIBS tarvan_ui tarvan_platform_qt tarvan_platform tarvan_resources PkgConfig::MINIZIP ZLIB::ZLIB
  LABELS ui)
set_property(TEST ui_images_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)

tarvan_add_test(ui_frames_test
  SOURCES frames_test.cpp test_pictures_qt.cpp qt_test_environment.cpp
  LIBS tarvan_ui tarvan_platform_qt tarvan_platform tarvan_resources
  LABELS ui)
target_compile_definitions(ui_frames_test PRIVATE TARVAN_UI_REFERENCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/reference")
set_property(TEST ui_frames_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
