// The opening part's session loaders (document/doc_open.h): a media-graph
// source (a file the media graph reads, a capture device, a DVD volume) and
// an MNG animation into a channel, on a fresh open or re-opened in place at
// the position the channel's reader keeps.
//
// Like every loader of the part, each decodes and checks everything before
// it touches the channel: a source that cannot be opened leaves the channel,
// and the reader's position, as they were.

#include <QImage>
#include <QPainter>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "document/doc_open.h"
#include "document/engine/zarn.h"
#include "document/video_port.h"
#include "document/zarn_doc.h"
#include "io/codecs/mng_session.h"
#include "io/dshow/media_session.h"
#include "io/media_request.h"
#include "io/read_stream.h"
#include "media/device_kinds.h"
#include "media/dib.h"
#include "media/media_source.h"
#include "media/rgb32_frame.h"
#include "media/source_kinds.h"

namespace ZarnDoc {

using namespace ZarnTypes;

namespace {

// Writes a line of text in white at (5, 10) into a 32-bit section.
void DrawPlaceholderText(Dib::TDibSection& section, const char* text) {
  const int width = section.Width();
  const int height = section.Height();
  if (section.BitCount() != 32 || width <= 0 || height <= 0) return;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    painter.setPen(Qt::white);
    const QFontMetrics metrics(painter.font());
    painter.drawText(5, 10 + metrics.ascent(), QString::fromLatin1(text));
  }
  for (int y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    std::uint8_t* dst = section.RowFromTop(y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = src[x] & 0x00FFFFFFu;
      std::memcpy(dst + 4 * x, &c, 4);
    }
  }
}

// The controls a first picture's session shares: the open's own stop and
// end, and the seek the channel's reader keeps.
void ShareSessionControls(TSessionControls& controls, std::atomic<bool>& stop, std::atomic<bool>& end,
                          ReadStream::CReadStream& reader) {
  controls.pStopFlag = &stop;
  controls.pEndFlag = &end;
  controls.pSeekFlag = &reader.m_bSeekRequest;
  controls.pSeekNumerator = &reader.m_nSeekNumerator;
  controls.pSeekDenominator = &reader.m_nSeekDenominator;
}

}  // namespace

bool CDocOpen::LoadSession(const TSourceKind& kind, const TOpenSourceArgs& args) {
  TSourceWayCalls ways;
  ways.mediaGraph = [&](const TSourceKind&) { return LoadMediaGraph(args, TDShowOpenOptions{}); };
  ways.mng = [&](const TSourceKind&) { return LoadMng(args, false); };
  return kind.OpenFirstPicture(ways);
}

bool CDocOpen::LoadMng(const TOpenSourceArgs& args, bool reopen) {
  // The animation's picture comes from an MNG reader through Decode: the
  // first frame, or on a re-open the frame at the position the channel
  // reader keeps (raised request, stored fraction).
  // The header values land in the results block, which the channel's
  // stream format keeps.
  TFrameBuffer frame;
  std::int32_t results[kMediaResultBlockSize / 4] = {};
  ReadStream::CReadStream& reader = m_Channels.Reader(args.channel);
  const bool previousRequest = reader.m_bSeekRequest.load();
  const std::int32_t previousNumerator = reader.m_nSeekNumerator.load();
  reader.m_bSeekRequest.store(reopen);
  if (!reopen) reader.m_nSeekNumerator.store(0);
  std::atomic<bool> stop{false};
  std::atomic<bool> end{false};
  MngMgr::TMngParams params;
  params.nProcId = args.channel + 41;
  params.eSenderKind = MEDIA_SENDER_DSHOW;
  params.ePurpose = SRC_GRAB_FRAME;
  ShareSessionControls(params, stop, end, reader);
  params.bFlag = true;
  params.eInfoTag = MEDIA_REQ_MNG_PARAMS;
  params.pInfo = results;
  TMediaRequest request;
  FillFirstPictureRequest(request, args, frame);
  request.eTag = MEDIA_REQ_MNG;
  request.pParams = &params;
  Decode(request);
  if (!request.bSuccess) {
    FreeFrameBuffer(&frame);
    // A failed open leaves the channel's position alone.
    reader.m_bSeekRequest.store(previousRequest);
    reader.m_nSeekNumerator.store(previousNumerator);
    return false;
  }
  const bool picture = frame.pBuffer != nullptr;
  std::vector<std::uint8_t> placeholder;
  TFrameBuffer shown = frame;
  if (!picture) {
    placeholder.assign(300 * 100 * 4, 0);
    shown = Rgb32Frame(placeholder, 300, 100);
  }
  bool ok = PutFrameInPort(args.channel, shown);
  if (ok && !picture) {
    Dib::TDibPtr bitmap;
    if (Dib::CreatePlaceholderBitmap(bitmap) && bitmap) {
      DrawPlaceholderText(*bitmap, "No video data is available");
      TVideoPortUpdate render;
      render.nCommand = VPU_RENDER_BITMAP;
      render.nPortIndex = args.channel;
      render.pSourceBitmap = bitmap.get();
      render.bSwap = 1;
      m_Channels.Ports().UpdatePort(render);
      m_Channels.RefreshChannelPanes(args.channel, render.bSizeChanged != 0);
    }
  }
  const std::int32_t width = picture ? frame.nWidth : 300;
  const std::int32_t height = picture ? frame.nHeight : 100;
  FreeFrameBuffer(&frame);
  if (!ok) return false;
  FillOpenedSource(args, TStreamType{FileFormatToStreamType(args.format)}, width, height, PF_RGB24, false,
                   picture);
  m_Channels.Format(args.channel).Reset();
  m_Channels.Format(args.channel)
      .SetParams(m_Channels.Source(args.channel).eStreamType, results, sizeof results, 0);
  if (!reopen) {
    m_Sessions.EngineChannel(args.channel).bChannelStreaming = false;
    m_Sessions.PostChannelSlider(args.channel);
  }
  return true;
}

bool CDocOpen::LoadMediaGraph(const TOpenSourceArgs& args, const TDShowOpenOptions& options) {
  const std::int32_t format = args.format;
  // The kinds a channel plays through a media-graph session.
  const TSourceKind* kind = SourceKindOfFormat(format);
  if (!PlaysThroughMediaGraph(format)) return false;
  const TSourcePurpose purpose = options.configure ? SRC_GRAB_FRAME_CONFIG : SRC_GRAB_FRAME;
  if (options.configure && (options.extensionTag != MEDIA_REQ_DEVICE_CONFIG || options.extension.Empty()))
    return false;

  // The session's own stop and end flags; its seek request is the channel
  // reader's. A re-open grabs the picture at the position the reader keeps
  // (raised request, stored fraction); a fresh open starts at the beginning.
  std::atomic<bool> stop{false};
  std::atomic<bool> end{false};
  ReadStream::CReadStream& reader = m_Channels.Reader(args.channel);
  const bool previousRequest = reader.m_bSeekRequest.load();
  const std::int32_t previousNumerator = reader.m_nSeekNumerator.load();
  auto keepReaderPosition = [&] {  // a failed open leaves the channel's position alone
    reader.m_bSeekRequest.store(previousRequest);
    reader.m_nSeekNumerator.store(previousNumerator);
  };
  reader.m_bSeekRequest.store(options.reopen);
  if (!options.reopen) reader.m_nSeekNumerator.store(0);
  TSourceParams params;
  params.nSenderId = args.channel + 41;
  params.eSenderKind = MEDIA_SENDER_DSHOW;
  params.ePurpose = purpose;
  m_Sessions.SetSessionOwner(params);
  ShareSessionControls(params, stop, end, reader);
  params.eGrabPixelFormat = PF_RGB32;
  if (options.configure || options.extensionTag == MEDIA_REQ_DVD) {
    params.eExtensionTag = TMediaRequestTag{options.extensionTag};
    params.pExtension = options.extension;
  }
  if (options.deviceKind == SDC_AUDIO_INPUT || options.deviceKind == SDC_WEBCAM) {
    // The capture-format memory of the channel.
    params.pVideoFormatRecord = &reader.DeviceSettings().videoFormatRecord;
    params.pAudioFormatRecord = &reader.DeviceSettings().audioFormatRecord;
  }

  TFrameBuffer frame;
  TMediaResults results;
  TMediaRequest request;
  request.eOp = MEDIA_OP_READ;
  request.ePurpose = purpose;
  request.eSourceFormat = TFileFormat{format};
  request.eStreamType = TStreamType{FileFormatToStreamType(format)};
  request.ePixelFormat = PF_RGB32;
  request.pPath = &args.path;
  request.nDeviceCategory = options.deviceCategory;
  request.nDeviceKind = options.deviceKind;
  request.pFrameBuffer = &frame;
  request.pResults = &results;
  request.eTag = MEDIA_REQ_DSHOW_SOURCE;
  request.pParams = &params;
  Decode(request);
  if (!request.bSuccess) {
    FreeFrameBuffer(&frame);
    keepReaderPosition();
    return false;
  }

  const bool picture = frame.pBuffer != nullptr;
  bool ok = false;
  Dib::TDibPtr placeholder;
  if (picture) {
    ok = PutFrameInPort(args.channel, frame);
  } else if (Dib::CreatePlaceholderBitmap(placeholder) && placeholder) {
    const char* text = "No video data is available";
    if (format == FF_SYSTEM_DEVICE) {
      if (request.nDeviceKind == 1)
        text = "Audio device...";
      else if (request.nDeviceKind == 6)
        text = "DVD media source...";
    } else if (kind->pNoPictureText) {
      text = kind->pNoPictureText;
    }
    DrawPlaceholderText(*placeholder, text);
    VideoPort::CVideoPort& port = m_Channels.Ports().Port(args.channel);
    const std::int32_t previousOrientation = port.Orientation();
    TVideoPortUpdate reset;
    reset.nCommand = VPU_RESET;
    reset.nPortIndex = args.channel;
    reset.bResetOrientation = 1;
    m_Channels.Ports().UpdatePort(reset);
    TVideoPortUpdate render;
    render.nCommand = VPU_RENDER_BITMAP;
    render.nPortIndex = args.channel;
    render.pSourceBitmap = placeholder.get();
    render.bSwap = 1;
    ok = m_Channels.Ports().UpdatePort(render);
    if (ok) {
      m_Channels.RefreshChannelPanes(args.channel, render.bSizeChanged != 0);
    } else {
      TVideoPortUpdate restore;
      restore.nCommand = VPU_ORIENT;
      restore.nPortIndex = args.channel;
      restore.nOrientation = previousOrientation;
      restore.bAbsolute = 1;
      restore.bStoreOnly = 1;
      m_Channels.Ports().UpdatePort(restore);
    }
  }
  const std::int32_t width = picture ? frame.nWidth : 1;
  const std::int32_t height = picture ? frame.nHeight : 1;
  FreeFrameBuffer(&frame);
  if (!ok) {
    keepReaderPosition();
    return false;
  }

  TPixelFormat framePixelFormat = PF_RGB24;
  TPixelFormat delivered = params.eGrabPixelFormat;
  if (format == FF_SYSTEM_DEVICE) {
    const std::int32_t native = params.eNativePixelFormat;
    framePixelFormat = (native == 27 || native == 28 || native == 94) ? TPixelFormat{native} : PF_RGB32;
    delivered = framePixelFormat;
  }
  const bool counted = picture || options.deviceCategory == 6;
  // A re-open (a seek while stopped) is the same source: it keeps the
  // channel's configuration file and audio attachment.
  const std::string ownerText = m_Channels.Source(args.channel).sOwnerText;
  const ReadStream::TReaderDeviceSettings device = reader.DeviceSettings();
  const TSourceCategory category = m_Channels.Source(args.channel).eSourceCategory;
  const std::string displayPath = m_Channels.Source(args.channel).sDisplayPath;
  FillOpenedSource(args, TStreamType{FileFormatToStreamType(format)}, width, height, framePixelFormat, true,
                   counted);
  if (options.reopen) {
    m_Channels.Source(args.channel).sOwnerText = ownerText;
    reader.DeviceSettings() = device;
    // Where it comes from (a server's address) and how it is shown stay too.
    m_Channels.Source(args.channel).eSourceCategory = category;
    m_Channels.Source(args.channel).sDisplayPath = displayPath;
  }
  m_Channels.SetHasPicture(args.channel, picture);
  TMediaSource& source = m_Channels.Source(args.channel);
  source.eSourcePixelFormat = params.eNativePixelFormat;
  source.eDeliveredPixelFormat = delivered;
  source.nDeviceCategory = options.deviceCategory;
  source.nDeviceKind = options.deviceKind;
  ReadStream::TReaderSource description = reader.Description();
  description.eNativePixelFormat = source.eSourcePixelFormat;
  description.eGrabPixelFormat = source.eDeliveredPixelFormat;
  description.nDeviceCategory = options.deviceCategory;
  description.nDeviceKind = options.deviceKind;
  description.nSourceCategory = source.eSourceCategory;
  reader.SetDescription(description);
  if (!options.reopen) {
    m_Sessions.EngineChannel(args.channel).bChannelStreaming = false;
    m_Sessions.EngineChannel(args.channel).nFilePeriod.store(0);  // learnt again from the new file
    m_Sessions.PostChannelSlider(args.channel);
  }
  m_Channels.Format(args.channel).Reset();
  const TMediaResultBlock block = ResultBlock(results);
  m_Channels.Format(args.channel)
      .SetParams(source.eStreamType, block.data(), block.size(), options.deviceKind);
  // Re-opened at a position, the channel shows the frame the session landed
  // on: its counter names that frame.
  const std::int64_t landed = DShowMgr::GrabResultFrameIndex(&results);
  if (options.reopen && picture && landed >= 0)
    m_Sessions.EngineChannel(args.channel).nShownFrame.store(static_cast<std::int32_t>(landed));
  return true;
}

}  // namespace ZarnDoc
