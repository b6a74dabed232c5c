#pragma once
// Pictures of the options sheets, for documentation and layout checks:
//
//   tovrin --screenshot-sheet <sheet> <file.png> [--page N] [files...]
//
// <sheet> is "properties" (File "Properties..."), "files-of-type" and
// "sort-by" (File "Files of Type..." and "Sort By..."), "read-stream" (the
// read stream page on a webcam channel), "options" (Tools
// "Options..."), "options-readonly" (the same as a playing document opens
// it), "tree" (Tools "More Options...") or "tree-devices" (the same tree,
// also with its capture-device groups and pages), or "customize"
// (Tools "Customize..." on the main window; a --page the sheet does not have
// gives no picture and exit code 3). The files are
// opened into the
// first document's channels 1, 2, ... first; without files "properties"
// shows a generated 320 x 240 raw YUV picture of layout 94 in channel 1.
// --page N shows the sheet's page N (for the tree, its N-th item in the
// keyboard order, group items included: "tree-devices --page 2" selects the
// first group). "save-jpeg", "save-jpeg2000", "save-png", "save-gif" and
// "save-tiff" show the format's page as "Options..." of Save As opens it,
// on the first document's encoder settings (the TIFF page with its palette
// button clicked). The picture is saved as PNG and
// the program quits (exit code 0, or 1 when no picture was made). Run it
// without a display with QT_QPA_PLATFORM=offscreen. A sheet that does not
// fit the screen's work area gives no picture. Included by main.cpp (and the
// tests of the pictures).

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_screenshots.h"
#include "app/tovrin_app.h"
#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document/zarn_doc_blocks.h"
#include "media/device_kinds.h"
#include "media/file_types.h"
#include "options/opts_tiff.h"
#include "options/opts_tree.h"
#include "options/tree_page_path.h"
#include "options/zarn_options.h"
#include "shell/file_dialog_ex.h"
#include "shell/main_frame.h"

namespace sheet_screenshots {

struct TRequest {
  std::string sheet;
  std::string file;
  int page = -1;
  std::vector<std::string> sources;
  bool Any() const { return !sheet.empty(); }
};

inline const char* Usage() {
  return "  --screenshot-sheet SHEET <file> [--page N] [files...]\n"
         "                         open the files into the first document, save a\n"
         "                         picture of the options sheet SHEET (its page N)\n"
         "                         and quit; SHEET is properties, options,\n"
         "                         options-readonly, tree, tree-devices, customize,\n"
         "                         files-of-type, sort-by, read-stream, save-jpeg,\n"
         "                         save-jpeg2000, save-png, save-gif or save-tiff\n";
}

// Takes the option and its arguments out of the command line; the files
// after it are everything up to the next option.
inline TRequest TakeOptions(std::vector<std::string>& args) {
  TRequest request;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--screenshot-sheet" || i + 2 >= args.size()) continue;
    std::size_t end = i + 3;
    request.sheet = args[i + 1];
    request.file = args[i + 2];
    while (end < args.size() && args[end].rfind("--", 0) != 0) request.sources.push_back(args[end++]);
    if (end + 1 < args.size() && args[end] == "--page") {
      request.page = std::atoi(args[end + 1].c_str());
      end += 2;
      while (end < args.size() && args[end].rfind("--", 0) != 0) request.sources.push_back(args[end++]);
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(end));
    break;
  }
  return request;
}

namespace detail {

inline ZarnDoc::CZarnDoc* FirstDocument(CTovrinApp& app) {
  MainFrame::CMainFrame* frame = app.MainFrameWindow();
  return frame ? dynamic_cast<ZarnDoc::CZarnDoc*>(frame->ActiveDocument()) : nullptr;
}

// One 320 x 240 picture of layout 94: a luma ramp, neutral chroma.
inline bool WriteLayout94(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> frame(320 * 240 * 3 / 2, static_cast<char>(128));
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      frame[static_cast<std::size_t>(y * 320 + x)] = static_cast<char>(16 + x * 219 / 320);
  out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
  return static_cast<bool>(out);
}

inline bool OpenSources(ZarnDoc::CZarnDoc& doc, const TRequest& request, QTemporaryDir& folder) {
  if (request.sources.empty() && request.sheet == "properties") {
    const std::string path = QDir(folder.path()).filePath("layout94.yuv").toStdString();
    if (!WriteLayout94(path)) return false;
    ZarnTypes::TOpenSourceArgs args;
    args.path = path;
    args.channel = 0;
    args.format = 94;
    args.width = 320;
    args.height = 240;
    return doc.OpenSourceInChannel(args);
  }
  for (std::size_t i = 0; i < request.sources.size() && i < 4; ++i)
    if (!doc.OpenSource(request.sources[i], static_cast<int>(i))) return false;
  return true;
}

template <class TSheet>
bool Shoot(TSheet& sheet, const std::string& file, const char* what) {
  sheet.show();
  sheet.resize(sheet.sizeHint());
  // Pages fit themselves to the texts they show once laid out.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  sheet.resize(sheet.size().expandedTo(sheet.sizeHint()));
  QCoreApplication::processEvents();
  if (!dialog_screenshots::FitForPicture(sheet, what)) return false;
  const QImage image = sheet.grab().toImage();
  if (!image.isNull() && image.save(QString::fromStdString(file), "PNG")) {
    std::fprintf(stdout, "Saved %dx%d picture of %s to %s\n", image.width(), image.height(), what,
                 file.c_str());
    return true;
  }
  std::fprintf(stderr, "Tovrin: could not save the picture to %s\n", file.c_str());
  return false;
}

// Set when the sheet asked for has no page of the number asked for.
inline bool& NoSuchPage() {
  static bool noSuchPage = false;
  return noSuchPage;
}

// Tools "Customize..." as the main window opens it.
inline bool CustomizeSheet(CTovrinApp& app, const TRequest& request) {
  MainFrame::CMainFrame* frame = app.MainFrameWindow();
  if (!frame) return false;
  ZarnOptions::CZarnOptions sheet(ZarnOptions::RunOptionsSheetCaption(ZarnTypes::OPTCAT_CUSTOMIZE), frame,
                                  ZarnTypes::OPTCAT_CUSTOMIZE);
  sheet.OnInitDialog();
  if (request.page >= static_cast<int>(sheet.Pages().size())) {
    std::fprintf(stderr, "Tovrin: the Customize sheet has no page %d\n", request.page);
    NoSuchPage() = true;
    return false;
  }
  if (request.page >= 0) sheet.SetActivePage(request.page);
  return Shoot(sheet, request.file, "the Customize sheet");
}

// The sheet of a format's page from "Options..." of the save dialog as the
// document's Save As sets it up.
inline bool SaveFormatSheet(ZarnDoc::CZarnDoc& doc, const TRequest& request) {
  struct TFormatSheet {
    const char* name;
    std::int32_t category;
  };
  static constexpr TFormatSheet kSheets[] = {{"save-jpeg", ZarnTypes::OPTCAT_JPEG},
                                             {"save-jpeg2000", ZarnTypes::OPTCAT_JPEG2000},
                                             {"save-png", ZarnTypes::OPTCAT_PNG},
                                             {"save-gif", ZarnTypes::OPTCAT_GIF},
                                             {"save-tiff", ZarnTypes::OPTCAT_TIFF}};
  std::int32_t category = 0;
  for (const TFormatSheet& f : kSheets)
    if (request.sheet == f.name) category = f.category;
  if (category == 0) return false;
  ZarnTypes::TFileDialogSettings s;
  s.extended = true;
  s.mode = ZarnTypes::FDM_SAVE_IMAGE_AS;
  s.channelAllowed = {true, false, false, false};
  s.format = doc.Settings().m_Encoders.nValue;
  s.jpegQuality = doc.Settings().m_Encoders.nJpegQuality;
  ZarnDoc::Blocks::Encode(doc.Settings().m_Encoders.jpeg2000, s.jpeg2000);
  ZarnDoc::Blocks::Encode(doc.Settings().m_Encoders.png, s.png);
  ZarnDoc::Blocks::Encode(doc.Settings().m_Encoders.gif, s.gif);
  ZarnDoc::Blocks::Encode(doc.Settings().m_Encoders.tiff, s.tiff);
  FileDialogEx::CFileDialogEx dialog(false, s, ZarnTypes::BuildFilterList(ZarnTypes::FDM_SAVE_IMAGE_AS));
  const auto& codes = dialog.Logic().FilterCodes();
  for (int i = 0; i < static_cast<int>(codes.size()); ++i) {
    if (dialog.Logic().OptionsCategory(i) == category) {
      dialog.SelectFilterIndex(i);
      break;
    }
  }
  if (!dialog.OptionsButton()->isEnabled()) {
    std::fprintf(stderr, "Tovrin: the save dialog offers no \"Options...\" for %s\n", request.sheet.c_str());
    return false;
  }
  ZarnOptions::CZarnOptions sheet(QStringLiteral("Options"), &dialog, category);
  sheet.OnInitDialog();
  if (auto* tiff = dynamic_cast<OptsTiff::COptsTiff*>(sheet.ActivePage())) tiff->SpaceButton(3)->click();
  return Shoot(sheet, request.file, "the format's options sheet");
}

inline bool SaveSheet(CTovrinApp& app, const TRequest& request) {
  if (request.sheet == "customize") return CustomizeSheet(app, request);
  ZarnDoc::CZarnDoc* doc = FirstDocument(app);
  QTemporaryDir folder;
  if (!doc || !doc->ControllerView() || !folder.isValid()) return false;
  if (!OpenSources(*doc, request, folder)) {
    std::fprintf(stderr, "Tovrin: the files of the picture could not be opened\n");
    return false;
  }
  if (request.sheet.rfind("save-", 0) == 0) return SaveFormatSheet(*doc, request);
  QWidget* owner = doc->ControllerView();
  if (request.sheet == "tree" || request.sheet == "tree-devices") {
    OptsTree::COptsTree sheet("Options", owner);
    sheet.OnInitDialog();
    if (request.page >= 0) {
      QTreeWidget* tree = sheet.Tree();
      QTreeWidgetItem* item = TreePropSheet::NextTreeItem(tree->invisibleRootItem(), nullptr);
      for (int i = 0; i < request.page && item; ++i)
        item = TreePropSheet::NextTreeItem(tree->invisibleRootItem(), item);
      if (item) tree->setCurrentItem(item);
    }
    return Shoot(sheet, request.file, "the options tree");
  }
  std::int32_t category = 0;
  QString caption;
  bool readOnly = false;
  if (request.sheet == "properties") {
    category = ZarnTypes::OPTCAT_MEDIA_DOCUMENT;
    caption = "Document properties";
  } else if (request.sheet == "files-of-type" || request.sheet == "sort-by") {
    // As File "Files of Type..." and "Sort By..." open them.
    const bool files = request.sheet == "files-of-type";
    category = files ? ZarnTypes::OPTCAT_FILES_OF_TYPE : ZarnTypes::OPTCAT_FILE_SORTING;
    caption = files ? "Files of type" : "SortBy";
  } else if (request.sheet == "read-stream") {
    // The read stream page on a webcam in channel 1 that records the audio
    // input device of channel 2 (records set here; no device is needed).
    category = ZarnTypes::OPTCAT_READ_STREAM;
    caption = "Options";
    ZarnTypes::TMediaSource& webcam = doc->m_Source[0];
    webcam.eStreamType = ZarnTypes::ST_SYSTEM_DEVICE;
    webcam.nDeviceCategory = ZarnTypes::SDC_VIDEO_INPUT;
    webcam.nDeviceKind = ZarnTypes::SDC_WEBCAM;
    webcam.sDisplayName = webcam.sPath = "USB Camera";
    ZarnTypes::TMediaSource& microphone = doc->m_Source[1];
    microphone.eStreamType = ZarnTypes::ST_SYSTEM_DEVICE;
    microphone.nDeviceCategory = microphone.nDeviceKind = ZarnTypes::SDC_AUDIO_INPUT;
    microphone.sDisplayName = microphone.sPath = "Microphone";
    doc->ChannelReader(0).DeviceSettings().bAudioFromChannel = true;
    doc->ChannelReader(0).DeviceSettings().nAudioChannel = 1;
  } else if (request.sheet == "options" || request.sheet == "options-readonly") {
    category = ZarnTypes::OPTCAT_DOCUMENT;
    readOnly = request.sheet == "options-readonly";
    caption = readOnly ? "Options (Read only)" : "Options";
  } else {
    std::fprintf(stderr,
                 "Tovrin: no sheet \"%s\" (properties, options, options-readonly, tree, tree-devices, "
                 "customize, files-of-type, sort-by or read-stream)\n",
                 request.sheet.c_str());
    return false;
  }
  ZarnOptions::CZarnOptions sheet(caption, owner, category);
  sheet.SetReadOnly(readOnly);
  sheet.OnInitDialog();
  if (request.page >= 0) sheet.SetActivePage(request.page);
  return Shoot(sheet, request.file, "the options sheet");
}

}  // namespace detail

// Takes the picture once the main window stands, then quits.
inline void Schedule(CTovrinApp& app, const TRequest& request) {
  QTimer::singleShot(0, [&app, request] {
    const bool saved = detail::SaveSheet(app, request);
    QCoreApplication::exit(saved ? 0 : detail::NoSuchPage() ? 3 : 1);
  });
}

}  // namespace sheet_screenshots
