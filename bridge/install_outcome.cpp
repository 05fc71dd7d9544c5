/*
 * Turns the tool's install output into an InstallOutcome with a sentence for the user.
 * JudgeInstallOutcome checks the markers first: success wins. Otherwise RecognizeRefusal parses
 * whichever comes first, an exception header or a "Failure [" bracket, into a code and a detail. A
 * bare error marker becomes ToolError with its line as the detail, and anything else becomes
 * Unknown. Failed, RefusedBy and JudgeInstallOutcome all finish through WithSentence, which takes
 * the sentence from the code table, the problem table or the phone's own words, cut to a bounded
 * size.
 */
#include "bridge/install_outcome.h"

#include "bridge/bridge_tool.h"
#include "bridge/install_command.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kFailureOpen = "Failure [";
constexpr std::string_view kStreamedPrefix = "adb: failed to install ";
constexpr std::string_view kExceptionHeader = "Exception occurred while executing";
constexpr std::string_view kCodePrefix = "INSTALL_";
constexpr std::string_view kParseFailedFamily = "INSTALL_PARSE_FAILED_";

// A sentence shown in a box or a list cuts what the phone said this short.
constexpr std::size_t kMaxDetailBytes = 160;

constexpr char16_t kBrokenPackage[] = u"安装包已损坏或不是有效的安卓应用：请重新下载后再试。";

// SentenceFor compares the whole code, so a longer code that only shares a prefix with an entry
// gets no sentence from it.
struct CodeSentence {
  std::string_view code;
  const char16_t* sentence;
};

// The phone's codes that people meet, each told in one sentence: what
// happened, then what to do.
constexpr CodeSentence kCodeSentences[] = {
    {"INSTALL_FAILED_UPDATE_INCOMPATIBLE", u"手机上已装有签名不同的同名应用：卸载它后才能安装。"},
    {"INSTALL_FAILED_VERSION_DOWNGRADE", u"手机上已装有该应用的更新版本：卸载它后才能装这个旧版本。"},
    {"INSTALL_FAILED_INSUFFICIENT_STORAGE", u"手机存储空间不足：请清理手机空间后重试。"},
    {"INSTALL_FAILED_NO_MATCHING_ABIS", u"该应用不支持这部手机的处理器：请换用适合此手机的安装包。"},
    {"INSTALL_FAILED_OLDER_SDK", u"手机的安卓版本太低，装不了该应用：请换用支持此版本的安装包。"},
    {"INSTALL_FAILED_DEPRECATED_SDK_VERSION", u"该应用是为旧版安卓做的，手机不再允许安装：请换用该应用的新版本。"},
    {"INSTALL_FAILED_USER_RESTRICTED",
     u"手机上的安装确认被拒绝或无人回应：请在手机上允许“USB安装”，出现提示时点“继续安装”，然后重试。"},
    {"INSTALL_FAILED_INVALID_APK", kBrokenPackage},
    {"INSTALL_FAILED_MISSING_SHARED_LIBRARY", u"手机缺少该应用需要的系统组件：请换用适合此手机的版本。"},
    {"INSTALL_FAILED_TEST_ONLY", u"这是仅供测试的安装包，手机不允许这样安装：请换用正式版本。"},
    {"INSTALL_FAILED_CONFLICTING_PROVIDER", u"手机上另一个应用与它的内容提供者同名：请先卸载那个应用再安装。"},
    {"INSTALL_FAILED_DUPLICATE_PERMISSION", u"手机上另一个应用已定义了同名权限：请先卸载那个应用再安装。"},
    {"INSTALL_FAILED_VERIFICATION_FAILURE", u"手机的安全检查拒绝了该应用：请在手机设置中关闭“通过USB验证应用”后重试。"},
    {"INSTALL_FAILED_ABORTED", u"安装在手机上被中止：请留意手机上的提示后重试。"},
};

struct ProblemSentence {
  InstallProblem problem;
  const char16_t* sentence;
};

// Searched in order by SentenceFor; None and Refused have no entry and so give an empty sentence.
constexpr ProblemSentence kProblemSentences[] = {
    {InstallProblem::Unauthorized, u"手机没有允许这台电脑调试：请在手机上点“允许USB调试”，然后重试。"},
    {InstallProblem::NoDevice, u"没有发现手机或模拟器：请连接手机并打开USB调试，然后重试。"},
    {InstallProblem::SeveralDevices, u"连接了不止一部手机或模拟器：请只留一部，然后重试。"},
    {InstallProblem::ToolNotStarted, u"安装工具无法启动：请不带文件运行一次Tarvan以重新设置，然后重试。"},
    {InstallProblem::DownloadFailed, u"安装包下载失败：请检查网络后重试。"},
    {InstallProblem::NoProgress, u"传输停滞，已中止：请检查数据线和手机连接后重试。"},
    {InstallProblem::NoAnswer, u"安装包已传到手机，但手机迟迟没有回应：请查看手机上的提示后重试。"},
    {InstallProblem::PackageUnreadable, u"无法读取安装包：请确认文件完整后重试。"},
    {InstallProblem::ToolError, u"安装中途出错：请检查手机连接后重试。"},
    {InstallProblem::Unknown, u"手机没有给出安装结果：请在手机上查看该应用是否已装好。"},
};

bool IsCodeCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Starts at `at` itself, not at the start of its line, and runs to the next newline, dropping one
// trailing carriage return: "a\r\nb" at 0 gives "a".
std::string_view LineAt(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The first INSTALL_... code in `text`, whole.
std::string FirstCode(std::string_view text) {
  for (std::size_t at = text.find(kCodePrefix); at != std::string_view::npos; at = text.find(kCodePrefix, at + 1)) {
    // A prefix that ends a longer word, as in "XINSTALL_", is passed over, and the search resumes
    // one byte later.
    if (at > 0 && IsCodeCharacter(text[at - 1])) continue;
    std::size_t end = at;
    while (end < text.size() && IsCodeCharacter(text[end])) ++end;
    return std::string(text.substr(at, end - at));
  }
  return {};
}

// Cut at a character boundary of UTF-8, with "…" to say so.
std::string Shortened(std::string_view text) {
  if (text.size() <= kMaxDetailBytes) return std::string(text);
  std::size_t end = kMaxDetailBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "\xE2\x80\xA6";
}

std::u16string Widened(std::string_view utf8) { return platform::FromUtf8(utf8); }

Refusal ExceptionRefusal(std::string_view output, std::size_t header) {
  Refusal refusal;
  refusal.shape = RefusalShape::Exception;
  // The exception itself is on the line after the header.
  const std::size_t next = output.find('\n', header);
  // With no line after the header, detail and code stay empty; otherwise the indentation is
  // trimmed and the code is the first INSTALL_ word on that line.
  if (next != std::string_view::npos) refusal.detail = std::string(Trimmed(LineAt(output, next + 1)));
  refusal.code = FirstCode(refusal.detail);
  return refusal;
}

Refusal FailureRefusal(std::string_view output, std::size_t open) {
  Refusal refusal;
  // The text from the start of the line up to "Failure [" decides the shape: Streamed if it holds
  // the streamed prefix, Pushed otherwise.
  const std::size_t lineStart = output.rfind('\n', open);
  const std::string_view before = output.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1,
                                                open - (lineStart == std::string_view::npos ? 0 : lineStart + 1));
  refusal.shape =
      before.find(kStreamedPrefix) != std::string_view::npos ? RefusalShape::Streamed : RefusalShape::Pushed;
  // Up to the last "]" of the line: a message may hold brackets of its own.
  std::string_view inside = LineAt(output, open + kFailureOpen.size());
  const std::size_t close = inside.rfind(']');
  if (close != std::string_view::npos) inside = inside.substr(0, close);
  // The code is the leading run of code characters: "INSTALL_FAILED_ABORTED: msg" gives that code
  // and the detail "msg". With no code characters the code is empty and everything becomes detail.
  std::size_t end = 0;
  while (end < inside.size() && IsCodeCharacter(inside[end])) ++end;
  refusal.code = std::string(inside.substr(0, end));
  std::string_view rest = inside.substr(end);
  if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
  refusal.detail = std::string(Trimmed(rest));
  return refusal;
}

// A success always gets an empty sentence; a refusal gets its code's sentence; any other problem
// gets the problem table's, and ToolError also carries the tool's shortened detail in parentheses.
InstallOutcome WithSentence(InstallOutcome outcome) {
  if (outcome.result == 1) {
    outcome.sentence.clear();
  } else if (outcome.problem == InstallProblem::Refused) {
    outcome.sentence = SentenceFor(outcome.refusal);
  } else {
    outcome.sentence = SentenceFor(outcome.problem);
    if (outcome.problem == InstallProblem::ToolError && !outcome.refusal.detail.empty()) {
      // What the tool said helps whoever looks into it.
      outcome.sentence += u"（" + Widened(Shortened(outcome.refusal.detail)) + u"）";
    }
  }
  return outcome;
}

}  // namespace

Refusal RecognizeRefusal(std::string_view output) {
  const std::size_t exception = output.find(kExceptionHeader);
  const std::size_t failure = output.find(kFailureOpen);
  // When both appear, the earlier one wins, so an exception header before any "Failure [" is
  // parsed as an exception.
  if (exception != std::string_view::npos && (failure == std::string_view::npos || exception < failure)) {
    return ExceptionRefusal(output, exception);
  }
  if (failure != std::string_view::npos) return FailureRefusal(output, failure);
  return {};
}

// True only for a phone refusal, never for success or one of our own problems, and only for a
// signature clash or a downgrade.
bool InstallOutcome::MayReinstall() const {
  return result != 1 && problem == InstallProblem::Refused &&
         (refusal.code == kUpdateIncompatible || refusal.code == kVersionDowngrade);
}

std::u16string SentenceFor(InstallProblem problem) {
  for (const ProblemSentence& entry : kProblemSentences) {
    if (entry.problem == problem) return entry.sentence;
  }
  return {};
}

std::u16string SentenceFor(const Refusal& refusal) {
  for (const CodeSentence& entry : kCodeSentences) {
    if (entry.code == refusal.code) return entry.sentence;
  }
  // Every INSTALL_PARSE_FAILED_... says the package itself is broken.
  if (refusal.code.starts_with(kParseFailedFamily)) return kBrokenPackage;
  // Not one we know: shown as the phone gave it.
  const std::string shown = refusal.code.empty() ? Shortened(refusal.detail) : refusal.code;
  if (shown.empty()) return SentenceFor(InstallProblem::ToolError);
  return u"手机拒绝安装（" + Widened(shown) + u"）：请查看手机上的提示。";
}

InstallOutcome Installed() {
  InstallOutcome outcome;
  outcome.result = 1;
  outcome.problem = InstallProblem::None;
  return outcome;
}

InstallOutcome Failed(InstallProblem problem, int result) {
  InstallOutcome outcome;
  outcome.result = result;
  outcome.problem = problem;
  return WithSentence(outcome);
}

InstallOutcome RefusedBy(const Refusal& refusal) {
  InstallOutcome outcome;
  outcome.problem = InstallProblem::Refused;
  outcome.refusal = refusal;
  return WithSentence(outcome);
}

InstallOutcome JudgeInstallOutcome(std::string_view output) {
  InstallOutcome outcome;
  outcome.result = JudgeInstallOutput(output);
  // Success depends on the markers alone: output with the success marker and no error marker gives
  // a plain Installed, whatever refusal text it also holds.
  if (outcome.result == 1) return Installed();
  outcome.refusal = RecognizeRefusal(output);
  // A recognised refusal comes before a bare error marker, so the result can stay at -1 or 0 while
  // the problem is Refused.
  if (outcome.refusal.shape != RefusalShape::None) {
    outcome.problem = InstallProblem::Refused;
  } else if (outcome.result == -1) {
    outcome.problem = InstallProblem::ToolError;
    const std::size_t marker = output.find(kErrorMarker);
    // The detail is the whole line that holds the error marker, from its start, not just the text
    // after the marker.
    const std::size_t lineStart = output.rfind('\n', marker);
    outcome.refusal.detail =
        std::string(Trimmed(LineAt(output, lineStart == std::string_view::npos ? 0 : lineStart + 1)));
  } else {
    outcome.problem = InstallProblem::Unknown;
  }
  return WithSentence(outcome);
}
