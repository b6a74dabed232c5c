/*
 * Implements the program's single document manager. A global pointer, reached through
 * TheDocManager, holds the installed manager. Every file prompt builds a CFileDialogEx from the
 * manager's TFileDialogSettings and runs it through the test runner or exec(); the answers are
 * copied back into the manager's record only when the user presses OK. File New and File Open make
 * no document themselves: they pass the chosen template or path to callbacks the application sets.
 * ApplyCfg and StoreCfg move the saved-settings fields into and out of the same record; StoreCfg
 * also saves the format, ApplyCfg leaves it alone.
 */
#include "shell/doc_manager.h"

#include <QDialog>
#include <QFileInfo>

#include <cstring>

#include "platform/message_sink.h"
#include "shell/document_template.h"
#include "shell/file_dialog_ex.h"
#include "shell/new_type_dlg.h"

using namespace ZarnTypes;

namespace DocManagerEx {

namespace {
// The manager installed through SetTheDocManager. It is nullptr until one is installed and again
// after that manager is destroyed.
CDocManagerEx* g_manager = nullptr;
}

CDocManagerEx* TheDocManager() { return g_manager; }
void SetTheDocManager(CDocManagerEx* manager) { g_manager = manager; }

// Only the four ids the prompts use have text. Any other id gives an empty string, which
// DoPromptFileName then uses as the title of a non-extended prompt.
std::string LoadFrameworkString(int id) {
  switch (id) {
    case AFX_IDS_OPENFILE: return "Open";
    case AFX_IDS_SAVEFILE: return "Save As";
    case AFX_IDS_SAVEFILECOPY: return "Save Copy As";
    case AFX_IDP_FAILED_TO_CREATE_DOC: return kFailedToCreateDoc;
    default: return {};
  }
}

CDocManagerEx::CDocManagerEx() = default;  // the record's own defaults
// Clears the global only while it still points at this manager, so destroying a manager that was
// never installed leaves the installed one reachable.
CDocManagerEx::~CDocManagerEx() {
  if (g_manager == this) g_manager = nullptr;
}

// Every prompt's dialog is made here, so a derived manager can override it. The preview runner is
// passed on only when one is set; otherwise the dialog keeps its own default.
std::unique_ptr<FileDialogEx::CFileDialogEx> CDocManagerEx::CreateFileDialog(
    bool open, std::vector<std::int32_t> codes) {
  auto dialog = std::make_unique<FileDialogEx::CFileDialogEx>(open, m_settings, std::move(codes), m_parent);
  if (m_previewRunner) dialog->SetMediaPreviewRunner(m_previewRunner);
  return dialog;
}

bool CDocManagerEx::DoPromptFileName(std::string& fileName, int titleId, std::uint32_t flags, bool open,
                                     shell::CDocTemplate* docTemplate) {
  (void)flags;        // the dialog's modes already ask for an existing file (open) or path (save)
  (void)docTemplate;  // the media template declares no filter entry of its own
  const bool extended = m_settings.extended;
  const std::int32_t mode = m_settings.mode;
  std::string title = titleId == AFX_IDS_SAVEFILECOPY ? "Save Copy As" : LoadFrameworkString(titleId);
  if (extended) {
    // A mode outside FDM_OPEN..FDM_SAVE_IMAGE_AS returns false before any dialog exists. To the
    // caller this is the same as Cancel, and the record stays untouched.
    if (mode < FDM_OPEN || mode > FDM_SAVE_IMAGE_AS) return false;  // nothing shown
    title = FileDialogModeTitle(mode);
  }
  std::vector<std::int32_t> codes;
  if (extended) codes = BuildFilterList(mode);

  auto dialog = CreateFileDialog(open, std::move(codes));
  dialog->setWindowTitle(QString::fromStdString(title));
  // The title and filter codes are read back from the dialog rather than taken from the inputs, so
  // LastTitle and LastFilterCodes show what the dialog actually made of them.
  m_lastTitle = dialog->windowTitle();
  m_lastCodes = dialog->Logic().FilterCodes();

  std::string proposed = fileName;
  // An empty proposal in an extended save mode gets a name built from the settings. Open prompts
  // and names the caller passed are left as they are.
  if (extended && IsSaveMode(mode) && proposed.empty()) proposed = ProposeSaveName(m_settings);
  if (!proposed.empty()) {
    const QFileInfo info(QString::fromStdString(proposed));
    // Absolute paths are selected in their absolute form. Relative names go to the dialog
    // unchanged, so the dialog resolves them itself.
    if (info.isAbsolute())
      dialog->selectFile(info.absoluteFilePath());
    else
      dialog->selectFile(QString::fromStdString(proposed));
  }

  // Reset before each prompt, so a non-extended prompt reports -1 instead of the previous prompt's
  // index.
  m_lastInitialFilter = -1;
  if (extended) {
    // Save modes look for the entry of the record's format (turned into a filter by
    // FileFormatToFileFilter); open modes use the record's filterCode. InitialFilterIndex then
    // maps that code to a position in the shown list.
    const std::int32_t wanted =
        IsSaveMode(mode) ? FileFormatToFileFilter(m_settings.format) : m_settings.filterCode;
    m_lastInitialFilter = InitialFilterIndex(m_lastCodes, wanted);
    dialog->SelectFilterIndex(m_lastInitialFilter);
    if (IsSaveMode(mode)) {
      // The filter's own type change must not replace the format the caller
      // passed when the list had no entry of its own for it.
      dialog->Logic().Settings().format = m_settings.format;
      dialog->Logic().EnableOptionsButton(m_settings.format);
    }
  }

  // The runner, when one is set, replaces exec(). Its return is compared with QDialog::Accepted,
  // so any other value acts as Cancel.
  const int result = m_runner ? m_runner(*dialog) : dialog->exec();
  const bool ok = result == QDialog::Accepted;
  if (ok) {
    const QStringList files = dialog->selectedFiles();
    // With OK but no selected file, fileName keeps the name it had on entry.
    if (!files.isEmpty()) fileName = files.first().toStdString();
    // Only OK hands the answers back; Cancel leaves the record unchanged.
    if (extended) CopyFileDialogAnswers(dialog->Settings(), m_settings);
  }
  return ok;
}

// Templates whose field 1 (the document name) is empty are never offered. A "Tovrin" template is
// skipped while the query reports that it already has a document; with no query set, it is always
// offered.
void CDocManagerEx::OnFileNew() {
  std::vector<shell::CDocTemplate*> candidates;
  for (shell::CDocTemplate* t : m_templates) {
    const std::string name = t->DocStringField(1);
    if (name.empty()) continue;
    if (name == "Tovrin" && m_hasDocument && m_hasDocument(t)) continue;
    candidates.push_back(t);
  }
  if (candidates.empty()) {
    platform::ShowMessage(kFailedToCreateDoc);
    return;
  }
  // A single candidate is used at once. With several, the chooser must return 1 and a template;
  // otherwise nothing is made.
  shell::CDocTemplate* chosen = candidates.front();
  if (candidates.size() > 1) {
    NewTypeDlg::CNewTypeDlg chooser(candidates, m_parent);
    if (chooser.DoModal() != 1 || !chooser.SelectedTemplate()) return;
    chosen = chooser.SelectedTemplate();
  }
  // The maker's result is ignored. With no maker set, File New ends after the choice.
  if (m_maker) m_maker(chosen);
}

void CDocManagerEx::OnFileOpen() {
  std::string name;
  // A cancelled prompt opens nothing, and the opener's result is dropped.
  if (!DoPromptFileName(name, AFX_IDS_OPENFILE, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, true, nullptr)) return;
  if (m_opener) m_opener(name);
}

// Restores the image and raw-YUV fields only. The record's format stays as it is, whereas StoreCfg
// saves it.
void CDocManagerEx::ApplyCfg(const shell::TDocManagerCfg& cfg) {
  m_settings.pixelFormat = cfg.pixelFormat;
  m_settings.singleImage = cfg.singleImage;
  m_settings.width = cfg.width;
  m_settings.height = cfg.height;
  m_settings.yuvFormat = cfg.yuvFormat;
  m_settings.yuvSingleImage = cfg.yuvSingleImage;
  m_settings.yuvWidth = cfg.yuvWidth;
  m_settings.yuvHeight = cfg.yuvHeight;
  m_settings.jpegQuality = cfg.jpegQuality;
  m_settings.png = cfg.png;
  m_settings.gif = cfg.gif;
  m_settings.tiff = cfg.tiff;
}

void CDocManagerEx::StoreCfg(shell::TDocManagerCfg& cfg) const {
  cfg.format = m_settings.format;
  cfg.pixelFormat = m_settings.pixelFormat;
  cfg.singleImage = m_settings.singleImage;
  cfg.width = m_settings.width;
  cfg.height = m_settings.height;
  cfg.yuvFormat = m_settings.yuvFormat;
  cfg.yuvSingleImage = m_settings.yuvSingleImage;
  cfg.yuvWidth = m_settings.yuvWidth;
  cfg.yuvHeight = m_settings.yuvHeight;
  cfg.jpegQuality = m_settings.jpegQuality;
  cfg.png = m_settings.png;
  cfg.gif = m_settings.gif;
  cfg.tiff = m_settings.tiff;
}

}  // namespace DocManagerEx
