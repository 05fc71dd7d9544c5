// The phone's refusals as adb prints them, in each of their shapes, and the
// sentence each outcome gives the user.
#include <gtest/gtest.h>
#include <set>
#include <string>

#include "bridge/install_outcome.h"
#include "platform/text.h"

namespace {

// Converts a sentence to UTF-8 so that tests can search it with the narrow strings the codes and
// adb lines are written in.
std::string Utf8(const std::u16string& text) { return platform::ToUtf8(text); }

// Each case pairs raw adb output with the shape, code and detail that RecognizeRefusal must
// extract. Streamed refusals carry an "adb: failed to install" prefix, pushed ones are a bare
// "Failure [" line, and exceptions name a Java exception. The last four cases must yield
// RefusalShape::None with nothing extracted.
TEST(InstallOutcome, RecognisesEachShapeOfRefusal) {
  // An empty code or detail in a case means that part must come back empty. The what field only
  // labels the case in failure traces.
  struct Case {
    const char* what;
    std::string output;
    RefusalShape shape;
    std::string code;
    std::string detail;
  };
  // Several cases pin down edge rules. A detail may hold brackets of its own: "Session [7]
  // abandoned" is expected whole, so the detail does not end at the first closing bracket. A
  // refusal cut off mid-code still yields the partial code with an empty detail. An exception's
  // detail is its exception line alone, without the "\tat" stack lines. A code that stands outside
  // any refusal line is not a refusal.
  const Case cases[] = {
      {"streamed, from a current phone",
       "Performing Streamed Install\nadb: failed to install /tmp/a b.apk: Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: "
       "Existing package cn.x signatures do not match newer version; ignoring!]\n",
       RefusalShape::Streamed, "INSTALL_FAILED_UPDATE_INCOMPATIBLE",
       "Existing package cn.x signatures do not match newer version; ignoring!"},
      {"pushed, pm on an older phone",
       "Performing Push Install\n/tmp/x.apk: 1 file pushed.\n\tpkg: /data/local/tmp/x.apk\nFailure "
       "[INSTALL_FAILED_INSUFFICIENT_STORAGE]\n",
       RefusalShape::Pushed, "INSTALL_FAILED_INSUFFICIENT_STORAGE", ""},
      {"an exception naming a code",
       "adb: failed to install p.apk: Exception occurred while executing 'install':\njava.lang.SecurityException: "
       "INSTALL_FAILED_USER_RESTRICTED: Install canceled by user\n\tat com.android.server.pm.X.commit(X.java:1)\n",
       RefusalShape::Exception, "INSTALL_FAILED_USER_RESTRICTED",
       "java.lang.SecurityException: INSTALL_FAILED_USER_RESTRICTED: Install canceled by user"},
      {"an exception naming none",
       "Exception occurred while executing 'install':\njava.lang.IllegalArgumentException: Unknown option -l\n"
       "\tat com.android.server.pm.PackageManagerShellCommand.makeInstallParams(PackageManagerShellCommand.java:2760)",
       RefusalShape::Exception, "", "java.lang.IllegalArgumentException: Unknown option -l"},
      {"a message with brackets of its own", "Failure [INSTALL_FAILED_ABORTED: Session [7] abandoned]\n",
       RefusalShape::Pushed, "INSTALL_FAILED_ABORTED", "Session [7] abandoned"},
      {"Windows line ends", "Failure [INSTALL_FAILED_OLDER_SDK]\r\n", RefusalShape::Pushed, "INSTALL_FAILED_OLDER_SDK",
       ""},
      {"a family code", "adb: failed to install a.apk: Failure [INSTALL_PARSE_FAILED_NO_CERTIFICATES: No signature]",
       RefusalShape::Streamed, "INSTALL_PARSE_FAILED_NO_CERTIFICATES", "No signature"},
      {"a refusal cut short", "Failure [INSTALL_FAILED_INVALID_A", RefusalShape::Pushed, "INSTALL_FAILED_INVALID_A",
       ""},
      {"success", "Performing Streamed Install\nSuccess\n", RefusalShape::None, "", ""},
      {"nothing", "", RefusalShape::None, "", ""},
      {"the tool's own error", "error: device offline\n", RefusalShape::None, "", ""},
      {"a code outside a refusal", "INSTALL_FAILED_INVALID_APK\n", RefusalShape::None, "", ""},
  };
  // All cases share one loop, so SCOPED_TRACE tags every failed expectation with the case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Refusal refusal = RecognizeRefusal(c.output);
    EXPECT_EQ(refusal.shape, c.shape);
    EXPECT_EQ(refusal.code, c.code);
    EXPECT_EQ(refusal.detail, c.detail);
  }
}

// For each common code, the sentence must not quote the code. It must contain a full-width colon,
// end with a full-width full stop, and differ from the sentence of every other code in the list.
TEST(InstallOutcome, EveryCommonCodeHasASentenceOfItsOwn) {
  const char* codes[] = {
      "INSTALL_FAILED_UPDATE_INCOMPATIBLE",
      "INSTALL_FAILED_VERSION_DOWNGRADE",
      "INSTALL_FAILED_INSUFFICIENT_STORAGE",
      "INSTALL_FAILED_NO_MATCHING_ABIS",
      "INSTALL_FAILED_OLDER_SDK",
      "INSTALL_FAILED_DEPRECATED_SDK_VERSION",
      "INSTALL_FAILED_USER_RESTRICTED",
      "INSTALL_FAILED_INVALID_APK",
      "INSTALL_FAILED_MISSING_SHARED_LIBRARY",
      "INSTALL_FAILED_TEST_ONLY",
      "INSTALL_FAILED_CONFLICTING_PROVIDER",
      "INSTALL_FAILED_DUPLICATE_PERMISSION",
  };
  // Collects the sentences seen so far. A failed insert means two codes produced the same
  // sentence.
  std::set<std::u16string> seen;
  for (const char* code : codes) {
    SCOPED_TRACE(code);
    // Only the code is set. Shape and detail keep their defaults, so the sentence depends on the
    // code alone.
    Refusal refusal;
    refusal.code = code;
    const std::u16string sentence = SentenceFor(refusal);
    // Told in words, not as the code: a sentence ends with its full stop
    // and says what to do after the colon.
    EXPECT_EQ(Utf8(sentence).find(code), std::string::npos);
    // The full-width colon U+FF1A is required, not the ASCII ':'.
    EXPECT_NE(sentence.find(u'：'), std::u16string::npos);
    // ASSERT rather than EXPECT, because back() on an empty string below would be undefined.
    ASSERT_FALSE(sentence.empty());
    EXPECT_EQ(sentence.back(), u'。');
    EXPECT_TRUE(seen.insert(sentence).second) << "shared with another code";
  }
}

TEST(InstallOutcome, RelatedAndUnknownCodes) {
  Refusal broken;
  broken.code = "INSTALL_FAILED_INVALID_APK";
  Refusal parse;
  parse.code = "INSTALL_PARSE_FAILED_MANIFEST_MALFORMED";
  // The whole family says the package is broken, as the invalid package does.
  EXPECT_EQ(SentenceFor(parse), SentenceFor(broken));

  Refusal unknown;
  unknown.code = "INSTALL_FAILED_SOMETHING_NEW";
  unknown.detail = "whatever it was";
  // An unrecognised code has no sentence of its own, so its sentence must quote the code itself.
  EXPECT_NE(Utf8(SentenceFor(unknown)).find("INSTALL_FAILED_SOMETHING_NEW"), std::string::npos);

  Refusal exception;
  // An exception that names no code is told by quoting its detail line.
  exception.shape = RefusalShape::Exception;
  exception.detail = "java.lang.IllegalStateException: Session sealed";
  EXPECT_NE(Utf8(SentenceFor(exception)).find(exception.detail), std::string::npos);

  Refusal chatty;
  chatty.shape = RefusalShape::Exception;
  chatty.detail = "java.lang.IllegalStateException: " + std::string(1000, 'x');
  // The detail is over 1000 characters, but the sentence must stay under 220 UTF-16 units, so a
  // detail this long cannot appear in it whole.
  EXPECT_LT(SentenceFor(chatty).size(), 220u) << "a box or a list line is not a stack dump";
}

// Every cause that arises on this side, not from the phone's refusal, must get a non-empty
// sentence that differs from every other cause's sentence.
TEST(InstallOutcome, EachCauseOfOursHasASentenceOfItsOwn) {
  const InstallProblem problems[] = {
      InstallProblem::Unauthorized,   InstallProblem::NoDevice,          InstallProblem::SeveralDevices,
      InstallProblem::ToolNotStarted, InstallProblem::DownloadFailed,    InstallProblem::NoProgress,
      InstallProblem::NoAnswer,       InstallProblem::PackageUnreadable, InstallProblem::ToolError,
      InstallProblem::Unknown,
  };
  std::set<std::u16string> seen;
  for (const InstallProblem problem : problems) {
    // The enum class is cast to int so the trace message can print it.
    SCOPED_TRACE(static_cast<int>(problem));
    // Failed(problem) must give result -1 and carry exactly the sentence SentenceFor(problem)
    // gives.
    const InstallOutcome outcome = Failed(problem);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.sentence, SentenceFor(problem));
    ASSERT_FALSE(outcome.sentence.empty());
    EXPECT_TRUE(seen.insert(outcome.sentence).second) << "shared with another cause";
  }
}

// The cases fix the result scale: 1 for installed, 0 for a refusal by the phone or no output at
// all, and -1 for the tool's own error. A refusal that appears beside an "error:" line still
// reports problem Refused, but with result -1.
TEST(InstallOutcome, JudgesAWholeOutput) {
  struct Case {
    const char* what;
    std::string output;
    int result;
    InstallProblem problem;
    std::string code;
    bool mayReinstall;
  };
  // MayReinstall is true only for the signature conflict and the downgrade. A refusal by the user,
  // an invalid package and every non-refusal give false.
  const Case cases[] = {
      {"installed", "Performing Streamed Install\nSuccess\n", 1, InstallProblem::None, "", false},
      {"a signature conflict",
       "adb: failed to install a.apk: Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Existing package a.b]\n", 0,
       InstallProblem::Refused, "INSTALL_FAILED_UPDATE_INCOMPATIBLE", true},
      {"a downgrade", "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n", 0, InstallProblem::Refused,
       "INSTALL_FAILED_VERSION_DOWNGRADE", true},
      {"a refusal beside the tool's error marker", "error: closed\nFailure [INSTALL_FAILED_INVALID_APK]\n", -1,
       InstallProblem::Refused, "INSTALL_FAILED_INVALID_APK", false},
      {"the user said no", "Failure [INSTALL_FAILED_USER_RESTRICTED: Install canceled by user]\n", 0,
       InstallProblem::Refused, "INSTALL_FAILED_USER_RESTRICTED", false},
      {"the tool's own error", "adb: error: failed to read copy response\n", -1, InstallProblem::ToolError, "", false},
      {"nothing said", "", 0, InstallProblem::Unknown, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InstallOutcome outcome = JudgeInstallOutcome(c.output);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.problem, c.problem);
    EXPECT_EQ(outcome.refusal.code, c.code);
    EXPECT_EQ(outcome.MayReinstall(), c.mayReinstall);
    // A sentence is present exactly when the result is not 1. This holds whether the result is 0
    // or -1.
    EXPECT_EQ(outcome.sentence.empty(), c.result == 1);
  }
  // The tool's own error is quoted, so whoever looks into it has its words.
  EXPECT_NE(Utf8(JudgeInstallOutcome("adb: error: failed to read copy response\n").sentence)
                .find("adb: error: failed to read copy response"),
            std::string::npos);
}

}  // namespace
