#pragma once
// Small DVD-Video discs authored at test time (ffmpeg, spumux, dvdauthor),
// each made once per test program:
// - a root menu (grey, one second, a still) with two white buttons, the
//   highlight yellow, b1 at (100, 100)-(300, 180) above b2 at
//   (100, 300)-(300, 380); b1 plays title 1, b2 title 2;
// - title 1: 12 s, red 0-4 s, green 4-8 s, yellow 8-12 s, chapters at 0,
//   4 and 8 s, two AC3 audio streams (440 Hz and 880 Hz), two subtitle
//   streams (kSubtitleBox white, then blue; not forced);
// - title 2: 6 s of blue with the same two audio streams.
// Streams carry the languages "en", "fr" (audio) and "de", "it" (subpicture),
// except on the disc made without languages. The faulty disc's buttons set
// a register and branch nowhere. On the disc with a still, title 1 is one
// second of blue that then holds as a still until ended, followed by the
// normal disc's title 1 (red first).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

namespace dvd_test {

// Names the folder of discs that a child process of the test program uses.
inline constexpr const char* kInheritedFolderVariable = "TOVRIN_TEST_DVD_FOLDER";

enum TDisc { DISC_NORMAL, DISC_NO_LANGUAGES, DISC_FAULTY_BUTTONS, DISC_TITLE_STILL };

// The colours the discs show, as a picture's pixel is told apart.
enum TColour {
  COLOUR_OTHER,
  COLOUR_RED,
  COLOUR_GREEN,
  COLOUR_BLUE,
  COLOUR_YELLOW,
  COLOUR_WHITE,
  COLOUR_GREY
};

inline TColour ClassifyColour(int r, int g, int b) {
  auto hi = [](int v) { return v > 170; };
  auto lo = [](int v) { return v < 90; };
  if (hi(r) && hi(g) && hi(b)) return COLOUR_WHITE;
  if (hi(r) && hi(g) && lo(b)) return COLOUR_YELLOW;
  if (hi(r) && lo(g) && lo(b)) return COLOUR_RED;
  if (lo(r) && g > 90 && lo(b)) return COLOUR_GREEN;
  if (lo(r) && lo(g) && hi(b)) return COLOUR_BLUE;
  if (std::abs(r - g) < 20 && std::abs(g - b) < 20 && r > 90 && r < 170) return COLOUR_GREY;
  return COLOUR_OTHER;
}

inline const char* ColourName(TColour c) {
  static const char* const names[] = {"other", "red", "green", "blue", "yellow", "white", "grey"};
  return names[c];
}

struct TBox {
  int x0, y0, x1, y1;
  std::uint8_t r, g, b;
};

// Where title 1's subtitles stand: white in the first subpicture stream,
// blue in the second; neither is shown unless subpictures are turned on.
inline constexpr TBox kSubtitleBox{300, 400, 500, 450, 0, 0, 0};

inline void PutChunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&out](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
  };
  be32(static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit PNG file of the filtered rows `raw` (each row led by its filter
// byte) of the colour type given, with a palette and its transparency where
// given.
inline bool WritePngFile(const std::filesystem::path& path, int w, int h, char colourType,
                         const std::string& raw, const std::string& palette = {},
                         const std::string& transparency = {}) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK)
    return false;
  packed.resize(size);
  std::string header;
  auto be32 = [&header](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) header.push_back(static_cast<char>((v >> s) & 0xff));
  };
  be32(static_cast<std::uint32_t>(w));
  be32(static_cast<std::uint32_t>(h));
  header += '\x08';
  header += colourType;
  header += std::string("\x00\x00\x00", 3);
  std::string file = "\x89PNG\r\n\x1a\n";
  PutChunk(file, "IHDR", header);
  if (!palette.empty()) PutChunk(file, "PLTE", palette);
  if (!transparency.empty()) PutChunk(file, "tRNS", transparency);
  PutChunk(file, "IDAT", packed);
  PutChunk(file, "IEND", "");
  std::ofstream out(path, std::ios::binary);
  out << file;
  return static_cast<bool>(out);
}

// A 720 x 576 RGBA picture, transparent but for the boxes (opaque).
inline bool WritePng(const std::filesystem::path& path, const std::vector<TBox>& boxes) {
  const int w = 720;
  const int h = 576;
  std::string raw;
  raw.reserve(static_cast<std::size_t>(h) * (1 + w * 4));
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) {
      std::uint8_t px[4] = {0, 0, 0, 0};
      for (const TBox& b : boxes)
        if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) {
          px[0] = b.r;
          px[1] = b.g;
          px[2] = b.b;
          px[3] = 255;
        }
      raw.append(reinterpret_cast<const char*>(px), 4);
    }
  }
  return WritePngFile(path, w, h, '\x06', raw);
}

// A 720 x 576 picture of two palette entries: transparent, and one box of
// an opaque colour (what a subtitle's subpicture needs to be visible).
inline bool WritePalettedPng(const std::filesystem::path& path, const TBox& box) {
  const int w = 720;
  const int h = 576;
  std::string raw;
  raw.reserve(static_cast<std::size_t>(h) * (1 + w));
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x)
      raw.push_back((x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) ? 1 : 0);
  }
  const std::string palette{
      0, 0, 0, static_cast<char>(box.r), static_cast<char>(box.g), static_cast<char>(box.b)};
  return WritePngFile(path, w, h, '\x03', raw, palette, std::string("\x00\xff", 2));
}

inline std::filesystem::path WorkFolder() {
  static const std::filesystem::path folder = [] {
    // A child process of a death test takes its parent's discs.
    if (const char* inherited = std::getenv(kInheritedFolderVariable))
      if (*inherited && std::filesystem::is_directory(inherited)) return std::filesystem::path(inherited);
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-dvd-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::filesystem::path();
    static std::string made;
    made = pattern;
    // The discs go with the test program.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

inline bool WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

// The streams and menu, made once.
inline bool MakeSources() {
  static const bool made = [] {
    const std::filesystem::path dir = WorkFolder();
    if (dir.empty()) return false;
    if (std::filesystem::exists(dir / "t1s.mpg") && std::filesystem::exists(dir / "menu_spu.mpg"))
      return true;
    const TBox b1{100, 100, 300, 180, 0, 0, 0};
    const TBox b2{100, 300, 300, 380, 0, 0, 0};
    auto coloured = [](TBox b, std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
      b.r = r;
      b.g = g;
      b.b = bl;
      return b;
    };
    if (!WritePng(dir / "img.png", {coloured(b1, 255, 255, 255), coloured(b2, 255, 255, 255)}) ||
        !WritePng(dir / "hl.png", {coloured(b1, 255, 255, 0), coloured(b2, 255, 255, 0)}) ||
        !WritePng(dir / "sel.png", {coloured(b1, 255, 0, 0), coloured(b2, 255, 0, 0)}) ||
        !WritePalettedPng(dir / "sub.png", TBox{kSubtitleBox.x0, kSubtitleBox.y0, kSubtitleBox.x1,
                                                kSubtitleBox.y1, 255, 255, 255}) ||
        !WritePalettedPng(dir / "sub2.png", TBox{kSubtitleBox.x0, kSubtitleBox.y0, kSubtitleBox.x1,
                                                 kSubtitleBox.y1, 0, 0, 255}))
      return false;
    WriteText(
        dir / "menu.xml",
        "<subpictures format=\"PAL\"><stream><spu force=\"yes\" start=\"00:00:00.00\" image=\"img.png\" "
        "highlight=\"hl.png\" select=\"sel.png\">\n"
        "<button name=\"b1\" x0=\"100\" y0=\"100\" x1=\"300\" y1=\"180\" down=\"b2\"/>\n"
        "<button name=\"b2\" x0=\"100\" y0=\"300\" x1=\"300\" y1=\"380\" up=\"b1\"/>\n"
        "</spu></stream></subpictures>\n");
    // The title's two subtitle streams (not forced: shown only when turned
    // on) last the whole title, as a new subtitle every 0.4 s: the overlay
    // takes a subtitle as it comes, so one turned on shows from the next.
    const auto subtitles = [](const char* image) {
      std::string xml = "<subpictures format=\"PAL\"><stream>";
      for (int i = 0; i < 29; ++i) {
        char spu[160];
        const int start = 20 + 40 * i;  // hundredths of a second
        std::snprintf(spu, sizeof spu,
                      "<spu start=\"00:00:%02d.%02d\" end=\"00:00:%02d.%02d\" image=\"%s\"/>", start / 100,
                      start % 100, (start + 39) / 100, (start + 39) % 100, image);
        xml += spu;
      }
      return xml + "</stream></subpictures>\n";
    };
    WriteText(dir / "sub.xml", subtitles("sub.png"));
    WriteText(dir / "sub2.xml", subtitles("sub2.png"));
    const std::string script =
        "set -e\ncd '" + dir.string() +
        "'\n"
        "F='-f lavfi -i'; V='s=720x576:r=25'\n"
        "ffmpeg -y -v error $F color=red:$V:d=4 $F color=green:$V:d=4 $F color=yellow:$V:d=4 "
        "$F sine=f=440:d=12:r=48000 $F sine=f=880:d=12:r=48000 "
        "-filter_complex '[0:v][1:v][2:v]concat=n=3:v=1:a=0[v]' -map '[v]' -map 3:a -map 4:a "
        "-target pal-dvd -g 5 -aspect 4:3 -b:v 1000k -c:a ac3 -b:a 128k -ac 2 t1.mpg\n"
        "ffmpeg -y -v error $F color=blue:$V:d=6 $F sine=f=440:d=6:r=48000 $F sine=f=880:d=6:r=48000 "
        "-map 0:v -map 1:a -map 2:a -target pal-dvd -g 5 -aspect 4:3 -b:v 1000k -c:a ac3 -b:a 128k -ac 2 "
        "t2.mpg\n"
        "ffmpeg -y -v error $F color=gray:$V:d=1 $F anullsrc=r=48000:cl=stereo -t 1 -map 0:v -map 1:a "
        "-target pal-dvd -aspect 4:3 -c:a ac3 -b:a 192k menu.mpg\n"
        "spumux -s0 menu.xml < menu.mpg > menu_spu.mpg 2>/dev/null\n"
        "spumux -s0 sub.xml < t1.mpg > t1a.mpg 2>/dev/null\n"
        "spumux -s1 sub2.xml < t1a.mpg > t1s.mpg 2>/dev/null\n";
    WriteText(dir / "make.sh", script);
    return std::system(("sh '" + (dir / "make.sh").string() + "' >/dev/null 2>&1").c_str()) == 0;
  }();
  return made;
}

// The disc folder (holding VIDEO_TS); empty when it cannot be made.
inline std::filesystem::path Disc(TDisc kind = DISC_NORMAL) {
  if (!MakeSources()) return {};
  const char* names[] = {"disc", "disc_nolang", "disc_faulty", "disc_still"};
  const std::filesystem::path dir = WorkFolder();
  const std::filesystem::path out = dir / names[kind];
  if (std::filesystem::exists(out / "VIDEO_TS" / "VIDEO_TS.IFO")) return out;
  const bool langs = kind != DISC_NO_LANGUAGES;
  const bool faulty = kind == DISC_FAULTY_BUTTONS;
  const bool still = kind == DISC_TITLE_STILL;
  if (still && !std::filesystem::exists(dir / "still.mpg")) {
    const std::string make =
        "cd '" + dir.string() +
        "' && F='-f lavfi -i' && ffmpeg -y -v error $F color=blue:s=720x576:r=25:d=1 "
        "$F sine=f=440:d=1:r=48000 $F sine=f=880:d=1:r=48000 -map 0:v -map 1:a -map 2:a -target pal-dvd "
        "-g 5 -aspect 4:3 -b:v 1000k -c:a ac3 -b:a 128k -ac 2 still.mpg >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return {};
  }
  const std::string xml =
      std::string(
          "<dvdauthor><vmgm><menus><pgc entry=\"title\"><pre>jump titleset 1 "
          "menu;</pre></pgc></menus></vmgm>\n"
          "<titleset><menus><pgc entry=\"root\">") +
      (faulty ? "<button name=\"b1\">g0=1;</button><button name=\"b2\">g0=2;</button>"
              : "<button name=\"b1\">jump title 1;</button><button name=\"b2\">jump title 2;</button>") +
      "<vob file=\"menu_spu.mpg\" pause=\"inf\"/></pgc></menus>\n<titles>" +
      (langs ? "<audio lang=\"en\"/><audio lang=\"fr\"/><subpicture lang=\"de\"/><subpicture lang=\"it\"/>"
             : "<audio/><audio/><subpicture/><subpicture/>") +
      (still ? "\n<pgc><vob file=\"still.mpg\" pause=\"inf\"/><vob file=\"t1s.mpg\"/><post>call "
               "menu;</post></pgc>\n"
             : "\n<pgc><vob file=\"t1s.mpg\" chapters=\"0,0:04,0:08\"/><post>call menu;</post></pgc>\n") +
      "<pgc><vob file=\"t2.mpg\"/><post>call menu;</post></pgc></titles></titleset></dvdauthor>\n";
  const std::string xmlName = std::string(names[kind]) + ".xml";
  WriteText(dir / xmlName, xml);
  const std::string command = "cd '" + dir.string() + "' && VIDEO_FORMAT=PAL dvdauthor -o " + names[kind] +
                              " -x " + xmlName + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return out;
}

// Damaged copies of the normal disc: the headers of the information files
// intact (IFO and BUP alike, so neither copy helps), their tables made
// wrong in one way each.
enum TDamage {
  DAMAGE_RANDOM_TABLES,         // every IFO: the first 2,048 bytes kept, the rest random
  DAMAGE_CUT,                   // the title set's IFO cut inside its tables
  DAMAGE_TITLE_SET_PAST_COUNT,  // title 1 names title set 7 of 1
  DAMAGE_PARTS_PAST_COUNT,      // title 1 claims 40 chapters, its title set has 3
  DAMAGE_CHAIN_PAST_COUNT,      // chapter 2 of title 1 in program chain 60 of 2
  DAMAGE_PROGRAM_PAST_CELLS,    // a program of title 1 starts at cell 40 of 3
  DAMAGE_CELL_PAST_VOB,         // a cell of title 2 lies past the end of the title's video
  DAMAGE_TABLE_PAST_FILE,       // the title table's sector past the end of VIDEO_TS.IFO
  DAMAGE_COUNT
};

inline const char* DamageName(TDamage kind) {
  const char* names[] = {
      "random-tables",      "cut",           "title-set-past-count", "parts-past-count", "chain-past-count",
      "program-past-cells", "cell-past-vob", "table-past-file"};
  return names[kind];
}

namespace detail {

inline std::uint32_t Be(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
  return v;
}
inline void PutBe(std::string& b, std::size_t at, int bytes, std::uint32_t v) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) b.at(at + i) = static_cast<char>(v & 0xff);
}
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Writes the information file and its backup alike.
inline bool WriteInformation(const std::filesystem::path& ifo, const std::string& bytes) {
  std::filesystem::path bup = ifo;
  bup.replace_extension(".BUP");
  for (const auto& p : {ifo, bup}) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) return false;
  }
  return true;
}
// The byte where program chain n (1-based) of the title set's table starts.
inline std::size_t ChainAt(const std::string& vts, int n) {
  const std::size_t table = Be(vts, 0xCC, 4) * 2048u;
  return table + Be(vts, table + 8 + 8 * (n - 1) + 4, 4);
}

}  // namespace detail

// A copy of the normal disc whose root menu's program chain prohibits the
// user operations of nMask (a set bit forbids); empty when it cannot be
// made.
inline std::filesystem::path MenuProhibitingDisc(std::uint32_t nMask) {
  const std::filesystem::path good = Disc();
  if (good.empty()) return {};
  char name[32];
  std::snprintf(name, sizeof name, "menu-prohibits-%08x", nMask);
  const std::filesystem::path out = WorkFolder() / name;
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  std::filesystem::copy(good, out, std::filesystem::copy_options::recursive, ec);
  if (ec) return {};
  const std::filesystem::path vtsPath = out / "VIDEO_TS" / "VTS_01_0.IFO";
  std::string vts = detail::ReadAll(vtsPath);
  if (vts.size() < 4096) return {};
  using detail::Be;
  const std::size_t menus = Be(vts, 0xD0, 4) * 2048u;
  const std::size_t unit = menus + Be(vts, menus + 8 + 4, 4);
  const std::size_t chain = unit + Be(vts, unit + 8 + 4, 4);
  if (chain + 12 > vts.size() || (Be(vts, unit + 8, 1) & 0x8f) != 0x83) return {};  // not the root menu
  detail::PutBe(vts, chain + 8, 4, nMask);
  if (!detail::WriteInformation(vtsPath, vts)) return {};
  return out;
}

// The damaged disc folder; empty when it cannot be made.
inline std::filesystem::path DamagedDisc(TDamage kind) {
  const std::filesystem::path good = Disc();
  if (good.empty()) return {};
  const std::filesystem::path out = WorkFolder() / (std::string("damaged-") + DamageName(kind));
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  std::filesystem::copy(good, out, std::filesystem::copy_options::recursive, ec);
  if (ec) return {};
  const std::filesystem::path vmgPath = out / "VIDEO_TS" / "VIDEO_TS.IFO";
  const std::filesystem::path vtsPath = out / "VIDEO_TS" / "VTS_01_0.IFO";
  std::string vmg = detail::ReadAll(vmgPath);
  std::string vts = detail::ReadAll(vtsPath);
  if (vmg.size() < 4096 || vts.size() < 4096) return {};
  using detail::Be;
  using detail::PutBe;
  const std::size_t titles = Be(vmg, 0xC4, 4) * 2048u;  // the title table
  const std::size_t parts = Be(vts, 0xC8, 4) * 2048u;   // the title set's chapter table
  switch (kind) {
    case DAMAGE_RANDOM_TABLES: {
      std::uint32_t seed = 12345;
      for (std::string* b : {&vmg, &vts})
        for (std::size_t i = 2048; i < b->size(); ++i) {
          seed = seed * 1103515245u + 12345u;
          (*b)[i] = static_cast<char>(seed >> 16);
        }
      break;
    }
    case DAMAGE_CUT: vts.resize(parts + 6); break;
    case DAMAGE_TITLE_SET_PAST_COUNT: PutBe(vmg, titles + 8 + 6, 1, 7); break;
    case DAMAGE_PARTS_PAST_COUNT: PutBe(vmg, titles + 8 + 2, 2, 40); break;
    case DAMAGE_CHAIN_PAST_COUNT: PutBe(vts, parts + Be(vts, parts + 8, 4) + 4, 2, 60); break;
    case DAMAGE_PROGRAM_PAST_CELLS: {
      const std::size_t chain = detail::ChainAt(vts, 1);
      PutBe(vts, chain + Be(vts, chain + 0xE6, 2) + 1, 1, 40);
      break;
    }
    case DAMAGE_CELL_PAST_VOB: {
      const std::size_t chain = detail::ChainAt(vts, 2);
      const std::size_t cell = chain + Be(vts, chain + 0xE8, 2);
      PutBe(vts, cell + 8, 4, 0x00f00000);
      PutBe(vts, cell + 20, 4, 0x00f00100);
      break;
    }
    case DAMAGE_TABLE_PAST_FILE: PutBe(vmg, 0xC4, 4, 0x4000); break;
    case DAMAGE_COUNT: return {};
  }
  if (!detail::WriteInformation(vmgPath, vmg) || !detail::WriteInformation(vtsPath, vts)) return {};
  return out;
}

}  // namespace dvd_test
