// The tool run that moves packages to the phone. A fixed time limit would
// end a tool that works: at 4 MB/s a package of 120 MB takes 30 s on the
// wire alone, and a phone may then verify it for a minute and wait for its
// user. So the tool is ended only when it makes no progress: while it is
// sending, after kBridgeTimeLimit in which it read none of the packages'
// bytes and printed nothing; once it has read them all, after
// kAfterSentLimit without an answer from the phone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/bridge_tool.h"

// The phone's verification of a big package takes up to a minute, and a
// phone that asks its user to confirm the install waits for an answer; the
// makers' own questions give up before this and refuse the install, so the
// phone has answered by then unless the tool hangs.
constexpr unsigned kAfterSentLimit = 120000;

// How long after the last byte without an answer the phone is taken to be
// waiting for its user, who is then asked to look at it.
constexpr unsigned kConfirmHintDelay = 3000;

// A tool of which the system tells no read count: at least this fast, or
// it is taken to be stuck (bytes per second; USB 1.1 phones manage this).
constexpr std::uint64_t kSlowestTransferRate = 512 * 1024;

struct TransferLimits {
  unsigned noProgress = kBridgeTimeLimit;
  unsigned afterSent = kAfterSentLimit;
  unsigned confirmHint = kConfirmHintDelay;
};

enum class TransferEnd {
  Ended,       // the tool ended by itself (or could not start)
  NoProgress,  // ended: it read and printed nothing for `noProgress` ms
  NoAnswer,    // ended: everything was read, and no answer for `afterSent` ms
};

struct TransferRun {
  bool started = false;
  TransferEnd end = TransferEnd::Ended;
  std::string output;  // at most `keepBytes`
};

// Runs the tool with `arguments` (any command that sends `bytesToSend`
// bytes of files to the phone: an install, several packages at once),
// under the limits above. While the phone waits after the last byte, the
// phone notice ConfirmInstall is shown from `confirmHint` ms on, and taken
// back when the run ends.
TransferRun RunTransferTool(const std::vector<std::u16string>& arguments, const std::u16string& commandLine,
                            std::uint64_t bytesToSend, std::size_t keepBytes,
                            const TransferLimits& limits = TransferLimits{});
