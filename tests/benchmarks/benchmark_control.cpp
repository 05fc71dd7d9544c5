// Prints the median wall time of a complete second launch of the program
// (start, hand two package paths to the running first instance, exit) next
// to the median time of starting /bin/true, over interleaved launches: the
// program users start (on Linux the launcher, which hands over without Qt),
// the window program started directly, and the launch host with and without
// Qt linked, which shows what the toolkit adds to every launch.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/launch.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr int kLaunches = 30;

using Clock = std::chrono::steady_clock;

// Wall time from start to exit in milliseconds; negative when it failed.
double TimedRun(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const std::string& errors) {
  const Clock::time_point start = Clock::now();
  const pid_t pid = tests_support::SpawnProgram(arguments, environment, "/dev/null", errors, true);
  if (pid <= 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main() {
  const tests_support::ScratchFolder folder;
  if (folder.path().empty()) return 1;
  const std::string scratch = folder.path();
  const std::string tmpdir = scratch + "/tmp";
  tests_support::MakeFolder(tmpdir);
  for (const char* name : {"a.apk", "b.apk", "c.apk"}) tests_support::WriteFile(scratch + "/" + name, name);
  const std::vector<std::string> environment = tests_support::LaunchEnvironment(tmpdir);
  const std::string host = TARVAN_LAUNCH_HOST;

  tests_support::Launch first(host, tmpdir, scratch + "/first", {scratch + "/a.apk"});
  const bool ready = first.started() && first.Reports("event=9999", std::chrono::seconds(20));
  int status = 0;
  if (!ready) {
    std::fprintf(stderr, "the first instance did not start\n");
  } else {
    std::vector<double> program, window, handOver, withoutQt, baseline;
    bool failed = false;
    for (int i = 0; i < kLaunches && !failed; ++i) {
      const double p =
          TimedRun({TARVAN_PROGRAM, scratch + "/b.apk", scratch + "/c.apk"}, environment, scratch + "/second.err");
      const double w = TimedRun({TARVAN_WINDOW_PROGRAM, scratch + "/b.apk", scratch + "/c.apk"}, environment,
                                scratch + "/second.err");
      const double h = TimedRun({host, scratch + "/b.apk", scratch + "/c.apk"}, environment, scratch + "/second.err");
      const double q = TimedRun({TARVAN_LAUNCH_HOST_WITHOUT_QT, scratch + "/b.apk", scratch + "/c.apk"}, environment,
                                scratch + "/second.err");
      const double t = TimedRun({"/bin/true"}, environment, scratch + "/true.err");
      failed = p < 0 || w < 0 || h < 0 || q < 0 || t < 0;
      program.push_back(p);
      window.push_back(w);
      handOver.push_back(h);
      withoutQt.push_back(q);
      baseline.push_back(t);
    }
    if (failed) {
      std::fprintf(stderr, "a launch failed\n");
      status = 1;
    } else {
      const double p = Median(program), w = Median(window), h = Median(handOver), q = Median(withoutQt),
                   t = Median(baseline);
      std::printf("second launch of the program itself:  median %6.2f ms over %d launches (no display)\n", p,
                  kLaunches);
      std::printf("second launch of the window program:  median %6.2f ms over %d launches\n", w, kLaunches);
      std::printf("second launch of the launch host:     median %6.2f ms over %d launches\n", h, kLaunches);
      std::printf("/bin/true:                            median %6.2f ms over %d launches\n", t, kLaunches);
      std::printf("program's second launch minus /bin/true: %.2f ms (ratio %.1f)\n", p - t, p / t);
      std::printf("the same second launch without Qt linked: median %6.2f ms (%.2f ms above /bin/true)\n", q, q - t);
    }
  }
  return ready ? status : 1;
}
