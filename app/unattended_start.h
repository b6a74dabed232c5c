#pragma once
// The start of a picture command, which nobody watches: nothing it opens may
// wait for an answer. A raw YUV file opens with the layout remembered (or
// the YUV page's default) and is refused with a message when that does not
// fit it; any other question that shows is answered with Cancel at once and
// named on standard error.

#include <QObject>

#include <string>
#include <vector>

#include "options/opts_page.h"
#include "shell/start_params.h"

class CTovrinApp;

namespace unattended_start {

class CUnattendedStart : public QObject {
 public:
  CUnattendedStart();
  ~CUnattendedStart() override;
  CUnattendedStart(const CUnattendedStart&) = delete;
  CUnattendedStart& operator=(const CUnattendedStart&) = delete;

  // The titles of the questions cancelled so far.
  const std::vector<std::string>& Cancelled() const { return m_cancelled; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OptsPage::TPageFactory m_yuvPage;
  std::vector<std::string> m_cancelled;
};

// Whether the files of the command line are open: true when it names none.
bool StartFilesOpened(CTovrinApp& app, const shell::CCommandLineInfoEx& cmd);

}  // namespace unattended_start
