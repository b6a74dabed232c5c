/*
 * Shows a capture device's formats in a read-only, single-selection table of width, height, pixel
 * format and frame rate, one row per format, and reports the selected row as the chosen format's
 * index. The constructor fills the table and selects the current row through Choose; OK, Cancel or
 * a double-click on a cell closes the dialog, and the caller reads Chosen afterwards.
 */
#include "io/dialogs/capture_format_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ElementSettings {

namespace {

// Frame rate as text: "-" when either part is zero or negative, a whole number when the numerator
// divides evenly (30/1 gives "30"), otherwise two decimals (30000/1001 gives "29.97").
QString RateText(const DVGraph::TCaptureFormat& format) {
  if (format.nFpsNumerator <= 0 || format.nFpsDenominator <= 0) return QStringLiteral("-");
  if (format.nFpsNumerator % format.nFpsDenominator == 0)
    return QString::number(format.nFpsNumerator / format.nFpsDenominator);
  return QString::number(static_cast<double>(format.nFpsNumerator) / format.nFpsDenominator, 'f', 2);
}

}  // namespace

CCaptureFormatDialog::CCaptureFormatDialog(const std::string& deviceName,
                                           const std::vector<DVGraph::TCaptureFormat>& formats,
                                           std::int32_t nCurrent, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("Capture Format"));
  auto* layout = new QVBoxLayout(this);
  auto* device = new QLabel(tr("Formats of %1:").arg(QString::fromStdString(deviceName)), this);
  layout->addWidget(device);
  // One row per format in the vector's order, so a row number is also the index into formats that
  // Chosen answers.
  m_pTable = new QTableWidget(static_cast<int>(formats.size()), 4, this);
  m_pTable->setHorizontalHeaderLabels({tr("Width"), tr("Height"), tr("Format"), tr("Frames/s")});
  m_pTable->verticalHeader()->setVisible(false);
  m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int row = 0; row < static_cast<int>(formats.size()); ++row) {
    const DVGraph::TCaptureFormat& f = formats[static_cast<std::size_t>(row)];
    const QString cells[4] = {QString::number(f.nWidth), QString::number(f.nHeight),
                              QString::fromStdString(f.format), RateText(f)};
    for (int col = 0; col < 4; ++col) {
      auto* item = new QTableWidgetItem(cells[col]);
      // Column 2, the pixel format's name, is left-aligned; the three numeric columns are
      // right-aligned.
      item->setTextAlignment(col == 2 ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                      : Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      m_pTable->setItem(row, col, item);
    }
  }
  m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  layout->addWidget(m_pTable);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double-click accepts like OK, with the row under the click selected as the chosen one.
  connect(m_pTable, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
  layout->addWidget(buttons);
  // A negative current index falls back to row 0; an index past the last row, or an empty list,
  // clears the selection, so Chosen answers -1.
  Choose(nCurrent >= 0 ? nCurrent : 0);
  // Room for a few rows and every column's title; longer lists scroll.
  const int rows = std::clamp(static_cast<int>(formats.size()), 4, 12);
  // Height of the header plus the row count clamped to 4..12 rows, plus 4 pixels: 2 formats still
  // get room for 4 rows, 30 formats get 12 and scroll.
  m_pTable->setMinimumHeight(m_pTable->horizontalHeader()->sizeHint().height() +
                             rows * m_pTable->verticalHeader()->defaultSectionSize() + 4);
  setMinimumWidth(420);
}

std::int32_t CCaptureFormatDialog::Chosen() const {
  const QList<QTableWidgetItem*> selected = m_pTable->selectedItems();
  // Rows are selected whole and one at a time, so every selected item lies in the same row and the
  // first one's row is the answer.
  return selected.isEmpty() ? -1 : selected.front()->row();
}

void CCaptureFormatDialog::Choose(std::int32_t nRow) {
  // Any row outside the table clears the selection rather than selecting nothing in particular.
  if (nRow < 0 || nRow >= m_pTable->rowCount()) {
    m_pTable->clearSelection();
    return;
  }
  m_pTable->selectRow(nRow);
}

}  // namespace ElementSettings
