// A folder of stills plays as a sequence from the file opened in channel 1.
// The document's tab names the file whose picture the channel shows: the
// start file after the open, the last one when the sequence has played to
// its end, and the one a pause holds. Each
// picture of the folder draws its own index, so the test tells which file
// is on screen.

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/document/seek_fixture.h"

using namespace tovrin_test_media;
using doc_test::RunUntil;

namespace sequence_title_test {

namespace fs = std::filesystem;

constexpr int kChannel = 0;
constexpr int kFiles = 10;
constexpr int kStartFile = 2;

std::string FileName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "f%03d.png", index);
  return name;
}

class SequenceTitleTest : public seek_test::TSeekDocumentTest {
 protected:
  // The counter pictures as grey PNG files f000.png .. f009.png.
  bool MakeFolder() {
    constexpr int w = 320, h = 240;
    for (int k = 0; k < kFiles; ++k) {
      const std::vector<std::uint8_t> i420 = CounterPictureI420(k, w, h);
      QImage image(w, h, QImage::Format_RGB32);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int v = i420[static_cast<std::size_t>(y * w + x)];
          image.setPixel(x, y, qRgb(v, v, v));
        }
      if (!image.save(QString::fromStdString(Path(FileName(k))), "PNG")) return false;
    }
    return true;
  }
  std::string Tab() const { return w.frame->windowTitle().toStdString(); }
  // The tab names the file of the picture on screen (and only that one).
  bool TabNamesShownFile() {
    const int shown = Shown(kChannel);
    return shown >= 0 && Tab() == doc.DocName() + " | " + FileName(shown) + " |||";
  }
};

TEST_F(SequenceTitleTest, TheTabNamesTheFileShownAtTheEndAndAtAPause) {
  ASSERT_TRUE(MakeFolder());
  ASSERT_TRUE(doc.OpenSource(Path(FileName(kStartFile)), kChannel));
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) == kStartFile; })) << Shown(kChannel);
  EXPECT_EQ(Tab(), doc.DocName() + " | " + FileName(kStartFile) + " |||");

  // Played to its end: the last file is on screen, and the tab names it.
  seek_test::TShownPictures shown(doc, {kChannel});
  PlayOrPause();
  ASSERT_TRUE(RunUntil([&] { return !doc.m_Engine.IsRunning(); })) << "the sequence did not end";
  ASSERT_EQ(Shown(kChannel), kFiles - 1);
  EXPECT_TRUE(RunUntil([&] { return TabNamesShownFile(); })) << Tab();
  // The pictures went through the folder from the start file on.
  const std::vector<int> played = shown.Of(kChannel, 0, true);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), kStartFile);

  // Paused half way: the tab names the frame the pause holds.
  PlayOrPause();
  ASSERT_TRUE(RunUntil([&] { return Shown(kChannel) >= kStartFile + 4 || !doc.m_Engine.IsRunning(); }));
  ASSERT_TRUE(doc.m_Engine.IsRunning()) << "the sequence ended before the pause";
  PlayOrPause();
  ASSERT_TRUE(RunUntil([&] { return doc.m_Engine.IsPaused(); }));
  EXPECT_TRUE(RunUntil([&] { return TabNamesShownFile(); })) << Tab();
}

}  // namespace sequence_title_test
