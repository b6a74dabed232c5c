/*
 * Tests how start parameters are read: the fixed table of channel keys, single lines parsed by
 * ParseChannelParamLine, UTF-16 files read by ReadChannelParamFile, and the command line parsed by
 * CCommandLineInfoEx. Parsing writes values into a TAppParams and records which keys took a valid
 * value in a TChannelParamsSet. Those was-set flags are looked up by key number, which is the
 * key's index in ChannelParamKeys. The tests check the table order, the value rules for each kind
 * of key, that later lines win, how files are encoded and split, and how a second file is laid
 * over the first.
 */
#include "shell/start_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/test_support.h"

using namespace shell;

namespace {

// The records a parse fills, kept together with their was-set flags, so that a test can start from
// empty records or carry an earlier result forward.
struct TParsed {
  TAppParams params;
  TChannelParamsSet set;
};

// Parses the lines in order into one pair of records. `start` is taken by value, so passing an
// earlier result parses more lines on top of a copy of it, as the last-line-wins test does.
TParsed Parse(std::initializer_list<std::string> lines, TParsed start = {}) {
  for (const std::string& l : lines) ParseChannelParamLine(l, start.params, start.set);
  return start;
}

// Encodes the text as UTF-16 little-endian, with or without a byte-order mark, because
// ReadChannelParamFile rejects 8-bit files as NotUtf16.
void WriteUtf16(const std::filesystem::path& path, const std::string& text, bool bom) {
  tovrin_test::WriteAll(path, platform::EncodeUtf16Le(text, bom));
}

// Finds a key by exact name with a linear search. It returns the key's index, which is also the
// number that IsSet takes, or -1 when no key has that name.
int IndexOf(const char* key) {
  const auto& keys = ChannelParamKeys();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (std::string(keys[i].name) == key) return static_cast<int>(i);
  return -1;
}

}  // namespace

// These are spot checks at group boundaries. The table starts with 6 single keys followed by 5
// groups of 8, so the client-network group begins at 6 and the last group ends at 6 + 40 - 1 = 45.
TEST(StartParams, KeysAreTheEightyTwoInTheParsersOrder) {
  const auto& keys = ChannelParamKeys();
  ASSERT_EQ(keys.size(), 82u);
  EXPECT_EQ(IndexOf("ch_nDecoderID"), 0);
  EXPECT_EQ(IndexOf("ch_bIsClientDecoder"), 2);
  EXPECT_EQ(IndexOf("ch_sNetworkID_Client_00"), 6);
  EXPECT_EQ(IndexOf("ch_sServer_ClientDir_07"), 45);
  EXPECT_EQ(IndexOf("ch_bEnableDecoderOOV"), 46);
  EXPECT_EQ(IndexOf("ch_bEnableProcess_00"), 61);
  EXPECT_EQ(IndexOf("ch_bEnableClientProcess_03"), 68);
  EXPECT_EQ(IndexOf("ch_nDecoderCtrlPeriod"), 71);
  EXPECT_EQ(IndexOf("ch_nFramesCount_RQ"), 75);
  EXPECT_EQ(IndexOf("ch_nDelayFtpBuffer"), 81);
}

// Every key's number is its place in this list: the was-set flags are kept
// by number, so no key may move.
TEST(StartParams, EveryKeyKeepsItsNumber) {
  // Builds the full order: 6 singles, then 5 groups of 8 (up to 46), then 15 singles (up to 61),
  // then 2 groups of 4 (up to 69), then 13 singles, giving 82 in all.
  std::vector<std::string> expected = {"ch_nDecoderID",       "ch_bIsServerDecoder",
                                       "ch_bIsClientDecoder", "ch_bEnableSocketServClient",
                                       "ch_sIPAddressServer", "ch_sNetworkID_Server"};
  // The suffix "_0" plus a single digit covers the indices 0 to 7, which is enough because no
  // group has more than 8 members.
  for (const char* group : {"ch_sNetworkID_Client", "ch_sClientDir_Inp", "ch_sClientDir_Out",
                            "ch_sIniFileH264_Client", "ch_sServer_ClientDir"})
    for (int i = 0; i < 8; ++i) expected.push_back(std::string(group) + "_0" + std::to_string(i));
  for (const char* name :
       {"ch_bEnableDecoderOOV", "ch_sSysDirOOV", "ch_sIniFileOOV", "ch_sSrcDirOOV", "ch_sOOVSFileIn",
        "ch_sOOVSFileOut", "ch_bEnableVideoOOV", "ch_bEnableFtpSource", "ch_bEnableDecoderH264",
        "ch_sSysDirH264", "ch_sIniFileH264", "ch_sSrcFileH264", "ch_bEnableVideoH264",
        "ch_bEnableSaveDecodedFramesYUV", "ch_bEnableSaveDecodedFramesBmp"})
    expected.push_back(name);
  for (const char* group : {"ch_bEnableProcess", "ch_bEnableClientProcess"})
    for (int i = 0; i < 4; ++i) expected.push_back(std::string(group) + "_0" + std::to_string(i));
  for (const char* name :
       {"ch_bEnable2XImage", "ch_bEnableDecoderMpeg2", "ch_nDecoderCtrlPeriod",
        "ch_nDecoderRequestToStopPeriod", "ch_nDecoderVideoOutPeriod", "ch_nDecoderVideoOutDelay",
        "ch_nFramesCount_RQ", "ch_sFtpSiteAddr", "ch_sFtpUserName", "ch_sFtpPassword", "ch_sRemoteFile",
        "ch_sLocalFile", "ch_nDelayFtpBuffer"})
    expected.push_back(name);
  ASSERT_EQ(expected.size(), 82u);

  const auto& keys = ChannelParamKeys();
  ASSERT_EQ(keys.size(), expected.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].name, expected[i]) << "key number " << i;
    // The kind follows the name's prefix: ch_n numbers, ch_b flags, ch_s texts.
    const char kind = expected[i][3];
    const TParamKind want =
        kind == 'n' ? TParamKind::Number : (kind == 'b' ? TParamKind::Flag : TParamKind::String);
    EXPECT_EQ(keys[i].kind, want) << expected[i];
  }
}

// Each key alone sets its own was-set flag and no other, and a member of its
// own: no two keys land in the same member.
TEST(StartParams, EachKeySetsItsOwnFlagAndMember) {
  const auto& keys = ChannelParamKeys();
  std::vector<TChannelParams> results;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Each key is given a value its kind accepts: any text for strings and "1" for both numbers
    // and flags.
    const char* value = keys[i].kind == TParamKind::String ? "x" : "1";
    const TParsed p = Parse({std::string(keys[i].name) + " = " + value});
    for (std::size_t j = 0; j < keys.size(); ++j)
      EXPECT_EQ(p.set.IsSet(static_cast<int>(j)), i == j) << keys[i].name << " and key " << j;
    // A key whose value leaves the records equal to empty ones writes no member at all.
    EXPECT_FALSE(p.params.channel == TChannelParams{}) << keys[i].name << " sets nothing";
    // Every parse starts from empty records, so if the result equals an earlier key's result, the
    // two keys wrote the same member.
    for (std::size_t j = 0; j < results.size(); ++j)
      EXPECT_FALSE(results[j] == p.params.channel)
          << keys[i].name << " sets what " << keys[j].name << " sets";
    results.push_back(p.params.channel);
  }
}

// One line each, starting from empty records: the value and flag it leaves.
struct TFlagCase {
  const char* line;
  bool set;
  std::uint8_t value;
};

TEST(StartParams, FlagValues) {
  // The cases show the flag rules. A value starting with 1, TRUE or YES, in any case, stores 1;
  // one starting with 0, FALSE or NO stores 0. A digit, ';', space or line break may follow, so
  // "10" and "YES7" give 1, but a following letter does not ("YESX"). Any other value, or no
  // value, leaves the flag clear. Key names match case-insensitively, tabs separate like spaces,
  // and text between the key and "=" is passed over.
  const TFlagCase cases[] = {
      {"ch_bIsServerDecoder = 1", true, 1},      {"ch_bIsServerDecoder=TRUE", true, 1},
      {"ch_bIsServerDecoder = yes", true, 1},    {"ch_bIsServerDecoder = TRUE \r\n", true, 1},
      {"ch_bIsServerDecoder = 10", true, 1},     {"ch_bIsServerDecoder = YES7", true, 1},
      {"ch_bIsServerDecoder = 0", true, 0},      {"ch_bIsServerDecoder = no", true, 0},
      {"ch_bIsServerDecoder = False;", true, 0}, {"ch_bIsServerDecoder = 00", true, 0},
      {"ch_bIsServerDecoder = on", false, 0},    {"ch_bIsServerDecoder = 2", false, 0},
      {"ch_bIsServerDecoder = YESX", false, 0},  {"ch_bIsServerDecoder =", false, 0},
      {"CH_BISSERVERDECODER\t=\ttrue", true, 1}, {"ch_bIsServerDecoder 1 = 1", true, 1},
  };
  for (const auto& c : cases) {
    const TParsed p = Parse({c.line});
    EXPECT_EQ(p.set.IsSet(platform::StartKey("ch_bIsServerDecoder")), c.set) << c.line;
    EXPECT_EQ(p.params.channel.ch_bIsServerDecoder, c.value) << c.line;
  }
}

TEST(StartParams, NumbersAndStrings) {
  struct TCase {
    const char* line;
    bool set;
    std::int32_t number;
  };
  // A number takes at most one sign, with digits right after it, and stops at the first character
  // that is not a digit, so "12abc" gives 12. A value too large for 32 bits is rejected. A digit
  // right after the key still matches, so "ch_nDecoderID2" sets ch_nDecoderID.
  const TCase numbers[] = {
      {"ch_nDecoderID = 7", true, 7},
      {"ch_nDecoderID=  -12\r\n", true, -12},
      {"ch_nDecoderID = +5", true, 5},
      {"ch_nDecoderID = 12abc", true, 12},
      {"ch_nDecoderID = abc", false, 0},
      {"ch_nDecoderID =", false, 0},
      {"ch_nDecoderID = 99999999999", false, 0},
      {"ch_nDecoderID2 = 3", true, 3},
      {"ch_nDecoderID = +-5", false, 0},
      {"ch_nDecoderID = + 5", false, 0},
      {"ch_nDecoderID = -+5", false, 0},
      {"ch_nDecoderID = +", false, 0},
  };
  for (const auto& c : numbers) {
    const TParsed p = Parse({c.line});
    EXPECT_EQ(p.set.IsSet(platform::StartKey("ch_nDecoderID")), c.set) << c.line;
    EXPECT_EQ(p.params.channel.ch_nDecoderID, c.number) << c.line;
  }
  // A string value ends at the first comma, semicolon, space, tab or line break, so "/srv/my
  // folder/x" keeps only "/srv/my".
  const std::pair<const char*, const char*> strings[] = {
      {"ch_sIPAddressServer = 10.0.0.7,backup", "10.0.0.7"},
      {"ch_sIPAddressServer = 10.0.0.7;comment", "10.0.0.7"},
      {"ch_sIPAddressServer = /srv/my folder/x", "/srv/my"},
      {"ch_sIPAddressServer =\t\thost\tmore", "host"},
      {"ch_sIPAddressServer = host\r\n", "host"},
  };
  for (const auto& [line, value] : strings) {
    const TParsed p = Parse({line});
    EXPECT_TRUE(p.set.IsSet(platform::StartKey("ch_sIPAddressServer"))) << line;
    EXPECT_EQ(p.params.channel.ch_sIPAddressServer, value) << line;
  }
}

TEST(StartParams, LinesThatAreNotKeysChangeNothing) {
  const TParsed empty;
  // None of these lines is read as a key: an empty line, a comment, a leading space, a line with
  // no "=", a letter or underscore straight after the name, an unknown name, or a UTF-8 mark in
  // front of the key. A line must start with the key itself.
  for (const char* line : {"", "; ch_nDecoderID = 4", " ch_nDecoderID = 4", "ch_nDecoderID 4",
                           "ch_nDecoderIDx = 4", "ch_nDecoderID_ = 4", "unknown_key = 4",
                           "\xEF\xBB\xBF"
                           "ch_nDecoderID=4"}) {
    const TParsed p = Parse({line});
    EXPECT_EQ(p.params, empty.params) << line;
    EXPECT_EQ(p.set, empty.set) << line;
  }
}

TEST(StartParams, TheLastLineOfAKeyWinsAndAnInvalidOneOnlyClearsTheFlag) {
  // Of two valid lines for the same key, the later one overwrites the member.
  TParsed p = Parse({"ch_nDecoderCtrlPeriod = 40", "ch_nDecoderCtrlPeriod = -40"});
  EXPECT_EQ(p.params.channel.ch_nDecoderCtrlPeriod, -40);
  EXPECT_TRUE(p.set.IsSet(platform::StartKey("ch_nDecoderCtrlPeriod")));
  // An invalid value keeps the stored -40 but clears the flag the earlier line set. The member
  // keeps its value, yet the key counts as not set.
  p = Parse({"ch_nDecoderCtrlPeriod = x"}, p);
  EXPECT_EQ(p.params.channel.ch_nDecoderCtrlPeriod, -40);
  EXPECT_FALSE(p.set.IsSet(platform::StartKey("ch_nDecoderCtrlPeriod")));
  // The same holds for strings, where an empty value such as ";" is invalid, and for flags, where
  // "maybe" is invalid.
  p = Parse({"ch_sFtpUserName = ann", "ch_sFtpUserName = ;", "ch_bIsClientDecoder = TRUE",
             "ch_bIsClientDecoder = maybe"});
  EXPECT_EQ(p.params.channel.ch_sFtpUserName, "ann");
  EXPECT_FALSE(p.set.IsSet(platform::StartKey("ch_sFtpUserName")));
  EXPECT_EQ(p.params.channel.ch_bIsClientDecoder, 1);
  EXPECT_FALSE(p.set.IsSet(platform::StartKey("ch_bIsClientDecoder")));
}

TEST(StartParams, APeriodOfZeroIsNotAValue) {
  for (const char* key :
       {"ch_nDecoderCtrlPeriod", "ch_nDecoderRequestToStopPeriod", "ch_nDecoderVideoOutPeriod"}) {
    // For these three period keys, 0 counts as invalid: after 33 then 0, the flag ends up clear.
    TParsed p = Parse({std::string(key) + " = 33", std::string(key) + " = 0"});
    const int i = IndexOf(key);
    EXPECT_FALSE(p.set.IsSet(i)) << key;
  }
  // Starting from empty records, the member holds 0 and the flag is still clear, so 0 here cannot
  // be told apart from the key being absent.
  const TParsed p = Parse({"ch_nDecoderVideoOutPeriod = 0"});
  EXPECT_EQ(p.params.channel.ch_nDecoderVideoOutPeriod, 0);
  EXPECT_FALSE(p.set.IsSet(platform::StartKey("ch_nDecoderVideoOutPeriod")));
  // Other numbers take 0.
  EXPECT_TRUE(
      Parse({"ch_nDecoderVideoOutDelay = 0"}).set.IsSet(platform::StartKey("ch_nDecoderVideoOutDelay")));
}

TEST(StartParams, EveryKindOfKeyReachesItsMember) {
  // Uses one key from an 8-member group, one from each 4-member group, and several from the tail,
  // to check that indexed members land in the right slot.
  const TParsed p =
      Parse({"ch_sNetworkID_Client_07 = c7", "ch_sClientDir_Out_03 = /out/3",
             "ch_bEnableClientProcess_02 = 1", "ch_bEnableProcess_03 = yes", "ch_nFramesCount_RQ = 250",
             "ch_sLocalFile = /tmp/x.oov", "ch_nDelayFtpBuffer = 15"});
  EXPECT_EQ(p.params.channel.ch_sNetworkID_Client[7], "c7");
  EXPECT_EQ(p.params.channel.ch_sClientDir_Out[3], "/out/3");
  EXPECT_EQ(p.params.channel.ch_bEnableClientProcess[2], 1);
  EXPECT_EQ(p.params.channel.ch_bEnableProcess[3], 1);
  EXPECT_EQ(p.params.channel.ch_nFramesCount_RQ, 250);
  // The flag for ch_nFramesCount_RQ is checked through its own field as well as through IsSet.
  EXPECT_EQ(p.set.nFramesCount_RQ_Set, 1u) << "its was-set flag is the 32-bit one";
  EXPECT_EQ(p.params.channel.ch_sLocalFile, "/tmp/x.oov");
  EXPECT_EQ(p.params.channel.ch_nDelayFtpBuffer, 15);
  for (const char* key :
       {"ch_sNetworkID_Client_07", "ch_sClientDir_Out_03", "ch_bEnableClientProcess_02",
        "ch_bEnableProcess_03", "ch_nFramesCount_RQ", "ch_sLocalFile", "ch_nDelayFtpBuffer"})
    EXPECT_TRUE(p.set.IsSet(IndexOf(key))) << key;
}

TEST(StartParamsFile, AByteOrderMarkIsSkippedAndEveryLineIsRead) {
  tovrin_test::TTempDir dir;
  for (bool bom : {false, true}) {
    const auto path = dir / (bom ? "bom.ini" : "plain.ini");
    // The lines are separated by CRLF, and the last line has no line break.
    WriteUtf16(path, "ch_nDecoderID = 3\r\nch_sIPAddressServer = 192.168.1.2\r\nch_bIsServerDecoder=1", bom);
    TParsed p;
    EXPECT_EQ(ReadChannelParamFile(path, p.params, p.set), TStartFileStatus::Read);
    EXPECT_EQ(p.params.channel.ch_nDecoderID, 3) << "the first line counts, mark or not";
    EXPECT_EQ(p.params.channel.ch_sIPAddressServer, "192.168.1.2");
    EXPECT_EQ(p.params.channel.ch_bIsServerDecoder, 1) << "a last line without a line break counts";
  }
}

// Only UTF-16 files are read. An 8-bit file is rejected with or without a UTF-8 mark, and a
// missing path or a directory cannot be opened. None of these touch the records.
TEST(StartParamsFile, EightBitAndMissingFilesAreReportedAndSetNothing) {
  tovrin_test::TTempDir dir;
  tovrin_test::WriteAll(dir / "utf8.ini", std::string("ch_nDecoderID = 3\r\n"));
  tovrin_test::WriteAll(dir / "utf8bom.ini", std::string("\xEF\xBB\xBF"
                                                         "ch_nDecoderID = 3\r\n"));
  TParsed p;
  EXPECT_EQ(ReadChannelParamFile(dir / "utf8.ini", p.params, p.set), TStartFileStatus::NotUtf16);
  EXPECT_EQ(ReadChannelParamFile(dir / "utf8bom.ini", p.params, p.set), TStartFileStatus::NotUtf16);
  EXPECT_EQ(ReadChannelParamFile(dir / "missing.ini", p.params, p.set), TStartFileStatus::CannotOpen);
  EXPECT_EQ(ReadChannelParamFile(dir.Path(), p.params, p.set), TStartFileStatus::CannotOpen);
  EXPECT_EQ(p.params, TAppParams{});
  EXPECT_EQ(p.set, TChannelParamsSet{});
  // For NotUtf16 the problem text names the file and the expected encoding. For CannotOpen it is
  // empty, so a missing start file produces no message.
  const std::string text = StartFileProblemText(dir / "utf8.ini", TStartFileStatus::NotUtf16);
  EXPECT_NE(text.find("utf8.ini"), std::string::npos);
  EXPECT_NE(text.find("UTF-16"), std::string::npos);
  EXPECT_TRUE(StartFileProblemText(dir / "missing.ini", TStartFileStatus::CannotOpen).empty());
  // An empty file is read and sets nothing.
  tovrin_test::WriteAll(dir / "empty.ini", std::string());
  // An empty file still counts as Read.
  EXPECT_EQ(ReadChannelParamFile(dir / "empty.ini", p.params, p.set), TStartFileStatus::Read);
}

TEST(StartParamsFile, LongLinesAreReadInPiecesOf255Characters) {
  tovrin_test::TTempDir dir;
  // A key line whose value runs past 255 characters: the first piece holds
  // the key and is parsed; the rest of the line is a piece that starts with
  // a letter but holds no "=".
  const std::string value(300, 'a');
  // The second piece starts with a key of its own: read as a line.
  const std::string filler(255 - std::string("ch_sSrcDirOOV = ").size(), 'b');
  // "ch_sSysDirOOV = " is 16 characters, so the first 255-character piece holds 239 'a's. The
  // remaining 61 'a's form a piece with no "=", which is ignored. The next line is sized to
  // exactly 16 + 239 = 255 characters, so "ch_nDecoderID = 9" starts a piece of its own.
  WriteUtf16(dir / "long.ini",
             "ch_sSysDirOOV = " + value + "\r\nch_sSrcDirOOV = " + filler + "ch_nDecoderID = 9\r\n", false);
  TParsed p;
  ASSERT_EQ(ReadChannelParamFile(dir / "long.ini", p.params, p.set), TStartFileStatus::Read);
  // 255 - 16 = 239: the value is cut at the end of the piece.
  EXPECT_EQ(p.params.channel.ch_sSysDirOOV.size(), 255u - std::string("ch_sSysDirOOV = ").size());
  // With no separator inside the piece, the string runs to the end of the piece.
  EXPECT_EQ(p.params.channel.ch_sSrcDirOOV, filler);
  EXPECT_EQ(p.params.channel.ch_nDecoderID, 9);
}

TEST(StartParamsFile, TheSecondFileOverlaysTheFirst) {
  tovrin_test::TTempDir dir;
  WriteUtf16(dir / "exe.ini",
             "ch_bIsClientDecoder = TRUE\r\nch_nDecoderID = 1\r\nch_sFtpSiteAddr = ftp.one\r\n", true);
  WriteUtf16(dir / "cmd.ini", "ch_bIsClientDecoder = perhaps\r\nch_nDecoderID = 2\r\n", true);
  TParsed p;
  // Both files are read into the same records, so the second overwrites only the keys it names.
  ReadChannelParamFile(dir / "exe.ini", p.params, p.set);
  ReadChannelParamFile(dir / "cmd.ini", p.params, p.set);
  EXPECT_EQ(p.params.channel.ch_nDecoderID, 2);
  EXPECT_EQ(p.params.channel.ch_sFtpSiteAddr, "ftp.one");
  EXPECT_TRUE(p.set.IsSet(platform::StartKey("ch_sFtpSiteAddr")));
  // The invalid "perhaps" leaves the 1 from the first file but clears the flag.
  EXPECT_EQ(p.params.channel.ch_bIsClientDecoder, 1);
  EXPECT_FALSE(p.set.IsSet(platform::StartKey("ch_bIsClientDecoder"))) << "no client session starts";
}

TEST(StartParamsCommandLine, Arguments) {
  struct TCase {
    std::vector<std::string> args;
    std::string startFile;
    bool flag;
    CCommandLineInfoEx::TShellCommand command;
    std::string file;
    std::string screenshot;
  };
  // The cases show the command-line rules. -i or -I with the path attached sets the start file and
  // its flag, and a bare -I sets the flag with an empty path. A later -i replaces an earlier one.
  // The first plain argument is opened and any further ones are ignored; a leading '/' still means
  // a file. --screenshot takes the next argument or the text after '='. An unknown dash option is
  // ignored. args[0] always becomes the program path.
  const TCase cases[] = {
      {{"/opt/tovrin/bin/tovrin"}, "", false, CCommandLineInfoEx::FileNew, "", ""},
      {{"tovrin", "-i/home/me/start.ini"}, "/home/me/start.ini", true, CCommandLineInfoEx::FileNew, "", ""},
      {{"tovrin", "-Irel.ini", "clip.avi"}, "rel.ini", true, CCommandLineInfoEx::FileOpen, "clip.avi", ""},
      {{"tovrin", "-I"}, "", true, CCommandLineInfoEx::FileNew, "", ""},
      {{"tovrin", "-ia.ini", "-ib.ini"}, "b.ini", true, CCommandLineInfoEx::FileNew, "", ""},
      {{"tovrin", "/home/me/video.mpg"}, "", false, CCommandLineInfoEx::FileOpen, "/home/me/video.mpg", ""},
      {{"tovrin", "/index.ini"}, "", false, CCommandLineInfoEx::FileOpen, "/index.ini", ""},
      {{"tovrin", "a.png", "b.png"}, "", false, CCommandLineInfoEx::FileOpen, "a.png", ""},
      {{"tovrin", "--screenshot", "out.png"}, "", false, CCommandLineInfoEx::FileNew, "", "out.png"},
      {{"tovrin", "--screenshot=-x.png", "-unknown"}, "", false, CCommandLineInfoEx::FileNew, "", "-x.png"},
  };
  for (const auto& c : cases) {
    CCommandLineInfoEx info;
    info.ParseCommandLine(c.args);
    // Labels each failure with the first argument, or the program path when there is none.
    const std::string where = c.args.size() > 1 ? c.args[1] : c.args[0];
    EXPECT_EQ(info.m_strStartFile, c.startFile) << where;
    EXPECT_EQ(info.m_bHasStartFileFlag, c.flag) << where;
    EXPECT_EQ(info.m_nShellCommand, c.command) << where;
    EXPECT_EQ(info.m_strFileName, c.file) << where;
    EXPECT_EQ(info.m_strScreenshot, c.screenshot) << where;
    EXPECT_EQ(info.m_strProgramPath, c.args[0]);
  }
}
