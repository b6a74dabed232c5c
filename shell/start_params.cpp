/*
 * Reads channel start parameters from key = value lines of a UTF-16LE text file into one
 * TChannelParams, and parses the program's command line. A key table, built once on first use,
 * binds each key of platform::kStartKeys, by its index, to the member it sets; the program aborts
 * there if a binding is missing or of the wrong kind. ReadChannelParamFile decodes the file into
 * lines and passes each one to ParseChannelParamLine. That function finds the line's key, converts
 * the value by the key's kind, and records in the set, by key index, whether the value was taken.
 * CCommandLineInfoEx collects the start file, screenshot path, help request and first file name
 * from the arguments.
 */
#include "shell/start_params.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>

#include "platform/start_keys.h"
#include "platform/text.h"

namespace shell {
namespace {

// One key of the table, with the accessor that reaches its member. Only the accessor of the key's
// own kind can be set, because at() aborts on any other.
struct TKeyEntry {
  TParamKey key;
  // The member the key sets, by kind.
  std::function<std::int32_t&(TChannelParams&)> number;
  std::function<std::uint8_t&(TChannelParams&)> flag;
  std::function<std::string&(TChannelParams&)> text;
};

// Binds every key of the table to the member it sets; a key's place in the
// list is its number in the table.
std::vector<TKeyEntry> BuildKeys() {
  // Entries start with names and kinds copied from the table, in its order, and no accessors.
  std::vector<TKeyEntry> k(platform::kStartKeys.size());
  for (std::size_t i = 0; i < k.size(); ++i)
    k[i].key = {platform::kStartKeys[i].name, platform::kStartKeys[i].kind};
  auto at = [&](int index, TParamKind kind) -> TKeyEntry& {
    // A member bound to no key or to a key of another kind is this list's
    // fault: the program does not start with it.
    if (index < 0 || static_cast<std::size_t>(index) >= k.size()) std::abort();
    TKeyEntry& e = k[static_cast<std::size_t>(index)];
    if (e.key.kind != kind) std::abort();
    return e;
  };
  // Each binder stores a lambda that applies a member pointer to whatever TChannelParams it is
  // given, so one table serves any params object.
  auto num = [&](int index, std::int32_t TChannelParams::*m) {
    at(index, TParamKind::Number).number = [m](TChannelParams& p) -> std::int32_t& { return p.*m; };
  };
  auto flg = [&](int index, std::uint8_t TChannelParams::*m) {
    at(index, TParamKind::Flag).flag = [m](TChannelParams& p) -> std::uint8_t& { return p.*m; };
  };
  auto str = [&](int index, std::string TChannelParams::*m) {
    at(index, TParamKind::String).text = [m](TChannelParams& p) -> std::string& { return p.*m; };
  };
  // Binds element i of an eight-element array to the group's i-th key.
  auto str8 = [&](platform::TStartKeyGroup group, std::array<std::string, 8> TChannelParams::*m) {
    for (std::size_t i = 0; i < 8; ++i)
      at(group.At(i), TParamKind::String).text = [m, i](TChannelParams& p) -> std::string& {
        return (p.*m)[i];
      };
  };
  // Binds element i of a four-element array to the group's i-th key.
  auto flg4 = [&](platform::TStartKeyGroup group, std::array<std::uint8_t, 4> TChannelParams::*m) {
    for (std::size_t i = 0; i < 4; ++i)
      at(group.At(i), TParamKind::Flag).flag = [m, i](TChannelParams& p) -> std::uint8_t& {
        return (p.*m)[i];
      };
  };
  using P = TChannelParams;
  using platform::StartKey;
  using platform::StartKeyGroup;
  num(StartKey("ch_nDecoderID"), &P::ch_nDecoderID);
  flg(StartKey("ch_bIsServerDecoder"), &P::ch_bIsServerDecoder);
  flg(StartKey("ch_bIsClientDecoder"), &P::ch_bIsClientDecoder);
  flg(StartKey("ch_bEnableSocketServClient"), &P::ch_bEnableSocketServClient);
  str(StartKey("ch_sIPAddressServer"), &P::ch_sIPAddressServer);
  str(StartKey("ch_sNetworkID_Server"), &P::ch_sNetworkID_Server);
  str8(StartKeyGroup("ch_sNetworkID_Client"), &P::ch_sNetworkID_Client);
  str8(StartKeyGroup("ch_sClientDir_Inp"), &P::ch_sClientDir_Inp);
  str8(StartKeyGroup("ch_sClientDir_Out"), &P::ch_sClientDir_Out);
  str8(StartKeyGroup("ch_sIniFileH264_Client"), &P::ch_sIniFileH264_Client);
  str8(StartKeyGroup("ch_sServer_ClientDir"), &P::ch_sServer_ClientDir);
  flg(StartKey("ch_bEnableDecoderOOV"), &P::ch_bEnableDecoderOOV);
  str(StartKey("ch_sSysDirOOV"), &P::ch_sSysDirOOV);
  str(StartKey("ch_sIniFileOOV"), &P::ch_sIniFileOOV);
  str(StartKey("ch_sSrcDirOOV"), &P::ch_sSrcDirOOV);
  str(StartKey("ch_sOOVSFileIn"), &P::ch_sOOVSFileIn);
  str(StartKey("ch_sOOVSFileOut"), &P::ch_sOOVSFileOut);
  flg(StartKey("ch_bEnableVideoOOV"), &P::ch_bEnableVideoOOV);
  flg(StartKey("ch_bEnableFtpSource"), &P::ch_bEnableFtpSource);
  flg(StartKey("ch_bEnableDecoderH264"), &P::ch_bEnableDecoderH264);
  str(StartKey("ch_sSysDirH264"), &P::ch_sSysDirH264);
  str(StartKey("ch_sIniFileH264"), &P::ch_sIniFileH264);
  str(StartKey("ch_sSrcFileH264"), &P::ch_sSrcFileH264);
  flg(StartKey("ch_bEnableVideoH264"), &P::ch_bEnableVideoH264);
  flg(StartKey("ch_bEnableSaveDecodedFramesYUV"), &P::ch_bEnableSaveDecodedFramesYUV);
  flg(StartKey("ch_bEnableSaveDecodedFramesBmp"), &P::ch_bEnableSaveDecodedFramesBmp);
  flg4(StartKeyGroup("ch_bEnableProcess"), &P::ch_bEnableProcess);
  flg4(StartKeyGroup("ch_bEnableClientProcess"), &P::ch_bEnableClientProcess);
  flg(StartKey("ch_bEnable2XImage"), &P::ch_bEnable2XImage);
  flg(StartKey("ch_bEnableDecoderMpeg2"), &P::ch_bEnableDecoderMpeg2);
  num(StartKey("ch_nDecoderCtrlPeriod"), &P::ch_nDecoderCtrlPeriod);
  num(StartKey("ch_nDecoderRequestToStopPeriod"), &P::ch_nDecoderRequestToStopPeriod);
  num(StartKey("ch_nDecoderVideoOutPeriod"), &P::ch_nDecoderVideoOutPeriod);
  num(StartKey("ch_nDecoderVideoOutDelay"), &P::ch_nDecoderVideoOutDelay);
  num(StartKey("ch_nFramesCount_RQ"), &P::ch_nFramesCount_RQ);
  str(StartKey("ch_sFtpSiteAddr"), &P::ch_sFtpSiteAddr);
  str(StartKey("ch_sFtpUserName"), &P::ch_sFtpUserName);
  str(StartKey("ch_sFtpPassword"), &P::ch_sFtpPassword);
  str(StartKey("ch_sRemoteFile"), &P::ch_sRemoteFile);
  str(StartKey("ch_sLocalFile"), &P::ch_sLocalFile);
  num(StartKey("ch_nDelayFtpBuffer"), &P::ch_nDelayFtpBuffer);
  // Every key of the table sets a member.
  for (const TKeyEntry& e : k)
    if (!e.number && !e.flag && !e.text) std::abort();
  return k;
}

// Built on the first call and kept for the rest of the run; C++ runs this initialisation once,
// even when several threads make the first call.
const std::vector<TKeyEntry>& Keys() {
  static const std::vector<TKeyEntry> keys = BuildKeys();
  return keys;
}

// ASCII only: every other byte, UTF-8 bytes included, is left as it is.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The matching rule of keys and flag words: `text` begins with `word` without
// regard to case, and the character after it is not in 'A'..'z'.
bool MatchesWord(std::string_view text, std::string_view word) {
  // For example, "ch_nDecoderID=5" matches the key ch_nDecoderID because '=' (61) is below 65,
  // while "FALSEHOOD" does not match the word FALSE because 'H' lies within 65..122.
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Upper(text[i]) != Upper(word[i])) return false;
  if (text.size() == word.size()) return true;
  const auto next = static_cast<unsigned char>(text[word.size()]);
  return next < 65 || next > 122;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "%d": leading white space, an optional sign, decimal digits. A number
// outside 32 bits is not a number.
bool ReadNumber(std::string_view v, std::int32_t& out) {
  // Skips the white space that isspace reports in the C locale: space, tab, line feed, vertical
  // tab, form feed and carriage return.
  std::size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || (v[i] >= '\t' && v[i] <= '\r'))) ++i;
  v.remove_prefix(i);
  if (!v.empty() && v[0] == '+') {
    // from_chars takes no '+'; after it only digits may follow ("+-5" is
    // not a number).
    v.remove_prefix(1);
    if (v.empty() || v[0] < '0' || v[0] > '9') return false;
  }
  std::int32_t n = 0;
  // from_chars reads an optional '-' and decimal digits. A value beyond the 32-bit range fails
  // with result_out_of_range, so "3000000000" is rejected. Trailing text is left unread, so "12
  // ;x" gives 12.
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end == v.data()) return false;
  out = n;
  return true;
}

// Periods are divided by; a period of 0 is not a valid value.
bool IsPeriodKey(int index) {
  // Compares the line's key index with the indexes of the three period keys.
  return index == platform::StartKey("ch_nDecoderCtrlPeriod") ||
         index == platform::StartKey("ch_nDecoderRequestToStopPeriod") ||
         index == platform::StartKey("ch_nDecoderVideoOutPeriod");
}

}  // namespace

const std::vector<TParamKey>& ChannelParamKeys() {
  // Names and kinds in table order, copied once from the bound keys; building this list builds
  // Keys() first and so runs its checks.
  static const std::vector<TParamKey> keys = [] {
    std::vector<TParamKey> out;
    for (const auto& e : Keys()) out.push_back(e.key);
    return out;
  }();
  return keys;
}

void ParseChannelParamLine(std::string_view line, TAppParams& params, TChannelParamsSet& set) {
  // A NUL ends the line, as it ends a C string.
  if (auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  // Lines that do not start with an ASCII letter, such as blank or comment lines, are skipped, as
  // are lines without '='. The value starts after the '=' and any blanks or tabs.
  if (line.empty() || !IsLetter(line[0])) return;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::size_t vs = eq + 1;
  while (vs < line.size() && IsBlank(line[vs])) ++vs;
  const std::string_view value = line.substr(vs);

  const auto& keys = Keys();
  for (std::size_t index = 0; index < keys.size(); ++index) {
    const TKeyEntry& e = keys[index];
    // The key is matched against the whole line, so blanks between key and '=' are allowed:
    // "ch_nDecoderID  = 5" matches because the character after the name is a blank.
    if (!MatchesWord(line, e.key.name)) continue;
    const int i = static_cast<int>(index);
    TChannelParams& p = params.channel;
    switch (e.key.kind) {
      case TParamKind::Number: {
        std::int32_t n = 0;
        // A number that cannot be read, or a zero for a period key, leaves the member as it was
        // and marks the key as failed in the set.
        const bool ok = ReadNumber(value, n) && !(IsPeriodKey(i) && n == 0);
        if (ok) e.number(p) = n;
        set.Set(i, ok);
        break;
      }
      case TParamKind::Flag: {
        bool ok = true;
        // Case is ignored, and the word must end the value or be followed by a non-letter. So
        // "Yes", "true" followed by a line end, and "0 ; off" are taken, while "2" or "on" fail
        // and leave the member unchanged.
        if (MatchesWord(value, "0") || MatchesWord(value, "NO") || MatchesWord(value, "FALSE"))
          e.flag(p) = 0;
        else if (MatchesWord(value, "1") || MatchesWord(value, "YES") || MatchesWord(value, "TRUE"))
          e.flag(p) = 1;
        else
          ok = false;
        set.Set(i, ok);
        break;
      }
      case TParamKind::String: {
        // The value ends at the first blank, tab, line end, comma or semicolon, so "/data/in, x"
        // gives "/data/in". An empty value keeps the member and fails the key.
        const std::size_t end = value.find_first_of("\t\n\f\r ,;");
        const std::string_view s = value.substr(0, end);
        if (!s.empty()) e.text(p) = std::string(s);
        set.Set(i, !s.empty());
        break;
      }
    }
    return;  // the first key that matches is the line's key
  }
}

// Gives CannotOpen when the path is not a regular file or cannot be read. An empty file counts as
// read with nothing set. Text that DetectTextEncoding does not report as UTF-16LE, with or without
// a byte-order mark, gives NotUtf16 and nothing is parsed.
TStartFileStatus ReadChannelParamFile(const std::filesystem::path& path, TAppParams& params,
                                      TChannelParamsSet& set) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return TStartFileStatus::CannotOpen;
  std::vector<std::uint8_t> bytes;
  if (!platform::ReadFileBytes(path, bytes)) return TStartFileStatus::CannotOpen;

  std::size_t pos = 0;
  switch (platform::DetectTextEncoding(bytes.data(), bytes.size())) {
    case platform::TextEncoding::Empty: return TStartFileStatus::Read;
    case platform::TextEncoding::Utf16Le: break;
    // The two bytes of the byte-order mark are skipped.
    case platform::TextEncoding::Utf16LeBom: pos = 2; break;
    default: return TStartFileStatus::NotUtf16;
  }

  // Lines of at most 255 characters, each with its line feed.
  constexpr std::size_t kMaxLine = 255;
  std::u16string piece;
  auto flush = [&] {
    if (!piece.empty()) ParseChannelParamLine(platform::Utf16ToUtf8(piece), params, set);
    piece.clear();
  };
  // Code units are built low byte first from each byte pair, and an odd last byte is ignored. A
  // piece is parsed at each line feed, which it includes, or when it reaches 255 units. For
  // example, a line of 300 units before its line feed is parsed as a 255-unit piece and then as a
  // 46-unit piece holding the rest and the line feed, each as its own line.
  for (; pos + 1 < bytes.size(); pos += 2) {
    const auto c = static_cast<char16_t>(bytes[pos] | (bytes[pos + 1] << 8));
    piece.push_back(c);
    if (c == u'\n' || piece.size() == kMaxLine) flush();
  }
  // This lets the last line end without a line feed.
  flush();
  return TStartFileStatus::Read;
}

std::string StartFileProblemText(const std::filesystem::path& path, TStartFileStatus status) {
  // Only NotUtf16 has a message; every other status gives an empty string.
  if (status != TStartFileStatus::NotUtf16) return {};
  return "The start parameter file\n" + path.string() +
         "\nis not UTF-16 (little-endian) text and was not read.\n"
         "Save it as UTF-16LE (\"Unicode\") text.";
}

void CCommandLineInfoEx::ParseCommandLine(const std::vector<std::string>& args) {
  // args[0] is the program path. Each later argument is a flag, with its '-' removed, if it starts
  // with '-' and has more after it; otherwise it is a plain parameter. A lone "-" is therefore
  // plain, and the argument after "--screenshot" is taken whole even if it starts with '-'.
  if (args.empty()) return;
  m_strProgramPath = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool last = i + 1 == args.size();
    // Only "-" makes a flag: a path beginning with "/" is a path.
    if (!m_expectScreenshot && a.size() > 1 && a[0] == '-')
      ParseParam(std::string_view(a).substr(1), true, last);
    else
      ParseParam(a, false, last);
  }
}

void CCommandLineInfoEx::ParseParam(std::string_view param, bool isFlag, bool /*isLast*/) {
  // Flags arrive without their first '-', so "-screenshot" here is "--screenshot" on the command
  // line, "-help" is "--help", and "h" is "-h".
  if (m_expectScreenshot) {
    m_strScreenshot = std::string(param);
    m_expectScreenshot = false;
    return;
  }
  if (isFlag) {
    if (!param.empty() && (param[0] == 'i' || param[0] == 'I')) {
      // The rest of the argument is the path; the last -i wins.
      m_strStartFile = std::string(param.substr(1));
      m_bHasStartFileFlag = true;
      return;
    }
    if (param == "-screenshot") {
      m_expectScreenshot = true;
      return;
    }
    if (param.rfind("-screenshot=", 0) == 0) {
      // 12 is the length of "-screenshot=", so "--screenshot=shot.png" leaves shot.png.
      m_strScreenshot = std::string(param.substr(12));
      return;
    }
    if (param == "-help" || param == "h") {
      m_bShowHelp = true;
      return;
    }
    m_unknownFlags.emplace_back(param);  // flags nobody knows are ignored
    return;
  }
  // Only the first plain parameter is kept here, and it asks for that file to be opened; later
  // ones change nothing.
  if (m_strFileName.empty()) {
    m_strFileName = std::string(param);
    m_nShellCommand = FileOpen;
  }
}

std::string CommandLineUsage() {
  return "Usage: tovrin [options] [file...]\n"
         "\n"
         "Opens the file in a new media document (up to three more files go into its\n"
         "channels 2 to 4), or an empty document without one.\n"
         "\n"
         "Options:\n"
         "  -i<path>               read the start parameter file <path> (UTF-16LE text)\n"
         "                         after the one beside the program\n"
         "  -h, --help             show this text\n";
}

}  // namespace shell
