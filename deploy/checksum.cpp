#include "deploy/checksum.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "platform/compiler.h"
#include "platform/files.h"

// One table lookup per byte is slow because each step waits for the one
// before. The update is linear over GF(2), so the effect of a byte on the
// running value after k more bytes is a fixed function of that byte: tables
// of those functions fold sixteen bytes per step (slicing), and four
// independent lanes over a 16384-byte block keep the processor busy while
// each lane waits for its loads. The lanes' values are joined by a table that
// advances a value over 4096 zero bytes. The result is bit for bit the value
// of the plain per-byte update.

// The lanes only overlap when each group's update is inlined into the loop,
// so those steps are always inlined.

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::size_t kSliceBytes = 16;
constexpr std::size_t kLanes = 4;
constexpr std::size_t kLaneBytes = 4096;
constexpr std::size_t kBlockBytes = kLanes * kLaneBytes;
constexpr std::size_t kPieceBytes = 32768;

struct Tables {
  // byte[n]: n taken through eight reflected steps (the standard CRC-32 table).
  std::uint32_t byte[256];
  // slice[k][n]: the effect of byte n at offset k of a 16-byte group on the
  // running value after the group.
  std::uint32_t slice[kSliceBytes][256];
  // The running value's top byte is not a data byte in disguise: its sign
  // bit is smeared by the shift. This is that bit's extra effect on a group.
  std::uint32_t signCorrection;
  // advanceLane[j][n]: a running value whose byte j is n, after 4096 zero bytes.
  std::uint32_t advanceLane[4][256];
};

// Shift right by 8 as a signed value: the top bit fills the top eight bits.
constexpr std::uint32_t ArithmeticShift8(std::uint32_t r) {
  return (r >> 8) | ((r & 0x80000000u) != 0 ? 0xFF000000u : 0u);
}

// A linear map of 32-bit values, as the images of the 32 single bits.
using Matrix = std::array<std::uint32_t, 32>;

constexpr std::uint32_t Apply(const Matrix& m, std::uint32_t v) {
  std::uint32_t out = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if ((v >> bit) & 1u) out ^= m[bit];
  }
  return out;
}

constexpr Tables MakeTables() {
  Tables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int step = 0; step < 8; ++step) c = (c & 1u) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
    t.byte[n] = c;
  }
  // The update of one byte b is Advance(running ^ b), Advance being the
  // update by a zero byte; it is linear, so bytes and running value add up.
  auto advance = [&t](std::uint32_t r) { return ArithmeticShift8(r) ^ t.byte[r & 0xFFu]; };

  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t v = n;
    for (std::size_t k = kSliceBytes; k-- > 0;) {
      v = advance(v);
      t.slice[k][n] = v;
    }
  }
  // The running value's bytes 0..2 act like the group's first three data
  // bytes; byte 3 does too, except for its sign bit, whose smear after the
  // first shift (0xFF000000) is carried through the remaining fifteen steps.
  std::uint32_t smear = 0xFF000000u;
  for (std::size_t step = 1; step < kSliceBytes; ++step) smear = advance(smear);
  t.signCorrection = smear;

  // Advance over 4096 bytes = Advance squared twelve times.
  Matrix m{};
  for (int bit = 0; bit < 32; ++bit) m[bit] = advance(1u << bit);
  for (std::size_t span = 1; span < kLaneBytes; span *= 2) {
    Matrix squared{};
    for (int bit = 0; bit < 32; ++bit) squared[bit] = Apply(m, m[bit]);
    m = squared;
  }
  for (int j = 0; j < 4; ++j) {
    for (std::uint32_t n = 0; n < 256; ++n) t.advanceLane[j][n] = Apply(m, n << (8 * j));
  }
  return t;
}

alignas(64) constexpr Tables kTables = MakeTables();

TARVAN_ALWAYS_INLINE std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  }
  return v;
}

TARVAN_ALWAYS_INLINE std::uint32_t UpdateGroup(std::uint32_t r, const std::uint8_t* p) {
  const std::uint64_t first = Load64(p);
  const std::uint64_t second = Load64(p + 8);
  const std::uint32_t w0 = r ^ static_cast<std::uint32_t>(first);
  const std::uint32_t w1 = static_cast<std::uint32_t>(first >> 32);
  const std::uint32_t w2 = static_cast<std::uint32_t>(second);
  const std::uint32_t w3 = static_cast<std::uint32_t>(second >> 32);
  const auto& s = kTables.slice;
  return s[0][w0 & 0xFFu] ^ s[1][(w0 >> 8) & 0xFFu] ^ s[2][(w0 >> 16) & 0xFFu] ^ s[3][w0 >> 24] ^
         (kTables.signCorrection & (0u - (r >> 31))) ^ s[4][w1 & 0xFFu] ^ s[5][(w1 >> 8) & 0xFFu] ^
         s[6][(w1 >> 16) & 0xFFu] ^ s[7][w1 >> 24] ^ s[8][w2 & 0xFFu] ^ s[9][(w2 >> 8) & 0xFFu] ^
         s[10][(w2 >> 16) & 0xFFu] ^ s[11][w2 >> 24] ^ s[12][w3 & 0xFFu] ^ s[13][(w3 >> 8) & 0xFFu] ^
         s[14][(w3 >> 16) & 0xFFu] ^ s[15][w3 >> 24];
}

TARVAN_ALWAYS_INLINE std::uint32_t AdvanceLane(std::uint32_t v) {
  const auto& a = kTables.advanceLane;
  return a[0][v & 0xFFu] ^ a[1][(v >> 8) & 0xFFu] ^ a[2][(v >> 16) & 0xFFu] ^ a[3][v >> 24];
}

}  // namespace

std::uint32_t ChecksumUpdate(std::uint32_t running, const void* data, std::int32_t length) {
  if (length <= 0) return running;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t n = static_cast<std::size_t>(length);

  while (n >= kBlockBytes) {
    std::uint32_t lane0 = running, lane1 = 0, lane2 = 0, lane3 = 0;
    for (std::size_t i = 0; i < kLaneBytes; i += kSliceBytes) {
      lane0 = UpdateGroup(lane0, p + i);
      lane1 = UpdateGroup(lane1, p + kLaneBytes + i);
      lane2 = UpdateGroup(lane2, p + 2 * kLaneBytes + i);
      lane3 = UpdateGroup(lane3, p + 3 * kLaneBytes + i);
    }
    running = AdvanceLane(AdvanceLane(AdvanceLane(lane0) ^ lane1) ^ lane2) ^ lane3;
    p += kBlockBytes;
    n -= kBlockBytes;
  }
  while (n >= kSliceBytes) {
    running = UpdateGroup(running, p);
    p += kSliceBytes;
    n -= kSliceBytes;
  }
  for (; n > 0; --n, ++p) {
    running = ArithmeticShift8(running) ^ kTables.byte[(*p ^ running) & 0xFFu];
  }
  return running;
}

std::uint32_t FileChecksum(std::u16string_view path) {
  // Windows refuses to open a folder as a file; here the open would succeed,
  // and a folder that reports size 0 would pass as an empty file.
  const std::uint32_t attributes = platform::ReadFileAttributes(path);
  if (attributes != platform::kInvalidFileAttributes && (attributes & platform::kAttributeDirectory) != 0) {
    return 0;
  }
  platform::File file;
  if (!file.OpenRead(path)) return 0;
  std::uint64_t size = 0;
  if (!file.Size(size)) return 0;

  const std::size_t bufferSize = size < kPieceBytes ? static_cast<std::size_t>(size) : kPieceBytes;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bufferSize == 0 ? 1 : bufferSize]);
  if (!buffer) return 0;

  std::uint32_t running = kChecksumStart;
  std::uint64_t count = 0;
  while (count < size) {
    const std::uint64_t left = size - count;
    const std::size_t want = left < kPieceBytes ? static_cast<std::size_t>(left) : kPieceBytes;
    const long got = file.Read(buffer.get(), want);
    // 0 before the size taken at opening: the file shrank meanwhile, and the
    // bytes read are no longer the file's contents.
    if (got <= 0) return 0;
    running = ChecksumUpdate(running, buffer.get(), static_cast<std::int32_t>(got));
    count += static_cast<std::uint64_t>(got);
  }
  return running;
}
