// Prints the download throughput of a 256 MiB body from a loopback server
// against `curl -o` of the same address, and the package copy against `cp`
// of the same file, each as the best of interleaved rounds, with their ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bridge/download_package.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tests/bridge/http_test_server.h"

extern char** environ;

namespace {

constexpr std::size_t kBodyBytes = 256u << 20;
constexpr int kRounds = 10;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool RunProgram(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Timed(const std::function<bool()>& step) {
  // Write-back of the previous round's 256 MiB would otherwise land on
  // whichever step comes next.
  sync();
  const Clock::time_point start = Clock::now();
  if (!step()) {
    std::fprintf(stderr, "a step failed\n");
    std::exit(1);
  }
  return Seconds(start);
}

// Best times of both, their rounds interleaved and the order swapped each
// round, so page-cache write-back and other load hit both alike.
void BestOfBoth(const std::function<bool()>& ours, const std::function<bool()>& theirs, double& oursBest,
                double& theirsBest) {
  oursBest = theirsBest = 1e30;
  for (int i = 0; i < kRounds; ++i) {
    if (i % 2 == 0) {
      oursBest = std::min(oursBest, Timed(ours));
      theirsBest = std::min(theirsBest, Timed(theirs));
    } else {
      theirsBest = std::min(theirsBest, Timed(theirs));
      oursBest = std::min(oursBest, Timed(ours));
    }
  }
}

void Report(const char* what, const char* peer, double ours, double theirs) {
  const double mib = static_cast<double>(kBodyBytes) / (1u << 20);
  std::printf("%-9s ours %8.1f MiB/s (%.3f s)   %-4s %8.1f MiB/s (%.3f s)   ratio %.2f\n", what, mib / ours, ours, peer,
              mib / theirs, theirs, theirs / ours);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tarvan-bridge-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  setenv("TMPDIR", folder.c_str(), 1);

  std::string body(kBodyBytes, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
  bridge_test::BulkHttpServer server(body);
  const std::string url = server.url();
  const std::string ours = folder + "/Quorvex.apk";
  const std::string curled = folder + "/curl.apk";

  double download = 0, curl = 0;
  BestOfBoth([&] { return DownloadPackage(platform::FromUtf8(url)); },
             [&] {
               return RunProgram({"curl", "-s", "-o", curled, url});
             },
             download, curl);
  if (std::filesystem::file_size(ours) != kBodyBytes || std::filesystem::file_size(curled) != kBodyBytes) {
    std::fprintf(stderr, "a download came out the wrong size\n");
    return 1;
  }
  Report("download", "curl", download, curl);

  const std::string copied = folder + "/123.apk";
  const std::string cpCopied = folder + "/cp.apk";
  double copy = 0, cp = 0;
  BestOfBoth([&] { return platform::CopyFileOverwrite(platform::FromUtf8(ours), platform::FromUtf8(copied)); },
             [&] {
               return RunProgram({"cp", ours, cpCopied});
             },
             copy, cp);
  Report("copy", "cp", copy, cp);

  std::filesystem::remove_all(folder);
  return 0;
}
