// Modal dialogs, whose messages reach On... handlers through a message map
// (platform/message_map.h). A dialog also offers what the progress window
// needs from the windowing system: timers, placement, owned message boxes,
// cursor shapes, a move as if by the caption and per-pixel-alpha frames.
//
// The dispatch, the default handlers and the cross-thread bookkeeping of
// timers, frames and boxes are the same on every system (platform/dialog.cpp,
// platform/dialog_core.cpp); each windowing system makes the window, turns
// its native events into messages, runs the modal loop, and posts, applies
// and shows what the bookkeeping decides.
//
// Threads: DoModal, the handlers and every call marked "user-interface
// thread" belong to the thread that started the user interface. Calls marked
// "any thread" may come from the queue's threads as well; they never wait for
// the user-interface thread, except ShowOwnedMessageBox, which waits for the answer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/geometry.h"
#include "platform/message_box.h"
#include "platform/message_map.h"

namespace platform {

class Frame;
struct Icon;

// Results of a dialog that ends by its default buttons.
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

enum class CursorShape { Arrow, Hand };

struct CDataExchange {
  bool saveAndValidate = false;
};

class DialogCore;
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
  void MinimizeWindow();  // to the task bar, from where the user brings it back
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

  // The window's state: the bookkeeping every windowing system shares
  // (platform/dialog_core.h), and the windowing system's own, derived from it.
  const std::shared_ptr<DialogCore>& core() const { return core_; }
  std::shared_ptr<NativeDialog> native() const;

 private:
  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam);
  LRESULT DefaultWindowProc(unsigned message, WPARAM wParam, LPARAM lParam);

  unsigned templateId_;
  CDialog* parent_;
  std::shared_ptr<DialogCore> core_;
  Message current_;
};

}  // namespace platform
