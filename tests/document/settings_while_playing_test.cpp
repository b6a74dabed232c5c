// The option sheets whose settings the document takes only while it is
// stopped ("Save stream" with its sampling and format sheets, "Capture
// image", "Video"), opened over a real session of a generated raw YUV clip:
// read-only while it plays or is paused, with the line that says why, and
// nothing they hold is lost without a word, also when the session starts
// while a sheet is open. Pictures of the read-only sheets go into
// $TOVRIN_SHOT_DIR.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "options/channel_radios.h"
#include "options/edit_numeric.h"
#include "options/opts_capture_image.h"
#include "options/opts_sampling.h"
#include "options/opts_save_stream.h"
#include "options/opts_video.h"
#include "options/opts_video_exchange.h"
#include "options/zarn_options.h"
#include "shell/command_ids.h"
#include "tests/options/layout_check.h"
#include "tests/options/options_test_support.h"
#include "tests/options/save_stream_channel_diff.h"
#include "yuv_clip_fixture.h"

using namespace ZarnTypes;
using doc_test::RunUntil;
namespace pq = platform::qt;

namespace {

using OptsCaptureImage::CZarnOptsSaveImage;
using OptsSaveStream::CZarnOptsSaveStream;
using OptsVideo::COptsVideo;
using ZarnOptions::CZarnOptions;

constexpr const char* kStopLine = "Stop currently played stream(s) to change these settings.";

// Everything the three exchanges give of the document, to see that nothing
// changed.
struct TSettings {
  TSaveStreamExchange stream;
  TSaveImageExchange image;
  TVideoExchange video;
};

// The sheet now modal, other than `except`.
CZarnOptions* ModalSheet(const QWidget* except = nullptr) {
  auto* sheet = qobject_cast<CZarnOptions*>(QApplication::activeModalWidget());
  return sheet && sheet != except && sheet->isVisible() ? sheet : nullptr;
}

// The index of a page in its sheet.
int IndexOf(const CZarnOptions& sheet, OptsPage::TOptsPageKind kind) {
  for (std::size_t i = 0; i < sheet.Pages().size(); ++i)
    if (sheet.Pages()[i] == sheet.Page(kind)) return static_cast<int>(i);
  return -1;
}

void Shoot(QWidget* w, const std::string& name) {
  if (const char* folder = std::getenv("TOVRIN_SHOT_DIR")) {
    const QString path = QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString(name));
    EXPECT_TRUE(w->grab().save(path, "PNG"));
  }
}

// Every text whole, the line and the path boxes too, and the sheet within
// 1280 x 800.
void ExpectLaidOut(CZarnOptions& sheet) {
  QApplication::processEvents();
  EXPECT_EQ(tovrin_test::TextsThatDoNotFit(&sheet), std::vector<std::string>{});
  for (const QLineEdit* edit : sheet.findChildren<const QLineEdit*>()) {
    const bool path = edit->objectName() == "IDC_1153" || edit->objectName() == "IDC_2506";
    if (path && edit->isVisible()) {
      EXPECT_TRUE(tovrin_test::ShowsWholeText(edit)) << edit->text().toStdString();
    }
  }
  EXPECT_LE(sheet.frameGeometry().width(), 1280);
  EXPECT_LE(sheet.frameGeometry().height(), 800);
}

class SettingsWhilePlayingTest : public clip_test::TClipDocumentTest<open_test::TSettingsApplication> {
 protected:
  void SetUp() override {
    // A minute of playing: the session outlasts every sheet.
    doc.ch_nDecoderVideoOutPeriod = 100;
    for (int ch : {0, 1}) ASSERT_TRUE(Open(ch, Clip(ClipName(ch), 600))) << ch;
  }

  template <class TBlock>
  TBlock Read(std::int32_t topic) {
    TBlock block;
    block.header.op = OPTS_XCHG_READ;
    doc.OnOptsCategory(static_cast<pq::WPARAM>(topic), reinterpret_cast<pq::LPARAM>(&block));
    EXPECT_EQ(block.header.answered, 1);
    return block;
  }
  TSettings Settings() {
    TSettings s;
    s.stream = Read<TSaveStreamExchange>(OPTTOPIC_SAVE_STREAM);
    s.image = Read<TSaveImageExchange>(OPTTOPIC_SAVE_IMAGE);
    s.video.header.op = OPTS_XCHG_READ;
    pq::SendAppRecord(doc.ControllerView(), pq::WM_APP_OPTS_VIDEO, 0, s.video);
    EXPECT_EQ(s.video.header.answered, 1);
    return s;
  }
  static void ExpectSame(const TSettings& a, const TSettings& b) {
    EXPECT_EQ(a.stream.recordingOn, b.stream.recordingOn);
    for (int ch = 0; ch < 4; ++ch) {
      SCOPED_TRACE(ch);
      EXPECT_EQ(tovrin_test::ChannelDiffs(a.stream.channels[ch], b.stream.channels[ch]),
                std::vector<std::string>{});
      const TSaveImageChannel& x = a.image.channels[ch];
      const TSaveImageChannel& y = b.image.channels[ch];
      EXPECT_EQ(x.copyToClipboard, y.copyToClipboard);
      EXPECT_EQ(x.saveToFile, y.saveToFile);
      EXPECT_EQ(x.format, y.format);
      EXPECT_EQ(x.prefix, y.prefix);
      EXPECT_EQ(x.nextClipIndex, y.nextClipIndex);
    }
    EXPECT_EQ(a.video.period, b.video.period);
    EXPECT_EQ(a.video.syncMode, b.video.syncMode);
    EXPECT_EQ(a.video.frameInfo, b.video.frameInfo);
  }

  void Play() {
    Run(shell::ID_NAVIGATE_START_PAUSE);
    ASSERT_TRUE(doc.m_Engine.IsRunning());
  }
  void Pause() {
    Run(shell::ID_NAVIGATE_START_PAUSE);
    ASSERT_TRUE(doc.m_Engine.IsPaused());
  }

  // Runs `start` (a command that opens a modal sheet) and hands each sheet
  // that comes up to `act` once; the run is bounded.
  void WithSheets(const std::function<void()>& start, const std::function<void(CZarnOptions&)>& act) {
    std::vector<const QWidget*> seen;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      CZarnOptions* sheet = ModalSheet();
      if (!sheet || std::find(seen.begin(), seen.end(), sheet) != seen.end()) return;
      seen.push_back(sheet);
      act(*sheet);
    });
    timer.start(5);
    const tovrin_test::TModalGuard guard;
    start();
    timer.stop();
    EXPECT_FALSE(guard.ranOut()) << "a sheet stayed open";
    EXPECT_FALSE(seen.empty()) << "no sheet came up";
  }
};

}  // namespace

// Capture "Capture Stream Options...", "Capture Image Options..." and Tools
// "Options..." while the clip plays and while it is paused: every sheet is
// read-only with the line, its editing controls disabled, and Close stores
// nothing, reports nothing and changes nothing, whatever was done to the
// controls.
TEST_F(SettingsWhilePlayingTest, TheSheetsAreReadOnlyWhilePlayingAndPaused) {
  const TSettings before = Settings();
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "playing");
    if (!doc.m_Engine.IsRunning()) Play();
    if (paused) Pause();
    const std::string state = paused ? "paused" : "playing";

    WithSheets([&] { Run(shell::ID_CAPTURE_STREAM_OPTIONS); },
               [&](CZarnOptions& sheet) {
                 tovrin_test::ExpectReadOnlySheet(sheet);
                 auto* page = dynamic_cast<CZarnOptsSaveStream*>(sheet.ActivePage());
                 ASSERT_NE(page, nullptr);
                 EXPECT_TRUE(page->ReadOnly());
                 ExpectLaidOut(sheet);
                 Shoot(&sheet, "save_stream_" + state + ".png");
                 // What the review did: channel 2 into one raw YUV file.
                 page->m_pChannels->Radio(1)->click();
                 EXPECT_EQ(page->CurrentChannel(), 1);
                 EXPECT_FALSE(page->m_pFormat->isEnabled());
                 EXPECT_FALSE(page->m_pEnable->isEnabled());
                 page->m_pFormat->setCurrentIndex(page->m_pFormat->count() - 1);
                 page->m_pEnable->setChecked(true);
                 sheet.OkButton()->click();
               });
    WithSheets([&] { Run(shell::ID_CAPTURE_IMAGE_OPTIONS); },
               [&](CZarnOptions& sheet) {
                 tovrin_test::ExpectReadOnlySheet(sheet);
                 auto* page = dynamic_cast<CZarnOptsSaveImage*>(sheet.ActivePage());
                 ASSERT_NE(page, nullptr);
                 EXPECT_TRUE(page->ReadOnly());
                 EXPECT_FALSE(page->m_pClipboard->isEnabled());
                 ExpectLaidOut(sheet);
                 Shoot(&sheet, "capture_image_" + state + ".png");
                 page->m_pClipboard->setChecked(!page->m_pClipboard->isChecked());
                 sheet.OkButton()->click();
               });
    WithSheets([&] { Run(shell::ID_TOOLS_OPTIONS); },
               [&](CZarnOptions& sheet) {
                 tovrin_test::ExpectReadOnlySheet(sheet);
                 for (OptsPage::TOptsPageKind kind :
                      {OptsPage::PAGE_SAVE_STREAM, OptsPage::PAGE_SAVE_IMAGE, OptsPage::PAGE_VIDEO}) {
                   SCOPED_TRACE(kind);
                   ASSERT_TRUE(sheet.SetActivePage(IndexOf(sheet, kind)));
                   EXPECT_TRUE(sheet.ActivePage()->ReadOnly());
                   EXPECT_TRUE(sheet.ReadOnlyLine()->isVisible());
                 }
                 auto* video = dynamic_cast<COptsVideo*>(sheet.Page(OptsPage::PAGE_VIDEO));
                 EXPECT_FALSE(video->isEnabled());
                 ExpectLaidOut(sheet);
                 Shoot(&sheet, "options_video_" + state + ".png");
                 video->TrackTo(50);
                 sheet.OkButton()->click();
               });
    EXPECT_TRUE(doc.m_Engine.IsRunning());
    EXPECT_TRUE(sink.Texts().empty());
    ExpectSame(Settings(), before);
  }
  Run(shell::ID_NAVIGATE_STOP);
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  ExpectSame(Settings(), before);
  EXPECT_TRUE(sink.Texts().empty());
}

// The "Save stream" page's sampling and format sheets, opened from the
// page while the clip is paused, are read-only too.
TEST_F(SettingsWhilePlayingTest, TheSamplingAndFormatSheetsOfTheSaveStreamPageAreReadOnly) {
  // Channel 1 records one raw YUV file of its own layout, sample numbers
  // 3 to 9.
  TSaveStreamExchange stream = Read<TSaveStreamExchange>(OPTTOPIC_SAVE_STREAM);
  stream.channels[0].format = clip_test::kYuvFormat;
  stream.channels[0].singleFile = 1;
  stream.channels[0].samplingMethod = 3;
  stream.channels[0].sampleBegin = 3;
  stream.channels[0].sampleEnd = 9;
  stream.header.op = OPTS_XCHG_WRITE;
  stream.header.answered = 0;
  doc.OnOptsCategory(OPTTOPIC_SAVE_STREAM, reinterpret_cast<pq::LPARAM>(&stream));
  ASSERT_EQ(stream.header.answered, 1);
  const TSettings before = Settings();
  Play();
  Pause();

  std::vector<OptsPage::TOptsPageKind> subSheets;
  CZarnOptions* outer = nullptr;
  CZarnOptsSaveStream* page = nullptr;
  int step = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!outer) {
      outer = ModalSheet();
      if (!outer) return;
      page = dynamic_cast<CZarnOptsSaveStream*>(outer->ActivePage());
      if (!page) return;
      // Each button is clicked from the event loop: its sheet's modal run
      // does not stop this timer.
      QMetaObject::invokeMethod(page->m_pSamplingSettings, &QPushButton::click, Qt::QueuedConnection);
      return;
    }
    CZarnOptions* sub = ModalSheet(outer);
    if (!sub) return;
    tovrin_test::ExpectReadOnlySheet(*sub);
    ASSERT_EQ(sub->Pages().size(), 1u);
    OptsPage::COptsPage* shown = sub->Pages()[0];
    EXPECT_FALSE(shown->ReadFailed());
    EXPECT_FALSE(shown->isEnabled());
    if (auto* sampling = dynamic_cast<OptsSaveStreamSampling::COptsSaveStreamSampling*>(shown)) {
      subSheets.push_back(OptsPage::PAGE_SAMPLING);
      EXPECT_EQ(sampling->m_pBegin->text().toStdString(), "3");
      EXPECT_EQ(sampling->m_pEnd->text().toStdString(), "9");
      ExpectLaidOut(*sub);
      Shoot(sub, "sampling_paused.png");
      sampling->m_pEnd->setText("1");
    } else {
      subSheets.push_back(OptsPage::PAGE_YUV);
      ExpectLaidOut(*sub);
      Shoot(sub, "yuv_format_paused.png");
    }
    sub->OkButton()->click();
    if (++step == 1) {
      ASSERT_TRUE(page->m_pFormatOptions->isEnabled());
      QMetaObject::invokeMethod(page->m_pFormatOptions, &QPushButton::click, Qt::QueuedConnection);
    } else {
      QMetaObject::invokeMethod(outer->OkButton(), &QPushButton::click, Qt::QueuedConnection);
    }
  });
  timer.start(5);
  const tovrin_test::TModalGuard guard;
  Run(shell::ID_CAPTURE_STREAM_OPTIONS);
  timer.stop();
  EXPECT_FALSE(guard.ranOut());
  EXPECT_EQ(subSheets, (std::vector<OptsPage::TOptsPageKind>{OptsPage::PAGE_SAMPLING, OptsPage::PAGE_YUV}));
  EXPECT_TRUE(sink.Texts().empty());
  ExpectSame(Settings(), before);
}

// The sheet was opened while stopped and the clip started before OK: the
// document refuses the three pages' writes, and the user hears it once,
// with the reason; the settings stay as they were.
TEST_F(SettingsWhilePlayingTest, WritesRefusedOnceTheSessionStartedAreToldOnce) {
  const TSettings before = Settings();
  WithSheets([&] { Run(shell::ID_TOOLS_OPTIONS); },
             [&](CZarnOptions& sheet) {
               tovrin_test::ExpectEditableSheet(sheet);
               ASSERT_TRUE(sheet.SetActivePage(IndexOf(sheet, OptsPage::PAGE_SAVE_STREAM)));
               auto* stream = dynamic_cast<CZarnOptsSaveStream*>(sheet.ActivePage());
               ASSERT_NE(stream, nullptr);
               EXPECT_FALSE(stream->ReadOnly());
               stream->m_pChannels->Select(1);
               stream->m_pRecordingOn->setChecked(!stream->m_pRecordingOn->isChecked());
               ASSERT_TRUE(sheet.SetActivePage(IndexOf(sheet, OptsPage::PAGE_SAVE_IMAGE)));
               auto* image = dynamic_cast<CZarnOptsSaveImage*>(sheet.ActivePage());
               ASSERT_NE(image, nullptr);
               image->m_pClipboard->setChecked(!image->m_pClipboard->isChecked());
               ASSERT_TRUE(sheet.SetActivePage(IndexOf(sheet, OptsPage::PAGE_VIDEO)));
               auto* video = dynamic_cast<COptsVideo*>(sheet.ActivePage());
               ASSERT_NE(video, nullptr);
               video->TrackTo(50);
               Play();
               sheet.OkButton()->click();
             });
  EXPECT_TRUE(doc.m_Engine.IsRunning());
  EXPECT_EQ(sink.Texts(),
            std::vector<std::string>{"Configuration data for Save Stream operation cannot be set\n"
                                     "Configuration data for \"Capture Image\" operations can not "
                                     "be set\n"
                                     "Configuration data for 'Video' operations can not be set\n\n" +
                                     std::string(kStopLine)});
  Run(shell::ID_NAVIGATE_STOP);
  ASSERT_TRUE(RunUntil([this] { return !doc.m_Engine.IsRunning(); }));
  ExpectSame(Settings(), before);
}
