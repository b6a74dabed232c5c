/*
 * Defines two GStreamer element types that the program registers itself, and the wrapper classes
 * that each own one instance. The grabber is an in-place, pass-through transform. Caps queries are
 * narrowed to the accepted type, and set_caps records the negotiated video info and marks a type
 * change. Each buffer is mapped and handed to the callback while `lock` is held, and flush and
 * end-of-stream events are relayed to that callback. A custom allocator wraps a buffer the caller
 * lends, so that during the allocation query upstream can be steered to write frames straight into
 * it; this must be set before the pads are linked. The null renderer maps each buffer for an
 * optional function pointer and counts every buffer it renders.
 */
#include "io/dshow/elements/sample_grabber.h"

#include <atomic>
#include <mutex>

#include <gst/base/gstbasesink.h>
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>
#include <gst/video/video-info.h>

#include "io/dshow/files/url_source.h"

using namespace SampleGrabberFilter;

// ---------------------------------------------------------------------------
// The allocator of a delivery buffer: every memory it hands out is the
// caller's buffer, nPrefix bytes in; it never frees that buffer.

struct TovrinDeliveryAllocator {
  // The parent comes first, so the GstAllocator pointer GStreamer passes in can be cast straight
  // to this struct.
  GstAllocator parent;
  std::uint8_t* buffer;  // the caller's, not owned
  gsize buffer_size;
  gsize prefix;
};
struct TovrinDeliveryAllocatorClass {
  GstAllocatorClass parent_class;
};

G_DEFINE_TYPE(TovrinDeliveryAllocator, tovrin_delivery_allocator, GST_TYPE_ALLOCATOR)

static GstMemory* tovrin_delivery_allocator_alloc(GstAllocator* allocator, gsize size, GstAllocationParams*) {
  auto* self = reinterpret_cast<TovrinDeliveryAllocator*>(allocator);
  // A null buffer, set only by SetDeliveryBuffer after construction, makes every alloc fail.
  // Testing the prefix first keeps the subtraction from wrapping: with buffer_size 1000 and prefix
  // 16 the room is 984, so size 984 is served and 985 gets null.
  if (!self->buffer || self->prefix > self->buffer_size || size > self->buffer_size - self->prefix)
    return nullptr;
  // Wrapped memory: released with its buffer, the bytes stay the caller's.
  // It starts after the prefix (pools reset a memory's offset to 0 when a
  // buffer comes back).
  return gst_memory_new_wrapped(GST_MEMORY_FLAG_NO_SHARE, self->buffer + self->prefix,
                                self->buffer_size - self->prefix, 0, size, nullptr, nullptr);
}

static void tovrin_delivery_allocator_free(GstAllocator*, GstMemory* memory) {
  // Never called: the memory handed out belongs to the system allocator.
  gst_memory_unref(memory);
}

static void tovrin_delivery_allocator_class_init(TovrinDeliveryAllocatorClass* klass) {
  GstAllocatorClass* allocator_class = GST_ALLOCATOR_CLASS(klass);
  // Only alloc is served from the caller's bytes; each memory it returns is a plain wrapped one.
  allocator_class->alloc = tovrin_delivery_allocator_alloc;
  allocator_class->free = tovrin_delivery_allocator_free;
}

static void tovrin_delivery_allocator_init(TovrinDeliveryAllocator* self) {
  self->buffer = nullptr;
  self->buffer_size = 0;
  self->prefix = 0;
  // Marks the allocator as having its own alloc function.
  GST_OBJECT_FLAG_SET(self, GST_ALLOCATOR_FLAG_CUSTOM_ALLOC);
}

// ---------------------------------------------------------------------------
// The grabber element: an in-place, pass-through transform.

struct TovrinSampleGrabber {
  GstBaseTransform parent;
  GMutex lock;                 // guards accepted, callback and type_changed
  GstCaps* accepted;           // null: accept anything
  CGrabberSampleCB* callback;  // not owned
  // The callback as the start of a flush sees it: a lock of its own, as the
  // streaming thread holds `lock` while the callback handles a buffer.
  GMutex flush_lock;
  CGrabberSampleCB* flush_callback;
  // Set by every set_caps, even one with the same type, and cleared by transform_ip when it hands
  // the flag to SampleCB, so only the first buffer after a negotiation sees true.
  gboolean type_changed;
  GstVideoInfo info;  // the negotiated video type, read once per negotiation
  // False when the negotiated caps are not raw video; samples then carry a null pVideoInfo.
  gboolean info_valid;
  gboolean video_meta;  // upstream may lay its planes out as it likes (a video meta says how)
  // The caller's delivery buffer (null: upstream allocates as it likes).
  GstAllocator* delivery;  // a TovrinDeliveryAllocator
  // A copy kept with `delivery`; propose_allocation reads nBufferSize, nPrefix and nAlignment from
  // it, never from the allocator.
  TAllocatorProperties delivery_properties;
};
struct TovrinSampleGrabberClass {
  GstBaseTransformClass parent_class;
};

G_DEFINE_TYPE(TovrinSampleGrabber, tovrin_sample_grabber, GST_TYPE_BASE_TRANSFORM)

static GstStaticPadTemplate grabber_sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
static GstStaticPadTemplate grabber_src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

// Valid because GstBaseTransform is the first member, and every GObject pointer reaching here is
// this type.
static TovrinSampleGrabber* AsGrabber(gpointer p) { return reinterpret_cast<TovrinSampleGrabber*>(p); }

static void tovrin_sample_grabber_finalize(GObject* object) {
  TovrinSampleGrabber* self = AsGrabber(object);
  // Drops the references the setters took; the callback is not owned, so it is not touched.
  if (self->accepted) gst_caps_unref(self->accepted);
  if (self->delivery) gst_object_unref(self->delivery);
  g_mutex_clear(&self->lock);
  g_mutex_clear(&self->flush_lock);
  G_OBJECT_CLASS(tovrin_sample_grabber_parent_class)->finalize(object);
}

// Both directions offer what the other side offers, narrowed to the
// accepted type: an upstream that cannot produce it cannot connect.
static GstCaps* tovrin_sample_grabber_transform_caps(GstBaseTransform* trans, GstPadDirection, GstCaps* caps,
                                                     GstCaps* filter) {
  TovrinSampleGrabber* self = AsGrabber(trans);
  GstCaps* result;
  g_mutex_lock(&self->lock);
  // With an accepted type of video/x-raw,format=BGR and a peer that offers several formats, only
  // BGR remains. INTERSECT_FIRST keeps the peer's order of preference. An empty intersection makes
  // negotiation fail.
  if (self->accepted)
    result = gst_caps_intersect_full(caps, self->accepted, GST_CAPS_INTERSECT_FIRST);
  else
    result = gst_caps_ref(caps);
  g_mutex_unlock(&self->lock);
  if (filter) {
    // The filter goes first, so the caller's preferred order wins over ours.
    GstCaps* narrowed = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = narrowed;
  }
  return result;
}

static gboolean tovrin_sample_grabber_set_caps(GstBaseTransform* trans, GstCaps* incaps, GstCaps*) {
  TovrinSampleGrabber* self = AsGrabber(trans);
  GstVideoInfo info;
  // For audio, or any caps that are not raw video, valid is false but TRUE is still returned, so
  // such streams still pass through unchanged.
  const gboolean valid = incaps && gst_video_info_from_caps(&info, incaps);
  g_mutex_lock(&self->lock);
  self->type_changed = TRUE;
  self->info_valid = valid;
  if (valid) self->info = info;
  g_mutex_unlock(&self->lock);
  return TRUE;
}

// With a delivery buffer, upstream is offered a pool of one buffer that lies
// in it (when a frame fits after the prefix); the other proposals of
// downstream are dropped, so that upstream takes this one.
static gboolean tovrin_sample_grabber_propose_allocation(GstBaseTransform* trans, GstQuery* decide_query,
                                                         GstQuery* query) {
  // Downstream's proposal comes first; it is the whole answer when no delivery buffer is set and
  // video meta is off.
  const gboolean downstream = GST_BASE_TRANSFORM_CLASS(tovrin_sample_grabber_parent_class)
                                  ->propose_allocation(trans, decide_query, query);
  TovrinSampleGrabber* self = AsGrabber(trans);
  g_mutex_lock(&self->lock);
  // The allocator is referenced under the lock, so a concurrent SetDeliveryBuffer that swaps and
  // unrefs the old one cannot free it while it is used below.
  GstAllocator* allocator = self->delivery ? GST_ALLOCATOR(gst_object_ref(self->delivery)) : nullptr;
  const TAllocatorProperties properties = self->delivery_properties;
  const bool bVideoMeta = self->video_meta;
  g_mutex_unlock(&self->lock);
  // A decoder that may pad its rows and planes writes its pictures straight
  // into its own frames instead of copying each into a tightly packed one;
  // some decide so only when offered a pool of frames that can take a video
  // meta (one without a limit on its frames: the owner holds a few).
  if (bVideoMeta && !gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr))
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  // A fallback pool only when no one proposed any pool. Min 0 and max 0 mean no limit on its
  // buffers, so upstream can hold several.
  if (bVideoMeta && !allocator && gst_query_get_n_allocation_pools(query) == 0) {
    GstCaps* caps = nullptr;
    gboolean need_pool = FALSE;
    gst_query_parse_allocation(query, &caps, &need_pool);
    GstVideoInfo info;
    if (caps && gst_video_info_from_caps(&info, caps)) {
      GstBufferPool* pool = gst_video_buffer_pool_new();
      GstStructure* config = gst_buffer_pool_get_config(pool);
      const guint size = static_cast<guint>(GST_VIDEO_INFO_SIZE(&info));
      // The frame size from the caps is the pool's buffer size, and the same value goes into the
      // query.
      gst_buffer_pool_config_set_params(config, caps, size, 0, 0);
      gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
      // A rejected config adds nothing. The query takes its own reference to an added pool, so
      // ours is dropped either way.
      if (gst_buffer_pool_set_config(pool, config)) gst_query_add_allocation_pool(query, pool, size, 0, 0);
      gst_object_unref(pool);
    }
  }
  // Offering the meta counts as success even when downstream proposed nothing.
  if (!allocator) return downstream || bVideoMeta;
  GstCaps* caps = nullptr;
  gboolean need_pool = FALSE;
  gst_query_parse_allocation(query, &caps, &need_pool);
  GstVideoInfo info;
  gsize size = 0;
  if (caps && gst_video_info_from_caps(&info, caps)) size = GST_VIDEO_INFO_SIZE(&info);
  // With nBufferSize 1,000,000 and nPrefix 64 the room is 999,936, and a 640x480 BGR frame of
  // 921,600 bytes fits. A 1280x720 BGR frame of 2,764,800 bytes does not and falls back to
  // downstream's answer.
  const gsize room = static_cast<gsize>(properties.nBufferSize) - static_cast<gsize>(properties.nPrefix);
  // Size stays zero when the query has no caps or they are not raw video.
  if (size == 0 || size > room) {
    gst_object_unref(allocator);
    return downstream;  // upstream's own memory
  }
  while (gst_query_get_n_allocation_params(query) > 0) gst_query_remove_nth_allocation_param(query, 0);
  while (gst_query_get_n_allocation_pools(query) > 0) gst_query_remove_nth_allocation_pool(query, 0);
  GstAllocationParams params;
  gst_allocation_params_init(&params);
  // GstAllocationParams.align is a mask, one less than the alignment: 16 becomes 15.
  params.align = static_cast<gsize>(properties.nAlignment) - 1;
  gst_query_add_allocation_param(query, allocator, &params);
  if (need_pool) {
    GstBufferPool* pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    // Min and max of 1: the pool has a single buffer, so upstream must wait until it comes back
    // before writing the next frame.
    gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(size), 1, 1);
    gst_buffer_pool_config_set_allocator(config, allocator, &params);
    if (gst_buffer_pool_set_config(pool, config))
      gst_query_add_allocation_pool(query, pool, static_cast<guint>(size), 1, 1);
    gst_object_unref(pool);
  }
  // The query and pool hold their own references by now; this drops the one taken under the lock.
  gst_object_unref(allocator);
  return TRUE;
}

static GstFlowReturn tovrin_sample_grabber_transform_ip(GstBaseTransform* trans, GstBuffer* buffer) {
  TovrinSampleGrabber* self = AsGrabber(trans);
  GstFlowReturn ret = GST_FLOW_OK;
  // The lock is held through the whole callback, so setters, caps queries and FLUSH_STOP or EOS
  // handling all wait until SampleCB returns.
  g_mutex_lock(&self->lock);
  if (self->callback) {
    GstMapInfo map;
    // If mapping fails, the buffer passes on without the callback seeing it and without consuming
    // type_changed.
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      TGrabSample sample;
      sample.pData = map.data;
      sample.nSize = map.size;
      sample.pBuffer = buffer;
      // Points into the element itself; this is valid only during the callback, since set_caps may
      // overwrite it once the lock is released.
      sample.pVideoInfo = self->info_valid ? &self->info : nullptr;
      const GstClockTime pts = GST_BUFFER_PTS(buffer);
      // Stream and running time are only derived from a valid PTS; without one, all three stay at
      // the sample's default of -1.
      if (GST_CLOCK_TIME_IS_VALID(pts)) {
        sample.nTimestamp = static_cast<std::int64_t>(pts);
        const guint64 st = gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, pts);
        if (GST_CLOCK_TIME_IS_VALID(st)) sample.nStreamTime = static_cast<std::int64_t>(st);
        const guint64 rt = gst_segment_to_running_time(&trans->segment, GST_FORMAT_TIME, pts);
        if (GST_CLOCK_TIME_IS_VALID(rt)) sample.nRunningTime = static_cast<std::int64_t>(rt);
      }
      if (GST_BUFFER_DURATION_IS_VALID(buffer))
        sample.nDuration = static_cast<std::int64_t>(GST_BUFFER_DURATION(buffer));
      const bool bChanged = self->type_changed;
      self->type_changed = FALSE;
      // Any other answer leaves ret at GST_FLOW_OK, which treats it like GRAB_PASS.
      switch (self->callback->SampleCB(sample, bChanged)) {
        case GRAB_PASS: break;
        // The base class does not push a dropped buffer and reports OK upstream, so the stream
        // continues.
        case GRAB_DROP: ret = GST_BASE_TRANSFORM_FLOW_DROPPED; break;
        case GRAB_ERROR: ret = GST_FLOW_ERROR; break;
      }
      // The buffer stays mapped only for the callback; LeaseSample maps it again to keep the bytes
      // longer.
      gst_buffer_unmap(buffer, &map);
    }
  }
  g_mutex_unlock(&self->lock);
  // The error message is posted after the lock is released. The GST_FLOW_ERROR return then stops
  // the streaming thread.
  if (ret == GST_FLOW_ERROR)
    GST_ELEMENT_ERROR(self, STREAM, FAILED, (nullptr), ("the frame consumer refused a frame"));
  return ret;
}

// The start of a flush frees a streaming thread that waits in the callback
// (the queue upstream waits for that thread once the flush has passed it);
// the end of a flush tells the callback that the buffers from now on come
// from after a seek; the end of the stream, that none comes until the next.
static gboolean tovrin_sample_grabber_sink_event(GstBaseTransform* trans, GstEvent* event) {
  const GstEventType type = GST_EVENT_TYPE(event);
  // This uses flush_lock rather than `lock`, because the streaming thread may be holding `lock`
  // while it waits inside SampleCB; taking `lock` here could block forever.
  if (type == GST_EVENT_FLUSH_START) {
    TovrinSampleGrabber* self = AsGrabber(trans);
    g_mutex_lock(&self->flush_lock);
    if (self->flush_callback) self->flush_callback->FlushStarted();
    g_mutex_unlock(&self->flush_lock);
  }
  if (type == GST_EVENT_FLUSH_STOP || type == GST_EVENT_EOS) {
    TovrinSampleGrabber* self = AsGrabber(trans);
    // Taking `lock` here makes Flushed and Ended wait for any SampleCB in progress, so they never
    // overlap it.
    g_mutex_lock(&self->lock);
    if (self->callback) {
      if (type == GST_EVENT_FLUSH_STOP)
        self->callback->Flushed();
      else
        self->callback->Ended();
    }
    g_mutex_unlock(&self->lock);
  }
  // Every event, flush and EOS included, is forwarded to the base class after the callback has
  // seen it.
  return GST_BASE_TRANSFORM_CLASS(tovrin_sample_grabber_parent_class)->sink_event(trans, event);
}

static void tovrin_sample_grabber_class_init(TovrinSampleGrabberClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
  object_class->finalize = tovrin_sample_grabber_finalize;
  gst_element_class_set_static_metadata(element_class, "SampleGrabber", "Filter/Video",
                                        "Hands every buffer to the program and passes it on", "Tovrin");
  gst_element_class_add_static_pad_template(element_class, &grabber_sink_template);
  gst_element_class_add_static_pad_template(element_class, &grabber_src_template);
  trans_class->transform_caps = tovrin_sample_grabber_transform_caps;
  trans_class->set_caps = tovrin_sample_grabber_set_caps;
  trans_class->transform_ip = tovrin_sample_grabber_transform_ip;
  trans_class->propose_allocation = tovrin_sample_grabber_propose_allocation;
  trans_class->sink_event = tovrin_sample_grabber_sink_event;
  // Without this, the base class would skip transform_ip while in passthrough, and the callback
  // would never see a buffer.
  trans_class->transform_ip_on_passthrough = TRUE;
  trans_class->passthrough_on_same_caps = TRUE;
}

static void tovrin_sample_grabber_init(TovrinSampleGrabber* self) {
  g_mutex_init(&self->lock);
  g_mutex_init(&self->flush_lock);
  self->accepted = nullptr;
  self->callback = nullptr;
  self->flush_callback = nullptr;
  self->type_changed = FALSE;
  gst_video_info_init(&self->info);
  self->info_valid = FALSE;
  self->video_meta = FALSE;
  self->delivery = nullptr;
  self->delivery_properties = TAllocatorProperties{};
  // In place and passthrough together: buffers reach the callback and go downstream as the same,
  // unchanged objects.
  gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
  gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

// ---------------------------------------------------------------------------
// The null renderer: a sink that takes anything and keeps nothing.

struct TovrinNullRenderer {
  GstBaseSink parent;
  // A plain function pointer and its context, read together under the object lock.
  TNullRenderCallback callback;
  void* context;
  // Allocated in init and deleted in finalize. GObject instance memory gets no C++ construction,
  // so an atomic member would not be initialised.
  std::atomic<std::uint64_t>* rendered;
};
struct TovrinNullRendererClass {
  GstBaseSinkClass parent_class;
};

G_DEFINE_TYPE(TovrinNullRenderer, tovrin_null_renderer, GST_TYPE_BASE_SINK)

static GstStaticPadTemplate null_sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

static TovrinNullRenderer* AsRenderer(gpointer p) { return reinterpret_cast<TovrinNullRenderer*>(p); }

static GstFlowReturn tovrin_null_renderer_render(GstBaseSink* sink, GstBuffer* buffer) {
  TovrinNullRenderer* self = AsRenderer(sink);
  // The pair is copied under the object lock so that SetCallback cannot leave a new callback with
  // an old context; the call itself runs unlocked.
  GST_OBJECT_LOCK(self);
  TNullRenderCallback callback = self->callback;
  void* context = self->context;
  GST_OBJECT_UNLOCK(self);
  if (callback) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      callback(context, map.data, map.size);
      gst_buffer_unmap(buffer, &map);
    }
  }
  // Counted even when there is no callback or the map failed.
  self->rendered->fetch_add(1, std::memory_order_relaxed);
  return GST_FLOW_OK;
}

static void tovrin_null_renderer_finalize(GObject* object) {
  delete AsRenderer(object)->rendered;
  G_OBJECT_CLASS(tovrin_null_renderer_parent_class)->finalize(object);
}

static void tovrin_null_renderer_class_init(TovrinNullRendererClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseSinkClass* sink_class = GST_BASE_SINK_CLASS(klass);
  object_class->finalize = tovrin_null_renderer_finalize;
  gst_element_class_set_static_metadata(element_class, "NullRenderer", "Sink",
                                        "Accepts any buffer and discards it", "Tovrin");
  gst_element_class_add_static_pad_template(element_class, &null_sink_template);
  sink_class->render = tovrin_null_renderer_render;
}

static void tovrin_null_renderer_init(TovrinNullRenderer* self) {
  self->callback = nullptr;
  self->context = nullptr;
  self->rendered = new std::atomic<std::uint64_t>(0);
  // Renders against the pipeline clock until SetSync changes it.
  gst_base_sink_set_sync(GST_BASE_SINK(self), TRUE);
  // Nothing is kept of a rendered buffer: upstream gets it back at once
  // (a delivery buffer has only one).
  gst_base_sink_set_last_sample_enabled(GST_BASE_SINK(self), FALSE);
}

// ---------------------------------------------------------------------------

namespace SampleGrabberFilter {

namespace {
// A kept buffer and its read mapping.
struct TSampleLease {
  GstBuffer* buffer = nullptr;
  // Kept with the buffer, so ReleaseSampleLease unmaps exactly what was mapped.
  GstMapInfo map{};
};
}  // namespace

bool LeaseSample(const TGrabSample& sample, const std::uint8_t** ppData, std::size_t* pSize,
                 void** ppHandle) {
  // All four pointers must be non-null; nothing is written through them on failure.
  if (!sample.pBuffer || !ppData || !pSize || !ppHandle) return false;
  auto* lease = new TSampleLease;
  // The extra reference keeps the buffer alive after transform_ip returns, until
  // ReleaseSampleLease drops it.
  lease->buffer = gst_buffer_ref(static_cast<GstBuffer*>(sample.pBuffer));
  // On a failed map, the reference and the lease are undone before returning.
  if (!gst_buffer_map(lease->buffer, &lease->map, GST_MAP_READ)) {
    gst_buffer_unref(lease->buffer);
    delete lease;
    return false;
  }
  *ppData = lease->map.data;
  *pSize = lease->map.size;
  *ppHandle = lease;
  return true;
}

void ReleaseSampleLease(void* pHandle) {
  auto* lease = static_cast<TSampleLease*>(pHandle);
  // A null handle is ignored.
  if (!lease) return;
  gst_buffer_unmap(lease->buffer, &lease->map);
  gst_buffer_unref(lease->buffer);
  delete lease;
}

bool RegisterElements() {
  // A function-local static runs the lambda once, thread-safely. Every later call returns the
  // first result, even false, without retrying.
  static const bool bRegistered = [] {
    if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
    const bool a =
        gst_element_register(nullptr, kGrabberFactoryName, GST_RANK_NONE, tovrin_sample_grabber_get_type());
    const bool b = gst_element_register(nullptr, kNullRendererFactoryName, GST_RANK_NONE,
                                        tovrin_null_renderer_get_type());
    // All three registrations must succeed; a failed first one does not stop the later ones from
    // running.
    return a && b && UrlSource::RegisterUrlSource();
  }();
  return bRegistered;
}

CSampleGrabber::CSampleGrabber(const char* pName) {
  if (!RegisterElements()) return;
  // The new element's reference is floating; ref_sink turns it into a full reference owned by this
  // wrapper, so a bin that adds it takes its own.
  m_pElement = GST_ELEMENT(g_object_new(tovrin_sample_grabber_get_type(), "name", pName, nullptr));
  if (m_pElement) gst_object_ref_sink(m_pElement);
}

CSampleGrabber::~CSampleGrabber() {
  if (m_pElement) {
    // The callback is cleared before the reference is dropped, because a pipeline may still hold
    // the element and stream through it.
    SetCallback(nullptr);
    gst_object_unref(m_pElement);
  }
}

bool CSampleGrabber::SetAcceptedMediaType(const std::string& caps) {
  if (!m_pElement) return false;
  GstCaps* parsed = nullptr;
  // An empty string leaves parsed null, which accepts anything; unparsable text returns false and
  // keeps the old type.
  if (!caps.empty()) {
    parsed = gst_caps_from_string(caps.c_str());
    if (!parsed) return false;
  }
  TovrinSampleGrabber* self = AsGrabber(m_pElement);
  g_mutex_lock(&self->lock);
  // The new type affects later caps queries only; caps already negotiated stay as they are.
  if (self->accepted) gst_caps_unref(self->accepted);
  self->accepted = parsed;
  g_mutex_unlock(&self->lock);
  return true;
}

TGrabTypeResult CSampleGrabber::GetConnectedMediaType(TConnectedMediaType* pType) const {
  if (!m_pElement || !pType) return GRAB_TYPE_NOT_CONNECTED;
  GstPad* pad = gst_element_get_static_pad(m_pElement, "sink");
  if (!pad) return GRAB_TYPE_NOT_CONNECTED;
  // Current caps are read only on a linked pad; unlinked or not yet negotiated both report
  // GRAB_TYPE_NOT_CONNECTED.
  GstCaps* caps = gst_pad_is_linked(pad) ? gst_pad_get_current_caps(pad) : nullptr;
  gst_object_unref(pad);
  if (!caps) return GRAB_TYPE_NOT_CONNECTED;
  GstVideoInfo info;
  const bool bVideo = gst_video_info_from_caps(&info, caps);
  gst_caps_unref(caps);
  if (!bVideo) return GRAB_TYPE_INVALID;
  pType->format = gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info));
  pType->nWidth = GST_VIDEO_INFO_WIDTH(&info);
  pType->nHeight = GST_VIDEO_INFO_HEIGHT(&info);
  // Only plane 0's stride is reported, so planar formats give the first plane's row size.
  pType->nStride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
  pType->nImageSize = static_cast<std::int32_t>(GST_VIDEO_INFO_SIZE(&info));
  pType->nFpsNumerator = GST_VIDEO_INFO_FPS_N(&info);
  // A denominator that is not positive is reported as 1, so callers can always divide by it.
  pType->nFpsDenominator = GST_VIDEO_INFO_FPS_D(&info) > 0 ? GST_VIDEO_INFO_FPS_D(&info) : 1;
  return GRAB_TYPE_OK;
}

void CSampleGrabber::SetVideoMetaAccepted(bool bAccepted) {
  if (!m_pElement) return;
  TovrinSampleGrabber* self = AsGrabber(m_pElement);
  g_mutex_lock(&self->lock);
  // Read in propose_allocation, so it only affects later allocation queries.
  self->video_meta = bAccepted ? TRUE : FALSE;
  g_mutex_unlock(&self->lock);
}

void CSampleGrabber::SetCallback(CGrabberSampleCB* pCallback) {
  if (!m_pElement) return;
  TovrinSampleGrabber* self = AsGrabber(m_pElement);
  g_mutex_lock(&self->lock);
  // `lock` is taken before flush_lock, and this is the only place both are held. Holding `lock`
  // means no SampleCB is running when the callback is swapped.
  self->callback = pCallback;
  g_mutex_lock(&self->flush_lock);
  self->flush_callback = pCallback;
  g_mutex_unlock(&self->flush_lock);
  g_mutex_unlock(&self->lock);
}

TGrabDeliveryResult CSampleGrabber::SetDeliveryBuffer(const TAllocatorProperties& properties,
                                                      std::uint8_t* pBuffer) {
  if (!m_pElement) return GRAB_DELIVERY_NO_POINTER;
  GstPad* sink = gst_element_get_static_pad(m_pElement, "sink");
  GstPad* src = gst_element_get_static_pad(m_pElement, "src");
  const bool bPads = sink && src;
  // Either pad being linked rejects the call, since allocation may already have been negotiated.
  const bool bLinked = bPads && (gst_pad_is_linked(sink) || gst_pad_is_linked(src));
  if (sink) gst_object_unref(sink);
  if (src) gst_object_unref(src);
  if (!bPads) return GRAB_DELIVERY_NO_POINTER;
  if (bLinked) return GRAB_DELIVERY_INVALID_ARGUMENT;
  // The single-buffer pool serves exactly one buffer; no other count is accepted.
  if (properties.nBuffers != 1) return GRAB_DELIVERY_INVALID_ARGUMENT;
  if (!pBuffer) return GRAB_DELIVERY_NO_POINTER;
  const std::int32_t nAlign = properties.nAlignment;
  // A prefix must leave room: nBufferSize 4096 with nPrefix 4096 is rejected. 24 fails the
  // power-of-two test because 24 & 23 is 16, while 16 & 15 is 0.
  if (properties.nBufferSize <= 0 || properties.nPrefix < 0 || properties.nPrefix >= properties.nBufferSize ||
      nAlign <= 0 || (nAlign & (nAlign - 1)) != 0)
    return GRAB_DELIVERY_INVALID_ARGUMENT;
  // The frame's place starts at the buffer, aligned as asked.
  if (reinterpret_cast<std::uintptr_t>(pBuffer) % static_cast<std::uintptr_t>(nAlign) != 0)
    return GRAB_DELIVERY_INVALID_ARGUMENT;
  auto* allocator = static_cast<TovrinDeliveryAllocator*>(
      g_object_new(tovrin_delivery_allocator_get_type(), "name", kDeliveryAllocatorName, nullptr));
  if (!allocator) return GRAB_DELIVERY_OUT_OF_MEMORY;
  // The floating reference is sunk, so the grabber's `delivery` field owns it.
  gst_object_ref_sink(allocator);
  allocator->buffer = pBuffer;
  allocator->buffer_size = static_cast<gsize>(properties.nBufferSize);
  allocator->prefix = static_cast<gsize>(properties.nPrefix);
  TovrinSampleGrabber* self = AsGrabber(m_pElement);
  g_mutex_lock(&self->lock);
  // The swap happens under the lock; the old allocator is unreffed after unlocking, so finalizing
  // it never runs with `lock` held.
  GstAllocator* previous = self->delivery;
  self->delivery = GST_ALLOCATOR(allocator);
  self->delivery_properties = properties;
  g_mutex_unlock(&self->lock);
  if (previous) gst_object_unref(previous);
  return GRAB_DELIVERY_OK;
}

CNullRenderer::CNullRenderer(const char* pName) {
  if (!RegisterElements()) return;
  // Registration and ref_sink work as in CSampleGrabber's constructor.
  m_pElement = GST_ELEMENT(g_object_new(tovrin_null_renderer_get_type(), "name", pName, nullptr));
  if (m_pElement) gst_object_ref_sink(m_pElement);
}

CNullRenderer::~CNullRenderer() {
  if (m_pElement) gst_object_unref(m_pElement);
}

void CNullRenderer::SetSync(bool bSync) {
  // Takes effect on later buffers; the element's own lock guards the setting.
  if (m_pElement) gst_base_sink_set_sync(GST_BASE_SINK(m_pElement), bSync);
}

void CNullRenderer::SetCallback(TNullRenderCallback pCallback, void* pContext) {
  if (!m_pElement) return;
  TovrinNullRenderer* self = AsRenderer(m_pElement);
  GST_OBJECT_LOCK(self);
  // A null pCallback only counts buffers; the context is stored as given.
  self->callback = pCallback;
  self->context = pContext;
  GST_OBJECT_UNLOCK(self);
}

std::uint64_t CNullRenderer::Rendered() const {
  // An invalid renderer reports 0; the count is relaxed, so it orders nothing else.
  return m_pElement ? AsRenderer(m_pElement)->rendered->load(std::memory_order_relaxed) : 0;
}

}  // namespace SampleGrabberFilter
