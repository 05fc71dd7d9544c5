// The maker's market app: at the first idle after work the window asks the
// device whether the app is installed and, when it is not, offers to queue
// its download through the hand-off channel like any later launch would.
#pragma once

// The device's package list, read with the bridge's shell command and
// searched for the tool's error marker and the market app's identifier.
constexpr char16_t kMarketQuery[] = u"cat /data/system/packages.xml";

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

// Runs the device query (up to the tool's time limit) and judges it.
MarketAppState QueryMarketApp();

// Sends MarketDownloadUrl to the running instance's listener as one hand-off
// message; true when it went out whole.
bool QueueMarketDownload();
