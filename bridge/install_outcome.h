// What became of one install, told to the user: the phone's refusals as adb
// prints them, recognised in each of their three shapes, and one short
// Chinese sentence per cause that says what happened and what to do.
#pragma once

#include <string>
#include <string_view>

// How adb passed a refusal on.
enum class RefusalShape {
  None,       // the output holds no refusal
  Streamed,   // "adb: failed to install <path>: Failure [CODE: message]"
  Pushed,     // "Failure [CODE]" (pm after a push, on older phones)
  Exception,  // "... Exception occurred while executing 'install':" and a Java stack trace
};

struct Refusal {
  RefusalShape shape = RefusalShape::None;
  // The package manager's code ("INSTALL_FAILED_UPDATE_INCOMPATIBLE"); empty
  // when the shape names none (an exception about something else).
  std::string code;
  // What the phone added: the message after the code, or the exception's line.
  std::string detail;
};

// Finds a refusal in the tool's output: the first "Failure [" or exception.
Refusal RecognizeRefusal(std::string_view output);

// Causes that Tarvan itself knows, beside the phone's codes.
enum class InstallProblem {
  None,               // installed, or see the refusal
  Refused,            // the phone refused: the refusal says why
  Unauthorized,       // the phone does not let this computer debug it
  NoDevice,           // no phone or emulator found
  SeveralDevices,     // more than one found
  ToolNotStarted,     // the bridge tool is missing or does not start
  DownloadFailed,     // an http:// entry could not be fetched
  NoProgress,         // the tool stopped moving the package and was ended
  NoAnswer,           // the phone never answered once the package was sent
  PackageUnreadable,  // the package file could not be read or copied
  ToolError,          // the tool reported an error that is no refusal
  Unknown,            // the tool said neither success nor error
};

// The outcome of one queue entry.
struct InstallOutcome {
  // 1 installed, 0 the tool said neither success nor error, -1 failed: what
  // InstallPackage returns and the queue turns into its events.
  int result = -1;
  InstallProblem problem = InstallProblem::Unknown;
  Refusal refusal;
  // For the user; empty when installed.
  std::u16string sentence;

  // The phone keeps the package out because the app is already on it in
  // another signature or a newer version: uninstalling it first would help.
  bool MayReinstall() const;
};

// An outcome with its sentence filled in.
InstallOutcome Installed();
InstallOutcome Failed(InstallProblem problem, int result = -1);
InstallOutcome RefusedBy(const Refusal& refusal);

// The sentence for one of our causes, or for a phone's refusal code (known
// codes and the INSTALL_PARSE_FAILED_ family by table; an unknown code is
// shown as it is).
std::u16string SentenceFor(InstallProblem problem);
std::u16string SentenceFor(const Refusal& refusal);

// Judges one install's whole output (after any retries): installed, refused
// (in any shape), an error of the tool, or neither.
InstallOutcome JudgeInstallOutcome(std::string_view output);

// Phone codes the bridge itself acts on.
constexpr std::string_view kUpdateIncompatible = "INSTALL_FAILED_UPDATE_INCOMPATIBLE";
constexpr std::string_view kVersionDowngrade = "INSTALL_FAILED_VERSION_DOWNGRADE";
constexpr std::string_view kDeprecatedSdkVersion = "INSTALL_FAILED_DEPRECATED_SDK_VERSION";
