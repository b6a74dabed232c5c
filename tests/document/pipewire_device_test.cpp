// PipeWire virtual cameras (on the test program's private PipeWire, a fresh
// camera for each test) listed by the Open Media Device dialog and opened
// into a document's channels, played by the engine.

#include <gtest/gtest.h>

#include <QComboBox>
#include <algorithm>
#include <memory>
#include <set>

#include "document/zarn_doc.h"
#include "document_fixture.h"
#include "io/dialogs/open_media_device_dialog.h"
#include "media/device_kinds.h"
#include "open_fixture.h"
#include "tests/capture/test_devices.h"
#include "tests/support/message_fixture.h"
#include "tests/support/pipewire/pipewire_fixture.h"
#include "tests/support/test_support.h"

using namespace ZarnTypes;

namespace {

class PipeWireDeviceTest : public tovrin_test::TRecordedMessagesTest {
 protected:
  void SetUp() override {
    const TestPipeWire::CPrivatePipeWire& pipewire = TestPipeWire::Shared();
    ASSERT_TRUE(pipewire.Error().empty()) << pipewire.Error();
    open_test::PreparePorts(doc);
  }
  void TearDown() override {
    if (doc.m_Engine.IsRunning()) {
      doc.m_Engine.StopPlaying();
      doc_test::RunUntil([this] { return !doc.m_Engine.IsRunning(); });
    }
    doc.Dialogs().deviceDialog = nullptr;
  }
  // Fresh cameras of 320 x 240 at 25 frames per second, served by one
  // process; their names (none when they could not be started).
  std::vector<std::string> StartCameras(int n) {
    std::vector<TestPipeWire::TCameraSpec> specs(static_cast<std::size_t>(n));
    for (TestPipeWire::TCameraSpec& spec : specs) spec.name = TestPipeWire::FreshName("PipeWire Doc Camera");
    camera = std::make_unique<TestPipeWire::CCamera>(specs);
    return camera->Started() ? camera->Names() : std::vector<std::string>();
  }

  // The cameras outlive the document's sessions on them.
  std::unique_ptr<TestPipeWire::CCamera> camera;
  ZarnDoc::CZarnDoc doc;
};

TEST_F(PipeWireDeviceTest, TheDialogListsEveryOneOfTwentyOneCameras) {
  const std::vector<std::string> names = StartCameras(21);
  ASSERT_EQ(names.size(), 21u) << "a camera's pipeline did not start";
  ASSERT_FALSE(camera->WaitAllListed().empty()) << "the platform never listed all 21";
  std::vector<QString> listed;
  bool shown = false;
  doc.Dialogs().deviceDialog = [&](OpenDevice::COpenDevice& dialog) {
    shown = true;
    dialog.Initialise();
    for (int i = 0; i < dialog.DeviceList()->count(); ++i) listed.push_back(dialog.DeviceList()->itemText(i));
    dialog.reject();
    return false;
  };
  doc.OnFileOpenDevice();
  ASSERT_TRUE(shown);
  // Each camera once, under its own name.
  for (const std::string& name : names) {
    const QString wanted = QString::fromStdString(name);
    const auto n = std::count_if(listed.begin(), listed.end(), [&](const QString& item) {
      return item == wanted || item.endsWith(" " + wanted) || item.endsWith("\t" + wanted);
    });
    EXPECT_EQ(n, 1) << name;
  }
  EXPECT_FALSE(doc.m_Source[0].bOpen);
}

}  // namespace
