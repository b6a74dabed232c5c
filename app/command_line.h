#pragma once
// What the command line asks of the program before any window opens: the
// usage (-h, --help), the version (--version), or, for an option the
// program does not know or one that lacks its value, the usage on standard
// error and the exit status 2.

#include <optional>
#include <string>
#include <vector>

#include "shell/start_params.h"

namespace app_command_line {

// The exit status for a command line the program does not understand.
inline constexpr int kUsageStatus = 2;

// The program's answer without starting: what goes to standard output and
// to standard error, and the exit status.
struct TAnswer {
  int status = 0;
  std::string out;
  std::string err;
};

// The heading of the picture commands in the usage.
inline constexpr const char* kPictureHeading =
    "Picture commands (for documentation and tests: each starts, saves a PNG\n"
    "picture, then quits; none waits for an answer: what cannot be shown without\n"
    "one ends the command with a message and status 1):\n";

// The whole usage text: what a user passes (a file, -i, --help, --version),
// then, under a heading of their own, the picture commands: --screenshot and
// `extra`.
std::string Usage(const std::string& extra);

// `cmd` as parsed from `args` (argument 0 the program), after the picture
// options were taken out. Nothing when the program is to start.
std::optional<TAnswer> AnswerWithoutStarting(const std::vector<std::string>& args,
                                             const shell::CCommandLineInfoEx& cmd, const std::string& usage,
                                             const std::string& version);

}  // namespace app_command_line
