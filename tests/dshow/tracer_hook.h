#pragma once
// Tracers of this test process: a hook sees every element of every
// pipeline the process builds (the sessions' own among them), and the
// one armed instance of each kind of hold or keeper built on one.

#include <atomic>
#include <memory>

#include <gst/gst.h>

namespace dshow_test {

// Registers a tracer type of the name and a hook on the tracer point
// ("element-change-state-post", "bin-add-post", ...); GStreamer must be set
// up. The tracer lives as long as the process.
inline GstTracer* TracerHook(const char* typeName, const char* point, GCallback hook) {
  const GType type = g_type_register_static_simple(GST_TYPE_TRACER, typeName, sizeof(GstTracerClass), nullptr,
                                                   sizeof(GstTracer), nullptr, static_cast<GTypeFlags>(0));
  GstTracer* tracer = GST_TRACER(gst_object_ref_sink(g_object_new(type, nullptr)));
  gst_tracing_register_hook(tracer, point, hook);
  return tracer;
}

// The element of that name in a pipeline going from NULL to READY (a graph
// being built), with a reference; null for any other change or element.
inline GstElement* ElementOfANewGraph(GstElement* element, GstStateChange transition, const char* name) {
  if (transition != GST_STATE_CHANGE_NULL_TO_READY || !GST_IS_PIPELINE(element)) return nullptr;
  return gst_bin_get_by_name(GST_BIN(element), name);
}

// The static pad of that name of the element of that name in a pipeline
// going from NULL to READY, with a reference; null for any other change,
// element or pad.
inline GstPad* PadOfANewGraph(GstElement* element, GstStateChange transition, const char* name,
                              const char* padName) {
  GstElement* found = ElementOfANewGraph(element, transition, name);
  if (!found) return nullptr;
  GstPad* pad = gst_element_get_static_pad(found, padName);
  gst_object_unref(found);
  return pad;
}

// What the pad probes of one graph see together: each probe keeps the
// state alive with a share of its own, let go when the probe goes.
template <class T>
struct TProbeShare {
  using TShared = std::shared_ptr<T>;
  static gpointer New(const TShared& state) { return new TShared(state); }
  static void Free(gpointer data) { delete static_cast<TShared*>(data); }
  static T* Of(gpointer data) { return static_cast<TShared*>(data)->get(); }
};

// The one hold of its kind in the process (GStreamer must be set up before
// the first call), armed by the test that needs it, and how often it held.
template <class THold>
class TArmedHold {
 public:
  static THold& Instance() {
    static THold* pHold = new THold;
    return *pHold;
  }
  void Arm() { m_bArmed = true; }
  void Disarm() { m_bArmed = false; }
  int Held() const { return m_nHeld.load(); }
  // Armed until the scope ends (also when a check fails on the way).
  class TScope {
   public:
    explicit TScope(THold& hold) : m_Hold(hold) { m_Hold.Arm(); }
    ~TScope() { m_Hold.Disarm(); }
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    THold& m_Hold;
  };

 protected:
  std::atomic<bool> m_bArmed{false};
  std::atomic<int> m_nHeld{0};
};

}  // namespace dshow_test
