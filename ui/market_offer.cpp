#include "ui/market_offer.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "bridge/bridge_shell.h"
#include "bridge/bridge_tool.h"
#include "control/handoff_channel.h"
#include "ui/tarvan_dlg.h"

MarketAppState JudgeMarketQuery(const char* output) {
  if (output == nullptr) return MarketAppState::Missing;
  // Plain substring searches over the whole output, letter case included.
  const std::string_view text(output);
  if (text.find(kErrorMarker) != std::string_view::npos) return MarketAppState::Unknown;
  if (text.find(kMarketPackageMarker) != std::string_view::npos) return MarketAppState::Present;
  return MarketAppState::Missing;
}

bool ReportsUnreadablePackageList(const char* output) {
  // cat names the file it could not open: "cat: <file>: Permission denied".
  constexpr std::string_view kComplaint = "cat: /data/system/packages.xml: ";
  return output != nullptr && std::string_view(output).find(kComplaint) != std::string_view::npos;
}

namespace {

MarketAppState AskDevice(std::u16string_view query, bool* unreadable) {
  char* output = RunBridgeShell(query);
  const MarketAppState state = JudgeMarketQuery(output);
  if (unreadable != nullptr) *unreadable = state == MarketAppState::Missing && ReportsUnreadablePackageList(output);
  std::free(output);
  return state;
}

}  // namespace

MarketAppState QueryMarketApp() {
  bool unreadable = false;
  const MarketAppState state = AskDevice(kMarketQuery, &unreadable);
  // Without this, a device that hides the file would be offered the market
  // on every run, installed or not.
  return unreadable ? AskDevice(kMarketPackageQuery, nullptr) : state;
}

bool QueueMarketDownload() { return SendHandoffToRunningInstance(MarketDownloadUrl); }

bool CTarvanDlg::RunMarketBranch() {
  {
    std::lock_guard<std::mutex> hold(modelLock);
    model.marketCheckRunning = true;
    model.marketCheckDone = true;
  }
  // Without the model lock: the query may take the tool's whole time limit,
  // and the timers go on drawing the in-progress view meanwhile.
  const MarketAppState state = QueryMarketApp();
  bool offer = false;
  {
    std::lock_guard<std::mutex> hold(modelLock);
    model.marketCheckRunning = false;
    offer = state == MarketAppState::Missing && !model.marketOfferShown;
    if (offer) model.marketOfferShown = true;
  }
  if (!offer) return false;
  // The box is answered on the user-interface thread; this thread keeps the
  // queue lock meanwhile, so the listener cannot read the message before the
  // event has ended.
  if (ShowOwnedMessageBox(kMarketOfferText, kMarketOfferCaption, platform::MessageBoxButtons::YesNo) !=
      platform::MessageBoxAnswer::Yes) {
    return false;
  }
  // Whether or not the message went out, this event ends here; the next idle
  // event finishes the window's work.
  QueueMarketDownload();
  return true;
}
