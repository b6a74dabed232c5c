// Opens that nest: an open started while another one waits on its work (the
// windows are served meanwhile) returns and reports its own reason, and the
// outer open's reason is its own too.

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "document/doc_open.h"
#include "document/zarn_doc.h"
#include "open_fixture.h"
#include "tests/support/message_fixture.h"
#include "tests/urls/url_servers.h"

namespace {

class NestedOpenTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  void SetUp() override { open_test::PreparePorts(doc); }
  ZarnDoc::CZarnDoc doc;
};

// The outer open is a media file of a server that answers nothing and
// closes the connection once the inner open is over: while its session waits, the windows' loop runs
// a second open, of a file the media framework cannot read, into another
// channel. The inner failure is reported at once, with the framework's
// reason; the outer one afterwards, naming only its own address.
TEST_F(NestedOpenTest, AnOpenRunWhileAnotherWaitsIsReportedAtOnceWithItsOwnReasonAndTheOuterKeepsItsOwn) {
  // It takes the request and holds the connection until it goes.
  auto server = std::make_unique<url_test::TGopherServer>(dir.Path(), url_test::TGopherServer::SILENT);
  ASSERT_GT(server->Port(), 0);
  const std::string address = "http://127.0.0.1:" + std::to_string(server->Port()) + "/clip.avi";
  const std::string inner = Path("text.mp4");
  tovrin_test::WriteAll(inner, std::string("hello\n"));

  bool innerRan = false;
  bool innerOpened = true;
  std::vector<std::string> shownByInner;
  QTimer nest;
  nest.setInterval(5);
  QObject::connect(&nest, &QTimer::timeout, [&] {
    // Only once the outer open's session has asked its server: the open
    // waits on it now.
    if (innerRan || server->Requests() == 0) return;
    innerRan = true;
    innerOpened = doc.OpenInChannel(inner, 1);
    shownByInner = sink.Texts();
    server.reset();  // the outer open's connection closes unanswered
  });
  nest.start();
  const auto start = std::chrono::steady_clock::now();
  const bool outerOpened = doc.OpenInChannel(address, 0);
  nest.stop();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_FALSE(outerOpened);
  ASSERT_TRUE(innerRan) << "the outer open did not wait on its server";
  EXPECT_FALSE(innerOpened);

  // The inner open's report, shown while the outer one still waited: its
  // file and the framework's reason.
  ASSERT_EQ(shownByInner.size(), 1u) << (shownByInner.empty() ? "" : shownByInner.back());
  const std::string innerHead = "Can not open file\n " + inner + "\n";
  EXPECT_EQ(shownByInner[0].rfind(innerHead, 0), 0u) << shownByInner[0];
  EXPECT_NE(shownByInner[0].find("It is not a media file"), std::string::npos) << shownByInner[0];

  // The outer open's report: its address and a reason of its own, nothing
  // of the inner open's.
  const std::vector<std::string> texts = sink.Texts();
  ASSERT_EQ(texts.size(), 2u);
  const std::string outerHead = "Can not open file\n " + address + "\n";
  EXPECT_EQ(texts[1].rfind(outerHead, 0), 0u) << texts[1];
  EXPECT_GT(texts[1].size(), outerHead.size()) << "no reason: " << texts[1];
  EXPECT_EQ(texts[1].find(inner), std::string::npos) << texts[1];
  EXPECT_EQ(texts[1].find("It is not a media file"), std::string::npos) << texts[1];
  EXPECT_FALSE(doc.m_Source[0].bOpen);
  EXPECT_FALSE(doc.m_Source[1].bOpen);
}

// A reader that asks something on an open's worker whose answers are
// awaited (a DVD volume this platform cannot play whole) gets the user's
// answer, No here, and the question is no part of the open's reason; what
// the reader only reports stays the open's.
TEST_F(NestedOpenTest, AQuestionAskedOnAnOpensWorkerIsAnsweredByTheUserAndAReportStaysTheOpens) {
  sink.SetAnswer(platform::IDNO);
  ZarnDoc::CDocOpen::TScope open(doc.Open());
  int answer = 0;
  {
    ZarnDoc::TOpenWorker worker([&] {
      const platform::TAnswersAwaitedScope answers;
      answer = platform::ShowMessage("Go on without sound?", "DVD", platform::MB_YESNO);
      platform::ShowMessage("A title is damaged.");
    });
  }
  EXPECT_EQ(answer, platform::IDNO);
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"Go on without sound?"});
  const ZarnDoc::TOpenResult result = open.Finish(false, Path("disc"));
  EXPECT_NE(result.reason.find("A title is damaged."), std::string::npos) << result.reason;
  EXPECT_EQ(result.reason.find("Go on without sound?"), std::string::npos) << result.reason;
}

}  // namespace
