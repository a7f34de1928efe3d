// The display-information resource of alpha and spot channels.
#include "channel_map.hpp"

#include <algorithm>
#include <cmath>

namespace corvanthel_io::channel_map {
namespace {

using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_doc::AlphaChannel;
using corvanthel_doc::ColorIndicates;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The caller guarantees that at + 1 lies inside b; the high byte comes first, as put16 writes it.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// round(v), halves away from zero, kept within 0..65535.
std::uint16_t unsigned16(float v) {
  const float r = std::round(v);
  // Written as a negation so that NaN also gives 0 and never reaches the integer cast.
  if (!(r > 0.0f)) return 0;
  return r >= 65535.0f ? 65535 : static_cast<std::uint16_t>(r);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Appends exactly 13 bytes: the space, four components, the opacity in percent and the kind.
// Components a space does not use stay 0.
void put_record(std::vector<std::uint8_t>& out, const Color& color, float opacity,
                std::uint8_t kind) {
  std::uint16_t space = 0;
  std::array<std::uint16_t, 4> c{};
  switch (color.mode) {
    case ColorMode::Grayscale:
      space = 8;
      // Gray is stored inverted on a 0..10000 scale: 0.25 becomes 7500.
      c[0] = unsigned16((1.0f - clamp01(color.c[0])) * 10000.0f);
      break;
    case ColorMode::Cmyk:
      space = 2;
      for (std::size_t i = 0; i < 4; ++i) c[i] = unsigned16(clamp01(1.0f - color.c[i]) * 65535.0f);
      break;
    case ColorMode::Lab:
      space = 7;
      c[0] = unsigned16(color.c[0] * 10000.0f);
      for (std::size_t i = 1; i < 3; ++i) {
        // Maps 0..1 to -128..127; the clamp keeps the value times 100 within a signed 16-bit
        // number. An input of 0.5 gives -0.5 and is stored as -50.
        const float ab = std::clamp(color.c[i] * 255.0f - 128.0f, -128.0f, 127.0f);
        c[i] = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::round(ab * 100.0f)));
      }
      break;
    default: {
      // Every mode without its own case is converted to RGB and stored as space 0.
      const auto rgb = color.to_rgb();
      for (std::size_t i = 0; i < 3; ++i) c[i] = unsigned16(clamp01(rgb[i]) * 65535.0f);
      break;
    }
  }
  put16(out, space);
  for (auto v : c) put16(out, v);
  put16(out, unsigned16(opacity * 100.0f));
  out.push_back(kind);
}

Color record_color(std::span<const std::uint8_t> r) {
  const std::uint16_t space = get16(r, 0);
  std::array<std::uint16_t, 4> c{};
  for (std::size_t i = 0; i < 4; ++i) c[i] = get16(r, 2 + 2 * i);
  Color out;
  out.alpha = 1.0f;
  switch (space) {
    case 2:
      out.mode = ColorMode::Cmyk;
      for (std::size_t i = 0; i < 4; ++i) out.c[i] = 1.0f - static_cast<float>(c[i]) / 65535.0f;
      break;
    case 7:
      out.mode = ColorMode::Lab;
      out.c[0] = static_cast<float>(std::min<std::uint16_t>(c[0], 10000)) / 10000.0f;
      for (std::size_t i = 1; i < 3; ++i)
        out.c[i] = (static_cast<float>(static_cast<std::int16_t>(c[i])) / 100.0f + 128.0f) / 255.0f;
      break;
    case 8:
      out.mode = ColorMode::Grayscale;
      out.c[0] = 1.0f - static_cast<float>(std::min<std::uint16_t>(c[0], 10000)) / 10000.0f;
      break;
    default:
      out.mode = ColorMode::Rgb;
      for (std::size_t i = 0; i < 3; ++i) out.c[i] = static_cast<float>(c[i]) / 65535.0f;
      break;
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> display_info(bool transparency_first,
                                       std::span<const AlphaChannel> channels) {
  std::vector<std::uint8_t> out = {0, 0, 0, 1};
  // This record is built by hand in the layout of put_record: space 0, four components, opacity
  // 100 and kind 1.
  if (transparency_first) {
    put16(out, 0);
    for (std::uint16_t v : {65535, 0, 0, 0}) put16(out, v);
    put16(out, 100);
    out.push_back(1);
  }
  for (const auto& ch : channels) {
    if (ch.spot)
      put_record(out, ch.spot->first, ch.spot->second, 2);
    else
      put_record(out, ch.color, ch.opacity, ch.indicates == ColorIndicates::SelectedAreas ? 0 : 1);
  }
  return out;
}

void apply_display_info(std::span<const std::uint8_t> bytes, bool current, std::size_t skip,
                        std::span<AlphaChannel> channels) {
  const std::size_t size = current ? 13 : 14;
  const std::size_t start = current ? 4 : 0;
  // Integer division drops an incomplete record at the end, and both subtractions are guarded
  // because std::size_t would wrap below zero. With 43 bytes in the current form there are 3
  // records, and a skip of 1 leaves 2.
  const std::size_t available =
      current ? (bytes.size() < 4 ? 0 : (bytes.size() - 4) / 13) : bytes.size() / 14;
  const std::size_t count = std::min(available > skip ? available - skip : 0, channels.size());
  for (std::size_t k = 0; k < count; ++k) {
    // The first 13 bytes of a record are read alike in both forms, so the last byte of a 14-byte
    // record is passed over.
    const auto r = bytes.subspan(start + (skip + k) * size, 13);
    const Color color = record_color(r);
    const float opacity = static_cast<float>(std::min<std::uint16_t>(get16(r, 10), 100)) / 100.0f;
    auto& ch = channels[k];
    // A spot record fills only ch.spot and leaves the channel's own color, opacity and indicates
    // as they were; other kinds fill those and clear the spot.
    if (r[12] == 2) {
      ch.spot = std::pair{color, opacity};
    } else {
      ch.color = color;
      ch.opacity = opacity;
      ch.indicates = r[12] == 0 ? ColorIndicates::SelectedAreas : ColorIndicates::MaskedAreas;
      ch.spot.reset();
    }
  }
}

}  // namespace corvanthel_io::channel_map
