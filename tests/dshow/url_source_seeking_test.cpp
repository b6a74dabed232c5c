// The network source's own answer whether it can seek, against loopback
// servers: a server that starts a transfer anywhere (FTP, HTTP with byte
// ranges) makes a seekable source; one that sends only whole files (HTTP
// without byte ranges, gopher) makes a source that says it cannot seek and
// refuses a seek, whoever asks it.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/dshow/files/url_source.h"
#include "tests/support/test_support.h"
#include "tests/urls/url_servers.h"

namespace {

class UrlSourceSeekingTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so every test shares the same four servers and the same
  // 300000-byte data.bin, whose bytes vary with their offset. The ports are checked in the test
  // rather than here, so a server that failed to start shows up there together with its output.
  static void SetUpTestSuite() {
    folder = new tovrin_test::TTempDir;
    scripts = new tovrin_test::TTempDir;
    std::vector<std::uint8_t> data(300000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 977);
    tovrin_test::WriteAll(*folder / "data.bin", data);
    http = url_test::StartHttpServer(folder->Path());
    rangeHttp = url_test::StartRangeHttpServer(folder->Path(), scripts->Path());
    ftp = url_test::StartFtpServer(folder->Path());
    gopher = new url_test::TGopherServer(folder->Path(), url_test::TGopherServer::SERVE);
  }
  // Frees the servers before the two folders they serve from, and gopher first, in the reverse
  // order of their start.
  static void TearDownTestSuite() {
    delete gopher;
    delete ftp;
    delete rangeHttp;
    delete http;
    delete scripts;
    delete folder;
  }

  // Any service name other than the three named ones gets the gopher URL. Each URL points at the
  // same file on the loopback address, at the port that server reports.
  static std::string Url(const std::string& service) {
    if (service == "http") return "http://127.0.0.1:" + std::to_string(http->Port()) + "/data.bin";
    if (service == "http-ranges")
      return "http://127.0.0.1:" + std::to_string(rangeHttp->Port()) + "/data.bin";
    if (service == "ftp") return "ftp://127.0.0.1:" + std::to_string(ftp->Port()) + "/data.bin";
    return "gopher://127.0.0.1:" + std::to_string(gopher->Port()) + "/9/data.bin";
  }

  static tovrin_test::TTempDir* folder;
  static tovrin_test::TTempDir* scripts;
  static url_test::TServerProcess* http;
  static url_test::TServerProcess* rangeHttp;
  static url_test::TServerProcess* ftp;
  static url_test::TGopherServer* gopher;
};

tovrin_test::TTempDir* UrlSourceSeekingTest::folder = nullptr;
tovrin_test::TTempDir* UrlSourceSeekingTest::scripts = nullptr;
url_test::TServerProcess* UrlSourceSeekingTest::http = nullptr;
url_test::TServerProcess* UrlSourceSeekingTest::rangeHttp = nullptr;
url_test::TServerProcess* UrlSourceSeekingTest::ftp = nullptr;
url_test::TGopherServer* UrlSourceSeekingTest::gopher = nullptr;

// Sets the pipeline to NULL before the last unref, which GStreamer requires of a pipeline that may
// still be streaming. This also runs when an ASSERT leaves the loop early.
struct TPipelineDeleter {
  void operator()(GstElement* pipeline) const {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
};

TEST_F(UrlSourceSeekingTest, TheSourceSaysItCanSeekOnlyWhenItsServerStartsATransferAnywhere) {
  ASSERT_TRUE(UrlSource::RegisterUrlSource());
  ASSERT_GT(http->Port(), 0) << http->Output();
  ASSERT_GT(rangeHttp->Port(), 0) << rangeHttp->Output();
  ASSERT_GT(ftp->Port(), 0) << ftp->Output();
  ASSERT_GT(gopher->Port(), 0);
  struct TCase {
    const char* service;
    bool seekable;
  };
  // Each case builds its own pipeline, so one server's transfer never carries over into the next
  // case.
  for (const TCase c :
       {TCase{"http", false}, TCase{"http-ranges", true}, TCase{"ftp", true}, TCase{"gopher", false}}) {
    SCOPED_TRACE(c.service);
    std::unique_ptr<GstElement, TPipelineDeleter> pipeline(gst_pipeline_new("seeking"));
    GstElement* source = gst_element_factory_make(UrlSource::kUrlSourceFactoryName, "source");
    GstElement* sink = gst_element_factory_make("fakesink", "sink");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(sink, nullptr);
    g_object_set(source, "location", Url(c.service).c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, sink, nullptr);
    ASSERT_TRUE(gst_element_link(source, sink));
    // PAUSED makes the source start its transfer and preroll into fakesink, which takes any
    // buffer. get_state then waits up to 20 seconds for that to finish.
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    GstState state = GST_STATE_NULL;
    ASSERT_EQ(gst_element_get_state(pipeline.get(), &state, nullptr, 20 * GST_SECOND),
              GST_STATE_CHANGE_SUCCESS);

    // The source's own answer, asked of the source itself.
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_BYTES);
    // The query goes to the source element, not to the pipeline, so the answer is the source's own
    // and not one made up by the bin or the sink.
    ASSERT_TRUE(gst_element_query(source, query));
    gboolean seekable = FALSE;
    gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(query);
    EXPECT_EQ(seekable != FALSE, c.seekable);

    // A seek into the file is taken only by a source that can seek.
    const gboolean sought = gst_element_seek_simple(source, GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH, 200000);
    EXPECT_EQ(sought != FALSE, c.seekable);
  }
}

}  // namespace
