// Copying an OOV stream from a loopback FTP server into a local file, beside
// curl fetching the same file from the same server: a 100 MB stream of 1 MB
// blocks (MB/s, CPU ms of the copying thread) and about 100 MB of 100-byte
// blocks (the cost per block: framing, write, count).

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/run_beside.h"
#include "io/oov/oov_stream_ftp.h"
#include "tests/engine/ftp_server.h"

namespace {

namespace fs = std::filesystem;

// A stream to serve: its file name, how many blocks and each block's payload size.
struct TStream {
  const char* name;
  std::size_t blocks;
  std::size_t payload;
};
// 100 blocks of 1,000,000 bytes against 1,000,000 blocks of 100 bytes: about the same bytes with
// 10,000 times the block count.
constexpr TStream kLarge = {"s100.oov", 100, 1000000};
constexpr TStream kSmall = {"s100small.oov", 1000000, 100};

void WriteStream(const fs::path& path, const TStream& stream) {
  // A 64-byte header. The eight words fill bytes 0..31 little-endian; the 8-byte tag then
  // overwrites bytes 4..11, which the second and third words had set.
  std::vector<std::uint8_t> header(64, 0);
  const std::uint32_t words[] = {64, 0, 0, 100, 7, 10, 13, 16};
  for (int i = 0; i < 8; ++i)
    for (int b = 0; b < 4; ++b)
      header[static_cast<std::size_t>(i * 4 + b)] = static_cast<std::uint8_t>(words[i] >> (8 * b));
  std::memcpy(header.data() + 4, "Qelvorin", 8);
  // Each block starts with its own little-endian size, which counts those 4 bytes. A 100-byte
  // payload gives 104. The payload bytes are i × 7 truncated to a byte.
  std::vector<std::uint8_t> block(4 + stream.payload);
  const auto size = static_cast<std::uint32_t>(block.size());
  for (int b = 0; b < 4; ++b) block[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(size >> (8 * b));
  for (std::size_t i = 4; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  std::FILE* out = std::fopen(path.string().c_str(), "wb");
  // If the file cannot be opened, nothing is written.
  if (!out) return;
  std::fwrite(header.data(), 1, header.size(), out);
  for (std::size_t i = 0; i < stream.blocks; ++i) std::fwrite(block.data(), 1, block.size(), out);
  std::fclose(out);
}

// The server and its streams, made once for the program.
struct TSetup {
  // The process id keeps concurrent runs apart. The output directory is a sibling, not inside the
  // served root.
  fs::path root = fs::temp_directory_path() / ("tovrin-oov-bench-" + std::to_string(::getpid()));
  fs::path out = root.string() + "-out";
  std::unique_ptr<ftp_test::TFtpServer> server;
  TSetup() {
    fs::create_directories(root);
    fs::create_directories(out);
    WriteStream(root / kLarge.name, kLarge);
    WriteStream(root / kSmall.name, kSmall);
    // The server starts only after both streams are written into its root.
    server = std::make_unique<ftp_test::TFtpServer>(root);
  }
  ~TSetup() {
    // The server is stopped before its directories are removed.
    server.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::remove_all(out, ec);
  }
};

TSetup& Setup() {
  // A function-local static builds the setup once, on first use, and tears it down at program
  // exit.
  static TSetup setup;
  return setup;
}

// CPU time of the calling thread only, so curl's process and the server's work are not counted.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_CopyBesideCurl(benchmark::State& state, const TStream& stream) {
  TSetup& setup = Setup();
  if (!setup.server->Started()) {
    state.SkipWithError("the loopback FTP server did not start");
    return;
  }
  OOVStream::COovFtpDownload download;
  download.SetReport([](const std::string&) {});
  OOVStream::TFtpDownloadSettings settings;
  settings.site = setup.server->Site();
  settings.user = ftp_test::kUser;
  settings.password = ftp_test::kPassword;
  settings.remoteFile = stream.name;
  settings.localFile = (setup.out / "ours.oov").string();
  // `--ftp-port -` makes curl use active FTP on the control connection's address.
  const std::string curl = "curl -s --ftp-port - -u " + std::string(ftp_test::kUser) + ":" +
                           ftp_test::kPassword + " -o " + (setup.out / "curl.oov").string() + " " +
                           setup.server->Site() + "/" + stream.name;
  double cpuMs = 0;
  double wallMs = 0;
  std::int64_t runs = 0;
  bench_support::RunBeside(
      state,
      [&] {
        // Wall and CPU time cover only Run. CloseLocalFile and the block check come after the
        // clock stops.
        const double cpu = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        download.Run(settings);
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        cpuMs += ThreadCpuMs() - cpu;
        ++runs;
        download.CloseLocalFile();
        // Succeeds only if the copy wrote exactly the stream's block count.
        return download.BlocksWritten() == static_cast<std::int64_t>(stream.blocks);
      },
      [&] {
        // A nonzero exit marks the benchmark failed without stopping the loop.
        if (std::system(curl.c_str()) != 0) state.SkipWithError("curl failed");
      },
      "curl", "the copy did not take every block");
  if (runs > 0) {
    // Total file size in MB: 100 × 1,000,004 + 64 bytes is about 100.0 MB for the large stream,
    // and 1,000,000 × 104 + 64 is about 104.0 MB for the small.
    const double mb = static_cast<double>(stream.blocks * (stream.payload + 4) + 64) / 1e6;
    state.counters["MB_per_s"] = mb / (wallMs / static_cast<double>(runs) / 1e3);
    state.counters["cpu_ms"] = cpuMs / static_cast<double>(runs);
    // Mean wall time per run in microseconds, spread over the stream's blocks.
    state.counters["us_per_block"] =
        wallMs * 1e3 / static_cast<double>(runs) / static_cast<double>(stream.blocks);
  }
}

void BM_LargeBlocks(benchmark::State& state) { BM_CopyBesideCurl(state, kLarge); }
void BM_SmallBlocks(benchmark::State& state) { BM_CopyBesideCurl(state, kSmall); }
BENCHMARK(BM_LargeBlocks)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallBlocks)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
