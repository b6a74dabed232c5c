// The round trip of the option pages through a real document: a table with
// one row per page, which the later pages extend. Per row the sheet its
// command opens is shown (not run modally) over a document whose channels
// hold distinct values; the test checks the controls, makes the row's
// edits, accepts, checks the document, opens the sheet again and checks the
// controls, closes the document and checks what it kept in TProgCfg, then
// writes the block into a settings file as the application does at exit,
// reads it back from the file and checks a new document.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/tovrin_app.h"
#include "document/doc_settings.h"
#include "document/zarn_controller_view.h"
#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "media/device_kinds.h"
#include "open_fixture.h"
#include "options/channel_radios.h"
#include "options/opts_app_look.h"
#include "options/opts_file_browsing.h"
#include "options/opts_jpeg.h"
#include "options/opts_mdi_tabs.h"
#include "options/opts_media_document.h"
#include "options/opts_msg_box.h"
#include "options/opts_open_media_source.h"
#include "options/opts_read_stream.h"
#include "options/opts_transform_2d.h"
#include "options/opts_video_pane.h"
#include "options/zarn_options.h"
#include "platform/byte_order.h"
#include "platform/qt/app_messages.h"
#include "platform/qt/property_grid.h"
#include "platform/qt/settings_store.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "shell/prog_cfg.h"
#include "shell/visual_manager.h"
#include "tests/support/message_fixture.h"

using namespace ZarnTypes;

namespace {

// The sheet a command opens, as the command builds it.
struct TOpener {
  UINT command;
  const char* caption;
  std::int32_t category;
};
constexpr TOpener kOpeners[] = {
    {shell::ID_FILE_PROPERTIES, "Document properties", OPTCAT_MEDIA_DOCUMENT},
    {shell::ID_TOOLS_OPTIONS, "Options", OPTCAT_DOCUMENT},
    {shell::ID_TRANSFORM_CUSTOM, "Options", OPTCAT_TRANSFORM_2D},
    {shell::ID_FILE_FILES_OF_TYPE, "Files of type", OPTCAT_FILES_OF_TYPE},
    {shell::ID_FILE_SORT_BY, "SortBy", OPTCAT_FILE_SORTING},
};

// One page's round trip.
struct TRoundTripRow {
  const char* name;
  UINT opener;
  OptsPage::TOptsPageKind page;
  // Gives the document distinct, non-default values per channel.
  std::function<void(ZarnDoc::CZarnDoc&, const std::string& folder)> prepare;
  // The controls show the document's values.
  std::function<void(OptsPage::COptsPage&, ZarnDoc::CZarnDoc&)> checkControls;
  // The user's edits, by control id ("IDC_<id>").
  std::function<void(OptsPage::COptsPage&)> edit;
  // What the document holds after OK.
  std::function<void(ZarnDoc::CZarnDoc&)> checkOwner;
  // The TProgCfg offsets the page's values are kept at (empty: not kept,
  // the block stays byte for byte as a document without the sheet leaves it).
  std::vector<std::size_t> keptAt;
  // What a new document takes from the re-read block.
  std::function<void(ZarnDoc::CZarnDoc&)> checkNewDocument;
};

std::string ChannelText(OptsPage::COptsPage& page, int channel) {
  auto& media = dynamic_cast<OptsMediaDocument::COptsMediaDocument&>(page);
  media.Selector()->Radio(channel)->click();
  return media.ChannelEdit()->toPlainText().toStdString();
}

// Four channels: three pictures of other sizes and a closed one.
void PrepareChannels(ZarnDoc::CZarnDoc& doc, const std::string& folder) {
  for (int ch = 0; ch < 3; ++ch) {
    const std::string file = folder + "/ch" + std::to_string(ch) + ".png";
    ASSERT_TRUE(
        open_test::ToImage(open_test::Pattern(8 + ch, 5 + 2 * ch)).save(QString::fromStdString(file), "PNG"));
    ASSERT_TRUE(doc.OpenSource(file, ch));
  }
}

// The video pane records a row starts from: every channel different, and
// values of the document's own that the page must carry back.
void PrepareVideoPanes(ZarnDoc::CZarnDoc& doc, const std::string&) {
  for (int ch = 0; ch < 4; ++ch) {
    TVideoPaneSettings& pane = doc.Settings().m_VideoPane[ch];
    pane.bFastStretch = ch % 2 == 0;
    pane.nViewMode = ch < 2 ? 3 : 4;
    pane.nPlayMode = ch % 2 == 1 ? 3 : 4;
    for (int i = 0; i < 3; ++i) pane.nValue[i] = 100 * (ch + 1) + i;
    pane.bFlag = ch != 2;
  }
}

// What the row's edits leave: every switch and slider of every channel
// turned over.
void ExpectEditedVideoPanes(const ZarnDoc::CZarnDoc& doc) {
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    const TVideoPaneSettings& pane = doc.Settings().m_VideoPane[ch];
    EXPECT_EQ(pane.bFastStretch, ch % 2 == 1);
    EXPECT_EQ(pane.nViewMode, ch < 2 ? 4 : 3);
    EXPECT_EQ(pane.nPlayMode, ch % 2 == 1 ? 4 : 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pane.nValue[i], 100 * (ch + 1) + i);
    EXPECT_EQ(pane.bFlag, ch != 2);
  }
}

std::vector<std::size_t> VideoPaneOffsets() {
  std::vector<std::size_t> at;
  for (std::size_t ch = 0; ch < 4; ++ch) {
    at.push_back(1600 + 28 * ch);
    for (std::size_t i = 4; i < 12; ++i) at.push_back(1600 + 28 * ch + i);
  }
  return at;
}

// --- Files of type, file sorting and read stream --------------------------

// The readers' files-of-type (or sort) modes; the choice page shows each
// channel's as its one set button (the button's id is `firstId` + mode).
std::vector<std::int32_t> ReaderModes(ZarnDoc::CZarnDoc& doc, bool files) {
  std::vector<std::int32_t> modes;
  for (int ch = 0; ch < 4; ++ch)
    modes.push_back(files ? doc.ChannelReader(ch).GetFileTypeMode() : doc.ChannelReader(ch).GetSortMode());
  return modes;
}
void CheckChoiceControls(OptsPage::COptsPage& page, ZarnDoc::CZarnDoc& doc, bool files) {
  auto& choice = dynamic_cast<OptsFileBrowsing::COptsChannelChoice&>(page);
  const int firstId = files ? OptsFileBrowsing::IDC_FILES_ALL - 1 : OptsFileBrowsing::IDC_SORT_NONE;
  const std::vector<std::int32_t> modes = ReaderModes(doc, files);
  for (int ch : {0, 1, 2, 3}) {
    choice.ChannelRadios()->Radio(ch)->click();
    EXPECT_TRUE(choice.Choice(firstId + modes[static_cast<std::size_t>(ch)])->isChecked()) << ch;
  }
}
void EditChoices(OptsPage::COptsPage& page, bool files, const std::vector<std::int32_t>& modes) {
  auto& choice = dynamic_cast<OptsFileBrowsing::COptsChannelChoice&>(page);
  const int firstId = files ? OptsFileBrowsing::IDC_FILES_ALL - 1 : OptsFileBrowsing::IDC_SORT_NONE;
  for (int ch : {2, 0, 3, 1}) {
    choice.ChannelRadios()->Radio(ch)->click();
    choice.Choice(firstId + modes[static_cast<std::size_t>(ch)])->click();
  }
}
void ExpectChoices(ZarnDoc::CZarnDoc& doc, bool files, const std::vector<std::int32_t>& modes) {
  EXPECT_EQ(ReaderModes(doc, files), modes);
}
std::vector<std::size_t> ChannelFilesOffsets(std::size_t within) {
  std::vector<std::size_t> at;
  for (std::size_t ch = 0; ch < 4; ++ch)
    for (std::size_t i = 0; i < 4; ++i) at.push_back(292 + 8 * ch + within + i);
  return at;
}
const std::vector<std::int32_t> kFilesBefore{2, 3, 4, 5}, kFilesAfter{4, 5, 1, 2};
const std::vector<std::int32_t> kSortBefore{1, 2, 0, 1}, kSortAfter{2, 0, 2, 1};

// Channels 1 and 3 hold webcams, 2 and 4 audio input devices (records set
// here; no device is needed). Every reader and the buffer get values of
// their own.
struct TReadStreamValues {
  std::int32_t start, stop;
  bool attach;
  std::int32_t channel, master;
};
const TReadStreamValues kReadStreamBefore[4] = {
    {1, 50, false, 3, 0}, {2, 51, true, 2, 1}, {3, 52, true, 1, 1}, {4, 53, false, -1, 0}};
// The webcams' attachments edited; channels 2 and 4 keep theirs.
const TReadStreamValues kReadStreamAfter[4] = {
    {100, 200, true, 1, 1}, {101, 201, true, 2, 1}, {102, 202, false, 3, 0}, {103, 203, false, -1, 0}};

void PrepareReadStream(ZarnDoc::CZarnDoc& doc, const std::string&) {
  for (int ch = 0; ch < 4; ++ch) {
    TMediaSource& source = doc.m_Source[ch];
    source.eStreamType = ST_SYSTEM_DEVICE;
    source.nDeviceCategory = ch % 2 == 0 ? SDC_VIDEO_INPUT : SDC_AUDIO_INPUT;
    source.nDeviceKind = ch % 2 == 0 ? SDC_WEBCAM : SDC_AUDIO_INPUT;
    source.sOwnerText = "/cfg/channel" + std::to_string(ch + 1) + ".ini";
    const TReadStreamValues& v = kReadStreamBefore[ch];
    ReadStream::CReadStream& reader = doc.ChannelReader(ch);
    reader.SetFrameRange(v.start, v.stop);
    reader.DeviceSettings().bAudioFromChannel = v.attach;
    reader.DeviceSettings().nAudioChannel = v.channel;
    reader.DeviceSettings().nDeviceValue1 = v.master;
  }
  doc.m_Engine.m_Dpb.m_nFrameCapacity = 40;
}

void CheckReadStreamControls(OptsPage::COptsPage& page, ZarnDoc::CZarnDoc& doc) {
  auto& rs = dynamic_cast<OptsReadStream::COptsReadStream&>(page);
  EXPECT_EQ(rs.FrameCacheEdit()->text().toInt(), doc.m_Engine.m_Dpb.m_nFrameCapacity);
  for (int ch : {0, 1, 2, 3}) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    rs.ChannelRadios()->Radio(ch)->click();
    ReadStream::CReadStream& reader = doc.ChannelReader(ch);
    EXPECT_EQ(rs.ConfigFileEdit()->text().toStdString(), doc.m_Source[ch].sOwnerText);
    EXPECT_EQ(rs.StartFrameEdit()->text().toInt(), reader.GetFirstFrame());
    EXPECT_EQ(rs.StopFrameEdit()->text().toInt(), reader.GetFrameLimit());
    EXPECT_EQ(rs.AudioGroupShown(), ch % 2 == 0);
    if (ch % 2 != 0) continue;
    EXPECT_EQ(rs.AttachBox()->isChecked(), reader.DeviceSettings().bAudioFromChannel);
    EXPECT_EQ(rs.AttachEdit()->text().toInt(), reader.DeviceSettings().nAudioChannel + 1);
    EXPECT_EQ(rs.MasterBox()->isChecked(), reader.DeviceSettings().nDeviceValue1 != 0);
  }
}

void EditReadStream(OptsPage::COptsPage& page) {
  auto& rs = dynamic_cast<OptsReadStream::COptsReadStream&>(page);
  for (int ch : {3, 0, 2, 1}) {
    rs.ChannelRadios()->Radio(ch)->click();
    const TReadStreamValues& v = kReadStreamAfter[ch];
    rs.StartFrameEdit()->setText(QString::number(v.start));
    rs.StopFrameEdit()->setText(QString::number(v.stop));
    if (ch % 2 != 0) continue;
    rs.AttachEdit()->setText(QString::number(v.channel + 1));
    if (rs.AttachBox()->isChecked() != v.attach) rs.AttachBox()->click();
    if (rs.MasterBox()->isChecked() != (v.master != 0)) rs.MasterBox()->click();
  }
  rs.FrameCacheEdit()->setText("45");
}

void ExpectReadStream(ZarnDoc::CZarnDoc& doc) {
  EXPECT_EQ(doc.m_Engine.m_Dpb.m_nFrameCapacity, 45);
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    const TReadStreamValues& v = kReadStreamAfter[ch];
    ReadStream::CReadStream& reader = doc.ChannelReader(ch);
    EXPECT_EQ(doc.m_Source[ch].sOwnerText, "/cfg/channel" + std::to_string(ch + 1) + ".ini");
    EXPECT_EQ(reader.GetFirstFrame(), v.start);
    EXPECT_EQ(reader.GetFrameLimit(), v.stop);
    EXPECT_EQ(reader.DeviceSettings().bAudioFromChannel, v.attach);
    EXPECT_EQ(reader.DeviceSettings().nAudioChannel, v.channel);
    EXPECT_EQ(reader.DeviceSettings().nDeviceValue1, v.master);
  }
}

// A new document keeps none of them: its readers and buffer start as made.
void ExpectReadStreamDefaults(ZarnDoc::CZarnDoc& doc) {
  EXPECT_EQ(doc.m_Engine.m_Dpb.m_nFrameCapacity, 30);
  for (int ch = 0; ch < 4; ++ch) {
    ReadStream::CReadStream& reader = doc.ChannelReader(ch);
    EXPECT_EQ(reader.GetFirstFrame(), 0) << ch;
    EXPECT_EQ(reader.GetFrameLimit(), 0) << ch;
    EXPECT_FALSE(reader.DeviceSettings().bAudioFromChannel) << ch;
    EXPECT_EQ(reader.DeviceSettings().nAudioChannel, -1) << ch;
    EXPECT_EQ(doc.m_Source[ch].sOwnerText, "") << ch;
  }
}

const std::vector<TRoundTripRow>& Rows() {
  static const std::vector<TRoundTripRow> rows = {
      {"media document changes nothing",
       shell::ID_FILE_PROPERTIES,
       OptsPage::PAGE_MEDIA_DOCUMENT,
       PrepareChannels,
       [](OptsPage::COptsPage& page, ZarnDoc::CZarnDoc& doc) {
         for (int ch = 0; ch < 3; ++ch) {
           const std::string text = ChannelText(page, ch);
           EXPECT_NE(text.find("Path:\t\t" + doc.m_Source[ch].sPath + "\n"), std::string::npos) << text;
           EXPECT_NE(
               text.find("Width, Height:\t" + std::to_string(8 + ch) + " x " + std::to_string(5 + 2 * ch)),
               std::string::npos)
               << text;
         }
         EXPECT_EQ(ChannelText(page, 3), "Media source type:\tNull stream\nTitle:\t\t\nPath:\t\t\n");
       },
       // Nothing on the page can be edited: the channels are only looked at.
       [](OptsPage::COptsPage& page) {
         for (int ch : {3, 1, 0}) ChannelText(page, ch);
       },
       [](ZarnDoc::CZarnDoc& doc) {
         for (int ch = 0; ch < 3; ++ch) {
           EXPECT_EQ(doc.m_Source[ch].nWidth, 8 + ch);
           EXPECT_TRUE(doc.m_Source[ch].bOpen);
         }
         EXPECT_FALSE(doc.m_Source[3].bOpen);
       },
       {},
       [](ZarnDoc::CZarnDoc& doc) {
         for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(doc.m_Source[ch].bOpen) << ch;
       }},
      {"video pane stretch modes per channel", shell::ID_TOOLS_OPTIONS, OptsPage::PAGE_VIDEO_PANE,
       PrepareVideoPanes,
       [](OptsPage::COptsPage& page, ZarnDoc::CZarnDoc& doc) {
         auto& pane = dynamic_cast<OptsVideoPane::COptsVideoPane&>(page);
         for (int ch : {0, 1, 2, 3}) {
           SCOPED_TRACE("channel " + std::to_string(ch));
           pane.ChannelRadios()->Radio(ch)->click();
           const TVideoPaneSettings& want = doc.Settings().m_VideoPane[ch];
           EXPECT_EQ(pane.FastStretchBox()->isChecked(), want.bFastStretch);
           EXPECT_EQ(pane.ViewSlider()->value(), want.nViewMode == 4 ? 1 : 0);
           EXPECT_EQ(pane.PlaySlider()->value(), want.nPlayMode == 4 ? 1 : 0);
         }
       },
       [](OptsPage::COptsPage& page) {
         auto& pane = dynamic_cast<OptsVideoPane::COptsVideoPane&>(page);
         for (int ch : {2, 0, 3, 1}) {
           pane.ChannelRadios()->Radio(ch)->click();
           pane.FastStretchBox()->click();
           pane.ViewSlider()->setValue(1 - pane.ViewSlider()->value());
           pane.PlaySlider()->setValue(1 - pane.PlaySlider()->value());
         }
       },
       ExpectEditedVideoPanes, VideoPaneOffsets(), ExpectEditedVideoPanes},
      {"transform 2D turns the ports, keeps nothing",
       shell::ID_TRANSFORM_CUSTOM,
       OptsPage::PAGE_TRANSFORM_2D,
       [](ZarnDoc::CZarnDoc& doc, const std::string& folder) {
         PrepareChannels(doc, folder);
         doc.TransformPane(1, 3, true);
       },
       [](OptsPage::COptsPage& page, ZarnDoc::CZarnDoc& doc) {
         auto& grid = dynamic_cast<OptsTransform2D::COptsTransform2D&>(page);
         for (int ch = 0; ch < 4; ++ch)
           EXPECT_EQ(grid.Items().Pending(ch), ch < 3 ? doc.m_VideoPortHub.Port(ch).Orientation() : 8) << ch;
       },
       [](OptsPage::COptsPage& page) {
         auto& grid = dynamic_cast<OptsTransform2D::COptsTransform2D&>(page);
         grid.Grid()->OnClick(0, 1);  // " Rotate right 90°", channel 1
         grid.Grid()->OnClick(2, 2);  // " Rotate 180°", channel 2
       },
       [](ZarnDoc::CZarnDoc& doc) {
         const std::int32_t want[4] = {6, 7, 0, 0};
         for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(doc.m_VideoPortHub.Port(ch).Orientation(), want[ch]) << ch;
       },
       {},
       [](ZarnDoc::CZarnDoc& doc) {
         for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(doc.m_VideoPortHub.Port(ch).Orientation(), 0) << ch;
       }},
      {"files of type per channel", shell::ID_FILE_FILES_OF_TYPE, OptsPage::PAGE_FILES_OF_TYPE,
       [](ZarnDoc::CZarnDoc& doc, const std::string&) {
         for (int ch = 0; ch < 4; ++ch) doc.ChannelReader(ch).SetFileTypeMode(kFilesBefore[ch]);
       },
       [](OptsPage::COptsPage& page, ZarnDoc::CZarnDoc& doc) { CheckChoiceControls(page, doc, true); },
       [](OptsPage::COptsPage& page) { EditChoices(page, true, kFilesAfter); },
       [](ZarnDoc::CZarnDoc& doc) { ExpectChoices(doc, true, kFilesAfter); }, ChannelFilesOffsets(0),
       [](ZarnDoc::CZarnDoc& doc) { ExpectChoices(doc, true, kFilesAfter); }},
      {"file sorting per channel", shell::ID_FILE_SORT_BY, OptsPage::PAGE_FILE_SORTING,
       [](ZarnDoc::CZarnDoc& doc, const std::string&) {
         for (int ch = 0; ch < 4; ++ch) doc.ChannelReader(ch).SetSortMode(kSortBefore[ch]);
       },
       [](OptsPage::COptsPage& page, ZarnDoc::CZarnDoc& doc) { CheckChoiceControls(page, doc, false); },
       [](OptsPage::COptsPage& page) { EditChoices(page, false, kSortAfter); },
       [](ZarnDoc::CZarnDoc& doc) { ExpectChoices(doc, false, kSortAfter); }, ChannelFilesOffsets(4),
       [](ZarnDoc::CZarnDoc& doc) { ExpectChoices(doc, false, kSortAfter); }},
      {"read stream every field, keeps nothing",
       shell::ID_TOOLS_OPTIONS,
       OptsPage::PAGE_READ_STREAM,
       PrepareReadStream,
       CheckReadStreamControls,
       EditReadStream,
       ExpectReadStream,
       {},
       ExpectReadStreamDefaults},
  };
  return rows;
}

class OptionsRoundTrip : public tovrin_test::TRecordedMessagesTest {};

const TOpener* OpenerOf(UINT command) {
  for (const TOpener& o : kOpeners)
    if (o.command == command) return &o;
  return nullptr;
}

// Shows the row's sheet over the document on its page; returns the page.
OptsPage::COptsPage* ShowSheet(ZarnOptions::CZarnOptions& sheet, OptsPage::TOptsPageKind kind) {
  sheet.OnInitDialog();
  sheet.show();
  QApplication::processEvents();
  OptsPage::COptsPage* page = sheet.Page(kind);
  for (std::size_t i = 0; page && i < sheet.Pages().size(); ++i)
    if (sheet.Pages()[i] == page) sheet.SetActivePage(static_cast<int>(i));
  return page;
}

// The settings block a document leaves when it closes, encoded.
std::vector<std::uint8_t> ClosedBlock(open_test::TSettingsApplication& app, doc_test::TDocumentWindow& w) {
  w.Doc().OnCloseDocument();
  return shell::EncodeProgCfg(app.cfg);
}

// The block as the application writes it at exit: marked saved, one binary
// value of the settings store, flushed to the file.
bool WriteSettingsFile(const QString& ini, shell::TProgCfg cfg) {
  cfg.savedMarker = 1;
  const std::vector<std::uint8_t> bytes = shell::EncodeProgCfg(cfg);
  platform::qt::CRegistryAccess store(ini);
  return store.WriteBinaryValue(kProgCfgKey, "ProgCfg", bytes.data(), bytes.size()) && store.Flush();
}

// The block as the next start reads it from the file (a store of its own).
bool ReadSettingsFile(const QString& ini, open_test::TSettingsApplication& app) {
  platform::qt::CRegistryAccess store(ini);
  std::vector<std::uint8_t> bytes;
  if (store.RewritePending() || !store.ReadBinaryValue(kProgCfgKey, "ProgCfg", bytes)) return false;
  if (!shell::DecodeProgCfg(bytes.data(), bytes.size(), app.cfg)) return false;
  app.settingsRead = app.cfg.savedMarker != 0;
  return true;
}

}  // namespace

TEST_F(OptionsRoundTrip, EveryRow) {
  for (const TRoundTripRow& row : Rows()) {
    SCOPED_TRACE(row.name);
    const TOpener* opener = OpenerOf(row.opener);
    ASSERT_NE(opener, nullptr);

    // What a document with the same channels leaves without the sheet.
    std::vector<std::uint8_t> untouched;
    {
      open_test::TSettingsApplication app;
      doc_test::TDocumentWindow w;
      row.prepare(w.Doc(), dir.Path().string());
      untouched = ClosedBlock(app, w);
    }

    std::vector<std::uint8_t> kept;
    {
      open_test::TSettingsApplication app;
      doc_test::TDocumentWindow w;
      ZarnDoc::CZarnDoc& doc = w.Doc();
      row.prepare(doc, dir.Path().string());
      {
        ZarnOptions::CZarnOptions sheet(opener->caption, doc.ControllerView(), opener->category);
        OptsPage::COptsPage* page = ShowSheet(sheet, row.page);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->InitResult());
        row.checkControls(*page, doc);
        row.edit(*page);
        sheet.AcceptSheet();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
      }
      row.checkOwner(doc);
      {
        ZarnOptions::CZarnOptions again(opener->caption, doc.ControllerView(), opener->category);
        OptsPage::COptsPage* page = ShowSheet(again, row.page);
        ASSERT_NE(page, nullptr);
        row.checkControls(*page, doc);
        again.reject();
      }
      kept = ClosedBlock(app, w);
    }
    ASSERT_EQ(kept.size(), untouched.size());
    // Every byte outside the row's offsets is as a document without the
    // sheet leaves it; with no offsets the whole block is.
    const std::set<std::size_t> keptAt(row.keptAt.begin(), row.keptAt.end());
    for (std::size_t at : keptAt) ASSERT_LT(at, kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!keptAt.count(i)) {
        EXPECT_EQ(kept[i], untouched[i]) << "TProgCfg byte " << i << " is not the row's to change";
      }
    }

    // The block written to a settings file and read back by a new start,
    // and a new document from what it read.
    const QString ini = QString::fromStdString((dir.Path() / (std::string(row.name) + ".ini")).string());
    shell::TProgCfg closed;
    ASSERT_TRUE(shell::DecodeProgCfg(kept.data(), kept.size(), closed));
    ASSERT_TRUE(WriteSettingsFile(ini, closed));
    open_test::TSettingsApplication app;
    ASSERT_TRUE(ReadSettingsFile(ini, app));
    EXPECT_TRUE(app.settingsRead) << "the file holds a saved block";
    std::vector<std::uint8_t> reread = shell::EncodeProgCfg(app.cfg);
    ASSERT_EQ(reread.size(), kept.size());
    ASSERT_FALSE(reread.empty());
    EXPECT_EQ(reread[0], 1) << "saved marker";
    reread[0] = kept[0];
    EXPECT_EQ(reread, kept) << "the file gives back the block byte for byte";
    doc_test::TDocumentWindow fresh;
    row.checkNewDocument(fresh.Doc());
  }
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

// --- the open-media-source page: the main frame keeps the switches ----------

namespace {

// A main frame over the application's records, as the application makes it.
struct TMainFrame {
  explicit TMainFrame(open_test::TSettingsApplication& app) : frame(app.state, app.cfg, &target) {
    EXPECT_TRUE(frame.LoadFrame());
  }
  ~TMainFrame() { shell::ApplyLook(13); }
  platform::qt::CCmdTarget target;
  MainFrame::CMainFrame frame;
};

OptsOpenMediaSource::COptsOpenMediaSource* ShowStartPlaying(ZarnOptions::CZarnOptions& sheet) {
  return dynamic_cast<OptsOpenMediaSource::COptsOpenMediaSource*>(
      ShowSheet(sheet, OptsPage::PAGE_OPEN_MEDIA_SOURCE));
}

std::array<std::uint8_t, 7> Boxes(OptsOpenMediaSource::COptsOpenMediaSource& page) {
  std::array<std::uint8_t, 7> out{};
  for (int i = 0; i < 7; ++i) out[static_cast<std::size_t>(i)] = page.Box(i)->isChecked() ? 1 : 0;
  return out;
}

constexpr std::array<std::uint8_t, 7> kStartPlayingBefore{1, 0, 1, 1, 0, 0, 1};
constexpr std::array<std::uint8_t, 7> kStartPlayingEdited{0, 1, 1, 1, 1, 0, 1};

}  // namespace

// Read, edit through the boxes, OK, the frame's switches, reopen, then
// TProgCfg 2160..2166 after the frame is gone, the settings file and a new
// start.
TEST_F(OptionsRoundTrip, StartPlayingSwitchesThroughTheMainFrame) {
  // What a frame and a document leave without the sheet.
  std::vector<std::uint8_t> untouched;
  {
    open_test::TSettingsApplication app;
    app.state.startPlaying = kStartPlayingBefore;
    {
      TMainFrame main(app);
      doc_test::TDocumentWindow w;
      w.Doc().OnCloseDocument();
    }
    untouched = shell::EncodeProgCfg(app.cfg);
  }

  std::vector<std::uint8_t> kept;
  {
    open_test::TSettingsApplication app;
    app.state.startPlaying = kStartPlayingBefore;
    {
      TMainFrame main(app);
      doc_test::TDocumentWindow w;
      ZarnDoc::CZarnDoc& doc = w.Doc();
      {
        ZarnOptions::CZarnOptions sheet("Options", doc.ControllerView(), OPTCAT_DOCUMENT);
        auto* page = ShowStartPlaying(sheet);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->InitResult());
        EXPECT_EQ(page->Owner(), &main.frame) << "the main window answers, not the document";
        EXPECT_EQ(Boxes(*page), kStartPlayingBefore);
        for (int i : {0, 1, 4}) page->Box(i)->click();
        sheet.AcceptSheet();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
      }
      EXPECT_EQ(app.state.startPlaying, kStartPlayingEdited);
      {
        ZarnOptions::CZarnOptions again("Options", doc.ControllerView(), OPTCAT_DOCUMENT);
        auto* page = ShowStartPlaying(again);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Boxes(*page), kStartPlayingEdited);
        again.reject();
      }
      doc.OnCloseDocument();
    }
    // The frame wrote its group back when it was destroyed.
    kept = shell::EncodeProgCfg(app.cfg);
  }
  ASSERT_EQ(kept.size(), untouched.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i >= 2160 && i <= 2166) {
      EXPECT_EQ(kept[i], kStartPlayingEdited[i - 2160]) << "TProgCfg byte " << i;
    } else {
      EXPECT_EQ(kept[i], untouched[i]) << "TProgCfg byte " << i << " is not the page's to change";
    }
  }

  // The settings file, and a new start's frame.
  const QString ini = QString::fromStdString((dir.Path() / "start-playing.ini").string());
  shell::TProgCfg closed;
  ASSERT_TRUE(shell::DecodeProgCfg(kept.data(), kept.size(), closed));
  ASSERT_TRUE(WriteSettingsFile(ini, closed));
  open_test::TSettingsApplication app;
  ASSERT_TRUE(ReadSettingsFile(ini, app));
  ASSERT_TRUE(app.settingsRead);
  TMainFrame main(app);
  EXPECT_EQ(app.state.startPlaying, kStartPlayingEdited);
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}

#if defined(TOVRIN_HAVE_MEDIA_GRAPH)
// The local-file switch set on the page: a media file opened into a new
// document starts playing (the main window's Start / Pause runs); cleared on
// the page, it does not.
TEST_F(OptionsRoundTrip, TheLocalFileSwitchOfThePageDecidesWhetherAnOpenedFilePlays) {
  if (!open_test::HaveTool("gst-launch-1.0")) GTEST_SKIP() << "needs gst-launch-1.0";
  const std::filesystem::path audio = dir.Path() / "start.wav";
  ASSERT_TRUE(open_test::RunTool(
      "gst-launch-1.0 -q -e audiotestsrc num-buffers=10 ! audio/x-raw,rate=48000,channels=2 ! audioconvert ! "
      "audio/x-raw,format=S16LE ! wavenc ! filesink location=" +
      tovrin_test::Quote(audio)));

  open_test::TSettingsApplication app;
  TMainFrame main(app);
  int starts = 0;
  main.target.OnCommand(shell::ID_NAVIGATE_START_PAUSE, [&starts] { ++starts; });
  main.target.OnUpdate(shell::ID_NAVIGATE_START_PAUSE, [](platform::qt::TCmdUI& ui) { ui.Enable(true); });

  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "switch set" : "switch cleared");
    doc_test::TDocumentWindow w;
    {
      ZarnOptions::CZarnOptions sheet("Options", w.Doc().ControllerView(), OPTCAT_DOCUMENT);
      auto* page = ShowStartPlaying(sheet);
      ASSERT_NE(page, nullptr);
      if (page->Box(0)->isChecked() != on) page->Box(0)->click();
      sheet.AcceptSheet();
    }
    ASSERT_EQ(app.state.startPlaying[0], on ? 1 : 0);
    const int before = starts;
    ZarnDoc::CZarnDoc document;
    open_test::PreparePorts(document);
    ASSERT_TRUE(document.OnOpenDocument(audio.string()));
    if (on) {
      EXPECT_TRUE(doc_test::RunUntil([&] { return starts == before + 1; }));
    }
    // What the open posted has run by now.
    QApplication::processEvents();
    EXPECT_EQ(starts, before + (on ? 1 : 0));
  }
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}
#endif
// --- the Customize pages: their settings live in the main frame --------------
// Per row the Customize sheet is shown over a main frame, the page's edits
// are accepted, the frame's members are checked, the sheet is opened again,
// the frame is destroyed (it hands its group back into TProgCfg), and the
// block goes through a settings file into a new frame, whose page shows the
// edits again. What the frame does with the values (applying them) is not
// looked at here.

namespace {

// An application with a main frame over its records (the settings block
// starts as `saved`).
struct TCustomizeFrame {
  explicit TCustomizeFrame(const shell::TProgCfg& saved = {}) {
    cfg = saved;
    app.settingsRead = saved.savedMarker != 0;
    frame = std::make_unique<MainFrame::CMainFrame>(state, cfg, &commands);
    frame->LoadFrame();
  }
  // The block with the frame's group, as the frame leaves it when it goes.
  shell::TProgCfg Close() {
    frame.reset();
    return cfg;
  }
  open_test::TSettingsApplication app;
  shell::TShellState& state = app.state;
  shell::TProgCfg& cfg = app.cfg;
  platform::qt::CCmdTarget commands;
  std::unique_ptr<MainFrame::CMainFrame> frame;
};

// What the frame had in force when it went: the application's state and
// the tab mode of its document area (the frame clears its changed marks once
// it has applied what they mark).
struct TInForce {
  shell::TShellState state;
  int tabMode = 0;
};

struct TCustomizeRow {
  const char* name;
  OptsPage::TOptsPageKind page;
  std::function<void(TCustomizeFrame&)> prepare;
  // The controls as the page opens on the prepared frame.
  std::function<void(OptsPage::COptsPage&)> checkRead;
  std::function<void(OptsPage::COptsPage&)> edit;
  // What the frame stores at OK.
  std::function<void(TCustomizeFrame&)> checkOwner;
  // The controls showing the edits (reopened; after a restart when the
  // settings are kept).
  std::function<void(OptsPage::COptsPage&)> checkEdited;
  // The TProgCfg offsets the edits are kept at; none: not kept past the run.
  std::vector<std::size_t> keptAt;
  // The block the frame left, with what was in force when it went.
  std::function<void(const shell::TProgCfg&, const TInForce&)> checkKept;
};

OptsAppLook::COptsAppLook& LookPage(OptsPage::COptsPage& page) {
  return dynamic_cast<OptsAppLook::COptsAppLook&>(page);
}

OptsMsgBox::COptsMsgBox& MsgBoxPage(OptsPage::COptsPage& page) {
  return dynamic_cast<OptsMsgBox::COptsMsgBox&>(page);
}

platform::qt::CPropertyGrid& TabsGrid(OptsPage::COptsPage& page) {
  platform::qt::CPropertyGrid* grid = dynamic_cast<OptsMDITabs::COptsMDITabs&>(page).Grid();
  EXPECT_NE(grid, nullptr);
  return *grid;
}

// The user picks an entry of a list property with the keyboard.
void PickInGrid(platform::qt::CPropertyGrid& grid, int id, const QString& text) {
  ASSERT_TRUE(grid.Select(id));
  QComboBox* list = grid.ListEditor();
  const int want = list->findText(text);
  ASSERT_GE(want, 0);
  for (int guard = 0; list->currentIndex() != want && guard < 10; ++guard) {
    QKeyEvent key(QEvent::KeyPress, list->currentIndex() < want ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(list, &key);
  }
}

std::vector<std::size_t> OffsetRange(std::size_t first, std::size_t last) {
  std::vector<std::size_t> at;
  for (std::size_t i = first; i <= last; ++i) at.push_back(i);
  return at;
}

constexpr std::array<std::int32_t, 13> kEditedTabs = {1, 1, 1, 4, 0, 1, 1, 1, 1, 3, 1, 1, 1};

const std::vector<TCustomizeRow>& CustomizeRows() {
  static const std::vector<TCustomizeRow> rows = {
      {"application look", OptsPage::PAGE_APP_LOOK, [](TCustomizeFrame& f) { f.state.lookId = 4; },
       [](OptsPage::COptsPage& p) {
         EXPECT_EQ(LookPage(p).LookCombo()->currentText().toStdString(), "MSO XP");
         EXPECT_FALSE(LookPage(p).ResetBox()->isChecked());
       },
       [](OptsPage::COptsPage& p) {
         QComboBox* combo = LookPage(p).LookCombo();
         combo->setCurrentIndex(combo->findText("MSVS 2005"));
       },
       [](TCustomizeFrame& f) {
         EXPECT_EQ(f.state.lookId, 11);
         EXPECT_EQ(f.state.lookChanged, 1);
         EXPECT_EQ(f.state.resetLayoutAtExit, 0);
       },
       [](OptsPage::COptsPage& p) {
         EXPECT_EQ(LookPage(p).LookCombo()->currentText().toStdString(), "MSVS 2005");
       },
       OffsetRange(2148, 2152),
       [](const shell::TProgCfg& cfg, const TInForce& in) {
         EXPECT_EQ(cfg.lookId, 11);
         // Set by the page; cleared only once the frame applied the look.
         EXPECT_EQ(cfg.lookChanged, in.state.lookChanged);
       }},
      {"reset the layout at exit",
       OptsPage::PAGE_APP_LOOK,
       [](TCustomizeFrame&) {},
       [](OptsPage::COptsPage& p) {
         EXPECT_EQ(LookPage(p).LookCombo()->currentText().toStdString(), "Tovrin 2012 : White Night");
         EXPECT_FALSE(LookPage(p).ResetBox()->isChecked());
       },
       [](OptsPage::COptsPage& p) { LookPage(p).ResetBox()->click(); },
       [](TCustomizeFrame& f) {
         EXPECT_EQ(f.state.resetLayoutAtExit, 1);
         EXPECT_EQ(f.state.lookId, 13);
         EXPECT_EQ(f.state.lookChanged, 0);
       },
       [](OptsPage::COptsPage& p) { EXPECT_TRUE(LookPage(p).ResetBox()->isChecked()); },
       {},
       [](const shell::TProgCfg&, const TInForce&) {}},
      {"MDI tabs", OptsPage::PAGE_MDI_TABS, [](TCustomizeFrame&) {},
       [](OptsPage::COptsPage& p) {
         platform::qt::CPropertyGrid& grid = TabsGrid(p);
         EXPECT_EQ(grid.ValueText(0).toStdString(), "MDI Tabbed Groups");
         EXPECT_EQ(grid.ValueText(3).toStdString(), "VS-2005");
         EXPECT_EQ(grid.ValueText(5).toStdString(), "False");
         EXPECT_EQ(grid.ValueText(9).toStdString(), "0");
       },
       [](OptsPage::COptsPage& p) {
         platform::qt::CPropertyGrid& grid = TabsGrid(p);
         PickInGrid(grid, 0, "MDI Tabs (Standard)");
         ASSERT_TRUE(grid.Select(5));
         grid.BooleanEditor()->click();
         ASSERT_TRUE(grid.Select(9));
         for (int i = 0; i < 3; ++i) grid.IntegerEditor()->stepUp();
         PickInGrid(grid, 3, "OneNote");
       },
       [](TCustomizeFrame& f) {
         EXPECT_EQ(f.frame->MdiTabSettings(), kEditedTabs);
         // The reset byte as the frame gives it to the next read.
         std::array<std::uint8_t, 64> block{};
         platform::StoreLE32(block.data(), OPTS_XCHG_READ);
         platform::qt::SendAppMessageWithRecord(f.frame.get(), platform::qt::WM_APP_OPTS_MDI_TABS, 0,
                                                platform::qt::RecordParam(block.data()));
         EXPECT_EQ(block[4], 1);
         EXPECT_EQ(block[60], 1);
       },
       [](OptsPage::COptsPage& p) {
         platform::qt::CPropertyGrid& grid = TabsGrid(p);
         EXPECT_EQ(grid.ValueText(0).toStdString(), "MDI Tabs (Standard)");
         EXPECT_EQ(grid.ValueText(3).toStdString(), "OneNote");
         EXPECT_EQ(grid.ValueText(5).toStdString(), "True");
         EXPECT_EQ(grid.ValueText(9).toStdString(), "3");
       },
       OffsetRange(2092, 2145),
       [](const shell::TProgCfg& cfg, const TInForce& in) {
         EXPECT_EQ(cfg.mdiTabs, kEditedTabs);
         EXPECT_EQ(cfg.resetChildWindows, 1);
         // Set by the page and kept until the frame applied the settings
         // (one row of tabs where it had tabbed groups).
         EXPECT_EQ(cfg.mdiTabsChanged, in.tabMode == 1 ? 0 : 1);
       }},
      {"message boxes", OptsPage::PAGE_MSG_BOX,
       [](TCustomizeFrame& f) {
         f.cfg.optionFlags = 0x105;
         f.cfg.optionResetMask = 0x100;
       },
       [](OptsPage::COptsPage& p) {
         EXPECT_FALSE(MsgBoxPage(p).NowBox()->isChecked());
         EXPECT_TRUE(MsgBoxPage(p).AtStartBox()->isChecked()) << "the mask is not 0";
       },
       [](OptsPage::COptsPage& p) {
         MsgBoxPage(p).NowBox()->click();
         MsgBoxPage(p).AtStartBox()->click();
         MsgBoxPage(p).AtStartBox()->click();
       },
       [](TCustomizeFrame& f) {
         EXPECT_EQ(f.cfg.optionFlags, 0u);
         EXPECT_EQ(f.cfg.optionResetMask, 0x101u);
       },
       [](OptsPage::COptsPage& p) {
         EXPECT_FALSE(MsgBoxPage(p).NowBox()->isChecked());
         EXPECT_TRUE(MsgBoxPage(p).AtStartBox()->isChecked());
       },
       OffsetRange(20, 27),
       [](const shell::TProgCfg& cfg, const TInForce&) {
         EXPECT_EQ(cfg.optionFlags, 0u);
         EXPECT_EQ(cfg.optionResetMask, 0x101u);
       }},
  };
  return rows;
}

}  // namespace

TEST_F(OptionsRoundTrip, CustomizePagesKeepTheirSettingsInTheMainFrame) {
  for (const TCustomizeRow& row : CustomizeRows()) {
    SCOPED_TRACE(row.name);
    // What a frame leaves without the sheet.
    const std::vector<std::uint8_t> untouched = [&] {
      TCustomizeFrame f;
      row.prepare(f);
      return shell::EncodeProgCfg(f.Close());
    }();

    TCustomizeFrame f;
    row.prepare(f);
    {
      ZarnOptions::CZarnOptions sheet("Options: Customize", f.frame.get(), OPTCAT_CUSTOMIZE);
      OptsPage::COptsPage* page = ShowSheet(sheet, row.page);
      ASSERT_NE(page, nullptr);
      ASSERT_TRUE(page->InitResult());
      row.checkRead(*page);
      row.edit(*page);
      sheet.AcceptSheet();
      EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
    row.checkOwner(f);
    {
      ZarnOptions::CZarnOptions again("Options: Customize", f.frame.get(), OPTCAT_CUSTOMIZE);
      OptsPage::COptsPage* page = ShowSheet(again, row.page);
      ASSERT_NE(page, nullptr);
      row.checkEdited(*page);
      again.reject();
    }
    const TInForce inForce{f.state, f.frame->MdiClient()->TabMode()};
    const shell::TProgCfg closed = f.Close();
    row.checkKept(closed, inForce);
    const std::vector<std::uint8_t> kept = shell::EncodeProgCfg(closed);
    ASSERT_EQ(kept.size(), untouched.size());
    const std::set<std::size_t> keptAt(row.keptAt.begin(), row.keptAt.end());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (!keptAt.count(i)) {
        EXPECT_EQ(kept[i], untouched[i]) << "TProgCfg byte " << i << " is not the row's to change";
      }
    }

    // A restart: the block through a settings file into a new frame.
    const QString ini = QString::fromStdString((dir.Path() / (std::string(row.name) + ".ini")).string());
    ASSERT_TRUE(WriteSettingsFile(ini, closed));
    open_test::TSettingsApplication reread;
    ASSERT_TRUE(ReadSettingsFile(ini, reread));
    EXPECT_EQ(shell::EncodeProgCfg(reread.cfg).size(), kept.size());
    TCustomizeFrame restarted(reread.cfg);
    ZarnOptions::CZarnOptions sheet("Options: Customize", restarted.frame.get(), OPTCAT_CUSTOMIZE);
    OptsPage::COptsPage* page = ShowSheet(sheet, row.page);
    ASSERT_NE(page, nullptr);
    if (!row.keptAt.empty()) {
      row.checkEdited(*page);
    } else {
      row.checkRead(*page);
    }
    sheet.reject();
  }
  shell::ApplyLook(13);
  EXPECT_TRUE(sink.Texts().empty()) << sink.Texts().front();
}
