// Prints the median wall time of a complete second launch of the program
// (start, hand two package paths to the running first instance, exit) next
// to the median time of starting /bin/true, over interleaved launches; and
// the same second launch by the launch host with and without Qt linked,
// which shows what the toolkit adds to every launch.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kLaunches = 30;

using Clock = std::chrono::steady_clock;

std::vector<std::string> ChildEnvironment(const std::string& tmpdir) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || name == "TMPDIR") continue;
    environment.push_back(entry);
  }
  environment.push_back("TMPDIR=" + tmpdir);
  return environment;
}

pid_t Start(const std::vector<std::string>& arguments, std::vector<std::string> environment,
            const std::string& errors) {
  std::vector<std::string> argv = arguments;
  std::vector<char*> a, e;
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (std::string& s : environment) e.push_back(s.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Wall time from start to exit in milliseconds; negative when it failed.
double TimedRun(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                const std::string& errors) {
  const Clock::time_point start = Clock::now();
  const pid_t pid = Start(arguments, environment, errors);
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

bool Contains(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str().find(text) != std::string::npos;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/tarvan-bench-control-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string scratch = pattern;
  const std::string tmpdir = scratch + "/tmp";
  mkdir(tmpdir.c_str(), 0700);
  for (const char* name : {"a.apk", "b.apk", "c.apk"}) std::ofstream(scratch + "/" + name) << name;
  const std::vector<std::string> environment = ChildEnvironment(tmpdir);
  const std::string host = TARVAN_LAUNCH_HOST;

  const std::string firstErrors = scratch + "/first.err";
  const pid_t first = Start({host, scratch + "/a.apk"}, environment, firstErrors);
  bool ready = false;
  for (int i = 0; i < 2000 && first > 0 && !ready; ++i) {
    ready = Contains(firstErrors, "event=9999");
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int status = 0;
  if (!ready) {
    std::fprintf(stderr, "the first instance did not start\n");
  } else {
    std::vector<double> program, handOver, withoutQt, baseline;
    bool failed = false;
    for (int i = 0; i < kLaunches && !failed; ++i) {
      const double p = TimedRun({TARVAN_PROGRAM, scratch + "/b.apk", scratch + "/c.apk"}, environment,
                                scratch + "/second.err");
      const double h = TimedRun({host, scratch + "/b.apk", scratch + "/c.apk"}, environment, scratch + "/second.err");
      const double q = TimedRun({TARVAN_LAUNCH_HOST_WITHOUT_QT, scratch + "/b.apk", scratch + "/c.apk"}, environment,
                                scratch + "/second.err");
      const double t = TimedRun({"/bin/true"}, environment, scratch + "/true.err");
      failed = p < 0 || h < 0 || q < 0 || t < 0;
      program.push_back(p);
      handOver.push_back(h);
      withoutQt.push_back(q);
      baseline.push_back(t);
    }
    if (failed) {
      std::fprintf(stderr, "a launch failed\n");
      status = 1;
    } else {
      const double p = Median(program), h = Median(handOver), q = Median(withoutQt), t = Median(baseline);
      std::printf("second launch of the program itself:  median %6.2f ms over %d launches (no display)\n", p,
                  kLaunches);
      std::printf("second launch of the launch host:     median %6.2f ms over %d launches\n", h, kLaunches);
      std::printf("/bin/true:                            median %6.2f ms over %d launches\n", t, kLaunches);
      std::printf("program's second launch minus /bin/true: %.2f ms (ratio %.1f)\n", p - t, p / t);
      std::printf("the same second launch without Qt linked: median %6.2f ms (%.2f ms above /bin/true)\n", q, q - t);
    }
  }
  if (first > 0) {
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
  }
  std::system(("rm -rf '" + scratch + "'").c_str());
  return ready ? status : 1;
}
