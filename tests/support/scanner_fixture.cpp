#include "tests/support/scanner_fixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"

namespace tovrin_test {

const std::filesystem::path& SaneTestConfig() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tovrin-sane-" + std::to_string(static_cast<long>(::getpid())));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::exists("/etc/sane.d/test.conf")) return std::filesystem::path();
    std::filesystem::copy_file("/etc/sane.d/test.conf", dir / "test.conf",
                               std::filesystem::copy_options::overwrite_existing, ec);
    WriteAll(dir / "dll.conf", std::string("test\n"));
    ::setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
    // The test backend stops its reader thread when a scan ends or is
    // cancelled; a reader stopped before it freed its buffer leaves it
    // behind. Loaded here once for the whole program, bound at once and
    // never unloaded, its frames keep their library's name for the leak
    // checker's suppression, and no reader is ever stopped inside the
    // loader's lazy binding.
    for (const char* library : {"/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", "libsane-test.so.1"})
      if (::dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) break;
    // Removed when the program ends.
    static struct TRemove {
      std::filesystem::path path;
      ~TRemove() {
        std::error_code e;
        std::filesystem::remove_all(path, e);
      }
    } remove{dir};
    return dir;
  }();
  return folder;
}

std::optional<TReferencePicture> ScanimageReference(const std::string& device, const TScanSettings& settings,
                                                    int channels, int depth) {
  const std::filesystem::path& config = SaneTestConfig();
  if (config.empty()) return std::nullopt;
  TTempDir dir;
  const std::filesystem::path pnm = dir / "reference.pnm";
  // scanimage 1.2.1 sometimes hangs as it ends (the test backend's reader
  // thread, stopped while it leaves, keeps the loader's lock): it is killed
  // after a bound and run again.
  std::string command =
      "SANE_CONFIG_DIR=" + Quote(config) + " timeout -s KILL 20 scanimage -d " + Quote(device);
  for (const auto& [name, value] : settings) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on
    // a literal joined to a temporary string here.
    std::string option("--");
    option.append(name).append("=").append(value);
    command.append(" ").append(Quote(option));
  }
  command += " --format=pnm > " + Quote(pnm);
  bool made = false;
  for (int attempt = 0; attempt < 3 && !made; ++attempt) made = RunCapture(command).has_value();
  if (!made) return std::nullopt;
  const auto size = RunCapture("identify -format '%w %h' " + Quote(pnm));
  if (!size) return std::nullopt;
  TReferencePicture picture;
  std::istringstream(std::string(size->begin(), size->end())) >> picture.width >> picture.height;
  picture.channels = channels;
  const std::string kind = channels == 3 ? "rgb" : "gray";
  const auto raw = RunCapture("convert " + Quote(pnm) + " -depth " + std::to_string(depth) + " -endian MSB " +
                              kind + ":-");
  if (!raw || picture.width <= 0 || picture.height <= 0) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(picture.width) *
                            static_cast<std::size_t>(picture.height) * static_cast<std::size_t>(channels);
  const std::size_t bytes = depth == 16 ? 2 : 1;
  if (raw->size() != count * bytes) return std::nullopt;
  picture.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    picture.samples[i] = bytes == 2 ? (std::uint32_t{(*raw)[2 * i]} << 8) | (*raw)[2 * i + 1] : (*raw)[i];
  return picture;
}

}  // namespace tovrin_test
