// The program's only window: a captionless, per-pixel-alpha popup that shows
// the install queue's progress, animates it with three timers, and ends
// itself three seconds after the queue runs dry.
//
// Threads: the queue's threads deliver events (OnQueueEvent) with the queue
// lock held while the user-interface thread runs the timers and pointer
// handlers. modelLock serialises every read and write of the model and every
// frame. It is never held while waiting for anything: not during the market
// check's device query, not while its box waits for the user (the
// user-interface thread needs the lock for its timers meanwhile). The
// user-interface thread never takes the queue lock, so the worker may keep it
// throughout the market offer.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "bridge/phone_notice.h"
#include "control/install_queue.h"
#include "platform/dialog.h"
#include "platform/tray_icon.h"
#include "ui/window_model.h"

class SkinImage;

// The dialog's template and the application icon's group.
constexpr unsigned IDD_TARVAN_DIALOG = 102;
constexpr std::uint16_t IDR_MAINFRAME = 128;

// Clicks on the notification-area icon.
constexpr unsigned WM_TRAYNOTIFY = platform::kMessageUser + 768;
constexpr std::uint32_t kTrayIconId = 123;

enum WindowTimer : std::uintptr_t {
  TIMER_DOTS = 1,    // the activity dots' sweep
  TIMER_BANNER = 2,  // the completion banner's growth
  TIMER_CLOSE = 4,   // the countdown that ends the window
};
constexpr unsigned kDotsPeriod = 100;
constexpr unsigned kBannerPeriod = 100;
constexpr unsigned kClosePeriod = 3000;
// How soon a countdown that ended while a launch was being taken in looks again.
constexpr unsigned kCloseRetryPeriod = 100;

// The whole window's constant opacity over its per-pixel alpha.
constexpr std::uint8_t kWindowOpacity = 240;

// The maker's web site, opened by a click on the logo.
constexpr char16_t kMakerSiteUrl[] = u"http://www.tarvan.cn/";

// Pointer areas in client coordinates; every bound is strict.
struct PointerArea {
  int left, top, right, bottom;  // exclusive bounds
  bool Contains(platform::Point p) const { return left < p.x && p.x < right && top < p.y && p.y < bottom; }
};
// The logo in the top-left corner: everything left of x 140 and above y 40.
inline bool InLogoArea(platform::Point p) { return p.x < 140 && p.y < 40; }
constexpr PointerArea kHideButtonClickArea{345, 30, 366, 46};
constexpr PointerArea kHideButtonHoverArea{342, 30, 363, 46};
constexpr PointerArea kCloseButtonClickArea{366, 30, 398, 46};
constexpr PointerArea kCloseButtonHoverArea{363, 30, 395, 46};

// What the window runs while it initialises, before it is first shown: the
// program's launch (RunLaunchSequence), handed the window's progress
// callback and icon loader. It may end the process.
using StartupStep = void (*)(ProgressCallback progressCallback, IconLoader iconLoader);

class CTarvanDlg : public platform::CDialog {
 public:
  explicit CTarvanDlg(platform::CDialog* parent = nullptr);
  ~CTarvanDlg() override;

  // Set by the application object before DoModal; none runs nothing.
  StartupStep startupStep = nullptr;
  // Whether the hide button can put the window into the notification area;
  // without one, it minimises the window to the task bar instead.
  bool (*trayAvailable)() = platform::IsTrayAvailable;

  // One progress report of the install queue (event 0: the first frame).
  // Any thread; the queue's threads call it with the queue lock held.
  void OnQueueEvent(int event, int index, int total, const char16_t* path, int result, SkinImage* icon);
  // The phone's need of its user changed (the bridge's notice): shown in
  // the status line's place until taken back. Any thread.
  void OnPhoneNotice(PhoneNotice notice);
  // Composes the whole model and pushes it at the window's position. Any thread.
  void Redraw();
  // Removes the notification-area icon (if any) and ends the dialog with 0.
  void CloseWindowAndTray();

  // Message handlers (user-interface thread).
  void OnPaint();
  platform::Icon* OnQueryDragIcon();
  void OnLButtonDown(unsigned flags, platform::Point point);
  void OnTimer(std::uintptr_t id);
  void OnClose();
  void OnMouseMove(unsigned flags, platform::Point point);
  platform::LRESULT OnTrayNotify(platform::WPARAM wParam, platform::LPARAM lParam);

  bool PreTranslateMessage(platform::Message& message) override;
  bool OnInitDialog() override;
  std::span<const platform::MessageMapEntry> GetMessageMap() const override;

  // A copy of the model as it is now. Any thread.
  WindowModel Model() const;
  platform::Icon* appIcon() const { return appIcon_; }

 private:
  // The market check at the first idle after work; true when it ends the
  // event (the user accepted the offer). Called without modelLock.
  bool RunMarketBranch();
  // Once the queue is finished: for each entry that the phone kept out for
  // an app already on it, asks whether to uninstall that app and install
  // again; true when an entry was queued again. Called without modelLock,
  // with the queue lock held (the worker's idle report).
  bool RunReinstallOffers();
  int reinstallAskedUpTo = 0;  // entries below it were looked at; queue lock
  void RedrawLocked();

  mutable std::mutex modelLock;
  WindowModel model;  // guarded by modelLock
  platform::Icon* appIcon_ = nullptr;
  platform::TrayIconData trayIconData;  // user-interface thread
};

// The one window, set by its constructor; the progress callback reaches it here.
extern CTarvanDlg* mainWindow;

// The program's ProgressCallback: hands every event to mainWindow, the icon
// as the SkinImage that LoadQueueIcon made.
void WindowProgressCallback(int event, int index, int total, const char16_t* path, int result, IconHandle icon);
