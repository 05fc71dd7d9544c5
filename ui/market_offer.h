// The maker's market app: at the first idle after work the window asks the
// device whether the app is installed and, when it is not, offers to queue
// its download through the hand-off channel like any later launch would.
#pragma once

// The device's package list, read with the bridge's shell command and
// searched for the tool's error marker and the market app's identifier.
constexpr char16_t kMarketQuery[] = u"cat /data/system/packages.xml";

// Current Android releases keep that file from the shell user; the package
// manager still answers, naming the package ("package:cn.tarvan.market")
// when it is installed, and is judged with the same markers.
constexpr char16_t kMarketPackageQuery[] = u"pm list packages cn.tarvan.market";

constexpr char16_t kMarketOfferText[] =
    u"没有发现“Lumora市场”，是否安装？\n安装后您可以直接在手机上安装“Lumora市场”中的各种精品软件。";
constexpr char16_t kMarketOfferCaption[] = u"提示";

// Where the market package is downloaded from.
constexpr char16_t MarketDownloadUrl[] = u"http://market.tarvan.cn:8002/Quorvex.apk";

enum class MarketAppState {
  Unknown,  // the query reported an error: make no offer
  Present,
  Missing,  // also when the query could not run or said nothing
};

// Judges one output of the device query (null: the tool was not run).
MarketAppState JudgeMarketQuery(const char* output);

// True when the output is the shell's complaint that the package list could
// not be read (denied, or missing), rather than the list itself.
bool ReportsUnreadablePackageList(const char* output);

// Runs the device query (up to the tool's time limit) and judges it.
MarketAppState QueryMarketApp();

// Sends MarketDownloadUrl to the running instance's listener as one hand-off
// message; true when it went out whole.
bool QueueMarketDownload();
