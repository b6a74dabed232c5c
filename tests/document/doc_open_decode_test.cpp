// The opening part's decode of one request, on a part made without any
// document: the decoders of a local file's format run from the part
// itself, never through what the part reads of its document, and the
// planes a raw YUV request is given are the part's own.

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/doc_open.h"
#include "io/media_request.h"
#include "media/frame_buffer.h"
#include "media/media_source.h"
#include "media/source_kinds.h"
#include "open_fixture.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;

namespace {

// Contexts that no decode of a local file may reach: each call is a
// failure of the test (and one that must hand back a record throws).
class TUntouchedContexts final : public ZarnDoc::IOpenChannelContext,
                                 public ZarnDoc::IOpenShowContext,
                                 public ZarnDoc::IOpenFileContext,
                                 public ZarnDoc::IOpenSessionContext,
                                 public ZarnDoc::IOpenAddressContext,
                                 public ZarnDoc::IOpenDeviceContext {
 public:
  // What was called, in order (const calls too).
  mutable std::vector<std::string> calls;

  bool EngineRunning() const override {
    Called("EngineRunning");
    return false;
  }
  VideoPortHub::CVideoPortHub& Ports() override { Refuse("Ports"); }
  void RefreshChannelPanes(int, bool) override { Called("RefreshChannelPanes"); }
  TMediaSource& Source(int) override { Refuse("Source"); }
  TStreamFormat& Format(int) override { Refuse("Format"); }
  void SetHasPicture(int, bool) override { Called("SetHasPicture"); }
  ReadStream::CReadStream& Reader(int) override { Refuse("Reader"); }
  void CountOpenChannels() override { Called("CountOpenChannels"); }
  void NameChannel(int, const std::string&) override { Called("NameChannel"); }
  void TakeOpened(int, const std::string&) override { Called("TakeOpened"); }
  void ShowChannel(int) override { Called("ShowChannel"); }
  void RefreshController() override { Called("RefreshController"); }
  void UpdateExplorer() override { Called("UpdateExplorer"); }
  TYuvOpenSettings& RememberedYuvLayout() override { Refuse("RememberedYuvLayout"); }
  QWidget* PromptParent() const override {
    Called("PromptParent");
    return nullptr;
  }
  Zarn::TEngineChannel& EngineChannel(int) override { Refuse("EngineChannel"); }
  void PostChannelSlider(int) override { Called("PostChannelSlider"); }
  void SetSessionOwner(TSourceParams&) override { Called("SetSessionOwner"); }
  bool RunAddressOpen(const std::string&, std::atomic<bool>&, const std::function<bool()>& open,
                      const std::function<void()>&) override {
    Called("RunAddressOpen");
    return open();
  }
  bool DvdPaneFor(int) override {
    Called("DvdPaneFor");
    return false;
  }
  void WatchDevices() override { Called("WatchDevices"); }

  ZarnDoc::TOpenContexts All() { return {*this, *this, *this, *this, *this, *this}; }

 private:
  void Called(const char* name) const {
    calls.emplace_back(name);
    ADD_FAILURE() << "the decode reached its document: " << name;
  }
  [[noreturn]] void Refuse(const char* name) {
    Called(name);
    throw std::logic_error(name);
  }
};

class DocOpenDecodeTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  // A 4:2:0 raw YUV frame of 6 x 4 whose bytes count up from `first`.
  std::vector<std::uint8_t> WriteYuv(const std::string& path, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(6 * 4 + 2 * (3 * 2));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(first + 7 * i);
    tovrin_test::WriteAll(path, bytes);
    return bytes;
  }

  static TMediaRequest YuvRequest(const std::string& path) {
    TMediaRequest request;
    request.eOp = MEDIA_OP_READ;
    request.eSourceFormat = TFileFormat{49};  // planar 4:2:0
    request.ePixelFormat = PF_YUV420_601;
    request.nWidth = 6;
    request.nHeight = 4;
    request.pPath = &path;
    return request;
  }

  static std::vector<std::uint8_t> Planes(const TMediaRequest& request, std::size_t size) {
    if (!request.pPlanes) return {};
    return {request.pPlanes, request.pPlanes + size};
  }

  TUntouchedContexts contexts;
};

TEST_F(DocOpenDecodeTest, LocalFilesDecodeWithoutReachingTheDocument) {
  ZarnDoc::CDocOpen part(contexts.All());
  const open_test::TRgbPicture picture = open_test::Pattern(4, 3);
  struct TCase {
    const char* name;
    TFileFormat format;
    const char* qtFormat;
  };
  for (const TCase& c : {TCase{"p.png", FF_PNG, "PNG"}, TCase{"p.bmp", FF_BMP, "BMP"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    ASSERT_TRUE(open_test::ToImage(picture)
                    .convertToFormat(QImage::Format_RGB888)
                    .save(QString::fromStdString(path), c.qtFormat));
    TFrameBuffer frame;
    EXPECT_TRUE(open_test::DecodeStill(part, path, c.format, &frame));
    ASSERT_NE(frame.pBuffer, nullptr);
    EXPECT_EQ(frame.nWidth, 4);
    EXPECT_EQ(frame.nHeight, 3);
    EXPECT_EQ(open_test::TopLeftOfFrame(frame), picture.At(0, 0));
    FreeFrameBuffer(&frame);
  }
  const std::string yuv = Path("f.yuv");
  const std::vector<std::uint8_t> bytes = WriteYuv(yuv, 3);
  TMediaRequest request = YuvRequest(yuv);
  part.Decode(request);
  EXPECT_TRUE(request.bSuccess);
  EXPECT_EQ(Planes(request, bytes.size()), bytes);
  EXPECT_TRUE(contexts.calls.empty());
  EXPECT_TRUE(sink.Texts().empty());
}

// Each part holds the planes it gave until its own next raw YUV decode:
// another part's decode leaves them as they were.
TEST_F(DocOpenDecodeTest, RawYuvPlanesBelongToThePartThatDecoded) {
  ZarnDoc::CDocOpen first(contexts.All());
  ZarnDoc::CDocOpen second(contexts.All());
  const std::string a = Path("a.yuv");
  const std::string b = Path("b.yuv");
  const std::string c = Path("c.yuv");
  const std::vector<std::uint8_t> bytesA = WriteYuv(a, 1);
  const std::vector<std::uint8_t> bytesB = WriteYuv(b, 100);
  const std::vector<std::uint8_t> bytesC = WriteYuv(c, 200);

  TMediaRequest fromFirst = YuvRequest(a);
  first.Decode(fromFirst);
  ASSERT_TRUE(fromFirst.bSuccess);
  TMediaRequest fromSecond = YuvRequest(b);
  second.Decode(fromSecond);
  ASSERT_TRUE(fromSecond.bSuccess);
  EXPECT_EQ(fromFirst.ePixelFormat, PF_YUV420_601);
  EXPECT_EQ(fromFirst.nWidth, 6);
  EXPECT_EQ(fromFirst.nHeight, 4);
  EXPECT_EQ(Planes(fromFirst, bytesA.size()), bytesA);
  EXPECT_EQ(Planes(fromSecond, bytesB.size()), bytesB);

  // The part's next decode takes the place of its last one.
  TMediaRequest again = YuvRequest(c);
  first.Decode(again);
  ASSERT_TRUE(again.bSuccess);
  EXPECT_EQ(Planes(again, bytesC.size()), bytesC);
  EXPECT_EQ(Planes(fromSecond, bytesB.size()), bytesB);

  // A request of a format no kind decodes fails, and gives no planes.
  const std::string other = Path("x.bin");
  tovrin_test::WriteAll(other, std::vector<std::uint8_t>(64, 1));
  for (std::int32_t format : {std::int32_t{FF_YUV_RAW}, 16, 1000}) {
    SCOPED_TRACE(format);
    TMediaRequest failed = YuvRequest(other);
    failed.eSourceFormat = TFileFormat{format};
    failed.bSuccess = true;
    first.Decode(failed);
    EXPECT_FALSE(failed.bSuccess);
    EXPECT_EQ(failed.pPlanes, nullptr);
  }
  EXPECT_TRUE(contexts.calls.empty());
}

}  // namespace
