// The dialog framework the program is written against: one application
// object whose start-up runs InitInstance, and modal dialogs whose messages
// reach On... handlers through a message map. A dialog also offers what the
// progress window needs from the windowing system: timers, placement,
// owned message boxes, cursor shapes, a move as if by the caption, a
// notification-area icon and per-pixel-alpha frames.
//
// Threads: DoModal, the handlers and every call marked "user-interface
// thread" belong to the thread that started the user interface. Calls marked
// "any thread" may come from the queue's threads as well; they never wait for
// the user-interface thread, except ShowOwnedMessageBox, which waits for the answer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/message_box.h"

namespace platform {

class Frame;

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

// Results of a dialog that ends by its default buttons.
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

struct Point {
  int x = 0;
  int y = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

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

// An application icon at the system's large-icon size. Icons live as long as
// the process.
struct Icon;
// The icon group with that id among the program's resources; null when missing.
Icon* LoadIconResource(std::uint16_t groupId);
void DestroyIcon(Icon* icon);

enum class CursorShape { Arrow, Hand };

// Screen and icon metrics, in pixels. User-interface thread.
Size ScreenSize();
Size IconSize();

// Windows shows a window's contents while it is dragged only when a
// system-wide setting says so, and the program turns it on. Other systems
// decide this in their window manager: there the call does nothing.
void EnableFullWindowDrag();

// ---------------------------------------------------------------------------
// Message maps

class CDialog;

using MessageHandler = LRESULT (*)(CDialog& dialog, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
  unsigned message;
  MessageHandler handler;
};

// Entries binding the standard messages to the handlers of their usual
// names in class T, and a plain message to any LRESULT(WPARAM, LPARAM) member.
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

// ---------------------------------------------------------------------------
// Notification-area icon

enum TrayIconFlags : std::uint32_t {
  kTrayMessage = 0x1,  // callbackMessage is valid
  kTrayIcon = 0x2,     // icon is valid
};

enum class TrayAction { Add, Delete };

// One icon in the notification area. A click on it reaches `window` as
// `callbackMessage` with wParam = id and lParam = the mouse message
// (kMessageLButtonDown for a left click).
struct TrayIconData {
  CDialog* window = nullptr;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t callbackMessage = 0;
  Icon* icon = nullptr;
  char16_t tip[64] = {};
};

// Adds or deletes the icon named by (window, id). User-interface thread.
// Deleting one that is not there does nothing and reports false.
bool NotifyTrayIcon(TrayAction action, const TrayIconData& data);

// ---------------------------------------------------------------------------
// Dialogs

struct CDataExchange {
  bool saveAndValidate = false;
};

struct NativeDialog;

class CDialog {
 public:
  // `templateId` names the dialog's layout resource; the windowing system
  // decides what a template holds (a captionless popup without controls
  // here, whose size comes from its first frame).
  explicit CDialog(unsigned templateId, CDialog* parent = nullptr);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Creates the window (hidden), runs OnInitDialog, then handles messages
  // until EndDialog; returns EndDialog's result. User-interface thread; once
  // per dialog object.
  int DoModal();
  // Ends the modal run with `result`. Any thread. Timers stop, owned message
  // boxes still waiting to be shown are answered No, and later frames and
  // window calls are dropped.
  void EndDialog(int result);

  virtual bool OnInitDialog();
  // Sees each keyboard message before it is dispatched; true swallows it.
  // The base handles Return as OnOK and Escape as OnCancel.
  virtual bool PreTranslateMessage(Message& message);
  virtual void DoDataExchange(CDataExchange* exchange);
  virtual void OnOK();
  virtual void OnCancel();
  bool UpdateData(bool saveAndValidate);

  // The class's message map; unmapped messages get the default handling.
  virtual std::span<const MessageMapEntry> GetMessageMap() const;

  // What the message loop does with one message: pre-translation, then
  // dispatch. User-interface thread.
  void TranslateAndDispatch(Message message);
  // Dispatches one message through the message map at once.
  // User-interface thread.
  LRESULT SendDialogMessage(unsigned message, WPARAM wParam = 0, LPARAM lParam = 0);
  // The default handling of the message being dispatched.
  LRESULT Default();

  // Default handlers, for derived handlers to pass messages on.
  void OnClose();  // ends the dialog as a cancel
  void OnPaint();
  void OnMouseMove(unsigned flags, Point point);
  void OnLButtonDown(unsigned flags, Point point);

  // --- Window facilities -------------------------------------------------
  // Starts (or restarts) timer `id`: kMessageTimer with wParam = id every
  // `milliseconds`, until KillTimer. Any thread. Once KillTimer or a restart
  // has returned, no tick of the earlier run is dispatched.
  bool SetTimer(std::uintptr_t id, unsigned milliseconds);
  bool KillTimer(std::uintptr_t id);

  // User-interface thread.
  void SetIcon(Icon* icon, bool big);
  void MakeLayered();  // per-pixel-alpha window from here on
  void MoveWindow(int x, int y, int width, int height, bool repaint);
  void SetTopmostAndShow(int x, int y, int width, int height);
  void ShowWindow(bool show);
  void SetForegroundWindow();
  void SetCursor(CursorShape shape);
  bool IsIconic() const;
  bool IsWindowVisible() const;
  Size GetClientSize() const;
  void DrawIcon(int x, int y, Icon* icon);  // only while handling kMessagePaint
  // Moves the window with the pointer, as a press on a caption would, until
  // the left button is released. Only while handling kMessageLButtonDown.
  void StartCaptionMove();

  // Any thread: the window's rectangle on the screen.
  Rect GetWindowRect() const;
  // Any thread: shows `frame` as the window's whole picture at the window's
  // position at that moment, its per-pixel alpha multiplied by
  // `constantAlpha`/255. Frames are shown in the order they were pushed.
  void UpdateLayeredWindow(const Frame& frame, std::uint8_t constantAlpha);
  // Any thread: a modal box owned by the window, without icon. From another
  // thread it is shown on the user-interface thread, which goes on handling
  // timers meanwhile, and the caller waits for the answer.
  MessageBoxAnswer ShowOwnedMessageBox(std::u16string_view text, std::u16string_view caption,
                                       MessageBoxButtons buttons);

  const std::shared_ptr<NativeDialog>& native() const { return native_; }

 private:
  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam);
  LRESULT DefaultWindowProc(unsigned message, WPARAM wParam, LPARAM lParam);

  unsigned templateId_;
  CDialog* parent_;
  std::shared_ptr<NativeDialog> native_;
  Message current_;
};

// ---------------------------------------------------------------------------
// The application object

class CWinApp {
 public:
  // There is one, a static object; Current() finds it from anywhere.
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The run; false when there is no message loop to run after it.
  virtual bool InitInstance();
  // The process's exit code.
  virtual int ExitInstance();

  // The program file's base name; captions the framework's own boxes.
  std::u16string AppName() const;
  // The framework's own box: OK button, the application's name as caption.
  void ShowAppMessageBox(std::u16string_view text);

  static CWinApp* Current();
};

// Starts the user interface on the calling thread, which becomes the
// user-interface thread. Idempotent.
void StartUserInterface();

// The program's start-up with its one application object: starts the user
// interface, runs the object's InitInstance (and, when it returns true, the
// message loop until the last dialog ends) and its ExitInstance, then ends
// the process with ExitInstance's code. The queue's threads are never
// joined: they end here.
[[noreturn]] void RunApplicationObject(CWinApp& app);

}  // namespace platform
