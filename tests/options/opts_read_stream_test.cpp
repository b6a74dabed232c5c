// The "Read stream" page on an owner of the test's: per channel the frame
// range and configuration file, the audio attachment of a webcam channel,
// and the document's frame cache size. The channels' source records are
// set by the test: a webcam, an audio input device, a DVD and a file.

#include "options/opts_read_stream.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/device_kinds.h"
#include "media/file_types.h"
#include "options/channel_radios.h"
#include "options/opts_jpeg.h"
#include "options/zarn_options.h"
#include "tests/options/layout_check.h"
#include "tests/options/options_test_support.h"

using namespace OptsReadStream;
using namespace ZarnTypes;

namespace {

// Opens the page in a sheet through TPageSheetTest. The constructor fills the owner's block with
// four channel source records, a document name, and each channel's configuration file and frame
// range before the test body runs.
class ReadStreamPage : public tovrin_test::TPageSheetTest<TReadStreamExchange, COptsReadStream> {
 protected:
  ReadStreamPage()
      : TPageSheetTest(platform::qt::WM_APP_OPTS_CATEGORY, OPTCAT_READ_STREAM, OptsPage::PAGE_READ_STREAM) {
    // Channel 1: a webcam; 2: an audio input device; 3: a DVD; 4: a file.
    sources[0].eStreamType = ST_SYSTEM_DEVICE;
    sources[0].nDeviceCategory = SDC_VIDEO_INPUT;
    sources[0].nDeviceKind = SDC_WEBCAM;
    sources[0].sPath = "webcam";
    sources[1].eStreamType = ST_SYSTEM_DEVICE;
    sources[1].nDeviceCategory = SDC_AUDIO_INPUT;
    sources[1].nDeviceKind = SDC_AUDIO_INPUT;
    sources[1].sPath = "microphone";
    sources[2].eStreamType = ST_SYSTEM_DEVICE;
    sources[2].nDeviceCategory = SDC_DVD;
    sources[2].nDeviceKind = SDC_DVD;
    sources[3].eStreamType = ST_AVI;
    sources[3].sPath = "/clips/a.avi";
    // The block holds pointers to the fixture's name and sources, so these members must outlive
    // every page opened in the test.
    owner.values.identifier = &name;
    for (int ch = 0; ch < 4; ++ch) {
      owner.values.sources[ch] = &sources[ch];
      TReadStreamChannel& r = owner.values.channels[ch];
      // Channel ch gets the file /cfg/ch<ch+1>.ini and frames 10*ch+1 to 10*ch+9; channel index 3
      // runs from 31 to 39.
      r.configFile = "/cfg/ch" + std::to_string(ch + 1) + ".ini";
      r.startFrame = 10 * ch + 1;
      r.stopFrame = 10 * ch + 9;
    }
    owner.values.frameCacheSize = 30;
  }
  // The webcam (channel 1) attached to the channel of `index`.
  void AttachWebcamTo(std::int32_t index, bool attach = true, std::int32_t master = 0) {
    // index is stored unchanged as a channel index counted from 0, so AttachWebcamTo(1) points at
    // the microphone shown as channel 2.
    owner.values.channels[0].attachAudio = attach ? 1 : 0;
    owner.values.channels[0].attachChannel = index;
    owner.values.channels[0].masterStream = master;
  }
  // The channel record of the first block written to the owner.
  const TReadStreamChannel& Sent(int channel) const { return owner.written.at(0).channels[channel]; }

  std::string name = "DM1";
  TMediaSource sources[4];
};

TEST_F(ReadStreamPage, FieldsOfEveryChannelAreEditedAndSentWithTheDocumentFlagAsRead) {
  owner.values.documentFlag = 1;
  // The webcam is attached to index 1 with its master flag set, and channel index 3 is also marked
  // master.
  AttachWebcamTo(1, true, 1);
  owner.values.channels[3].masterStream = 1;
  COptsReadStream* page = Open();
  ASSERT_TRUE(page->InitResult());
  // Opening the page asks the owner for the read-stream topic exactly once.
  EXPECT_EQ(owner.wParams, std::vector<platform::qt::WPARAM>{OPTTOPIC_READ_STREAM});
  EXPECT_EQ(page->DocumentLabel()->text().toStdString(), "Media document: DM1");
  // Nothing enables the configuration file's controls.
  EXPECT_FALSE(page->ConfigFileEdit()->isEnabled());
  EXPECT_FALSE(page->BrowseButton()->isEnabled());
  EXPECT_FALSE(page->AdvancedButton()->isEnabled());
  EXPECT_EQ(page->FrameCacheEdit()->text().toStdString(), "30");
  // Each radio shows its own channel's record; the frames typed for one channel are kept when
  // switching to the next, and all four reach the write.
  for (int ch : {0, 1, 2, 3}) {
    SCOPED_TRACE(ch);
    page->ChannelRadios()->Radio(ch)->click();
    EXPECT_EQ(page->ConfigFileEdit()->text().toStdString(), owner.values.channels[ch].configFile);
    EXPECT_EQ(page->StartFrameEdit()->text().toInt(), 10 * ch + 1);
    EXPECT_EQ(page->StopFrameEdit()->text().toInt(), 10 * ch + 9);
    // The channel text holds a "Path:" line with two tabs followed by the source path.
    EXPECT_NE(page->ChannelText()->toPlainText().toStdString().find("Path:\t\t" + sources[ch].sPath),
              std::string::npos);
    page->StartFrameEdit()->setText(QString::number(100 + ch));
    page->StopFrameEdit()->setText(QString::number(200 + ch));
  }
  page->ChannelRadios()->Radio(0)->click();
  EXPECT_TRUE(page->AttachBox()->isChecked());
  EXPECT_TRUE(page->MasterBox()->isChecked());
  // Clicking the master box clears it, so channel index 0 writes masterStream 0, while channel
  // index 3 passes its 1 through untouched.
  page->MasterBox()->click();
  page->FrameCacheEdit()->setText("64");
  sheet->AcceptSheet();
  ASSERT_EQ(owner.written.size(), 1u);
  // documentFlag has no control and comes back as it was read.
  EXPECT_EQ(owner.written[0].documentFlag, 1);
  EXPECT_EQ(owner.written[0].frameCacheSize, 64);
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(Sent(ch).configFile, owner.values.channels[ch].configFile);
    EXPECT_EQ(Sent(ch).startFrame, 100 + ch);
    EXPECT_EQ(Sent(ch).stopFrame, 200 + ch);
  }
  EXPECT_EQ(Sent(0).attachAudio, 1);
  EXPECT_EQ(Sent(0).attachChannel, 1);
  EXPECT_EQ(Sent(0).masterStream, 0);
  EXPECT_EQ(Sent(3).masterStream, 1);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(ReadStreamPage, TheAudioGroupIsShownForAWebcamChannelOnly) {
  COptsReadStream* page = Open();
  const bool shown[4] = {true, false, false, false};
  // Returning to channel index 0 at the end checks that the group reappears.
  for (int ch : {0, 1, 2, 3, 0}) {
    page->ChannelRadios()->Radio(ch)->click();
    EXPECT_EQ(page->AudioGroupShown(), shown[ch]) << ch;
    // Both the page's own flag and the group's visibility are compared.
    EXPECT_EQ(page->AudioGroup()->isVisibleTo(page), shown[ch]) << ch;
  }
}

TEST_F(ReadStreamPage, AnAttachmentToTheChannelItselfIsClearedWhenShown) {
  AttachWebcamTo(0);
  COptsReadStream* page = Open();
  EXPECT_FALSE(page->AttachBox()->isChecked());
  // The edit shows 1, the stored index 0 plus one, with the box unchecked; OK then stores
  // attachAudio 0 with index 0.
  EXPECT_EQ(page->AttachEdit()->text().toStdString(), "1");
  sheet->AcceptSheet();
  EXPECT_EQ(Sent(0).attachAudio, 0);
  EXPECT_EQ(Sent(0).attachChannel, 0);
}

TEST_F(ReadStreamPage, TheAttachNumberKeepsTheBoxOnlyForAChannelWithAnAudioInputDevice) {
  struct TCase {
    const char* typed;
    bool kept;
  };
  const TCase cases[] = {
      {"2", true},   // the audio input device
      {"3", false},  // a DVD
      {"4", false},  // a file
      {"1", false},  // the webcam itself
  };
  AttachWebcamTo(1);
  COptsReadStream* page = Open();
  EXPECT_TRUE(page->AttachBox()->isChecked());
  EXPECT_EQ(page->AttachEdit()->text().toStdString(), "2");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    // The box is checked again before each text, so only setText decides whether it stays checked.
    page->AttachBox()->setChecked(true);
    page->AttachEdit()->setText(c.typed);
    EXPECT_EQ(page->AttachBox()->isChecked(), c.kept);
  }
  // A click on the box checks the number shown.
  page->AttachEdit()->setText("3");
  page->AttachBox()->click();
  EXPECT_FALSE(page->AttachBox()->isChecked());
  page->AttachEdit()->setText("2");
  page->AttachBox()->click();
  EXPECT_TRUE(page->AttachBox()->isChecked());
  // The arrows step to a channel and check it too.
  page->AttachSpin()->Step(1);
  EXPECT_EQ(page->AttachEdit()->text().toStdString(), "3");
  EXPECT_FALSE(page->AttachBox()->isChecked());
  // So do the arrow keys in the edit, within 1..4.
  page->AttachBox()->setChecked(true);
  // Only key presses are sent, without releases.
  const auto press = [&](Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(page->AttachEdit(), &event);
  };
  // Down from 3 gives 2, the audio input device, so the box stays checked.
  press(Qt::Key_Down);
  EXPECT_EQ(page->AttachEdit()->text().toStdString(), "2");
  EXPECT_TRUE(page->AttachBox()->isChecked());
  // Three presses of Up from 2 stop at 4, the top of 1..4.
  for (int i = 0; i < 3; ++i) press(Qt::Key_Up);
  EXPECT_EQ(page->AttachEdit()->text().toStdString(), "4");
}

TEST_F(ReadStreamPage, ANumberOutsideOneToFourLooksUpNoChannelAndIsStoredAsTheNearest) {
  struct TCase {
    const char* typed;
    std::int32_t stored;
  };
  // Numbers below 1 or above 4 are stored as the nearest index, 0 or 3; the eleven-digit text is
  // also stored as 3.
  const TCase cases[] = {{"0", 0}, {"5", 3}, {"12", 3}, {"99999999999", 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case opens a fresh page with the webcam attached to channel 2.
    AttachWebcamTo(1);
    COptsReadStream* page = Open();
    ASSERT_TRUE(page->AttachBox()->isChecked());
    // Typed digit by digit, as the user does.
    page->AttachEdit()->clear();
    // Inserting one character at a time makes the edit handle the text after each digit, as typing
    // does.
    for (const char* p = c.typed; *p; ++p) page->AttachEdit()->insert(QString(QChar(*p)));
    EXPECT_EQ(page->AttachEdit()->text().toStdString(), c.typed);
    // "1" on the way to "12" is the webcam itself.
    const bool passesItself = c.typed[0] == '1';
    // Only texts starting with 1 pass through the webcam's own number and uncheck the box; "0",
    // "5" and "99999999999" leave it checked.
    EXPECT_EQ(page->AttachBox()->isChecked(), !passesItself);
    sheet->AcceptSheet();
    EXPECT_EQ(Sent(0).attachChannel, c.stored);
  }
}

TEST_F(ReadStreamPage, AChannelWithoutTheGroupKeepsItsOwnAttachment) {
  // The file channel holds values of its own; the webcam others.
  AttachWebcamTo(1, true, 0);
  owner.values.channels[3].attachAudio = 0;
  owner.values.channels[3].attachChannel = 2;
  owner.values.channels[3].masterStream = 1;
  // Whether OK is pressed on the file channel or after returning to the webcam, the file channel's
  // attachment values pass unchanged and the webcam's are not copied onto them.
  for (bool okOnTheFileChannel : {false, true}) {
    SCOPED_TRACE(okOnTheFileChannel ? "OK on the file channel" : "file channel left");
    COptsReadStream* page = Open();
    page->ChannelRadios()->Radio(3)->click();
    EXPECT_FALSE(page->AudioGroupShown());
    if (!okOnTheFileChannel) page->ChannelRadios()->Radio(0)->click();
    sheet->AcceptSheet();
    EXPECT_EQ(Sent(3).attachAudio, 0);
    EXPECT_EQ(Sent(3).attachChannel, 2);
    EXPECT_EQ(Sent(3).masterStream, 1);
    EXPECT_EQ(Sent(0).attachAudio, 1);
    EXPECT_EQ(Sent(0).attachChannel, 1);
    EXPECT_EQ(Sent(0).masterStream, 0);
  }
}

TEST_F(ReadStreamPage, ANewlyOpenedSourceShowsChannelOneAndIsStoredAsIndexZero) {
  // A stored index of -1 is shown as channel 1 with the box unchecked, and is written as 0.
  owner.values.channels[0].attachChannel = -1;
  COptsReadStream* page = Open();
  EXPECT_EQ(page->AttachEdit()->text().toStdString(), "1");
  EXPECT_FALSE(page->AttachBox()->isChecked());
  sheet->AcceptSheet();
  EXPECT_EQ(Sent(0).attachChannel, 0);
  EXPECT_EQ(Sent(0).attachAudio, 0);
}

TEST_F(ReadStreamPage, AFrameCacheBelowThirtyIsSentAsThirty) {
  struct TCase {
    const char* typed;
    std::int32_t sent;
  };
  // Frame caches below 30 are sent as 30; values of 30 and more are sent as typed.
  const TCase cases[] = {{"0", 30}, {"29", 30}, {"30", 30}, {"31", 31}, {"500", 500}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    COptsReadStream* page = Open();
    page->FrameCacheEdit()->setText(c.typed);
    sheet->AcceptSheet();
    EXPECT_EQ(owner.written.at(0).frameCacheSize, c.sent);
  }
}

TEST_F(ReadStreamPage, SilentOwnerAndReadOnlySheet) {
  // Helpers from TPageSheetTest check the two failure texts of a silent owner and that a read-only
  // sheet sends nothing.
  ExpectSilentOwnerReported("Configuration data for \"Read stream\" operatinos are not available",
                            "Configuration data for \"Read stream\" operations can not be set");
  ExpectReadOnlySendsNothing(false);
}

TEST_F(ReadStreamPage, ARefusedWriteIsReported) {
  owner.answer = true;
  COptsReadStream* page = Open();
  ASSERT_TRUE(page->InitResult());
  // The read succeeds and only the write is refused, so ops lists a read then a write and only the
  // "can not be set" text appears.
  owner.answer = false;
  sheet->AcceptSheet();
  EXPECT_EQ(owner.ops, (std::vector<std::int32_t>{OPTS_XCHG_READ, OPTS_XCHG_WRITE}));
  EXPECT_EQ(sink.Texts(),
            std::vector<std::string>{"Configuration data for \"Read stream\" operations can not be set"});
}

TEST_F(ReadStreamPage, ShownSheetOnAWebcamShowsEveryTextWhole) {
  AttachWebcamTo(1);
  COptsReadStream* page = OpenShown();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->AudioGroupShown());
  EXPECT_EQ(tovrin_test::TextsThatDoNotFit(sheet.get()), std::vector<std::string>{});
  // The sheet, shown on a webcam channel with the audio group visible, must fit within 1280 by
  // 800.
  EXPECT_LE(sheet->width(), 1280);
  EXPECT_LE(sheet->height(), 800);
  // The page keeps its size when a channel hides the group.
  const QSize size = page->size();
  page->ChannelRadios()->Radio(3)->click();
  QApplication::processEvents();
  EXPECT_EQ(page->size(), size);
  sheet->hide();
}

}  // namespace
