# The progress window, on Qt's offscreen platform or over Win32 under Wine,
# through the dialog runner of each. The launch sequence, the device's shell
# command and the install come from window_fakes.cpp; the hand-off channel is
# the real one.
if(WIN32)
  set(window_runner ../support/dialog_runner_win32.cpp)
else()
  set(window_runner ../support/dialog_runner_qt.cpp)
endif()
tarvan_add_test(ui_window_test
  SOURCES window_test.cpp window_fakes.cpp ${window_runner}
  LIBS tarvan_app tarvan_resources
  LABELS ui threads)
if(NOT WIN32)
  set_property(TEST ui_window_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
