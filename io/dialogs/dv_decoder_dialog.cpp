/*
 * Offers the DV decoder's four resolutions as radio buttons in one group, each labelled with the
 * frame size DvFrameSize gives for the stream's video system, and reports the checked one as its
 * kDvResolutionChoices value. The group title says PAL only for DV_SYSTEM_PAL; any other system is
 * titled NTSC.
 */
#include "io/dialogs/dv_decoder_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "io/dshow/capture/capture_properties.h"
#include "io/dshow/capture/capture_rules.h"

namespace ElementSettings {

CDvDecoderDialog::CDvDecoderDialog(std::int32_t nResolution, std::int32_t nVideoSystem, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("DV Video Decoder Properties"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(nVideoSystem == DVGraph::DV_SYSTEM_PAL ? tr("Display resolution (PAL)")
                                                                     : tr("Display resolution (NTSC)"),
                              this);
  auto* inner = new QVBoxLayout(group);
  const QString names[4] = {tr("Full"), tr("Half"), tr("Quarter"), tr("DC")};
  for (int i = 0; i < 4; ++i) {
    std::int32_t w = 0, h = 0;
    DVGraph::DvFrameSize(DVGraph::kDvResolutionChoices[i], nVideoSystem, &w, &h);
    m_pChoices[i] = new QRadioButton(QStringLiteral("%1 (%2 x %3)").arg(names[i]).arg(w).arg(h), group);
    // Only the button whose choice equals nResolution starts checked; a value matching none of the
    // four leaves every button unchecked.
    m_pChoices[i]->setChecked(DVGraph::kDvResolutionChoices[i] == nResolution);
    inner->addWidget(m_pChoices[i]);
  }
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

std::int32_t CDvDecoderDialog::Resolution() const {
  for (int i = 0; i < 4; ++i)
    if (m_pChoices[i]->isChecked()) return DVGraph::kDvResolutionChoices[i];
  // With no button checked, Resolution answers DV_RES_HALF.
  return DVGraph::DV_RES_HALF;
}

QRadioButton* CDvDecoderDialog::Choice(std::int32_t nResolution) const {
  for (int i = 0; i < 4; ++i)
    if (DVGraph::kDvResolutionChoices[i] == nResolution) return m_pChoices[i];
  return nullptr;
}

}  // namespace ElementSettings
