// The document's side of the option pages: the category message by topic,
// the media-document block and its DVD request, the three decoder settings
// groups through the controller pane, the "Media document" page over real
// channels, and the Tools "Options..." and "More Options..." sheets.

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_view.h"
#include "document_fixture.h"
#include "io/dshow/capture/capture_rules.h"
#include "media/device_kinds.h"
#include "media/file_types.h"
#include "open_fixture.h"
#include "options/channel_radios.h"
#include "options/opts_direct_show_exchange.h"
#include "options/opts_media_document.h"
#include "options/opts_tree.h"
#include "options/zarn_options.h"
#include "shell/command_ids.h"
#include "shell/visual_manager.h"
#include "tests/options/layout_check.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
namespace pq = platform::qt;

namespace {

// Fixture for the option tests. Members are built in declaration order, so the settings
// application exists before the document window, and the doc reference is bound only after w is
// constructed. They are destroyed in reverse order, so the window goes before the application.
class DocOptionsTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  open_test::TSettingsApplication app;
  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  // Most exchanges in these tests are sent to this controller pane through SendOptsBlock, not to
  // the document directly, so they take the same route a page's message takes.
  QWidget* Controller() { return doc.ControllerView(); }

  // The arguments are packed into the open-args block. format, width and height stay 0 for files
  // that describe themselves, such as PNG and AVI; a raw YUV file has no header, so its caller
  // passes a layout number and a picture size.
  bool Open(const std::string& path, int channel, std::int32_t format = 0, int width = 0, int height = 0) {
    TOpenSourceArgs args;
    args.path = path;
    args.channel = channel;
    args.format = format;
    args.width = width;
    args.height = height;
    return doc.OpenSourceInChannel(args);
  }

  // The channel text the page shows for a channel.
  std::string PageText(int channel) {
    // A new page is built on each call, so the text reflects the document's channels at that
    // moment. The owner is set before Initialize, so the page initialises over this document's
    // controller.
    OptsMediaDocument::COptsMediaDocument page;
    page.SetOwner(Controller());
    page.Initialize();
    // EXPECT rather than ASSERT because the helper returns a value; a failed init is still
    // reported, and the text comparison that follows shows what the page produced.
    EXPECT_TRUE(page.InitResult());
    // Selecting the channel fills the channel edit, which is read only afterwards.
    page.Selector()->Select(channel);
    return page.ChannelEdit()->toPlainText().toStdString();
  }
};

// An interlaced (Adam7) RGBA PNG written with libpng.
bool WriteInterlacedRgbaPng(const std::string& path, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // No error or warning callbacks are given, so libpng's defaults apply, and an error longjmps
  // back to the setjmp below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // The info struct is created only when the write struct exists; ok stays false if either is
  // missing.
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // Four bytes per RGBA pixel. For 21 x 13 that is 1092 bytes. The product is computed in int
  // before the cast.
  std::vector<png_byte> pixels(static_cast<std::size_t>(width * height * 4));
  // The value i * 7 is truncated to a byte, so sample values vary across the picture and wrap
  // every 256.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<png_byte>(i * 7);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  // Each row pointer steps width * 4 bytes into the one buffer. For width 21, row y starts at byte
  // y * 84.
  for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = pixels.data() + y * width * 4;
  // setjmp returns 0 on the first pass. On a libpng error control comes back here with a nonzero
  // value and takes the else branch, so ok becomes false.
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Interlace handling makes png_write_image take whole rows and emit all seven Adam7 passes
    // from them; without it only a single pass would be written.
    png_set_interlace_handling(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  // This runs whether or not writing succeeded, so the structs are freed on both paths.
  png_destroy_write_struct(&png, &info);
  // The file is closed on every path past the open. The result is true only when both the close
  // and the write succeeded.
  return std::fclose(file) == 0 && ok;
}

// The IHDR fields of a PNG file, read from its bytes.
struct TIhdr {
  // -1 marks colour type and interlace as unread, because 0 is a valid value for both; a failed
  // read therefore fails the interlace == 1 check.
  int width = 0, height = 0, depth = 0, colorType = -1, interlace = -1;
};
// A PNG starts with the 8-byte signature, the 4-byte IHDR length, the 4-byte type, then the 13
// IHDR data bytes, which makes 29 bytes in all. Width sits at 16..19 and height at 20..23, both
// big-endian, followed by depth, colour type, compression, filter and interlace at 24..28.
TIhdr ReadIhdr(const std::string& path) {
  TIhdr h;
  FILE* file = std::fopen(path.c_str(), "rb");
  unsigned char b[29] = {};
  if (file && std::fread(b, 1, sizeof b, file) == sizeof b) {
    // Big-endian assembly: a width of 21 is stored as 00 00 00 15 and reads back as 21.
    h.width = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
    h.height = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
    h.depth = b[24];
    h.colorType = b[25];
    h.interlace = b[28];
  }
  // A short or missing file leaves the defaults in place, and the file is closed only if it was
  // opened.
  if (file) std::fclose(file);
  return h;
}

}  // namespace

TEST_F(DocOptionsTest, CategoryMessageByTopic) {
  struct Row {
    std::int32_t topic;
    pq::LRESULT result;
    bool answered;
  };
  // Topics 3 and 17 are served (1, 2, 5, 6 and 8 too, below, each with its
  // own block); 15 is known and unanswered, and so are the DVD topics 10..13
  // while no DVD plays; the topics whose pages come later, 4, 7, 16 and
  // unknown topics go back unanswered with 0.
  const Row rows[] = {{3, 1, true},   {15, 1, false}, {4, 0, false},  {7, 0, false},
                      {10, 1, false}, {13, 1, false}, {16, 0, false}, {17, 1, true},
                      {0, 0, false},  {18, 0, false}, {-1, 0, false}};
  // Each topic is tried twice: once on OnOptsCategory directly with a read block, once through the
  // controller, where SendOptsBlock returns whether the block was answered.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.topic);
    TMediaDocumentExchange block;
    block.header.op = OPTS_XCHG_READ;
    // The return value and the answered flag are checked separately. For 15, 10 and 13 the table
    // expects result 1 with no answer, so the two are not the same thing.
    EXPECT_EQ(doc.OnOptsCategory(static_cast<pq::WPARAM>(r.topic), reinterpret_cast<pq::LPARAM>(&block)),
              r.result);
    EXPECT_EQ(block.header.answered != 0, r.answered);
    // The same through the controller pane.
    TMediaDocumentExchange sent;
    // Through the controller only the answered flag comes back, so it is compared with r.answered
    // rather than r.result.
    EXPECT_EQ(SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, static_cast<pq::WPARAM>(r.topic), sent,
                            OPTS_XCHG_READ),
              r.answered);
  }
  // The video pane's topic is served with its own block.
  TVideoPaneExchange pane;
  pane.header.op = OPTS_XCHG_READ;
  // The video pane topic is called directly with its own block type, because the table's loop
  // sends media-document blocks.
  EXPECT_EQ(doc.OnOptsCategory(OPTTOPIC_VIDEO_PANE, reinterpret_cast<pq::LPARAM>(&pane)), 1);
  EXPECT_EQ(pane.header.answered, 1);
  // So are the save stream and capture image topics.
  TSaveStreamExchange stream;
  EXPECT_TRUE(
      SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_SAVE_STREAM, stream, OPTS_XCHG_READ));
  TSaveImageExchange image;
  EXPECT_TRUE(
      SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_SAVE_IMAGE, image, OPTS_XCHG_READ));
  // And files of type, file sorting and read stream.
  TFilesOfTypeExchange files;
  EXPECT_TRUE(
      SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_FILES_OF_TYPE, files, OPTS_XCHG_READ));
  TFileSortingExchange sorting;
  EXPECT_TRUE(
      SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_FILE_SORTING, sorting, OPTS_XCHG_READ));
  TReadStreamExchange readStream;
  EXPECT_TRUE(SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_READ_STREAM, readStream,
                            OPTS_XCHG_READ));
}

namespace {

// Channel records for the "Graph" page's exchange: nothing, a video device
// that reported a tuner and its second input selector, an audio input, a
// DVD.
void SetGraphChannels(ZarnDoc::CZarnDoc& doc) {
  // Indexed by channel. Entry 0 is never used, because the loop starts at channel 1, so channel 0
  // keeps whatever record it had.
  const std::int32_t categories[4] = {SDC_NONE, SDC_VIDEO_INPUT, SDC_AUDIO_INPUT, SDC_DVD};
  for (int ch = 1; ch < 4; ++ch) {
    doc.m_Source[ch].bOpen = TRUE_;
    doc.m_Source[ch].eStreamType = ST_SYSTEM_DEVICE;
    doc.m_Source[ch].nDeviceCategory = categories[ch];
  }
  // Findings are set only for channel 1: a tuner kind with video, a tuner and the second crossbar
  // pages found. The channel-1 bytes the graph tests expect come from these.
  DVGraph::TDeviceFindings found;
  found.nKind = SDC_TV_TUNER;
  found.bVideoFound = true;
  found.bTunerFound = true;
  found.bSecondCrossbarPages = true;
  doc.DeviceFindings(1) = found;
}

// The twelve bytes of a channel.
std::vector<int> GraphBytes(const TDirectShowExchange& block, int channel) {
  // Copies twelve bytes of one channel. The tests treat bytes 0..5 as device items and 6..11 as
  // DVD items; the stopped and playing expectations for channel 1 differ only at byte 1, the
  // capture format.
  return std::vector<int>(block.available[channel], block.available[channel] + 12);
}

}  // namespace

TEST_F(DocOptionsTest, GraphExchangeListsEachChannelsItemsAndRefusesStrayRequests) {
  SetGraphChannels(doc);
  TDirectShowExchange block;
  // The DVD bytes of channels that have no playing DVD stay as sent.
  for (auto& channel : block.available)
    for (int b = 6; b < 12; ++b) channel[b] = 7;
  ASSERT_TRUE(
      SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_DIRECTSHOW, block, OPTS_XCHG_READ));
  // The read hands back pointers into the document's channel records, so a page edits the
  // document's own data.
  EXPECT_EQ(block.sources[1], &doc.m_Source[1]);
  ASSERT_NE(block.identifier, nullptr);
  // Channel 0 was not set up, so all its device bytes are 0 and its DVD bytes keep the 7s.
  EXPECT_EQ(GraphBytes(block, 0), (std::vector<int>{0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7}));
  // The video element, the second selector ("Cross bar 1") and the tuner;
  // the capture format of a stopped video device may be chosen.
  EXPECT_EQ(GraphBytes(block, 1), (std::vector<int>{1, 1, 0, 1, 1, 0, 7, 7, 7, 7, 7, 7}));
  // An audio input offers its sound input whether or not a session of it
  // ran; it has no capture format to choose.
  EXPECT_EQ(GraphBytes(block, 2), (std::vector<int>{0, 0, 0, 0, 0, 1, 7, 7, 7, 7, 7, 7}));
  // Channel 3 has the DVD category, but nothing plays, so no device item is listed and its DVD
  // bytes still hold the 7s.
  EXPECT_EQ(GraphBytes(block, 3), (std::vector<int>{0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7}));
  // A write is answered and changes nothing.
  EXPECT_TRUE(
      SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_DIRECTSHOW, block, OPTS_XCHG_WRITE));

  // Requests naming no channel or no item come back unanswered.
  struct Stray {
    std::int32_t channel, code;
  };
  // Channels -1, 4 and 1000 lie outside 0..3; item codes 0 and 13 are tried on valid channel 1.
  for (const Stray& r : {Stray{-1, 2}, Stray{4, 2}, Stray{1000, 2}, Stray{1, 0}, Stray{1, 13}}) {
    SCOPED_TRACE(std::to_string(r.channel) + " " + std::to_string(r.code));
    TDirectShowExchange request;
    std::string text;
    request.channel = r.channel;
    request.itemCode = r.code;
    // A text target is given so the test can show that a refused request writes no reason into it.
    request.text = &text;
    EXPECT_FALSE(
        SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_DIRECTSHOW, request, OPTS_XCHG_APPLY));
    EXPECT_TRUE(text.empty());
  }
  // None of the stray requests posted a message to the recorded sink.
  EXPECT_TRUE(sink.Texts().empty());
  // Channels 1..3 and channel 1's findings are put back to their reset state.
  for (int ch = 1; ch < 4; ++ch) doc.m_Source[ch].Reset();
  doc.DeviceFindings(1) = {};
}

TEST_F(DocOptionsTest, MediaDocumentBlockAndItsDvdRequest) {
  TMediaDocumentExchange block;
  ASSERT_TRUE(
      SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_MEDIA_DOCUMENT, block, OPTS_XCHG_READ));
  // identifier and title are pointers to the document's name and title strings, not copies.
  EXPECT_EQ(block.identifier, &doc.m_strDocName);
  EXPECT_EQ(block.title, &doc.m_strDocTitle);
  // rfind with position 0 checks the prefix only; it returns 0 exactly when the name starts with
  // "DM".
  EXPECT_EQ(block.identifier->rfind("DM", 0), 0u);
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(block.sources[ch], &doc.m_Source[ch]);
    EXPECT_EQ(block.formats[ch], &doc.m_Format[ch]);
  }
  EXPECT_TRUE(
      SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_MEDIA_DOCUMENT, block, OPTS_XCHG_WRITE));
  TMediaDocumentExchange other;
  // A fresh block sent with op code 3 is not answered.
  EXPECT_FALSE(SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_MEDIA_DOCUMENT, other, 3));

  // A DVD in channel 2 as the request must know it.
  doc.m_Source[2].bOpen = TRUE_;
  doc.m_Source[2].eStreamType = ST_SYSTEM_DEVICE;
  doc.m_Source[2].nDeviceCategory = SDC_DVD;
  doc.m_Source[2].nDeviceKind = SDC_DVD;
  struct Row {
    const char* name;
    std::int32_t kind;
    TMediaInfoRequest request;
    bool withText;
    bool answered;
  };
  // Fields in order: channel 2, stream type, category, kind, and a null text pointer that each row
  // fills in or leaves null.
  const TMediaInfoRequest dvd{2, ST_SYSTEM_DEVICE, SDC_DVD, SDC_DVD, nullptr};
  // Only the first row has request kind 1, a text target and fields matching channel 2. Each other
  // row changes one thing and must go unanswered.
  const Row rows[] = {
      {"the DVD", 1, dvd, true, true},
      {"no text", 1, dvd, false, false},
      {"request kind 2", 2, dvd, true, false},
      {"another type", 1, {2, ST_AVI, SDC_DVD, SDC_DVD, nullptr}, true, false},
      {"another kind", 1, {2, ST_SYSTEM_DEVICE, SDC_DVD, SDC_WEBCAM, nullptr}, true, false},
      {"channel 4", 1, {4, ST_SYSTEM_DEVICE, SDC_DVD, SDC_DVD, nullptr}, true, false},
      {"channel -1", 1, {-1, ST_SYSTEM_DEVICE, SDC_DVD, SDC_DVD, nullptr}, true, false},
      {"a channel without a DVD", 1, {1, ST_NULL_STREAM, 0, 0, nullptr}, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The text is prefilled, so an answered request shows up as it being emptied and an unanswered
    // one as it being left as it was.
    std::string text = "left over";
    TMediaInfoRequest request = r.request;
    if (r.withText) request.text = &text;
    TMediaDocumentExchange apply;
    apply.requestKind = r.kind;
    apply.request = &request;
    EXPECT_EQ(SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_MEDIA_DOCUMENT, apply,
                            OPTS_XCHG_APPLY),
              r.answered);
    EXPECT_EQ(text, r.answered ? "" : "left over");
  }
  // Request kind 1 with no request pointer at all is refused.
  TMediaDocumentExchange none;
  none.requestKind = 1;
  EXPECT_FALSE(
      SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_MEDIA_DOCUMENT, none, OPTS_XCHG_APPLY));
}

TEST_F(DocOptionsTest, DecoderGroupsRoundTripEveryFieldThroughTheController) {
  TOovSettingsExchange oov;
  // A read first, to compare the block's 0/1 flag with the document's current bool.
  ASSERT_TRUE(SendOptsBlock(Controller(), pq::WM_APP_OPTS_DOC_STRINGS_1, 0, oov, OPTS_XCHG_READ));
  EXPECT_EQ(oov.enableVideo, doc.ch_bEnableVideoOOV ? 1 : 0);
  // The block is reset to its defaults so that only the fields set below are written.
  oov = TOovSettingsExchange{};
  oov.enableDecoder = 1;
  oov.sysDir = "/sys";
  oov.iniFile = "oov.ini";
  oov.srcDir = "/src";
  oov.fileIn = "in.oov";
  oov.fileOut = "out.oov";
  oov.enableVideo = 0;
  oov.enableFtpSource = 1;
  // A write copies each field into the document's ch_ members, turning the integer flags into
  // bools.
  ASSERT_TRUE(SendOptsBlock(Controller(), pq::WM_APP_OPTS_DOC_STRINGS_1, 0, oov, OPTS_XCHG_WRITE));
  EXPECT_TRUE(doc.ch_bEnableDecoderOOV);
  EXPECT_EQ(doc.ch_sSysDirOOV, "/sys");
  EXPECT_EQ(doc.ch_sIniFileOOV, "oov.ini");
  EXPECT_EQ(doc.ch_sSrcDirOOV, "/src");
  EXPECT_EQ(doc.ch_sOOVSFileIn, "in.oov");
  EXPECT_EQ(doc.ch_sOOVSFileOut, "out.oov");
  EXPECT_FALSE(doc.ch_bEnableVideoOOV);
  EXPECT_TRUE(doc.ch_bEnableFtpSource);
  TOovSettingsExchange back;
  ASSERT_TRUE(SendOptsBlock(Controller(), pq::WM_APP_OPTS_DOC_STRINGS_1, 0, back, OPTS_XCHG_READ));
  EXPECT_EQ(back.sysDir, "/sys");
  EXPECT_EQ(back.fileOut, "out.oov");
  EXPECT_EQ(back.enableFtpSource, 1);
  // The decoder group answers read and write but refuses apply.
  EXPECT_FALSE(SendOptsBlock(Controller(), pq::WM_APP_OPTS_DOC_STRINGS_1, 0, back, OPTS_XCHG_APPLY));

  TH264SettingsExchange h264;
  h264.enableDecoder = 1;
  h264.sysDir = "/h264";
  h264.iniFile = "h.ini";
  h264.srcFile = "clip.264";
  h264.enableVideo = 0;
  h264.saveDecodedFramesYuv = 1;
  h264.saveDecodedFramesBmp = 1;
  // The two four-flag patterns differ at every position, so a swapped or shifted copy between the
  // arrays would show.
  const std::uint8_t process[4] = {0, 1, 0, 1};
  const std::uint8_t client[4] = {1, 0, 1, 1};
  std::memcpy(h264.enableProcess, process, 4);
  std::memcpy(h264.enableClientProcess, client, 4);
  h264.enable2XImage = 1;
  // The H.264 group goes through its own message, separate from the first group's.
  ASSERT_TRUE(SendOptsBlock(Controller(), pq::WM_APP_OPTS_DOC_STRINGS_2, 0, h264, OPTS_XCHG_WRITE));
  EXPECT_TRUE(doc.ch_bEnableDecoderH264);
  EXPECT_EQ(doc.ch_sSysDirH264, "/h264");
  EXPECT_EQ(doc.ch_sIniFileH264, "h.ini");
  EXPECT_EQ(doc.ch_sSrcFileH264, "clip.264");
  EXPECT_FALSE(doc.ch_bEnableVideoH264);
  EXPECT_TRUE(doc.ch_bEnableSaveDecodedFramesYUV);
  EXPECT_TRUE(doc.ch_bEnableSaveDecodedFramesBmp);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(doc.ch_bEnableProcess[i], process[i] != 0) << i;
    EXPECT_EQ(doc.ch_bEnableClientProcess[i], client[i] != 0) << i;
  }
  EXPECT_TRUE(doc.ch_bEnable2XImage);
  TH264SettingsExchange h264Back;
  ASSERT_TRUE(SendOptsBlock(Controller(), pq::WM_APP_OPTS_DOC_STRINGS_2, 0, h264Back, OPTS_XCHG_READ));
  EXPECT_EQ(h264Back.srcFile, "clip.264");
  // memcmp compares raw bytes, so the flags read back must be exactly 0 or 1, not any nonzero
  // value.
  EXPECT_EQ(std::memcmp(h264Back.enableClientProcess, client, 4), 0);
  EXPECT_EQ(h264Back.enable2XImage, 1);

  // The third group is stored in the document's settings (m_DocStrings3) rather than in ch_
  // members, so it is checked there.
  TDocStrings3Exchange third;
  third.first = 1;
  third.s[0] = "a";
  third.s[1] = "b";
  third.s[2] = "c";
  third.last = 0;
  ASSERT_TRUE(SendOptsBlock(Controller(), pq::WM_APP_OPTS_DOC_STRINGS_3, 0, third, OPTS_XCHG_WRITE));
  EXPECT_TRUE(doc.Settings().m_DocStrings3.bFirst);
  EXPECT_EQ(doc.Settings().m_DocStrings3.s[2], "c");
  EXPECT_FALSE(doc.Settings().m_DocStrings3.bLast);
  TDocStrings3Exchange thirdBack;
  ASSERT_TRUE(SendOptsBlock(Controller(), pq::WM_APP_OPTS_DOC_STRINGS_3, 0, thirdBack, OPTS_XCHG_READ));
  EXPECT_EQ(thirdBack.s[0], "a");
  EXPECT_EQ(thirdBack.s[1], "b");
  EXPECT_EQ(thirdBack.first, 1);
  EXPECT_EQ(thirdBack.last, 0);
}

TEST_F(DocOptionsTest, PageShowsAnInterlacedPngAndARawYuvLayoutAsTheirFilesHoldThem) {
  const std::string png = Path("still.png");
  // With 21 x 13 neither side is a multiple of 8, so the Adam7 passes cover uneven pixel counts.
  ASSERT_TRUE(WriteInterlacedRgbaPng(png, 21, 13));
  const TIhdr ihdr = ReadIhdr(png);
  // Interlace method 1 in the IHDR is Adam7; it is checked from the file's bytes before the page
  // text is compared.
  ASSERT_EQ(ihdr.interlace, 1);
  // The PNG goes to channel 0 with the default format and size, since the file describes itself.
  ASSERT_TRUE(Open(png, 0));

  // Layout 94: BT.709, 4:2:0 with centred chromas, luma 16-235 and chroma
  // 16-240, one 320 x 240 picture (Y plane and two quarter chroma planes),
  // opened as a video stream (not as a single picture).
  const std::string yuv = Path("frame.yuv");
  {
    FILE* f = std::fopen(yuv.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 320 * 240 * 3 / 2 = 115200 bytes: 76800 for luma plus two 19200-byte chroma planes, all set
    // to 128.
    const std::vector<unsigned char> bytes(320 * 240 * 3 / 2, 128);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  // A raw file has no header, so the layout number and the picture size are given with the open.
  ASSERT_TRUE(Open(yuv, 1, 94, 320, 240));

  // The PNG's colour type 6 is RGB+A: four samples of its bit depth.
  const std::string pngText = PageText(0);
  EXPECT_NE(pngText.find("Media source type:\tPNG - Portable Network Graphics\n"), std::string::npos)
      << pngText;
  EXPECT_NE(pngText.find("Path:\t\t" + png + "\n"), std::string::npos) << pngText;
  // Bits per color is four samples times the IHDR depth; a depth of 8 gives 32. The width and
  // height are taken from the file's own IHDR.
  EXPECT_NE(pngText.find("Width, Height:\t" + std::to_string(ihdr.width) + " x " +
                         std::to_string(ihdr.height) + "\n\nColor space:\tRGB+A\nBits per color:\t" +
                         std::to_string(4 * ihdr.depth) + "\nPlanes:\t\t1\nInterlacing:\tAdam7"),
            std::string::npos)
      << pngText;

  const std::string yuvText = PageText(1);
  const std::string expected =
      "Width, Height:\t320 x 240\n"
      "\n"
      "RGB-YUV conversion base:\tITU-R BT.709-5, 1990-2002 \n"
      "YUV color components:\tYCbCr\n"
      "Sub sampling ratio:\t4:2:0 \n"
      "Color componets placement:\tPlanar\n"
      "Planes:\t\t\t3\nBits per pixel:\t\t12\nBits per luma:\t\t8\nBits per chromas:\t\t8\n"
      "Bit ratio Luma/Chroma:\t1\n"
      "Data range:\t\tLuma[16-235] Chroma[16-240] \n"
      "Sub samplting pattern:\tCentered chromas between luma\n"
      "Scan line pattern:\t\tProgressive \n"
      "\n"
      "Video stream:\t\tYes\n";
  EXPECT_NE(yuvText.find(expected), std::string::npos) << yuvText;
  // Makes sure the width is not printed in the Planes line.
  EXPECT_EQ(yuvText.find("Planes:\t\t\t320"), std::string::npos);

  // A closed channel.
  EXPECT_EQ(PageText(3), "Media source type:\tNull stream\nTitle:\t\t\nPath:\t\t\n");
}

namespace {

// Runs a document command while a timer records and closes the sheet it
// opens.
struct TSheetSeen {
  // Defaults are true, true, false and empty, so a sheet the closer never saw leaves them as they
  // were and the caption stays empty.
  std::string caption;
  std::string okText;
  bool cancelEnabled = true;
  bool generalEnabled = true;
  bool tree = false;
  std::vector<std::string> treeTop;
};

TSheetSeen RunAndClose(ZarnDoc::CZarnDoc& doc, UINT id) {
  TSheetSeen seen;
  // The closer polls every 5 ms from inside the modal loop the command starts, looking for a
  // visible tree sheet or list sheet.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // The tree sheet is tried first; qobject_cast yields null for any other widget, so each
      // branch matches only its own class.
      if (auto* tree = qobject_cast<OptsTree::COptsTree*>(w); tree && tree->isVisible()) {
        seen.caption = tree->windowTitle().toStdString();
        seen.okText = tree->OkButton()->text().toStdString();
        seen.cancelEnabled = tree->CancelButton()->isEnabled();
        seen.generalEnabled = tree->GeneralPage()->isEnabled();
        seen.tree = true;
        for (int i = 0; i < tree->Tree()->topLevelItemCount(); ++i)
          seen.treeTop.push_back(tree->Tree()->topLevelItem(i)->text(0).toStdString());
        // Rejecting ends the sheet's modal loop, which lets the Command call below return.
        tree->reject();
      } else if (auto* sheet = qobject_cast<ZarnOptions::CZarnOptions*>(w); sheet && sheet->isVisible()) {
        seen.caption = sheet->windowTitle().toStdString();
        seen.okText = sheet->OkButton()->text().toStdString();
        seen.cancelEnabled = sheet->CancelButton()->isEnabled();
        // The General page is disabled once it shows.
        sheet->SetActivePage(0);
        seen.generalEnabled = sheet->Page(OptsPage::PAGE_GENERAL)->isEnabled();
        sheet->reject();
      }
    }
  });
  // Both timers are started before the command, because the command does not return until its
  // sheet closes.
  closer.start(5);
  QTimer limit;
  limit.setSingleShot(true);
  // After 5 s any visible dialog is rejected, so a sheet the closer does not recognise cannot hang
  // the test.
  QObject::connect(&limit, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
  });
  limit.start(5000);
  pq::TCmdUI ui(id);
  // The update pass has to report the command enabled before it is run.
  EXPECT_TRUE(doc.OnCmdMsg(id, pq::TCmdCode::Update, &ui));
  EXPECT_TRUE(ui.Enabled());
  // This blocks in the sheet's modal loop until the closer rejects it. Both timers are locals, so
  // they stop when the helper returns.
  EXPECT_TRUE(doc.OnCmdMsg(id, pq::TCmdCode::Command, nullptr));
  return seen;
}

}  // namespace

TEST_F(DocOptionsTest, OptionsAndMoreOptionsOpenTheirSheetsOverTheController) {
  // Options opens the list sheet, with no tree, while nothing plays.
  const TSheetSeen list = RunAndClose(doc, shell::ID_TOOLS_OPTIONS);
  EXPECT_EQ(list.caption, "Options");
  EXPECT_FALSE(list.tree);
  EXPECT_TRUE(list.cancelEnabled);
  EXPECT_TRUE(list.generalEnabled);
  const TSheetSeen tree = RunAndClose(doc, shell::ID_TOOLS_MORE_OPTIONS);
  EXPECT_EQ(tree.caption, "Options");
  EXPECT_TRUE(tree.tree);
  ASSERT_GE(tree.treeTop.size(), 2u);
  EXPECT_EQ(tree.treeTop[0], "General");
  EXPECT_EQ(tree.treeTop[1], "Media document");
  // gtest evaluates a streamed message only when the check fails, so Texts()[0] is read only when
  // the list is not empty.
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts()[0];
}

// ---------------------------------------------------------------------------
// While the document plays

namespace {

class PlayingOptionsTest : public DocOptionsTest {
 protected:
  // Small frames keep the clip file short: 16 * 16 * 3 / 2 = 384 bytes a frame.
  static constexpr int kWidth = 16;
  static constexpr int kHeight = 16;
  void SetUp() override {
    doc.ch_nDecoderVideoOutDelay = 0;
    doc.ch_nDecoderVideoOutPeriod = 100;  // 600 frames: a minute of playing
    // OpenSource below takes no format, so the raw clip is described through the m_YuvOpen
    // settings set here.
    const std::int32_t format =
        ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_CENTRED, YUV_RANGE_16_235_240);
    doc.Settings().m_YuvOpen.nFormat = format;
    doc.Settings().m_YuvOpen.nWidth = kWidth;
    doc.Settings().m_YuvOpen.nHeight = kHeight;
    const std::string clip = Path("clip.yuv");
    FILE* f = std::fopen(clip.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 384 bytes times 600 frames is 230400 bytes, each set to 100.
    const std::vector<unsigned char> frames(kWidth * kHeight * 3 / 2 * 600, 100);
    ASSERT_EQ(std::fwrite(frames.data(), 1, frames.size(), f), frames.size());
    std::fclose(f);
    ASSERT_TRUE(doc.OpenSource(clip, 0));
    // Start/pause starts playing from the stopped state, and the ASSERT confirms the engine runs
    // before any test body.
    EXPECT_TRUE(doc.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, pq::TCmdCode::Command, nullptr));
    ASSERT_TRUE(doc.m_Engine.IsRunning());
  }
  void TearDown() override {
    // Tests that close the document destroy the frame, so the engine is stopped only when the
    // frame still exists and the engine still runs. RunUntil then waits for it to halt.
    if (w.frame && doc.m_Engine.IsRunning()) {
      doc.m_Engine.StopPlaying();
      doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); });
    }
  }
};

}  // namespace

TEST_F(PlayingOptionsTest, SheetsOpenReadOnlyAndWriteNothing) {
  for (UINT id : {shell::ID_TOOLS_OPTIONS, shell::ID_TOOLS_MORE_OPTIONS}) {
    SCOPED_TRACE(id);
    const TSheetSeen seen = RunAndClose(doc, id);
    EXPECT_EQ(seen.caption, "Options (Read only)");
    EXPECT_EQ(seen.okText, "Close");
    EXPECT_FALSE(seen.cancelEnabled);
    EXPECT_FALSE(seen.generalEnabled);
    // Both commands come up read-only, and only More Options shows the tree sheet.
    EXPECT_EQ(seen.tree, id == shell::ID_TOOLS_MORE_OPTIONS);
  }
  EXPECT_TRUE(sink.Texts().empty());
}

// While playing: a DVD channel lists its six items, no capture format is
// offered, and asking for one anyway is refused with the reason.
TEST_F(PlayingOptionsTest, GraphExchangeWhilePlaying) {
  // Channel 0 holds the playing clip from SetUp; the graph channels take 1..3.
  SetGraphChannels(doc);
  TDirectShowExchange block;
  ASSERT_TRUE(
      SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_DIRECTSHOW, block, OPTS_XCHG_READ));
  // The device's items as stopped, but no capture format while it plays.
  EXPECT_EQ(GraphBytes(block, 1), (std::vector<int>{1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GraphBytes(block, 3), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
  TDirectShowExchange request;
  request.channel = 1;
  // Asking for the capture pin is answered, but what comes back is the reason text, posted to the
  // sink, instead of a format choice.
  request.itemCode = GRAPH_ITEM_CAPTURE_PIN;
  EXPECT_TRUE(
      SendOptsBlock(Controller(), pq::WM_APP_OPTS_CATEGORY, OPTTOPIC_DIRECTSHOW, request, OPTS_XCHG_APPLY));
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{
                              "Stop currently played stream(s) before reconfiguring media stream format."});
  // Channels 1..3 are put back to their reset state.
  for (int ch = 1; ch < 4; ++ch) doc.m_Source[ch].Reset();
}

TEST_F(PlayingOptionsTest, CloseAskedForWhileTheSheetIsUpWaitsForItsEnd) {
  doc.SetCloseWait(5, 400);
  bool closeAsked = false;
  bool frameAliveWhenSheetEnded = false;
  int ticksWithSheet = 0;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    // Only a modal tree sheet counts, so ticks before the sheet is up do nothing.
    auto* sheet = qobject_cast<OptsTree::COptsTree*>(QApplication::activeModalWidget());
    if (!sheet) return;
    if (!closeAsked) {
      closeAsked = true;
      // The close is asked for from inside the sheet's modal loop.
      EXPECT_TRUE(doc.OnCmdMsg(shell::ID_FILE_CLOSE, pq::TCmdCode::Command, nullptr));
      return;
    }
    // Let the engine stop and the close waiter run while the sheet is up.
    if (doc.m_Engine.IsRunning() || ++ticksWithSheet < 20) return;
    frameAliveWhenSheetEnded = !w.frame.isNull();
    // The page still reads the document it shows.
    if (auto* page = dynamic_cast<OptsMediaDocument::COptsMediaDocument*>(sheet->MediaDocumentPage()))
      page->ShowChannelInfo(0);
    sheet->reject();
  });
  driver.start(5);
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
  });
  limit.start(10000);
  // This returns only when the sheet ends, either through the driver's reject or through the 10 s
  // limit.
  EXPECT_TRUE(doc.OnCmdMsg(shell::ID_TOOLS_MORE_OPTIONS, pq::TCmdCode::Command, nullptr));
  driver.stop();
  EXPECT_TRUE(closeAsked);
  EXPECT_TRUE(frameAliveWhenSheetEnded);
  // The close goes on once the sheet is gone.
  EXPECT_TRUE(doc_test::RunUntil([this] { return w.frame.isNull(); }));
}

TEST_F(DocOptionsTest, PageShowsAnAviAtItsRateAndTheDurationFfprobeReads) {
  // The test is skipped, not failed, when either tool is absent.
  if (!open_test::HaveTool("gst-launch-1.0") || !open_test::HaveTool("ffprobe"))
    GTEST_SKIP() << "needs gst-launch-1.0 and ffprobe";
  // 50 frames of 320 x 240 at 25 frames per second, as the media tests' AVI.
  const std::string video = Path("test.avi");
  ASSERT_TRUE(
      open_test::RunTool("gst-launch-1.0 -q -e videotestsrc num-buffers=50 ! "
                         "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! "
                         "avenc_mpeg4 ! mpeg4videoparse ! avimux ! filesink location=" +
                         tovrin_test::Quote(video)));
  ASSERT_TRUE(Open(video, 2));
  // ffprobe prints only the format duration, as a bare number.
  const auto probed = tovrin_test::RunCapture("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                              tovrin_test::Quote(video));
  ASSERT_TRUE(probed.has_value());
  // stod parses the captured bytes and throws if they do not start with a number.
  const double duration = std::stod(std::string(probed->begin(), probed->end()));
  const std::string text = PageText(2);
  // The fixed part of the text is compared up to "Duration:", then the number that follows is
  // parsed on its own.
  const std::string head = "Media source type:\tAVI - Audio Video Interlived\nTitle:\t\ttest.avi\nPath:\t\t" +
                           video +
                           "\nWidth, Height:\t320 x 240\n\nFrame rate:\t25.000 frames/second\nDuration:\t\t";
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  // The duration as the page writes it, within a frame of ffprobe's.
  const double shown = std::stod(text.substr(head.size()));
  // 0.04 s is one frame at 25 frames per second.
  EXPECT_NEAR(shown, duration, 0.04) << text;
  // The text must end with the unit, after the number.
  EXPECT_EQ(text.substr(text.size() - 8), " seconds");
}

// The sheets in the program's own look (the main window's style): every
// text whole, no scroll bar, on a layout-94 channel and a long path.
TEST_F(DocOptionsTest, SheetsInTheProgramsLookShowEveryTextWhole) {
  // The style name is kept so it can be restored at the end; otherwise later tests would run under
  // the look applied below.
  QStyle* before = QApplication::style();
  const QString beforeName = before->name();
  shell::ApplyLook(13);
  const std::string yuv = Path("a_rather_long_name_for_a_raw_picture_of_layout_94.yuv");
  {
    FILE* f = std::fopen(yuv.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::vector<unsigned char> bytes(320 * 240 * 3 / 2, 128);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  ASSERT_TRUE(Open(yuv, 0, 94, 320, 240));
  std::vector<std::string> problems;
  {
    // Each sheet lives in its own block, so it is destroyed before the next one is built.
    ZarnOptions::CZarnOptions sheet("Document properties", Controller(), OPTCAT_MEDIA_DOCUMENT);
    // The sheet is shown with show() rather than exec(), so its init is called by hand.
    sheet.OnInitDialog();
    sheet.show();
    // Resizing to sizeHint measures the sheet at its natural size rather than an arbitrary one.
    sheet.resize(sheet.sizeHint());
    // Pending layout and show events run before any text is measured.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    problems = tovrin_test::TextsThatDoNotFit(&sheet);
  }
  {
    ZarnOptions::CZarnOptions sheet("Options", Controller(), OPTCAT_DOCUMENT);
    sheet.OnInitDialog();
    sheet.show();
    sheet.resize(sheet.sizeHint());
    // Each page is made active in turn and measured, and the problems from all pages are
    // collected.
    for (int page = 0; page < static_cast<int>(sheet.Pages().size()); ++page) {
      sheet.SetActivePage(page);
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      for (const std::string& p : tovrin_test::TextsThatDoNotFit(&sheet)) problems.push_back(p);
    }
  }
  // The style is restored before the check, so a failure does not leave the changed look behind.
  QApplication::setStyle(beforeName);
  // Comparing against an empty vector prints the offending texts when the check fails.
  EXPECT_EQ(problems, std::vector<std::string>{});
}

namespace {

// A command that puts up a modal sheet or dialog of the document, and where
// it is sent.
enum class TRoute { Document, Frame, View };
struct TModalCommand {
  const char* name;
  UINT id;
  TRoute route;
  bool playing;  // the command works only while stopped otherwise
};
// The route picks the receiver: the document, the frame's command target, or the first pane's
// view. Only "close channels" is run without playing.
constexpr TModalCommand kModalCommands[] = {
    {"Document properties", shell::ID_FILE_PROPERTIES, TRoute::Document, true},
    {"Options", shell::ID_TOOLS_OPTIONS, TRoute::Document, true},
    {"More Options", shell::ID_TOOLS_MORE_OPTIONS, TRoute::Document, true},
    {"reference frames", shell::ID_SET_REFERENCE_FRAMES, TRoute::Document, true},
    {"Channel Selector", shell::ID_TOOLS_STATUS, TRoute::Document, true},
    {"zoom", shell::ID_ZOOM_CUSTOM, TRoute::Document, true},
    {"pane layout", shell::ID_VIEW_PANE_LAYOUT, TRoute::Frame, true},
    {"print", shell::ID_FILE_PRINT, TRoute::View, true},
    {"close channels", shell::ID_FILE_CLOSE_FROM, TRoute::Document, false},
};

}  // namespace

// The close waiter's timer fires inside the modal loop of whatever sheet or
// dialog of the document is up; the frame, the document and the panes the
// dialog reads stay until it has ended, and the close then goes on.
TEST_F(PlayingOptionsTest, CloseAskedForWhileAnyDialogOfTheDocumentIsUpWaitsForItsEnd) {
  for (const TModalCommand& command : kModalCommands) {
    SCOPED_TRACE(command.name);
    // Each row gets a fresh window, so its close destroys only that row's frame and leaves the
    // fixture's document open.
    doc_test::TDocumentWindow rowWindow;
    ZarnDoc::CZarnDoc& d = rowWindow.Doc();
    d.ch_nDecoderVideoOutDelay = 0;
    d.ch_nDecoderVideoOutPeriod = 100;
    // Copying the open settings lets the clip that SetUp wrote open the same way here.
    d.Settings().m_YuvOpen = doc.Settings().m_YuvOpen;
    const std::string clip = Path("clip.yuv");
    ASSERT_TRUE(d.OpenSource(clip, 0));
    ASSERT_TRUE(d.OpenSource(clip, 1));
    // Playing is started only for the rows marked for it.
    if (command.playing) {
      ASSERT_TRUE(d.OnCmdMsg(shell::ID_NAVIGATE_START_PAUSE, pq::TCmdCode::Command, nullptr));
      ASSERT_TRUE(d.m_Engine.IsRunning());
    }
    d.SetCloseWait(5, 400);

    bool closeAsked = false;
    bool upWhenEnded = false;
    bool frameAliveWhenEnded = false;
    int ticksWithDialog = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      // Any modal QDialog counts here, not only the option sheets.
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      if (!closeAsked) {
        closeAsked = true;
        EXPECT_TRUE(d.OnCmdMsg(shell::ID_FILE_CLOSE, pq::TCmdCode::Command, nullptr));
        return;
      }
      // The engine stops and the close waiter runs while the dialog is up.
      if (d.m_Engine.IsRunning() || ++ticksWithDialog < 20) return;
      // Read while the dialog is still up, so it must report a modal dialog.
      upWhenEnded = d.ModalUp();
      frameAliveWhenEnded = !rowWindow.frame.isNull();
      dialog->reject();
    });
    driver.start(5);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    limit.start(10000);
    bool handled = false;
    switch (command.route) {
      case TRoute::Document: handled = d.OnCmdMsg(command.id, pq::TCmdCode::Command, nullptr); break;
      case TRoute::Frame:
        handled = rowWindow.frame->FrameTarget()->OnCmdMsg(command.id, pq::TCmdCode::Command, nullptr);
        break;
      case TRoute::View:
        // Printing goes to pane 0's view, which must exist and must show a front bitmap first.
        ASSERT_NE(d.PaneView(0), nullptr);
        // Printing needs a picture shown.
        ASSERT_TRUE(doc_test::RunUntil([&] { return d.m_VideoPortHub.Port(0).FrontBitmap() != nullptr; }));
        handled = d.PaneView(0)->OnCmdMsg(command.id, pq::TCmdCode::Command, nullptr);
        break;
    }
    driver.stop();
    // Both timers are stopped before the checks, so neither fires while the close is being
    // awaited.
    limit.stop();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(closeAsked) << "the dialog came up";
    EXPECT_TRUE(upWhenEnded);
    EXPECT_TRUE(frameAliveWhenEnded) << "the frame stayed while the dialog was up";
    // Once the command has returned, the document no longer reports a modal dialog up.
    EXPECT_FALSE(d.ModalUp());
    // The close goes on once the dialog is gone.
    EXPECT_TRUE(doc_test::RunUntil([&] { return rowWindow.frame.isNull(); }));
  }
}
