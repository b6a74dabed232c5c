#pragma once
// A tracer of this test process: its hook sees every element of every
// pipeline the process builds (the sessions' own among them).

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

}  // namespace dshow_test
