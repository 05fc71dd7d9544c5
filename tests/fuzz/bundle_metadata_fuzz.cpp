// The bundle's metadata readers on raw bytes, without the zip around them:
// the JSON reader (a document read back must keep its shape) and the table
// of contents of a split set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_value.h"
#include "bridge/bundle.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int Depth(const JsonValue& value) {
  int deepest = 0;
  for (const JsonValue& item : value.values) {
    const int depth = Depth(item);
    if (depth > deepest) deepest = depth;
  }
  const bool container = value.kind == JsonValue::Kind::Array || value.kind == JsonValue::Kind::Object;
  return deepest + (container ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  JsonValue value;
  if (ParseJson(bytes, value)) {
    Check(Depth(value) <= kMaxJsonDepth);
    if (value.kind == JsonValue::Kind::Object) Check(value.keys.size() == value.values.size());
  } else {
    Check(value.kind == JsonValue::Kind::Null && value.values.empty());
  }
  Bundle bundle;
  if (ReadSplitSetToc(bytes, static_cast<int>(size % 40), bundle)) {
    for (const BundleSplit& split : bundle.splits) Check(!split.entry.empty());
    for (const BundleSplit& split : bundle.standalones) Check(!split.entry.empty());
  }
  return 0;
}
