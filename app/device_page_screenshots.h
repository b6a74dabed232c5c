#pragma once
// Pictures of a capture device's settings pages, for documentation and
// visual checks, on the first video input the platform lists (a camera, or
// the PipeWire virtual camera of the test set-up):
//
//   tovrin --screenshot-dialog capture-format <file>
//       opens the camera into channel 1 of the first document and re-opens
//       it as the "Graph" page's "Capture pin of video device filter" does:
//       the picture is of the capture-format dialog listing the camera's
//       formats (closed with Cancel).
//   tovrin --screenshot-dialog graph-page <file>
//       opens the camera into channel 1 and saves a picture of the
//       document's "Graph" options page on that channel.
//   tovrin --screenshot-dialog element-settings <file>
//       opens the camera into channel 1, plays it and pictures the settings
//       dialog of its element ("Video device capture filter").
//   tovrin --screenshot-dialog dv-decoder <file>
//       the DV decoder's dialog of a PAL camcorder (no device needed).
//
// Both quit afterwards (exit code 0, or 1 when no picture could be made,
// the reason on standard error). Run them without a display with
// QT_QPA_PLATFORM=offscreen. Only main.cpp includes this file.

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "app/sheet_screenshots.h"
#include "app/tovrin_app.h"
#include "document/doc_open.h"
#include "document/zarn_doc.h"
#include "io/dialogs/dv_decoder_dialog.h"
#include "io/dialogs/element_settings_dialog.h"
#include "io/dshow/capture/capture_rules.h"
#include "io/dshow/dshow_mgr.h"
#include "media/device_kinds.h"
#include "options/opts_direct_show_exchange.h"
#include "options/zarn_options.h"
#include "shell/main_frame.h"

namespace device_page_screenshots {

inline bool Handles(const std::string& name) {
  return name == "capture-format" || name == "graph-page" || name == "element-settings" ||
         name == "dv-decoder";
}

namespace detail {

// The first video input into channel 1 of the document.
inline bool OpenCamera(ZarnDoc::CZarnDoc& doc) {
  DShowMgr::TDeviceListing found;
  DShowMgr::TMediaDeviceList list = found.Request(true, false);
  if (!DShowMgr::ListMediaDevices(&list) || found.names.empty() || found.paths.empty()) {
    std::fprintf(stderr, "Tovrin: no video input is listed (start a camera first)\n");
    return false;
  }
  ZarnDoc::CZarnDoc::TDeviceOpenRecord record;
  record.deviceCategory = ZarnTypes::SDC_VIDEO_INPUT;
  record.deviceKind = ZarnTypes::SDC_WEBCAM;
  DShowMgr::DetectMediaDeviceKind(&doc, found.paths[0], record.deviceCategory, &record.deviceKind);
  record.name = found.names[0];
  record.path = found.paths[0];
  record.listIndex = 0;
  if (!doc.OpenDeviceSource(record, 0)) {
    std::fprintf(stderr, "Tovrin: the video input \"%s\" could not be opened\n", found.names[0].c_str());
    return false;
  }
  return true;
}

inline bool Save(CTovrinApp& app, const std::string& name, const std::string& file) {
  if (name == "dv-decoder") {
    // A PAL camcorder's decoder at its default, half size (no device).
    ElementSettings::CDvDecoderDialog dialog(DVGraph::DV_RES_HALF, DVGraph::DV_SYSTEM_PAL);
    return sheet_screenshots::detail::Shoot(dialog, file, "the DV decoder's dialog");
  }
  MainFrame::CMainFrame* frame = app.MainFrameWindow();
  auto* doc = frame ? dynamic_cast<ZarnDoc::CZarnDoc*>(frame->ActiveDocument()) : nullptr;
  if (!doc || !doc->ControllerView() || !OpenCamera(*doc)) return false;
  if (name == "graph-page") {
    // The device's findings reach the document through its event queue.
    QElapsedTimer waited;
    waited.start();
    while (!doc->DeviceFindings(0).bVideoFound && waited.elapsed() < 3000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ZarnOptions::CZarnOptions sheet(ZarnOptions::RunOptionsSheetCaption(ZarnTypes::OPTCAT_GRAPH),
                                    doc->ControllerView(), ZarnTypes::OPTCAT_GRAPH);
    sheet.OnInitDialog();
    // Wide enough for the channel's description.
    sheet.setMinimumWidth(560);
    return sheet_screenshots::detail::Shoot(sheet, file, "the Graph page");
  }
  // The page as the Graph page's request shows it: pictured, then
  // cancelled, so the camera keeps its format and settings.
  bool saved = false;
  ElementSettings::CPropertyPageHostQt host;
  host.SetRunner([&](QDialog& dialog) {
    saved = sheet_screenshots::detail::Shoot(dialog, file, "the camera's dialog");
    return int(QDialog::Rejected);
  });
  const bool playing = name == "element-settings";
  if (playing) {
    // The camera's settings belong to its running session.
    if (!doc->m_Engine.StartPlaying()) return false;
    QElapsedTimer waited;
    waited.start();
    while (doc->m_Engine.m_Channel[0].nFrameCount.load() < 2 && waited.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  DVGraph::IPropertyPageHost* previous = doc->Dialogs().propertyPages;
  doc->Dialogs().propertyPages = &host;
  ZarnTypes::TDirectShowExchange block;
  block.header.op = ZarnTypes::OPTS_XCHG_APPLY;
  block.channel = 0;
  block.itemCode = playing ? ZarnTypes::GRAPH_ITEM_VIDEO_CAPTURE : ZarnTypes::GRAPH_ITEM_CAPTURE_PIN;
  block.parent = frame;
  doc->ExchangeDirectShowSettings(block);
  doc->Dialogs().propertyPages = previous;
  if (playing) doc->m_Engine.StopPlaying();
  if (!saved) std::fprintf(stderr, "Tovrin: the camera showed no dialog\n");
  return saved;
}

}  // namespace detail

inline void Schedule(CTovrinApp& app, const std::string& name, const std::string& file) {
  QTimer::singleShot(0,
                     [&app, name, file] { QCoreApplication::exit(detail::Save(app, name, file) ? 0 : 1); });
}

}  // namespace device_page_screenshots
