#include "io/dshow/files/url_source.h"

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "io/url_address.h"
#include "io/url_transfer.h"
#include "media/address_text.h"

namespace UrlSource {

std::int64_t CRangeReader::ReadOn(IRangeTransfer& transfer, std::uint8_t* data, std::size_t size) {
  const std::uint64_t position = transfer.Position();
  const std::int64_t n = transfer.Read(data, size);
  // Only bytes that continue the kept start are kept.
  if (n > 0 && position == m_Head.size() && m_Head.size() < m_nHeadLimit)
    m_Head.insert(m_Head.end(), data,
                  data + std::min<std::size_t>(static_cast<std::size_t>(n), m_nHeadLimit - m_Head.size()));
  return n;
}

void CRangeReader::Use(std::size_t index) {
  m_nLast = index;
  if (m_LastUse.size() <= index) m_LastUse.resize(index + 1, 0);
  m_LastUse[index] = ++m_nUses;
}

TFillEnd CRangeReader::MoveTo(std::span<IRangeTransfer* const> transfers, std::uint64_t offset,
                              bool bStartsAnywhere) {
  // A transfer at the offset, else the nearest one a little before it: it
  // reads on over the gap. The one that continues the kept start reads on
  // over any gap inside the kept start's limit: nothing it reads is lost.
  std::size_t best = transfers.size();
  std::uint64_t bestGap = 0;
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const IRangeTransfer& transfer = *transfers[i];
    if (!transfer.Started()) continue;
    const std::uint64_t position = transfer.Position();
    if (position > offset) continue;
    const std::uint64_t gap = offset - position;
    const bool kept = position == m_Head.size() && offset <= m_nHeadLimit;
    if (gap > kSkipAhead && !kept) continue;
    if (best == transfers.size() || gap < bestGap) {
      best = i;
      bestGap = gap;
    }
  }
  if (best < transfers.size()) {
    Use(best);
    IRangeTransfer& transfer = *transfers[best];
    std::uint8_t skip[16384];
    while (transfer.Position() < offset) {
      const std::int64_t n = ReadOn(
          transfer, skip,
          static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skip, offset - transfer.Position())));
      if (n < 0) return TFillEnd::FAILED;
      if (n == 0) return TFillEnd::END;
    }
    return TFillEnd::FILLED;
  }
  if (!bStartsAnywhere || transfers.empty()) return TFillEnd::CANNOT_MOVE;
  // A new transfer at the offset: one never started, else not the one
  // that goes on with the kept start (while the start can still grow),
  // else the one read from longest ago.
  std::size_t chosen = transfers.size();
  int chosenRank = -1;
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const IRangeTransfer& transfer = *transfers[i];
    const bool keepsStart =
        transfer.Started() && transfer.Position() == m_Head.size() && m_Head.size() < m_nHeadLimit;
    const int rank = !transfer.Started() ? 2 : keepsStart ? 0 : 1;
    const std::uint64_t used = i < m_LastUse.size() ? m_LastUse[i] : 0;
    const std::uint64_t chosenUsed = chosen < m_LastUse.size() ? m_LastUse[chosen] : 0;
    if (rank > chosenRank || (rank == chosenRank && used < chosenUsed)) {
      chosen = i;
      chosenRank = rank;
    }
  }
  Use(chosen);
  return transfers[chosen]->OpenAt(offset) ? TFillEnd::FILLED : TFillEnd::FAILED;
}

TFillEnd CRangeReader::Fill(std::span<IRangeTransfer* const> transfers, std::uint64_t offset,
                            std::uint8_t* data, std::size_t length, bool bStartsAnywhere,
                            std::size_t* pFilled) {
  // What the kept start of the file holds comes from there; the rest from
  // the network. A reader that pulls wants every byte it asked for, short
  // only at the end.
  std::size_t filled = 0;
  if (offset < m_Head.size()) {
    filled = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_Head.size() - offset));
    std::memcpy(data, m_Head.data() + offset, filled);
  }
  TFillEnd end = TFillEnd::FILLED;
  if (filled < length) end = MoveTo(transfers, offset + filled, bStartsAnywhere);
  while (end == TFillEnd::FILLED && filled < length) {
    const std::int64_t n = ReadOn(*transfers[m_nLast], data + filled, length - filled);
    if (n < 0) {
      end = TFillEnd::FAILED;
      break;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  *pFilled = filled;
  // The end of the file: what was read before it is handed out.
  if (end == TFillEnd::END && filled > 0) end = TFillEnd::FILLED;
  if (end == TFillEnd::FILLED && filled == 0) end = TFillEnd::END;
  return end;
}

}  // namespace UrlSource

// ---------------------------------------------------------------------------
// The source element: a byte source over the network transfers of one file.

namespace {

// The element's transfer as the range reader sees it.
class TElementTransfer final : public UrlSource::IRangeTransfer {
 public:
  TElementTransfer(UrlTransfer::CUrlTransfer& transfer, std::string uri)
      : m_Transfer(transfer), m_Uri(std::move(uri)) {}
  std::uint64_t Position() const override { return m_Transfer.Position(); }
  std::int64_t Read(std::uint8_t* data, std::size_t size) override { return m_Transfer.Read(data, size); }
  bool OpenAt(std::uint64_t offset) override { return m_Transfer.Open(m_Uri, offset); }
  bool Started() const override { return m_Transfer.Started(); }

 private:
  UrlTransfer::CUrlTransfer& m_Transfer;
  std::string m_Uri;
};

}  // namespace

struct TovrinUrlSrc {
  GstBaseSrc parent;
  GMutex lock;  // guards the transfers against unlock() from other threads
  gchar* uri;   // under the object lock
  // Between start() and stop(), and kept after a stop for the next start of
  // the same address (a decoding bin starts and stops its source to learn
  // whether it can seek before it reads): no new connection for that. The
  // first is opened by start() and tells the file's size; the others serve
  // reads elsewhere in the file, and are opened when such a read comes.
  UrlTransfer::CUrlTransfer* transfers[UrlSource::kTransfersPerFile];
  UrlSource::CRangeReader* reads;  // the reads, with the file's start kept
  gboolean gopher;                 // never seekable
  gboolean stopped;                // by its owner, for good (under lock)
};
struct TovrinUrlSrcClass {
  GstBaseSrcClass parent_class;
};

static void tovrin_url_src_uri_handler_init(gpointer iface, gpointer data);

G_DEFINE_TYPE_WITH_CODE(TovrinUrlSrc, tovrin_url_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, tovrin_url_src_uri_handler_init))

static GstStaticPadTemplate g_UrlSrcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

enum { PROP_0, PROP_LOCATION };

static TovrinUrlSrc* AsUrlSrc(gpointer p) { return reinterpret_cast<TovrinUrlSrc*>(p); }

static std::string CurrentUri(TovrinUrlSrc* self) {
  GST_OBJECT_LOCK(self);
  std::string uri = self->uri ? self->uri : "";
  GST_OBJECT_UNLOCK(self);
  return uri;
}

static gboolean SetUri(TovrinUrlSrc* self, const gchar* uri, GError** error) {
  const std::string scheme = uri ? UrlAddress::SchemeOf(uri) : std::string();
  if (scheme != "ftp" && scheme != "gopher" && scheme != "http" && scheme != "https") {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_UNSUPPORTED_PROTOCOL, "Not a network address: %s",
                uri ? AddressText::WithoutPassword(uri).c_str() : "(none)");
    return FALSE;
  }
  GST_OBJECT_LOCK(self);
  if (GST_STATE(self) != GST_STATE_NULL && GST_STATE(self) != GST_STATE_READY) {
    GST_OBJECT_UNLOCK(self);
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "The address cannot change while it is read");
    return FALSE;
  }
  const bool same = self->uri && std::strcmp(self->uri, uri) == 0;
  g_free(self->uri);
  self->uri = g_strdup(uri);
  self->gopher = scheme == "gopher";
  GST_OBJECT_UNLOCK(self);
  if (!same) {
    // What was kept belongs to the address before.
    UrlTransfer::CUrlTransfer* kept[UrlSource::kTransfersPerFile] = {};
    g_mutex_lock(&self->lock);
    for (std::size_t i = 0; i < UrlSource::kTransfersPerFile; ++i) std::swap(kept[i], self->transfers[i]);
    g_mutex_unlock(&self->lock);
    for (UrlTransfer::CUrlTransfer* transfer : kept) delete transfer;
    self->reads->Clear();
  }
  return TRUE;
}

static void tovrin_url_src_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  if (id == PROP_LOCATION)
    SetUri(AsUrlSrc(object), g_value_get_string(value), nullptr);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void tovrin_url_src_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  if (id == PROP_LOCATION) {
    g_value_set_string(value, CurrentUri(AsUrlSrc(object)).c_str());
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void tovrin_url_src_finalize(GObject* object) {
  TovrinUrlSrc* self = AsUrlSrc(object);
  for (UrlTransfer::CUrlTransfer*& transfer : self->transfers) {
    delete transfer;
    transfer = nullptr;
  }
  delete self->reads;
  self->reads = nullptr;
  g_free(self->uri);
  g_mutex_clear(&self->lock);
  G_OBJECT_CLASS(tovrin_url_src_parent_class)->finalize(object);
}

// A failed transfer as the element's error: a file the server does not
// have, a server that cannot be reached, or any other read failure.
static void PostTransferError(TovrinUrlSrc* self, const UrlTransfer::CUrlTransfer& transfer, bool opening) {
  // The error's details are logged and shown: the address without its password.
  const std::string uri = AddressText::WithoutPassword(CurrentUri(self));
  const std::string text = transfer.Error().empty() ? "The server sent nothing." : transfer.Error();
  switch (transfer.ResultCode()) {
    case 78:  // the remote file is not there
    case 22:  // an HTTP error status
      GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("%s", text.c_str()), ("%s", uri.c_str()));
      break;
    default:
      if (opening)
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", text.c_str()), ("%s", uri.c_str()));
      else
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("%s", text.c_str()), ("%s", uri.c_str()));
      break;
  }
}

static gboolean tovrin_url_src_start(GstBaseSrc* base) {
  TovrinUrlSrc* self = AsUrlSrc(base);
  const std::string uri = CurrentUri(self);
  if (uri.empty()) {
    GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No address to read."), (nullptr));
    return FALSE;
  }
  g_mutex_lock(&self->lock);
  UrlTransfer::CUrlTransfer* transfer = self->transfers[0];
  if (transfer && !self->stopped) {
    if (transfer->Failed()) {
      // The server failed this source once: the same answer at once, not
      // another connection and wait (a decoding bin starts its source
      // again to look at it).
      g_mutex_unlock(&self->lock);
      PostTransferError(self, *transfer, true);
      return FALSE;
    }
    // The transfers kept from the last start go on (a stop may have
    // interrupted a read of one).
    for (UrlTransfer::CUrlTransfer* kept : self->transfers)
      if (kept) kept->Resume();
    g_mutex_unlock(&self->lock);
    return TRUE;
  }
  UrlTransfer::CUrlTransfer* old[UrlSource::kTransfersPerFile] = {};
  for (std::size_t i = 0; i < UrlSource::kTransfersPerFile; ++i) {
    old[i] = self->transfers[i];
    self->transfers[i] = new UrlTransfer::CUrlTransfer;
    if (self->stopped) self->transfers[i]->Interrupt();
  }
  transfer = self->transfers[0];
  g_mutex_unlock(&self->lock);
  for (UrlTransfer::CUrlTransfer* gone : old) delete gone;
  self->reads->Clear();
  if (!transfer->Open(uri, 0)) {
    if (!transfer->Interrupted()) PostTransferError(self, *transfer, true);
    return FALSE;
  }
  return TRUE;
}

static gboolean tovrin_url_src_stop(GstBaseSrc* base) {
  TovrinUrlSrc* self = AsUrlSrc(base);
  // Transfers whose owner stopped them for good go; any others are kept
  // for the next start (one that failed as the answer it gave).
  UrlTransfer::CUrlTransfer* gone[UrlSource::kTransfersPerFile] = {};
  g_mutex_lock(&self->lock);
  if (self->stopped)
    for (std::size_t i = 0; i < UrlSource::kTransfersPerFile; ++i) std::swap(gone[i], self->transfers[i]);
  g_mutex_unlock(&self->lock);
  for (UrlTransfer::CUrlTransfer* transfer : gone) delete transfer;
  return TRUE;
}

static gboolean tovrin_url_src_get_size(GstBaseSrc* base, guint64* size) {
  TovrinUrlSrc* self = AsUrlSrc(base);
  const UrlTransfer::CUrlTransfer* transfer = self->transfers[0];
  if (!transfer || transfer->TotalSize() < 0) return FALSE;
  *size = static_cast<guint64>(transfer->TotalSize());
  return TRUE;
}

static gboolean tovrin_url_src_is_seekable(GstBaseSrc* base) {
  TovrinUrlSrc* self = AsUrlSrc(base);
  const UrlTransfer::CUrlTransfer* transfer = self->transfers[0];
  return !self->gopher && transfer && transfer->TotalSize() >= 0 && transfer->CanStartAnywhere();
}

// Whether every byte from the file's start to the transfer's position is
// kept: a reader may start again from offset 0. (A source that cannot
// seek reads with its first transfer alone.)
static bool HeadReachesTransfer(TovrinUrlSrc* self) {
  if (!self->transfers[0]) return false;
  const TElementTransfer transfer(*self->transfers[0], std::string());
  return self->reads->HeadReaches(transfer);
}

static gboolean tovrin_url_src_do_seek(GstBaseSrc* base, GstSegment* segment) {
  TovrinUrlSrc* self = AsUrlSrc(base);
  // A source whose server cannot start a transfer anywhere (gopher, an HTTP
  // server without byte ranges) goes nowhere but back to the start it kept:
  // it refuses the seek itself, rather than taking it and failing the read.
  const UrlTransfer::CUrlTransfer* transfer = self->transfers[0];
  const bool onlyOn = self->gopher || (transfer && !transfer->CanStartAnywhere());
  if (onlyOn && (segment->start != 0 || !HeadReachesTransfer(self))) return FALSE;
  return GST_BASE_SRC_CLASS(tovrin_url_src_parent_class)->do_seek(base, segment);
}

static gboolean tovrin_url_src_unlock(GstBaseSrc* base) {
  TovrinUrlSrc* self = AsUrlSrc(base);
  g_mutex_lock(&self->lock);
  for (UrlTransfer::CUrlTransfer* transfer : self->transfers)
    if (transfer) transfer->Interrupt();
  g_mutex_unlock(&self->lock);
  return TRUE;
}

static gboolean tovrin_url_src_unlock_stop(GstBaseSrc* base) {
  TovrinUrlSrc* self = AsUrlSrc(base);
  g_mutex_lock(&self->lock);
  if (!self->stopped)
    for (UrlTransfer::CUrlTransfer* transfer : self->transfers)
      if (transfer) transfer->Resume();
  g_mutex_unlock(&self->lock);
  return TRUE;
}

// The flow of a failed read of a transfer: flushing when stopped, else an
// error posted.
static GstFlowReturn ReadFailure(TovrinUrlSrc* self, const UrlTransfer::CUrlTransfer& transfer) {
  if (transfer.Interrupted()) return GST_FLOW_FLUSHING;
  PostTransferError(self, transfer, false);
  return GST_FLOW_ERROR;
}

static GstFlowReturn tovrin_url_src_create(GstBaseSrc* base, guint64 offset, guint length, GstBuffer** out) {
  TovrinUrlSrc* self = AsUrlSrc(base);
  UrlTransfer::CUrlTransfer* transfer = self->transfers[0];
  if (!transfer) return GST_FLOW_FLUSHING;
  if (transfer->Interrupted()) return GST_FLOW_FLUSHING;
  const std::int64_t total = transfer->TotalSize();
  if (total >= 0 && offset >= static_cast<guint64>(total)) return GST_FLOW_EOS;
  if (total >= 0)
    length = static_cast<guint>(std::min<guint64>(length, static_cast<guint64>(total) - offset));

  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, length, nullptr);
  if (!buffer) return GST_FLOW_ERROR;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }
  std::size_t filled = 0;
  const std::string uri = CurrentUri(self);
  // A server that starts a transfer anywhere is read with every transfer
  // of the file; any other with its first (the others then never open).
  const bool anywhere = !self->gopher && transfer->CanStartAnywhere();
  std::vector<TElementTransfer> ranges;
  ranges.reserve(UrlSource::kTransfersPerFile);
  for (UrlTransfer::CUrlTransfer* each : self->transfers)
    if (each && (anywhere || ranges.empty())) ranges.emplace_back(*each, uri);
  UrlSource::IRangeTransfer* reads[UrlSource::kTransfersPerFile] = {};
  for (std::size_t i = 0; i < ranges.size(); ++i) reads[i] = &ranges[i];
  const UrlSource::TFillEnd end =
      self->reads->Fill(std::span(reads, ranges.size()), offset, map.data, length, anywhere, &filled);
  gst_buffer_unmap(buffer, &map);
  GstFlowReturn flow = GST_FLOW_OK;
  switch (end) {
    case UrlSource::TFillEnd::FILLED: break;
    case UrlSource::TFillEnd::END: flow = GST_FLOW_EOS; break;
    case UrlSource::TFillEnd::FAILED:
      flow = ReadFailure(self, *self->transfers[std::min(self->reads->LastTransfer(), ranges.size() - 1)]);
      break;
    case UrlSource::TFillEnd::CANNOT_MOVE:
      GST_ELEMENT_ERROR(self, RESOURCE, SEEK, ("The server cannot send part of a file."), (nullptr));
      flow = GST_FLOW_ERROR;
      break;
  }
  if (flow != GST_FLOW_OK) {
    gst_buffer_unref(buffer);
    return flow;
  }
  gst_buffer_set_size(buffer, filled);
  GST_BUFFER_OFFSET(buffer) = offset;
  GST_BUFFER_OFFSET_END(buffer) = offset + filled;
  *out = buffer;
  return GST_FLOW_OK;
}

static void tovrin_url_src_class_init(TovrinUrlSrcClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseSrcClass* src_class = GST_BASE_SRC_CLASS(klass);
  object_class->set_property = tovrin_url_src_set_property;
  object_class->get_property = tovrin_url_src_get_property;
  object_class->finalize = tovrin_url_src_finalize;
  g_object_class_install_property(
      object_class, PROP_LOCATION,
      g_param_spec_string("location", "Location", "The network address to read", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  gst_element_class_add_static_pad_template(element_class, &g_UrlSrcTemplate);
  gst_element_class_set_static_metadata(element_class, "Tovrin network source", "Source/Network",
                                        "Reads ftp, gopher, http and https addresses", "Tovrin");
  src_class->start = tovrin_url_src_start;
  src_class->stop = tovrin_url_src_stop;
  src_class->get_size = tovrin_url_src_get_size;
  src_class->is_seekable = tovrin_url_src_is_seekable;
  src_class->do_seek = tovrin_url_src_do_seek;
  src_class->unlock = tovrin_url_src_unlock;
  src_class->unlock_stop = tovrin_url_src_unlock_stop;
  src_class->create = tovrin_url_src_create;
}

static void tovrin_url_src_init(TovrinUrlSrc* self) {
  g_mutex_init(&self->lock);
  self->uri = nullptr;
  for (UrlTransfer::CUrlTransfer*& transfer : self->transfers) transfer = nullptr;
  self->reads = new UrlSource::CRangeReader;
  self->gopher = FALSE;
  self->stopped = FALSE;
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
}

// ---------------------------------------------------------------------------
// The address handler

static GstURIType tovrin_url_src_uri_get_type(GType) { return GST_URI_SRC; }

static const gchar* const* tovrin_url_src_uri_get_protocols(GType) {
  static const gchar* const protocols[] = {"ftp", "gopher", "http", "https", nullptr};
  return protocols;
}

static gchar* tovrin_url_src_uri_get_uri(GstURIHandler* handler) {
  TovrinUrlSrc* self = AsUrlSrc(handler);
  GST_OBJECT_LOCK(self);
  gchar* uri = g_strdup(self->uri);
  GST_OBJECT_UNLOCK(self);
  return uri;
}

static gboolean tovrin_url_src_uri_set_uri(GstURIHandler* handler, const gchar* uri, GError** error) {
  return SetUri(AsUrlSrc(handler), uri, error);
}

static void tovrin_url_src_uri_handler_init(gpointer iface, gpointer) {
  auto* handler = static_cast<GstURIHandlerInterface*>(iface);
  handler->get_type = tovrin_url_src_uri_get_type;
  handler->get_protocols = tovrin_url_src_uri_get_protocols;
  handler->get_uri = tovrin_url_src_uri_get_uri;
  handler->set_uri = tovrin_url_src_uri_set_uri;
}

namespace UrlSource {

bool RegisterUrlSource() {
  static const bool bRegistered = [] {
    if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
    // Above the framework's own HTTP sources: every network address is
    // read by the one transfer, which a stop always ends at once.
    return gst_element_register(nullptr, kUrlSourceFactoryName, GST_RANK_PRIMARY + 1,
                                tovrin_url_src_get_type()) != FALSE;
  }();
  return bRegistered;
}

namespace {

// Stops one network source for good (any other element is left alone).
void StopUrlSource(GObject* element) {
  if (!element || !G_TYPE_CHECK_INSTANCE_TYPE(element, tovrin_url_src_get_type())) return;
  TovrinUrlSrc* self = AsUrlSrc(element);
  g_mutex_lock(&self->lock);
  self->stopped = TRUE;
  for (UrlTransfer::CUrlTransfer* transfer : self->transfers)
    if (transfer) transfer->Interrupt();
  g_mutex_unlock(&self->lock);
}

}  // namespace

void InterruptUrlSources(GstElement* bin) {
  if (!bin || !GST_IS_BIN(bin)) return;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GObject* element = G_OBJECT(g_value_get_object(&item));
    StopUrlSource(element);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

void TStartWatch::OnSourceSetup(GstElement*, GstElement* source, gpointer watch) {
  auto* self = static_cast<TStartWatch*>(watch);
  std::lock_guard lock(self->m_Mutex);
  if (!G_TYPE_CHECK_INSTANCE_TYPE(source, tovrin_url_src_get_type())) return;
  self->m_Sources.push_back(GST_ELEMENT(gst_object_ref(source)));
  if (self->m_bStopped) StopUrlSource(G_OBJECT(source));
}

TStartWatch::TStartWatch(GstElement* bin, const std::atomic<bool>* stop) {
  if (!bin || !stop || !GST_IS_BIN(bin)) {
    m_bDone = true;
    return;
  }
  // A decoding bin makes its source while it starts, and holds it outside
  // the graph until it has looked at the stream: it is taken as it is made.
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElement* element = GST_ELEMENT(g_value_get_object(&item));
    if (g_signal_lookup("source-setup", G_OBJECT_TYPE(element)) != 0) {
      const gulong id =
          g_signal_connect(element, "source-setup", G_CALLBACK(&TStartWatch::OnSourceSetup), this);
      m_Handlers.emplace_back(GST_ELEMENT(gst_object_ref(element)), id);
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  m_Thread = std::thread([this, bin, stop] {
    std::unique_lock lock(m_Mutex);
    while (!m_bDone) {
      if (stop->load()) {
        m_bStopped = true;
        for (GstElement* source : m_Sources) StopUrlSource(G_OBJECT(source));
        InterruptUrlSources(bin);
        return;
      }
      m_Wake.wait_for(lock, std::chrono::milliseconds(10));
    }
  });
}

void TStartWatch::Finish() {
  {
    std::lock_guard lock(m_Mutex);
    m_bDone = true;
  }
  m_Wake.notify_all();
  if (m_Thread.joinable()) m_Thread.join();
  for (auto& [element, id] : m_Handlers) {
    g_signal_handler_disconnect(element, id);
    gst_object_unref(element);
  }
  m_Handlers.clear();
  for (GstElement* source : m_Sources) gst_object_unref(source);
  m_Sources.clear();
}

}  // namespace UrlSource
