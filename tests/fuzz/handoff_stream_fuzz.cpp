// The hand-off stream: whatever bytes a local process of this user sends the
// listener. Splits them into messages with DecodeHandoffMessage, the decoding
// ReceiveHandoffMessage uses, and checks what the listener relies on: a
// message never reaches past its announced length, a text has no NUL, what
// a launch of ours encodes decodes to itself, and the check a text passes
// before it reaches the file system agrees with the name it then opens.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/handoff_channel.h"
#include "platform/text.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckText(const std::u16string& text) {
  Require(text.find(u'\0') == std::u16string::npos);
  // A sender of ours encodes the same text into bytes that decode to it.
  if (FitsHandoffMessage(text)) {
    const std::vector<std::uint8_t> bytes = EncodeHandoffMessage(text);
    std::u16string again;
    std::size_t used = 0;
    Require(DecodeHandoffMessage(bytes.data(), bytes.size(), again, used) == HandoffFrame::Complete);
    Require(again == text && used == bytes.size());
  }
  // Accepted only when the name it opens converts back to the very text.
  const std::string name = platform::ToUtf8(text);
  if (platform::IsExactlyConvertible(text)) Require(platform::FromUtf8(name) == text);
  Require(platform::ToUtf8(platform::FromUtf8(name)) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t offset = 0;
  for (;;) {
    std::u16string text;
    std::size_t used = 0;
    const HandoffFrame frame = DecodeHandoffMessage(data + offset, size - offset, text, used);
    if (frame == HandoffFrame::NeedMore) {
      Require(used == 0 || used > size - offset);
      break;
    }
    if (frame == HandoffFrame::Invalid) break;
    Require(used >= 2 + kMinimumHandoffLength && used <= size - offset);
    Require(text.size() <= (used - 2) / 2);
    CheckText(text);
    offset += used;
  }
  // The same bytes as a Linux file name: every byte string survives UTF-16.
  const std::string raw(reinterpret_cast<const char*>(data), size);
  Require(platform::ToUtf8(platform::FromUtf8(raw)) == raw);
  return 0;
}
