#include "app/quick_launch.h"

#include <vector>

#include "control/handoff_channel.h"
#include "platform/file_names.h"
#include "platform/module.h"
#include "platform/process.h"

bool HandOverQuickly() {
  const std::vector<std::u16string> given = platform::CommandLineArguments();
  // Without arguments the launch sets Tarvan up: the window program's work.
  if (given.empty()) return false;
  // Made absolute here, as the window program would: the running instance
  // resolves names from its own folder.
  std::vector<std::u16string> texts;
  texts.reserve(given.size());
  for (const std::u16string& argument : given) texts.push_back(HandoffTextForArgument(argument));

  platform::Socket socket = platform::kInvalidSocket;
  bool isSecondInstance = false;
  if (!ClaimInstance(socket, isSecondInstance)) return false;
  // One attempt only. Whatever it does not settle (an instance still
  // starting, one that is ending, one that found no device) the window
  // program settles with its full search; a launch that would be the first
  // instance lets the mutex go for it to take.
  const bool delivered = isSecondInstance && socket != platform::kInvalidSocket &&
                         HandOverOnConnection(socket, texts) == platform::PeerEnd::Closed;
  CloseHandoffChannel();
  return delivered;
}

std::u16string WindowProgramPath() {
  return platform::SiblingPath(platform::OwnExecutablePath(), platform::kWindowProgramFileName);
}
