// FileChecksum throughput over a 256 MiB file next to zlib's crc32 over the
// same bytes, read the same way (32768-byte pieces from the page cache), and
// both over the bytes already in memory. Ends with a summary in MB/s (10^6
// bytes per second) and the ratio. Build without sanitizers, e.g.
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build-bench --target benchmark_deploy
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "deploy/checksum.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// 256 MiB is 268,435,456 bytes: an exact multiple of the piece size (8192 pieces), so the memory
// loops feed only whole pieces, and a multiple of 8 for MakeFile's fill.
constexpr std::size_t kFileBytes = 256u << 20;
constexpr std::size_t kPieceBytes = 32768;

// Set once by MakeFile before any benchmark runs; gBytes holds the same bytes that the file holds.
std::string gFolder;
std::string gPath;
std::vector<unsigned char> gBytes;

// Reports file size times iterations as bytes processed. The MB/s counter is iteration-invariant,
// so the library multiplies 268.435456 by the iteration count and divides by the time: at 0.1 s
// per iteration it shows about 2684 MB/s.
void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileBytes));
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(kFileBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void FileChecksum256MiB(benchmark::State& state) {
  const std::u16string path = platform::FromUtf8(gPath);
  for (auto _ : state) {
    // A result of 0 is taken as failure.
    const std::uint32_t value = FileChecksum(path);
    if (value == 0) state.SkipWithError("FileChecksum failed");
    benchmark::DoNotOptimize(value);
  }
  SetBytes(state);
}

// Reads the file in the same 32768-byte pieces as FileChecksum. The loop stops at the first Read
// that returns 0 or less. crc32(0, nullptr, 0) gives zlib's starting value.
void ZlibCrc32File256MiB(benchmark::State& state) {
  const std::u16string path = platform::FromUtf8(gPath);
  std::vector<unsigned char> buffer(kPieceBytes);
  for (auto _ : state) {
    platform::File file;
    if (!file.OpenRead(path)) state.SkipWithError("open failed");
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
      const long n = file.Read(buffer.data(), buffer.size());
      if (n <= 0) break;
      crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
    }
    benchmark::DoNotOptimize(crc);
  }
  SetBytes(state);
}

// Feeds the in-memory bytes 8192 pieces at a time from kChecksumStart, with no file access, so
// only the computation is timed.
void ChecksumUpdateMemory256MiB(benchmark::State& state) {
  for (auto _ : state) {
    std::uint32_t running = kChecksumStart;
    for (std::size_t done = 0; done < gBytes.size(); done += kPieceBytes) {
      running = ChecksumUpdate(running, gBytes.data() + done, static_cast<std::int32_t>(kPieceBytes));
    }
    benchmark::DoNotOptimize(running);
  }
  SetBytes(state);
}

void ZlibCrc32Memory256MiB(benchmark::State& state) {
  for (auto _ : state) {
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t done = 0; done < gBytes.size(); done += kPieceBytes) {
      crc = crc32(crc, gBytes.data() + done, static_cast<uInt>(kPieceBytes));
    }
    benchmark::DoNotOptimize(crc);
  }
  SetBytes(state);
}

// Rates are per CPU second (the process's user and system time), which other
// work on a shared machine disturbs less than the wall clock.
BENCHMARK(FileChecksum256MiB)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(ZlibCrc32File256MiB)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(ChecksumUpdateMemory256MiB)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(ZlibCrc32Memory256MiB)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

// Keeps each benchmark's best MB/s over its repetitions for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Tabular output prints each counter, MB/s included, as its own column.
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}
  // Keeps the normal console output. Aggregate rows and runs that hit an error are skipped, so
  // each entry is the highest single repetition. A name's first value starts from the map's
  // default 0.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("MB/s");
      if (it == run.counters.end() || run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      double& best = rates[run.run_name.function_name];
      if (it->second.value > best) best = it->second.value;
    }
  }
  // Keyed by benchmark function name, for example "FileChecksum256MiB".
  std::map<std::string, double> rates;
};

// Makes a unique folder under the system temporary path. It fills gBytes with 64-bit random draws,
// each spread over 8 bytes low byte first. The fixed seed gives the same bytes every run. It then
// writes them to package.bin.
bool MakeFile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvan-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return false;
  gFolder = pattern;
  gPath = gFolder + "/package.bin";
  gBytes.resize(kFileBytes);
  std::mt19937_64 random(2001);
  for (std::size_t i = 0; i < kFileBytes; i += 8) {
    const std::uint64_t v = random();
    for (int k = 0; k < 8; ++k) gBytes[i + k] = static_cast<unsigned char>(v >> (8 * k));
  }
  std::ofstream out(gPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(gBytes.data()), static_cast<std::streamsize>(gBytes.size()));
  out.close();
  // The stream state after close reflects both the write and the close; false also comes from a
  // failed mkdtemp.
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize parses the benchmark library's flags before any work is done.
  benchmark::Initialize(&argc, argv);
  if (!MakeFile()) {
    std::fprintf(stderr, "cannot write the 256 MiB test file\n");
    return 1;
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::error_code ignored;
  // The error_code overload means a failed removal is ignored instead of throwing.
  std::filesystem::remove_all(gFolder, ignored);

  // A benchmark that never ran or always failed reads as 0, and the ratios below then print 0
  // rather than dividing by zero.
  auto rate = [&](const char* name) {
    const auto it = reporter.rates.find(name);
    return it == reporter.rates.end() ? 0.0 : it->second;
  };
  const double file = rate("FileChecksum256MiB"), zlibFile = rate("ZlibCrc32File256MiB");
  const double memory = rate("ChecksumUpdateMemory256MiB"), zlibMemory = rate("ZlibCrc32Memory256MiB");
  std::printf("\nBest of 5 (MB/s = 10^6 bytes per CPU second):\n");
  std::printf("FileChecksum over a 256 MiB file: %.0f MB/s; zlib crc32 over the same file: %.0f MB/s (x%.2f)\n", file,
              zlibFile, zlibFile > 0 ? file / zlibFile : 0.0);
  std::printf("ChecksumUpdate in memory:         %.0f MB/s; zlib crc32 in memory:         %.0f MB/s (x%.2f)\n", memory,
              zlibMemory, zlibMemory > 0 ? memory / zlibMemory : 0.0);
  benchmark::Shutdown();
  return 0;
}
