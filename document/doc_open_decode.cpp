// The opening part's decode of one request (document/doc_open.h): the way
// the format's kind takes to its picture (a media-graph session, the MNG
// reader, the program's own bitmap reader, a still codec or a raw YUV
// file), run from here without going back through the document.

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "document/doc_open.h"
#include "io/codecs/image.h"
#include "io/codecs/mng_mgr.h"
#include "io/codecs/still_readers.h"
#include "io/dshow/media_session.h"
#include "io/media_request.h"
#include "io/url_address.h"
#if defined(TOVRIN_HAVE_MEDIA_GRAPH)
#include "io/dshow/dshow_mgr.h"
#endif
#include "media/rgb32_frame.h"
#include "media/source_kinds.h"
#include "media/yuv_frame.h"
#include "platform/message_sink.h"

namespace ZarnDoc {

using namespace ZarnTypes;

namespace {

// Copies a frame that another object owns into `target`, whose buffer is
// reused when its size fits. False when the copy cannot be made.
bool CopyHeldFrame(const TFrameBuffer& held, TFrameBuffer& target) {
  if (!held.pBuffer || held.nStride <= 0 || held.nHeight <= 0) return false;
  target.ePixelFormat = held.ePixelFormat;
  target.nWidth = held.nWidth;
  target.nHeight = held.nHeight;
  target.nRowAlignment = held.nRowAlignment > 0 ? held.nRowAlignment : 4;
  target.nHeightAlignment = 1;
  if (!AllocFrameBuffer(&target) || target.nStride != held.nStride) return false;
  std::memcpy(target.pBuffer, held.pBuffer,
              static_cast<std::size_t>(held.nStride) * static_cast<std::size_t>(held.nHeight));
  target.nBitsPerPixel = held.nBitsPerPixel;
  return true;
}

}  // namespace

void CDocOpen::Decode(TMediaRequest& request) {
  const std::int32_t format = request.eSourceFormat;
  auto decoded = [&request](bool ok) {
    if (ok) request.bSuccess = true;
  };
  // Each way says whether it took the request; one the format's kind has
  // no way for fails it.
  TSourceWayCalls ways;
  ways.mediaGraph = [&](const TSourceKind&) {
  // Media-graph files and devices: one session of a session manager made
  // for this request.
#if defined(TOVRIN_HAVE_MEDIA_GRAPH)
    DShowMgr::CDShowMgr graph;
    QCoreApplication* app = QCoreApplication::instance();
    auto* params = SourceParamsOf(request);
    if (request.pPath && UrlAddress::IsNetworkUrl(*request.pPath) && params && params->pStopFlag) {
      // A server may be slow or silent: the windows are served meanwhile.
      decoded(m_Addresses.RunAddressOpen(*request.pPath, *params->pStopFlag,
                                         [&] { return graph.Run(&request); }, {}));
    } else if (format == FF_SYSTEM_DEVICE && app && QThread::currentThread() == app->thread()) {
      // A device may take seconds to give its first frame: its session runs
      // on a worker while the windows go on painting (user input waits). A
      // question the session asks (a DVD volume this platform cannot play
      // whole) is answered by the user before it goes on.
      std::atomic<bool> done{false};
      bool ok = false;
      TOpenWorker worker([&] {
        const platform::TAnswersAwaitedScope answers;
        ok = graph.Run(&request);
        done = true;
      });
      while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      worker.Join();
      decoded(ok);
    } else {
      decoded(graph.Run(&request));
    }
    if (!request.bSuccess) NoteDecoderReason(graph.OpenFailure());
#else
    FailRequest(request, MEDIA_ERR_DSHOW_SESSION);
#endif
    return true;
  };
  ways.mng = [&](const TSourceKind&) {
    MngMgr::CMngMgr mng;
    decoded(mng.Run(&request));
    mng.Close();
    return true;
  };
  ways.bitmap = [&](const TSourceKind&) {
    // The image holder keeps the picture it read; the caller's frame gets
    // a copy of its own, which the caller may keep, reuse or free.
    TFrameBuffer* target = request.pFrameBuffer;
    TFrameBuffer held;
    request.pFrameBuffer = target ? &held : nullptr;
    const bool read = m_pImage->ReadBmp(request);
    request.pFrameBuffer = target;
    if (read && target && !CopyHeldFrame(held, *target)) {
      request.bSuccess = false;
      return true;
    }
    decoded(read);
    return true;
  };
  ways.still = [&](const TSourceKind&) {
    decoded(StillReaders::ReadStill(request));
    return true;
  };
  ways.rawYuv = [&](const TSourceKind&) {
    if (!request.pPath) return false;
    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    const bool read = LoadRawYuvFile(*request.pPath, request.nWidth, request.nHeight, format, &y, &u, &v);
    const bool kept =
        read && m_pImage->SetYuvFrame(request.ePixelFormat, request.nWidth, request.nHeight, y, u, v);
    std::free(y);
    if (kept) {
      request.bSuccess = true;
      request.ePixelFormat = m_pImage->GetYuvFormat();
      request.nWidth = m_pImage->GetYuvWidth();
      request.nHeight = m_pImage->GetYuvHeight();
      request.pPlanes = const_cast<std::uint8_t*>(m_pImage->GetYuvBuffer());
    }
    return true;
  };
  const TSourceKind* kind = SourceKindOfFormat(format);
  if (kind == nullptr || !kind->DecodePicture(ways)) request.bSuccess = false;
}

}  // namespace ZarnDoc
