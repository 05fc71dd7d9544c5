// The whole program queueing a folder of small packages: the time from the
// application's start-up until the window reports every package queued
// (the packages are written before), and the peak
// resident memory then and a little later, while the first installs run.
// Runs the real application object (launch, channel, queue, worker, window)
// in a private temporary and install folder with a stand-in bridge tool, and
// holds the first emulator console port so one device counts as attached.
//   benchmark_uiwin_queue [packages (default 1000)]
// Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QElapsedTimer>
#include <QTimer>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <minizip/zip.h>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/tarvan_app.h"
#include "platform/application.h"
#include "platform/module.h"
#include "platform/process.h"
#include "ui/tarvan_dlg.h"

namespace {

// ru_maxrss is the process's high-water mark, counted in kilobytes on Linux, so each reading is at
// least as large as the one before it; because usage starts zeroed, a failed getrusage reads as 0.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Each package is a zip holding 512 filler bytes as its manifest and the program's own main icon
// resource as an icon; a count of 1000 gives app0000.apk to app0999.apk. Returns false when the
// icon resource is missing or a zip cannot be created.
bool WritePackages(const std::string& folder, int count) {
  const std::uint8_t* icon = nullptr;
  std::uint32_t iconSize = 0;
  if (!platform::FindRawResource(IDR_MAINFRAME, icon, iconSize)) return false;
  const std::string manifest(512, 'm');
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/app%04d.apk", i);
    zipFile zip = zipOpen64((folder + name).c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    zipOpenNewFileInZip64(zip, "AndroidManifest.xml", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION, 0);
    zipWriteInFileInZip(zip, manifest.data(), static_cast<unsigned>(manifest.size()));
    zipCloseFileInZip(zip);
    zipOpenNewFileInZip64(zip, "res/drawable/icon.png", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION, 0);
    zipWriteInFileInZip(zip, icon, iconSize);
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
  }
  return true;
}

// The script answers "install" after 50 ms with Success and "shell" with a package line; any other
// argument prints nothing. It only works as the tool if chmod succeeds, hence the result.
bool WriteTool(const std::string& path) {
  FILE* script = std::fopen(path.c_str(), "w");
  if (script == nullptr) return false;
  std::fputs(
      "#!/bin/sh\ncase \"$1\" in\n  install) sleep 0.05; echo Success ;;\n"
      "  shell) echo 'package name=\"cn.tarvan.market\"' ;;\nesac\n",
      script);
  std::fclose(script);
  return chmod(path.c_str(), 0700) == 0;
}

// Listening on loopback port 5554 makes the program's probe count one emulator as attached. When
// bind or listen fails this only warns, and the socket is still returned so the poll can close it.
int HoldEmulatorPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(5554);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
    std::fprintf(stderr, "port 5554 is taken: another emulator or test may count as a second device\n");
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives atoi's 0, and the first poll after the window appears then
  // reports everything queued.
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  char pattern[] = "/tmp/tarvan-uiwin-queue-XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string packages = root + "/packages";
  mkdir((root + "/tmp").c_str(), 0700);
  mkdir((root + "/pf").c_str(), 0700);
  mkdir((root + "/pf/Tarvan").c_str(), 0700);
  mkdir(packages.c_str(), 0700);
  // Unlike QT_QPA_PLATFORM these overwrite, so the program's temporary files and the tool at
  // pf/Tarvan/adb always lie under root, which the poll deletes when the run ends.
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("ProgramFiles", (root + "/pf").c_str(), 1);
  if (!WritePackages(packages, count) || !WriteTool(root + "/pf/Tarvan/adb")) {
    std::fprintf(stderr, "cannot prepare %s\n", root.c_str());
    return 1;
  }
  const int port = HoldEmulatorPort();
  // Read before the application starts, so this peak covers writing the packages but none of the
  // program itself.
  const long preparedKiB = PeakResidentKiB();

  std::string program = argv[0];
  // The program sees one argument, the packages folder, as if launched on it; program is a copy so
  // data() yields a writable char*.
  char* arguments[] = {program.data(), const_cast<char*>(packages.c_str()), nullptr};
  platform::SetCommandLineArguments(2, arguments);

  QElapsedTimer sinceLaunch;
  // Started before StartUserInterface so the measured time includes the whole start-up.
  sinceLaunch.start();
  platform::StartUserInterface();
  qint64 queuedAfter = -1;
  long queuedKiB = 0;
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [&] {
    // The poll runs every millisecond but does nothing until the main window exists.
    if (mainWindow == nullptr) return;
    // Only the first tick at which progressTotal reaches count records the time and memory,
    // because queuedAfter stays at -1 until then.
    if (queuedAfter < 0 && mainWindow->Model().progressTotal >= count) {
      queuedAfter = sinceLaunch.elapsed();
      queuedKiB = PeakResidentKiB();
    }
    // Two seconds after the whole queue is in, the report prints, with the third peak taken while
    // the 50 ms installs run. The held port and root are then released and the process ends with
    // 0.
    if (queuedAfter >= 0 && sinceLaunch.elapsed() > queuedAfter + 2000) {
      std::printf("packages queued:                     %d\n", count);
      std::printf("all queued after (from start-up):    %lld ms\n", static_cast<long long>(queuedAfter));
      std::printf("peak resident before the launch:     %.1f MiB\n", preparedKiB / 1024.0);
      std::printf("peak resident when all were queued:  %.1f MiB\n", queuedKiB / 1024.0);
      std::printf("peak resident 2 s later (installing): %.1f MiB\n", PeakResidentKiB() / 1024.0);
      std::fflush(stdout);
      ::close(port);
      std::system(("rm -rf '" + root + "'").c_str());
      platform::EndProcess(0);
    }
    // A run that has not queued every package within 120 s reports how far it got and ends with 1.
    if (sinceLaunch.elapsed() > 120000) {
      std::printf("not all queued within 120 s (total %d)\n", mainWindow->Model().progressTotal);
      std::system(("rm -rf '" + root + "'").c_str());
      platform::EndProcess(1);
    }
  });
  poll->start(1);
  // Runs the application with the arguments set above; the poll connected before it is what ends
  // the process.
  platform::RunApplicationObject(theApp);
}
