#pragma once
// A document window for the DVD tests: the test disc authored (once per
// process), the messages recorded, and a session still playing at the end
// stopped before the window goes.

#include <gtest/gtest.h>

#include <filesystem>

#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "open_fixture.h"
#include "platform/message_sink.h"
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

}  // namespace dvd_doc_test
