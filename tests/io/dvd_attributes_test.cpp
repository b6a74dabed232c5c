// The DVD attribute texts: each section's lines from the IFO records of
// the volume (video modes, audio formats and their DRC forms, karaoke,
// sub-picture extensions), language names, and the DVD text lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "io/dshow/dvd/dvd_state.h"
#include "io/dvd_attributes.h"
#include "io/dvd_ifo_attributes.h"

using namespace DvdAttributes;

// Each case sets the raw IFO video fields and compares the whole text from
// VideoAttributesText(FromIfo(v)), so any change to a label, a tab or a \r\n line end fails it.
TEST(DvdAttributes, VideoSectionFromTheIfoRecord) {
  struct Case {
    unsigned mpeg, format, aspect, df, cc1, cc2, size, letterboxed, film;
    const char* expected;
  };
  const Case cases[] = {
      // PAL MPEG-2 16:9 allowing letterbox only, full size, film.
      {1, 1, 3, 2, 0, 1, 0, 0, 1,
       "Video Attributes:\r\n\r\n"
       "Pan-Scan permitted:\tfalse\r\n"
       "Letterbox permitted:\ttrue\r\n"
       "Aspect:\t\t\t16 x 9\r\n"
       "Frame Rate:\t\t50\r\n"
       "Frame Height:\t\t625\r\n"
       "Compression Mode:\tDVD_VideoCompression_MPEG2\r\n"
       "Line21 Field 1:\t\tfalse\r\n"
       "Line21 Field 2:\t\ttrue\r\n"
       "Source Resolution:\t\t720 x 576\r\n"
       "Is Source Letterboxed? :\tfalse\r\n"
       "Is Film Mode? :\t\ttrue\r\n"},
      // NTSC MPEG-1 4:3, both display forms, the smallest picture.
      {0, 0, 0, 0, 1, 0, 3, 1, 0,
       "Video Attributes:\r\n\r\n"
       "Pan-Scan permitted:\ttrue\r\n"
       "Letterbox permitted:\ttrue\r\n"
       "Aspect:\t\t\t4 x 3\r\n"
       "Frame Rate:\t\t60\r\n"
       "Frame Height:\t\t525\r\n"
       "Compression Mode:\tDVD_VideoCompression_MPEG1\r\n"
       "Line21 Field 1:\t\ttrue\r\n"
       "Line21 Field 2:\t\tfalse\r\n"
       "Source Resolution:\t\t352 x 240\r\n"
       "Is Source Letterboxed? :\ttrue\r\n"
       "Is Film Mode? :\t\tfalse\r\n"},
  };
  for (const Case& c : cases) {
    video_attr_t v;
    // Zeroing the record first leaves every field a case does not list at 0, so each expected text
    // depends only on the nine values in its row.
    std::memset(&v, 0, sizeof v);
    // The masks keep each value within its bitfield: two bits for the mode fields and one bit for
    // the caption and flag fields.
    v.mpeg_version = c.mpeg & 3;
    v.video_format = c.format & 3;
    v.display_aspect_ratio = c.aspect & 3;
    v.permitted_df = c.df & 3;
    v.line21_cc_1 = c.cc1 & 1;
    v.line21_cc_2 = c.cc2 & 1;
    v.picture_size = c.size & 3;
    v.letterboxed = c.letterboxed & 1;
    v.film_mode = c.film & 1;
    EXPECT_EQ(VideoAttributesText(FromIfo(v)), c.expected);
  }
  // An MPEG version the volume should not have.
  video_attr_t odd;
  std::memset(&odd, 0, sizeof odd);
  // mpeg_version 2 is neither of the two versions the cases use; only the compression line is
  // checked, by substring, so the rest of the text may vary.
  odd.mpeg_version = 2;
  EXPECT_NE(VideoAttributesText(FromIfo(odd)).find("DVD_VideoCompression_Other"), std::string::npos);
}

// Each format case looks only for its own Audio Format line. Formats 2 and 3 take their DRC names
// only with quantization 3, while 3 with quantization 1 keeps the plain MPEG2 name.
TEST(DvdAttributes, AudioSectionWithItsFormatsAndKaraoke) {
  struct Case {
    unsigned format, quantization;
    const char* name;
  };
  const Case formats[] = {
      {0, 0, "DVD_AudioFormat_AC3"},       {2, 0, "DVD_AudioFormat_MPEG1"},
      {2, 3, "DVD_AudioFormat_MPEG1_DRC"}, {3, 1, "DVD_AudioFormat_MPEG2"},
      {3, 3, "DVD_AudioFormat_MPEG2_DRC"}, {4, 2, "DVD_AudioFormat_LPCM"},
      {6, 0, "DVD_AudioFormat_DTS"},       {7, 0, "DVD_AudioFormat_SDDS"},
      {5, 0, "DVD_AudioFormat_Other"},
  };
  for (const Case& c : formats) {
    audio_attr_t a;
    std::memset(&a, 0, sizeof a);
    a.audio_format = c.format & 7;
    a.quantization = c.quantization & 3;
    // A null karaoke pointer asks for no karaoke part, so only the main section is searched.
    EXPECT_NE(
        AudioAttributesText(FromIfo(a), nullptr).find(std::string("Audio Format:\t\t") + c.name + "\r\n"),
        std::string::npos)
        << c.name;
  }
  // A full LPCM karaoke record. In the expected text, quantization 1 reads as 20 bits,
  // sample_frequency 1 as 96000 and channels 1 as two channels, so the count is the field plus
  // one.
  audio_attr_t a;
  std::memset(&a, 0, sizeof a);
  a.audio_format = 4;  // LPCM
  a.application_mode = 1;
  a.quantization = 1;
  a.sample_frequency = 1;
  a.channels = 1;
  a.lang_type = 1;
  // The language code packs its first letter in the high byte, so this reads back as "de".
  a.lang_code = ('d' << 8) | 'e';
  a.code_extension = 3;
  a.app_info.karaoke.version = 2;
  a.app_info.karaoke.mc_intro = 0;
  a.app_info.karaoke.mode = 1;
  a.app_info.karaoke.channel_assignment = 3;
  // KaraokeFromIfo reads app_info.karaoke. In the expected text, mc_intro 0 comes out as
  // MasterOfCeremoniesInGuideVocal1 = true and mode 1 as Duet = true.
  const TKaraokeAttributes karaoke = KaraokeFromIfo(a);
  EXPECT_EQ(AudioAttributesText(FromIfo(a), &karaoke),
            "Audio Attributes :\r\n\r\n"
            "Audio Application Mode:\tDVD_AudioMode_Karaoke\r\n"
            "Audio Format:\t\tDVD_AudioFormat_LPCM\r\n"
            "Multichannel Extension:\tfalse\r\n"
            "Number of Audio Channels:\t2\r\n"
            "Sampling Frequency:\t96000\r\n"
            "Sampling Quantization:\t20\r\n"
            "Language Code LCID:\tde\r\n"
            "Language Code Extension:\tDVD_AUD_EXT_DirectorComments1\r\n"
            "\r\nKaraoke Attributes :\r\n\r\n"
            "Version = 2\r\n"
            "MasterOfCeremoniesInGuideVocal1 = true\r\n"
            "Duet = true\r\n"
            "ChannelAssignment = DVD_Assignment_LRM\r\n");
  // Channel contents, when the volume gives them.
  TKaraokeAttributes withContents = karaoke;
  // Each entry is one channel's bit mask. The expected line names GuideVocal1 and GuideMelody1 for
  // 0x01 | 0x04 and SoundEffectB for 0x80, and numbers the channels from 0.
  withContents.channelContents = std::vector<std::uint16_t>{0x01 | 0x04, 0x80};
  const std::string text = AudioAttributesText(FromIfo(a), &withContents);
  EXPECT_NE(
      text.find(
          "\r\nChannel contents:\r\n\r\nChannel 0: GuideVocal1 GuideMelody1\r\nChannel 1: SoundEffectB\r\n"),
      std::string::npos)
      << text;
  // Not karaoke: no karaoke part even when the attributes are at hand; an
  // extension outside the list.
  a.application_mode = 2;
  // Application mode 2 names Surround; extension 9 lies outside the listed extensions, so it reads
  // UNKNOWN.
  a.code_extension = 9;
  const std::string surround = AudioAttributesText(FromIfo(a), &karaoke);
  // The karaoke attributes are still passed, so it is the application mode and not the pointer
  // that leaves the karaoke part out.
  EXPECT_EQ(surround.find("Karaoke"), std::string::npos);
  EXPECT_NE(surround.find("Audio Application Mode:\tDVD_AudioMode_Surround\r\n"), std::string::npos);
  EXPECT_NE(surround.find("Language Code Extension:\tUNKNOWN\r\n"), std::string::npos);
}

TEST(DvdAttributes, SubpictureSectionNamesItsLanguageOrSaysItCannot) {
  subp_attr_t s;
  std::memset(&s, 0, sizeof s);
  s.type = 1;
  s.code_mode = 0;
  // The letters "fr" go in high byte first; LanguageName turns them into French.
  s.lang_code = ('f' << 8) | 'r';
  s.code_extension = 14;
  EXPECT_EQ(SubpictureAttributesText(FromIfo(s)),
            "SubPicture Attributes:\r\n\r\n"
            "Subpicture Type:\t\tDVD_SPType_Language\r\n"
            "Subpicture Coding Mode:\tDVD_SPCoding_RunLength\r\n"
            "Language Code:\t\tFrench\r\n"
            "Language Code Extension:\tDVD_SP_EXT_DirectorComments_Big\r\n");
  // No language: the failure line stands without its label; a gap in the
  // extensions is unknown.
  s.type = 0;
  s.code_mode = 2;
  s.code_extension = 4;
  // lang_code still holds "fr" here, so it is type 0 rather than the code that swaps the labelled
  // language line for the failure line.
  EXPECT_EQ(SubpictureAttributesText(FromIfo(s)),
            "SubPicture Attributes:\r\n\r\n"
            "Subpicture Type:\t\tDVD_SPType_NotSpecified\r\n"
            "Subpicture Coding Mode:\tDVD_SPCoding_Other\r\n"
            "GetLocaleInfo Failed !!!\r\n"
            "Language Code Extension:\tUNKNOWN\r\n");
}

// LanguageName takes exactly two letters in either case; an unknown pair, three letters or an
// empty string all give "". IfoLanguage unpacks the high byte first and gives "" for 0.
TEST(DvdAttributes, LanguageNamesAndDvdText) {
  EXPECT_EQ(LanguageName("en"), "English");
  EXPECT_EQ(LanguageName("DE"), "German");
  EXPECT_EQ(LanguageName("zu"), "Zulu");
  EXPECT_EQ(LanguageName("aa"), "Afar");
  EXPECT_EQ(LanguageName("qq"), "");
  EXPECT_EQ(LanguageName("eng"), "");
  EXPECT_EQ(LanguageName(""), "");
  EXPECT_EQ(IfoLanguage(0), "");
  EXPECT_EQ(IfoLanguage(('e' << 8) | 'n'), "en");

  // An empty list gives no text at all. Entries come out in the order given: types 1 and 32 print
  // their label with the text dropped, 48 prints General_name with its text, and 99 falls to
  // Unknown.
  EXPECT_FALSE(DvdTextInfoText({}).has_value());
  const auto text = DvdTextInfoText({{1, "ignored"}, {48, "My Disc"}, {99, "x"}, {32, "y"}});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "Struct_Volume \r\nGeneral_name My Disc\r\nUnknown x\r\nAudio Channel \r\n");
}

// The attribute texts and the session's stream lists name a language from
// one table: every entry is found (the lookup needs the table in code
// order) and both give the same name, whatever the letters' case.
TEST(DvdAttributes, StreamListsAndTextsShareOneLanguageTable) {
  struct TEntry {
    const char* code;
    const char* name;
  };
  static constexpr TEntry kTable[] = {
#include "io/dvd_language_names.inc"
  };
  // The bound guards against the included table being empty or cut short, which would let the loop
  // pass while checking almost nothing.
  ASSERT_GT(std::size(kTable), 180u);
  for (const TEntry& e : kTable) {
    SCOPED_TRACE(e.code);
    EXPECT_EQ(LanguageName(e.code), e.name);
    // The upper-case form is built by letter arithmetic, so it assumes every code in the table is
    // two lower-case ASCII letters.
    const std::string upper = {static_cast<char>(e.code[0] - 'a' + 'A'),
                               static_cast<char>(e.code[1] - 'a' + 'A')};
    EXPECT_EQ(LanguageName(upper), e.name);
    EXPECT_EQ(DShowMgr::DvdStreamName(e.code, 0, "Audio track %d"), e.name);
  }
  // An unknown code falls back to the format string with the stream index plus one, so index 1
  // gives "Audio track 2".
  EXPECT_EQ(DShowMgr::DvdStreamName("qq", 1, "Audio track %d"), "Audio track 2");
}
