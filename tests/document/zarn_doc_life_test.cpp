// A document's life: the start-file values and saved defaults it takes at
// set-up, the defaults it gives back when it goes, and closing.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "document/doc_settings.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "open_fixture.h"
#include "platform/start_keys.h"
#include "shell/command_ids.h"
#include "shell/prog_cfg.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;
using open_test::TSettingsApplication;

namespace {

// Reads a little-endian signed 32-bit value from the four bytes starting at at. The top byte is
// widened to unsigned before its 24-bit shift, so a byte of 0x80 or more cannot shift into an
// int's sign bit. Example: bytes 0x80, 0x02, 0, 0 give 128 + 2 * 256 = 640. There is no bounds
// check, so at + 3 must lie inside b.
std::int32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                   static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Each test gets a fresh application object, and sink.Texts() (used by the closing tests) must
// stay empty unless a test expects a message. Tests fill app's params, set, cfg, sequence and
// images before building a document.
class LifeTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  // TDocumentWindow takes no argument, so documents reach these values through the current
  // application. The restart test shows this by swapping it with shell::SetTheApplication.
  TSettingsApplication app;
};

// ---------------------------------------------------------------------------
// Start-file values

TEST_F(LifeTest, AStartFileThatSetsOnlyTheTickPeriodChangesOnlyThatValue) {
  // Only this key is marked at 45. The values at 42 to 44 are written to params but left unmarked,
  // so the document must keep its own values: 0, the FTP address set at 47, and true.
  app.params.channel.ch_nDecoderCtrlPeriod = 40;
  app.params.channel.ch_nDecoderID = 9;                // not marked as set
  app.params.channel.ch_sFtpSiteAddr = "ftp.example";  // not marked as set
  app.params.channel.ch_bEnableSocketServClient = 0;
  // ApplyStartParameters is called directly below, so startFileLoaded plays no part in this test.
  app.set.Set(platform::StartKey("ch_nDecoderCtrlPeriod"), true);
  ZarnDoc::CZarnDoc doc;
  // The document's FTP members are set before the apply. Because their keys are unmarked, 52 shows
  // they survive, and 63 to 64 show the FTP input copies are refreshed from them anyway.
  doc.ch_sFtpSiteAddr = "site";
  doc.ch_sFtpUserName = "user";
  doc.ApplyStartParameters(app.params, app.set);
  EXPECT_EQ(doc.ch_nDecoderCtrlPeriod, 40);
  EXPECT_EQ(doc.ch_nDecoderID, 0);
  EXPECT_EQ(doc.ch_sFtpSiteAddr, "site");
  EXPECT_TRUE(doc.ch_bEnableSocketServClient);
  // None of these members is marked, so each keeps the value a new CZarnDoc starts with.
  EXPECT_EQ(doc.ch_nDecoderVideoOutPeriod, 33);
  EXPECT_EQ(doc.ch_nDecoderRequestToStopPeriod, 2000);
  EXPECT_EQ(doc.ch_nDecoderVideoOutDelay, 1000);
  EXPECT_EQ(doc.ch_nFramesCount_RQ, 600);
  EXPECT_TRUE(doc.ch_bEnableVideoOOV);
  EXPECT_TRUE(doc.ch_bEnableProcess[0]);
  EXPECT_TRUE(doc.ch_bEnableProcess[1]);
  EXPECT_FALSE(doc.ch_bEnableProcess[2]);
  // The FTP input's own copies follow the FTP keys whether set or not.
  EXPECT_EQ(doc.m_strFtpSite, "site");
  EXPECT_EQ(doc.m_strFtpUser, "user");
}

// Every channel parameter is given a value that differs from the document's default. Each is then
// marked by its start-key name, so a member the set-up fails to copy shows as a failed
// expectation.
TEST_F(LifeTest, EachMarkedStartKeyReachesItsMember) {
  shell::TChannelParams& p = app.params.channel;
  p.ch_nDecoderID = 3;
  p.ch_bIsServerDecoder = 1;
  p.ch_bIsClientDecoder = 1;
  p.ch_bEnableSocketServClient = 0;
  p.ch_sIPAddressServer = "10.0.0.2";
  p.ch_sNetworkID_Server = "server";
  // Indexed members are marked by a two-digit suffix, e.g. ch_sNetworkID_Client_07 for index 7.
  p.ch_sNetworkID_Client[7] = "client7";
  p.ch_sClientDir_Inp[0] = "in0";
  p.ch_sClientDir_Out[3] = "out3";
  p.ch_sIniFileH264_Client[5] = "h264-5.ini";
  p.ch_sServer_ClientDir[7] = "sc7";
  p.ch_bEnableDecoderOOV = 1;
  p.ch_sSysDirOOV = "/oov";
  p.ch_sOOVSFileOut = "out.oov";
  p.ch_bEnableVideoOOV = 0;
  p.ch_bEnableFtpSource = 1;
  p.ch_sSrcFileH264 = "a.264";
  p.ch_bEnableVideoH264 = 0;
  p.ch_bEnableSaveDecodedFramesBmp = 1;
  // The four flags per array map to the _00 to _03 keys below.
  p.ch_bEnableProcess = {0, 0, 1, 1};
  p.ch_bEnableClientProcess = {0, 1, 0, 1};
  p.ch_bEnable2XImage = 1;
  p.ch_bEnableDecoderMpeg2 = 0;
  p.ch_nDecoderRequestToStopPeriod = 100;
  p.ch_nDecoderVideoOutPeriod = 20;
  p.ch_nDecoderVideoOutDelay = 5;
  p.ch_nFramesCount_RQ = 90;
  p.ch_sFtpSiteAddr = "ftp.site";
  p.ch_sFtpUserName = "anna";
  p.ch_sFtpPassword = "secret";
  p.ch_sRemoteFile = "remote.oov";
  p.ch_sLocalFile = "local.oov";
  p.ch_nDelayFtpBuffer = 250;
  // ch_nDecoderCtrlPeriod is absent from this list, so 170 expects the default 33 rather than a
  // start-file value.
  for (const char* key : {"ch_nDecoderID",
                          "ch_bIsServerDecoder",
                          "ch_bIsClientDecoder",
                          "ch_bEnableSocketServClient",
                          "ch_sIPAddressServer",
                          "ch_sNetworkID_Server",
                          "ch_sNetworkID_Client_07",
                          "ch_sClientDir_Inp_00",
                          "ch_sClientDir_Out_03",
                          "ch_sIniFileH264_Client_05",
                          "ch_sServer_ClientDir_07",
                          "ch_bEnableDecoderOOV",
                          "ch_sSysDirOOV",
                          "ch_sOOVSFileOut",
                          "ch_bEnableVideoOOV",
                          "ch_bEnableFtpSource",
                          "ch_sSrcFileH264",
                          "ch_bEnableVideoH264",
                          "ch_bEnableSaveDecodedFramesBmp",
                          "ch_bEnableProcess_00",
                          "ch_bEnableProcess_01",
                          "ch_bEnableProcess_02",
                          "ch_bEnableProcess_03",
                          "ch_bEnableClientProcess_00",
                          "ch_bEnableClientProcess_01",
                          "ch_bEnableClientProcess_02",
                          "ch_bEnableClientProcess_03",
                          "ch_bEnable2XImage",
                          "ch_bEnableDecoderMpeg2",
                          "ch_nDecoderRequestToStopPeriod",
                          "ch_nDecoderVideoOutPeriod",
                          "ch_nDecoderVideoOutDelay",
                          "ch_nFramesCount_RQ",
                          "ch_sFtpSiteAddr",
                          "ch_sFtpUserName",
                          "ch_sFtpPassword",
                          "ch_sRemoteFile",
                          "ch_sLocalFile",
                          "ch_nDelayFtpBuffer"})
    app.set.Set(platform::FindStartKey(key), true);
  // With startFileLoaded true, the window's set-up applies the marked keys. The next test sets it
  // false and checks that nothing is taken.
  app.startFileLoaded = true;
  doc_test::TDocumentWindow window;  // the set-up applies the start file
  const ZarnDoc::CZarnDoc& doc = window.Doc();
  EXPECT_EQ(doc.ch_nDecoderID, 3);
  EXPECT_TRUE(doc.ch_bIsServerDecoder);
  EXPECT_TRUE(doc.ch_bIsClientDecoder);
  EXPECT_FALSE(doc.ch_bEnableSocketServClient);
  EXPECT_EQ(doc.ch_sIPAddressServer, "10.0.0.2");
  EXPECT_EQ(doc.ch_sNetworkID_Server, "server");
  EXPECT_EQ(doc.ch_sNetworkID_Client[7], "client7");
  EXPECT_EQ(doc.ch_sClientDir_Inp[0], "in0");
  EXPECT_EQ(doc.ch_sClientDir_Out[3], "out3");
  EXPECT_EQ(doc.ch_sIniFileH264_Client[5], "h264-5.ini");
  EXPECT_EQ(doc.ch_sServer_ClientDir[7], "sc7");
  EXPECT_TRUE(doc.ch_bEnableDecoderOOV);
  EXPECT_EQ(doc.ch_sSysDirOOV, "/oov");
  EXPECT_EQ(doc.ch_sOOVSFileOut, "out.oov");
  EXPECT_FALSE(doc.ch_bEnableVideoOOV);
  EXPECT_TRUE(doc.ch_bEnableFtpSource);
  EXPECT_EQ(doc.ch_sSrcFileH264, "a.264");
  EXPECT_FALSE(doc.ch_bEnableVideoH264);
  EXPECT_TRUE(doc.ch_bEnableSaveDecodedFramesBmp);
  EXPECT_FALSE(doc.ch_bEnableProcess[0]);
  EXPECT_TRUE(doc.ch_bEnableProcess[3]);
  EXPECT_TRUE(doc.ch_bEnableClientProcess[1]);
  EXPECT_FALSE(doc.ch_bEnableClientProcess[2]);
  EXPECT_TRUE(doc.ch_bEnable2XImage);
  EXPECT_FALSE(doc.ch_bEnableDecoderMpeg2);
  EXPECT_EQ(doc.ch_nDecoderCtrlPeriod, 33);  // 71 not set
  EXPECT_EQ(doc.ch_nDecoderRequestToStopPeriod, 100);
  EXPECT_EQ(doc.ch_nDecoderVideoOutPeriod, 20);
  EXPECT_EQ(doc.ch_nDecoderVideoOutDelay, 5);
  EXPECT_EQ(doc.ch_nFramesCount_RQ, 90);
  // The frame count reaches the engine's buffer as well as the document member.
  EXPECT_EQ(doc.m_Engine.m_Dpb.m_nRequestedFrames, 90);  // the buffer is told the count
  EXPECT_EQ(doc.ch_sFtpPassword, "secret");
  EXPECT_EQ(doc.ch_sLocalFile, "local.oov");
  EXPECT_EQ(doc.ch_nDelayFtpBuffer, 250);
  // The FTP input's copies mirror the FTP keys: site, user, password, and the remote file as
  // m_strFtpFile.
  EXPECT_EQ(doc.m_strFtpSite, "ftp.site");
  EXPECT_EQ(doc.m_strFtpUser, "anna");
  EXPECT_EQ(doc.m_strFtpPassword, "secret");
  EXPECT_EQ(doc.m_strFtpFile, "remote.oov");
}

// The key is marked as in the tests above, but because no start file was loaded, the document
// keeps its default 0 instead of 7.
TEST_F(LifeTest, WithoutALoadedStartFileMarkedKeysAreNotTaken) {
  app.params.channel.ch_nDecoderID = 7;
  app.set.Set(platform::StartKey("ch_nDecoderID"), true);
  app.startFileLoaded = false;
  doc_test::TDocumentWindow window;
  EXPECT_EQ(window.Doc().ch_nDecoderID, 0);
}

// ---------------------------------------------------------------------------
// Saved defaults

TEST_F(LifeTest, ANewDocumentStoresTheDefaultsInTheSavedLayout) {
  // A fresh document writes its defaults into app.cfg, app.sequence and app.images. They are then
  // encoded to the byte block, so the checks test the stored layout.
  ZarnDoc::CZarnDoc doc;
  doc.StoreSavedDefaults(app.cfg, app.sequence, app.images);
  const std::vector<std::uint8_t> b = shell::EncodeProgCfg(app.cfg);
  // Video-pane record of channel 2: flag, 4, 3, 0, 0, 0, flag.
  const std::size_t pane = 1600 + 2 * 28;
  // The video-pane records start at offset 1600 and are 28 bytes apart, so channel 2 starts at
  // 1656. A flag byte sits at +0, 32-bit values at +4, +8 and +12, and another flag byte at +24.
  EXPECT_EQ(b[pane], 1);
  EXPECT_EQ(Le32(b, pane + 4), 4);
  EXPECT_EQ(Le32(b, pane + 8), 3);
  EXPECT_EQ(Le32(b, pane + 12), 0);
  EXPECT_EQ(b[pane + 24], 1);
  // Picture-in-picture record of pane 1: off, 2, inset channel 0, 0, 50, 50,
  // 160, 120, 0, 0, 0, 640, 480, 4.
  const std::size_t pip = 1712 + 56;
  // The picture-in-picture records start at 1712 and are 56 bytes apart: a 4-byte switch slot plus
  // 13 four-byte values. So pane 1 starts at 1768 and its values run from 1772 to 1820.
  const std::int32_t pipValues[13] = {2, 0, 0, 50, 50, 160, 120, 0, 0, 0, 640, 480, 4};
  EXPECT_EQ(b[pip], 0);
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(Le32(b, pip + 4 + 4 * i), pipValues[i]) << i;
  EXPECT_EQ(Le32(b, 1712 + 8), 2);  // pane 0 insets channel 3
  // Image-save settings: 33, YUV 70 / single off / 640 x 480, JPEG 80, then
  // the JPEG 2000, PNG, GIF and TIFF records.
  EXPECT_EQ(Le32(b, 1936), 33);
  // The image-save group starts at 1936 with 32-bit fields, except for the single switch byte at
  // 1944.
  EXPECT_EQ(Le32(b, 1940), 70);
  EXPECT_EQ(b[1944], 0);
  EXPECT_EQ(Le32(b, 1948), 640);
  EXPECT_EQ(Le32(b, 1952), 480);
  EXPECT_EQ(Le32(b, 1956), 80);
  // The format records sit back to back in 4-byte slots: JPEG 2000 has 9 slots from 1960, PNG 7
  // from 1996, GIF 8 from 2024, and TIFF 9 from 2056. A slot that holds a byte-wide value is
  // compared as one byte, the rest with Le32.
  const std::int32_t j2k[] = {0, 1, 4, 8, 0, 3, 6, 2, 300};
  for (std::size_t i = 0; i < 9; ++i)
    EXPECT_EQ(i == 1 || i == 4 ? b[1960 + 4 * i] : Le32(b, 1960 + 4 * i), j2k[i]) << "jpeg 2000 " << i;
  const std::int32_t png[] = {0, 5, 8, 0, 9, 3, 6};
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ(i == 3 ? b[1996 + 4 * i] : Le32(b, 1996 + 4 * i), png[i]) << "png " << i;
  const std::int32_t gif[] = {0, 1, 0, 2, 8, 0, 3, 6};
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(i == 5 ? b[2024 + 4 * i] : Le32(b, 2024 + 4 * i), gif[i]) << "gif " << i;
  const std::int32_t tiff[] = {0, 1, 4, 8, 0, 3, 6, 2, 80};
  for (std::size_t i = 0; i < 9; ++i)
    EXPECT_EQ(i == 1 || i == 4 ? b[2056 + 4 * i] : Le32(b, 2056 + 4 * i), tiff[i]) << "tiff " << i;
}

// The block is filled with seeded noise, so any byte the document rewrites from its own values,
// padding included, differs from the noise. Seed 11 makes a failure repeatable.
TEST_F(LifeTest, SavedGroupsNobodyChangedGoBackByteForByte) {
  // Every byte of the document's groups, padding included, is noise.
  std::mt19937 random(11);
  std::vector<std::uint8_t> stored(shell::kProgCfgSize);
  for (auto& byte : stored) byte = static_cast<std::uint8_t>(random());
  stored[0] = 1;  // the block was saved
  // Switches hold 0 or 1, as the program writes them.
  std::vector<std::size_t> switches = {328, 1944};
  for (std::size_t c = 0; c < 4; ++c) {
    switches.push_back(1600 + 28 * c);
    switches.push_back(1600 + 28 * c + 24);
    switches.push_back(1712 + 56 * c);
  }
  for (std::size_t at : switches) stored[at] &= 1;
  // The record switches start off (a document clears them at set-up) and the
  // raw-YUV settings describe a frame.
  for (std::size_t ch = 0; ch < 4; ++ch) stored[336 + 288 * ch] = 0;
  // Raw-YUV format 60 at 1940, followed by 320 x 240 (64 + 1 * 256 = 320 at 1948, 240 at 1952).
  // These describe a frame, so the document takes them instead of keeping its defaults (see 370).
  const std::uint8_t yuv[] = {60, 0, 0, 0};
  std::copy(std::begin(yuv), std::end(yuv), stored.begin() + 1940);
  stored[1948] = 64, stored[1949] = 1, stored[1950] = stored[1951] = 0;  // 320
  stored[1952] = 240, stored[1953] = stored[1954] = stored[1955] = 0;
  // settingsRead tells the set-up to take the decoded block rather than its built-in defaults.
  ASSERT_TRUE(shell::DecodeProgCfg(stored.data(), stored.size(), app.cfg));
  app.settingsRead = true;
  app.sequence[2].suffix = "_s";
  app.images[3].extension = ".png";
  // Snapshot of the block as read; after the document closes, every byte must match it again.
  const std::vector<std::uint8_t> before = shell::EncodeProgCfg(app.cfg);
  {
    doc_test::TDocumentWindow window;
    // The document did read the noisy block: its JPEG quality equals the value at 1956, and its
    // width equals the 320 written above.
    EXPECT_EQ(window.Doc().Settings().m_Encoders.nJpegQuality, Le32(before, 1956));
    EXPECT_EQ(window.Doc().Settings().m_YuvOpen.nWidth, 320);
    // The close finishes only once events run, so processEvents comes before the window leaves
    // scope.
    window.frame->close();
    QApplication::processEvents();
  }
  const std::vector<std::uint8_t> after = shell::EncodeProgCfg(app.cfg);
  ASSERT_EQ(after.size(), before.size());
  // The byte index in the message points at the field a closing document rewrote.
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << "byte " << i;
  EXPECT_EQ(app.sequence[2].suffix, "_s");
  EXPECT_EQ(app.images[3].extension, ".png");
}

// No settings are read here, so the first document starts from the built-in JPEG quality of 80.
TEST_F(LifeTest, AJpegQualityChangedInOneDocumentIsTheNextDocumentsDefaultAndSurvivesARestart) {
  {
    doc_test::TDocumentWindow first;
    EXPECT_EQ(first.Doc().Settings().m_Encoders.nJpegQuality, 80);
    // Three settings from different groups are changed; the close at 283 stores them back into
    // app.cfg.
    first.Doc().Settings().m_Encoders.nJpegQuality = 55;
    first.Doc().Settings().m_Pip[1].nX = 17;
    first.Doc().Settings().m_YuvOpen.nFormat = 61;
    first.frame->close();
    QApplication::processEvents();
    // frame is null once the window object is destroyed, which shows the close completed.
    EXPECT_TRUE(first.frame.isNull());
  }
  EXPECT_EQ(app.cfg.imageSave.jpegQuality, 55);
  {
    doc_test::TDocumentWindow second;
    // The second document picks up the stored values in the same application, without this test
    // setting settingsRead.
    EXPECT_EQ(second.Doc().Settings().m_Encoders.nJpegQuality, 55);
    EXPECT_EQ(second.Doc().Settings().m_Pip[1].nX, 17);
    EXPECT_EQ(second.Doc().Settings().m_YuvOpen.nFormat, 61);
  }
  // A restart: the stored block is read back by a new application.
  const std::vector<std::uint8_t> saved = shell::EncodeProgCfg(app.cfg);
  shell::SetTheApplication(nullptr);
  {
    TSettingsApplication restarted;
    // The encoded bytes are decoded into the new application's cfg, as a program start would read
    // its stored block.
    ASSERT_TRUE(shell::DecodeProgCfg(saved.data(), saved.size(), restarted.cfg));
    restarted.settingsRead = true;
    doc_test::TDocumentWindow third;
    EXPECT_EQ(third.Doc().Settings().m_Encoders.nJpegQuality, 55);
    EXPECT_EQ(third.Doc().Settings().m_Pip[1].nX, 17);
  }
  shell::SetTheApplication(&app);
}

TEST_F(LifeTest, TheSetUpCopiesTheFoldersAndPrefixesThenTheSavedNamingReplacesThem) {
  for (std::size_t ch = 0; ch < 4; ++ch) {
    // Each channel gets its own folder and prefix, so index mix-ups between channels show up in
    // the checks.
    app.params.folders.recording[ch] = {"/videos/SaveStream_" + std::to_string(ch + 1), "Clip"};
    app.params.folders.capture[ch] = {"/pictures/CaptureImage_" + std::to_string(ch + 1), "Image"};
  }
  {
    // With no saved settings read, the set-up's copies of the folders and prefixes remain.
    doc_test::TDocumentWindow window;
    EXPECT_EQ(window.Doc().Settings().m_SeqNaming[2].dirOut, "/videos/SaveStream_3");
    EXPECT_EQ(window.Doc().Settings().m_SeqNaming[2].prefix, "Clip");
    EXPECT_EQ(window.Doc().Settings().m_ImgNaming[0].dirOut, "/pictures/CaptureImage_1");
    EXPECT_EQ(window.Doc().Settings().m_ImgNaming[0].prefix, "Image");
  }
  // Once saved settings are read, the stored naming for image channel 0 replaces the folder copied
  // from params.
  app.settingsRead = true;
  app.images[0].dirOut = "/chosen";
  doc_test::TDocumentWindow window;
  EXPECT_EQ(window.Doc().Settings().m_ImgNaming[0].dirOut, "/chosen");
}

TEST_F(LifeTest, RecordSelectionsDoNotCarryIntoANewDocument) {
  // The saved raw-YUV fields are filled so the block describes a frame. The saved recording
  // switches are on.
  app.settingsRead = true;
  app.cfg.recordingOn = 1;
  app.cfg.recorder[1].enabled = 1;
  app.cfg.recorder[1].format = 9;
  app.cfg.imageSave.yuvFormat = 70;
  app.cfg.imageSave.yuvWidth = 640;
  app.cfg.imageSave.yuvHeight = 480;
  doc_test::TDocumentWindow window;
  // The overall switch is taken from cfg, but channel 1's record selection is not, though its
  // saved format 9 is.
  EXPECT_TRUE(window.Doc().RecordingSwitch());
  EXPECT_FALSE(window.Doc().EngineChannel(1).bRecordChannel);
  EXPECT_EQ(window.Doc().Settings().m_RecorderCfg[1].format, 9);
}

TEST_F(LifeTest, EachChannelsCaptureWorkModeFollowsItsSavedRecordingFormat) {
  app.settingsRead = true;
  app.cfg.imageSave.yuvFormat = 70;
  app.cfg.imageSave.yuvWidth = 640;
  app.cfg.imageSave.yuvHeight = 480;
  // Channel: output format, DV AVI file type (bytes 8..11 of the AVI
  // settings), the work mode its capture device records in.
  struct TCase {
    std::int32_t format;
    std::uint8_t aviType;
    std::int32_t workMode;
  };
  // Each case pairs a saved format and AVI byte 8 with the work mode expected on that channel's
  // capture device. Format 9 gives 6 or 2 depending on the AVI byte, while 10 and 20 give 10 and
  // 11.
  const TCase cases[4] = {{9, 2, 6}, {9, 7, 2}, {10, 0, 10}, {20, 0, 11}};
  for (std::size_t ch = 0; ch < 4; ++ch) {
    app.cfg.recorder[ch].format = cases[ch].format;
    app.cfg.recorder[ch].avi[8] = cases[ch].aviType;
  }
  {
    doc_test::TDocumentWindow window;
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_EQ(window.Doc().ChannelReader(ch).DeviceSettings().nCaptureWorkMode, cases[ch].workMode) << ch;
  }
  // Another format leaves the reader's mode as it is (preview).
  for (auto& recorder : app.cfg.recorder) recorder.format = 26;
  app.cfg.recorder[0].avi[8] = 2;
  doc_test::TDocumentWindow window;
  for (int ch = 0; ch < 4; ++ch)
    EXPECT_EQ(window.Doc().ChannelReader(ch).DeviceSettings().nCaptureWorkMode, 1) << ch;
}

TEST_F(LifeTest, SavedRawYuvSettingsThatDescribeNoFrameKeepTheDefaults) {
  // The cfg is left all zero, so the raw-YUV record describes no frame and the defaults 70, 640 x
  // 480 remain.
  app.settingsRead = true;  // a block of zeros
  doc_test::TDocumentWindow window;
  EXPECT_EQ(window.Doc().Settings().m_YuvOpen.nFormat, 70);
  EXPECT_EQ(window.Doc().Settings().m_YuvOpen.nWidth, 640);
  EXPECT_EQ(window.Doc().Settings().m_YuvOpen.nHeight, 480);
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(LifeTest, CloseClosesADocumentWithAChannelOpenAndTheExplorerForgetsIt) {
  // The main window records each notice the document sends as a pair, so the close notice can be
  // counted exactly.
  doc_test::TRecordingMainWindow main;
  doc_test::TDocumentWindow window;
  const std::string file = Path("c.png");
  ASSERT_TRUE(open_test::ToImage(open_test::Pattern(8, 8)).save(QString::fromStdString(file), "PNG"));
  // A channel is open when the close arrives, so this checks that an open channel does not block
  // closing.
  ASSERT_TRUE(window.Doc().OpenSource(file, 0));
  window.Doc().Settings().m_Encoders.nJpegQuality = 33;
  EXPECT_TRUE(window.Doc().CanCloseFrame());
  // Notices sent while opening are dropped, so only those caused by the close are compared.
  main.notices.clear();
  // The close goes through the command route; OnCmdMsg returns true when the command is handled.
  ASSERT_TRUE(window.Doc().OnCmdMsg(shell::ID_FILE_CLOSE, platform::qt::TCmdCode::Command, nullptr));
  QApplication::processEvents();
  EXPECT_TRUE(window.frame.isNull());
  EXPECT_EQ(main.notices, (std::vector<std::pair<int, int>>{{10, 36926}}));
  // Closing stored the quality set at 387 into the application's cfg.
  EXPECT_EQ(app.cfg.imageSave.jpegQuality, 33);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(LifeTest, ADocumentThatGoesWithoutACloseStillStoresItsDefaults) {
  {
    doc_test::TDocumentWindow window;
    // No close command is sent; only the window's deletion at the end of the scope can store this
    // value.
    window.Doc().Settings().m_Encoders.tiff.nCompression = 6;
  }  // the window is deleted, as when the program ends
  EXPECT_EQ(app.cfg.imageSave.tiff[28], 6);
}

}  // namespace

namespace {

TEST_F(LifeTest, ClosingAPlayingDocumentWaitsForItsEngineAndThenClosesByItself) {
  doc_test::TDocumentWindow window;
  ZarnDoc::CZarnDoc& doc = window.Doc();
  // The wait settings differ from the next test's (1, 3); with these, the wait outlasts the check
  // at 428.
  doc.SetCloseWait(2, 5000);
  doc.m_Engine.m_bRunning = true;
  // A running engine makes CanCloseFrame refuse, and the update at 417 disables close-from.
  EXPECT_FALSE(doc.CanCloseFrame());
  platform::qt::TCmdUI closeFrom(shell::ID_FILE_CLOSE_FROM);
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_FILE_CLOSE_FROM, platform::qt::TCmdCode::Update, &closeFrom));
  EXPECT_FALSE(closeFrom.Enabled());
  // The file dialog is stubbed so no real dialog can appear. The only text recorded is the refusal
  // to open while a stream plays.
  doc.Dialogs().openFile = [](QWidget*) { return std::string("/never/asked.png"); };
  doc.OnFileOpenTo();
  // The stub is cleared so later code does not reuse it.
  doc.Dialogs().openFile = nullptr;
  EXPECT_EQ(sink.Texts(),
            (std::vector<std::string>{"Stop currently played stream(s) before opening a new stream."}));

  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_FILE_CLOSE, platform::qt::TCmdCode::Command, nullptr));
  // A second close while one is already waiting still reports as handled, but adds no second
  // waiter.
  ASSERT_TRUE(doc.OnCmdMsg(shell::ID_FILE_CLOSE, platform::qt::TCmdCode::Command, nullptr));  // one waiter
  QApplication::processEvents();
  EXPECT_FALSE(window.frame.isNull());
  EXPECT_TRUE(doc.CloseWaiting());
  // The session ends: the document closes without another command.
  doc.m_Engine.m_bRunning = false;
  EXPECT_TRUE(doc_test::RunUntil([&window] { return window.frame.isNull(); }));
}

TEST_F(LifeTest, AnEngineThatDoesNotStopInTimeLeavesTheDocumentOpen) {
  doc_test::TDocumentWindow window;
  ZarnDoc::CZarnDoc& doc = window.Doc();
  // A short wait that the running engine outlasts.
  doc.SetCloseWait(1, 3);
  doc.m_Engine.m_bRunning = true;
  doc.OnFileClose();
  // The wait ends on its own, and 443 shows the window was left open.
  EXPECT_TRUE(doc_test::RunUntil([&doc] { return !doc.CloseWaiting(); }));
  QApplication::processEvents();
  EXPECT_FALSE(window.frame.isNull());
  // The running flag is cleared before the window goes.
  doc.m_Engine.m_bRunning = false;
}

}  // namespace
