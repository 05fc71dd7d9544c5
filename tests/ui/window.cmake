# The progress window on Qt's offscreen platform. The launch sequence, the
# device's shell command and the install come from window_fakes.cpp; the
# hand-off channel is the real one.
tarvan_add_test(ui_window_test
  SOURCES window_test.cpp window_fakes.cpp ../support/dialog_runner.cpp
  LIBS tarvan_app tarvan_resources
  LABELS ui threads)
set_property(TEST ui_window_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
