// The name the "Save stream" page shows for a channel's next recording is
// the name that recording takes: never one whose files exist already.

#include <gtest/gtest.h>

#include <string>

#include "options/opts_save_stream_exchange.h"
#include "options/opts_save_stream_path.h"
#include "tests/support/test_support.h"

namespace {

using ZarnTypes::TSaveStreamChannel;

TEST(SaveStreamNextName, TheShownNameSkipsNumbersWhoseFilesExist) {
  tovrin_test::TTempDir dir;
  for (const char* name :
       {"CLIP_007.yuv", "CLIP_008.yuv", "CLIP_010.yuv", "CLIP_007_0000.png", "CLIP_009_0003.png"})
    tovrin_test::WriteAll(dir / name, std::string("x"));
  struct TCase {
    const char* what;
    bool single;
    const char* extension;
    std::int32_t next;
    const char* name;  // the file shown, in the folder
  } const cases[] = {
      {"one file: 7 and 8 taken", true, ".yuv", 7, "CLIP_009.yuv"},
      {"one file: 9 free", true, ".yuv", 9, "CLIP_009.yuv"},
      {"one file: 10 taken", true, ".yuv", 10, "CLIP_011.yuv"},
      {"frames: 7 taken", false, ".png", 7, "CLIP_008_0000.png"},
      {"frames: 9 taken by a later frame", false, ".png", 9, "CLIP_010_0000.png"},
      {"frames: nothing of this extension", false, ".bmp", 7, "CLIP_007_0000.bmp"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSaveStreamChannel r;
    r.folder = dir.Path().string();
    r.prefix = "CLIP";
    r.extension = c.extension;
    r.addSuffix = 1;
    r.singleFile = c.single ? 1 : 0;
    r.clipDigits = 3;
    r.frameDigits = 4;
    r.nextClipIndex = c.next;
    EXPECT_EQ(OptsSaveStreamPath::ComposeRecordingPath(r), (dir / c.name).string());
  }
}

}  // namespace
