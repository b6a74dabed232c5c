/*
 * Tests the log's repeat holding: a line whose format text was already written within the repeat
 * interval is held back and counted, and the first such line written after the interval carries
 * that count. The fixture sets a one-hour interval and clears held counts before each test, then
 * restores the earlier interval afterwards. It also routes every line into a recording sink for
 * the test's lifetime.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetLogRepeatInterval returns the interval it replaces, kept in m_old so TearDown can put it
    // back.
    m_old = platform::SetLogRepeatInterval(std::chrono::hours(1));
    // Clears held texts so a line logged by an earlier test is not treated as a repeat here.
    platform::ClearLogRepeats();
  }
  void TearDown() override {
    platform::SetLogRepeatInterval(m_old);
    platform::ClearLogRepeats();
  }
  platform::TRecordingLogSink m_sink;
  // Declared after m_sink, so it is destroyed first and the sink is unhooked before it goes away.
  platform::TScopedLogSink m_scoped{&m_sink};
  std::chrono::milliseconds m_old{};
};

TEST_F(LogTest, ATextIsWrittenOncePerIntervalAndTheNextLineCountsTheRepeats) {
  // Repeats are matched by format text, not by the formatted line: ProcId 3, 4 and 5 differ from 2
  // yet are held back, while the other format text is written.
  for (int i = 2; i <= 5; ++i) platform::LogLine("Message buffer of Client ProcId = %d is full", i);
  platform::LogLine("VSDPB buffer of Client ProcId = %d is full", 7);
  EXPECT_EQ(m_sink.Lines(), (std::vector<std::string>{"Message buffer of Client ProcId = 2 is full",
                                                      "VSDPB buffer of Client ProcId = 7 is full"}));
  // The interval over: the text is written again, with the three held back.
  platform::SetLogRepeatInterval(std::chrono::milliseconds(0));
  // With a zero interval this line is written, reporting the three held lines (ProcId 3 to 5);
  // writing resets the count, so ProcId 7 carries no suffix.
  platform::LogLine("Message buffer of Client ProcId = %d is full", 6);
  platform::LogLine("Message buffer of Client ProcId = %d is full", 7);
  const auto lines = m_sink.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "Message buffer of Client ProcId = 6 is full (3 more since the last such line)");
  EXPECT_EQ(lines[3], "Message buffer of Client ProcId = 7 is full");
}

TEST_F(LogTest, ThreadsLoggingAtOnceLoseNoCount) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 250; ++i)
        platform::LogLine("Data received are too small: Received=%d  !=  Length=%d", i, 28);
    });
  for (auto& t : threads) t.join();
  // Four threads times 250 calls gives 1000 lines, of which one is written and 999 are held; the
  // suffix checked below shows no increment was lost.
  ASSERT_EQ(m_sink.Lines().size(), 1u);
  platform::SetLogRepeatInterval(std::chrono::milliseconds(0));
  platform::LogLine("Data received are too small: Received=%d  !=  Length=%d", 1, 28);
  EXPECT_EQ(m_sink.Lines().back(),
            "Data received are too small: Received=1  !=  Length=28 (999 more since the last such line)");
}

}  // namespace
