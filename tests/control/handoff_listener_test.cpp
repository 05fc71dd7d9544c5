// The hand-off protocol through real loopback sockets against the listener
// thread, and how a received text becomes queue entries.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/handoff_channel.h"
#include "control/install_queue.h"
#include "base/write_log.h"
#include "tests/control/fake_subsystems.h"
#include "tests/support/launch.h"
#include "tests/control/test_support.h"

namespace {

using control_test::MessageBytes;
using platform::FromUtf8;
using tests_support::Client;
using tests_support::WaitFor;

std::mutex eventsMutex;
std::vector<std::pair<int, int>> events;  // (event, total); guarded by eventsMutex

void Record(int event, int, int total, const char16_t*, int, IconHandle) {
  std::lock_guard<std::mutex> guard(eventsMutex);
  events.emplace_back(event, total);
}

std::vector<std::pair<int, int>> Events() {
  std::lock_guard<std::mutex> guard(eventsMutex);
  return events;
}

std::vector<std::u16string> QueuedPaths() {
  std::lock_guard<platform::ReentrantLock> guard(installQueue.queueLock);
  return installQueue.paths;
}

int Queued() { return installQueue.queuedCount.load(); }

// The listener thread over a private port. The queue already holds one
// entry, so a message that names nothing does not end the test program.
class HandoffListenerTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetInstallQueueForTesting();
    fakes::ResetFakes();
    {
      std::lock_guard<std::mutex> guard(eventsMutex);
      events.clear();
    }
    installQueue.progressCallback = Record;
    ResumeTakingHandoffsForTesting();
    EnqueuePath(u"http://seed");
    listenSocket_ = tests_support::ListenOnFreePort(port_);
    ASSERT_NE(listenSocket_, platform::kInvalidSocket);
    listener_ = std::thread([s = listenSocket_] { HandoffListenerThread(s); });
  }
  void TearDown() override {
    // Accepting then fails and the listener returns.
    tests_support::StopAccepting(listenSocket_);
    if (listener_.joinable()) listener_.join();
    platform::CloseSocket(listenSocket_);
    ResetInstallQueueForTesting();
    fakes::ResetFakes();
    ResumeTakingHandoffsForTesting();
  }

  std::uint16_t port_ = 0;
  platform::Socket listenSocket_ = platform::kInvalidSocket;
  std::thread listener_;
};

TEST_F(HandoffListenerTest, TwoMessagesOnOneConnectionAreBothQueuedEachWithItsReport) {
  Client client(port_);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send(MessageBytes(u"http://a") + MessageBytes(u"http://b")));
  ASSERT_TRUE(WaitFor([] { return Events().size() == 2; }));
  EXPECT_EQ(QueuedPaths(), (std::vector<std::u16string>{u"http://seed", u"http://a", u"http://b"}));
  EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{EVT_ITEMS_ADDED, 2}, {EVT_ITEMS_ADDED, 3}}));
}

TEST_F(HandoffListenerTest, AMessageThatAddsNothingStillReportsOnceTheQueueHasEntries) {
  Client client(port_);
  ASSERT_TRUE(client.Send(MessageBytes(u"/no/such/path")));
  ASSERT_TRUE(WaitFor([] { return Events().size() == 1; }));
  EXPECT_EQ(Events().front(), std::make_pair(static_cast<int>(EVT_ITEMS_ADDED), 1));
  EXPECT_EQ(Queued(), 1);
}

struct Unreadable {
  const char* name;
  std::string bytes;
  bool endSending;  // the sender closes its side after the bytes
};

class UnreadableMessageTest : public HandoffListenerTest, public testing::WithParamInterface<Unreadable> {};

// The listener closes such a connection, queues nothing, and serves the next.
TEST_P(UnreadableMessageTest, ClosesTheConnectionAndServesTheNextOne) {
  {
    Client bad(port_);
    ASSERT_TRUE(bad.Send(GetParam().bytes));
    if (GetParam().endSending) bad.EndSending();
    EXPECT_TRUE(bad.ClosedByPeer());
  }
  Client good(port_);
  ASSERT_TRUE(good.Send(MessageBytes(u"http://next")));
  ASSERT_TRUE(WaitFor([] { return Queued() == 2; }));
  EXPECT_EQ(QueuedPaths().back(), u"http://next");
  EXPECT_EQ(Events().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, UnreadableMessageTest,
                         testing::Values(Unreadable{"Length0", std::string("\0\0", 2), false},
                                         Unreadable{"Length2", std::string("\x02\0\0\0", 4), false},
                                         Unreadable{"Length3", std::string("\x03\0a\0\0", 5), false},
                                         Unreadable{"OneByteOfLength", std::string("\x08", 1), true},
                                         Unreadable{"TextShorterThanAnnounced", MessageBytes(u"http://x", 40), true}),
                         [](const testing::TestParamInfo<Unreadable>& info) { return std::string(info.param.name); });

struct OddPayload {
  const char* name;
  std::string bytes;
  std::u16string queued;
};

class OddPayloadTest : public HandoffListenerTest, public testing::WithParamInterface<OddPayload> {};

// Each is read to its announced end and no further: the next message on the
// same connection is still found where it starts.
TEST_P(OddPayloadTest, IsTakenUpToItsNulWithinItsLengthAndTheStreamStaysInStep) {
  Client client(port_);
  ASSERT_TRUE(client.Send(GetParam().bytes + MessageBytes(u"http://next")));
  ASSERT_TRUE(WaitFor([] { return Events().size() == 2; }));
  EXPECT_EQ(QueuedPaths(), (std::vector<std::u16string>{u"http://seed", GetParam().queued, u"http://next"}));
}

std::string WithStrayByte(std::u16string_view text) {
  std::string bytes = MessageBytes(text, static_cast<int>(text.size() + 1) * 2 + 1) + "Z";
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, OddPayloadTest,
    testing::Values(OddPayload{"OddLength", WithStrayByte(u"http://odd"), u"http://odd"},
                    OddPayload{"NoNul", MessageBytes(u"http://nonul", 24, false), u"http://nonul"},
                    OddPayload{"NulInside", MessageBytes(std::u16string(u"http://x\0junk", 13)), u"http://x"},
                    OddPayload{"Chinese", MessageBytes(u"http://安装/包.apk"), u"http://安装/包.apk"}),
    [](const testing::TestParamInfo<OddPayload>& info) { return std::string(info.param.name); });

TEST_F(HandoffListenerTest, TheLongestTextTheLengthFieldCarriesArrivesWhole) {
  const std::u16string longest = u"http://" + std::u16string(0xFFFF / 2 - 1 - 7, u'a');
  platform::Socket socket = platform::CreateTcpSocket();
  ASSERT_TRUE(platform::ConnectIPv4(socket, platform::kLoopbackAddress, port_, 5000));
  EXPECT_FALSE(SendHandoffMessage(socket, longest + u"a"));  // one unit too many: not sent at all
  EXPECT_FALSE(SendHandoffMessage(socket, u""));             // a length the listener refuses: not sent either
  EXPECT_TRUE(SendHandoffMessage(socket, longest));
  // A sender stays until it has been heard: the listener checks who it is.
  platform::ShutdownSending(socket);
  EXPECT_EQ(platform::WaitForPeerEnd(socket, 10000), platform::PeerEnd::Closed);
  platform::CloseSocket(socket);
  ASSERT_TRUE(WaitFor([] { return Queued() == 2; }));
  EXPECT_EQ(QueuedPaths().back(), longest);
}

// A sender that has finished sending still gets its message read once the
// connection before it is done; connections are served one at a time, and
// each is queued once it has been read to its end.
TEST_F(HandoffListenerTest, AConnectionWaitingInTheBacklogIsReadAfterTheOneBeingServed) {
  Client first(port_);
  ASSERT_TRUE(first.Send(MessageBytes(u"http://first/1")));
  Client waiting(port_);
  ASSERT_TRUE(waiting.connected());
  ASSERT_TRUE(waiting.Send(MessageBytes(u"http://waiting")));
  waiting.EndSending();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Queued(), 1) << "a connection was queued before the first one ended";
  EXPECT_FALSE(waiting.ClosedByPeer(100)) << "a second connection was served while the first was open";
  ASSERT_TRUE(first.Send(MessageBytes(u"http://first/2")));
  first.Close();
  ASSERT_TRUE(WaitFor([] { return Queued() == 4; }));
  EXPECT_EQ(QueuedPaths(),
            (std::vector<std::u16string>{u"http://seed", u"http://first/1", u"http://first/2", u"http://waiting"}));
  // Read to its end and closed in order: the sender knows it was heard.
  EXPECT_TRUE(waiting.ClosedByPeer());
}

// The worker holds the queue lock while the market offer waits for the
// user's answer; a launch meanwhile must not wait for that answer too.
TEST_F(HandoffListenerTest, ASenderIsLetGoWhileTheQueueLockIsHeld) {
  std::unique_lock<platform::ReentrantLock> held(installQueue.queueLock);
  Client client(port_);
  ASSERT_TRUE(client.Send(MessageBytes(u"http://while-held")));
  client.EndSending();
  EXPECT_TRUE(client.ClosedByPeer(5000)) << "the sender was held until the queue lock came free";
  EXPECT_EQ(Queued(), 1);
  held.unlock();
  ASSERT_TRUE(WaitFor([] { return Queued() == 2; }));
  EXPECT_EQ(QueuedPaths().back(), u"http://while-held");
}

// One launch is kept only up to kHandoffLaunchTextLimit bytes of text: the
// message that would pass it and every one after it are read, dropped and
// logged, and the sender is let go in order. The next launch is heard whole.
TEST_F(HandoffListenerTest, ALaunchIsKeptUpToItsTextLimitAndTheRestIsDroppedAndLogged) {
  tests_support::ScratchFolder scratch;
  ASSERT_TRUE(OpenLogFile(FromUtf8(scratch / "log")));
  constexpr std::size_t kUnits = 32000;  // 64000 bytes of text a message
  const std::size_t fitting = kHandoffLaunchTextLimit / (kUnits * sizeof(char16_t));
  std::string bytes;
  auto text = [](std::size_t i) {
    std::u16string t = u"http://big/" + platform::DecimalText(static_cast<long long>(i)) + u"/";
    return t + std::u16string(kUnits - t.size(), u'x');
  };
  for (std::size_t i = 0; i < fitting + 2; ++i) bytes += MessageBytes(text(i));
  bytes += MessageBytes(u"http://small-but-late");
  {
    Client client(port_);
    ASSERT_TRUE(client.Send(bytes));
    client.EndSending();
    EXPECT_EQ(client.End(60000), platform::PeerEnd::Closed);
  }
  ASSERT_TRUE(WaitFor([&] { return Events().size() == fitting; }, std::chrono::seconds(60)));
  Client next(port_);
  ASSERT_TRUE(next.Send(MessageBytes(u"http://next")));
  next.EndSending();
  ASSERT_TRUE(WaitFor([&] { return Events().size() == fitting + 1; }, std::chrono::seconds(20)));
  CloseLogFile();
  const std::vector<std::u16string> queued = QueuedPaths();
  ASSERT_EQ(queued.size(), 1 + fitting + 1);
  EXPECT_EQ(queued[fitting], text(fitting - 1));
  EXPECT_EQ(queued.back(), u"http://next");
  EXPECT_NE(tests_support::ReadFile(scratch / "log").find("its last 3 messages were dropped"), std::string::npos);
}

// Another local user must not put packages on this user's phone: its
// connection is closed before a byte is read, and that is logged.
TEST_F(HandoffListenerTest, AConnectionFromAnotherUserIsClosedUnreadAndLogged) {
#ifdef _WIN32
  GTEST_SKIP() << "another user is simulated by fork and setuid, which Windows lacks";
#else
  if (geteuid() != 0) GTEST_SKIP() << "simulating another user needs root to drop to nobody";
  tests_support::ScratchFolder scratch;
  ASSERT_TRUE(OpenLogFile(FromUtf8(scratch / "log")));
  const int end = control_test::SendAsNobody(port_, MessageBytes(u"http://attacker/x.apk"));
  CloseLogFile();
  // Ended by the listener: reset when its bytes had arrived before the close,
  // closed in order when the close came first. Either way unread, as the
  // queue and the log below show.
  EXPECT_TRUE(end == control_test::kStrangerReset || end == control_test::kStrangerClosed) << end;
  // The same user is heard right after, and nothing of the stranger's came in.
  Client client(port_);
  ASSERT_TRUE(client.Send(MessageBytes(u"http://mine")));
  ASSERT_TRUE(WaitFor([] { return Queued() == 2; }));
  EXPECT_EQ(QueuedPaths(), (std::vector<std::u16string>{u"http://seed", u"http://mine"}));
  EXPECT_NE(tests_support::ReadFile(scratch / "log").find("another user"), std::string::npos);
#endif
}

// This instance's own launch ends its connection without waiting to be
// heard (its window has to come up), so by the time the listener looks its
// socket may be gone, and its owner with it: it is read whole all the same.
// Any other sender whose socket has gone is still nobody the listener knows.
TEST_F(HandoffListenerTest, ThisInstancesOwnLaunchIsReadWholeAfterItsSocketHasGone) {
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "own launch" : "another sender");
    std::uint16_t port = 0;
    const platform::Socket listenSocket = tests_support::ListenOnFreePort(port);
    ASSERT_NE(listenSocket, platform::kInvalidSocket);
    const platform::Socket client = platform::CreateTcpSocket();
    std::uint16_t clientPort = 0;
    ASSERT_TRUE(platform::BindIPv4(client, platform::kLoopbackAddress, 0) && platform::LocalPort(client, clientPort));
    handoffChannel.ownLaunchPort.store(own ? clientPort : 0);
    ASSERT_TRUE(platform::ConnectIPv4(client, platform::kLoopbackAddress, port, 5000));
    const std::u16string first = own ? u"http://own/1" : u"http://other/1";
    const std::u16string second = own ? u"http://own/2" : u"http://other/2";
    ASSERT_TRUE(SendHandoffMessage(client, first) && SendHandoffMessage(client, second));
    platform::CloseSocket(client);  // as the launch does, without waiting
    // The listener comes late: by now the kernel has acknowledged the
    // sender's end and keeps only its ownerless remains (FIN_WAIT2).
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const platform::Socket connection = platform::Accept(listenSocket);
    ASSERT_NE(connection, platform::kInvalidSocket);
    ServeHandoffConnection(listenSocket, connection);
    platform::CloseSocket(listenSocket);
  }
  EXPECT_EQ(QueuedPaths(), (std::vector<std::u16string>{u"http://seed", u"http://own/1", u"http://own/2"}));
  // Known once: a later connection from that port would be anybody's.
  EXPECT_EQ(handoffChannel.ownLaunchPort.load(), 0);
}

// The instance ends itself only once no launch is being taken in: a launch
// whose sender has been let go is queued first, however long its icon takes
// to read (a large picture, a medium whose open takes seconds). One that
// arrives once the instance is ending is reset unread, and later ones are
// refused, so each sender looks for the next instance.
TEST_F(HandoffListenerTest, AnEndingInstanceWaitsForTheLaunchItTookAndTurnsTheRestAway) {
  std::atomic<bool> reading{false}, release{false};
  installQueue.iconLoader = fakes::LoadFakeIcon;
  fakes::iconHook = [&](std::u16string_view) {
    reading = true;
    WaitFor([&] { return release.load(); }, std::chrono::seconds(20));
  };
  Client taken(port_);
  ASSERT_TRUE(taken.Send(MessageBytes(u"http://slow/a.apk")));
  taken.EndSending();
  ASSERT_TRUE(WaitFor([&] { return reading.load(); }));
  // Let go in order while its icon is read, and the instance may not end.
  EXPECT_EQ(taken.End(), platform::PeerEnd::Closed);
  EXPECT_FALSE(StopTakingHandoffs());
  EXPECT_FALSE(HandoffsStopped());
  release = true;
  ASSERT_TRUE(WaitFor([] { return StopTakingHandoffs(); }));
  // By then it is queued and reported.
  EXPECT_EQ(QueuedPaths().back(), u"http://slow/a.apk");
  EXPECT_EQ(Events(), (std::vector<std::pair<int, int>>{{EVT_ITEMS_ADDED, 2}}));

  // Reset unread (so fast, at times, that the connection fails on its way,
  // or that sending already meets the reset: the system tells it once).
  Client late(port_);
  if (late.connected()) {
    const bool sent = late.Send(MessageBytes(u"http://late")) && late.EndSending();
    const platform::PeerEnd end = late.End();
    bool resetShows = true;
#ifdef _WIN32
    // Wine closes a socket in order even when its linger time is zero, so
    // the reset that Windows sends cannot be seen there.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    resetShows = ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
#endif
    if (resetShows && sent) {
      EXPECT_EQ(end, platform::PeerEnd::Reset);
    }
  }
  // The listener has stopped listening and ended.
  listener_.join();
  listenSocket_ = platform::kInvalidSocket;  // it closed it
  Client refused(port_);
  EXPECT_FALSE(refused.connected());
  EXPECT_EQ(Queued(), 2);
}

struct Stall {
  const char* name;
  std::string bytes;  // what the stalling client sends before it stops
};

class StalledSenderTest : public HandoffListenerTest, public testing::WithParamInterface<Stall> {};

// One client that stops sending (or never starts) holds the listener up only
// for the receive limit: the next connection is served, the stalled one closed.
TEST_P(StalledSenderTest, CostsAtMostTheReceiveLimit) {
  Client stalled(port_);
  ASSERT_TRUE(stalled.connected());
  if (!GetParam().bytes.empty()) {
    ASSERT_TRUE(stalled.Send(GetParam().bytes));
  }
  Client next(port_);
  ASSERT_TRUE(next.Send(MessageBytes(u"http://next")));
  next.EndSending();
  ASSERT_TRUE(WaitFor([] { return Queued() == 2; }, std::chrono::milliseconds(kHandoffReceiveLimitMilliseconds + 7000)))
      << "the stalled client held the listener";
  EXPECT_EQ(QueuedPaths().back(), u"http://next");
  EXPECT_TRUE(stalled.ClosedByPeer(1000));
}

INSTANTIATE_TEST_SUITE_P(Stalls, StalledSenderTest,
                         testing::Values(Stall{"NothingAtAll", ""}, Stall{"HalfALengthField", std::string("\x12", 1)},
                                         Stall{"HalfAText", MessageBytes(u"http://cut").substr(0, 7)}),
                         [](const testing::TestParamInfo<Stall>& info) { return std::string(info.param.name); });

TEST(HandoffMessage, IsTheLittleEndianLengthThenUtf16LeTextAndNul) {
  std::uint16_t port = 0;
  const platform::Socket server = tests_support::ListenOnFreePort(port);
  ASSERT_NE(server, platform::kInvalidSocket);
  const platform::Socket sender = platform::CreateTcpSocket();
  ASSERT_TRUE(platform::ConnectIPv4(sender, platform::kLoopbackAddress, port, 5000));
  const platform::Socket receiver = platform::Accept(server);
  ASSERT_TRUE(SendHandoffMessage(sender, u"a安"));
  platform::CloseSocket(sender);

  std::string received;
  char buffer[64];
  platform::SetReceiveTimeout(receiver, 5000);
  for (long n; (n = platform::Receive(receiver, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  EXPECT_EQ(received, std::string("\x06\x00"
                                  "a\x00"
                                  "\x89\x5B"
                                  "\x00\x00",
                                  8));
  platform::CloseSocket(receiver);
  platform::CloseSocket(server);
}

// ---- classification ----

class ClassifyTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetInstallQueueForTesting();
    fakes::ResetFakes();
    using tests_support::MakeFolder;
    using tests_support::WriteFile;
    MakeFolder(scratch_ / "pkgs");
    WriteFile(scratch_ / "pkgs/b.apk", "b");
    WriteFile(scratch_ / "pkgs/A.APK", "a");
    MakeFolder(scratch_ / "pkgs/sub.apk");  // a folder named like a package
    WriteFile(scratch_ / "pkgs/readme.txt", "r");
    MakeFolder(scratch_ / "pkgs/nested");
    WriteFile(scratch_ / "pkgs/nested/deep.apk", "d");
    MakeFolder(scratch_ / "empty");
    MakeFolder(scratch_ / ".hidden");
    WriteFile(scratch_ / ".hidden/h.apk", "h");
#ifndef _WIN32
    chmod((scratch_ / ".hidden").c_str(), 0555);
#endif
  }
  void TearDown() override {
    ResetInstallQueueForTesting();
    fakes::ResetFakes();
  }

  std::vector<std::u16string> Classified(const std::u16string& text) {
    QueueHandoffText(text);
    std::vector<std::u16string> paths = QueuedPaths();
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // A path as the listing spells it: the folder, the system's separator, the name.
  std::u16string Path(const std::string& name) const {
    std::string path = scratch_ / name;
    for (char& c : path) {
      if (c == '/') c = tests_support::kSeparator;
    }
    return FromUtf8(path);
  }

  tests_support::ScratchFolder scratch_;
};

TEST_F(ClassifyTest, AFolderQueuesEveryApkDirectlyInItWithOneSeparator) {
  const std::vector<std::u16string> expected{Path("pkgs/A.APK"), Path("pkgs/b.apk"), Path("pkgs/sub.apk")};
  EXPECT_EQ(Classified(Path("pkgs")), expected);
  ResetInstallQueueForTesting();
  EXPECT_EQ(Classified(Path("pkgs") + static_cast<char16_t>(tests_support::kSeparator)), expected);
}

// A folder installs in name order whatever order the file system lists it
// in (hash order on Linux, creation order on others): ASCII letters compare
// without case, other units by their value, digits as text.
TEST_F(ClassifyTest, AFolderIsQueuedInNameOrder) {
  const std::vector<std::string> inOrder{"10.apk",    "2.apk",     "a.APK",      "calculator.apk",       "Camera.apk",
#ifndef _WIN32
                                         "NOTES.apk",  // names that differ only in case can both exist here
#endif
                                         "notes.apk", "Zebra.apk", "_under.apk", "\xC3\xA9t\xC3\xA9.apk"};
  tests_support::MakeFolder(scratch_ / "ordered");
  // Created neither in order nor backwards, so no listing order passes by chance.
  for (std::size_t i = 0; i < inOrder.size(); ++i) {
    const std::string& name = inOrder[(i * 7 + 4) % inOrder.size()];
    ASSERT_TRUE(tests_support::WriteFile(scratch_ / ("ordered/" + name), "p")) << name;
  }
  std::vector<std::u16string> expected;
  for (const std::string& name : inOrder) expected.push_back(Path("ordered/" + name));
  QueueHandoffText(Path("ordered"));
  EXPECT_EQ(QueuedPaths(), expected);
}

// Bundles come with the packages, in the same name order; names that only
// begin like a bundle's do not.
TEST_F(ClassifyTest, AFolderQueuesBundlesAmongItsPackages) {
  tests_support::MakeFolder(scratch_ / "mixed");
  for (const char* name : {"c.apk", "b.XAPK", "d.apkm", "a.apks", "e.apks.txt", "f.xapk.zip", "g.apk_"}) {
    ASSERT_TRUE(tests_support::WriteFile(scratch_ / ("mixed/" + std::string(name)), "p")) << name;
  }
  QueueHandoffText(Path("mixed"));
  EXPECT_EQ(QueuedPaths(), (std::vector<std::u16string>{Path("mixed/a.apks"), Path("mixed/b.XAPK"), Path("mixed/c.apk"),
                                                        Path("mixed/d.apkm")}));
}

TEST_F(ClassifyTest, AReadOnlyHiddenFolderIsSearchedLikeAnyOther) {
  EXPECT_EQ(Classified(Path(".hidden")), (std::vector<std::u16string>{Path(".hidden/h.apk")}));
}

TEST_F(ClassifyTest, AnExistingFileOfAnyExtensionIsQueuedUnchanged) {
  EXPECT_EQ(Classified(Path("pkgs/readme.txt")), (std::vector<std::u16string>{Path("pkgs/readme.txt")}));
}

TEST_F(ClassifyTest, OnlyLowerCaseHttpAddressesAreQueuedWhenNothingOnDiskMatches) {
  EXPECT_EQ(Classified(u"http://host/x.apk"), (std::vector<std::u16string>{u"http://host/x.apk"}));
  for (const std::u16string text :
       {u"HTTP://host/x.apk", u"Http://host/x.apk", u"https://host/x.apk", u"ftp://host/x.apk", u"http:/host", u""}) {
    ResetInstallQueueForTesting();
    EXPECT_TRUE(Classified(text).empty()) << platform::ToUtf8(text);
  }
}

// A Linux name is bytes: one that is not UTF-8 is queued under a text that
// leads back to exactly that file.
TEST_F(ClassifyTest, NamesThatAreNotUtf8AreQueuedAndLeadBackToTheirFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16 already: there are no byte names to carry";
#endif
  tests_support::MakeFolder(scratch_ / "bytes\xFF");
  for (const char* name : {"caf\xE9.apk", "\xE6\xB2.apk", "ok.apk"}) {
    tests_support::WriteFile(scratch_ / "bytes\xFF/" + name, name);
  }
  const std::vector<std::u16string> queued = Classified(Path("bytes\xFF"));
  ASSERT_EQ(queued.size(), 3u);
  for (const std::u16string& path : queued) {
    EXPECT_TRUE(tests_support::Exists(platform::ToUtf8(path))) << platform::ToUtf8(path);
  }
  ResetInstallQueueForTesting();
  EXPECT_EQ(Classified(Path("bytes\xFF/caf\xE9.apk")), (std::vector<std::u16string>{Path("bytes\xFF/caf\xE9.apk")}));
}

// A lone surrogate once became U+FFFD and so opened whatever file had that
// name; a text that does not convert exactly is refused instead.
TEST_F(ClassifyTest, AReceivedTextThatIsNotWellFormedUtf16IsRefused) {
  tests_support::WriteFile(scratch_ / "a\xEF\xBF\xBD.apk", "replacement");  // "a\uFFFD.apk"
  tests_support::WriteFile(scratch_ / "\xC3\xA9.apk", "e-acute");           // "é.apk"
  tests_support::WriteFile(scratch_ / "A.apk", "A");
  const std::u16string refused[] = {
      Path("a") + std::u16string(1, u'\xD800') + u".apk",      Path("a") + std::u16string(1, u'\xDFFF') + u".apk",
      Path("") + std::u16string(1, u'\xDC41') + u".apk",        // not an escape: "A" is ASCII
      Path("") + std::u16string(u"\xDCC3\xDCA9", 2) + u".apk",  // escapes of a valid "é"
      u"http://host/" + std::u16string(1, u'\xD800'),
  };
  for (const std::u16string& text : refused) {
    ResetInstallQueueForTesting();
    EXPECT_TRUE(Classified(text).empty()) << platform::ToUtf8(text);
  }
}

TEST_F(ClassifyTest, NothingIsQueuedForAnEmptyFolderOrAMissingPath) {
  EXPECT_TRUE(Classified(Path("empty")).empty());
  EXPECT_TRUE(Classified(Path("missing.apk")).empty());
}

// ---- the end of the process ----

struct Launched {
  const char* name;
  bool ownLaunch;                     // the connection is this instance's own launch
  std::vector<std::string> messages;  // "@" stands for the scratch folder
  int exitCode;                       // 0: the listener ended the process; 3: it went on
  int queued;                         // entries queued when it went on
};

// Runs in a child process: a listener over a fresh, empty queue reads
// `messages` from one connection, which it takes for this instance's own
// launch when `ownLaunch`. Exits 3 (4 when the queue does not hold `queued`
// entries) unless the listener ended the process first.
void ListenAndSend(bool ownLaunch, const std::vector<std::u16string>& messages, int queued) {
  ResetInstallQueueForTesting();
  std::uint16_t port = 0;
  const platform::Socket listenSocket = tests_support::ListenOnFreePort(port);
  const platform::Socket client = platform::CreateTcpSocket();
  std::uint16_t clientPort = 0;
  if (!platform::BindIPv4(client, platform::kLoopbackAddress, 0) || !platform::LocalPort(client, clientPort)) {
    std::_Exit(5);
  }
  handoffChannel.ownLaunchPort.store(ownLaunch ? clientPort : 0);
  std::thread([listenSocket] { HandoffListenerThread(listenSocket); }).detach();
  if (!platform::ConnectIPv4(client, platform::kLoopbackAddress, port, 5000)) std::_Exit(5);
  for (const std::u16string& m : messages) SendHandoffMessage(client, m);
  platform::ShutdownSending(client);
  // The listener lets the sender go once it has read the launch, then queues
  // what it names and only then decides. It serves one connection at a time,
  // so once it has closed a second, empty one it is done with the first,
  // whatever it decided (ending the process may take a moment: the thread
  // sanitizer waits a second at exit).
  platform::WaitForPeerEnd(client, 10000);
  // It closes its listening socket (refusing or resetting the probe) only on
  // its way to ending the process; served in order, the probe is closed.
  const platform::Socket probe = platform::CreateTcpSocket();
  const bool served = platform::ConnectIPv4(probe, platform::kLoopbackAddress, port, 5000) &&
                      platform::ShutdownSending(probe) &&
                      platform::WaitForPeerEnd(probe, 10000) == platform::PeerEnd::Closed;
  if (!served) {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::_Exit(5);
  }
  std::_Exit(Queued() == queued ? 3 : 4);
}

class LaunchEndDeathTest : public testing::TestWithParam<Launched> {};

TEST_P(LaunchEndDeathTest, OnlyThisInstancesOwnLaunchNamingNothingEndsTheProcess) {
  tests_support::ScratchFolder scratch;
  tests_support::MakeFolder(scratch / "empty");
  tests_support::WriteFile(scratch / "a.apk", "a");
  std::vector<std::u16string> messages;
  for (const std::string& m : GetParam().messages)
    messages.push_back(FromUtf8(m[0] == '@' ? scratch.path() + m.substr(1) : m));
  EXPECT_EXIT(ListenAndSend(GetParam().ownLaunch, messages, GetParam().queued),
              testing::ExitedWithCode(GetParam().exitCode), "");
}

INSTANTIATE_TEST_SUITE_P(
    Launches, LaunchEndDeathTest,
    testing::Values(Launched{"OwnLaunchNamingNothing", true, {"@/missing.apk"}, 0, 0},
                    Launched{"OwnLaunchOfAnEmptyFolderAndAMissingFile", true, {"@/empty", "@/missing.apk"}, 0, 0},
                    // A bad argument before a good one loses nothing.
                    Launched{"OwnLaunchMissingThenPackage", true, {"@/missing.apk", "@/a.apk"}, 3, 1},
                    Launched{"OwnLaunchPackage", true, {"@/a.apk"}, 3, 1},
                    // A launch without arguments (the set-up run) sends no message.
                    Launched{"OwnLaunchWithoutMessages", true, {}, 3, 0},
                    // Anybody else's message, however empty, never ends the instance.
                    Launched{"OtherConnectionNamingNothing", false, {"@/missing.apk"}, 3, 0},
                    Launched{"OtherConnectionJunkText", false, {"\x01"}, 3, 0}),
    [](const testing::TestParamInfo<Launched>& info) { return std::string(info.param.name); });

}  // namespace
