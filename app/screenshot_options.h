#pragma once
// The picture-taking options of the command line: each takes one file name.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace screenshot_options {

// Takes each named option and the file after it out of the argument list
// (before the command line is parsed, so the files are not opened), and
// stores the file where the option says.
inline void TakeFileOptions(std::vector<std::string>& args,
                            std::initializer_list<std::pair<const char*, std::string*>> options) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string* target = nullptr;
    for (const auto& [name, file] : options)
      if (args[i] == name) target = file;
    if (target && i + 1 < args.size()) {
      *target = args[++i];
      continue;
    }
    kept.push_back(args[i]);
  }
  args = std::move(kept);
}

}  // namespace screenshot_options
