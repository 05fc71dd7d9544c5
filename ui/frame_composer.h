// Composes one picture of the progress window from its model. The window
// pushes the result to the screen; composing touches nothing but the frame.
#pragma once

#include <memory>
#include <string>

#include "platform/frame.h"
#include "ui/window_model.h"

// The window's size: the background's, or the skin's design size (402 x 105)
// when the background has no picture, so the window still has a place.
void WindowSize(const WindowModel& model, int& width, int& height);

// A fully transparent frame of the window's size.
std::unique_ptr<platform::Frame> MakeWindowFrame(const WindowModel& model);

// Draws the whole model onto `frame`, which should start transparent: the
// background, the two buttons, the package icon, then the single-package
// view (dots and text) or the progress-bar view (bar, text and banner), and
// the device status last. Reads the model; writes nothing else.
void ComposeFrame(const WindowModel& model, platform::Frame& frame);

// The line of text the model shows under the dots or the bar, and where it
// starts; empty when the model shows none.
struct StatusLine {
  std::u16string text;
  int x = 0;
  int y = 0;
};
StatusLine StatusLineOf(const WindowModel& model);

// Where the completion banner lands at the model's zoom: its drawn rectangle.
struct BannerPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
BannerPlace BannerPlaceOf(const WindowModel& model);
