#pragma once
// The "Files of Type" and "File sorting" pages: per channel, which files of
// the folder of the file shown the media-source list walk (First, Next,
// Previous, Last in the "View" mode) visits, and in which order. Each page
// reads the four channels' values when it opens, shows one channel at a
// time and sends all four back on OK, also from a read-only sheet (there
// the page is disabled, so it hands back what it read).

#include <QString>

#include <cstdint>
#include <vector>

#include "options/opts_file_browsing_exchange.h"
#include "options/opts_page.h"

class QLabel;
class QRadioButton;

namespace OptsPage {
class CChannelRadios;
}

namespace OptsFileBrowsing {

// One choice of a page: its radio button's id and text and its value.
struct TChoice {
  int id;
  const char* text;
  std::int32_t value;
};

// What the two pages share: a prompt, the channel radios and one group of
// choices.
class COptsChannelChoice : public OptsPage::COptsPage {
  Q_OBJECT
 public:
  void OnOK() override;

  int CurrentChannel() const { return m_nChannel; }
  OptsPage::CChannelRadios* ChannelRadios() const { return m_pChannels; }
  QLabel* Prompt() const { return m_pPrompt; }
  // The radio button of a choice's id, or null.
  QRadioButton* Choice(int id) const;
  // The four channels' values as the page holds them (as read, with every
  // channel shown so far taken from the buttons when it was left).
  const std::int32_t* Values() const { return m_values; }

 protected:
  // `fallback`: the value stored when no button is set.
  COptsChannelChoice(const QString& label, const QString& prompt, int promptId, int groupId,
                     std::vector<TChoice> choices, std::int32_t fallback, QWidget* parent);

  bool OnInitDialog() override;
  bool WritesWhenReadOnly() const override { return true; }

  // The owner's side: read the four values into `values`, or send them;
  // true when the owner answered.
  virtual bool ReadValues(std::int32_t (&values)[4]) = 0;
  virtual void WriteValues(const std::int32_t (&values)[4]) = 0;

 private:
  void LoadChannel(int channel);
  void StoreChannel(int channel);

  std::vector<TChoice> m_Choices;
  std::vector<QRadioButton*> m_Buttons;
  std::int32_t m_nFallback;
  std::int32_t m_values[4] = {};
  int m_nChannel = 0;
  QLabel* m_pPrompt = nullptr;
  OptsPage::CChannelRadios* m_pChannels = nullptr;
};

// Control ids of the "Files of Type" page.
inline constexpr int IDC_FILES_ALL = 1472;
inline constexpr int IDC_FILES_VIDEO = 1473;
inline constexpr int IDC_FILES_GRAPHICS = 1474;
inline constexpr int IDC_FILES_AUDIO = 1475;
inline constexpr int IDC_FILES_LAST_SELECTED = 1476;

class COptsFilesOfType : public COptsChannelChoice {
  Q_OBJECT
 public:
  static constexpr const char* kReadFailed =
      "Configuration data for 'Files of type' option dialog are not available";
  static constexpr const char* kWriteFailed =
      "Configuration data for 'Files of type' option dialog can not be set";

  explicit COptsFilesOfType(QWidget* parent = nullptr);
  ~COptsFilesOfType() override;

 protected:
  bool ReadValues(std::int32_t (&values)[4]) override;
  void WriteValues(const std::int32_t (&values)[4]) override;

 private:
  ZarnTypes::TFilesOfTypeExchange m_Block;
};

// Control ids of the "File sorting" page.
inline constexpr int IDC_SORT_NONE = 1623;
inline constexpr int IDC_SORT_TEXT = 1624;
inline constexpr int IDC_SORT_NATURAL = 1625;

class COptsFileSorting : public COptsChannelChoice {
  Q_OBJECT
 public:
  static constexpr const char* kReadFailed =
      "Configuration data for 'File sorting' option dialog are not available";
  static constexpr const char* kWriteFailed =
      "Configuration data for 'File sorting' option dialog can not be set";

  explicit COptsFileSorting(QWidget* parent = nullptr);
  ~COptsFileSorting() override;

 protected:
  bool ReadValues(std::int32_t (&values)[4]) override;
  void WriteValues(const std::int32_t (&values)[4]) override;

 private:
  ZarnTypes::TFileSortingExchange m_Block;
};

}  // namespace OptsFileBrowsing
