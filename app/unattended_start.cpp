#include "app/unattended_start.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <cstdio>

#include "app/tovrin_app.h"
#include "shell/main_frame.h"

namespace unattended_start {

CUnattendedStart::CUnattendedStart() {
  // Without the page there is nobody to ask for a YUV file's layout: the
  // open takes the remembered one, or refuses the file and says why.
  m_yuvPage = OptsPage::RegisterOptionsPage(OptsPage::PAGE_YUV, {});
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

CUnattendedStart::~CUnattendedStart() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  OptsPage::RegisterOptionsPage(OptsPage::PAGE_YUV, std::move(m_yuvPage));
}

bool CUnattendedStart::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (dialog && dialog->isModal()) {
      const std::string title = dialog->windowTitle().toStdString();
      m_cancelled.push_back(title);
      std::fprintf(stderr, "Tovrin: \"%s\" asks a question nobody answers here: cancelled\n", title.c_str());
      // Once its own loop runs, which the show comes just before.
      QPointer<QDialog> target(dialog);
      QTimer::singleShot(0, dialog, [target] {
        if (target) target->reject();
      });
    }
  }
  return QObject::eventFilter(watched, event);
}

bool StartFilesOpened(CTovrinApp& app, const shell::CCommandLineInfoEx& cmd) {
  if (cmd.m_nShellCommand != shell::CCommandLineInfoEx::FileOpen) return true;
  MainFrame::CMainFrame* frame = app.MainFrameWindow();
  return frame && frame->ActiveDocument() != nullptr;
}

}  // namespace unattended_start
