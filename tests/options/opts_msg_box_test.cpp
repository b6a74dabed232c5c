// The "Message Boxes" page on the words its source gives: it opens from
// them and writes them back at OK; without a source, or while the source
// has no application, it is disabled and changes nothing.

#include "options/opts_msg_box.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

using OptsMsgBox::COptsMsgBox;
using OptsMsgBox::TMessageFlagWords;

namespace {

// Installs a source for one test; the options start without one.
class TScopedSource {
 public:
  explicit TScopedSource(OptsMsgBox::TMessageFlagSource source) {
    OptsMsgBox::SetMessageFlagSource(std::move(source));
  }
  ~TScopedSource() { OptsMsgBox::SetMessageFlagSource({}); }
  TScopedSource(const TScopedSource&) = delete;
  TScopedSource& operator=(const TScopedSource&) = delete;
};

}  // namespace

TEST(OptsMsgBoxSource, ThePageWorksOnTheSourcesWordsAndOnNothingWithoutThem) {
  std::uint32_t flags = 0;
  std::uint32_t mask = 0;
  bool application = true;  // whether the source has an application now
  const auto words = [&] { return application ? TMessageFlagWords{&flags, &mask} : TMessageFlagWords{}; };
  struct TCase {
    const char* name;
    bool withSource;
    bool applicationAtOpen, applicationAtOk;
    bool enabled;
    std::uint32_t flagsAfter, maskAfter;
  };
  // Opened on flags 0b0110 and mask 0; "Now" and "At application start"
  // clicked, then OK.
  const TCase cases[] = {
      {"the application's words", true, true, true, true, 0, OptsMsgBox::kResetAtStartBit},
      {"no source", false, true, true, false, 0b0110, 0},
      {"a source without an application", true, false, false, false, 0b0110, 0},
      {"the application gone before OK", true, true, false, true, 0b0110, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    flags = 0b0110;
    mask = 0;
    TScopedSource source(c.withSource ? OptsMsgBox::TMessageFlagSource(words)
                                      : OptsMsgBox::TMessageFlagSource{});
    application = c.applicationAtOpen;
    COptsMsgBox page;
    page.Initialize();
    EXPECT_EQ(page.isEnabled(), c.enabled);
    EXPECT_FALSE(page.AtStartBox()->isChecked());
    EXPECT_EQ(page.Flags(), c.enabled ? 0b0110u : 0u);
    page.NowBox()->setChecked(true);
    page.AtStartBox()->setChecked(true);
    application = c.applicationAtOk;
    page.OnOK();
    EXPECT_EQ(flags, c.flagsAfter);
    EXPECT_EQ(mask, c.maskAfter);
  }
}
