#pragma once
// The document manager's "Open to" file prompt, as the "Open URL" dialog's
// "Browse..." runs it.

#include "io/dialogs/open_url_dlg.h"

namespace ZarnDoc {

// Runs the prompt of the document manager in charge at the time of the
// call (none: nothing is picked). The prompt is in "Open to" mode while it
// runs, with channel 1 and the choice's offers; the picked destination and
// channel come back in the choice.
OpenURL::TOpenToPrompt DocManagerOpenToPrompt();

}  // namespace ZarnDoc
