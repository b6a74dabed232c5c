#pragma once
// Walking a GStreamer iterator (a bin's elements, an element's pads): each
// object it gives goes to a visitor until the visitor has what it wants or
// the iterator ends; a change to what is walked (a resync) starts the walk
// again.

#include <gst/gst.h>

namespace DShowMgr {

// visit(object) returns true to go on, false to stop. The iterator is freed
// (a null iterator gives nothing).
template <typename TVisit>
void WalkGstIterator(GstIterator* it, TVisit&& visit) {
  if (!it) return;
  GValue item = G_VALUE_INIT;
  bool bDone = false;
  while (!bDone) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK:
        bDone = !visit(g_value_get_object(&item));
        g_value_reset(&item);
        break;
      case GST_ITERATOR_RESYNC: gst_iterator_resync(it); break;
      default: bDone = true; break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

}  // namespace DShowMgr
