// The DVD session's navigator thread: every call into the DVD element
// (navigation events, seeks, queries, angles, the chosen audio stream),
// and the published place of the disc.
#include <algorithm>

#include "io/dshow/dvd/dvd_core.h"

using namespace ZarnTypes;

namespace DShowMgr {

bool TDvdCore::SendUpstream(GstEvent* event) {
  if (!pRenderer || !pRenderer->Element()) {
    gst_event_unref(event);
    return false;
  }
  GstPad* pad = gst_element_get_static_pad(pRenderer->Element(), "sink");
  if (!pad) {
    gst_event_unref(event);
    return false;
  }
  const bool bOk = gst_pad_push_event(pad, event);
  gst_object_unref(pad);
  return bOk;
}

bool TDvdCore::SendToSource(GstEvent* event) {
  GstPad* in = pOverlay ? gst_element_get_static_pad(pOverlay, "video") : nullptr;
  GstPad* out = in ? gst_pad_get_peer(in) : nullptr;
  if (in) gst_object_unref(in);
  if (!out) {
    gst_event_unref(event);
    return false;
  }
  const bool bOk = gst_pad_send_event(out, event);
  gst_object_unref(out);
  return bOk;
}

bool TDvdCore::SendCommand(GstNavigationCommand command) {
  return SendUpstream(gst_navigation_event_new_command(command));
}

bool TDvdCore::SendKey(const char* key) {
  return SendUpstream(gst_navigation_event_new_key_press(key, GST_NAVIGATION_MODIFIER_NONE));
}

bool TDvdCore::SeekTo(std::int32_t nFormat, std::int64_t value) {
  if (nFormat == GST_FORMAT_UNDEFINED) return false;
  // Straight into the DVD element's picture pad: it answers a seek once.
  return SendToSource(gst_event_new_seek(1.0, static_cast<GstFormat>(nFormat), GST_SEEK_FLAG_FLUSH,
                                         GST_SEEK_TYPE_SET, value, GST_SEEK_TYPE_NONE,
                                         static_cast<gint64>(GST_CLOCK_TIME_NONE)));
}

std::int64_t TDvdCore::Query(std::int32_t nFormat, bool bDuration) {
  gint64 value = -1;
  if (nFormat == GST_FORMAT_UNDEFINED) return -1;
  // The DVD element's title and chapter formats are registered at run
  // time, past the enumeration's own values: the code is handed on as it
  // is, never kept in a variable of the enumeration's type.
  const gboolean ok = bDuration
                          ? gst_element_query_duration(pPipeline, static_cast<GstFormat>(nFormat), &value)
                          : gst_element_query_position(pPipeline, static_cast<GstFormat>(nFormat), &value);
  return ok ? value : -1;
}

void TDvdCore::SelectChosenAudio(std::int32_t nTitle) {
  if (audioHold.Apply()) return;
  if (nAudioStream < 0 || nTitle <= 0 || !pInfo || nTitle > static_cast<std::int32_t>(pInfo->titles.size()))
    return;
  const TDvdTitleInfo& title = pInfo->titles[nTitle - 1];
  const std::int32_t nStream = nAudioStream.load();
  if (nStream >= static_cast<std::int32_t>(title.audioSubstreams.size())) return;
  const char key[2] = {static_cast<char>('1' + title.audioSubstreams[static_cast<std::size_t>(nStream)]), 0};
  SendKey(key);
}

bool TDvdCore::QueryAngles(std::uint32_t* pCurrent, std::uint32_t* pCount) {
  GstPad* in = pOverlay ? gst_element_get_static_pad(pOverlay, "video") : nullptr;
  GstPad* out = in ? gst_pad_get_peer(in) : nullptr;
  if (in) gst_object_unref(in);
  if (!out) return false;
  GstQuery* query = gst_navigation_query_new_angles();
  guint nCurrent = 0;
  guint nCount = 0;
  const bool bOk = gst_pad_query(out, query) && gst_navigation_query_parse_angles(query, &nCurrent, &nCount);
  gst_query_unref(query);
  gst_object_unref(out);
  if (!bOk || nCount < 1 || nCurrent < 1 || nCurrent > nCount) return false;
  *pCurrent = nCurrent;
  *pCount = nCount;
  return true;
}

int TDvdCore::CommandOffered(GstNavigationCommand command) {
  GstPad* in = pOverlay ? gst_element_get_static_pad(pOverlay, "video") : nullptr;
  GstPad* out = in ? gst_pad_get_peer(in) : nullptr;
  if (in) gst_object_unref(in);
  if (!out) return -1;
  GstQuery* query = gst_navigation_query_new_commands();
  int nOffered = -1;
  guint nCount = 0;
  if (gst_pad_query(out, query) && gst_navigation_query_parse_commands_length(query, &nCount)) {
    nOffered = 0;
    for (guint i = 0; i < nCount && nOffered == 0; ++i) {
      GstNavigationCommand offered = GST_NAVIGATION_COMMAND_INVALID;
      if (gst_navigation_query_parse_commands_nth(query, i, &offered) && offered == command) nOffered = 1;
    }
  }
  gst_query_unref(query);
  gst_object_unref(out);
  return nOffered;
}

bool TDvdCore::ActivateButton() {
  if (CommandOffered(GST_NAVIGATION_COMMAND_ACTIVATE) == 0) return false;
  return SendCommand(GST_NAVIGATION_COMMAND_ACTIVATE);
}

bool TDvdCore::SelectAngle(std::uint32_t nAngle) {
  std::uint32_t nCurrent = 0;
  std::uint32_t nCount = 0;
  if (!QueryAngles(&nCurrent, &nCount) || nAngle < 1 || nAngle > nCount) return false;
  const std::uint32_t nBefore = nCurrent;
  for (std::uint32_t i = 0; i < nCount && nCurrent != nAngle; ++i) {
    if (!SendCommand(GST_NAVIGATION_COMMAND_NEXT_ANGLE) || !QueryAngles(&nCurrent, &nCount)) return false;
  }
  if (nCurrent != nAngle) return false;
  if (nCurrent != nBefore) {
    const std::int64_t nAt = Query(GST_FORMAT_TIME, false);
    if (nAt >= 0) SeekTo(GST_FORMAT_TIME, nAt);
  }
  return true;
}

const TDvdTitleInfo* TDvdCore::TitleInfo(std::int32_t nTitle) const {
  if (!pInfo || nTitle < 1 || nTitle > static_cast<std::int32_t>(pInfo->titles.size())) return nullptr;
  return &pInfo->titles[nTitle - 1];
}

void TDvdCore::Refresh() {
  // The DVD element registers its formats when its source is made.
  if (nTitleFormat == GST_FORMAT_UNDEFINED)
    nTitleFormat = static_cast<std::int32_t>(gst_format_get_by_nick("title"));
  if (nChapterFormat == GST_FORMAT_UNDEFINED)
    nChapterFormat = static_cast<std::int32_t>(gst_format_get_by_nick("chapter"));
  const std::int64_t nTitlePos = Query(nTitleFormat, false);
  const std::int64_t nNavChapter = Query(nChapterFormat, false);
  const std::int64_t nTime = Query(static_cast<std::int32_t>(GST_FORMAT_TIME), false);
  const std::int64_t nDuration = Query(static_cast<std::int32_t>(GST_FORMAT_TIME), true);
  // A flushing seek or a branch of the navigator takes the pipeline back
  // to PAUSED until its picture is there again; it still plays then (a
  // chapter command in that time must not be taken for one given while
  // paused): what counts is the state it was last set to.
  GST_OBJECT_LOCK(pPipeline);
  const bool bPaused = GST_STATE_TARGET(pPipeline) == GST_STATE_PAUSED;
  GST_OBJECT_UNLOCK(pPipeline);
  const std::int32_t nTitle = nTitlePos > 0 ? static_cast<std::int32_t>(nTitlePos) : 0;
  const TDvdTitleInfo* title =
      (pInfo && nTitle > 0 && nTitle <= static_cast<std::int32_t>(pInfo->titles.size()))
          ? &pInfo->titles[nTitle - 1]
          : nullptr;
  if (nTitlePos >= 0) nLastTitle = nTitle;
  state.Update([&](TDvdSnapshot& s) {
    if (nTitlePos < 0) return;  // the navigator is not ready yet
    s.nTitle = nTitle;
    s.bInMenu = nTitle == 0;
    s.nDomain = nTitle == 0 ? DVD_DOMAIN_TITLE_SET_MENU : DVD_DOMAIN_TITLE;
    s.nTime = nTime >= 0 && nTitle > 0 ? nTime / 100 : 0;
    s.nTitleLength = title ? title->nLength : (nTitle > 0 && nDuration > 0 ? nDuration / 100 : 0);
    s.nChapter = title && !title->chapterStarts.empty()
                     ? DvdChapterOfPicture(s.nTime, title->chapterStarts, title->nFramesPerSecond)
                     : (nTitle > 0 ? static_cast<std::int32_t>(std::max<std::int64_t>(nNavChapter, 0)) : 0);
    s.nProhibited = title ? title->nProhibited : (nTitle == 0 && pInfo ? pInfo->nMenuProhibited : 0);
    if (s.nState != DVD_STATE_BUILT) s.nState = bPaused ? DVD_STATE_PAUSED : DVD_STATE_PLAYING;
    s.bStill = nTitle == 0 || bInStill.load();
  });
}

void TDvdCore::NudgeForHighlight() {
  if (!bInStill.load()) {
    bStillWatched = false;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!bStillWatched) {
    bStillWatched = true;
    stillSince = now;
    nHighlightNudges = 0;
    return;
  }
  {
    // A flush forgets the last highlight: one is known for this still.
    std::lock_guard lock(highlightLock);
    if (pLastHighlight) return;
  }
  if (nHighlightNudges >= kMostHighlightNudges ||
      now - stillSince < kHighlightNudgeWait * (nHighlightNudges + 1))
    return;
  ++nHighlightNudges;
  // Only a still with a button to highlight: the DVD element offers to
  // activate one once it has made its highlight.
  if (CommandOffered(GST_NAVIGATION_COMMAND_ACTIVATE) != 1) return;
  // A key name the DVD element has no use for.
  SendKey("F35");
}

void TDvdCore::NavigatorLoop() {
  while (queue.RunOne(kNavigatorWait)) {
    if (queue.Closed()) continue;
    Refresh();
    MendSinksLeftBehind();
    WatchSound();
    EndOpening();
    NudgeForHighlight();
  }
}

}  // namespace DShowMgr
