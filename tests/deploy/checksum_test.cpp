#include "deploy/checksum.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace {

using tests_support::ReadFile;
using tests_support::ScratchFolder;
using tests_support::WriteFile;

// The checksum as defined: one table lookup per byte, the running value
// shifted right arithmetically, no final inversion.
std::uint32_t ReferenceChecksum(std::uint32_t running, const std::uint8_t* data, std::size_t length) {
  static const std::vector<std::uint32_t> table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint32_t index = (data[i] ^ running) & 0xFF;
    running = static_cast<std::uint32_t>(static_cast<std::int32_t>(running) >> 8) ^ table[index];
  }
  return running;
}

std::uint32_t Checksum(const std::string& bytes) {
  return ChecksumUpdate(kChecksumStart, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

std::string RandomBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::u16string U16(const std::string& path) { return platform::FromUtf8(path); }

TEST(ChecksumUpdate, WorkedValues) {
  EXPECT_EQ(Checksum("abc"), 0x3524413Du);
  EXPECT_EQ(Checksum(""), 0xFFFFFFFFu);
  // The published CRC-32 of "abc" is 0x352441C2: the shift and the missing
  // final inversion make the difference.
  EXPECT_NE(Checksum("abc"), 0x352441C2u);
  EXPECT_NE(Checksum("abc"), ~0x352441C2u);
}

TEST(ChecksumUpdate, LengthOfZeroOrLessLeavesTheRunningValue) {
  EXPECT_EQ(ChecksumUpdate(0x12345678u, "abc", 0), 0x12345678u);
  EXPECT_EQ(ChecksumUpdate(0x87654321u, "abc", -3), 0x87654321u);
}

// The sliced, four-lane update must give the per-byte value for every length
// (short tails, whole groups, whole four-lane blocks and beyond), every
// alignment and every starting value, above all those with the top bit set,
// where the arithmetic shift differs from the logical one.
TEST(ChecksumUpdate, EqualsThePerByteUpdateOverRandomData) {
  const std::string data = RandomBytes(3 * 32768 + 64, 7);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  std::mt19937 random(11);
  const std::size_t lengths[] = {
      1,    2,    3,     7,     8,     9,     15,    16,    17,    31,         33,
      1000, 4096, 16383, 16384, 16385, 32767, 32768, 32769, 40000, 65536 + 13, 3 * 32768 + 7};
  const std::uint32_t starts[] = {kChecksumStart, 0, 0x80000000u, 0x7FFFFFFFu, 0xDEADBEEFu};
  for (std::size_t length : lengths) {
    for (std::size_t offset : {0u, 1u, 3u, 5u}) {
      for (std::uint32_t start : starts) {
        ASSERT_EQ(ChecksumUpdate(start, bytes + offset, static_cast<std::int32_t>(length)),
                  ReferenceChecksum(start, bytes + offset, length))
            << "length " << length << " offset " << offset << " start " << start;
      }
      const std::uint32_t start = random();
      ASSERT_EQ(ChecksumUpdate(start, bytes + offset, static_cast<std::int32_t>(length)),
                ReferenceChecksum(start, bytes + offset, length));
    }
  }
}

TEST(ChecksumUpdate, PiecesChainToTheWholeValue) {
  const std::string data = RandomBytes(100000, 3);
  std::uint32_t running = kChecksumStart;
  std::size_t done = 0;
  for (std::size_t piece : {1u, 32768u, 5u, 40000u, 8u}) {
    running = ChecksumUpdate(running, data.data() + done, static_cast<std::int32_t>(piece));
    done += piece;
  }
  running = ChecksumUpdate(running, data.data() + done, static_cast<std::int32_t>(data.size() - done));
  EXPECT_EQ(running, Checksum(data));
}

class FileChecksumTest : public ::testing::Test {
 protected:
  ScratchFolder folder_;
};

TEST_F(FileChecksumTest, ContentsAroundThePieceSize) {
  // 32768 bytes come in one piece, 32769 in two (32768, then 1); more pieces
  // and a short last one beyond. The file's value is that of its bytes at once.
  for (std::size_t size : {1u, 32767u, 32768u, 32769u, 65536u, 3u * 32768u + 5u}) {
    const std::string path = folder_ / ("file" + std::to_string(size));
    const std::string bytes = RandomBytes(size, static_cast<std::uint32_t>(size));
    ASSERT_TRUE(WriteFile(path, bytes));
    EXPECT_EQ(FileChecksum(U16(path)),
              ReferenceChecksum(kChecksumStart, reinterpret_cast<const std::uint8_t*>(bytes.data()), size))
        << size;
  }
}

TEST_F(FileChecksumTest, EmptyMissingAndFolder) {
  const std::string empty = folder_ / "empty";
  ASSERT_TRUE(WriteFile(empty, ""));
  EXPECT_EQ(FileChecksum(U16(empty)), 0xFFFFFFFFu);
  EXPECT_EQ(FileChecksum(U16(folder_ / "missing")), 0u);
  EXPECT_EQ(FileChecksum(U16(folder_.path())), 0u);
}

TEST_F(FileChecksumTest, NonAsciiPath) {
  const std::string path = folder_ / "安装包.apk";
  ASSERT_TRUE(WriteFile(path, "abc"));
  EXPECT_EQ(FileChecksum(U16(path)), 0x3524413Du);
}

// A file that ends before the size it reported at opening, as a file that
// shrinks while being read does: a sysfs attribute reports 4096 bytes and
// delivers a few. The read must end, and the partial value must not be passed
// off as the file's checksum.
TEST(FileChecksumShrinking, EndsAndFails) {
#ifdef _WIN32
  GTEST_SKIP() << "the file that shrinks while read is a sysfs attribute";
#else
  const std::string path = "/sys/devices/system/cpu/online";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || st.st_size <= static_cast<off_t>(ReadFile(path).size())) {
    GTEST_SKIP() << "no sysfs file that reports more bytes than it holds";
  }
  EXPECT_EQ(FileChecksum(U16(path)), 0u);
#endif
}

}  // namespace
