#pragma once
// The DV decoder's dialog: the picture size it decodes a camcorder's video
// in, one of the four resolutions (full, half, quarter, DC) with its frame
// size in the stream's video system.

#include <QDialog>
#include <cstdint>

class QRadioButton;

namespace ElementSettings {

class CDvDecoderDialog : public QDialog {
  Q_OBJECT
 public:
  // nResolution 1000..1003; nVideoSystem 2000 (NTSC) or 2001 (PAL).
  CDvDecoderDialog(std::int32_t nResolution, std::int32_t nVideoSystem, QWidget* parent = nullptr);
  std::int32_t Resolution() const;
  QRadioButton* Choice(std::int32_t nResolution) const;

 private:
  QRadioButton* m_pChoices[4] = {};
};

}  // namespace ElementSettings
