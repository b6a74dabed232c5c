#include "shell/file_dialog_ex.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileSystemModel>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "io/codecs/save_picture.h"
#include "io/dshow/media_session.h"
#include "media/dib.h"
#include "media/file_types.h"
#include "options/opts_file_format.h"
#include "platform/qt/folder_dialog.h"
#include "shell/doc_manager.h"
#include "shell/document_template.h"
#include "shell/new_type_dlg.h"
#include "shell/preview_ctrl.h"
#include "tests/support/message_fixture.h"
#include "tests/support/stand_in_media_session.h"

// Qt's window-system entry for the mouse (exported by QtGui; its test
// library declares it the same way).
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

using namespace ZarnTypes;
using DocManagerEx::CDocManagerEx;
using FileDialogEx::CFileDialogEx;
using PreviewCtrl::CPreviewCtrl;

namespace {

void WriteBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Full-range BT.601 YCbCr to RGB, written out here independently.
QRgb Bt601Full(int y, int cb, int cr) {
  auto clamp = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
  const double r = y + 1.402 * (cr - 128);
  const double g = y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128);
  const double b = y + 1.772 * (cb - 128);
  return qRgb(clamp(r), clamp(g), clamp(b));
}

bool Near(QRgb a, QRgb b, int tolerance = 2) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A bottom-up 24- or 32-bit frame of whole 4-byte rows as a media source
// hands it to its owner; the notice points into the record.
struct TRgbFrame {
  std::vector<std::uint8_t> rows;
  Dib::TBitmapInfoHeader header;
  TMediaFrameNotice notice;
  TRgbFrame(int width, int height, int bits, std::vector<std::uint8_t> bytes) : rows(std::move(bytes)) {
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = static_cast<std::uint16_t>(bits);
    header.biSizeImage = static_cast<std::uint32_t>(rows.size());
    notice.pHeader = &header;
    notice.pRgbData = rows.data();
    notice.nRgbSize = static_cast<std::int32_t>(rows.size());
  }
  TRgbFrame(const TRgbFrame&) = delete;
  TRgbFrame& operator=(const TRgbFrame&) = delete;
};

class FileDialogTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  // The document's Save and Save As request with the channels that have a
  // source.
  static TFileDialogSettings SaveImageAs(std::array<bool, kDialogChannelCount> channels) {
    TFileDialogSettings s;
    s.extended = true;
    s.mode = FDM_SAVE_IMAGE_AS;
    s.channelAllowed = channels;
    return s;
  }
  TFileDialogSettings OpenTo() {
    TFileDialogSettings s;
    s.extended = true;
    s.mode = FDM_OPEN_TO;
    s.newDocAllowed = true;
    s.activeDocAllowed = true;
    s.destination = 1;
    s.channelAllowed = {true, true, true, true};
    return s;
  }
  std::string Png(const std::string& name, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(200, 40, 10));
    const std::string path = Path(name);
    image.save(QString::fromStdString(path), "PNG");
    return path;
  }
};

}  // namespace

// --- the preview control -----------------------------------------------------

TEST(PreviewFit, ScalesIntoTheAreaKeepingTheAspect) {
  EXPECT_EQ(PreviewCtrl::FitPictureRect({1000, 500}, QRect(0, 0, 160, 90)), QRect(0, 0, 160, 80));
  EXPECT_EQ(PreviewCtrl::FitPictureRect({100, 400}, QRect(0, 0, 160, 90)),
            QRect(0, 0, 23, 90));  // 22.5 rounds up
  EXPECT_TRUE(PreviewCtrl::FitPictureRect({0, 10}, QRect(0, 0, 160, 90)).isEmpty());
  EXPECT_TRUE(PreviewCtrl::FitPictureRect({10, 10}, QRect()).isEmpty());
  // Refitting: only when the picture sticks out, or leaves room both ways.
  EXPECT_FALSE(PreviewCtrl::NeedsRefit({160, 80}, {160, 90}));  // touches the right edge
  EXPECT_FALSE(PreviewCtrl::NeedsRefit({150, 90}, {160, 90}));  // touches the bottom
  EXPECT_TRUE(PreviewCtrl::NeedsRefit({160, 80}, {159, 90}));
  EXPECT_TRUE(PreviewCtrl::NeedsRefit({160, 80}, {160, 79}));
  EXPECT_TRUE(PreviewCtrl::NeedsRefit({150, 80}, {160, 90}));
  EXPECT_FALSE(PreviewCtrl::NeedsRefit({}, {160, 90}));
}

TEST(PreviewCtrlTest, DrawsTheFittedPictureTopLeftAndFillsTheRest) {
  CPreviewCtrl preview;
  preview.setFrameShape(QFrame::NoFrame);
  preview.resize(160, 90);
  preview.show();
  QImage picture(1000, 500, QImage::Format_RGB32);
  picture.fill(qRgb(255, 0, 0));
  ASSERT_TRUE(preview.SetImage(picture));
  EXPECT_EQ(preview.FittedPicture().size(), QSize(160, 80));
  const QImage shot = preview.grab().toImage();
  EXPECT_EQ(shot.pixel(5, 5), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(150, 75), qRgb(255, 0, 0));
  EXPECT_EQ(QColor(shot.pixel(80, 85)), preview.palette().color(QPalette::Button));
  // Growing so that the picture only touches an edge keeps it; shrinking refits.
  preview.resize(170, 80);
  EXPECT_EQ(preview.FittedPicture().size(), QSize(160, 80));
  preview.resize(100, 90);
  EXPECT_EQ(preview.FittedPicture().size(), QSize(100, 50));
  preview.hide();
}

TEST(PreviewCtrlTest, RawYuvFrameMatchesAnIndependentConversion) {
  tovrin_test::TTempDir dir;
  const int w = 4, h = 2;
  // 4:4:4 BT.601 full range (layout 53): Y plane, then Cb, then Cr.
  std::vector<std::uint8_t> bytes;
  const int ys[8] = {0, 40, 80, 120, 160, 200, 240, 255};
  const int cbs[8] = {128, 90, 200, 30, 128, 250, 10, 128};
  const int crs[8] = {128, 220, 60, 140, 20, 128, 240, 128};
  for (int v : ys) bytes.push_back(static_cast<std::uint8_t>(v));
  for (int v : cbs) bytes.push_back(static_cast<std::uint8_t>(v));
  for (int v : crs) bytes.push_back(static_cast<std::uint8_t>(v));
  WriteBytes(dir / "frame.yuv", bytes);
  CPreviewCtrl preview;
  ASSERT_TRUE(preview.LoadYuvFrame((dir / "frame.yuv").string(), w, h, 53));
  const QImage& img = preview.SourcePicture();
  ASSERT_EQ(img.size(), QSize(w, h));
  for (int i = 0; i < w * h; ++i) {
    const QRgb want = Bt601Full(ys[i], cbs[i], crs[i]);
    EXPECT_TRUE(Near(img.pixel(i % w, i / w), want))
        << i << ": " << std::hex << img.pixel(i % w, i / w) << " want " << want;
  }
}

// A raw YUV file holds the picture's rows without padding, at an odd size
// too (as other tools write it, and as the program saves it): the preview
// shows every pixel from its own samples. A 4:2:0 file of grey levels (its
// chroma neutral, so that chroma read from the wrong place shows colour);
// and pictures the program saved as 4:4:4, which come back within the
// conversion's rounding.
TEST(PreviewCtrlTest, RawYuvFilesOfOddSizesShowEveryPixelFromItsOwnSamples) {
  tovrin_test::TTempDir dir;
  const std::int32_t grey420 = ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_420_CENTRED, YUV_RANGE_0_255);
  const std::int32_t full444 = ComposeYuvFileFormat(YUV_STD_BT601, YUV_LAYOUT_444, YUV_RANGE_0_255);
  const auto luma = [](int x, int y) { return 20 + 23 * x + 11 * y; };
  for (const QSize size : {QSize(9, 5), QSize(3, 7), QSize(1, 1), QSize(8, 6)}) {
    const int w = size.width(), h = size.height();
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bytes.push_back(static_cast<std::uint8_t>(luma(x, y)));
    bytes.resize(bytes.size() + 2 * static_cast<std::size_t>(((w + 1) / 2) * ((h + 1) / 2)), 128);
    WriteBytes(dir / "grey.yuv", bytes);
    CPreviewCtrl preview;
    ASSERT_TRUE(preview.LoadYuvFrame((dir / "grey.yuv").string(), w, h, grey420));
    ASSERT_EQ(preview.SourcePicture().size(), size);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_TRUE(Near(preview.SourcePicture().pixel(x, y), Bt601Full(luma(x, y), 128, 128)))
            << x << "," << y << ": " << std::hex << preview.SourcePicture().pixel(x, y);

    // A 32-bit bottom-up picture saved by the program, then previewed.
    Dib::TDibSection picture;
    picture.header.biWidth = w;
    picture.header.biHeight = h;
    picture.header.biBitCount = 32;
    picture.bits.assign(picture.Stride() * static_cast<std::size_t>(h), 0);
    const auto colour = [](int x, int y) { return qRgb(30 + 40 * x, 200 - 25 * y, 60 + 20 * x + 10 * y); };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* pixel =
            picture.bits.data() + static_cast<std::size_t>(h - 1 - y) * picture.Stride() + 4 * x;
        pixel[0] = static_cast<std::uint8_t>(qBlue(colour(x, y)));
        pixel[1] = static_cast<std::uint8_t>(qGreen(colour(x, y)));
        pixel[2] = static_cast<std::uint8_t>(qRed(colour(x, y)));
      }
    const std::string saved = (dir / "saved.yuv").string();
    ASSERT_TRUE(SavePicture::SaveFrameAsYuv(saved, full444, picture));
    EXPECT_EQ(std::filesystem::file_size(saved), static_cast<std::uintmax_t>(3 * w * h));
    ASSERT_TRUE(preview.LoadYuvFrame(saved, w, h, full444));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_TRUE(Near(preview.SourcePicture().pixel(x, y), colour(x, y), 3))
            << x << "," << y << ": " << std::hex << preview.SourcePicture().pixel(x, y) << " want "
            << colour(x, y);
  }
}

TEST(PreviewCtrlTest, ShortYuvFileShowsWhatItHasAndZerosForTheRest) {
  tovrin_test::TTempDir dir;
  // 8 x 8 4:4:4 needs 192 bytes; the file holds 12 luma samples only.
  WriteBytes(dir / "short.yuv", std::vector<std::uint8_t>(12, 180));
  CPreviewCtrl preview;
  ASSERT_TRUE(preview.LoadYuvFrame((dir / "short.yuv").string(), 8, 8, 53));
  const QImage& img = preview.SourcePicture();
  EXPECT_TRUE(Near(img.pixel(0, 0), Bt601Full(180, 0, 0)));
  EXPECT_TRUE(Near(img.pixel(3, 1), Bt601Full(180, 0, 0)));  // sample 11
  EXPECT_TRUE(Near(img.pixel(4, 1), Bt601Full(0, 0, 0)));    // sample 12: past the end
  EXPECT_TRUE(Near(img.pixel(7, 7), Bt601Full(0, 0, 0)));
  // An empty file still previews (all zeros); a missing one does not.
  WriteBytes(dir / "empty.yuv", {});
  EXPECT_TRUE(preview.LoadYuvFrame((dir / "empty.yuv").string(), 8, 8, 53));
  EXPECT_FALSE(preview.LoadYuvFrame((dir / "missing.yuv").string(), 8, 8, 53));
  EXPECT_FALSE(preview.HasPicture());
  EXPECT_FALSE(preview.LoadYuvFrame((dir / "short.yuv").string(), 8, 8, 45));  // not a layout
}

TEST(PreviewCtrlTest, MediaFrameFromAWorkerThreadArrivesAsAPostedPicture) {
  CPreviewCtrl preview;
  preview.resize(160, 90);
  // A 2 x 2 bottom-up 24-bit frame: bottom row blue, top row green.
  TRgbFrame frame(2, 2, 24, {255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0});
  TMediaFrameNotice& notice = frame.notice;
  TMediaSender sender;
  sender.eSenderKind = MEDIA_SENDER_DSHOW;
  bool delivered = false;
  std::thread worker([&] {
    delivered = CPreviewCtrl::PreviewOwnerCallback(&preview, MEDIA_NOTIFY_FRAME, &sender, &notice);
  });
  worker.join();
  EXPECT_TRUE(delivered);
  EXPECT_FALSE(preview.HasPicture());  // nothing touched the control off its thread
  QApplication::processEvents();
  ASSERT_TRUE(preview.HasPicture());
  EXPECT_EQ(preview.SourcePicture().pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(preview.SourcePicture().pixel(1, 1), qRgb(0, 0, 255));

  // A frame without data shows the white panel with its note.
  Dib::TBitmapInfoHeader empty = frame.header;
  empty.biSizeImage = 0;
  notice.pHeader = &empty;
  std::thread second(
      [&] { CPreviewCtrl::PreviewOwnerCallback(&preview, MEDIA_NOTIFY_FRAME, &sender, &notice); });
  second.join();
  QApplication::processEvents();
  EXPECT_EQ(preview.SourcePicture().size(), QSize(300, 200));
  EXPECT_EQ(preview.SourcePicture().pixel(299, 0), qRgb(255, 255, 255));
  int dark = 0;  // the note is drawn into the white picture
  const QImage& fitted = preview.FittedPicture();
  for (int y = 0; y < fitted.height(); ++y)
    for (int x = 0; x < fitted.width(); ++x) dark += qGray(fitted.pixel(x, y)) < 128 ? 1 : 0;
  EXPECT_GT(dark, 10);

  // Other senders and codes are not frames.
  sender.eSenderKind = MEDIA_SENDER_JPEG;
  EXPECT_FALSE(preview.OnMediaNotify(MEDIA_NOTIFY_FRAME, &sender, &notice));
  EXPECT_FALSE(preview.OnMediaNotify(MEDIA_NOTIFY_DEVICE_KIND, &sender, &notice));
}

TEST(PreviewCtrlTest, MediaFilesWithoutAReaderAndDvdFilesAreNotPreviewed) {
  CPreviewCtrl preview;
  EXPECT_FALSE(preview.LoadMedia("/none/clip.avi", 9));
  bool ran = false;
  preview.SetMediaRunner([&](TMediaRequest& r) {
    ran = true;
    r.bSuccess = true;
  });
  EXPECT_FALSE(preview.LoadMedia("/none/video.vob", 18));
  EXPECT_FALSE(preview.LoadMedia("/none/x.264", 7));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(preview.LoadMedia("/none/clip.avi", 9));
  EXPECT_TRUE(ran);
  // A sound-only source: the white panel with its note.
  EXPECT_EQ(preview.SourcePicture().size(), QSize(300, 200));

  // A grabbed first frame goes into the picture.
  preview.SetMediaRunner([](TMediaRequest& r) {
    r.pFrameBuffer->ePixelFormat = PF_RGB32;
    r.pFrameBuffer->nWidth = 3;
    r.pFrameBuffer->nHeight = 2;
    r.pFrameBuffer->nRowAlignment = 4;
    r.pFrameBuffer->nHeightAlignment = 1;
    r.bSuccess = AllocFrameBuffer(r.pFrameBuffer);
    if (r.bSuccess)
      std::memset(r.pFrameBuffer->pBuffer, 0x40, static_cast<std::size_t>(r.pFrameBuffer->nSize));
  });
  EXPECT_TRUE(preview.LoadMedia("/none/clip.mp4", 6));
  EXPECT_EQ(preview.SourcePicture().size(), QSize(3, 2));
  EXPECT_EQ(preview.SourcePicture().pixel(2, 1), qRgb(0x40, 0x40, 0x40));
  preview.SetMediaRunner([](TMediaRequest& r) { r.bSuccess = false; });
  EXPECT_FALSE(preview.LoadMedia("/none/clip.mp4", 6));
}

namespace {

// A media-graph session that stands in for the program's: it records the
// request and hands a 2 x 1 frame of one colour to the owner callback from a
// thread of its own (as the media framework's streaming thread does) while
// the caller waits, or, for a sound-only file, succeeds without a frame.
struct TFakeGraph {
  int runs = 0;
  bool soundOnly = false;
  std::uint8_t blue = 0, green = 0, red = 0;
  TMediaRequestTag tag = MEDIA_REQ_NONE;
  TSourcePurpose purpose{};
  TPixelFormat pixelFormat{};
  TSourceParams params;
};
TFakeGraph g_graph;

class CFakeGraphSession final : public tovrin_test::CStandInMediaSession {
 public:
  bool Run(TMediaRequest* r) override {
    ++g_graph.runs;
    g_graph.tag = r->eTag;
    g_graph.purpose = r->ePurpose;
    g_graph.pixelFormat = r->ePixelFormat;
    auto* params = r->pParams.Get<TSourceParams>();
    if (!params || !params->pCallback) return r->bSuccess = false;
    g_graph.params = *params;
    if (!g_graph.soundOnly) {
      TRgbFrame frame(
          2, 1, 24,
          {g_graph.blue, g_graph.green, g_graph.red, g_graph.blue, g_graph.green, g_graph.red, 0, 0});
      TMediaSender sender{params->nSenderId, params->eSenderKind, params->ePurpose, params->pContext};
      std::thread streaming(
          [&] { params->pCallback(params->pContext, MEDIA_NOTIFY_FRAME, &sender, &frame.notice); });
      streaming.join();
    }
    params->pStopFlag->store(true);
    return r->bSuccess = true;
  }
};

struct TFakeGraphInstalled {
  TFakeGraphInstalled() {
    g_graph = TFakeGraph{};
    DShowMgr::SetMediaSessionFactory(
        []() -> std::unique_ptr<DShowMgr::IMediaSession> { return std::make_unique<CFakeGraphSession>(); });
  }
  ~TFakeGraphInstalled() { DShowMgr::SetMediaSessionFactory(nullptr); }
};

// A preview control whose media files go through the dialog's decoder to
// the stand-in session.
struct TGraphPreview {
  TFakeGraphInstalled graph;
  CPreviewCtrl preview;
  TGraphPreview() {
    preview.resize(160, 90);
    preview.SetDecoder(&CFileDialogEx::DecodeForPreview);
  }
};

}  // namespace

TEST(PreviewCtrlTest, VideoFilePreviewRunsAGraphSessionAndTakesItsFirstFrameFromTheStreamingThread) {
  TGraphPreview graphPreview;
  CPreviewCtrl& preview = graphPreview.preview;
  g_graph.red = 200;
  g_graph.green = 100;
  ASSERT_TRUE(preview.LoadMedia("/clips/clip.avi", 9));
  EXPECT_EQ(g_graph.runs, 1);
  EXPECT_EQ(g_graph.tag, MEDIA_REQ_DSHOW_SOURCE);
  EXPECT_EQ(g_graph.purpose, SRC_GRAB_FRAME_RGB24);
  EXPECT_EQ(g_graph.pixelFormat, PF_RGB32);
  EXPECT_EQ(g_graph.params.eSenderKind, MEDIA_SENDER_DSHOW);
  EXPECT_EQ(g_graph.params.nSenderId, 20);
  EXPECT_NE(g_graph.params.pContext, nullptr);
  QApplication::processEvents();
  ASSERT_EQ(preview.SourcePicture().size(), QSize(2, 1));
  EXPECT_EQ(preview.SourcePicture().pixel(1, 0), qRgb(200, 100, 0));

  // Sender ids by format; formats the graph does not preview run nothing.
  const std::pair<std::int32_t, std::int32_t> ids[] = {{3, 16},  {5, 17},  {6, 18}, {8, 19},
                                                       {14, 25}, {19, 27}, {21, 29}};
  for (const auto& [format, id] : ids) {
    EXPECT_TRUE(preview.LoadMedia("/clips/f", format)) << format;
    EXPECT_EQ(g_graph.params.nSenderId, id) << format;
  }
  const int runs = g_graph.runs;
  TMediaRequest dvd;
  dvd.eSourceFormat = TFileFormat{16};
  CFileDialogEx::DecodeForPreview(dvd);
  EXPECT_FALSE(dvd.bSuccess);
  EXPECT_EQ(g_graph.runs, runs);
}

TEST(PreviewCtrlTest, SoundOnlyFileReplacesThePictureAndALateFrameOfTheFileBeforeIsDropped) {
  TGraphPreview graphPreview;
  CPreviewCtrl& preview = graphPreview.preview;
  g_graph.blue = 255;
  ASSERT_TRUE(preview.LoadMedia("/clips/clip.mp4", 6));
  // Its picture is still on its way when the next file is selected.
  g_graph.soundOnly = true;
  ASSERT_TRUE(preview.LoadMedia("/clips/tune.mp3", 19));
  QApplication::processEvents();
  ASSERT_EQ(preview.SourcePicture().size(), QSize(300, 200));
  EXPECT_EQ(preview.SourcePicture().pixel(0, 0), qRgb(255, 255, 255));

  // A file whose session fails leaves no picture of the file before.
  g_graph.soundOnly = false;
  ASSERT_TRUE(preview.LoadMedia("/clips/clip.mp4", 6));
  QApplication::processEvents();
  ASSERT_TRUE(preview.HasPicture());
  DShowMgr::SetMediaSessionFactory(nullptr);  // sessions that fail
  EXPECT_FALSE(preview.LoadMedia("/clips/broken.avi", 9));
  QApplication::processEvents();
  EXPECT_FALSE(preview.HasPicture());
}

TEST_F(FileDialogTest, UnreadableBmpGivesNoPicture) {
  std::ofstream(Path("bad.bmp")) << "BMnot a bitmap";
  CPreviewCtrl preview;
  FileDialogEx::TStillInfo info;
  EXPECT_FALSE(preview.LoadImage(Path("bad.bmp"), 27, info));
  EXPECT_FALSE(preview.HasPicture());
}

// --- the dialog and the document manager ------------------------------------

TEST_F(FileDialogTest, OpenToPreviewsAStillAndAnswersTheChosenChannel) {
  const std::string png = Png("picture.png", 64, 32);
  CDocManagerEx manager;
  manager.Settings() = OpenTo();
  const TFileDialogSettings before = manager.Settings();
  QString panel;
  bool preview = false;
  manager.SetDialogRunner([&](CFileDialogEx& dialog) {
    EXPECT_EQ(dialog.DestinationLabel()->text(), "Open to:");
    EXPECT_EQ(dialog.DestinationList()->count(), 2);
    EXPECT_EQ(dialog.DestinationList()->currentText(), "Active document");
    EXPECT_EQ(dialog.ChannelList()->count(), 4);
    EXPECT_TRUE(dialog.DetailsBox()->isChecked());
    EXPECT_EQ(dialog.InfoPanel()->text(), " Information is unavailable");
    dialog.setDirectory(QString::fromStdString(dir.Path().string()));
    dialog.selectFile(QString::fromStdString(png));
    dialog.UpdateFileInfo(QString::fromStdString(png));
    panel = dialog.InfoPanel()->text();
    preview = dialog.Preview()->HasPicture() && dialog.Preview()->SourcePicture().size() == QSize(64, 32) &&
              dialog.Preview()->SourcePicture().pixel(3, 3) == qRgb(200, 40, 10);
    dialog.ChannelList()->setCurrentIndex(2);
    dialog.OnChannelChosen(2);
    dialog.accept();
    return dialog.result();
  });
  std::string name;
  ASSERT_TRUE(manager.DoPromptFileName(name, DocManagerEx::AFX_IDS_OPENFILE, 0, true, nullptr));
  EXPECT_EQ(manager.LastTitle(), "Open to");
  EXPECT_EQ(manager.LastFilterCodes().size(), 69u);
  EXPECT_EQ(std::filesystem::path(name), std::filesystem::path(png));
  EXPECT_TRUE(preview);
  EXPECT_TRUE(panel.startsWith(
      " picture.png\n File\n Type: PNG - Portable Network Graphics\n Width, Height:  64 x 32"))
      << panel.toStdString();
  const TFileDialogSettings& s = manager.Settings();
  EXPECT_EQ(s.channel, 2);
  EXPECT_EQ(s.destination, 1);
  EXPECT_EQ(s.format, 43);
  EXPECT_TRUE(s.singleImage);
  EXPECT_EQ(s.width, 64);
  // The request's own fields stay the caller's.
  EXPECT_EQ(s.mode, before.mode);
  EXPECT_EQ(s.channelAllowed, before.channelAllowed);
  EXPECT_TRUE(sink.Texts().empty());
}

TEST_F(FileDialogTest, CancelLeavesEveryFieldOfTheRecordUnchanged) {
  const std::string png = Png("picture.png", 8, 8);
  CDocManagerEx manager;
  manager.Settings() = OpenTo();
  manager.Settings().filterCode = 31;
  const TFileDialogSettings before = manager.Settings();
  manager.SetDialogRunner([&](CFileDialogEx& dialog) {
    dialog.OnDestinationChosen(0);
    dialog.SelectFilterIndex(40);  // a YCbCr layout
    dialog.UpdateFileInfo(QString::fromStdString(png));
    EXPECT_NE(dialog.Settings(), before);  // the dialog's own copy did change
    dialog.reject();
    return dialog.result();
  });
  std::string name = "kept";
  EXPECT_FALSE(manager.DoPromptFileName(name, DocManagerEx::AFX_IDS_OPENFILE, 0, true, nullptr));
  EXPECT_EQ(manager.Settings(), before);
  EXPECT_EQ(name, "kept");
}

TEST_F(FileDialogTest, PromptTitlesFiltersAndRefusedModes) {
  CDocManagerEx manager;
  int runs = 0;
  manager.SetDialogRunner([&](CFileDialogEx& dialog) {
    ++runs;
    dialog.reject();
    return dialog.result();
  });
  std::string name;
  manager.Settings().extended = true;
  manager.Settings().mode = 0;
  EXPECT_FALSE(manager.DoPromptFileName(name, DocManagerEx::AFX_IDS_OPENFILE, 0, true, nullptr));
  manager.Settings().mode = 5;
  EXPECT_FALSE(manager.DoPromptFileName(name, DocManagerEx::AFX_IDS_OPENFILE, 0, true, nullptr));
  EXPECT_EQ(runs, 0);  // nothing was shown

  manager.Settings().mode = FDM_OPEN;
  manager.DoPromptFileName(name, DocManagerEx::AFX_IDS_OPENFILE, 0, true, nullptr);
  EXPECT_EQ(manager.LastTitle(), "Open");
  EXPECT_EQ(manager.LastInitialFilter(), 0);  // "All files" after a fresh start

  manager.Settings().filterCode = 17;  // MNG remembered
  manager.DoPromptFileName(name, DocManagerEx::AFX_IDS_OPENFILE, 0, true, nullptr);
  EXPECT_EQ(manager.LastFilterCodes()[static_cast<std::size_t>(manager.LastInitialFilter())], 17);

  manager.Settings().extended = false;
  manager.DoPromptFileName(name, DocManagerEx::AFX_IDS_SAVEFILECOPY, 0, false, nullptr);
  EXPECT_EQ(manager.LastTitle(), "Save Copy As");
  EXPECT_TRUE(manager.LastFilterCodes().empty());
  EXPECT_EQ(runs, 3);
}

TEST_F(FileDialogTest, SaveAsStartsOnTheSaveFormatAndProposesTheChannelName) {
  CDocManagerEx manager;
  manager.Settings() = SaveImageAs({true, true, false, false});
  TFileDialogSettings& s = manager.Settings();
  s.channelPaths[0] = Path("clip.avi");
  s.format = 38;
  QString proposed, label;
  bool panelHidden = false;
  std::int32_t formatInDialog = 0;
  manager.SetDialogRunner([&](CFileDialogEx& dialog) {
    proposed = dialog.selectedFiles().value(0);
    label = dialog.DestinationLabel()->text();
    panelHidden =
        dialog.InfoPanel()->isHidden() && dialog.Preview()->isHidden() && dialog.DetailsBox()->isHidden();
    formatInDialog = dialog.Settings().format;
    dialog.reject();
    return dialog.result();
  });
  std::string name;
  manager.DoPromptFileName(name, DocManagerEx::AFX_IDS_SAVEFILE, 0, false, nullptr);
  EXPECT_EQ(manager.LastTitle(), "Save Image As");
  EXPECT_EQ(manager.LastFilterCodes().size(), 55u);
  EXPECT_EQ(manager.LastFilterCodes()[static_cast<std::size_t>(manager.LastInitialFilter())], 31);
  EXPECT_TRUE(proposed.endsWith("clip.jpg")) << proposed.toStdString();
  EXPECT_EQ(label, "Save from:");
  EXPECT_TRUE(panelHidden);
  EXPECT_EQ(formatInDialog, 38);

  // BMP has no save entry of its own: the 32-bit entry is chosen and the
  // caller's format stays.
  s.format = 27;
  manager.DoPromptFileName(name, DocManagerEx::AFX_IDS_SAVEFILE, 0, false, nullptr);
  EXPECT_EQ(manager.LastFilterCodes()[static_cast<std::size_t>(manager.LastInitialFilter())], 27);
  EXPECT_EQ(formatInDialog, 27);
}

// Save As on the BMP type, a name typed into the name box and Save
// pressed while the box has the focus (Enter): frame72.png did nothing and
// said nothing, and choosing PNG afterwards made frame72.png.png.
TEST_F(FileDialogTest, SaveAsTakesTheTypedNamesTypeOrSaysWhyItStaysOpen) {
  CDocManagerEx manager;
  manager.Settings() = SaveImageAs({true, false, false, false});
  TFileDialogSettings& s = manager.Settings();
  struct Case {
    const char* typed;
    const char* saved;  // the name the caller gets
    std::int32_t format;
    const char* filter;  // the type shown when the dialog closed
  };
  const Case cases[] = {
      {"frame72.png", "frame72.png", 43, "PNG - Portable Network Graphics (.png) (*.png)"},
      {"shot.jpeg", "shot.jpeg", 38,
       "JPEG - JPEG/JFIF (.jpg; .jpeg; .jpe; .jfif) (*.jpg *.jpeg *.jpe *.jfif)"},
      {"frame72", "frame72.bmp", 33, "BMP - 24-bit Bitmap (.bmp; .dib) (*.bmp *.dib)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    sink.Clear();
    s.format = 33;  // BMP 24-bit: the dialog starts on its type
    QString filter;
    bool focused = false;
    manager.SetDialogRunner([&](CFileDialogEx& dialog) {
      dialog.setDirectory(QString::fromStdString(dir.Path().string()));
      dialog.show();
      QApplication::setActiveWindow(&dialog);
      auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      edit->setFocus();
      QApplication::processEvents();
      focused = edit->hasFocus();
      edit->setText(QString::fromLatin1(k.typed));
      dialog.accept();
      filter = dialog.selectedNameFilter();
      return dialog.result();
    });
    std::string name;
    EXPECT_TRUE(manager.DoPromptFileName(name, DocManagerEx::AFX_IDS_SAVEFILE, 0, false, nullptr));
    EXPECT_TRUE(focused) << "the name box had the focus";
    EXPECT_EQ(std::filesystem::path(name).filename(), k.saved);
    EXPECT_EQ(std::filesystem::path(name).parent_path(), dir.Path());
    EXPECT_EQ(s.format, k.format);
    EXPECT_EQ(filter.toStdString(), k.filter);
    EXPECT_TRUE(sink.Texts().empty());
  }
}

// A name with an extension no offered type has: the type's extension is
// added once and shown in the name box, the dialog says so and stays open;
// choosing another type then replaces the added extension, and Save saves.
TEST_F(FileDialogTest, SaveAsAddsTheTypesExtensionOnceAndSaysSo) {
  CDocManagerEx manager;
  manager.Settings() = SaveImageAs({true, false, false, false});
  TFileDialogSettings& s = manager.Settings();
  s.format = 33;
  QString shownAfterSave, shownAfterType;
  int resultAfterSave = -1;
  std::vector<std::string> messages;
  manager.SetDialogRunner([&](CFileDialogEx& dialog) {
    dialog.setDirectory(QString::fromStdString(dir.Path().string()));
    dialog.show();
    dialog.resize(dialog.sizeHint());
    QApplication::setActiveWindow(&dialog);
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    edit->setFocus();
    QApplication::processEvents();
    edit->setText(QStringLiteral("frame72.xyz"));
    dialog.accept();
    resultAfterSave = dialog.result();
    shownAfterSave = edit->text();
    messages = sink.Texts();
    QApplication::processEvents();
    EXPECT_LE(dialog.frameGeometry().width(), 1280);
    EXPECT_LE(dialog.frameGeometry().height(), 800);
    // The places list shows its names whole ("Computer" was cut).
    if (auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"))) {
      for (int row = 0; row < places->model()->rowCount(); ++row) {
        const QModelIndex place = places->model()->index(row, 0);
        EXPECT_LE(places->sizeHintForIndex(place).width(), places->viewport()->width())
            << place.data().toString().toStdString();
      }
    }
    if (const char* folder = std::getenv("TOVRIN_SHOT_DIR")) {
      EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(folder) + "/save_as_typed_name.png", "PNG"));
    }
    // The user picks PNG in the type list.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    const int png = types->findText(QString::fromStdString(QtFilterText(35)));
    types->setCurrentIndex(png);
    emit types->activated(png);
    emit types->textActivated(types->itemText(png));
    shownAfterType = edit->text();
    dialog.accept();
    return dialog.result();
  });
  std::string name;
  ASSERT_TRUE(manager.DoPromptFileName(name, DocManagerEx::AFX_IDS_SAVEFILE, 0, false, nullptr));
  EXPECT_EQ(resultAfterSave, 0) << "the dialog stays open";
  EXPECT_EQ(shownAfterSave.toStdString(), "frame72.xyz.bmp") << "shown even while the box has the focus";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("frame72.xyz.bmp"), std::string::npos) << messages[0];
  EXPECT_EQ(shownAfterType.toStdString(), "frame72.xyz.png");
  EXPECT_EQ(std::filesystem::path(name).filename(), "frame72.xyz.png");
  EXPECT_EQ(s.format, 43);
  EXPECT_EQ(sink.Texts().size(), 1u) << "the second Save says nothing more";
}

TEST_F(FileDialogTest, YuvPageFromTheDialogChangesLayoutAndSelectsItsFilter) {
  tovrin_test::TTempDir d;
  WriteBytes(d / "clip.yuv", std::vector<std::uint8_t>(176 * 144 * 3 / 2, 128));
  TFileDialogSettings s = OpenTo();
  CFileDialogEx dialog(true, s, BuildFilterList(FDM_OPEN_TO));
  dialog.UpdateFileInfo(QString::fromStdString((d / "clip.yuv").string()));
  EXPECT_TRUE(dialog.OptionsButton()->isEnabled());
  EXPECT_TRUE(dialog.InfoPanel()->text().contains("Type: Video YUV"))
      << dialog.InfoPanel()->text().toStdString();
  // The page's write (what OK on the YUV page sends) and the sheet's OK.
  TYuvFormatExchange block{};
  block.format = 65;
  block.width = 176;
  block.height = 144;
  ASSERT_TRUE(SendOptsBlock(&dialog, platform::qt::WM_APP_OPTS_YUV, 0, block, OPTS_XCHG_WRITE));
  ASSERT_TRUE(dialog.SelectFilterByFormat(dialog.Logic().CurrentFormat()));
  EXPECT_EQ(dialog.selectedNameFilter().toStdString(), QtFilterText(65 - 16));
  EXPECT_EQ(dialog.Settings().yuvFormat, 65);
  EXPECT_TRUE(dialog.Preview()->HasPicture());
  EXPECT_EQ(dialog.Preview()->SourcePicture().size(), QSize(176, 144));
  EXPECT_TRUE(dialog.InfoPanel()->text().contains("YCbCr 420 ITU601 8bit 0-255 CosEven"));
}

// The button as a person meets it: "Open to" shows Options greyed until the
// name box names a raw YUV file of the folder, and greys it again when the
// name goes, names a still, or the type chosen hides the file.
TEST_F(FileDialogTest, OpenToOffersOptionsOnlyWhileTheNameBoxNamesARawYuvFile) {
  WriteBytes(dir / "clip.yuv", std::vector<std::uint8_t>(176 * 144 * 3 / 2, 128));
  Png("still.png", 8, 8);
  CFileDialogEx dialog(true, OpenTo(), BuildFilterList(FDM_OPEN_TO));
  dialog.setDirectory(QString::fromStdString(dir.Path().string()));
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  EXPECT_FALSE(dialog.OptionsButton()->isEnabled()) << "no file selected";
  dialog.SelectFilterIndex(dialog.Logic().FilterIndexForFormat(70));
  EXPECT_FALSE(dialog.OptionsButton()->isEnabled()) << "a YUV type, no file";
  dialog.SelectFilterIndex(0);

  const struct {
    const char* typed;
    bool offered;
  } steps[] = {
      {"clip.yuv", true}, {"", false}, {"still.png", false}, {"gone.yuv", false}, {"clip.yuv", true}};
  for (const auto& step : steps) {
    name->setText(QString::fromUtf8(step.typed));
    EXPECT_EQ(dialog.OptionsButton()->isEnabled(), step.offered) << "name box \"" << step.typed << "\"";
  }
  // The list's current file went away (another folder, say): nothing is
  // selected any more.
  name->clear();
  dialog.UpdateFileInfo(QString::fromStdString((dir / "clip.yuv").string()));
  EXPECT_TRUE(dialog.OptionsButton()->isEnabled());
  dialog.UpdateFileInfo(QString());
  EXPECT_FALSE(dialog.OptionsButton()->isEnabled());
}

namespace {

// The mouse as the window system hands it to the program (the path a
// popup's grab applies to), as Qt's own test library sends it.
void WindowMouse(QWidget& window, QWidget* control, QEvent::Type type) {
  const QPoint local = control->mapTo(&window, control->rect().center());
  const Qt::MouseButtons state = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
  static int timestamp = 0;
  qt_handleMouseEvent(window.windowHandle(), QPointF(local), QPointF(window.mapToGlobal(local)), state,
                      Qt::LeftButton, type, Qt::NoModifier, ++timestamp);
}

void ClickAsTheUserDoes(QWidget& window, QWidget* control) {
  WindowMouse(window, control, QEvent::MouseButtonPress);
  WindowMouse(window, control, QEvent::MouseButtonRelease);
}

// Types text into a box key by key, as the keyboard does.
void TypeInto(QWidget* box, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(box, &release);
  }
}

bool ProcessUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace

// A path typed into the name box pops the completion list up under it; the
// first click on Options... opens the options page and the first click on
// Open opens the file, whatever the list shows. The list once took that
// first click: nothing happened, and Open then opened the raw file with
// the layout it had not been given.
TEST_F(FileDialogTest, TheFirstClickWorksWhileTheCompletionListShows) {
  WriteBytes(dir / "clip.yuv", std::vector<std::uint8_t>(176 * 144 * 3 / 2, 128));
  WriteBytes(dir / "clip.yuv.txt", {1});
  enum TClicked { OPTIONS, OPEN };
  for (const TClicked clicked : {OPTIONS, OPEN}) {
    SCOPED_TRACE(clicked == OPTIONS ? "Options..." : "Open");
    CFileDialogEx dialog(true, OpenTo(), BuildFilterList(FDM_OPEN_TO));
    dialog.setDirectory(QString::fromStdString(dir.Path().string()));
    dialog.show();
    dialog.activateWindow();
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(name->completer(), nullptr);
    // The folder is listed before the name is typed, as it is by the time
    // a person types.
    auto* files = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(ProcessUntil(
        [&] { return files->rowCount(files->index(QString::fromStdString(dir.Path().string()))) >= 2; }));
    name->setFocus();
    TypeInto(name, QString::fromStdString((dir / "clip.yuv").string()));
    QWidget* list = name->completer()->popup();
    ASSERT_TRUE(ProcessUntil([&] { return list->isVisible(); })) << "the completion list did not show";
    ASSERT_TRUE(dialog.OptionsButton()->isEnabled());

    if (clicked == OPTIONS) {
      // The page runs modal: seen and closed from the loop it runs.
      bool opened = false;
      QTimer watch;
      QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            sheet && sheet != &dialog) {
          opened = true;
          sheet->reject();
        }
      });
      watch.start(20);
      ClickAsTheUserDoes(dialog, dialog.OptionsButton());
      EXPECT_TRUE(ProcessUntil([&] { return opened; })) << "the first click on Options... did nothing";
    } else {
      auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      ASSERT_NE(buttons, nullptr);
      QPushButton* open = buttons->button(QDialogButtonBox::Open);
      ASSERT_NE(open, nullptr);
      ClickAsTheUserDoes(dialog, open);
      EXPECT_TRUE(ProcessUntil([&] { return !dialog.isVisible(); })) << "the first click on Open did nothing";
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
  }
}

TEST_F(FileDialogTest, OptionsButtonStaysOffForFormatsWithoutAPageYet) {
  CFileDialogEx dialog(false, SaveImageAs({true, false, false, false}), BuildFilterList(FDM_SAVE_IMAGE_AS));
  const auto& codes = dialog.Logic().FilterCodes();
  auto index = [&](std::int32_t code) {
    return static_cast<int>(std::find(codes.begin(), codes.end(), code) - codes.begin());
  };
  dialog.SelectFilterIndex(index(60));
  EXPECT_TRUE(dialog.OptionsButton()->isEnabled());  // the YUV page exists
  dialog.SelectFilterIndex(index(26));
  EXPECT_FALSE(dialog.OptionsButton()->isEnabled());  // BMP has no page
  dialog.SelectFilterIndex(index(35));
  EXPECT_EQ(dialog.OptionsButton()->isEnabled(), FileDialogEx::OptionsPageAvailable(OPTCAT_PNG));
}

// --- File New and the folder dialog ------------------------------------------

TEST_F(FileDialogTest, FileNewWithOneTemplateMakesADocumentWithoutAsking) {
  shell::CDocTemplate media("\ntovrin\ntovrin\n)\n\ntovrin.Document\ntovrin Document", {});
  CDocManagerEx manager;
  std::vector<shell::CDocTemplate*> made;
  manager.SetNewDocumentMaker([&](shell::CDocTemplate* t) {
    made.push_back(t);
    return true;
  });
  manager.OnFileNew();
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"Failed to create empty document."}));
  manager.AddDocTemplate(&media);
  manager.OnFileNew();
  EXPECT_EQ(made, (std::vector<shell::CDocTemplate*>{&media}));

  shell::CDocTemplate unnamed("\n\n\n", {});
  NewTypeDlg::CNewTypeDlg chooser({&unnamed, &media});
  EXPECT_EQ(chooser.DoModal(), 1);  // one named entry: chosen at once
  EXPECT_EQ(chooser.SelectedTemplate(), &media);
  NewTypeDlg::CNewTypeDlg none({&unnamed});
  EXPECT_EQ(none.DoModal(), -1);
  shell::CDocTemplate other("\nother\nOther\n", {});
  NewTypeDlg::CNewTypeDlg two({&media, &other});
  EXPECT_EQ(two.OnInitDialog(), 0);
  EXPECT_EQ(two.List()->count(), 2);
  two.List()->setCurrentRow(1);
  two.OnOK();
  EXPECT_EQ(two.SelectedTemplate(), &other);
}

TEST(FolderDialogTest, BarsFiltersAndTheFolderRule) {
  std::string text = "a|b||";
  EXPECT_EQ(FolderDialog::ReplaceBarsWithNul(text), 3);
  EXPECT_EQ(text, std::string("a\0b\0\0", 5));
  std::string empty;
  EXPECT_EQ(FolderDialog::ReplaceBarsWithNul(empty), 0);
  EXPECT_EQ(FolderDialog::FolderDialogFilters({}), (QStringList{"Show Folders Only", "All Files (*)"}));
  EXPECT_EQ(FolderDialog::FolderDialogFilters("Images (*.png)|*.png|Bitmaps|*.bmp;*.dib||"),
            (QStringList{"Show Folders Only", "Images (*.png)", "Bitmaps (*.bmp *.dib)"}));

  tovrin_test::TTempDir dir;
  std::filesystem::create_directory(dir / "inner");
  std::ofstream(dir / "file.txt") << "x";
  FolderDialog::CFolderDialog dialog(QString::fromStdString(dir.Path().string()));
  EXPECT_EQ(dialog.windowTitle(), "Select Folder");
  EXPECT_EQ(dialog.labelText(QFileDialog::FileName), "Folder name");
  dialog.SetFolderNameText(QString::fromStdString((dir / "file.txt").string()));
  EXPECT_FALSE(dialog.TakeFolderName());
  EXPECT_TRUE(dialog.FolderNameText().isEmpty());
  EXPECT_TRUE(dialog.GetFolderPath().isEmpty());
  dialog.SetFolderNameText(QString::fromStdString((dir / "nothing").string()));
  EXPECT_FALSE(dialog.TakeFolderName());
  dialog.SetFolderNameText(QString::fromStdString((dir / "inner").string()));
  EXPECT_TRUE(dialog.TakeFolderName());
  EXPECT_EQ(std::filesystem::path(dialog.GetFolderPath().toStdString()), dir / "inner");
}

// Qt reports no folder change for the folder the dialog opens on: the box
// started empty and OK refused the very folder the user was shown.
TEST(FolderDialogTest, OkAcceptsTheFolderTheDialogOpensOn) {
  tovrin_test::TTempDir dir;
  std::filesystem::create_directory(dir / "inner");
  const QString start = QString::fromStdString((dir / "inner").string());
  FolderDialog::CFolderDialog dialog(start);
  EXPECT_EQ(std::filesystem::path(dialog.FolderNameText().toStdString()), dir / "inner");
  dialog.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(std::filesystem::path(dialog.FolderNameText().toStdString()), dir / "inner");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(std::filesystem::path(dialog.GetFolderPath().toStdString()), dir / "inner");
}

namespace {

// Shows a dialog at its first size on `folder` and waits for that folder's
// listing (the dialog's model lists the folder it starts in first, which
// must not end the wait; 30 s bound the wait should the listing never come).
void ShowOn(CFileDialogEx& dialog, const std::string& folder) {
  QEventLoop loop;
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  const QString wanted = QDir(QString::fromStdString(folder)).canonicalPath();
  if (auto* model = dialog.findChild<QFileSystemModel*>())
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &loop, [&loop, wanted](const QString& path) {
      if (QDir(path).canonicalPath() == wanted) loop.quit();
    });
  dialog.setDirectory(QString::fromStdString(folder));
  dialog.show();
  loop.exec();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Rows of the visible file list that are shown whole.
int WholeRowsShown(CFileDialogEx& dialog) {
  for (const char* name : {"treeView", "listView"}) {
    auto* view = dialog.findChild<QAbstractItemView*>(QLatin1String(name));
    if (!view || !view->isVisible()) continue;
    const QModelIndex root = view->rootIndex();
    int whole = 0;
    for (int r = 0; r < view->model()->rowCount(root); ++r)
      if (view->viewport()->rect().contains(view->visualRect(view->model()->index(r, 0, root)))) ++whole;
    return whole;
  }
  return 0;
}

}  // namespace

// A 164-character name widened the dialog from 624 to 1,647 pixels, past
// the screen, and at the first size the list showed about five rows.
TEST_F(FileDialogTest, ALongNameNeverWidensTheDialogAndTheListShowsTwelveRows) {
  for (int i = 0; i < 20; ++i) Png("frame_" + std::to_string(100 + i) + ".png", 4, 4);
  std::string longName(160, 'n');
  longName.append(".png");
  ASSERT_EQ(longName.size(), 164u);
  const std::string longPath = Png(longName, 16, 8);
  CFileDialogEx dialog(true, OpenTo(), BuildFilterList(FDM_OPEN_TO));
  ShowOn(dialog, dir.Path().string());
  const int width = dialog.width();
  const QScreen* screen = dialog.screen();
  ASSERT_NE(screen, nullptr);
  EXPECT_LE(width, screen->availableGeometry().width());
  EXPECT_GE(WholeRowsShown(dialog), 12);

  dialog.UpdateFileInfo(QString::fromStdString(longPath));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(dialog.InfoPanel()->text().contains(QString::fromStdString(longName)))
      << "the panel keeps the whole text (its tooltip too)";
  EXPECT_EQ(dialog.InfoPanel()->toolTip(), dialog.InfoPanel()->text());
  EXPECT_EQ(dialog.width(), width) << "the name did not widen the dialog";
  EXPECT_LE(dialog.InfoPanel()->sizeHint().width(), width);
  EXPECT_LE(dialog.minimumSizeHint().width(), screen->availableGeometry().width());
  // The shown line is the name shortened in the middle: its end is there.
  const QImage shown = dialog.InfoPanel()->grab().toImage();
  int ink = 0;
  for (int x = 0; x < shown.width(); ++x)
    for (int y = 0; y < shown.height() / 4; ++y) ink += qGray(shown.pixel(x, y)) < 100 ? 1 : 0;
  EXPECT_GT(ink, 20) << "the panel's first line is drawn";
  dialog.hide();
}

// A damaged video kept the dialog waiting 14.5 s for its preview.
TEST_F(FileDialogTest, AMediaPreviewKeepsTheDialogWaitingAtMostItsShortBound) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> ended{0};
  std::ofstream(Path("damaged.mp4")) << std::string(5000, '\x11');
  CFileDialogEx dialog(true, OpenTo(), BuildFilterList(FDM_OPEN_TO));
  dialog.SetMediaPreviewRunner([&](TMediaRequest& r) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    }
    // A late frame of the file given up on.
    const auto* params = r.pParams.Get<TSourceParams>();
    TRgbFrame frame(2, 2, 32, std::vector<std::uint8_t>(4 * 2 * 2, 0x80));
    TMediaSender sender;
    sender.eSenderKind = MEDIA_SENDER_DSHOW;
    if (params && params->pCallback)
      params->pCallback(params->pContext, MEDIA_NOTIFY_FRAME, &sender, &frame.notice);
    r.bSuccess = true;
    ++ended;
  });
  QElapsedTimer waited;
  waited.start();
  dialog.UpdateFileInfo(QString::fromStdString(Path("damaged.mp4")));
  const qint64 ms = waited.elapsed();
  EXPECT_GE(ms, CPreviewCtrl::kMediaPreviewBoundMs - 100);
  EXPECT_LT(ms, CPreviewCtrl::kMediaPreviewBoundMs + 1500) << "the dialog waited " << ms << " ms";
  EXPECT_FALSE(dialog.Preview()->HasPicture());
  EXPECT_TRUE(dialog.InfoPanel()->text().contains("The file cannot be previewed"))
      << dialog.InfoPanel()->text().toStdString();
  EXPECT_EQ(CPreviewCtrl::AbandonedMediaLoads(), 1);

  // The request ends on its own later; its frame reaches nothing. Its end
  // is told by the worker itself (the dialog's count drops at the next look),
  // so the wait below ends with it, well within its bound on a quiet machine;
  // a busy one delays only the worker's own wake-up.
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  cv.notify_all();
  QElapsedTimer ending;
  ending.start();
  while ((ended == 0 || CPreviewCtrl::AbandonedMediaLoads() > 0) && ending.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ended.load(), 1);
  EXPECT_EQ(CPreviewCtrl::AbandonedMediaLoads(), 0)
      << "the request was still counted after " << ending.elapsed() << " ms";
  QApplication::processEvents();
  EXPECT_FALSE(dialog.Preview()->HasPicture()) << "a frame of a file given up on is dropped";
}

// A prompt's dialog previews video files through the runner of the manager
// that made it, and through no other.
TEST_F(FileDialogTest, APromptPreviewsMediaThroughItsOwnManagersRunner) {
  std::ofstream(Path("clip.mp4")) << std::string(5000, '\x11');
  std::array<int, 2> runs{};
  std::array<CDocManagerEx, 2> managers;
  for (std::size_t i = 0; i < managers.size(); ++i) {
    managers[i].Settings() = OpenTo();
    managers[i].SetMediaPreviewRunner([&runs, i](TMediaRequest& r) {
      ++runs[i];
      r.bSuccess = false;
    });
    managers[i].SetDialogRunner([this](CFileDialogEx& dialog) {
      dialog.UpdateFileInfo(QString::fromStdString(Path("clip.mp4")));
      dialog.reject();
      return dialog.result();
    });
  }
  std::string name;
  EXPECT_FALSE(managers[1].DoPromptFileName(name, DocManagerEx::AFX_IDS_OPENFILE, 0, true, nullptr));
  EXPECT_EQ(runs, (std::array<int, 2>{0, 1}));
  EXPECT_FALSE(managers[0].DoPromptFileName(name, DocManagerEx::AFX_IDS_OPENFILE, 0, true, nullptr));
  EXPECT_EQ(runs, (std::array<int, 2>{1, 1}));
}
