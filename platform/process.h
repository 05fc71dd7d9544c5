// This process (arguments, ending it) and hidden child processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The program's arguments after its own name, as UTF-16. On Linux the
// entry point records them with SetCommandLineArguments.
std::vector<std::u16string> CommandLineArguments();
void SetCommandLineArguments(int argc, char** argv);

// Linux build only (the Windows program is one file): replaces this process
// with `program`, given the arguments this process was started with, its
// own name first, and its environment; the process id stays the same, so
// whoever waits for this launch waits for the program. Returns only when
// the program could not be started.
bool ReplaceProcessWith(const std::u16string& program);

// Ends the process with `code` from any thread, at once: static destructors
// do not run under threads that are still running. Flush what must be kept first.
[[noreturn]] void EndProcess(int code);

struct ChildRun {
  bool started = false;   // false: the tool could not be started
  bool timedOut = false;  // it was still running at the limit and was killed
  std::string output;     // standard output and error, at most `keepBytes`
};

// Changes to this process's environment for one child: "NAME=value" sets
// NAME (an empty value included), "NAME" alone removes it. Names are matched
// as the system does (ignoring case on Windows).
using EnvironmentChanges = std::vector<std::u16string>;

// A running child as the system names it: its process id on Linux, its
// process handle on Windows. Valid only while a ChildWatch is being asked.
using ChildProcess = std::uintptr_t;

// Asked about a running child about every kChildWatchPeriod ms, with the
// bytes it has printed so far (output and error, dropped ones included):
// false ends it as the time limit does (timedOut is then set).
using ChildWatch = std::function<bool(ChildProcess child, std::uint64_t printedBytes)>;
constexpr unsigned kChildWatchPeriod = 100;

// How many bytes the child has read so far through the system's read calls
// (files, pipes and sockets alike): a child moving a file along reads it.
// Linux: "rchar" of /proc/<pid>/io; Windows: GetProcessIoCounters'
// ReadTransferCount. False when the system does not tell.
bool ReadChildReadCount(ChildProcess child, std::uint64_t& bytes);

// Runs `program` hidden with `arguments` (an argument vector: no shell parses
// anything), standard output and error into one pipe, an empty standard
// input, no other inherited handle, no console window of its own on Windows,
// and this process's environment with `environment` applied. A `program`
// given by its full path runs in its own folder, never ours: a long-lived
// child (adb's server) would keep ours busy, and a file manager starts us in
// the package's folder, a USB stick, say.
// Waits at most `timeoutMilliseconds`, then kills it; `watch`, when given,
// may end it earlier.
// The pipe is drained while waiting; bytes past `keepBytes` are read and dropped.
// `commandLine` is the argument text as the Windows build passes it to
// CreateProcessW; the Linux build ignores it.
ChildRun RunHiddenTool(const std::u16string& program, const std::vector<std::u16string>& arguments,
                       const std::u16string& commandLine, unsigned timeoutMilliseconds, std::size_t keepBytes,
                       const EnvironmentChanges& environment = {}, const ChildWatch& watch = nullptr);

// Starts a program and does not wait for it; best effort (desktop helpers).
bool StartDetachedProgram(const std::u16string& program, const std::vector<std::u16string>& arguments);

// Opens an address with the desktop's handler (xdg-open on Linux).
bool OpenWithDesktop(const std::u16string& address);

// Full path of a program found on PATH; empty when there is none.
std::u16string FindProgramOnPath(const std::u16string& name);

}  // namespace platform
