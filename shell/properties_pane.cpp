/*
 * Builds a properties pane from a combo box that names the document and four channels, a toolbar,
 * and a property grid below them. Choosing a combo entry selects the matching grid group. The
 * toolbar expands every group or toggles alphabetical order, and two more buttons are created and
 * then hidden. A show-properties frame notice builds the grid's groups on first use, then writes
 * the document title and, for each channel, its stream type, title, path and frame size. The
 * grid's font follows the menu font and is applied again when fonts change.
 */
#include "shell/properties_pane.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <QVBoxLayout>

#include <string>

#include "media/address_text.h"
#include "media/file_types.h"
#include "platform/qt/property_grid.h"

namespace shell {

namespace pq = platform::qt;

namespace {

// The toolbar's images: expand all, sort by name, and the two unused ones.
QIcon ButtonImage(int command, bool highColor) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  // High-colour images are antialiased and use a softer ink; the others keep a plain navy ink and
  // a silver fill.
  p.setRenderHint(QPainter::Antialiasing, highColor);
  const QColor ink = highColor ? QColor(60, 70, 90) : QColor(0, 0, 128);
  p.setPen(ink);
  switch (command) {
    case CPropertiesWnd::kExpandAll:
      p.setBrush(Qt::white);
      p.drawRect(1, 1, 8, 8);
      p.drawLine(3, 5, 7, 5);
      p.drawLine(5, 3, 5, 7);
      for (int y = 11; y <= 14; y += 3) p.drawLine(5, y, 14, y);
      break;
    case CPropertiesWnd::kSortAlphabetic: {
      QFont f = p.font();
      f.setPixelSize(7);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRect(0, 0, 9, 8), Qt::AlignCenter, QStringLiteral("A"));
      p.drawText(QRect(0, 8, 9, 8), Qt::AlignCenter, QStringLiteral("Z"));
      p.drawLine(12, 2, 12, 14);
      p.drawLine(12, 14, 10, 11);
      p.drawLine(12, 14, 14, 11);
      break;
    }
    default:
      p.setBrush(highColor ? QColor(200, 205, 215) : QColor(192, 192, 192));
      p.drawRect(2, 2, 11, 11);
      break;
  }
  return QIcon(pm);
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CPropertiesWnd::CPropertiesWnd(int imageStyle, QWidget* parent) : QWidget(parent) {
  setObjectName("PropertiesBody");
  setMinimumSize(120, 80);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  m_pCombo = new QComboBox(this);
  m_pCombo->setObjectName("PropertiesObject");
  m_pCombo->addItems({QStringLiteral("Media document"), QStringLiteral("Channel 1, Primary"),
                      QStringLiteral("Channel 2, Assistant"), QStringLiteral("Channel 3, Auxiliary"),
                      QStringLiteral("Channel 4, Auxiliary")});
  m_pCombo->setCurrentIndex(0);
  m_pCombo->setMaxVisibleItems(10);
  // Choosing an entry brings its group into view and selects it.
  connect(m_pCombo, &QComboBox::activated, this, [this](int index) {
    // Entry 0 selects the document group, and entry n selects column 0 of kChannelData row n - 1,
    // so "Channel 3, Auxiliary" at index 3 selects kChannelData[2][0].
    const int group = index <= 0 ? kDocumentGroup : kChannelData[static_cast<std::size_t>(index - 1)][0];
    m_pGrid->Select(group);
  });
  layout->addWidget(m_pCombo);

  // The pane's own toolbar: its buttons are handled here, not by the frame.
  m_pToolBar = new QToolBar(this);
  m_pToolBar->setObjectName("PropertiesToolBar");
  m_pToolBar->setIconSize(QSize(16, 16));
  m_pToolBar->setMovable(false);
  m_pToolBar->setFloatable(false);
  // Images are drawn only for styles 1 to 3, and high-colour only for 2 and 3; any other style
  // gives buttons with no icon.
  const bool images = imageStyle >= 1 && imageStyle <= 3;
  const bool highColor = imageStyle == 2 || imageStyle == 3;
  const struct {
    int command;
    const char* tip;
  } buttons[] = {{kExpandAll, "Expand All"}, {kSortAlphabetic, "Alphabetical"}, {143, ""}, {144, ""}};
  for (const auto& b : buttons) {
    QAction* a = m_pToolBar->addAction(images ? ButtonImage(b.command, highColor) : QIcon(), tr(b.tip));
    // The command is stored in the action's data, which is how Button finds the action again.
    a->setData(b.command);
    a->setToolTip(tr(b.tip));
  }
  QAction* expand = Button(kExpandAll);
  connect(expand, &QAction::triggered, this, [this] { m_pGrid->ExpandAll(true); });
  QAction* sort = Button(kSortAlphabetic);
  sort->setCheckable(true);
  connect(sort, &QAction::triggered, this, [this] {
    m_pGrid->SetAlphabeticMode(!m_pGrid->IsAlphabeticMode());
    // The checked state is taken from the grid's mode after the toggle, so the button keeps
    // showing the grid's real order and not just the action's automatic toggle.
    Button(kSortAlphabetic)->setChecked(m_pGrid->IsAlphabeticMode());
  });
  // These two stand for nothing: they are not offered.
  for (const int unused : {143, 144}) {
    // Button returns null for an unknown command; these calls rely on 143 and 144 having been
    // added above.
    Button(unused)->setEnabled(false);
    Button(unused)->setVisible(false);
  }
  layout->addWidget(m_pToolBar);

  m_pGrid = new pq::CPropertyGrid(this);
  m_pGrid->setObjectName("PropertiesGrid");
  layout->addWidget(m_pGrid, 1);
  setFocusProxy(m_pGrid);
  ApplyGridFont();
}

QAction* CPropertiesWnd::Button(int command) const {
  for (QAction* a : m_pToolBar->actions())
    if (a->data().toInt() == command) return a;
  return nullptr;
}

void CPropertiesWnd::ApplyGridFont() {
  // The grid's font: the application's, with the size, weight and slant of
  // the menu font.
  const QFont menu = QApplication::font("QMenu");
  QFont font = QApplication::font();
  // QFont reports pixelSize as -1 when its size is given in points, so the menu font's size is
  // copied in whichever unit it uses.
  if (menu.pixelSize() > 0)
    font.setPixelSize(menu.pixelSize());
  else
    font.setPointSizeF(menu.pointSizeF());
  font.setWeight(menu.weight());
  font.setItalic(menu.italic());
  // The flag stops changeEvent from calling back into ApplyGridFont while the grid's font is being
  // set.
  m_bApplyingFont = true;
  m_pGrid->setFont(font);
  m_bApplyingFont = false;
}

void CPropertiesWnd::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The desktop's fonts changed: the application's font reaches the pane as
  // a font change.
  const bool fonts = event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange;
  if (fonts && !m_bApplyingFont) ApplyGridFont();
}

void CPropertiesWnd::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  m_pGrid->setFocus();
}

bool CPropertiesWnd::BuildPropertyGroups() {
  m_pGrid->RemoveAll();
  m_pGrid->AddGroup(kDocumentGroup, QStringLiteral("Media document"));
  m_pGrid->AddText(kDocumentTitle, QStringLiteral("Title"), QString(), QString(), kDocumentGroup);
  for (std::size_t ch = 0; ch < kChannelData.size(); ++ch) {
    const auto& row = kChannelData[ch];
    m_pGrid->AddGroup(row[0], QStringLiteral("Channel %1").arg(ch + 1));
    m_pGrid->AddText(row[1], QStringLiteral("Media source type"), QString(), QString(), row[0]);
    m_pGrid->AddText(row[2], QStringLiteral("Title"), QString(), QString(), row[0]);
    m_pGrid->AddText(row[3], QStringLiteral("Path"), QString(), QString(), row[0]);
    m_pGrid->AddText(row[4], QStringLiteral("Frame size, pixels"), QString(), QString(), row[0]);
  }
  // One document group with its title plus four channel groups of four properties each give 5
  // groups and 17 properties; any other count is reported as a failed build.
  return m_pGrid->GroupCount() == 5 && m_pGrid->PropertyCount() == 17;
}

bool CPropertiesWnd::FillDocumentProperties(const ZarnTypes::TExplorerDocInfo& info) {
  if (!m_pGrid->HasProperty(kDocumentTitle)) return false;
  m_pGrid->SetValue(kDocumentTitle, Text(info.sTitle));
  for (std::size_t ch = 0; ch < kChannelData.size(); ++ch) {
    const auto& row = kChannelData[ch];
    for (std::size_t i = 1; i < row.size(); ++i)
      if (!m_pGrid->HasProperty(row[i])) return false;
    static const ZarnTypes::TMediaSource kClosed;
    const ZarnTypes::TMediaSource& source = info.pSource[ch] ? *info.pSource[ch] : kClosed;
    std::string type;
    // A channel with no source shows as a default TMediaSource; when no name exists for its stream
    // type, the text depends on whether the source is open.
    if (!ZarnTypes::GetStreamTypeName(source.eStreamType, type))
      type = source.bOpen ? "Unknown stream type" : "Channel is closed";
    m_pGrid->SetValue(row[1], Text(type));
    m_pGrid->SetValue(row[2], Text(source.sDisplayPath));
    // An address is shown without its password.
    m_pGrid->SetValue(row[3], Text(AddressText::WithoutPassword(source.sPath)));
    // Width and height show only when the source has at least one picture, otherwise ( 0 , 0 ).
    const bool picture = source.nPictureCount > 0;
    m_pGrid->SetValue(
        row[4], QString::asprintf("( %d , %d )", picture ? source.nWidth : 0, picture ? source.nHeight : 0));
  }
  return true;
}

bool CPropertiesWnd::ShowDocumentProperties(const pq::TFrameNotice& notice) {
  if (notice.code != pq::FRAME_REQ_SHOW_PROPERTIES) return false;
  const std::int32_t* block = ZarnTypes::PropertiesNoticeBlock(notice);
  const ZarnTypes::TExplorerRequest* request = ZarnTypes::PropertiesNoticeRequest(notice);
  // The notice is taken only when entries 0, 2 and 3 of its block are all 1 and it carries
  // document info; otherwise the grid is left untouched.
  if (!block || block[0] != 1 || block[2] != 1 || block[3] != 1) return false;
  if (!request || !request->pInfo) return false;
  if (!m_bGridBuilt) {
    // A failed build empties the grid and leaves m_bGridBuilt false, so the next notice tries
    // again.
    if (!BuildPropertyGroups()) {
      m_pGrid->RemoveAll();
      return false;
    }
    m_bGridBuilt = true;
  }
  return FillDocumentProperties(*request->pInfo);
}

}  // namespace shell
