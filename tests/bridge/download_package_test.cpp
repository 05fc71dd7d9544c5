// The HTTP download against a real server on loopback.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "bridge/download_package.h"
#include "platform/text.h"
#include "tests/bridge/bridge_test_support.h"
#include "tests/bridge/http_test_server.h"

using bridge_test::EnvironmentOverride;
using bridge_test::HttpTestServer;
using bridge_test::ReadFile;
using bridge_test::TempFolder;

namespace {

// Short, so the stalled-server cases end quickly.
constexpr unsigned kTestInactivityLimit = 300;

struct SplitCase {
  const char* afterScheme;
  const char* host;
  const char* port;
  const char* path;
};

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

TEST(SplitUrlTest, RefusesPartsLongerThanTheirBuffers) {
  UrlParts parts;
  EXPECT_TRUE(SplitUrl(std::string(255, 'h') + ":1234567/" + std::string(254, 'p'), parts));
  EXPECT_FALSE(SplitUrl(std::string(256, 'h'), parts));
  EXPECT_FALSE(SplitUrl("h:12345678/", parts));
  EXPECT_FALSE(SplitUrl("h/" + std::string(255, 'p'), parts));
}

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() : tmpdir("TMPDIR", root.path()) {}

  bool Download(const std::string& url) { return DownloadPackage(platform::FromUtf8(url), kTestInactivityLimit); }
  std::string Target() const { return root.path() + "/Quorvex.apk"; }
  std::string Saved() const { return ReadFile(Target()); }

  TempFolder root;
  EnvironmentOverride tmpdir;
};

TEST_F(DownloadTest, SendsTheRequestWithTheHostAloneAndSavesTheBody) {
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"});
  ASSERT_TRUE(Download(server.url("/a/b.apk?x=1")));
  EXPECT_EQ("GET /a/b.apk?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Tarvan Installer\r\n"
            "Connection: Close\r\n\r\n",
            server.Request());
  EXPECT_EQ("hello", Saved());
}

TEST_F(DownloadTest, HostAndPortAloneAskForTheRoot) {
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  ASSERT_TRUE(Download("http://127.0.0.1:" + std::to_string(server.port())));
  EXPECT_EQ(0u, server.Request().rfind("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0));
}

TEST_F(DownloadTest, HeaderInPiecesWithBodyBytesInTheLastOne) {
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-", "Length: 10\r\nServer: t\r", "\n\r\n0123", "456789"});
  ASSERT_TRUE(Download(server.url()));
  EXPECT_EQ("0123456789", Saved());
}

TEST_F(DownloadTest, LargeBodyIsSavedWhole) {
  std::string body(350001, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 350001\r\n\r\n" + body.substr(0, 100),
                         body.substr(100, 200000), body.substr(200100)});
  ASSERT_TRUE(Download(server.url()));
  EXPECT_TRUE(Saved() == body);
}

TEST_F(DownloadTest, ErrorStatusWithALengthIsSavedAsThePackage) {
  HttpTestServer server({"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"});
  ASSERT_TRUE(Download(server.url()));
  EXPECT_EQ("not found", Saved());
}

TEST_F(DownloadTest, ZeroLengthSucceedsWithAnEmptyFile) {
  bridge_test::WriteFile(Target(), "old download");
  HttpTestServer server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, HttpTestServer::End::Stall);
  ASSERT_TRUE(Download(server.url()));
  EXPECT_EQ("", Saved());
}

struct FailingResponse {
  const char* name;
  std::vector<std::string> pieces;
  HttpTestServer::End end;
  const char* leftInFile;
};

class FailingResponseTest : public DownloadTest, public ::testing::WithParamInterface<FailingResponse> {};

TEST_P(FailingResponseTest, Fails) {
  bridge_test::WriteFile(Target(), "old download");
  HttpTestServer server(GetParam().pieces, GetParam().end);
  EXPECT_FALSE(Download(server.url()));
  EXPECT_EQ(GetParam().leftInFile, Saved());
}

const std::string kLongHeader = "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(8200, 'p') + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Responses, FailingResponseTest,
    ::testing::Values(
        FailingResponse{"no_length", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody"}, HttpTestServer::End::Close, ""},
        FailingResponse{"lower_case_field", {"HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\nbody"}, HttpTestServer::End::Close, ""},
        FailingResponse{"no_space_after_colon", {"HTTP/1.1 200 OK\r\nContent-Length:4\r\n\r\nbody"}, HttpTestServer::End::Close, ""},
        FailingResponse{"length_not_a_number", {"HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nbody"}, HttpTestServer::End::Close, ""},
        FailingResponse{"chunked",
                        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n"},
                        HttpTestServer::End::Close, ""},
        FailingResponse{"short_body_keeps_the_part", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234"},
                        HttpTestServer::End::Close, "01234"},
        FailingResponse{"long_body", {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody and more"},
                        HttpTestServer::End::Close, "body and more"},
        FailingResponse{"closed_inside_header", {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n"}, HttpTestServer::End::Close, ""},
        FailingResponse{"header_past_the_buffer", {kLongHeader, "Content-Length: 1\r\n\r\nx"}, HttpTestServer::End::Close, ""},
        FailingResponse{"stalls_in_header", {"HTTP/1.1 200 OK\r\n"}, HttpTestServer::End::Stall, ""},
        FailingResponse{"stalls_in_body", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n012"},
                        HttpTestServer::End::Stall, "012"}),
    [](const ::testing::TestParamInfo<FailingResponse>& info) { return info.param.name; });

TEST_F(DownloadTest, UnusableAddressesFailAfterEmptyingTheFile) {
  const std::string port = std::to_string(bridge_test::FreeLoopbackPort());
  const std::string cases[] = {
      "http://127.0.0.1:abc/p.apk",                 // no digits: port 0
      "http://127.0.0.1:99999/p.apk",               // not a port
      "http://127.0.0.1:" + port + "/p.apk",        // nobody listens
      "http://" + std::string(256, 'h') + "/p.apk",  // host past its buffer
      "http://127.0.0.1/" + std::string(300, 'p'),   // path past its buffer
      "http://127.0.0.1/" + std::string(2100, 'p'),  // URL past its buffer
  };
  for (const std::string& url : cases) {
    bridge_test::WriteFile(Target(), "old download");
    EXPECT_FALSE(Download(url)) << url;
    EXPECT_TRUE(std::filesystem::exists(Target())) << url;
    EXPECT_EQ("", Saved()) << url;
  }
}

}  // namespace
