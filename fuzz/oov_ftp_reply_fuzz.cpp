// The FTP input's handling of what a server says and sends: reply lines and
// pieces of the stream in any order, then the transfer's end with any
// result, through the same handling and end report as a real download.
// Input: byte 0 picks the transfer's result; then events, each a tag byte
// (bit 0: data, else a reply line; for a reply bits 1-3 pick a common reply
// code put in front and bit 4 adds the line end; for data bit 1 puts a valid
// header in front), a length byte and that many bytes. Checked on every
// input:
//   - the connection's text comes at most once and first, and only then is
//     the copy connected; at most one more text follows, never empty, and no
//     text holds the password;
//   - the local file holds exactly the bytes counted as written, and they
//     read back as a header and whole blocks, as many as were told;
//   - the copy is over afterwards: a consumer's wait returns at once.

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "io/oov/oov_stream_ftp.h"

namespace {

using namespace OOVStream;

constexpr const char* kPassword = "fuzz-pass-7Qx";

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string g_localFile;

const char* const kReplyCodes[8] = {"", "125 ", "150 ", "230 ", "220 ", "550 ", "226 ", "331 "};

class TMemorySource final : public IOovByteSource {
 public:
  explicit TMemorySource(const std::vector<std::uint8_t>& bytes) : m_Bytes(bytes) {}
  std::size_t Read(void* buffer, std::size_t n) override {
    const std::size_t take = n < m_Bytes.size() - m_nPos ? n : m_Bytes.size() - m_nPos;
    if (take) std::memcpy(buffer, m_Bytes.data() + m_nPos, take);
    m_nPos += take;
    return take;
  }

 private:
  const std::vector<std::uint8_t>& m_Bytes;
  std::size_t m_nPos = 0;
};

std::vector<std::uint8_t> ReadFile(const std::string& path, bool& exists) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  exists = f != nullptr;
  if (!f) return bytes;
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::SilenceMessages();
  char folder[] = "/tmp/tovrin-ftp-reply-fuzz-XXXXXX";
  if (!::mkdtemp(folder)) std::abort();
  g_localFile = std::string(folder) + "/copy.oov";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The results a transfer ends with: success and the first hundred codes.
  const int result = data[0] % 100;
  std::vector<TFtpReplayEvent> events;
  for (std::size_t at = 1; at + 2 <= size && events.size() < 64;) {
    const std::uint8_t tag = data[at];
    const std::size_t length = data[at + 1];
    at += 2;
    const std::size_t take = length < size - at ? length : size - at;
    TFtpReplayEvent event;
    event.reply = (tag & 1) == 0;
    if (event.reply) {
      event.bytes = kReplyCodes[(tag >> 1) & 7];
      event.bytes.append(reinterpret_cast<const char*>(data + at), take);
      if (tag & 16) event.bytes += "\r\n";
    } else {
      if (tag & 2) {
        const TOovFileHeader header = DefaultOovHeader();
        event.bytes.assign(reinterpret_cast<const char*>(header.bytes), kHeaderSize);
      }
      event.bytes.append(reinterpret_cast<const char*>(data + at), take);
    }
    events.push_back(std::move(event));
    at += take;
  }

  ::unlink(g_localFile.c_str());
  std::vector<std::string> texts;
  COovFtpDownload download;
  download.SetReport([&](const std::string& text) { texts.push_back(text); });
  TFtpDownloadSettings settings;
  settings.site = "ftp://127.0.0.1:1";
  settings.user = "fuzz";
  settings.password = kPassword;
  settings.remoteFile = "stream.oov";
  settings.localFile = g_localFile;
  TOovFileHeader received;
  download.Replay(settings, events, result, &received);

  // The texts.
  const bool connected = download.Connected();
  std::size_t next = 0;
  if (connected) {
    Check(!texts.empty() && texts[0] == kTextConnected);
    next = 1;
  }
  Check(texts.size() <= next + 1);
  for (std::size_t i = next; i < texts.size(); ++i) Check(!texts[i].empty() && texts[i] != kTextConnected);
  for (const std::string& text : texts) Check(text.find(kPassword) == std::string::npos);

  // The local copy.
  bool exists = false;
  const std::vector<std::uint8_t> copy = ReadFile(g_localFile, exists);
  Check(exists == connected);
  Check(static_cast<std::int64_t>(copy.size()) == download.BytesWritten());
  std::int64_t blocks = 0;
  if (!copy.empty()) {
    TMemorySource source(copy);
    TOovFileHeader header;
    Check(ReadOovHeader(source, header));
    Check(std::memcmp(header.bytes, received.bytes, kHeaderSize) == 0);
    for (;;) {
      std::vector<std::uint8_t> block;
      const TOovResult r = ReadOovBlock(source, block);
      if (r.verdict == TOovVerdict::ENDED) break;
      Check(r.verdict == TOovVerdict::READING);
      ++blocks;
      if (block.size() == 4) {
        Check(source.Read(block.data(), 1) == 0);  // nothing after the last block
        break;
      }
    }
  }
  Check(blocks == download.BlocksWritten());
  Check(!download.Running());
  Check(download.WaitForBlocks(blocks, std::chrono::hours(1)) == blocks);
  return 0;
}
