/*
 * Runs the bridge tool hidden and ends it only when it stalls, judged by a TransferWatch that
 * RunHiddenTool calls back while the tool runs. The watch works in two phases. While the packages
 * are being sent, any change in the tool's read count or printed output resets its progress clock.
 * Once the read count reaches bytesToSend, it times the phone's answer instead: it shows
 * ConfirmInstall after confirmHint and ends the tool after afterSent. RunTransferTool takes the
 * notice back afterwards and turns a timeout into the watch's reason.
 */
#include "bridge/transfer_tool.h"

#include "bridge/bridge_tool_environment.h"
#include "bridge/phone_notice.h"
#include "platform/threads.h"
#include "platform/process.h"

namespace {

// Follows one run: what the tool has read and printed, and since when.
class TransferWatch {
 public:
  TransferWatch(std::uint64_t bytesToSend, const TransferLimits& limits)
      : bytesToSend_(bytesToSend), limits_(limits), lastProgress_(platform::TickCount()) {}

  // False ends the tool.
  bool KeepRunning(platform::ChildProcess child, std::uint64_t printed) {
    const std::uint32_t now = platform::TickCount();
    std::uint64_t read = 0;
    const bool counted = platform::ReadChildReadCount(child, read);
    if (!counted) {
      // Without a read count, time at the slowest rate stands in for it.
      read = static_cast<std::uint64_t>(now - started_) * kSlowestTransferRate / 1000;
      if (read < bytesToSend_) lastProgress_ = now;
    }
    if (read != read_ || printed != printed_) {
      read_ = read;
      printed_ = printed;
      // After the last byte, new output no longer counts as progress; the wait for the answer runs
      // from sentAt_.
      if (!sent_) lastProgress_ = now;
    }
    if (!sent_ && read_ >= bytesToSend_) {
      sent_ = true;
      sentAt_ = now;
    }
    if (!sent_) {
      // Unsigned differences stay right across a wrap of the tick counter.
      if (now - lastProgress_ >= limits_.noProgress) {
        end_ = TransferEnd::NoProgress;
        return false;
      }
      return true;
    }
    const std::uint32_t waited = now - sentAt_;
    if (!hinted_ && waited >= limits_.confirmHint) {
      hinted_ = true;
      ShowPhoneNotice(PhoneNotice::ConfirmInstall);
    }
    if (waited >= limits_.afterSent) {
      end_ = TransferEnd::NoAnswer;
      return false;
    }
    return true;
  }

  TransferEnd end() const { return end_; }
  bool hinted() const { return hinted_; }

 private:
  const std::uint64_t bytesToSend_;
  const TransferLimits limits_;
  const std::uint32_t started_ = platform::TickCount();
  std::uint32_t lastProgress_;
  std::uint64_t read_ = 0;
  std::uint64_t printed_ = 0;
  bool sent_ = false;
  std::uint32_t sentAt_ = 0;
  bool hinted_ = false;
  TransferEnd end_ = TransferEnd::Ended;
};

// The run's whole length is bounded by the watch; this only keeps a
// runaway (a clock that stopped) from waiting for ever.
constexpr unsigned kOuterLimit = 0xFFFFFFFFu;

}  // namespace

TransferRun RunTransferTool(const std::vector<std::u16string>& arguments, const std::u16string& commandLine,
                            std::uint64_t bytesToSend, std::size_t keepBytes, const TransferLimits& limits) {
  TransferRun run;
  std::u16string tool;
  std::vector<std::u16string> environment;
  if (!BridgeToolPath(tool) || !BridgeToolEnvironment(environment)) return run;
  TransferWatch watch(bytesToSend, limits);
  platform::ChildRun child = platform::RunHiddenTool(
      tool, arguments, commandLine, kOuterLimit, keepBytes, environment,
      [&watch](platform::ChildProcess process, std::uint64_t printed) { return watch.KeepRunning(process, printed); });
  // The notice is taken back only when this run showed it.
  if (watch.hinted()) ShowPhoneNotice(PhoneNotice::None);
  if (!child.started) return run;
  run.started = true;
  run.output = std::move(child.output);
  // A timeout that the watch did not cause is still reported as no progress.
  if (child.timedOut) run.end = watch.end() == TransferEnd::Ended ? TransferEnd::NoProgress : watch.end();
  return run;
}
