/*
 * Sets up a Qt file dialog for picking folders: it builds the dialog's name filters from a
 * bar-separated filter text, runs in directory mode and keeps the name box on the folder the user
 * is in. The constructor puts the starting folder into the box, and showEvent puts it back if the
 * box is empty. OK goes through accept to TakeFolderName, which reads the box against the current
 * directory. The dialog ends only when that text is an existing folder, whose absolute path is
 * then kept for GetFolderPath.
 */
#include "platform/qt/folder_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace FolderDialog {

int ReplaceBarsWithNul(std::string& text) {
  int count = 0;
  for (char& c : text)
    if (c == '|') {
      c = '\0';
      ++count;
    }
  return count;
}

// With an empty extra filter, the NUL-split text gives the parts "Show Folders Only", ".", "All
// Files (*.*)", "*.*" and "". That yields "Show Folders Only" and then "All Files (*)"; the loop
// stops at i = 4 because no pattern follows the last part.
QStringList FolderDialogFilters(const QString& extraFilter) {
  std::string text = extraFilter.isEmpty() ? std::string("Show Folders Only|.|All Files (*.*)|*.*||")
                                           : "Show Folders Only|.|" + extraFilter.toStdString();
  ReplaceBarsWithNul(text);
  // Pairs of description and pattern, up to the empty pair at the end.
  QStringList parts;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    parts << QString::fromStdString(
        text.substr(start, (end == std::string::npos ? text.size() : end) - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    // The empty description left by the closing "||" ends the list, and anything after it is
    // ignored.
    if (parts[i].isEmpty()) break;
    QString pattern = parts[i + 1];
    if (pattern == ".") {
      filters << parts[i];  // folders only: no file matches
      continue;
    }
    QString description = parts[i];
    const QString given = QStringLiteral("(%1)").arg(pattern);
    // Qt separates several patterns with spaces, not semicolons, and "*" also matches names
    // without a dot, which "*.*" would not.
    pattern.replace(';', ' ');
    pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"));
    // A description that names its own patterns gets them in Qt's form.
    if (description.endsWith(given)) description.chop(given.size());
    filters << QStringLiteral("%1 (%2)").arg(description.trimmed(), pattern);
  }
  return filters;
}

CFolderDialog::CFolderDialog(const QString& initialFolder, const QString& extraFilter, QWidget* parent)
    : QFileDialog(parent) {
  setObjectName(QStringLiteral("CFolderDialog"));
  // The name box and the filter widgets are found below by their object names, which exist only in
  // Qt's own dialog, not in a native one.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly, true);
  setAcceptMode(QFileDialog::AcceptOpen);
  setWindowTitle(tr("Select Folder"));
  setNameFilters(FolderDialogFilters(extraFilter));
  if (!initialFolder.isEmpty()) setDirectory(initialFolder);
  setLabelText(QFileDialog::FileName, tr("Folder name"));
  setLabelText(QFileDialog::Accept, tr("OK"));
  // The filter combo is hidden along with its label, so the first filter ("Show Folders Only")
  // stays in force and the user cannot change it.
  if (auto* typeLabel = findChild<QLabel*>(QStringLiteral("fileTypeLabel"))) typeLabel->hide();
  if (auto* typeCombo = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) typeCombo->hide();
  auto follow = [this](const QString& path) {
    // An empty path, as reported when nothing is selected, leaves the box as it was.
    if (!path.isEmpty()) SetFolderNameText(path);
  };
  connect(this, &QFileDialog::currentChanged, this, follow);
  connect(this, &QFileDialog::directoryEntered, this, follow);
  // No folder change is reported for the folder the dialog opens on: it goes
  // into the box now, so that OK accepts it as it is.
  SetFolderNameText(QDir::toNativeSeparators(directory().absolutePath()));
}

void CFolderDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  // This refills the box if it was emptied before the dialog shows, so OK still has the current
  // folder to accept.
  if (FolderNameText().isEmpty()) SetFolderNameText(QDir::toNativeSeparators(directory().absolutePath()));
}

QString CFolderDialog::FolderNameText() const {
  auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  return edit ? edit->text() : QString();
}

void CFolderDialog::SetFolderNameText(const QString& text) {
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(text);
}

bool CFolderDialog::TakeFolderName() {
  QString text = FolderNameText().trimmed();
  // A relative name is taken inside the shown directory; for example "sub" while in /home/a
  // becomes /home/a/sub.
  if (!text.isEmpty() && QFileInfo(text).isRelative()) text = directory().absoluteFilePath(text);
  const QFileInfo info(text);
  if (!text.isEmpty() && info.exists() && info.isDir()) {
    m_chosenFolder = info.absoluteFilePath();
    return true;
  }
  // On failure the previously chosen folder is forgotten and the box is emptied; the dialog stays
  // open because accept only ends it on success.
  m_chosenFolder.clear();
  SetFolderNameText({});
  return false;
}

void CFolderDialog::accept() {
  // The base accept is bypassed, since its file-mode checks would apply; done closes the dialog
  // with Accepted directly.
  if (TakeFolderName()) done(QDialog::Accepted);
}

}  // namespace FolderDialog
