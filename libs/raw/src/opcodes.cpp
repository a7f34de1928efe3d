/*
 * Reads gain maps from the three DNG opcode lists and evaluates them. dng::read_opcode_lists
 * locates each list, walks its opcodes in order and hands gain map parameters to gain_map, which
 * accepts or refuses a map as a whole. Only maps from list 2 are returned; maps from the other
 * lists and the remaining opcodes are reported in notices. GainMap::row interpolates between the
 * rows of a map and divides by the spacing that gain_map has checked to be positive.
 */
#include "corvanthel_raw/opcodes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace corvanthel_raw {

// Gives one gain per map column, interpolated between the two nearest map rows. With origin 0,
// spacing 0.25 and 5 rows, v = 0.3 gives p = 1.2, so row 1 weighs 0.8 and row 2 weighs 0.2.
std::vector<float> GainMap::row(std::uint32_t plane_index, double v) const {
  const std::uint32_t k = map_planes == 0 ? 0 : std::min(plane_index, map_planes - 1);
  const double last = points_v == 0 ? 0.0 : double(points_v - 1);
  // Clamping makes positions outside the map take the gains of the edge row, and keeps the cast to
  // unsigned in range.
  const double p = std::clamp((v - origin_v) / spacing_v, 0.0, last);
  const auto r0 = std::min(static_cast<std::uint32_t>(p), points_v == 0 ? 0 : points_v - 1);
  const std::uint32_t r1 = std::min(r0 + 1, points_v == 0 ? 0 : points_v - 1);
  const auto f = static_cast<float>(p - r0);
  const auto gain = [&](std::uint64_t r, std::uint64_t j) {
    // Planes vary fastest, then columns, then rows.
    const std::uint64_t i = (r * points_h + j) * map_planes + k;
    return i < gains.size() ? gains[static_cast<std::size_t>(i)] : 1.0f;
  };
  std::vector<float> out(points_h);
  for (std::uint32_t j = 0; j < points_h; ++j) {
    const float g0 = gain(r0, j), g1 = gain(r1, j);
    out[j] = g0 + (g1 - g0) * f;
  }
  return out;
}

namespace dng {

namespace {

constexpr std::uint32_t kGainMapId = 9;
constexpr std::size_t kMaxOpcodes = 4096;
constexpr std::uint64_t kMaxGains = 1048576;

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
double be_double(const std::uint8_t* p) {
  return std::bit_cast<double>(std::uint64_t{be32(p)} << 32 | be32(p + 4));
}

// The parameters as a gain map when they describe a usable one.
std::optional<GainMap> gain_map(std::span<const std::uint8_t> p) {
  // 76 bytes of fixed fields come before the gains.
  if (p.size() < 76) return std::nullopt;
  GainMap g;
  g.top = be32(&p[0]), g.left = be32(&p[4]), g.bottom = be32(&p[8]), g.right = be32(&p[12]);
  g.plane = be32(&p[16]), g.planes = be32(&p[20]);
  g.row_pitch = be32(&p[24]), g.col_pitch = be32(&p[28]);
  g.points_v = be32(&p[32]), g.points_h = be32(&p[36]);
  g.spacing_v = be_double(&p[40]), g.spacing_h = be_double(&p[48]);
  g.origin_v = be_double(&p[56]), g.origin_h = be_double(&p[64]);
  g.map_planes = be32(&p[72]);
  if (!std::isfinite(g.spacing_v) || !std::isfinite(g.spacing_h) || !std::isfinite(g.origin_v) ||
      !std::isfinite(g.origin_h))
    return std::nullopt;
  if (!(g.top < g.bottom) || !(g.left < g.right) || !(g.spacing_h > 0) || !(g.spacing_v > 0) ||
      g.row_pitch == 0 || g.col_pitch == 0)
    return std::nullopt;
  std::uint64_t count = 0;
  // The count comes from three 32-bit fields, so the product can overflow 64 bits. It is compared
  // with the bytes present before memory is reserved.
  if (__builtin_mul_overflow(std::uint64_t{g.points_v}, std::uint64_t{g.points_h}, &count) ||
      __builtin_mul_overflow(count, std::uint64_t{g.map_planes}, &count) || count < 1 ||
      count > kMaxGains || (p.size() - 76) / 4 < count)
    return std::nullopt;
  g.gains.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const float v = std::bit_cast<float>(be32(&p[76 + 4 * i]));
    if (!std::isfinite(v)) return std::nullopt;
    g.gains.push_back(v);
  }
  return g;
}

}  // namespace

std::string opcode_name(std::uint32_t id) {
  constexpr std::string_view kNames[] = {
      "WarpRectilinear",  "WarpFisheye",     "FixVignetteRadial", "FixBadPixelsConstant",
      "FixBadPixelsList", "TrimBounds",      "MapTable",          "MapPolynomial",
      "GainMap",          "DeltaPerRow",     "DeltaPerColumn",    "ScalePerRow",
      "ScalePerColumn",   "WarpRectilinear2"};
  // Ids start at 1: 9 gives kNames[8], GainMap.
  if (id >= 1 && id <= std::size(kNames)) return std::string(kNames[id - 1]);
  return fmt::format("opcode {}", id);
}

std::vector<GainMap> read_opcode_lists(const Tiff& tiff, std::span<const Entry> entries,
                                       std::vector<std::string>& notices) {
  std::vector<GainMap> kept;
  const std::pair<std::uint16_t, int> lists[] = {{51008, 1}, {51009, 2}, {51022, 3}};
  const std::span<const std::uint8_t> bytes = tiff.bytes();
  for (const auto& [tag, number] : lists) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [tag](const Entry& e) { return e.tag == tag; });
    if (it == entries.end()) continue;
    const std::uint64_t length = std::uint64_t{tiff_type_size(it->type)} * it->count;
    // Subtracting, instead of adding position and length, avoids overflow. A list that reaches
    // outside the file is skipped without a notice.
    if (it->position > bytes.size() || bytes.size() - it->position < length) continue;
    const std::span<const std::uint8_t> list =
        bytes.subspan(static_cast<std::size_t>(it->position), static_cast<std::size_t>(length));
    if (list.size() < 4) continue;
    std::vector<GainMap> maps;
    std::vector<std::string> names;
    const std::size_t count = std::min<std::size_t>(be32(list.data()), kMaxOpcodes);
    std::size_t at = 4;
    for (std::size_t i = 0; i < count; ++i) {
      // at never exceeds list.size(), so the subtraction cannot wrap. A cut-off opcode ends the
      // list, and those before it still count.
      if (list.size() - at < 16) break;
      // The 16-byte opcode header holds the id at byte 0 and the parameter size at byte 12.
      const std::uint32_t id = be32(&list[at]), size = be32(&list[at + 12]);
      if (list.size() - at - 16 < size) break;
      const std::span<const std::uint8_t> params = list.subspan(at + 16, size);
      at += 16 + size;
      std::optional<GainMap> g = id == kGainMapId ? gain_map(params) : std::nullopt;
      if (g) {
        maps.push_back(std::move(*g));
        continue;
      }
      // A gain map refused by gain_map also lands here and is named like another opcode, once per
      // list.
      std::string name = opcode_name(id);
      if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
    }
    if (number == 2) {
      kept = std::move(maps);
    } else if (!maps.empty()) {
      notices.push_back(fmt::format("DNG OpcodeList{}: GainMap is not applied", number));
    }
    if (!names.empty())
      notices.push_back(
          fmt::format("DNG OpcodeList{}: {} not applied", number, fmt::join(names, ", ")));
  }
  return kept;
}

}  // namespace dng

}  // namespace corvanthel_raw
