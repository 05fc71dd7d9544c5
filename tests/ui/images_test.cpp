// Skin images and package icons: decoding, thumbnails and reading the icon
// out of package archives of every shape the icon reader meets.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>  // before <windows.h>: the shared helpers use Windows Sockets
#include <windows.h>
#else
#include <dirent.h>
#endif

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/memory_stream.h"
#include "platform/module.h"
#include "platform/text.h"
#include "tests/ui/test_pictures.h"
#include "ui/package_icon.h"
#include "ui/skin_image.h"
#include "ui/skin_resources.h"
#include "tests/support/files.h"
#include "tests/support/planted_pipe.h"
#include "tests/support/scratch_folder.h"

namespace {

using tests_support::ReadFile;
using tests_support::ScratchFolder;
using tests_support::WriteFile;

using QRgb = std::uint32_t;
using test_pictures::Alpha;
using test_pictures::Red;

// A PNG of one colour (8-bit RGBA, one IDAT), made here so that every
// platform decodes the same bytes.
std::string PngBytes(int width, int height, QRgb colour) {
  auto big32 = [](std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  };
  auto chunk = [&](std::string& out, const char* type, const std::string& data) {
    big32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    big32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string header;
  big32(header, static_cast<std::uint32_t>(width));
  big32(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  const char pixel[4] = {static_cast<char>(Red(colour)), static_cast<char>((colour >> 8) & 0xFF),
                         static_cast<char>(colour & 0xFF), static_cast<char>(Alpha(colour))};
  std::string rows;
  for (int y = 0; y < height; ++y) {
    rows += '\0';  // filter type: none
    for (int x = 0; x < width; ++x) rows.append(pixel, 4);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  packed.resize(packedSize);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

// A PNG of transparent black (8-bit RGBA) of any size, deflated row by row so
// that not even the test holds its pixels: zeros pack about a thousand to one.
std::string ClearPngBytes(std::uint32_t width, std::uint32_t height) {
  std::string png = PngBytes(1, 1, 0);
  std::string header = png.substr(8, 25);  // IHDR: length, type, 13 bytes, checksum
  for (int i = 0; i < 4; ++i) {
    header[8 + i] = static_cast<char>((width >> (24 - 8 * i)) & 0xFF);
    header[12 + i] = static_cast<char>((height >> (24 - 8 * i)) & 0xFF);
  }
  const uLong headerCrc = crc32(0, reinterpret_cast<const Bytef*>(header.data() + 4), 17);
  for (int i = 0; i < 4; ++i) header[21 + i] = static_cast<char>((headerCrc >> (24 - 8 * i)) & 0xFF);
  std::string packed;
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  std::string row(1 + 4 * static_cast<std::size_t>(width), '\0');
  char out[65536];
  for (std::uint32_t y = 0; y <= height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      packed.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string idat = "IDAT" + packed;
  const uLong idatCrc = crc32(0, reinterpret_cast<const Bytef*>(idat.data()), static_cast<uInt>(idat.size()));
  std::string result = png.substr(0, 8) + header;
  for (std::uint32_t value : {static_cast<std::uint32_t>(packed.size())}) {
    for (int shift = 24; shift >= 0; shift -= 8) result += static_cast<char>((value >> shift) & 0xFF);
  }
  result += idat;
  for (int shift = 24; shift >= 0; shift -= 8) result += static_cast<char>((idatCrc >> shift) & 0xFF);
  return result + png.substr(png.size() - 12);  // IEND
}

struct Entry {
  std::string name;
  std::string data;
  int method = Z_DEFLATED;
};

void WriteZipAt(const std::string& path, const std::vector<Entry>& entries);

// The archive is written under a plain name beside `path` and then renamed:
// minizip's writer opens names in the system's code page, which on Windows
// cannot hold every UTF-8 name.
void WriteZip(const std::string& path, const std::vector<Entry>& entries) {
  const std::string writing = path.substr(0, path.find_last_of("/\\") + 1) + "archive.writing";
  WriteZipAt(writing, entries);
  auto utf8Path = [](const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  };
  std::filesystem::rename(utf8Path(writing), utf8Path(path));
}

void WriteZipAt(const std::string& path, const std::vector<Entry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const Entry& entry : entries) {
    ASSERT_EQ(zipOpenNewFileInZip64(zip, entry.name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, entry.method,
                                    Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Overwrites the stored data of the archive's first entry with `fill`.
void DamageFirstEntry(const std::string& path, char fill) {
  std::string bytes = ReadFile(path);
  auto u16 = [&](std::size_t at) {
    return std::size_t(std::uint8_t(bytes[at])) | std::size_t(std::uint8_t(bytes[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t start = 30 + u16(26) + u16(28);
  const std::size_t length = u32(18);
  ASSERT_GT(length, 8u);
  for (std::size_t i = start + length / 4; i < start + length * 3 / 4; ++i) bytes[i] = fill;
  WriteFile(path, bytes);
}

// Files and other kernel objects the process holds open.
int OpenDescriptors() {
#ifdef _WIN32
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<int>(count);
#else
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
#endif
}

QRgb CentrePixel(const SkinImage& image) { return test_pictures::ImagePixel(image.handle, 16, 16); }

constexpr QRgb kRed = 0xFFE02020;
constexpr QRgb kBlue = 0xFF2040E0;
constexpr char kIcon[] = "res/drawable/icon.png";

struct IconCase {
  const char* what;
  std::vector<Entry> entries;
  bool hasIcon;
  QRgb colour;  // of the icon found
};

TEST(PackageIcon, ReadsTheLauncherIconOutOfEveryKindOfArchive) {
  const std::vector<IconCase> cases = {
      {"72 x 72 icon", {{"AndroidManifest.xml", "<manifest/>"}, {kIcon, PngBytes(72, 72, kRed)}}, true, kRed},
      {"stored, not deflated", {{kIcon, PngBytes(48, 48, kBlue), 0}}, true, kBlue},
      {"name in capitals", {{"RES/DRAWABLE/ICON.PNG", PngBytes(48, 48, kBlue)}}, true, kBlue},
      {"not square", {{kIcon, PngBytes(90, 20, kRed)}}, true, kRed},
      {"first match wins",
       {{"Res/Drawable/Icon.png", PngBytes(48, 48, kBlue)}, {kIcon, PngBytes(48, 48, kRed)}},
       true,
       kBlue},
      {"icon elsewhere",
       {{"res/drawable-hdpi/icon.png", PngBytes(48, 48, kRed)}, {"icon.png", PngBytes(48, 48, kRed)}},
       false,
       0},
      {"zero-length entry", {{kIcon, ""}}, false, 0},
      {"entry is not a picture", {{kIcon, std::string(300, 'x')}}, false, 0},
      {"empty archive", {}, false, 0},
  };
  ScratchFolder folder;
  const int descriptorsBefore = OpenDescriptors();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string path = folder / ("case" + std::to_string(i) + ".apk");
    WriteZip(path, cases[i].entries);
    SkinImage* icon = LoadPackageIcon(platform::FromUtf8(path));
    ASSERT_EQ(icon != nullptr, cases[i].hasIcon);
    if (icon == nullptr) continue;
    EXPECT_EQ(icon->status, platform::kImageOk);
    EXPECT_EQ(platform::ImageWidth(icon->handle), 32);
    EXPECT_EQ(platform::ImageHeight(icon->handle), 32);
    EXPECT_EQ(CentrePixel(*icon), cases[i].colour);
    delete icon;
  }
  // Every archive was closed again.
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

TEST(PackageIcon, DamagedEntryGivesNoIcon) {
  ScratchFolder folder;
  // Stored data that fails its checksum, and deflated data that cannot be inflated.
  const struct {
    const char* what;
    int method;
    char fill;
  } damages[] = {{"checksum", 0, '\x55'}, {"inflate", Z_DEFLATED, '\xFF'}};
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    const std::string path = folder / (std::string(damage.what) + ".apk");
    WriteZip(path, {{kIcon, PngBytes(64, 64, kRed), damage.method}});
    SkinImage* intact = LoadPackageIcon(platform::FromUtf8(path));
    ASSERT_NE(intact, nullptr) << "fixture is readable before damage";
    delete intact;
    DamageFirstEntry(path, damage.fill);
    EXPECT_EQ(LoadPackageIcon(platform::FromUtf8(path)), nullptr);
  }
}

TEST(PackageIcon, PathsThatAreNoArchiveGiveNoIcon) {
  ScratchFolder folder;
  WriteFile(folder / "text.apk", std::string(4000, 'a'));
  WriteFile(folder / "picture.apk", PngBytes(32, 32, kRed));
  WriteFile(folder / "empty.apk", "");
  const std::string paths[] = {
      folder / "missing.apk", folder / "text.apk", folder / "picture.apk",
      folder / "empty.apk",   folder / "",         "http://127.0.0.1:8002/Quorvex.apk",
  };
  const int descriptorsBefore = OpenDescriptors();
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LoadPackageIcon(platform::FromUtf8(path)), nullptr);
  }
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

TEST(PackageIcon, ReadsPathsWithChineseNames) {
  ScratchFolder folder;
  const std::string path = folder / "应用 商店.apk";
  WriteZip(path, {{kIcon, PngBytes(40, 40, kBlue)}});
  SkinImage* icon = LoadPackageIcon(platform::FromUtf8(path));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(CentrePixel(*icon), kBlue);
  delete icon;
}

// Sets the uncompressed size that both headers of the archive's first entry
// declare, as a crafted archive may.
void DeclareFirstEntrySize(const std::string& path, std::uint32_t size) {
  std::string bytes = ReadFile(path);
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  put32(22);  // local header
  const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  put32(central + 24);
  WriteFile(path, bytes);
}

// A picture decoder stops at the picture's end, so zeros after a real icon
// make an entry of any size that still decodes: a bomb shaped like an icon.
TEST(PackageIcon, AnEntryAboveTheCapIsSkippedUnread) {
  ScratchFolder folder;
  const std::string png = PngBytes(48, 48, kRed);
  const struct {
    const char* what;
    std::size_t size;
    bool hasIcon;
  } cases[] = {
      {"a real icon", png.size(), true},
      {"padded to the cap", kMaxIconEntryBytes, true},
      {"one byte above the cap", kMaxIconEntryBytes + 1, false},
      {"ten times the cap", 10 * kMaxIconEntryBytes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder / "bomb.apk";
    WriteZip(path, {{kIcon, png + std::string(c.size - png.size(), '\0')}});
    SkinImage* icon = LoadPackageIcon(platform::FromUtf8(path));
    EXPECT_EQ(icon != nullptr, c.hasIcon);
    delete icon;
  }
}

// A small entry can still decode into hundreds of megabytes: the size in the
// PNG's header is checked before anything is decoded. A picture whose size
// cannot be read without decoding it (any other format) is refused.
TEST(PackageIcon, APictureOfMorePixelsThanTheBoundIsSkippedUndecoded) {
  const std::string bomb = ClearPngBytes(5600, 5600);
  ASSERT_LT(bomb.size(), 200u * 1024u);  // as small as the one reported
  std::string bitmap("BM", 2);           // a 1 x 1 BMP, which both decoders read
  for (std::uint32_t value : {58u, 0u, 54u, 40u, 1u, 1u}) {
    for (int i = 0; i < 4; ++i) bitmap += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  bitmap += std::string("\x01\x00\x18\x00", 4) + std::string(24, '\0') + std::string("\x20\x40\xE0\x00", 4);
  const struct {
    const char* what;
    std::string png;
    bool hasIcon;
  } cases[] = {
      {"5600 x 5600", bomb, false},
      {"at the bound", ClearPngBytes(4096, 1024), true},
      {"one row more", ClearPngBytes(4096, 1025), false},
      {"not a PNG", bitmap, false},
  };
  ScratchFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder / "large.apk";
    WriteZip(path, {{kIcon, c.png}});
    SkinImage* icon = LoadPackageIcon(platform::FromUtf8(path));
    EXPECT_EQ(icon != nullptr, c.hasIcon);
    delete icon;
  }
}

TEST(PackageIcon, AnEntryThatDeclaresGigabytesIsNeverAllocated) {
  ScratchFolder folder;
  const std::string path = folder / "declared.apk";
  WriteZip(path, {{kIcon, PngBytes(48, 48, kRed), 0}});
  platform::MemoryStream* intact = ReadPackageIconEntry(platform::FromUtf8(path));
  ASSERT_NE(intact, nullptr) << "fixture is readable before its size is changed";
  intact->Release();
  // 3 GiB would be allocated before the read found the data short; under
  // the sanitizer such an allocation ends the test.
  DeclareFirstEntrySize(path, 0xC0000000u);
  EXPECT_EQ(ReadPackageIconEntry(platform::FromUtf8(path)), nullptr);
  EXPECT_EQ(LoadPackageIcon(platform::FromUtf8(path)), nullptr);
}

TEST(PackageIcon, APipeHandedOverAsAPackageGivesNoIconWithoutWaiting) {
  ScratchFolder folder;
  tests_support::PlantedPipe pipe(folder / "pipe.apk");
  ASSERT_TRUE(pipe.made());
  EXPECT_EQ(pipe.CallBounded([&] { return LoadPackageIcon(platform::FromUtf8(pipe.path())); }), nullptr);
  EXPECT_FALSE(pipe.Released()) << "waited on the pipe";
}

platform::MemoryStream* StreamOf(const std::string& bytes) {
  return platform::MemoryStream::CreateCopy(bytes.data(), bytes.size());
}

TEST(SkinImageTest, LoadsAndMakesThumbnailsThatOutliveTheOriginal) {
  platform::MemoryStream* stream = StreamOf(PngBytes(20, 10, kRed));
  ASSERT_NE(stream, nullptr);
  SkinImage* image = SkinImage::Load(stream);
  stream->Release();  // the picture does not depend on the stream
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->status, platform::kImageOk);
  EXPECT_EQ(platform::ImageWidth(image->handle), 20);
  EXPECT_EQ(platform::ImageHeight(image->handle), 10);

  SkinImage* thumbnail = image->Thumbnail(7, 30);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_NE(thumbnail->handle, image->handle);
  delete image;  // the thumbnail survives its original
  EXPECT_EQ(thumbnail->status, platform::kImageOk);
  EXPECT_EQ(platform::ImageWidth(thumbnail->handle), 7);
  EXPECT_EQ(platform::ImageHeight(thumbnail->handle), 30);
  EXPECT_EQ(test_pictures::ImagePixel(thumbnail->handle, 3, 15), kRed);
  delete thumbnail;
}

TEST(SkinImageTest, UndecodablePictureKeepsAFailedStatusThroughThumbnails) {
  platform::MemoryStream* stream = StreamOf("not a picture");
  SkinImage* image = SkinImage::Load(stream);
  stream->Release();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->handle, nullptr);
  EXPECT_NE(image->status, platform::kImageOk);

  // A thumbnail of nothing fails; both objects carry the failure.
  image->status = platform::kImageOk;
  SkinImage* thumbnail = image->Thumbnail(32, 32);
  ASSERT_NE(thumbnail, nullptr);
  EXPECT_EQ(thumbnail->handle, nullptr);
  EXPECT_NE(thumbnail->status, platform::kImageOk);
  EXPECT_EQ(image->status, thumbnail->status);
  delete thumbnail;
  delete image;
}

TEST(SkinResources, StreamHoldsACopyOfTheResource) {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  ASSERT_TRUE(platform::FindRawResource(2001, data, size));
  platform::MemoryStream* stream = OpenResourceStream(2001);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->Size(), size);
  EXPECT_NE(stream->Data(), data);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->Data()), 64),
            std::string(reinterpret_cast<const char*>(data), 64));
  stream->Release();

  EXPECT_EQ(OpenResourceStream(1999), nullptr);
  EXPECT_EQ(LoadSkinImage(1999), nullptr);
}

TEST(SkinResources, ResourceThatIsNoPictureStillGivesAnImageWithoutPicture) {
  // The tool executable is embedded too, and decodes to nothing.
  SkinImage* image = LoadSkinImage(2001);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->handle, nullptr);
  EXPECT_NE(image->status, platform::kImageOk);
  delete image;
}

TEST(SkinResources, EverySkinPictureDecodesAtItsSize) {
  const struct {
    std::uint16_t id;
    int width, height;
  } skin[] = {
      {2004, 402, 105},
      {2005, 32, 32},
      {2006, 32, 32},
      {2007, 32, 32},
      {2008, 32, 32},
      {2009, 32, 32},
      {2010, 11, 12},
      {2011, 11, 12},
      {2012, 11, 12},
      {2013, 11, 12},
      {2014, 11, 12},
      {2015, 188, 44},
      {2016, 40, 34},
      {2017, 40, 34},
      {2018, 40, 34},
      {2019, 40, 34},
#ifndef _WIN32
      // Windows keeps the application icon as an icon group, not as a picture.
      {128, 256, 256},
#endif
  };
  for (const auto& expected : skin) {
    SCOPED_TRACE(expected.id);
    SkinImage* image = LoadSkinImage(expected.id);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->status, platform::kImageOk);
    EXPECT_EQ(platform::ImageWidth(image->handle), expected.width);
    EXPECT_EQ(platform::ImageHeight(image->handle), expected.height);
    delete image;
  }
}

TEST(SkinResources, DotsGrowBrighterAndBackgroundIsClearBesideTheLogo) {
  int previous = -1;
  for (std::uint16_t id = 2010; id <= 2014; ++id) {
    SkinImage* dot = LoadSkinImage(id);
    const QRgb centre = test_pictures::ImagePixel(dot->handle, 5, 6);
    EXPECT_EQ(Alpha(centre), 255);
    EXPECT_EQ(Red(centre), 51 * (id - 2009)) << id;
    EXPECT_EQ(Alpha(test_pictures::ImagePixel(dot->handle, 0, 0)), 0) << "soft edge";
    EXPECT_GT(Red(centre), previous);
    previous = Red(centre);
    delete dot;
  }
  SkinImage* background = LoadSkinImage(2004);
  EXPECT_EQ(Alpha(test_pictures::ImagePixel(background->handle, 250, 10)), 0);    // beside the logo
  EXPECT_EQ(Alpha(test_pictures::ImagePixel(background->handle, 200, 60)), 255);  // the panel
  delete background;
}

}  // namespace
