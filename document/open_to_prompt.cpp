/*
 * Builds the "Browse..." callback for the "Open URL" dialog. The lambda copies the choice's offers
 * into the document manager's shared file-dialog settings and runs its open prompt. When a file is
 * picked, it copies the path, destination and channel back into the choice.
 */
#include "document/open_to_prompt.h"

#include <cstddef>
#include <string>

#include "shell/doc_manager.h"

namespace ZarnDoc {

OpenURL::TOpenToPrompt DocManagerOpenToPrompt() {
  return [](QWidget* parent, OpenURL::TOpenToChoice& choice) {
    DocManagerEx::CDocManagerEx* manager = DocManagerEx::TheDocManager();
    // With no manager in charge, nothing is picked and the choice is left untouched.
    if (!manager) return false;
    ZarnTypes::TFileDialogSettings& s = manager->Settings();
    s.extended = true;
    s.mode = ZarnTypes::FDM_OPEN_TO;
    s.channel = choice.nChannel;
    s.yuvFormat = choice.nYuvFormat;
    s.yuvSingleImage = choice.bYuvSingleImage ? 1 : 0;
    s.yuvWidth = choice.nYuvWidth;
    s.yuvHeight = choice.nYuvHeight;
    s.destination = choice.nDestination;
    // Index 0 offers a new document and index 1 the active one.
    s.newDocAllowed = choice.bDocAvailable[0];
    s.activeDocAllowed = choice.bDocAvailable[1];
    for (std::size_t ch = 0; ch < 4; ++ch) s.channelAllowed[ch] = choice.bChannelAvailable[ch];
    manager->SetParentWidget(parent);
    std::string path;
    const bool chosen = manager->DoPromptFileName(
        path, DocManagerEx::AFX_IDS_OPENFILE,
        DocManagerEx::OFN_HIDEREADONLY | DocManagerEx::OFN_FILEMUSTEXIST, true, nullptr);
    // On cancel the choice keeps its earlier values.
    if (chosen) {
      choice.path = path;
      choice.nDestination = s.destination;
      choice.nChannel = s.channel;
    }
    // The settings object belongs to the manager, so extended mode is cleared after both outcomes
    // so it does not carry into later prompts.
    s.extended = false;
    return chosen;
  };
}

}  // namespace ZarnDoc
