#pragma once
// A recorded file read back by GStreamer (uridecodebin): its frames, whether
// their times rose, whether it ended cleanly, and its header's duration;
// and the frames of its first video stream that the ffmpeg tool decodes.

#include <gst/gst.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace capture_test {

// What a file reads back as: frames decoded, whether their times rose, and
// the duration its header gives.
struct TReadBack {
  int nFrames = 0;
  bool bIncreasing = true;
  bool bEnded = false;
  double dDuration = -1.0;
  GstClockTime first = GST_CLOCK_TIME_NONE;  // the first and last frame's time
  GstClockTime last = GST_CLOCK_TIME_NONE;
};

struct TReadState {
  int nFrames = 0;
  GstClockTime first = GST_CLOCK_TIME_NONE;
  GstClockTime last = GST_CLOCK_TIME_NONE;
  bool bIncreasing = true;
};

inline GstPadProbeReturn ReadBuffer(GstPad*, GstPadProbeInfo* info, gpointer pState) {
  auto* state = static_cast<TReadState*>(pState);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (GST_CLOCK_TIME_IS_VALID(state->last) && (!GST_CLOCK_TIME_IS_VALID(pts) || pts <= state->last))
    state->bIncreasing = false;
  if (state->nFrames == 0) state->first = pts;
  state->last = pts;
  ++state->nFrames;
  return GST_PAD_PROBE_OK;
}

inline TReadBack ReadBackFile(const std::string& path) {
  TReadBack result;
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  const std::string description =
      std::string("uridecodebin uri=") + uri + " ! videoconvert ! fakesink name=out sync=false";
  g_free(uri);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline) {
    g_clear_error(&error);
    return result;
  }
  TReadState state;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &ReadBuffer, &state, nullptr);
  gst_object_unref(pad);
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  if (gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) {
    gint64 nDuration = -1;
    if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &nDuration) && nDuration >= 0)
      result.dDuration = static_cast<double>(nDuration) / GST_SECOND;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    result.bEnded = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  result.nFrames = state.nFrames;
  result.bIncreasing = state.bIncreasing;
  result.first = state.first;
  result.last = state.last;
  return result;
}

// A count ffprobe gives of the file's first video stream (`options` ask
// for it); -1 when ffprobe cannot read the file.
inline int FfprobeVideoCount(const std::string& path, const std::string& options) {
  const auto out = tovrin_test::RunCapture("ffprobe -v error -select_streams v:0 " + options +
                                           " -of csv=p=0 " + tovrin_test::Quote(path));
  if (!out || out->empty()) return -1;
  const std::string text(out->begin(), out->end());
  char* end = nullptr;
  const long frames = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() ? -1 : static_cast<int>(frames);
}

// The pictures of the file's first video stream that ffmpeg decodes.
inline int FfmpegVideoFrames(const std::string& path) {
  return FfprobeVideoCount(path, "-count_frames -show_entries stream=nb_read_frames");
}

// The frames the file's header gives its first video stream (ffprobe reads
// them from the stream's header, not by counting).
inline int HeaderVideoFrames(const std::string& path) {
  return FfprobeVideoCount(path, "-show_entries stream=nb_frames");
}

}  // namespace capture_test
