#include "bridge/install_bundle.h"

#include <algorithm>

#include "base/temporary_file.h"
#include "base/write_log.h"
#include "base/zip_archive.h"
#include "bridge/bridge_tool.h"
#include "bridge/install_command.h"
#include "bridge/split_choice.h"
#include "platform/disk_space.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr char16_t kDamagedBundle[] = u"分包安装包已损坏，无法读取：请重新下载后再试。";
constexpr char16_t kNoBase[] = u"分包安装包里没有应用的基础安装包：请重新下载完整的安装包。";
constexpr char16_t kUnknownBundle[] = u"无法识别这个分包安装包的格式：Tarvan能安装 .apk、.xapk、.apks 和 .apkm 文件。";
constexpr char16_t kNoRoom[] = u"电脑的临时文件夹空间不足，解不开这个分包安装包：请清理磁盘空间后重试。";
constexpr char16_t kExpansionNotPushed[] = u"应用的数据包无法复制到手机：请检查手机存储空间和连接后重试。";

constexpr std::string_view kSessionFailures[] = {
    "adb: failed to finalize session",
    "adb: failed to write",
    "adb: failed to create session",
    "adb: failed to commit",
};

// What the phone says about itself; a little is enough.
constexpr std::size_t kPropertiesBytes = 256 * 1024;

InstallOutcome Unreadable(const char16_t* sentence) {
  InstallOutcome outcome = Failed(InstallProblem::PackageUnreadable);
  outcome.sentence = sentence;
  return outcome;
}

std::u16string Quoted(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

std::string_view LineAt(std::string_view text, std::size_t at) {
  const std::size_t start = text.rfind('\n', at);
  const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
  const std::size_t end = text.find('\n', at);
  std::string_view line = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

// Files written for one install, removed when it ends however it ends.
class ExtractedFiles {
 public:
  ~ExtractedFiles() {
    for (const std::u16string& path : paths_) platform::RemoveFile(path);
  }
  // Streams the entry into a new file whose name nobody can guess and that
  // ends in ".apk", as install-multiple wants; false when it fails (nothing
  // of it is left behind).
  bool Extract(const ZipArchive& archive, const std::string& entry, std::uint64_t size, std::u16string& path) {
    std::u16string beside;
    if (!TemporaryFilePath(u"bundle-part", beside)) return false;
    platform::File file;
    std::u16string temporary;
    if (!platform::CreateTemporarySibling(beside, file, temporary)) return false;
    paths_.push_back(temporary);
    const bool written = archive.ExtractEntry(entry, file, size);
    if (!file.Close() || !written) return false;
    // "...tarvan-<random>.tmp" becomes "...tarvan-<random>.apk".
    path = temporary.substr(0, temporary.size() - 4) + u".apk";
    if (!platform::MoveIntoPlace(temporary, path)) {
      paths_.pop_back();
      return false;
    }
    paths_.back() = path;
    return true;
  }
  void Remove(const std::u16string& path) {
    platform::RemoveFile(path);
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
  }

 private:
  std::vector<std::u16string> paths_;
};

DeviceTraits AskDevice() {
  std::string output;
  if (!RunBridgeTool(ShellArguments(u"getprop"), ShellCommandLine(u"getprop"), kPropertiesBytes, kBridgeTimeLimit,
                     output)) {
    return DeviceTraits();
  }
  return ReadDeviceTraits(output);
}

// A run that sends `bytes` of files to the phone, ended only when it stops
// making progress; waits for a device that is not ready yet, as every run does.
struct Transfer {
  bool started = false;
  TransferEnd end = TransferEnd::Ended;
  std::string output;
};

Transfer RunTransfer(std::vector<std::u16string> arguments, std::u16string commandLine, std::uint64_t bytes,
                     const TransferLimits& limits) {
  Transfer transfer;
  const ToolRunner runOnce = [&](const std::vector<std::u16string>& args, const std::u16string& line) {
    TransferRun run = RunTransferTool(args, line, bytes, kInstallOutputBytes, limits);
    transfer.end = run.end;
    return ToolRun{run.started, run.end == TransferEnd::Ended, std::move(run.output)};
  };
  ToolRun run = RunBridgeToolWith(runOnce, std::move(arguments), std::move(commandLine), limits.noProgress);
  transfer.started = run.started;
  transfer.output = std::move(run.output);
  // WriteLog cuts a record that would not fit; a NUL in the output ends the text.
  if (transfer.started) WriteLog("%s", transfer.output.c_str());
  return transfer;
}

bool PushExpansion(const std::u16string& local, const BundleExpansion& expansion, const TransferLimits& limits) {
  const std::u16string remote = platform::FromUtf8(expansion.devicePath);
  const Transfer run =
      RunTransfer({u"push", local, remote}, u" push " + Quoted(local) + u" " + Quoted(remote), expansion.size, limits);
  // adb says "1 file pushed" when it has, and "adb: error: ..." when not.
  return run.started && run.end == TransferEnd::Ended && run.output.find(kErrorMarker) == std::string::npos &&
         run.output.find("pushed") != std::string::npos;
}

}  // namespace

std::vector<std::u16string> InstallMultipleArguments(const std::vector<std::u16string>& files) {
  std::vector<std::u16string> arguments{u"install-multiple", u"-r"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  return arguments;
}

std::u16string InstallMultipleCommandLine(const std::vector<std::u16string>& files) {
  std::u16string line = u" install-multiple -r";
  for (const std::u16string& file : files) line += u" " + Quoted(file);
  return line;
}

InstallOutcome JudgeBundleInstall(std::string_view output) {
  InstallOutcome outcome = JudgeInstallOutcome(output);
  if (outcome.result == 1 || outcome.refusal.shape != RefusalShape::None) return outcome;
  // A session that failed without the phone's reason: say what adb said.
  for (const std::string_view failure : kSessionFailures) {
    const std::size_t at = output.find(failure);
    if (at == std::string_view::npos) continue;
    outcome = Failed(InstallProblem::ToolError);
    outcome.refusal.detail = std::string(LineAt(output, at));
    outcome.sentence += u"（" + platform::FromUtf8(outcome.refusal.detail) + u"）";
    return outcome;
  }
  return outcome;
}

PackageRoute RouteOf(std::u16string_view path, InstallOutcome& outcome) {
  Bundle bundle;
  const BundleProblem problem = ReadBundleFile(path, 0, bundle);
  const bool named = HasBundleExtension(path);
  switch (problem) {
    case BundleProblem::None: return PackageRoute::Bundle;
    case BundleProblem::NoBase: outcome = Unreadable(kNoBase); return PackageRoute::Refused;
    case BundleProblem::Damaged:
      // Not even a zip: a package that is no zip fails on the phone as it
      // always did; a bundle says it is damaged.
      if (!named) return PackageRoute::Single;
      outcome = Unreadable(kDamagedBundle);
      return PackageRoute::Refused;
    case BundleProblem::NotBundle: break;
  }
  if (named) {
    // A plain package under a bundle's name is installed as what it is.
    ZipArchive archive;
    std::string manifest;
    if (archive.Open(path) && archive.ReadEntry("AndroidManifest.xml", false, 64 * 1024 * 1024, manifest)) {
      return PackageRoute::Single;
    }
    outcome = Unreadable(kUnknownBundle);
    return PackageRoute::Refused;
  }
  return PackageRoute::Single;
}

InstallOutcome InstallBundle(std::u16string_view path, const TransferLimits& limits) {
  const DeviceTraits phone = AskDevice();
  ZipArchive archive;
  Bundle bundle;
  if (!archive.Open(path)) return Unreadable(kDamagedBundle);
  switch (ReadBundle(archive, phone.sdk, bundle)) {
    case BundleProblem::None: break;
    case BundleProblem::NoBase: return Unreadable(kNoBase);
    case BundleProblem::NotBundle: return Unreadable(kUnknownBundle);
    case BundleProblem::Damaged: return Unreadable(kDamagedBundle);
  }
  std::vector<BundleSplit> chosen;
  if (ChooseSplits(bundle, phone, chosen) != SplitChoice::Chosen) {
    Refusal noAbi;
    noAbi.code = "INSTALL_FAILED_NO_MATCHING_ABIS";
    InstallOutcome outcome = Failed(InstallProblem::PackageUnreadable);
    outcome.sentence = SentenceFor(noAbi);
    return outcome;
  }
  // The splits lie in the folder together; each expansion file alone, on
  // its way to the phone. Judged before a byte is written.
  std::uint64_t splitBytes = 0;
  for (const BundleSplit& split : chosen) splitBytes += split.size;
  std::uint64_t largestExpansion = 0;
  for (const BundleExpansion& expansion : bundle.expansions)
    largestExpansion = std::max(largestExpansion, expansion.size);
  std::uint64_t room = 0;
  const std::u16string folder = platform::TemporaryFolder();
  if (folder.empty() || !platform::FreeDiskSpace(folder, room) ||
      room < std::max(splitBytes, largestExpansion) + kTemporaryReserveBytes) {
    return Unreadable(kNoRoom);
  }
  WriteLog("bundle: %zu of %zu splits, %zu expansion files", chosen.size(),
           bundle.splits.size() + bundle.standalones.size(), bundle.expansions.size());

  ExtractedFiles files;
  for (const BundleExpansion& expansion : bundle.expansions) {
    std::u16string local;
    if (!files.Extract(archive, expansion.entry, expansion.size, local)) return Unreadable(kDamagedBundle);
    const bool pushed = PushExpansion(local, expansion, limits);
    files.Remove(local);
    if (!pushed) {
      InstallOutcome outcome = Failed(InstallProblem::ToolError);
      outcome.sentence = kExpansionNotPushed;
      return outcome;
    }
  }
  std::vector<std::u16string> locals;
  for (const BundleSplit& split : chosen) {
    std::u16string local;
    if (!files.Extract(archive, split.entry, split.size, local)) return Unreadable(kDamagedBundle);
    locals.push_back(local);
  }
  const Transfer run =
      RunTransfer(InstallMultipleArguments(locals), InstallMultipleCommandLine(locals), splitBytes, limits);
  if (!run.started) return Failed(InstallProblem::ToolNotStarted);
  // Ended after the phone had answered: the answer stands.
  if (run.end != TransferEnd::Ended && JudgeInstallOutput(run.output) != 1) {
    return Failed(run.end == TransferEnd::NoProgress ? InstallProblem::NoProgress : InstallProblem::NoAnswer);
  }
  return JudgeBundleInstall(run.output);
}
