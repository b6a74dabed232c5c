#pragma once
// The "Full screen" dialog (View "Full screen options", Ctrl+F11): the twelve
// switches of full-screen mode, read from and written to its owner through
// WM_APP_OPTS_FULLSCREEN.

#include <QDialog>

#include <array>
#include <cstddef>
#include <cstdint>

class QCheckBox;
class QPushButton;

namespace OptsFullScreen {

// The block of WM_APP_OPTS_FULLSCREEN (wParam 0).
struct TFullScreenExchange {
  std::int32_t op = 0;  // 1 read, 2 write
  std::uint8_t answered = 0;
  std::uint8_t switches[12] = {};
};
static_assert(offsetof(TFullScreenExchange, answered) == 4);
static_assert(offsetof(TFullScreenExchange, switches) == 5);

// The control of each switch, in switch order.
inline constexpr std::array<int, 12> kSwitchControls{1633, 1634, 1642, 1635, 1636, 1637,
                                                     1638, 1639, 1640, 1641, 1643, 1631};
inline constexpr int kResetButton = 1644;

inline constexpr const char* kNotAvailable = "Configuration data for a full screen mode are not available.";
inline constexpr const char* kCannotSet = "Configuration data for a full screen mode can not be set";

class COptsFullScreen : public QDialog {
  Q_OBJECT
 public:
  // `parent` is also the owner that answers the exchange.
  explicit COptsFullScreen(QWidget* parent);

  // After the dialog: whether any of switches 1..11 changed.
  bool Changed() const { return m_bChanged; }
  // The box of a switch 0..11, the box of a control id, and Reset.
  QCheckBox* Box(int index) const { return m_boxes[static_cast<std::size_t>(index)]; }
  QCheckBox* BoxById(int controlId) const;
  QPushButton* ResetButton() const { return m_reset; }

  // Reads the switches from the owner and fills the boxes; false (after the
  // message) when the owner does not answer.
  bool OnInitDialog();
  int exec() override;
  void accept() override;
  void OnReset();

 private:
  void UpdateEnabling(bool automatic);

  QWidget* m_owner;
  std::array<QCheckBox*, 12> m_boxes{};
  QPushButton* m_reset = nullptr;
  std::array<std::uint8_t, 12> m_read{};
  bool m_bChanged = false;
  bool m_bInitDone = false;
};

}  // namespace OptsFullScreen
