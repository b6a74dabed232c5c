#pragma once
// A document window for the DVD tests: the test disc authored (once per
// process), the messages recorded, and a session still playing at the end
// stopped before the window goes.

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "open_fixture.h"
#include "options/zarn_options.h"
#include "platform/message_sink.h"
#include "platform/qt/commands.h"
#include "platform/types.h"
#include "tests/support/dvd_fixture.h"

namespace dvd_doc_test {

class TDvdDocumentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    disc = dvd_test::Disc();
    ASSERT_FALSE(disc.empty()) << "the test disc could not be authored";
  }
  void TearDown() override {
    if (w.frame && doc.m_Engine.IsRunning()) {
      doc.m_Engine.StopPlaying();
      doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); });
    }
  }

  open_test::TSettingsApplication app;
  platform::TRecordingMessageSink sink;
  platform::TScopedMessageSink scope{&sink};
  doc_test::TDocumentWindow w;
  ZarnDoc::CZarnDoc& doc = w.Doc();
  std::filesystem::path disc;
};

// Runs a command that opens a modal sheet; `onSheet` works on the sheet
// once it is up and must close it. False when no sheet came.
inline bool RunSheetCommand(ZarnDoc::CZarnDoc& doc, UINT id,
                            const std::function<void(ZarnOptions::CZarnOptions&)>& onSheet) {
  bool seen = false;
  QTimer poll;
  int ticks = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* sheet = qobject_cast<ZarnOptions::CZarnOptions*>(QApplication::activeModalWidget());
    if (!sheet) {
      if (++ticks > 2000) poll.stop();
      return;
    }
    poll.stop();
    seen = true;
    onSheet(*sheet);
    if (sheet->isVisible()) sheet->reject();
  });
  poll.start(5);
  doc.OnCmdMsg(id, platform::qt::TCmdCode::Command, nullptr);
  poll.stop();
  return seen;
}

}  // namespace dvd_doc_test
