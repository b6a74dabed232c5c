/*
 * Decides from the flags the shell's parser could not place whether the program answers on the
 * command line and quits instead of starting. AnswerWithoutStarting gets Usage's text as its usage
 * argument. It returns one of three things: an error answer with status kUsageStatus, a help or
 * version answer with status 0, or nothing so that startup goes on.
 */
#include "app/command_line.h"

namespace app_command_line {

namespace {

// The flags the parser keeps without their first "-".
constexpr const char* kVersionFlag = "-version";

// An option as it was written.
std::string AsWritten(const std::string& flag) { return "-" + flag; }

}  // namespace

// The shell's own option lines come first, then this program's lines and the picture heading, and
// `extra` comes last, so the caller's picture options sit under that heading.
std::string Usage(const std::string& extra) {
  return shell::CommandLineUsage() + "  --version              print the program's version and quit\n" +
         "\n"
         "A file is a video or audio file, a still picture, a raw YUV file (read in\n"
         "the raw YUV layout of the document closed last: 640 x 480, 4:2:0 until a\n"
         "layout is chosen with File > Open > File..., Options...), or the address\n"
         "of a file on a server (http://, https://, ftp://; a password in it is\n"
         "used, never stored).\n"
         "\n"
         "Examples:\n"
         "  tovrin original.mp4 encoded.mp4\n"
         "                         the two files side by side, in channels 1 and 2\n"
         "  tovrin -i$HOME/decoders.ini\n"
         "                         start with the settings of a start parameter file\n"
         "                         (networked decoders, channel options)\n"
         "\n" +
         kPictureHeading +
         "  --screenshot <file>    save a picture of the main window (with the file\n"
         "                         given, if any) to <file>\n" +
         extra;
}

std::optional<TAnswer> AnswerWithoutStarting(const std::vector<std::string>& args,
                                             const shell::CCommandLineInfoEx& cmd, const std::string& usage,
                                             const std::string& version) {
  const std::string program = "tovrin";
  std::vector<std::string> unknown;
  bool showVersion = false;
  // Splits the flags the parser did not know: the version flag is the one this program takes, and
  // every other flag is an error. For example, {"-version", "-x"} sets showVersion and reports --x
  // through AsWritten.
  for (const std::string& flag : cmd.m_unknownFlags) {
    if (flag == kVersionFlag)
      showVersion = true;
    else
      unknown.push_back(flag);
  }
  // "--screenshot" as the last argument: its file is missing.
  const bool screenshotWithoutFile =
      args.size() > 1 && args.back() == "--screenshot" && cmd.m_strScreenshot.empty();
  // Errors win over help and version: with an unknown option, --help and --version are not
  // answered. Each problem gets its own line, and the usage follows them once.
  if (!unknown.empty() || screenshotWithoutFile) {
    TAnswer a;
    a.status = kUsageStatus;
    for (const std::string& flag : unknown) a.err += program + ": unknown option " + AsWritten(flag) + "\n";
    if (screenshotWithoutFile) a.err += program + ": the option --screenshot needs a file\n";
    a.err += usage;
    return a;
  }
  // Help is checked before version, so "tovrin --help --version" prints only the usage.
  if (cmd.m_bShowHelp) return TAnswer{0, usage, {}};
  if (showVersion) return TAnswer{0, "Tovrin " + version + "\n", {}};
  return std::nullopt;
}

}  // namespace app_command_line
