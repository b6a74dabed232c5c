#pragma once
// The document's settings blocks: the records the option pages, the "Open
// to" dialog and the save prompt read and write, held by the document as
// one part (CZarnDoc::Settings()). The option-page exchange records the
// document's Exchange* handlers take come with this header, so that a
// caller of those handlers includes it and the document's own header only
// names them.
//
// Thread rule: every record here is read and written on the UI thread; the
// engine's threads read none of them (what the per-frame writer needs of a
// recorder's inset is copied out before a session starts).

#include <array>
#include <cstdint>
#include <string>

#include "document/doc_channels.h"
#include "io/codecs/save_image.h"
#include "io/codecs/save_picture.h"
#include "options/channel_selector_exchange.h"
#include "options/opts_direct_show_exchange.h"
#include "options/opts_doc_strings_exchange.h"
#include "options/opts_dvd_exchange.h"
#include "options/opts_file_browsing_exchange.h"
#include "options/opts_media_document_exchange.h"
#include "options/opts_pict_in_pict_exchange.h"
#include "options/opts_read_stream_exchange.h"
#include "options/opts_reference_frames_exchange.h"
#include "options/opts_save_stream_exchange.h"
#include "options/opts_transform_2d_exchange.h"
#include "options/opts_video_exchange.h"
#include "options/opts_video_pane_exchange.h"
#include "shell/app_params.h"
#include "shell/prog_cfg.h"

namespace ZarnTypes {

// A channel's video-pane settings (the Video Pane option page).
struct TVideoPaneSettings {
  bool bFastStretch = true;    // fast stretching while playing
  std::int32_t nViewMode = 4;  // stretch mode while not playing: 3 fast, 4 smooth
  std::int32_t nPlayMode = 3;  // stretch mode while playing
  std::int32_t nValue[3] = {};
  bool bFlag = true;
};

// A pane's picture-in-picture record.
struct TPictInPict {
  bool bEnabled = false;
  std::int32_t nOptionsValue = 0;  // read and written by the PIP options page only
  std::int32_t nInsetChannel = 0;  // the channel whose picture the inset shows
  std::int32_t nPlacement = 0;     // non-zero: position from the picture's top left
  std::int32_t nX = 50;
  std::int32_t nY = 50;
  std::int32_t nWidth = 160;
  std::int32_t nHeight = 120;
  std::int32_t nSourceRect = 0;  // non-zero: show only the source rectangle
  std::int32_t nSourceX = 0;
  std::int32_t nSourceY = 0;  // counted from the top
  std::int32_t nSourceWidth = 640;
  std::int32_t nSourceHeight = 480;
  std::int32_t nLast = 4;  // read and written by the PIP options page only
};

// The raw-YUV settings of the "Open to" file dialog.
struct TYuvOpenSettings {
  std::int32_t nMode = 1;
  std::int32_t nFormat = 70;  // TFileFormat
  bool bSingleImage = false;
  std::int32_t nWidth = 640;
  std::int32_t nHeight = 480;
};

}  // namespace ZarnTypes

namespace ZarnDoc {

// The settings blocks of one document (UI thread).
struct TDocSettings {
  TDocSettings();

  // The Video Pane page: one record per channel.
  ZarnTypes::TVideoPaneSettings m_VideoPane[ZarnTypes::kChannelCount];
  // The Picture In Picture page: one record per pane. Insets start on
  // channel 2 in the left column (panes 0 and 2) and on channel 0 in the
  // right column (panes 1 and 3).
  ZarnTypes::TPictInPict m_Pip[ZarnTypes::kPaneCount];
  // The third group of document strings.
  struct TDocStrings3 {
    bool bFirst = false;
    std::string s[3];
    bool bLast = true;
  } m_DocStrings3;
  // Save settings: the save prompt's switches, the raw-YUV settings of the
  // "Open to" dialog and the encoders' settings of picture saves.
  bool m_bSaveReplace = false;
  bool m_bSaveFlag = false;
  ZarnTypes::TYuvOpenSettings m_YuvOpen;
  ZarnTypes::TEncoderSettings m_Encoders;
  // The four capture writers, one per channel, with the "Capture image"
  // page's settings.
  std::array<SaveImage::CSaveImage, ZarnTypes::kChannelCount> m_ImageSaver{
      SaveImage::CSaveImage(0), SaveImage::CSaveImage(1), SaveImage::CSaveImage(2), SaveImage::CSaveImage(3)};
  // Saved per-channel settings of the readers, image savers and recorders,
  // kept whole so that they go back to the settings as they came.
  std::array<shell::TChannelFilesCfg, 4> m_ChannelFiles{};
  std::array<shell::TCaptureCfg, 4> m_CaptureCfg{};
  std::array<shell::TRecorderCfg, 4> m_RecorderCfg{};
  std::array<shell::TChannelNaming, 4> m_SeqNaming;
  std::array<shell::TChannelNaming, 4> m_ImgNaming;
};

inline TDocSettings::TDocSettings() {
  for (int pane = 0; pane < ZarnTypes::kPaneCount; ++pane) {
    const bool rightColumn = pane % 2 != 0;
    m_Pip[pane].nOptionsValue = rightColumn ? 2 : 0;
    m_Pip[pane].nInsetChannel = rightColumn ? 0 : 2;
  }
}

}  // namespace ZarnDoc
