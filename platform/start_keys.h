/*
 * Keeps the start-file keys in one constexpr table of name and kind, where a key's number is its
 * index, and maps names to those numbers. FindStartKey searches the table and answers -1 for a
 * name it lacks. StartKey runs the same search only at compile time, so a misspelt name stops the
 * build. StartKeyGroup finds a run of neighbouring keys that share a stem with suffixes _00, _01
 * and so on, and TStartKeyGroup::At turns a place in that run into a key number.
 */
#pragma once
// The start-file keys in one table: a key's number is its place here, and
// every record that keeps something per key (the was-set flags) keeps it by
// that number. A new key goes at the end, so that no number moves. The
// parser and the document find a key's number by its name.

#include <array>
#include <cstddef>
#include <string_view>

namespace platform {

// The kind is stored beside each name for the code that reads or writes the key's value; nothing
// in this file looks at it.
enum class TStartKeyKind { Number, Flag, String };

struct TStartKey {
  // Compared whole and exactly with == by FindStartKey, so case, underscores and length must all
  // match.
  const char* name;
  TStartKeyKind kind;
};

// The 82 must equal the number of entries. A larger count would leave trailing entries with a null
// name, which FindStartKey cannot compare. The trailing comments give each key's number.
inline constexpr std::array<TStartKey, 82> kStartKeys = {{
    {"ch_nDecoderID", TStartKeyKind::Number},                   // 0
    {"ch_bIsServerDecoder", TStartKeyKind::Flag},               // 1
    {"ch_bIsClientDecoder", TStartKeyKind::Flag},               // 2
    {"ch_bEnableSocketServClient", TStartKeyKind::Flag},        // 3
    {"ch_sIPAddressServer", TStartKeyKind::String},             // 4
    {"ch_sNetworkID_Server", TStartKeyKind::String},            // 5
    {"ch_sNetworkID_Client_00", TStartKeyKind::String},         // 6
    {"ch_sNetworkID_Client_01", TStartKeyKind::String},         // 7
    {"ch_sNetworkID_Client_02", TStartKeyKind::String},         // 8
    {"ch_sNetworkID_Client_03", TStartKeyKind::String},         // 9
    {"ch_sNetworkID_Client_04", TStartKeyKind::String},         // 10
    {"ch_sNetworkID_Client_05", TStartKeyKind::String},         // 11
    {"ch_sNetworkID_Client_06", TStartKeyKind::String},         // 12
    {"ch_sNetworkID_Client_07", TStartKeyKind::String},         // 13
    {"ch_sClientDir_Inp_00", TStartKeyKind::String},            // 14
    {"ch_sClientDir_Inp_01", TStartKeyKind::String},            // 15
    {"ch_sClientDir_Inp_02", TStartKeyKind::String},            // 16
    {"ch_sClientDir_Inp_03", TStartKeyKind::String},            // 17
    {"ch_sClientDir_Inp_04", TStartKeyKind::String},            // 18
    {"ch_sClientDir_Inp_05", TStartKeyKind::String},            // 19
    {"ch_sClientDir_Inp_06", TStartKeyKind::String},            // 20
    {"ch_sClientDir_Inp_07", TStartKeyKind::String},            // 21
    {"ch_sClientDir_Out_00", TStartKeyKind::String},            // 22
    {"ch_sClientDir_Out_01", TStartKeyKind::String},            // 23
    {"ch_sClientDir_Out_02", TStartKeyKind::String},            // 24
    {"ch_sClientDir_Out_03", TStartKeyKind::String},            // 25
    {"ch_sClientDir_Out_04", TStartKeyKind::String},            // 26
    {"ch_sClientDir_Out_05", TStartKeyKind::String},            // 27
    {"ch_sClientDir_Out_06", TStartKeyKind::String},            // 28
    {"ch_sClientDir_Out_07", TStartKeyKind::String},            // 29
    {"ch_sIniFileH264_Client_00", TStartKeyKind::String},       // 30
    {"ch_sIniFileH264_Client_01", TStartKeyKind::String},       // 31
    {"ch_sIniFileH264_Client_02", TStartKeyKind::String},       // 32
    {"ch_sIniFileH264_Client_03", TStartKeyKind::String},       // 33
    {"ch_sIniFileH264_Client_04", TStartKeyKind::String},       // 34
    {"ch_sIniFileH264_Client_05", TStartKeyKind::String},       // 35
    {"ch_sIniFileH264_Client_06", TStartKeyKind::String},       // 36
    {"ch_sIniFileH264_Client_07", TStartKeyKind::String},       // 37
    {"ch_sServer_ClientDir_00", TStartKeyKind::String},         // 38
    {"ch_sServer_ClientDir_01", TStartKeyKind::String},         // 39
    {"ch_sServer_ClientDir_02", TStartKeyKind::String},         // 40
    {"ch_sServer_ClientDir_03", TStartKeyKind::String},         // 41
    {"ch_sServer_ClientDir_04", TStartKeyKind::String},         // 42
    {"ch_sServer_ClientDir_05", TStartKeyKind::String},         // 43
    {"ch_sServer_ClientDir_06", TStartKeyKind::String},         // 44
    {"ch_sServer_ClientDir_07", TStartKeyKind::String},         // 45
    {"ch_bEnableDecoderOOV", TStartKeyKind::Flag},              // 46
    {"ch_sSysDirOOV", TStartKeyKind::String},                   // 47
    {"ch_sIniFileOOV", TStartKeyKind::String},                  // 48
    {"ch_sSrcDirOOV", TStartKeyKind::String},                   // 49
    {"ch_sOOVSFileIn", TStartKeyKind::String},                  // 50
    {"ch_sOOVSFileOut", TStartKeyKind::String},                 // 51
    {"ch_bEnableVideoOOV", TStartKeyKind::Flag},                // 52
    {"ch_bEnableFtpSource", TStartKeyKind::Flag},               // 53
    {"ch_bEnableDecoderH264", TStartKeyKind::Flag},             // 54
    {"ch_sSysDirH264", TStartKeyKind::String},                  // 55
    {"ch_sIniFileH264", TStartKeyKind::String},                 // 56
    {"ch_sSrcFileH264", TStartKeyKind::String},                 // 57
    {"ch_bEnableVideoH264", TStartKeyKind::Flag},               // 58
    {"ch_bEnableSaveDecodedFramesYUV", TStartKeyKind::Flag},    // 59
    {"ch_bEnableSaveDecodedFramesBmp", TStartKeyKind::Flag},    // 60
    {"ch_bEnableProcess_00", TStartKeyKind::Flag},              // 61
    {"ch_bEnableProcess_01", TStartKeyKind::Flag},              // 62
    {"ch_bEnableProcess_02", TStartKeyKind::Flag},              // 63
    {"ch_bEnableProcess_03", TStartKeyKind::Flag},              // 64
    {"ch_bEnableClientProcess_00", TStartKeyKind::Flag},        // 65
    {"ch_bEnableClientProcess_01", TStartKeyKind::Flag},        // 66
    {"ch_bEnableClientProcess_02", TStartKeyKind::Flag},        // 67
    {"ch_bEnableClientProcess_03", TStartKeyKind::Flag},        // 68
    {"ch_bEnable2XImage", TStartKeyKind::Flag},                 // 69
    {"ch_bEnableDecoderMpeg2", TStartKeyKind::Flag},            // 70
    {"ch_nDecoderCtrlPeriod", TStartKeyKind::Number},           // 71
    {"ch_nDecoderRequestToStopPeriod", TStartKeyKind::Number},  // 72
    {"ch_nDecoderVideoOutPeriod", TStartKeyKind::Number},       // 73
    {"ch_nDecoderVideoOutDelay", TStartKeyKind::Number},        // 74
    {"ch_nFramesCount_RQ", TStartKeyKind::Number},              // 75
    {"ch_sFtpSiteAddr", TStartKeyKind::String},                 // 76
    {"ch_sFtpUserName", TStartKeyKind::String},                 // 77
    {"ch_sFtpPassword", TStartKeyKind::String},                 // 78
    {"ch_sRemoteFile", TStartKeyKind::String},                  // 79
    {"ch_sLocalFile", TStartKeyKind::String},                   // 80
    {"ch_nDelayFtpBuffer", TStartKeyKind::Number},              // 81
}};

// The count as an int, to match the signed numbers FindStartKey returns; valid key numbers run
// from 0 to kStartKeyCount - 1.
inline constexpr int kStartKeyCount = static_cast<int>(kStartKeys.size());

// The number of the key `name`, or -1.
constexpr int FindStartKey(std::string_view name) {
  // A linear search that returns the first match; the names are distinct, so that match is the
  // only one. For example, "ch_bEnableProcess_02" gives 63.
  for (std::size_t i = 0; i < kStartKeys.size(); ++i)
    if (name == kStartKeys[i].name) return static_cast<int>(i);
  // Every caller must check for -1 before it uses the result as an index.
  return -1;
}

// The number of the key `name`, at compile time: a name the table lacks
// does not compile.
consteval int StartKey(std::string_view name) {
  const int index = FindStartKey(name);
  // A throw reached during constant evaluation makes the call not a constant, so a name the table
  // lacks cannot compile; the text is never caught at run time.
  if (index < 0) throw "not a start-file key";
  return index;
}

// Keys that differ only in a two-digit index ("ch_bEnableProcess_00" ..
// "ch_bEnableProcess_03"), numbered one after the other.
struct TStartKeyGroup {
  // The number of the key ending in _00.
  int first;
  // At least 1, since a group is only built when its _00 key exists.
  int count;
  // The number of the group's key `i`, or -1 past its end.
  constexpr int At(std::size_t i) const {
    // For the group of "ch_bEnableProcess", first is 61 and count is 4: At(2) gives 63 and At(4)
    // gives -1.
    return i < static_cast<std::size_t>(count) ? first + static_cast<int>(i) : -1;
  }
};

consteval TStartKeyGroup StartKeyGroup(std::string_view stem) {
  // True when the key at `index` is the stem, then '_', then the two digits of i. For stem
  // "ch_bEnableProcess" and i = 3, that key is "ch_bEnableProcess_03".
  const auto member = [stem](int index, int i) {
    // Guards the probe first + count that runs past the table's last entry.
    if (index < 0 || static_cast<std::size_t>(index) >= kStartKeys.size()) return false;
    const std::string_view name = kStartKeys[static_cast<std::size_t>(index)].name;
    // The length check, the stem's length plus 3, rejects a longer name that only starts with the
    // stem and an index.
    return name.size() == stem.size() + 3 && name.substr(0, stem.size()) == stem &&
           name[stem.size()] == '_' && name[stem.size() + 1] == static_cast<char>('0' + i / 10) &&
           name[stem.size() + 2] == static_cast<char>('0' + i % 10);
  };
  int first = -1;
  // Scans for the first key with the suffix _00 and stops as soon as it is found.
  for (std::size_t k = 0; k < kStartKeys.size() && first < 0; ++k)
    if (member(static_cast<int>(k), 0)) first = static_cast<int>(k);
  // Same as in StartKey: a stem without a _00 key does not compile.
  if (first < 0) throw "not a group of start-file keys";
  // Counting stops at the first entry that is not the next index, so only keys that stand next to
  // each other in order join the group. For "ch_bEnableClientProcess", keys 65 to 68 match and key
  // 69 does not, which gives {65, 4}. The limit of 100 follows from the two digits.
  int count = 1;
  while (count < 100 && member(first + count, count)) ++count;
  return {first, count};
}

}  // namespace platform
