// The raw tests' peers: what LibRaw reads of a written file (its raw samples, size, the colours
// of the top-left 2 × 2 block and its as-shot multipliers), and exiftool's listing of a written
// file's directories and tags.
#pragma once

#include <libraw/libraw.h>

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
  return r;
}

// LibRaw's as-shot multipliers with green at 1 (red, green, blue); absent without a green.
inline std::optional<std::array<double, 3>> normalised_cam_mul(const LibRawRead& r) {
  if (r.cam_mul[1] <= 0) return std::nullopt;
  return std::array<double, 3>{r.cam_mul[0] / r.cam_mul[1], 1.0, r.cam_mul[2] / r.cam_mul[1]};
}

inline bool exiftool_present() { return std::system("exiftool -ver > /dev/null 2>&1") == 0; }

// `exiftool -a -G1 -s -n` of the bytes, written to a temporary file named `name`: every tag with
// its group, its name and its number, one a line ("[Nikon]         BlackLevel    : 600 601").
inline std::string exiftool_listing(const std::vector<std::uint8_t>& bytes, const std::string& name,
                                    const std::string& directory) {
  const std::string path = directory + name;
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
