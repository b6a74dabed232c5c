/*
 * Builds the description texts for a media document's channel from its source and format records.
 * ChannelTypeText gives the type text that both ShowChannelInfo and DescribeChannel use,
 * SourceTitle picks the shown title, and StreamFormatText adds format details only when the format
 * record matches the source's stream type. Paths pass through AddressText::WithoutPassword before
 * they are shown. DescribeChannel shortens long paths by UTF-8 characters rather than bytes.
 */
#include "options/media_document_text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media/address_text.h"
#include "media/device_kinds.h"
#include "media/file_types.h"
#include "media/source_kinds.h"
#include "media/stream_format_text.h"

namespace OptsMediaDocument {

using namespace ZarnTypes;

namespace {

// Characters of a UTF-8 text (continuation bytes not counted).
std::size_t CharacterCount(const std::string& text) {
  // Only bytes whose top two bits are not 10 are counted, so each lead byte counts once: "aé" is
  // three bytes but two characters.
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// The first `count` characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t count) {
  // Cuts just before the lead byte of character number `count`, so a multi-byte character is never
  // split: for "aéb" with count 2 the lead bytes sit at 0, 1 and 3, and at i = 3 the result is the
  // first three bytes, "aé".
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  // A text of `count` characters or fewer comes back whole.
  return text;
}

}  // namespace

std::string ChannelTypeText(const TMediaSource& source, bool* moreInfo) {
  std::string typeName;
  const bool named = GetStreamTypeName(source.eStreamType, typeName);
  std::string text = typeName;
  // A named type keeps its name even when the channel is closed; the closed text replaces only a
  // missing name.
  if (!named && !source.bOpen) text = "Channel is closed";
  const std::int32_t category = source.nDeviceCategory;
  // The device category line is added only for a named type whose category lies in the
  // SDC_AUDIO_INPUT..SDC_DVD range.
  if (named && category >= SDC_AUDIO_INPUT && category <= SDC_DVD) {
    text += "\r\n";
    text += "Device category:\t";
    text += SysDevCtgrName(category);
    if (category == SDC_VIDEO_INPUT) {
      const char* kind = SysDevCtgrName(source.nDeviceKind);
      text += " : ";
      text += kind ? kind : "";
    }
  }
  // True only for a named channel in the DVD category.
  if (moreInfo) *moreInfo = named && category == SDC_DVD;
  return text;
}

std::string StreamFormatText(const TMediaSource& source, const TStreamFormat* format) {
  // A missing or mismatched record yields "", so the channel text simply has no format lines.
  if (!format || format->eStreamType != source.eStreamType) return {};
  return StreamParamsText(*format);
}

std::string SourceTitle(const TMediaSource& source) {
  return source.sDisplayPath.empty() ? source.sDisplayName : source.sDisplayPath;
}

TChannelInfo ShowChannelInfo(const std::string& identifier, const std::string& title,
                             const TMediaSource& source, const TStreamFormat* format,
                             const std::string& moreInfoText) {
  TChannelInfo info;
  info.documentText =
      FormatText("Type:\t%s\r\nID:\t%s\r\nTitle:\t%s", "Media document", identifier.c_str(), title.c_str());
  const std::string type = ChannelTypeText(source, &info.moreInfoEnabled);
  std::string text =
      FormatText("Media source type:\t%s\r\nTitle:\t\t%s\r\nPath:\t\t%s\r\n", type.c_str(),
                 SourceTitle(source).c_str(), AddressText::WithoutPassword(source.sPath).c_str());
  // The size line needs at least one picture and is left out for DVD sources.
  if (source.nPictureCount > 0 && source.nDeviceCategory != SDC_DVD)
    text += FormatText("Width, Height:\t%d x %d\r\n", source.nWidth, source.nHeight);
  text += StreamFormatText(source, format);
  text += moreInfoText;
  info.channelText = std::move(text);
  return info;
}

TChannelDescription DescribeChannel(const std::string& identifier, const TMediaSource& source) {
  TChannelDescription d;
  d.headerText = FormatText("Media document: %s", identifier.c_str());
  std::string path = AddressText::WithoutPassword(source.sPath);
  // A path of 41 or more characters becomes 37 characters plus "...", 40 in all; a path of exactly
  // 40 stays whole.
  if (CharacterCount(path) > 40) path = FirstCharacters(path, 37) + "...";
  d.channelText = FormatText("Type:\t\t%s\r\nTitle:\t\t%s\r\nPath:\t\t%s", ChannelTypeText(source).c_str(),
                             SourceTitle(source).c_str(), path.c_str());
  return d;
}

}  // namespace OptsMediaDocument
