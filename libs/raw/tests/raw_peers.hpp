// The raw tests' peers: what LibRaw reads of a written file (its raw samples, size, the colours
// of the top-left 2 × 2 block and its as-shot multipliers), and exiftool's listing of a written
// file's directories and tags.
#pragma once

#include <libraw/libraw.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanthel_raw::testing {

struct LibRawRead {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint16_t> samples;
  std::string colours;
  std::array<float, 4> cam_mul{};
  // The black level of the top-left 2 × 2 block's positions (LibRaw's common level, its
  // per-colour levels and its repeating pattern added up), and the white level.
  std::array<std::uint32_t, 4> black{};
  std::uint32_t maximum = 0;
};

// LibRaw's open and unpack of `bytes`; absent with LibRaw's reason in `why`.
inline std::optional<LibRawRead> libraw_read(std::vector<std::uint8_t> bytes, std::string* why) {
  auto lr = std::make_unique<LibRaw>();
  const int opened = lr->open_buffer(bytes.data(), bytes.size());
  const int unpacked = opened == LIBRAW_SUCCESS ? lr->unpack() : opened;
  if (unpacked != LIBRAW_SUCCESS || lr->imgdata.rawdata.raw_image == nullptr) {
    *why = unpacked != LIBRAW_SUCCESS ? libraw_strerror(unpacked) : "no raw image";
    return std::nullopt;
  }
  const auto& sz = lr->imgdata.sizes;
  LibRawRead r{sz.raw_width, sz.raw_height, {}, {}, {}};
  r.samples.reserve(std::size_t{r.width} * r.height);
  for (std::uint32_t y = 0; y < r.height; ++y)
    for (std::uint32_t x = 0; x < r.width; ++x)
      r.samples.push_back(lr->imgdata.rawdata.raw_image[y * (sz.raw_pitch / 2) + x]);
  for (const auto& [row, col] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}})
    r.colours += "RGBG"[lr->COLOR(row, col)];
  for (int i = 0; i < 4; ++i) r.cam_mul[i] = lr->imgdata.color.cam_mul[i];
  const auto& c = lr->imgdata.color;
  for (const auto& [row, col] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
    std::uint32_t level = c.black + c.cblack[lr->COLOR(row, col)];
    if (c.cblack[4] > 0 && c.cblack[5] > 0)
      level += c.cblack[6 + (row % c.cblack[4]) * c.cblack[5] + col % c.cblack[5]];
    r.black[static_cast<std::size_t>(row * 2 + col)] = level;
  }
  r.maximum = c.maximum;
  return r;
}

// LibRaw's as-shot multipliers with green at 1 (red, green, blue); absent without a green.
inline std::optional<std::array<double, 3>> normalised_cam_mul(const LibRawRead& r) {
  if (r.cam_mul[1] <= 0) return std::nullopt;
  return std::array<double, 3>{r.cam_mul[0] / r.cam_mul[1], 1.0, r.cam_mul[2] / r.cam_mul[1]};
}

// What dcraw reads of a file: its raw samples (`-E -4`, masked borders kept), its pattern
// ("GB/RG"), its as-shot multipliers with green at 1, and the black and white levels it scales
// with (its black is the lowest of the per-colour levels).
struct DcrawRead {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint16_t> samples;
  std::string pattern;
  std::optional<std::array<double, 3>> multipliers;
  long darkness = -1, saturation = -1;
};

inline bool dcraw_present() { return std::system("command -v dcraw > /dev/null 2>&1") == 0; }

inline std::string command_output(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The file `name` in `directory`, its name led by this process's id: test programs of other builds
// may run at the same time and write files of the same names there.
inline std::string unique_path(const std::string& directory, const std::string& name) {
  return directory + std::to_string(::getpid()) + "_" + name;
}

// dcraw's reading of the bytes, written to a temporary file `name` in `directory`; absent when
// it reads no raw samples.
inline std::optional<DcrawRead> dcraw_read(const std::vector<std::uint8_t>& bytes,
                                           const std::string& name, const std::string& directory) {
  const std::string path = unique_path(directory, name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::nullopt;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  DcrawRead r;
  // A 16-bit PGM: "P5", width, height, 65535, then big-endian samples.
  const std::string pgm = command_output("dcraw -E -4 -c '" + path + "' 2> /dev/null");
  unsigned w = 0, h = 0, top = 0;
  int header = 0;
  if (std::sscanf(pgm.c_str(), "P5 %u %u %u%n", &w, &h, &top, &header) == 3 && top == 65535 &&
      pgm.size() == std::size_t(header) + 1 + std::size_t{w} * h * 2) {
    r.width = w, r.height = h;
    for (std::size_t i = std::size_t(header) + 1; i < pgm.size(); i += 2)
      r.samples.push_back(
          static_cast<std::uint16_t>(std::uint8_t(pgm[i]) << 8 | std::uint8_t(pgm[i + 1])));
  }
  const std::string info = command_output("dcraw -i -v '" + path + "' 2> /dev/null");
  const auto line = [&](const std::string& key) {
    const std::size_t at = info.find(key);
    return at == std::string::npos
               ? std::string()
               : info.substr(at + key.size(), info.find('\n', at) - at - key.size());
  };
  r.pattern = line("Filter pattern: ");
  double m[4] = {};
  if (std::sscanf(line("Camera multipliers: ").c_str(), "%lf %lf %lf %lf", &m[0], &m[1], &m[2],
                  &m[3]) >= 3 &&
      m[1] > 0)
    r.multipliers = std::array<double, 3>{m[0] / m[1], 1.0, m[2] / m[1]};
  const std::string scaling = command_output("dcraw -v -c '" + path + "' 2>&1 > /dev/null");
  const std::size_t at = scaling.find("Scaling with darkness ");
  if (at != std::string::npos)
    std::sscanf(scaling.c_str() + at, "Scaling with darkness %ld, saturation %ld", &r.darkness,
                &r.saturation);
  std::remove(path.c_str());
  if (r.samples.empty()) return std::nullopt;
  return r;
}

inline bool exiftool_present() { return std::system("exiftool -ver > /dev/null 2>&1") == 0; }

// `exiftool -a -G1 -s -n` of the bytes, written to a temporary file named `name`: every tag with
// its group, its name and its number, one a line ("[Nikon]         BlackLevel    : 600 601").
inline std::string exiftool_listing(const std::vector<std::uint8_t>& bytes, const std::string& name,
                                    const std::string& directory) {
  const std::string path = unique_path(directory, name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::string out;
  if (std::FILE* p = popen(("exiftool -a -G1 -s -n '" + path + "'").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  std::remove(path.c_str());
  return out;
}

// The lines of `wanted` that the listing lacks, each looked for after `group` ("[Canon]", padded
// as exiftool pads it to 16 columns).
inline std::vector<std::string> missing_lines(const std::string& listing, std::string group,
                                              std::initializer_list<const char*> wanted) {
  group.resize(std::max<std::size_t>(group.size(), 16), ' ');
  std::vector<std::string> missing;
  for (const char* line : wanted)
    if (listing.find(group + line) == std::string::npos) missing.emplace_back(line);
  return missing;
}

}  // namespace corvanthel_raw::testing
