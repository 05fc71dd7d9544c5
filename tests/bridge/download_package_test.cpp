// The HTTP download against a real server on loopback.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bridge/download_pace.h"
#include "bridge/download_package.h"
#include "bridge/http_response.h"
#include "platform/text.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/support/files.h"
#include "tests/support/ports.h"
#include "tests/support/scratch_folder.h"
#include "tests/bridge/http_test_server.h"

using bridge_test::HttpTestServer;
using tests_support::EnvironmentOverride;
using tests_support::ReadFile;
using tests_support::ScratchFolder;

namespace {

// Short, so the stalled-server cases end quickly.
constexpr unsigned kTestInactivityLimit = 300;

struct SplitCase {
  const char* afterScheme;
  const char* host;
  const char* port;
  const char* path;
};

// Without a colon the port text is 80; a colon with no digits leaves it empty; without a slash the
// path is /; an empty input yields an empty host with 80 and /.
TEST(SplitUrlTest, FollowsTheSeparatorTable) {
  const SplitCase cases[] = {
      {"example.com", "example.com", "80", "/"},
      {"example.com:8002", "example.com", "8002", "/"},
      {"example.com/a/b.apk", "example.com", "80", "/a/b.apk"},
      {"example.com:8002/a/b.apk?x=1", "example.com", "8002", "/a/b.apk?x=1"},
      {"example.com:/a", "example.com", "", "/a"},
      // A ":" after the first "/" belongs to the path.
      {"example.com/a:b/c", "example.com", "80", "/a:b/c"},
      {"", "", "80", "/"},
  };
  for (const SplitCase& c : cases) {
    UrlParts parts;
    ASSERT_TRUE(SplitUrl(c.afterScheme, parts)) << c.afterScheme;
    EXPECT_EQ(c.host, parts.host) << c.afterScheme;
    EXPECT_EQ(c.port, parts.portText) << c.afterScheme;
    EXPECT_EQ(c.path, parts.path) << c.afterScheme;
  }
}

// The largest accepted parts are a 255-character host, 7 port digits and a 255-character path
// counting its slash; one more character in any of them is refused.
TEST(SplitUrlTest, RefusesPartsLongerThanTheirBuffers) {
  UrlParts parts;
  EXPECT_TRUE(SplitUrl(std::string(255, 'h') + ":1234567/" + std::string(254, 'p'), parts));
  EXPECT_FALSE(SplitUrl(std::string(256, 'h'), parts));
  EXPECT_FALSE(SplitUrl("h:12345678/", parts));
  EXPECT_FALSE(SplitUrl("h/" + std::string(255, 'p'), parts));
}

// A Content-Length of 4294967296 (2^32) is accepted and kept as kMaxPackageBytes, so the cap
// equals that value; one byte more is refused.
TEST(ResponseHeadTest, ContentLengthUpToTheCapIsTaken) {
  ResponseHead head;
  ASSERT_TRUE(ParseResponseHead("HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n", head));
  EXPECT_EQ(BodyFraming::Length, head.framing);
  EXPECT_EQ(kMaxPackageBytes, head.contentLength);
  EXPECT_FALSE(ParseResponseHead("HTTP/1.1 200 OK\r\nContent-Length: 4294967297\r\n\r\n", head));
}

// A body with no announced length stops at the cap: fed one byte past it,
// the decoder keeps exactly the cap's worth and fails.
TEST(BodyDecoderTest, BodiesWithoutALengthStopAtTheCap) {
  // kept is the total of body bytes the decoder hands back; accepted is whether every Take
  // succeeded and the body ended properly.
  struct Case {
    const char* name;
    BodyFraming framing;
    std::string bytes;
    bool accepted;
    std::size_t kept;
  };
  // With a cap of 10: close-framed bodies keep 10 and the 11th byte fails; chunks of 6 and 4 reach
  // 10 exactly, while 6 and 5 fail at the second size line, so only the first 6 are kept; a length
  // of 11 fails before any byte.
  const Case cases[] = {
      {"close_within", BodyFraming::Close, "0123456789", true, 10},
      {"close_past", BodyFraming::Close, "0123456789X", false, 10},
      {"chunks_within", BodyFraming::Chunked, "6\r\n012345\r\n4\r\n6789\r\n0\r\n\r\n", true, 10},
      // The size line that passes the cap fails before its data arrives.
      {"chunks_past", BodyFraming::Chunked, "6\r\n012345\r\n5\r\n6789X\r\n0\r\n\r\n", false, 6},
      {"length_past", BodyFraming::Length, "", false, 0},
  };
  // A fresh decoder per case, told its framing directly rather than through a parsed head.
  for (const Case& c : cases) {
    ResponseHead head;
    head.framing = c.framing;
    // One past the cap of 10, used only when the framing is Length.
    head.contentLength = c.framing == BodyFraming::Length ? 11 : 0;
    BodyDecoder decoder(head, 10);
    std::string bytes = c.bytes;
    // Byte by byte, so every framing state meets a piece boundary.
    std::size_t total = 0;
    // A zero-byte Take comes first: it is where an announced length past the cap is refused, since
    // the length_past case has no bytes to feed.
    bool ok = decoder.Take(bytes.data(), 0, total);
    // Feeding stops at the first failed Take, so the total counts only what came before the
    // failure.
    for (std::size_t i = 0; ok && i < bytes.size(); ++i) {
      std::size_t kept = 0;
      ok = decoder.Take(&bytes[i], 1, kept);
      total += kept;
    }
    // EndAtClose must also agree: an accepted body is one whose end the decoder would take here,
    // not merely one with no failed Take.
    EXPECT_EQ(c.accepted, ok && decoder.EndAtClose()) << c.name;
    EXPECT_EQ(c.kept, total) << c.name;
  }
}

// The pace of a download with the program's own limits, on a clock the test
// moves: what each receive may wait after the given bytes have arrived.
struct PaceStep {
  std::uint32_t at;   // ms after the request
  bool headComplete;  // the head ends here
  std::size_t bytes;  // body bytes that arrived just before
  unsigned wait;      // what NextWait must say
};

struct PaceCase {
  const char* name;
  std::vector<PaceStep> steps;
};

// With the default limits the head has 30000 ms from the request (20000 in, 10000 remain), and
// each 30000 ms stretch of body needs 16384 bytes. A dripped body whose head ends at 100 has 15
// bytes when its stretch ends at 30100, so the wait is 0. A stretch that already has enough lets
// the next wait run the full inactivity limit past its end; bytes at 45000 start a new stretch,
// which ends at 75000 with 10 bytes and gives 0.
TEST(DownloadPaceTest, BoundsTheHeadWholeAndTheBodyByItsProgress) {
  const PaceCase cases[] = {
      {"head_as_a_whole", {{0, false, 0, 30000}, {20000, false, 0, 10000}, {29999, false, 0, 1}, {30000, false, 0, 0}}},
      // One byte every two seconds: 15 bytes when the first stretch ends.
      {"dripped_body_fails_when_the_stretch_ends",
       {{100, true, 0, 30000}, {2100, false, 1, 28000}, {28100, false, 13, 2000}, {30100, false, 1, 0}}},
      // 600 bytes a second is just over 16 KiB in 30 s: stretch after stretch passes.
      {"slow_but_steady_body_goes_on",
       {{0, true, 0, 30000},
        {1000, false, 600, 29000},
        {29000, false, 16800, 30000},
        {30000, false, 600, 30000},
        {45000, false, 9000, 15000},
        {60000, false, 9000, 30000},
        {90000, false, 18000, 30000}}},
      // A stretch that has brought enough waits for the next bytes as long as
      // the inactivity limit allows, then the next stretch starts.
      {"stretch_with_enough_is_judged_when_over",
       {{0, true, 0, 30000},
        {1000, false, 16384, 30000},
        {29000, false, 0, 30000},
        {45000, false, 10, 30000},
        {75000, false, 0, 0}}},
      {"body_that_came_with_the_head_counts",
       {{500, true, 0, 30000}, {500, false, 20000, 30000}, {30500, false, 0, 30000}, {60500, false, 0, 0}}},
  };
  for (const PaceCase& c : cases) {
    // Near the clock's wrap, which every difference must survive.
    const std::uint32_t start = 0xFFFFFFFFu - 40000;
    DownloadPace pace(DownloadLimits{}, start);
    for (const PaceStep& step : c.steps) {
      // HeadComplete is called only on the step that marks it; every step then adds its body bytes
      // before asking for the next wait.
      if (step.headComplete) pace.HeadComplete(start + step.at);
      pace.BodyReceived(step.bytes);
      EXPECT_EQ(step.wait, pace.NextWait(start + step.at)) << c.name << " at " << step.at;
    }
  }
}

// The inactivity limit caps every wait: 5000 at the start and at 20000, although 10000 of the
// head's bound remain; 0 once the head's 30000 ms are gone; and 5000 rather than a stretch's
// length after enough body bytes.
TEST(DownloadPaceTest, NoWaitIsLongerThanTheInactivityLimit) {
  DownloadLimits limits;
  limits.inactivity = 5000;
  DownloadPace pace(limits, 0);
  EXPECT_EQ(5000u, pace.NextWait(0));
  EXPECT_EQ(5000u, pace.NextWait(20000));
  EXPECT_EQ(0u, pace.NextWait(30000));
  pace.HeadComplete(30000);
  pace.BodyReceived(limits.progressBytes);
  EXPECT_EQ(5000u, pace.NextWait(31000));
}

// Each test downloads into a scratch folder that tmpdir makes the temporary folder, where Target
// names the package file, and uses the short inactivity limit so stalls end quickly.
class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() : tmpdir(root.path()) {}

  // DownloadPackage takes a UTF-16 address and reports only success or failure, so tests read the
  // file to see what was kept.
  bool Download(const std::string& url, DownloadLimits limits = Limits()) {
    return DownloadPackage(platform::FromUtf8(url), limits);
  }
  // The program's limits with only inactivity shortened, so the head and progress bounds stay at
  // their defaults.
  static DownloadLimits Limits() {
    DownloadLimits limits;
    limits.inactivity = kTestInactivityLimit;
    return limits;
  }
  std::string Target() const { return root.path() + "/Quorvex.apk"; }
  std::string Saved() const { return ReadFile(Target()); }

  ScratchFolder root;
  tests_support::TemporaryFolderOverride tmpdir;
};

TEST_F(DownloadTest, SendsTheRequestWithTheHostAloneAndSavesTheBody) {
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"});
  ASSERT_TRUE(Download(server.url("/a/b.apk?x=1")));
  EXPECT_EQ(
      "GET /a/b.apk?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Tarvan Installer\r\n"
      "Connection: Close\r\n\r\n",
      server.Request());
  EXPECT_EQ("hello", Saved());
}

// An address with no path asks for /, as SplitUrl gives it.
TEST_F(DownloadTest, HostAndPortAloneAskForTheRoot) {
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  ASSERT_TRUE(Download("http://127.0.0.1:" + std::to_string(server.port())));
  // rfind at position 0 checks only that the request starts with this line and the Host field.
  EXPECT_EQ(0u, server.Request().rfind("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0));
}

// The head is cut inside a field name and between a CR and its LF, and its last piece carries four
// body bytes that must not be lost.
TEST_F(DownloadTest, HeaderInPiecesWithBodyBytesInTheLastOne) {
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-", "Length: 10\r\nServer: t\r", "\n\r\n0123", "456789"});
  ASSERT_TRUE(Download(server.url()));
  EXPECT_EQ("0123456789", Saved());
}

TEST_F(DownloadTest, LargeBodyIsSavedWhole) {
  std::string body(350001, '\0');
  // The mix of i*7 and i/251 keeps the pattern from repeating with a short period, so a shifted or
  // lost byte would not match by chance.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 350001\r\n\r\n" + body.substr(0, 100),
                         body.substr(100, 200000), body.substr(200100)});
  ASSERT_TRUE(Download(server.url()));
  EXPECT_TRUE(Saved() == body);
}

// Responses a server may legitimately send: the body is saved whatever the
// field names' case, the transfer coding or the way the body ends.
struct AcceptedResponse {
  const char* name;
  std::vector<std::string> pieces;
  HttpTestServer::End end;
  const char* saved;
};

class AcceptedResponseTest : public DownloadTest, public ::testing::WithParamInterface<AcceptedResponse> {};

TEST_P(AcceptedResponseTest, SavesTheBody) {
  // An old file is written first, so each case also shows the body replacing earlier contents
  // rather than adding to them.
  tests_support::WriteFile(Target(), "old download");
  HttpTestServer server(GetParam().pieces, GetParam().end);
  ASSERT_TRUE(Download(server.url()));
  EXPECT_EQ(GetParam().saved, Saved());
}

// Where the body has a known end the server then stalls: the download must
// see the end itself rather than wait for the connection to close.
INSTANTIATE_TEST_SUITE_P(
    Responses, AcceptedResponseTest,
    ::testing::Values(
        AcceptedResponse{"lower_case_length",
                         {"HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\nbody"},
                         HttpTestServer::End::Stall,
                         "body"},
        AcceptedResponse{"any_case_and_blanks",
                         {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:4 \r\nServer:\tx\r\n\r\nbody"},
                         HttpTestServer::End::Stall,
                         "body"},
        AcceptedResponse{"other_success_status",
                         {"HTTP/1.1 203 Non-Authoritative\r\nContent-Length: 4\r\n\r\nbody"},
                         HttpTestServer::End::Stall,
                         "body"},
        AcceptedResponse{
            "empty_reason", {"HTTP/1.1 200\r\nContent-Length: 4\r\n\r\nbody"}, HttpTestServer::End::Stall, "body"},
        AcceptedResponse{"interim_continue_first",
                         {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n",
                          "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"},
                         HttpTestServer::End::Stall,
                         "body"},
        AcceptedResponse{"chunked",
                         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n"},
                         HttpTestServer::End::Stall,
                         "body"},
        AcceptedResponse{"chunked_hex_sizes_and_leading_zeros",
                         {"HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n"
                          "0a\r\n0123456789\r\n00B\r\nabcdefghijk\r\n1\r\n!\r\n000\r\n\r\n"},
                         HttpTestServer::End::Stall,
                         "0123456789abcdefghijk!"},
        AcceptedResponse{"chunked_extensions_and_trailers",
                         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3;name=value\r\nabc\r\n2 ; x=\"y;z\"\r\nde\r\n0;last\r\nChecksum: 1\r\nX-T: 2\r\n\r\n"},
                         HttpTestServer::End::Stall,
                         "abcde"},
        AcceptedResponse{"chunked_split_everywhere",
                         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1", "0\r", "\n0123456789abc", "def\r",
                          "\n2;e", "xt\r\nXY", "\r\n0\r\nT: v", "\r\n", "\r", "\n"},
                         HttpTestServer::End::Stall,
                         "0123456789abcdefXY"},
        // Chunked framing wins over a length that a proxy left behind.
        AcceptedResponse{
            "chunked_over_a_length",
            {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n"},
            HttpTestServer::End::Stall,
            "body"},
        AcceptedResponse{"ended_by_close",
                         {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbo", "dy"},
                         HttpTestServer::End::Close,
                         "body"},
        AcceptedResponse{
            "http_1_0_ended_by_close", {"HTTP/1.0 200 OK\r\n\r\n", "body"}, HttpTestServer::End::Close, "body"},
        AcceptedResponse{"repeated_equal_lengths",
                         {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\ncontent-length: 4\r\n\r\nbody"},
                         HttpTestServer::End::Stall,
                         "body"}),
    [](const ::testing::TestParamInfo<AcceptedResponse>& info) { return info.param.name; });

// Each chunk's size line is lowercase hex, and the pieces of 70001 bytes cut through size lines,
// data and CRLFs alike.
TEST_F(DownloadTest, LargeChunkedBodyIsSavedWhole) {
  std::string body(300007, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13 + i / 509);
  // Chunks of every size up to past the transfer buffer, sent in pieces
  // that fall anywhere in the framing.
  std::string chunked;
  char size[32];
  // Sizes go 1, 4, 13, 40, ... 88573 by n*3+1, adding up to 132854; the next would be 265720, so
  // the last chunk is clipped to the 167153 bytes left.
  for (std::size_t at = 0, n = 1; at < body.size(); at += n, n = n * 3 + 1) {
    n = std::min(n, body.size() - at);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    // Each chunk is its hex size, CRLF, its data and CRLF; the 0 line and a blank line end the
    // body.
    chunked += size + body.substr(at, n) + "\r\n";
  }
  chunked += "0\r\n\r\n";
  std::vector<std::string> pieces{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"};
  for (std::size_t at = 0; at < chunked.size(); at += 70001) pieces.push_back(chunked.substr(at, 70001));
  HttpTestServer server(pieces, HttpTestServer::End::Stall);
  ASSERT_TRUE(Download(server.url()));
  EXPECT_TRUE(Saved() == body);
}

// leftInFile is what the file must hold after the failure: the body bytes written before it went
// wrong, or nothing.
struct FailingResponse {
  const char* name;
  std::vector<std::string> pieces;
  HttpTestServer::End end;
  const char* leftInFile;
};

class FailingResponseTest : public DownloadTest, public ::testing::WithParamInterface<FailingResponse> {};

TEST_P(FailingResponseTest, Fails) {
  // Whatever fails, the old contents never survive: the file holds only what this download wrote.
  tests_support::WriteFile(Target(), "old download");
  HttpTestServer server(GetParam().pieces, GetParam().end);
  EXPECT_FALSE(Download(server.url()));
  EXPECT_EQ(GetParam().leftInFile, Saved());
}

// 8200 bytes of padding before the head's end, for the header_past_the_buffer case.
const std::string kLongHeader = "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(8200, 'p') + "\r\n";
// The head of a chunked response, which the chunk cases follow with their own framing.
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Responses, FailingResponseTest,
    ::testing::Values(
        // An empty body, however it is framed, is no package: handed on, it
        // would only make the install fail with adb's words.
        FailingResponse{
            "zero_length", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, HttpTestServer::End::Stall, ""},
        FailingResponse{"empty_ended_by_close", {"HTTP/1.1 200 OK\r\n\r\n"}, HttpTestServer::End::Close, ""},
        FailingResponse{"empty_chunked", {kChunked + "0\r\n\r\n"}, HttpTestServer::End::Stall, ""},
        FailingResponse{"no_content", {"HTTP/1.1 204 No Content\r\n\r\n"}, HttpTestServer::End::Stall, ""},
        FailingResponse{"no_content_with_a_length",
                        {"HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\nbody"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"reset_content",
                        {"HTTP/1.1 205 Reset Content\r\nContent-Length: 0\r\n\r\n"},
                        HttpTestServer::End::Stall,
                        ""},
        // An error page or a redirect is not the package.
        FailingResponse{"not_found",
                        {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"moved",
                        {"HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1/\r\nContent-Length: 4\r\n\r\nmove"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"server_error", {"HTTP/1.1 500 Oops\r\n\r\nbody"}, HttpTestServer::End::Close, ""},
        FailingResponse{"switching_protocols",
                        {"HTTP/1.1 101 Switching\r\n\r\nHTTP/1.1 200 OK\r\n\r\nbody"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"only_interim", {"HTTP/1.1 100 Continue\r\n\r\n"}, HttpTestServer::End::Close, ""},
        FailingResponse{"not_http", {"SSH-2.0-OpenSSH\r\n\r\nbody"}, HttpTestServer::End::Close, ""},
        FailingResponse{"status_not_three_digits", {"HTTP/1.1 2000 OK\r\n\r\nbody"}, HttpTestServer::End::Close, ""},
        FailingResponse{
            "field_without_colon", {"HTTP/1.1 200 OK\r\nContent-Length 4\r\n\r\nbody"}, HttpTestServer::End::Close, ""},
        FailingResponse{"blank_before_colon",
                        {"HTTP/1.1 200 OK\r\nContent-Length : 4\r\n\r\nbody"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"folded_field",
                        {"HTTP/1.1 200 OK\r\nX-A: 1\r\n Content-Length: 4\r\n\r\nbody"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"bare_line_feed_in_field",
                        {"HTTP/1.1 200 OK\r\nX-A: 1\nContent-Length: 4\r\n\r\nbody"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"length_not_a_number",
                        {"HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nbody"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"lengths_disagree",
                        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\nbody"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"length_past_the_cap",
                        {"HTTP/1.1 200 OK\r\nContent-Length: 4294967297\r\n\r\nbody"},
                        HttpTestServer::End::Stall,
                        ""},
        FailingResponse{"length_overflows",
                        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nbody"},
                        HttpTestServer::End::Stall,
                        ""},
        FailingResponse{"other_coding",
                        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"chunk_past_the_cap", {kChunked + "100000001\r\nbody"}, HttpTestServer::End::Stall, ""},
        FailingResponse{"chunk_size_not_hex",
                        {kChunked + "4\r\nbody\r\nzz\r\nmore\r\n0\r\n\r\n"},
                        HttpTestServer::End::Close,
                        "body"},
        FailingResponse{
            "chunk_without_its_line_end", {kChunked + "4\r\nbodyX\r\n0\r\n\r\n"}, HttpTestServer::End::Close, "body"},
        FailingResponse{"chunked_closed_early", {kChunked + "8\r\nbody"}, HttpTestServer::End::Close, "body"},
        FailingResponse{
            "chunked_closed_before_last_chunk", {kChunked + "4\r\nbody\r\n"}, HttpTestServer::End::Close, "body"},
        FailingResponse{"chunked_stalls", {kChunked + "4\r\nbody\r\n"}, HttpTestServer::End::Stall, "body"},
        FailingResponse{
            "bytes_after_last_chunk", {kChunked + "4\r\nbody\r\n0\r\n\r\nmore"}, HttpTestServer::End::Close, "body"},
        FailingResponse{"endless_chunk_extension",
                        {kChunked + "4;" + std::string(9000, 'x') + "\r\nbody\r\n0\r\n\r\n"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"endless_trailers",
                        {kChunked + "0\r\n" + std::string(500, 'T') + ": v\r\n", std::string(9000, 'x')},
                        HttpTestServer::End::Stall,
                        ""},
        FailingResponse{"close_delimited_stalls", {"HTTP/1.1 200 OK\r\n\r\nbody"}, HttpTestServer::End::Stall, "body"},
        FailingResponse{"short_body_keeps_the_part",
                        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"},
                        HttpTestServer::End::Close,
                        "01234"},
        FailingResponse{"long_body",
                        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody and more"},
                        HttpTestServer::End::Close,
                        "body"},
        FailingResponse{
            "closed_inside_header", {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n"}, HttpTestServer::End::Close, ""},
        FailingResponse{
            "header_past_the_buffer", {kLongHeader, "Content-Length: 1\r\n\r\nx"}, HttpTestServer::End::Close, ""},
        // Interim heads share the one head buffer with the final head.
        FailingResponse{"interim_heads_past_the_buffer",
                        {std::string("HTTP/1.1 100 Continue\r\nX-Padding: ") + std::string(8150, 'p') + "\r\n\r\n",
                         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"},
                        HttpTestServer::End::Close,
                        ""},
        FailingResponse{"stalls_in_header", {"HTTP/1.1 200 OK\r\n"}, HttpTestServer::End::Stall, ""},
        FailingResponse{
            "stalls_in_body", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n012"}, HttpTestServer::End::Stall, "012"}),
    [](const ::testing::TestParamInfo<FailingResponse>& info) { return info.param.name; });

// A control character or a space would end the request line or start a
// header of the sender's choosing: such an address is refused before
// anything is sent.
TEST_F(DownloadTest, AddressWithControlCharactersOrSpacesIsNeverSent) {
  // Each holds a line break, a space, a tab, a NUL, DEL or an escape sequence.
  const std::string injections[] = {
      "\r\nX-Injected: 1", "\nX-Injected: 1", "\rX", " HTTP/1.0", "\tx", std::string(1, '\0') + "x", "\x7F", "\x1B[0m",
  };
  // A new server for each injection, so Served covers only that injection's two addresses.
  for (const std::string& injected : injections) {
    tests_support::WriteFile(Target(), "old download");
    HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"});
    // Each injection is tried inside the path and straight after host:port.
    for (const std::string& url : {server.url("/a.apk" + injected), server.url(injected + "/a.apk")}) {
      EXPECT_FALSE(Download(url)) << url;
      // The server must have served nothing, and the old file is still emptied.
      EXPECT_FALSE(server.Served()) << url;
      EXPECT_EQ("", Saved()) << url;
    }
  }
}

// The limits of a download, short enough for a test, with room for a
// loaded machine: a fast piece every 40 ms passes each of them with ease.
DownloadLimits PaceLimits() {
  // A 600 ms head bound and 600 ms stretches that need 8192 bytes each, with the 300 ms inactivity
  // limit.
  DownloadLimits limits;
  limits.inactivity = kTestInactivityLimit;
  limits.head = 600;
  limits.progressWindow = 600;
  limits.progressBytes = 8192;
  return limits;
}

// A piece per byte of `text`.
std::vector<std::string> Drops(const std::string& text) {
  std::vector<std::string> drops;
  // One-byte pieces, so every parsing and framing state meets a piece boundary.
  for (const char c : text) drops.emplace_back(1, c);
  return drops;
}

// Joins piece lists, so a case can be written as a head followed by its drops.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Servers that never pause long enough for one wait to run out, yet would
// take seconds (and, at a real server's pace, minutes) to finish.
struct DrippingResponse {
  const char* name;
  std::vector<std::string> pieces;
};

// gtest prints a parameter with PrintTo when it shows a failing case: the name alone, instead of
// every piece.
void PrintTo(const DrippingResponse& response, std::ostream* out) { *out << response.name; }

class DrippingResponseTest : public DownloadTest, public ::testing::WithParamInterface<DrippingResponse> {};

// Pieces come every 40 ms, well inside the 300 ms inactivity limit, so only the head's 600 ms or a
// stretch's 8192 bytes can end these downloads: 60 interim heads take about 2400 ms, and one 600
// ms stretch brings about 15 body bytes.
TEST_P(DrippingResponseTest, FailsWithinItsBound) {
  HttpTestServer server(GetParam().pieces, HttpTestServer::End::Close, 40);
  EXPECT_FALSE(Download(server.url(), PaceLimits()));
}

INSTANTIATE_TEST_SUITE_P(
    Responses, DrippingResponseTest,
    ::testing::Values(
        DrippingResponse{"head", Drops("HTTP/1.1 200 OK\r\nServer: drip\r\nContent-Length: 4\r\n\r\nbody")},
        // Interim heads count towards the head's bound too.
        DrippingResponse{"interim_heads",
                         std::vector<std::string>(60, "HTTP/1.1 100 Continue\r\n\r\n") +
                             std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"}},
        // A small body, as the trickling server sent it.
        DrippingResponse{"body", std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n"} +
                                     Drops(std::string(60, 'b'))},
        DrippingResponse{"chunks", std::vector<std::string>{kChunked} + std::vector<std::string>(60, "1\r\nc\r\n") +
                                       std::vector<std::string>{"0\r\n\r\n"}}),
    [](const ::testing::TestParamInfo<DrippingResponse>& info) { return info.param.name; });

// Slow but steady: the whole takes longer than every bound, each stretch
// brings enough, and the package arrives.
TEST_F(DownloadTest, SlowButSteadyBodyArrivesWhole) {
  // 96 KiB in 24 pieces of 4096 bytes, one every 40 ms: about a second in all, longer than each
  // 600 ms bound, yet each stretch brings about 15 pieces, far past 8192 bytes.
  std::string body(96 * 1024, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 11 + i / 257);
  std::vector<std::string> pieces{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"};
  for (std::size_t at = 0; at < body.size(); at += 4096) pieces.push_back(body.substr(at, 4096));
  HttpTestServer server(pieces, HttpTestServer::End::Stall, 40);
  ASSERT_TRUE(Download(server.url(), PaceLimits()));
  EXPECT_TRUE(Saved() == body);
}

TEST_F(DownloadTest, UnusableAddressesFailAfterEmptyingTheFile) {
  // A port from FreeLoopbackPort that no holder keeps, so nobody should be listening there.
  const std::string port = std::to_string(tests_support::FreeLoopbackPort());
  const std::string cases[] = {
      "http://127.0.0.1:abc/p.apk",                  // no digits: port 0
      "http://127.0.0.1:99999/p.apk",                // not a port
      "http://127.0.0.1:" + port + "/p.apk",         // nobody listens
      "http://" + std::string(256, 'h') + "/p.apk",  // host past its buffer
      "http://127.0.0.1/" + std::string(300, 'p'),   // path past its buffer
      "http://127.0.0.1/" + std::string(2100, 'p'),  // URL past its buffer
  };
  // Every address fails, and the old file is left in place but emptied, not deleted.
  for (const std::string& url : cases) {
    tests_support::WriteFile(Target(), "old download");
    EXPECT_FALSE(Download(url)) << url;
    EXPECT_TRUE(std::filesystem::exists(Target())) << url;
    // The file is emptied even where no connection could be made.
    EXPECT_EQ("", Saved()) << url;
  }
}

}  // namespace
