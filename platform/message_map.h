// Window messages and the message maps that bind them to a dialog's On...
// handlers. The numbers are those of the Windows messages; the dispatch
// itself is CDialog's (platform/dialog.h), the same on every system.
#pragma once

#include <cstdint>

#include "platform/geometry.h"

namespace platform {

class CDialog;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Message numbers, with the values the Windows messages have.
enum WindowMessage : unsigned {
  kMessagePaint = 0x000F,
  kMessageClose = 0x0010,
  kMessageIconEraseBackground = 0x0027,
  kMessageQueryDragIcon = 0x0037,
  kMessageKeyDown = 0x0100,
  kMessageTimer = 0x0113,
  kMessageMouseMove = 0x0200,
  kMessageLButtonDown = 0x0201,
  kMessageLButtonUp = 0x0202,
  kMessageLButtonDoubleClick = 0x0203,
  kMessageRButtonDown = 0x0204,
  kMessageRButtonUp = 0x0205,
  kMessageMButtonDown = 0x0207,
  kMessageUser = 0x0400,
};

// Virtual key codes carried by kMessageKeyDown.
enum VirtualKey : unsigned {
  kKeyReturn = 0x0D,
  kKeyEscape = 0x1B,
  kKeyOther = 0xFF,  // any key the framework gives no meaning
};

// Mouse-message flags: the left button is down.
constexpr unsigned kMouseLeftButton = 0x0001;

// A mouse position travels in lParam as two signed 16-bit halves.
inline LPARAM PointToLParam(Point point) {
  return static_cast<LPARAM>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(point.x)) |
                             static_cast<std::uint32_t>(static_cast<std::uint16_t>(point.y)) << 16);
}
inline Point PointFromLParam(LPARAM lParam) {
  return {static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
}

struct Message {
  unsigned message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

using MessageHandler = LRESULT (*)(CDialog& dialog, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
  unsigned message;
  MessageHandler handler;
};

// Entries binding the standard messages to the handlers of their usual
// names in class T (a CDialog), and a plain message to any
// LRESULT(WPARAM, LPARAM) member.
template <class T>
constexpr MessageMapEntry OnWmPaint() {
  return {kMessagePaint, [](CDialog& d, WPARAM, LPARAM) -> LRESULT {
            static_cast<T&>(d).OnPaint();
            return 0;
          }};
}
template <class T>
constexpr MessageMapEntry OnWmQueryDragIcon() {
  return {kMessageQueryDragIcon, [](CDialog& d, WPARAM, LPARAM) -> LRESULT {
            return reinterpret_cast<LRESULT>(static_cast<T&>(d).OnQueryDragIcon());
          }};
}
template <class T>
constexpr MessageMapEntry OnWmLButtonDown() {
  return {kMessageLButtonDown, [](CDialog& d, WPARAM w, LPARAM l) -> LRESULT {
            static_cast<T&>(d).OnLButtonDown(static_cast<unsigned>(w), PointFromLParam(l));
            return 0;
          }};
}
template <class T>
constexpr MessageMapEntry OnWmTimer() {
  return {kMessageTimer, [](CDialog& d, WPARAM w, LPARAM) -> LRESULT {
            static_cast<T&>(d).OnTimer(w);
            return 0;
          }};
}
template <class T>
constexpr MessageMapEntry OnWmClose() {
  return {kMessageClose, [](CDialog& d, WPARAM, LPARAM) -> LRESULT {
            static_cast<T&>(d).OnClose();
            return 0;
          }};
}
template <class T>
constexpr MessageMapEntry OnWmMouseMove() {
  return {kMessageMouseMove, [](CDialog& d, WPARAM w, LPARAM l) -> LRESULT {
            static_cast<T&>(d).OnMouseMove(static_cast<unsigned>(w), PointFromLParam(l));
            return 0;
          }};
}
template <class T, LRESULT (T::*handler)(WPARAM, LPARAM)>
constexpr MessageMapEntry OnMessage(unsigned message) {
  return {message, [](CDialog& d, WPARAM w, LPARAM l) -> LRESULT { return (static_cast<T&>(d).*handler)(w, l); }};
}

}  // namespace platform
