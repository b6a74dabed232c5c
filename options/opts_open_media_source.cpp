/*
 * Builds the "Open media source" page: a caption over one check box per kind of source, filled
 * from the exchanged block on first display and copied back into it on OK. The constructor makes
 * the boxes in the order of kBoxes, which follows the block's startPlaying switches, so index i of
 * kBoxes, m_boxes and startPlaying names the same source. OnInitDialog has to run before OnOK so
 * that m_Block holds the owner's values; WriteBlock in the base then decides whether anything is
 * sent.
 */
#include "options/opts_open_media_source.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

using namespace ZarnTypes;

namespace OptsOpenMediaSource {

namespace {

// A box's control id, used only to build its object name, and its label as Latin-1 text.
struct TBoxText {
  int id;
  const char* text;
};
// In the order of the block's switches.
constexpr TBoxText kBoxes[START_SOURCE_COUNT] = {
    {2565, "File from the local computer or local  network : video, audio"},
    {2567, "File from the Internet : video, audio"},
    {2569, "Webcam"},
    {2570, "Camcoder"},
    {2571, "TV Tuner"},
    {2572, "Audio device"},
    {2573, "DVD"},
};

}  // namespace

COptsOpenMediaSource::COptsOpenMediaSource(QWidget* parent)
    : COptsPage(QStringLiteral("Open media source"), parent) {
  // The layout is parented to the page and every widget to `this`, so Qt's parent ownership
  // deletes them with the page and the default destructor needs nothing more.
  auto* layout = new QVBoxLayout(this);
  m_pCaption = new QLabel(
      QStringLiteral("Start playing immediately when streaming media source is open to the new document"),
      this);
  m_pCaption->setObjectName("IDC_2568");
  m_pCaption->setWordWrap(true);
  layout->addWidget(m_pCaption);
  auto* boxes = new QVBoxLayout;
  // Indents the boxes 12 px under the caption and puts 4 px between the caption and the first box.
  boxes->setContentsMargins(12, 4, 0, 0);
  for (int i = 0; i < START_SOURCE_COUNT; ++i) {
    auto* box = new QCheckBox(QString::fromLatin1(kBoxes[i].text), this);
    // For example, id 2565 gives the object name "IDC_2565".
    box->setObjectName(QStringLiteral("IDC_%1").arg(kBoxes[i].id));
    m_boxes[static_cast<std::size_t>(i)] = box;
    boxes->addWidget(box);
  }
  layout->addLayout(boxes);
  layout->addStretch(1);
}

COptsOpenMediaSource::~COptsOpenMediaSource() = default;

// Out-of-range kinds, such as -1 or START_SOURCE_COUNT, give nullptr instead of reading past the
// array.
QCheckBox* COptsOpenMediaSource::Box(int source) const {
  return source >= 0 && source < START_SOURCE_COUNT ? m_boxes[static_cast<std::size_t>(source)] : nullptr;
}

bool COptsOpenMediaSource::OnInitDialog() {
  // Each first display starts from a value-initialized block, so nothing of an earlier read is
  // left in it.
  m_Block = TOpenMediaSourceExchange{};
  if (!ReadBlock(platform::qt::WM_APP_OPTS_FRAME, OPTTOPIC_OPEN_MEDIA_SOURCE, m_Block,
                 OptsPage::ReadFailedText(OptsPage::PAGE_OPEN_MEDIA_SOURCE)))
    return false;
  // Any nonzero switch checks its box; a zero switch leaves it clear.
  for (int i = 0; i < START_SOURCE_COUNT; ++i)
    m_boxes[static_cast<std::size_t>(i)]->setChecked(m_Block.startPlaying[i] != 0);
  return true;
}

void COptsOpenMediaSource::OnOK() {
  for (int i = 0; i < START_SOURCE_COUNT; ++i)
    m_Block.startPlaying[i] = m_boxes[static_cast<std::size_t>(i)]->isChecked() ? 1 : 0;
  // The result is not used here: the base shows its own message when the write goes unanswered or
  // is refused.
  WriteBlock(platform::qt::WM_APP_OPTS_FRAME, OPTTOPIC_OPEN_MEDIA_SOURCE, m_Block,
             OptsPage::WriteFailedText(OptsPage::PAGE_OPEN_MEDIA_SOURCE));
}

}  // namespace OptsOpenMediaSource
