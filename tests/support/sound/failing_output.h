#pragma once
// A sound output made to fail as a sound server's output does when the
// server drops its stream: it posts an error and refuses the buffer it was
// given, so the elements that fed it stop with an error of their own.

#include <gst/gst.h>

#include <atomic>

#include "io/dshow/sound_output.h"

namespace TestSound {

class CFailingOutput {
 public:
  // Watches the sound outputs the program makes from now on.
  CFailingOutput() { DShowMgr::SetSoundSinkObserver(&CFailingOutput::Observe); }
  ~CFailingOutput() {
    if (m_pPad) {
      gst_pad_remove_probe(m_pPad, m_nProbe);
      gst_object_unref(m_pPad);
    }
    DShowMgr::SetSoundSinkObserver(nullptr);
    if (GstElement* sink = s_pSink.exchange(nullptr)) gst_object_unref(sink);
  }
  CFailingOutput(const CFailingOutput&) = delete;
  CFailingOutput& operator=(const CFailingOutput&) = delete;

  // The output fails at the next buffer it is given; false without one.
  bool FailNext() {
    GstElement* sink = s_pSink.load();
    if (!sink) return false;
    if (!m_pPad) {
      m_pPad = gst_element_get_static_pad(sink, "sink");
      if (!m_pPad) return false;
      m_nProbe =
          gst_pad_add_probe(m_pPad, GST_PAD_PROBE_TYPE_BUFFER, &CFailingOutput::Refuse, nullptr, nullptr);
    }
    s_bFail = true;
    return true;
  }
  // Whether the failure has happened.
  bool Failed() const { return !s_bFail.load(); }

 private:
  static void Observe(GstElement* sink) {
    if (GstElement* old = s_pSink.exchange(GST_ELEMENT(gst_object_ref(sink)))) gst_object_unref(old);
  }
  static GstPadProbeReturn Refuse(GstPad*, GstPadProbeInfo* info, gpointer) {
    if (!s_bFail.exchange(false)) return GST_PAD_PROBE_OK;
    GST_ELEMENT_ERROR(s_pSink.load(), RESOURCE, FAILED, ("Disconnected: Bad state"), (nullptr));
    gst_mini_object_unref(GST_MINI_OBJECT_CAST(GST_PAD_PROBE_INFO_DATA(info)));
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
    return GST_PAD_PROBE_HANDLED;
  }
  static inline std::atomic<GstElement*> s_pSink{nullptr};
  static inline std::atomic<bool> s_bFail{false};
  GstPad* m_pPad = nullptr;
  gulong m_nProbe = 0;
};

}  // namespace TestSound
