#include "platform/qt/desktop_open.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform::qt {

namespace {

// How long the opener may take to say that it failed; one still running
// then has handed the address on (xdg-open fails within a fraction of it).
constexpr int kStartMs = 5000;
constexpr int kAnswerMs = 3000;

}  // namespace

bool OpenOnDesktop(const QUrl& url) {
  if (url.isEmpty() || !url.isValid()) return false;
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return false;
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  // Qt hands the address to xdg-open without waiting for its answer, so
  // that a failure would pass for success: ask it here.
  if (opener.isEmpty()) return QDesktopServices::openUrl(url);
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(opener);
  process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
  // Its complaint goes where the program's own messages go.
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  process->start();
  if (!process->waitForStarted(kStartMs)) {
    delete process;
    return false;
  }
  if (process->waitForFinished(kAnswerMs)) {
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return opened;
  }
  // Still running: the handler it started stays in front; it ends by itself.
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  return true;
}

}  // namespace platform::qt
