#pragma once
// The capture-format dialog of a capture device: the formats the device
// offers (width, height, pixel format, frame rate), the current one
// selected; the one chosen on OK becomes the device's format.

#include <QDialog>
#include <string>
#include <vector>

#include "io/dshow/capture/capture_properties.h"

class QTableWidget;

namespace ElementSettings {

class CCaptureFormatDialog : public QDialog {
  Q_OBJECT
 public:
  CCaptureFormatDialog(const std::string& deviceName, const std::vector<DVGraph::TCaptureFormat>& formats,
                       std::int32_t nCurrent, QWidget* parent = nullptr);
  // The selected row (-1: none).
  std::int32_t Chosen() const;
  void Choose(std::int32_t nRow);
  QTableWidget* Table() const { return m_pTable; }

 private:
  QTableWidget* m_pTable = nullptr;
};

}  // namespace ElementSettings
