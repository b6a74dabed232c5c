/*
 * Implements the Windows Media options page. When the page opens it reads its exchange block from
 * the owner and uses the block's format to pick which stream kinds to request. It then asks a
 * replaceable lister to fill three parallel arrays of names, descriptions and ids, and shows them
 * in a combo box whose rows match the array indices. It selects the row whose id matches the
 * stored profile. On OK it writes the chosen id and the two check boxes back. OnInitDialog must
 * fill the arrays before ShowDescription or OnOK read them by row.
 */
#include "options/opts_wmf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace ZarnTypes;

namespace OptsWmf {

namespace {

// The program's Windows Media writer's profiles: the work of a one-shot
// media-graph session's profile listing, done here without a session.
bool ListOwnProfiles(DShowMgr::TWmProfileList& list) { return DShowMgr::ListWmProfiles(list); }

// Compared with the block's profile to decide whether a stored id is searched for at all.
constexpr std::array<std::uint8_t, 16> kNullId{};

// Lines of description the framed box always has room for.
constexpr int kDescriptionLines = 3;

}  // namespace

// The lister starts as the program's own listing; SetProfileLister can replace it any time before
// the page opens.
COptsWmf::COptsWmf(QWidget* parent) : COptsPage(QStringLiteral("WMF"), parent), m_lister(ListOwnProfiles) {
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(
      new QLabel(QStringLiteral("Make a selection from the list of currenly available profiles"), this));
  m_list = new QComboBox(this);
  m_list->setObjectName(QStringLiteral("profiles"));
  // The closed list shows its longest entry whole.
  m_list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  outer->addWidget(m_list);
  m_description = new QLabel(this);
  m_description->setObjectName(QStringLiteral("description"));
  m_description->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  m_description->setWordWrap(true);
  m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_description->setMargin(3);
  // Three lines plus frame and margin on both sides; for example, a line spacing of 16, frame
  // width 2 and margin 3 give 3*16 + 2*(2+3) = 58 pixels.
  m_description->setMinimumHeight(kDescriptionLines * QFontMetrics(m_description->font()).lineSpacing() +
                                  2 * (m_description->frameWidth() + m_description->margin()));
  outer->addWidget(m_description);
  m_newProfile =
      new QCheckBox(QStringLiteral("Create a new profile according to the features of input streams"), this);
  m_newProfile->setObjectName(QStringLiteral("newProfile"));
  outer->addWidget(m_newProfile);
  m_customSampling = new QCheckBox(QStringLiteral("Enable custom sampling in writer"), this);
  m_customSampling->setObjectName(QStringLiteral("customSampling"));
  outer->addWidget(m_customSampling);
  outer->addStretch(1);

  // activated fires only on a user's choice, not on setCurrentIndex, so OnInitDialog shows the
  // first description itself.
  connect(m_list, &QComboBox::activated, this, [this](int index) { ShowDescription(index); });
}

COptsWmf::~COptsWmf() = default;

void COptsWmf::SetProfileLister(TProfileLister lister) {
  // An empty function falls back to ListOwnProfiles, so LoadProfiles always has a callable lister.
  m_lister = lister ? std::move(lister) : TProfileLister(ListOwnProfiles);
}

bool COptsWmf::LoadProfiles() {
  // The lister appends, so the arrays start empty and index i of each array matches combo row i.
  m_names.clear();
  m_descriptions.clear();
  m_ids.clear();
  m_nCount = 0;
  DShowMgr::TWmProfileList request;
  request.pNames = &m_names;
  request.pDescriptions = &m_descriptions;
  request.pIds = &m_ids;
  request.bWantVideo = m_bVideo;
  request.bWantAudio = m_bAudio;
  // A failing lister leaves m_nCount at 0, which the caller treats as no profiles.
  if (!m_lister(request)) return false;
  // Only what the arrays hold is listed, whatever count came back.
  m_nCount = std::clamp<std::int32_t>(request.nCount, 0, static_cast<std::int32_t>(m_names.size()));
  return m_nCount > 0;
}

bool COptsWmf::OnInitDialog() {
  // Zeroed first, so any field the read leaves unfilled is zero.
  m_block = {};
  if (!ReadBlock(platform::qt::WM_APP_OPTS_WMF, 0, m_block, OptsPage::ReadFailedText(OptsPage::PAGE_WMF)))
    return false;
  m_bVideo = m_bAudio = false;
  // Format 10 or 11 asks for video and audio, 20 asks for audio only, and any other format asks
  // for neither.
  switch (m_block.format) {
    case 10:  // WMV
    case 11:  // ASF
      m_bVideo = m_bAudio = true;
      break;
    case 20:  // WMA
      m_bAudio = true;
      break;
    default: break;
  }
  if (!LoadProfiles()) {
    // The page never shows: the message is given, the sheet ends with Cancel, and false is
    // returned.
    ShowPageMessage(kNoProfiles);
    EndSheetWithCancel();
    return false;
  }

  m_list->clear();
  for (std::int32_t i = 0; i < m_nCount; ++i) {
    const std::string& name = m_names[static_cast<std::size_t>(i)];
    // Listing stops at the first empty name, so the combo box can hold fewer rows than m_nCount.
    if (name.empty()) break;
    // Each row reads "index: name", for example "2: " followed by the third name.
    m_list->addItem(QString::number(i) + QStringLiteral(": ") + QString::fromStdString(name));
  }

  int selected = 0;
  if (m_block.profile != kNullId) {
    // Only rows that also have an id are searched; with no match the selection stays at row 0.
    for (int i = 0; i < m_list->count() && i < static_cast<int>(m_ids.size()); ++i)
      if (m_ids[static_cast<std::size_t>(i)] == m_block.profile) {
        selected = i;
        break;
      }
  }
  // An empty list gets index -1, and ShowDescription then leaves the description untouched.
  m_list->setCurrentIndex(m_list->count() > 0 ? selected : -1);
  ShowDescription(m_list->currentIndex());
  m_newProfile->setChecked(m_block.newProfile != 0);
  m_customSampling->setChecked(m_block.customSampling != 0);
  // A read-only page still shows the stored values but takes no input.
  if (ReadOnly()) setEnabled(false);
  return true;
}

void COptsWmf::ShowDescription(int index) {
  // Any index outside the listed rows leaves the current text as it is.
  if (index < 0 || index >= m_list->count()) return;
  const auto i = static_cast<std::size_t>(index);
  // A row without a description gets empty text.
  m_description->setText(i < m_descriptions.size() ? QString::fromStdString(m_descriptions[i]) : QString());
}

void COptsWmf::OnOK() {
  // After a failed read the controls are not read, and the block goes to WriteBlock as it stands.
  if (!ReadFailed()) {
    // Without a chosen profile the owner keeps every value.
    const int index = m_list->currentIndex();
    // Returning here skips WriteBlock, so nothing is sent to the owner.
    if (!InitResult() || index < 0 || index >= m_list->count()) return;
    const auto i = static_cast<std::size_t>(index);
    // A row with no id keeps the block's earlier profile, while the two flags are still updated.
    if (i < m_ids.size()) m_block.profile = m_ids[i];
    m_block.newProfile = m_newProfile->isChecked() ? 1 : 0;
    m_block.customSampling = m_customSampling->isChecked() ? 1 : 0;
  }
  WriteBlock(platform::qt::WM_APP_OPTS_WMF, 0, m_block, OptsPage::WriteFailedText(OptsPage::PAGE_WMF));
}

}  // namespace OptsWmf
