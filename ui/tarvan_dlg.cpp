#include "ui/tarvan_dlg.h"

#include <algorithm>
#include <memory>

#include "control/handoff_channel.h"
#include "control/install_queue.h"
#include "platform/frame.h"
#include "platform/screen.h"
#include "ui/frame_composer.h"
#include "ui/open_link.h"
#include "ui/package_icon.h"
#include "ui/skin_image.h"
#include "ui/skin_resources.h"

CTarvanDlg* mainWindow = nullptr;

void WindowProgressCallback(int event, int index, int total, const char16_t* path, int result, IconHandle icon) {
  mainWindow->OnQueueEvent(event, index, total, path, result, FromIconHandle(icon));
}

namespace {

void WindowPhoneNotice(PhoneNotice notice) {
  if (CTarvanDlg* window = mainWindow; window != nullptr) window->OnPhoneNotice(notice);
}

}  // namespace

CTarvanDlg::CTarvanDlg(platform::CDialog* parent) : platform::CDialog(IDD_TARVAN_DIALOG, parent) {
  mainWindow = this;
  SetPhoneNoticeListener(WindowPhoneNotice);
  appIcon_ = platform::LoadIconResource(IDR_MAINFRAME);

  std::lock_guard<std::mutex> hold(modelLock);
  LoadSkinImages(model);

  model.packageIcon = model.imgUnknownPackage;
  model.statusIcon = model.imgDeviceIdle;
  std::fill(std::begin(model.dotSlots), std::end(model.dotSlots), model.imgDot[0]);
  model.hideButtonFace = model.imgHideButton;
  model.closeButtonFace = model.imgCloseButton;
  // Counters, flags and the banner's zoom start at the model's defaults.
}

CTarvanDlg::~CTarvanDlg() {
  // In the program the window outlives every thread that could still report
  // to it; a window destroyed earlier (in tests) gives its pictures back.
  if (mainWindow == this) {
    SetPhoneNoticeListener(nullptr);
    mainWindow = nullptr;
  }
  std::lock_guard<std::mutex> hold(modelLock);
  for (SkinImage* image : {model.imgBackground, model.imgUnknownPackage, model.imgDeviceIdle, model.imgDeviceBusy,
                           model.imgAllSucceeded, model.imgSomeFailed, model.imgBanner, model.imgHideButton,
                           model.imgHideButtonHover, model.imgCloseButton, model.imgCloseButtonHover}) {
    delete image;
  }
  for (SkinImage* dot : model.imgDot) delete dot;
  platform::DestroyIcon(appIcon_);
}

std::span<const platform::MessageMapEntry> CTarvanDlg::GetMessageMap() const {
  static constexpr platform::MessageMapEntry kMessageMap[] = {
      platform::OnWmPaint<CTarvanDlg>(),
      platform::OnWmQueryDragIcon<CTarvanDlg>(),
      platform::OnWmLButtonDown<CTarvanDlg>(),
      platform::OnWmTimer<CTarvanDlg>(),
      platform::OnWmClose<CTarvanDlg>(),
      platform::OnWmMouseMove<CTarvanDlg>(),
      platform::OnMessage<CTarvanDlg, &CTarvanDlg::OnTrayNotify>(WM_TRAYNOTIFY),
  };
  return kMessageMap;
}

WindowModel CTarvanDlg::Model() const {
  std::lock_guard<std::mutex> hold(modelLock);
  return model;
}

bool CTarvanDlg::PreTranslateMessage(platform::Message& message) {
  // Neither key may close the window: it has no buttons to give them.
  if (message.message == platform::kMessageKeyDown &&
      (message.wParam == platform::kKeyReturn || message.wParam == platform::kKeyEscape)) {
    return true;
  }
  return CDialog::PreTranslateMessage(message);
}

platform::Icon* CTarvanDlg::OnQueryDragIcon() { return appIcon_; }

void CTarvanDlg::OnQueueEvent(int event, int index, int total, const char16_t*, int result, SkinImage* icon) {
  std::unique_lock<std::mutex> hold(modelLock);
  model.progressIndex = index;
  model.progressTotal = total;
  if (total == 1 && !model.dotTimerStarted) {
    model.dotTimerStarted = true;
    SetTimer(TIMER_DOTS, kDotsPeriod);
  }

  if (event == EVT_IDLE) {
    if (model.progressTotal > 0 && !model.marketCheckDone) {
      hold.unlock();
      const bool ended = RunMarketBranch();
      hold.lock();
      // Accepted: the queued download brings new events; this one changes nothing more.
      if (ended) return;
    }
    if (model.progressTotal > 0 && model.IsFinished()) {
      hold.unlock();
      const bool queued = RunReinstallOffers();
      hold.lock();
      // As with the market: the entry queued again brings its own events.
      if (queued) return;
    }
    if (model.IsFinished()) {
      KillTimer(TIMER_DOTS);
      std::fill(std::begin(model.dotSlots), std::end(model.dotSlots), model.imgDot[0]);
      if (!model.bannerTimerStarted) {
        model.bannerTimerStarted = true;
        SetTimer(TIMER_BANNER, kBannerPeriod);
      }
    }
    model.statusIcon = model.failureCount == 0 ? model.imgAllSucceeded : model.imgSomeFailed;
    if (!model.closeTimerArmed) {
      model.closeTimerArmed = true;
      SetTimer(TIMER_CLOSE, kClosePeriod);
    }
  } else {
    if (event > EVT_ITEM_START) {
      KillTimer(TIMER_CLOSE);
      model.closeTimerArmed = false;
    }
    if (event < EVT_IDLE) model.statusIcon = model.imgDeviceIdle;
    if (event > EVT_IDLE) model.statusIcon = model.imgDeviceBusy;
  }

  if (result > 0) ++model.successCount;
  if (result < 0) ++model.failureCount;
  model.packageIcon = icon != nullptr ? icon : model.imgUnknownPackage;
  RedrawLocked();
}

void CTarvanDlg::OnPhoneNotice(PhoneNotice notice) {
  std::lock_guard<std::mutex> hold(modelLock);
  const std::u16string_view text = PhoneNoticeText(notice);
  model.phoneNotice = text.empty() ? nullptr : text.data();
  RedrawLocked();
}

void CTarvanDlg::OnTimer(std::uintptr_t id) {
  std::lock_guard<std::mutex> hold(modelLock);
  switch (id) {
    case TIMER_DOTS: {
      // A bright head with a fading trail of three sweeps left to right.
      const int phase = model.animationTick % 15;
      for (int slot = 0; slot < 10; ++slot) {
        const int behind = phase - slot;
        if (behind >= 0 && behind <= 4) model.dotSlots[slot] = model.imgDot[4 - behind];
      }
      ++model.animationTick;
      RedrawLocked();
      break;
    }
    case TIMER_BANNER:
      model.bannerZoom = std::min(model.bannerZoom + 5, 100);
      RedrawLocked();
      break;
    case TIMER_CLOSE:
      // A tick that was already on its way when new work cancelled the
      // countdown on another thread must not end the window.
      if (!model.closeTimerArmed) break;
      // A launch whose sender has been let go is being queued: its report
      // cancels the countdown in a moment. Until then, look again.
      if (!StopTakingHandoffs()) {
        SetTimer(TIMER_CLOSE, kCloseRetryPeriod);
        break;
      }
      KillTimer(TIMER_DOTS);
      KillTimer(TIMER_BANNER);
      KillTimer(TIMER_CLOSE);
      CloseWindowAndTray();
      break;
    default: break;
  }
}

void CTarvanDlg::CloseWindowAndTray() {
  platform::NotifyTrayIcon(platform::TrayAction::Delete, trayIconData);
  EndDialog(0);
}

void CTarvanDlg::OnClose() {
  CloseHandoffChannel();
  CDialog::OnClose();
}

bool CTarvanDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(appIcon_, true);
  SetIcon(appIcon_, false);
  MakeLayered();
  const platform::Size screen = platform::ScreenSize();

  // May end the process (second instance, set-up, no device) before the
  // window is ever shown. Events may arrive from here on.
  if (startupStep != nullptr) startupStep(WindowProgressCallback, LoadQueueIcon);
  OnQueueEvent(0, 0, 0, nullptr, 0, nullptr);

  int width = 0;
  int height = 0;
  {
    std::lock_guard<std::mutex> hold(modelLock);
    WindowSize(model, width, height);
  }
  const int x = (screen.width - width) / 2;
  const int y = (screen.height - height) / 2;
  MoveWindow(x, y, width, height, true);
  SetTopmostAndShow(x, y, width, height);
  return true;
}

void CTarvanDlg::Redraw() {
  std::lock_guard<std::mutex> hold(modelLock);
  RedrawLocked();
}

void CTarvanDlg::RedrawLocked() {
  // Every frame starts fully transparent and is composed whole.
  const std::unique_ptr<platform::Frame> frame = MakeWindowFrame(model);
  if (!frame->IsValid()) return;
  ComposeFrame(model, *frame);
  // Pushed under the lock too, so frames reach the screen in model order.
  UpdateLayeredWindow(*frame, kWindowOpacity);
}

void CTarvanDlg::OnPaint() {
  if (!IsIconic()) {
    // The picture comes only from the pushed frames.
    CDialog::OnPaint();
    return;
  }
  SendDialogMessage(platform::kMessageIconEraseBackground);
  const platform::Size client = GetClientSize();
  const platform::Size icon = platform::IconSize();
  DrawIcon((client.width - icon.width + 1) / 2, (client.height - icon.height + 1) / 2, appIcon_);
}

void CTarvanDlg::OnLButtonDown(unsigned flags, platform::Point point) {
  if (InLogoArea(point)) {
    StartOpenLink(kMakerSiteUrl);
    return;
  }
  if (kHideButtonClickArea.Contains(point)) {
    trayIconData = {};
    trayIconData.window = this;
    trayIconData.id = kTrayIconId;
    trayIconData.flags = platform::kTrayMessage | platform::kTrayIcon;
    trayIconData.callbackMessage = WM_TRAYNOTIFY;
    trayIconData.icon = appIcon_;
    // A window hidden with no icon to click would be gone for good: without
    // a notification area it goes to the task bar instead, and is not
    // dragged (a window manager may take a move as a wish to see it again).
    if (!trayAvailable() || !platform::NotifyTrayIcon(platform::TrayAction::Add, trayIconData)) {
      MinimizeWindow();
      CDialog::OnLButtonDown(flags, point);
      return;
    }
    ShowWindow(false);
  }
  if (kCloseButtonClickArea.Contains(point)) {
    bool finished = false;
    {
      std::lock_guard<std::mutex> hold(modelLock);
      finished = model.IsFinished();
    }
    // Not while a launch is being queued: it brings new work.
    if (finished && StopTakingHandoffs()) CloseWindowAndTray();
  }
  // Every other click drags the window, as a press on a caption would.
  platform::EnableFullWindowDrag();
  StartCaptionMove();
  CDialog::OnLButtonDown(flags, point);
}

void CTarvanDlg::OnMouseMove(unsigned flags, platform::Point point) {
  SetCursor(InLogoArea(point) ? platform::CursorShape::Hand : platform::CursorShape::Arrow);
  {
    std::lock_guard<std::mutex> hold(modelLock);
    SkinImage* hideFace = kHideButtonHoverArea.Contains(point) ? model.imgHideButtonHover : model.imgHideButton;
    SkinImage* closeFace = kCloseButtonHoverArea.Contains(point) ? model.imgCloseButtonHover : model.imgCloseButton;
    const bool changed = hideFace != model.hideButtonFace || closeFace != model.closeButtonFace;
    model.hideButtonFace = hideFace;
    model.closeButtonFace = closeFace;
    if (changed) RedrawLocked();
  }
  CDialog::OnMouseMove(flags, point);
}

platform::LRESULT CTarvanDlg::OnTrayNotify(platform::WPARAM, platform::LPARAM lParam) {
  if (lParam == platform::kMessageLButtonDown) {
    ShowWindow(true);
    SetForegroundWindow();
    platform::NotifyTrayIcon(platform::TrayAction::Delete, trayIconData);
  }
  return 0;
}
