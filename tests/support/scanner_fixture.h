#pragma once
// Scanners for tests: a private SANE configuration that lists only the
// library's test backend (test:0 and test:1), made once per process
// before the first scanner call, and the reference pictures `scanimage`
// makes with the same options, read back by ImageMagick's `convert`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin_test {

// The folder SANE_CONFIG_DIR names from the first call on (a dll.conf with
// `test` and a copy of the system's test.conf); nothing under /etc
// changes. Empty when the system's test.conf is missing.
const std::filesystem::path& SaneTestConfig();

// Option settings in order, as (option name, value).
using TScanSettings = std::vector<std::pair<std::string, std::string>>;

// A picture as samples, rows top-down, `channels` samples a pixel; 16-bit
// samples as their value, a black-and-white picture as 0 (black) and 255.
struct TReferencePicture {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint32_t> samples;
  std::uint32_t At(int x, int y, int c) const {
    return samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)) *
                       static_cast<std::size_t>(channels) +
                   static_cast<std::size_t>(c)];
  }
};

// `scanimage -d device --name=value ... --format=pnm`, read back with
// `channels` samples of `depth` bits (8 for a black-and-white picture).
std::optional<TReferencePicture> ScanimageReference(const std::string& device, const TScanSettings& settings,
                                                    int channels, int depth);

}  // namespace tovrin_test
