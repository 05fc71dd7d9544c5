# Left out on Windows: the window's run goes through the dialog runner of
# Qt's offscreen platform; the Win32 window has its own cases in
# tests/platform/win32/ui.
if(WIN32)
  return()
endif()

# The progress window on Qt's offscreen platform. The launch sequence, the
# device's shell command and the install come from window_fakes.cpp; the
# hand-off channel is the real one.
tarvan_add_test(ui_window_test
  SOURCES window_test.cpp window_fakes.cpp ../support/dialog_runner_qt.cpp
  LIBS tarvan_app tarvan_resources
  LABELS ui threads)
set_property(TEST ui_window_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
