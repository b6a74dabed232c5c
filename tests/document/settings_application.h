#pragma once
// The application object of document tests and benchmarks: it holds the
// settings records a document copies when it is made and registers itself
// as the application while it lives. Without Google Test, so that the
// benchmarks can use it too.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/application.h"

namespace open_test {

class TSettingsApplication : public shell::IApplication {
 public:
  TSettingsApplication() { shell::SetTheApplication(this); }
  ~TSettingsApplication() override { shell::SetTheApplication(nullptr); }
  TSettingsApplication(const TSettingsApplication&) = delete;
  TSettingsApplication& operator=(const TSettingsApplication&) = delete;

  shell::TAppParams& Params() override { return params; }
  shell::TChannelParamsSet& ParamsSet() override { return set; }
  shell::TProgCfg& ProgCfg() override { return cfg; }
  std::array<shell::TChannelNaming, shell::kChannelCount>& SequenceNaming() override { return sequence; }
  std::array<shell::TChannelNaming, shell::kChannelCount>& ImageNaming() override { return images; }
  shell::TShellState& ShellState() override { return state; }
  bool SettingsRead() const override { return settingsRead; }
  bool StartFileLoaded() const override { return startFileLoaded; }
  std::int32_t NextClipboardNumber() override { return 0; }
  std::int32_t NextScanNumber() override { return 0; }
  std::int32_t NextSourceSerial() override { return 0; }
  std::int32_t NextRecordingNumber() override { return 0; }
  // Numbers documents 1, 2, ...; with keepRegistry each also gets an entry
  // in the registry, as the shell's own application keeps them.
  void RegisterDocument(shell::IMediaDocument* document, std::int32_t& number,
                        std::int32_t& serial) override {
    number = ++documents;
    serial = number;
    if (keepRegistry) registry.push_back({1, number, serial, 0, document, 0, nullptr});
  }
  bool UnregisterDocument(std::int32_t) override { return true; }
  const std::vector<shell::TDocRegistryEntry>& DocumentRegistry() const override { return registry; }
  std::vector<shell::TDocRegistryEntry>& DocumentRegistry() override { return registry; }
  QWidget* MainWindowWidget() override { return nullptr; }
  void AddToRecentFileList(const std::string& path) override { recent.push_back(path); }

  shell::TAppParams params;
  shell::TChannelParamsSet set;
  shell::TProgCfg cfg;
  std::array<shell::TChannelNaming, shell::kChannelCount> sequence;
  std::array<shell::TChannelNaming, shell::kChannelCount> images;
  shell::TShellState state;
  bool settingsRead = false;
  bool startFileLoaded = false;
  bool keepRegistry = false;
  int documents = 0;
  std::vector<shell::TDocRegistryEntry> registry;
  std::vector<std::string> recent;
};

}  // namespace open_test
