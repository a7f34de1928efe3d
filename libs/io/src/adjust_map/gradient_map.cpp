// The binary gradient of "grdm" blocks: classic stops baked into plain sRGB stops (or CMYK ink
// stops), noise gradients expanded, and the version 1 block written.
#include <algorithm>

#include "adjust_map.hpp"
#include "bytes.hpp"
#include "corvanthel_psd/io.hpp"
#include "gradient_bake.hpp"
#include "noise_gradient.hpp"

namespace corvanthel_io::adjust_map {

using namespace detail;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_doc::ColorStop;
using GradientMap = Adjustment::GradientMap;
namespace psd = corvanthel_psd;

// Turns a binary gradient block into baked RGB stops, and writes stops back as a version 1 block.
// parse_gradient_map walks the variable-length header, colour stops and transparency stops to
// reach the tail, whose form word either hands over to parse_noise_gradient_map or leads on to the
// bake. Stop colours go through psd_color, which maps a colour space number and four words to a
// Color; a space it does not handle gives nullopt and fails the whole block. Reader and writer
// share one byte layout, so an offset changed in one has to change in the other.
std::optional<Color> psd_color(std::uint16_t space, const std::array<std::uint16_t, 4>& c) {
  const auto w = [](std::uint16_t v) { return static_cast<float>(v) / 65535.0f; };
  const auto make = [](ColorMode mode, float c0, float c1, float c2, float c3) {
    return Color{mode, {c0, c1, c2, c3}, 1.0f};
  };
  switch (space) {
    case 0: return make(ColorMode::Rgb, w(c[0]), w(c[1]), w(c[2]), 0.0f);
    case 1: {
      const auto rgb = blocks::hsb_to_rgb(w(c[0]) * 360.0f, std::min(w(c[1]), 1.0f),
                                          std::min(w(c[2]), 1.0f));
      return make(ColorMode::Rgb, rgb[0], rgb[1], rgb[2], 0.0f);
    }
    // The words hold the absence of ink: 65535 gives 0.0 and 0 gives full ink, 1.0.
    case 2: return make(ColorMode::Cmyk, 1.0f - w(c[0]), 1.0f - w(c[1]), 1.0f - w(c[2]), 1.0f - w(c[3]));
    case 7: {
      const auto ab = [](std::uint16_t v) {
        // Signed hundredths moved onto a scale where -128 is 0: a word of 0 gives 128 / 255, about
        // 0.502.
        return (static_cast<float>(static_cast<std::int16_t>(v)) / 100.0f + 128.0f) / 255.0f;
      };
      return make(ColorMode::Lab, static_cast<float>(std::min<std::uint16_t>(c[0], 10000)) / 10000.0f,
                  ab(c[1]), ab(c[2]), 0.0f);
    }
    case 8:
      // The word counts ink in ten-thousandths, so 0 is white (1.0) and 10000 or more is black
      // (0.0).
      return make(ColorMode::Grayscale,
                  1.0f - static_cast<float>(std::min<std::uint16_t>(c[0], 10000)) / 10000.0f, 0.0f,
                  0.0f, 0.0f);
    default: return std::nullopt;
  }
}

std::optional<Adjustment> parse_noise_gradient_map(std::span<const std::uint8_t> bytes, std::size_t pos,
                                                   bool reverse, bool dither) {
  // The position is tested first because the unsigned subtraction would wrap if it lay past the
  // end. Thirty bytes reach to the end of the last maximum, at offset 28.
  if (pos > bytes.size() || bytes.size() - pos < 30) return std::nullopt;
  noise_gradient::Noise noise;
  noise.seed = u32_at(bytes, pos);
  noise.transparency = bytes[pos + 4] != 0 || bytes[pos + 5] != 0;
  noise.restrict = bytes[pos + 6] != 0 || bytes[pos + 7] != 0;
  noise.roughness = std::min(static_cast<float>(u32_at(bytes, pos + 8)) / 4096.0f, 1.0f);
  const std::uint16_t model = u16_at(bytes, pos + 12);
  noise.model = model == 4 ? 1 : (model == 5 ? 2 : 0);
  for (std::size_t k = 0; k < 4; ++k) {
    noise.min[k] = std::min(static_cast<float>(u16_at(bytes, pos + 14 + 2 * k)) / 32768.0f, 1.0f);
    noise.max[k] = std::min(static_cast<float>(u16_at(bytes, pos + 22 + 2 * k)) / 32768.0f, 1.0f);
  }
  GradientMap map;
  map.reverse = reverse;
  map.dither = dither;
  const auto stops = noise.stops().first;
  map.stops.reserve(stops.size());
  for (const auto& [loc, color] : stops) map.stops.emplace_back(loc, color.to_rgb());
  return Adjustment{std::move(map)};
}

std::optional<Adjustment> parse_gradient_map(std::span<const std::uint8_t> bytes) {
  const std::uint64_t len = bytes.size();
  if (len <= 2) return std::nullopt;
  const std::uint16_t version = u16_at(bytes, 0);
  const bool reverse = bytes[2] != 0;
  const bool dither = len > 3 && bytes[3] != 0;
  std::optional<std::string_view> code;
  std::uint64_t n_at = 0;
  if (version == 1) {
    if (len < 8) return std::nullopt;
    n_at = 4;
  } else if (version == 3) {
    if (len < 12) return std::nullopt;
    // Version 3 puts a four-character method code before the name, which moves the name length
    // from byte 4 to byte 8.
    code = std::string_view(reinterpret_cast<const char*>(bytes.data()) + 4, 4);
    n_at = 8;
  } else {
    return std::nullopt;
  }
  // The name length counts two-byte units. It is doubled in 64 bits so that a huge count fails the
  // length test below instead of wrapping.
  const std::uint64_t name = 2 * std::uint64_t{u32_at(bytes, n_at)};
  if (n_at + name + 6 > len) return std::nullopt;
  const std::uint16_t count = u16_at(bytes, n_at + 4 + name);
  const std::uint64_t first = n_at + 6 + name;
  if (first + 20 * std::uint64_t{count} > len + 2) return std::nullopt;  // the last pad may be cut
  std::vector<ColorStop> stops;
  std::vector<float> mids;
  stops.reserve(count);
  mids.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::size_t s = first + 20 * k;
    if (s + 18 > len) return std::nullopt;
    const float loc = std::min(static_cast<float>(u32_at(bytes, s)) / 4096.0f, 1.0f);
    const float mid = static_cast<float>(u32_at(bytes, s + 4)) / 100.0f;
    const auto color = psd_color(u16_at(bytes, s + 8), {u16_at(bytes, s + 10), u16_at(bytes, s + 12),
                                                        u16_at(bytes, s + 14), u16_at(bytes, s + 16)});
    if (!color) return std::nullopt;
    stops.emplace_back(loc, *color);
    mids.push_back(mid);
  }
  const std::uint64_t t_at = first + 20 * std::uint64_t{count};
  if (t_at + 2 > len) return std::nullopt;
  // A transparency stop takes ten bytes; these are stepped over, as their values do not reach the
  // result.
  const std::uint64_t e = t_at + 2 + 10 * std::uint64_t{u16_at(bytes, t_at)};
  // Noise is looked for before the two-stop minimum, since a noise gradient takes nothing from the
  // colour stops read above.
  if (e + 8 <= len && u16_at(bytes, e + 6) == 1)
    return parse_noise_gradient_map(bytes, e + 8, reverse, dither);
  if (count < 2 || e + 4 > len) return std::nullopt;
  const float smoothness = static_cast<float>(u16_at(bytes, e + 2)) / 4096.0f;
  std::vector<float> locations;
  locations.reserve(count);
  for (const auto& s : stops) locations.push_back(s.first);
  const auto order = blocks::sorted_order(locations);
  std::vector<float> midpoints;
  midpoints.reserve(count);
  // A midpoint belongs to the span that ends at its stop, so the first stop in order contributes
  // none: three stops give two midpoints.
  for (std::size_t k = 1; k < order.size(); ++k) midpoints.push_back(mids[order[k]]);
  const auto method = gradient_bake::method_from_code(code);
  GradientMap map;
  map.reverse = reverse;
  map.dither = dither;
  // The inks are baked first because the bake below moves the stops away.
  if (auto inks = gradient_bake::bake_inks(stops, midpoints, method, smoothness)) map.ink_stops = std::move(*inks);
  auto baked = gradient_bake::bake(std::move(stops), midpoints, method, smoothness);
  blocks::sort_stops(baked);
  map.stops.reserve(baked.size());
  for (const auto& [loc, color] : baked) map.stops.emplace_back(loc, color.to_rgb());
  return Adjustment{std::move(map)};
}

// Fills 84 fixed bytes plus 20 per stop, with at most 65535 stops to suit the two-byte count.
// Callers should pass two or more, since parse_gradient_map rejects fewer.
std::vector<std::uint8_t> write_gradient_map(std::span<const std::pair<float, std::array<float, 3>>> stops,
                                             bool reverse, bool dither) {
  const std::size_t count = std::min<std::size_t>(stops.size(), 65535);
  std::vector<std::uint8_t> out;
  out.reserve(84 + 20 * count);
  psd::put_u16(out, 1);
  psd::put_u8(out, reverse ? 1 : 0);
  psd::put_u8(out, dither ? 1 : 0);
  psd::put_u32(out, 6);
  for (char ch : std::string_view("Custom")) psd::put_u16(out, static_cast<std::uint16_t>(ch));
  psd::put_u16(out, static_cast<std::uint16_t>(count));
  for (std::size_t k = 0; k < count; ++k) {
    const auto& [loc, rgb] = stops[k];
    // A location of 0.5 is stored as 2048; NaN passes the clamp and is written as 0.
    psd::put_u32(out, round_to<std::uint32_t>(clampf(loc, 0.0f, 1.0f) * 4096.0f));
    psd::put_u32(out, 50);
    psd::put_u16(out, 0);
    for (float c : rgb) psd::put_u16(out, round_to<std::uint16_t>(clampf(c, 0.0f, 1.0f) * 65535.0f));
    psd::put_u16(out, 0);
    psd::put_u16(out, 0);
  }
  psd::put_u16(out, 2);
  for (std::uint32_t loc : {0u, 4096u}) {
    psd::put_u32(out, loc);
    psd::put_u32(out, 50);
    psd::put_u16(out, 255);
  }
  // The second word is the smoothness and the last the form; 0 there makes the reader take the
  // colour stops and not the noise fields that follow.
  for (std::uint16_t v : {2, 0, 32, 0}) psd::put_u16(out, v);
  psd::put_u32(out, 0);
  psd::put_u16(out, 0);
  psd::put_u16(out, 0);
  psd::put_u32(out, 2048);
  psd::put_u16(out, 3);
  for (int k = 0; k < 4; ++k) psd::put_u16(out, 0);
  for (int k = 0; k < 4; ++k) psd::put_u16(out, 32768);
  psd::put_u16(out, 0);
  return out;
}

}  // namespace corvanthel_io::adjust_map
