// The DVD session's commands (menus, chapters, titles, buttons, streams,
// angles, the lists and attribute texts, the saved picture) and its
// settings pages.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/dshow/dvd/dvd_core.h"
#include "io/dshow/dvd/dvd_text.h"
#include "io/dshow/elements/video_renderer.h"

using namespace ZarnTypes;

namespace DShowMgr {

// ---------------------------------------------------------------------------
// Commands

bool CDvdGraph::Command(TDvdRequest& request) {
  request.bOk = false;
  if (!m_pCore) return false;
  const TDvdSnapshot s = Snapshot();
  if (s.nState == DVD_STATE_NONE || s.bFailed) return false;
  bool bOk = false;
  switch (request.nCommand) {
    case DVD_CMD_TITLE_MENU:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_DVD_TITLE_MENU); });
      break;
    case DVD_CMD_ROOT_MENU:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_DVD_ROOT_MENU); });
      break;
    case DVD_CMD_RESUME:
      bOk = Navigate([](TDvdCore& core) {
        // Only a menu on screen has somewhere to resume to (as the
        // navigator sees it now, not as last published).
        core.Refresh();
        if (!core.state.Read().bInMenu) return false;
        return core.SendCommand(GST_NAVIGATION_COMMAND_DVD_MENU);
      });
      break;
    case DVD_CMD_NEXT_CHAPTER:
    case DVD_CMD_PREV_CHAPTER: {
      if (s.nState != DVD_STATE_PLAYING) {
        bOk = true;  // paused or stopped: nothing to move
        break;
      }
      const std::int32_t nStep = request.nCommand == DVD_CMD_NEXT_CHAPTER ? 1 : -1;
      bOk = Navigate([nStep](TDvdCore& core) {
        // From the chapter of the picture shown now.
        core.Refresh();
        const TDvdSnapshot now = core.state.Read();
        const TDvdTitleInfo* title = core.TitleInfo(now.nTitle);
        const std::int32_t nTarget = now.nChapter + nStep;
        if (!title || nTarget < 1 || nTarget > title->nChapters) return false;
        return core.SeekTo(core.nChapterFormat, nTarget);
      });
      break;
    }
    case DVD_CMD_TITLE_LIST: bOk = FillTitleList(request); break;
    case DVD_CMD_NAVIGATE: {
      const auto* record = request.pParameters.Get<ZarnTypes::TDvdVolumeInfo>();
      const TDvdPlayRequest* choice = record ? record->play : nullptr;
      if (!choice) break;
      if (choice->kind == DVD_PLAY_TITLE_MENU) {
        // The platform's DVD element carries the title menu out.
        bOk =
            Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_DVD_TITLE_MENU); });
      } else if (choice->kind == DVD_PLAY_ROOT_MENU) {
        bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_DVD_ROOT_MENU); });
      } else if (choice->kind == DVD_PLAY_TITLE || choice->kind == DVD_PLAY_CHAPTER) {
        const std::int32_t nTitle = choice->title;
        const std::int32_t nChapter = choice->chapter;
        if (nTitle < 1 || nTitle > static_cast<std::int32_t>(m_Info.titles.size())) break;
        if (nChapter < 1 || nChapter > m_Info.titles[nTitle - 1].nChapters) break;
        bOk = Navigate([nTitle, nChapter](TDvdCore& core) {
          // A menu that waits in a still frame never lets a seek land: the
          // DVD element would loop for ever. A menu call ends the still
          // (it branches to the menu's start), and the seek follows at once.
          const std::int64_t nNow = core.Query(core.nTitleFormat, false);
          const bool bFromMenu = nNow <= 0;
          if (bFromMenu && !core.SendCommand(GST_NAVIGATION_COMMAND_DVD_ROOT_MENU)) return false;
          bool bSought = core.SeekTo(core.nTitleFormat, nTitle);
          if (bSought && nChapter > 1) bSought = core.SeekTo(core.nChapterFormat, nChapter);
          core.nLastTitle = nTitle;
          return bSought;
        });
      }
      break;
    }
    case DVD_CMD_SAVE_PICTURE: bOk = SavePicture(request); break;
    case DVD_CMD_AUDIO_LIST: bOk = FillStreamList(request, true); break;
    case DVD_CMD_SUBPICTURE_LIST: bOk = FillStreamList(request, false); break;
    case DVD_CMD_ANGLE_LIST: {
      auto* record = request.pParameters.Get<TDvdStreamList>();
      if (!record) break;
      // The job may still run after a caller that gave up: it fills its own.
      auto angles = std::make_shared<std::pair<std::uint32_t, std::uint32_t>>(0, 0);
      bOk = Navigate([angles](TDvdCore& core) { return core.QueryAngles(&angles->first, &angles->second); });
      if (!bOk) break;
      record->count = static_cast<std::int32_t>(angles->second);
      record->current = static_cast<std::int32_t>(angles->first);
      if (record->items)
        for (std::int32_t i = 1; i <= record->count; ++i) {
          char name[32];
          std::snprintf(name, sizeof name, "Angle %d", i);
          record->items->push_back(TDvdStreamItem{i, name});
        }
      break;
    }
    case DVD_CMD_SELECT_AUDIO: {
      const auto* record = request.pParameters.Get<TDvdStreamList>();
      if (!record || record->current < 0) break;
      const std::int32_t nStream = record->current;
      const std::int32_t nListed = record->title;
      bOk = Navigate([nStream, nListed](TDvdCore& core) {
        // A stream of the title on screen now, when that is still the
        // title the choice was made in.
        core.Refresh();
        const std::int32_t nTitle = core.state.Read().nTitle;
        if (nListed > 0 && nTitle != nListed) return false;
        const TDvdTitleInfo* title = core.TitleInfo(nTitle);
        if (!title || nStream >= static_cast<std::int32_t>(title->audioSubstreams.size())) return false;
        core.nAudioStream = nStream;
        // Held before the key: the DVD element's selections of other
        // streams still on their way are not taken.
        core.audioHold.Hold(nStream);
        core.SelectChosenAudio(core.nLastTitle);
        return true;
      });
      break;
    }
    case DVD_CMD_SUBPICTURE: {
      // The stream (-1 keeps the one shown) of the title on screen, and
      // whether subpictures are shown; there is no closed-caption decoder.
      const auto* record = request.pParameters.Get<TDvdStreamList>();
      if (!record || record->current < -1) break;
      const std::int32_t nStream = record->current;
      const bool bShown = record->shown != 0;
      const std::int32_t nListed = record->title;
      bOk = Navigate([nStream, bShown, nListed](TDvdCore& core) {
        core.Refresh();
        const std::int32_t nTitle = core.state.Read().nTitle;
        if (nListed > 0 && nTitle != nListed) return false;  // the title chosen in has ended
        const TDvdTitleInfo* title = core.TitleInfo(nTitle);
        if (!title) return false;  // a menu has no streams to choose from
        if (nStream >= static_cast<std::int32_t>(title->subpictureLanguages.size())) return false;
        if (nStream >= 0 && !core.subpictureHold.HasStream(nStream)) return false;
        core.subpictureHold.Hold(nStream, bShown);
        return core.subpictureHold.Apply();
      });
      break;
    }
    case DVD_CMD_SELECT_ANGLE: {
      const auto* record = request.pParameters.Get<TDvdStreamList>();
      if (!record || record->current < 1) break;
      const auto nAngle = static_cast<std::uint32_t>(record->current);
      bOk = Navigate([nAngle](TDvdCore& core) { return core.SelectAngle(nAngle); });
      break;
    }
    case DVD_CMD_BUTTON_UP:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_UP); });
      break;
    case DVD_CMD_BUTTON_DOWN:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_DOWN); });
      break;
    case DVD_CMD_BUTTON_LEFT:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_LEFT); });
      break;
    case DVD_CMD_BUTTON_RIGHT:
      bOk = Navigate([](TDvdCore& core) { return core.SendCommand(GST_NAVIGATION_COMMAND_RIGHT); });
      break;
    case DVD_CMD_ACTIVATE: bOk = Navigate([](TDvdCore& core) { return core.ActivateButton(); }); break;
    case DVD_CMD_AUDIO_TEXT:
    case DVD_CMD_VIDEO_TEXT:
    case DVD_CMD_SUBPICTURE_TEXT:
    case DVD_CMD_DVD_TEXT:
    case DVD_CMD_ALL_TEXTS: bOk = AttributeText(request); break;
    default: break;
  }
  request.bOk = bOk;
  return bOk;
}

bool CDvdGraph::FillTitleList(TDvdRequest& request) {
  auto* record = request.pParameters.Get<ZarnTypes::TDvdVolumeInfo>();
  if (!record || m_Info.titles.empty()) return false;
  record->volumes = m_Info.nVolumes;
  record->volume = m_Info.nVolume;
  record->side = m_Info.nSide;
  record->titleCount = static_cast<std::int32_t>(m_Info.titles.size());
  std::vector<ZarnTypes::TDvdTitleInfo>* list = record->titles;
  if (list) {
    for (std::size_t i = 0; i < m_Info.titles.size(); ++i) {
      const TDvdTitleInfo& title = m_Info.titles[i];
      const TDvdTimeCode code = DvdTimeCodeOf(title.nLength, title.nFramesPerSecond);
      list->push_back(ZarnTypes::TDvdTitleInfo{
          static_cast<std::int32_t>(i + 1), title.nChapters, static_cast<std::uint8_t>(code.nHours),
          static_cast<std::uint8_t>(code.nMinutes), static_cast<std::uint8_t>(code.nSeconds),
          static_cast<std::uint8_t>(title.nLengthFrames)});
    }
  }
  return true;
}

bool CDvdGraph::FillStreamList(TDvdRequest& request, bool bAudio) {
  auto* record = request.pParameters.Get<TDvdStreamList>();
  if (!record) return false;
  // Streams of the title on screen, else of the first title (a menu); the
  // list names the title on screen (0: a menu), so that a choice made from
  // it is not taken in another.
  const std::int32_t nOnScreen = Snapshot().nTitle;
  const bool bTitle = nOnScreen > 0 && nOnScreen <= static_cast<std::int32_t>(m_Info.titles.size());
  const TDvdTitleInfo* title = bTitle ? &m_Info.titles[static_cast<std::size_t>(nOnScreen - 1)] : nullptr;
  if (!title && !m_Info.titles.empty()) title = &m_Info.titles.front();
  if (!title) return false;
  const std::vector<std::string>& languages = bAudio ? title->audioLanguages : title->subpictureLanguages;
  record->count = static_cast<std::int32_t>(languages.size());
  record->current = 0;
  record->title = static_cast<std::int16_t>(bTitle ? nOnScreen : 0);
  if (bAudio && m_pCore) {
    // The stream chosen last.
    const std::int32_t nChosen = m_pCore->nAudioStream.load();
    if (nChosen >= 0 && nChosen < record->count) record->current = nChosen;
  }
  if (!bAudio) {
    // The stream and display state in force.
    const std::int32_t nCurrent = m_pCore ? m_pCore->subpictureHold.Current() : -1;
    if (nCurrent >= 0 && nCurrent < record->count) record->current = nCurrent;
    record->shown = (m_pCore && m_pCore->subpictureHold.Shown()) ? 1 : 0;
    record->captionsOn = 0;
  }
  if (record->items)
    for (std::int32_t i = 0; i < record->count; ++i)
      record->items->push_back(TDvdStreamItem{
          i, DvdStreamName(languages[i], i, bAudio ? "Audio track %d" : "Subpicture track %d")});
  return true;
}

bool CDvdGraph::AttributeText(TDvdRequest& request) const {
  auto* pText = request.pParameters.Get<std::string>();
  if (!pText) return false;
  // The streams of the title on screen; in a menu those of the first title.
  const TDvdTitleInfo* title = CurrentTitleInfo();
  if (!title && !m_Info.titles.empty()) title = &m_Info.titles.front();
  const auto audio = [&](std::string* pOut) {
    if (!title || title->audioAttributes.empty()) return false;
    std::int32_t nStream = m_pCore ? m_pCore->nAudioStream.load() : -1;
    if (nStream < 0 || nStream >= static_cast<std::int32_t>(title->audioAttributes.size())) nStream = 0;
    const auto i = static_cast<std::size_t>(nStream);
    *pOut = DvdAttributes::AudioAttributesText(title->audioAttributes[i], i < title->karaokeAttributes.size()
                                                                              ? &title->karaokeAttributes[i]
                                                                              : nullptr);
    return true;
  };
  const auto video = [&](std::string* pOut) {
    if (!title) return false;
    *pOut = DvdAttributes::VideoAttributesText(title->video);
    return true;
  };
  // The subpicture stream in force (the first before any was chosen).
  const auto subpicture = [&](std::string* pOut) {
    if (!title || title->subpictureAttributes.empty()) return false;
    std::int32_t nStream = m_pCore ? m_pCore->subpictureHold.Current() : -1;
    if (nStream < 0 || nStream >= static_cast<std::int32_t>(title->subpictureAttributes.size())) nStream = 0;
    *pOut = DvdAttributes::SubpictureAttributesText(
        title->subpictureAttributes[static_cast<std::size_t>(nStream)]);
    return true;
  };
  std::string text;
  bool bOk = false;
  switch (request.nCommand) {
    case DVD_CMD_AUDIO_TEXT: bOk = audio(&text); break;
    case DVD_CMD_VIDEO_TEXT: bOk = video(&text); break;
    case DVD_CMD_SUBPICTURE_TEXT: bOk = subpicture(&text); break;
    case DVD_CMD_DVD_TEXT: {
      const auto strings = DvdAttributes::DvdTextInfoText(m_Info.texts);
      if (strings) text = *strings;
      bOk = strings.has_value();
      break;
    }
    case DVD_CMD_ALL_TEXTS: {
      std::string one;
      if (video(&one)) text += "\r\n" + one;
      if (audio(&one)) text += "\r\n" + one;
      if (subpicture(&one)) text += "\r\n" + one;
      bOk = !text.empty();
      break;
    }
    default: break;
  }
  if (bOk) *pText = std::move(text);
  return bOk;
}

bool CDvdGraph::SavePicture(TDvdRequest& request) {
  const std::string* path = request.pParameters.Get<const std::string>();
  if (!path || path->empty()) return false;
  // The renderer's picture on screen; this platform's kind hands out a
  // header and separate bits.
  Dib::TBitmapInfoHeader header;
  std::vector<std::uint8_t> bits;
  if (!m_pVideoRenderer || m_pVideoRenderer->GetCurrentImage(&header, &bits) != DShowVideoRenderer::kOk)
    return false;
  return Dib::WriteDibBitsFile(*path, &header, bits.data(), bits.size());
}

// ---------------------------------------------------------------------------
// Settings pages

namespace {
GstElement* PageElementOf(TDvdCore& core, std::int32_t nPage) {
  if (nPage == DVGraph::PAGE_VIDEO_RENDERER) return core.pRenderer ? core.pRenderer->Element() : nullptr;
  return nPage == DVGraph::PAGE_DVD_ELEMENT ? core.pSource : nullptr;
}
}  // namespace

bool CDvdGraph::ReadPageSettings(std::int32_t nPage, DVGraph::TElementSettings* pSettings) {
  if (!pSettings || (nPage != DVGraph::PAGE_VIDEO_RENDERER && nPage != DVGraph::PAGE_DVD_ELEMENT))
    return false;
  // The job may still run after a caller that gave up: it fills its own copy.
  auto read = std::make_shared<DVGraph::TElementSettings>();
  const bool bOk = Navigate([read, nPage](TDvdCore& core) {
    GstElement* pElement = PageElementOf(core, nPage);
    return pElement && DVGraph::ReadElementProperties(pElement, read.get());
  });
  if (bOk) *pSettings = *read;
  return bOk;
}

bool CDvdGraph::ApplyPageSetting(std::int32_t nPage, const DVGraph::TElementSetting& setting) {
  return Navigate([setting, nPage](TDvdCore& core) {
    GstElement* pElement = PageElementOf(core, nPage);
    return pElement && DVGraph::ApplyElementProperty(pElement, setting);
  });
}

}  // namespace DShowMgr
