// The progress window's model: what every frame is drawn from. CTarvanDlg
// owns one; the frame composer reads it and writes nothing.
#pragma once

class SkinImage;

struct WindowModel {
  // Skin images, loaded once by the window's constructor, kept for the process.
  SkinImage* imgBackground = nullptr;
  SkinImage* imgUnknownPackage = nullptr;
  SkinImage* imgDeviceBusy = nullptr;
  SkinImage* imgDeviceIdle = nullptr;
  SkinImage* imgAllSucceeded = nullptr;
  SkinImage* imgSomeFailed = nullptr;
  SkinImage* imgDot[5] = {};
  SkinImage* imgBanner = nullptr;
  SkinImage* imgHideButton = nullptr;
  SkinImage* imgHideButtonHover = nullptr;
  SkinImage* imgCloseButton = nullptr;
  SkinImage* imgCloseButtonHover = nullptr;

  // Faces and counters.
  SkinImage* packageIcon = nullptr;
  SkinImage* statusIcon = nullptr;
  SkinImage* dotSlots[10] = {};
  SkinImage* hideButtonFace = nullptr;
  SkinImage* closeButtonFace = nullptr;
  int animationTick = 0;
  bool dotTimerStarted = false;
  int progressIndex = 0;
  int progressTotal = 0;
  int successCount = 0;
  int failureCount = 0;
  bool closeTimerArmed = false;
  int bannerZoom = 5;
  bool bannerTimerStarted = false;
  bool marketCheckRunning = false;
  bool marketCheckDone = false;
  bool marketOfferShown = false;
  // What the phone needs from its user right now (allow debugging, confirm
  // the install), shown in the status line's place; null when nothing.
  const char16_t* phoneNotice = nullptr;

  // Every package queued so far has been processed (also before any was).
  bool IsFinished() const { return progressIndex == progressTotal; }
};
