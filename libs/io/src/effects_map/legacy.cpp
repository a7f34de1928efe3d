// The legacy binary effects block "lrFX": shadows, glows and the solid fill, 16.16 fixed point.
#include "corvanthel_io/effects_map.hpp"

namespace corvanthel_io::effects_map {
namespace {

namespace fx = corvanthel_doc::effects;
using corvanthel_color::ColorMode;

// Keys are compared as whole four-byte views, so the trailing space in entries such as "mul " and
// "hue " is part of the key. Block::blend scans from the top and takes the first match.
constexpr std::pair<std::string_view, BlendMode> kLayerBlendKeys[] = {
    {"pass", BlendMode::PassThrough},  {"norm", BlendMode::Normal},
    {"diss", BlendMode::Dissolve},     {"dark", BlendMode::Darken},
    {"mul ", BlendMode::Multiply},     {"idiv", BlendMode::ColorBurn},
    {"lbrn", BlendMode::LinearBurn},   {"dkCl", BlendMode::DarkerColor},
    {"lite", BlendMode::Lighten},      {"scrn", BlendMode::Screen},
    {"div ", BlendMode::ColorDodge},   {"lddg", BlendMode::LinearDodge},
    {"lgCl", BlendMode::LighterColor}, {"over", BlendMode::Overlay},
    {"sLit", BlendMode::SoftLight},    {"hLit", BlendMode::HardLight},
    {"vLit", BlendMode::VividLight},   {"lLit", BlendMode::LinearLight},
    {"pLit", BlendMode::PinLight},     {"hMix", BlendMode::HardMix},
    {"diff", BlendMode::Difference},   {"smud", BlendMode::Exclusion},
    {"fsub", BlendMode::Subtract},     {"fdiv", BlendMode::Divide},
    {"hue ", BlendMode::Hue},          {"sat ", BlendMode::Saturation},
    {"colr", BlendMode::Color},        {"lum ", BlendMode::Luminosity},
};

// Reads at absolute offsets of the block; every caller checks the record's extent first.
struct Block {
  std::span<const std::uint8_t> b;
  // Big-endian: the bytes 00 01 80 00 give 0x00018000. Four bytes from `at` must exist, as nothing
  // is checked here.
  std::uint32_t u32(std::size_t at) const {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
  }
  float fixed(std::size_t at) const {
    // The cast to a signed type comes before the division so that negative values survive:
    // 0x00018000 gives 1.5 and 0xFFFF8000 gives -0.5.
    return static_cast<float>(static_cast<std::int32_t>(u32(at)) / 65536.0);
  }
  std::string_view key(std::size_t at) const {
    // The view points into the input bytes and is not null-terminated, so it is only good while
    // the caller's buffer lives.
    return {reinterpret_cast<const char*>(b.data() + at), 4};
  }
  BlendMode blend(std::size_t at) const {
    const auto k = key(at);
    for (const auto& [name, mode] : kLayerBlendKeys)
      if (name == k) return mode;
    // An unknown key falls back to Normal and the record is kept.
    return BlendMode::Normal;
  }
  fx::Color colour(std::size_t at) const {
    // Uses the bytes at offsets 0, 2 and 4 and skips those between them. A byte of 51 becomes 0.2.
    return fx::Color{
        ColorMode::Rgb, {b[at] / 255.0f, b[at + 2] / 255.0f, b[at + 4] / 255.0f, 0.0f}, 1.0f};
  }
  float unit(std::size_t at) const { return b[at] / 255.0f; }
};

}  // namespace

// Returns nothing when a header is broken or a known record is cut short, dropping the effects
// already read. Records with unknown keys are stepped over.
std::optional<Style> parse_lrfx(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const Block blk{bytes};
  const std::size_t count = (std::size_t{bytes[2]} << 8) | bytes[3];
  Style out{true, {}};
  std::size_t at = 4;
  for (std::size_t i = 0; i < count; ++i) {
    // The first test guards the unsigned subtraction, which would wrap if `at` were past the end.
    // The 12 bytes are signature, key and size, four each.
    if (at > bytes.size() || bytes.size() - at < 12 || blk.key(at) != "8BIM") return std::nullopt;
    const auto key = blk.key(at + 4);
    const std::size_t size = blk.u32(at + 8);
    // `last` is the highest offset a branch reads, counted from the record's start and inclusive,
    // so each branch must pass its own furthest byte.
    const auto fits = [&](std::size_t last) { return at + last < bytes.size(); };
    if (key == "dsdw" || key == "isdw") {
      if (!fits(52)) return std::nullopt;
      fx::Shadow s;
      // The byte at 52 is the furthest one read here, which is why the extent test above uses 52.
      s.common = {blk.b[at + 50] != 0, blk.blend(at + 46), blk.unit(at + 52)};
      s.color = blk.colour(at + 34);
      s.angle = blk.fixed(at + 24);
      s.use_global_light = blk.b[at + 51] != 0;
      s.distance = blk.fixed(at + 28);
      // No bytes are read for spread, contour, anti-aliasing or noise, so they get constant
      // values.
      s.spread = 0.0f;
      s.size = blk.fixed(at + 16);
      s.contour = fx::Contour{fx::Contour::Linear{}};
      s.anti_alias = false;
      s.noise = 0.0f;
      s.knocks_out = key == "dsdw";
      if (key == "dsdw")
        out.second.push_back(Effect{Effect::DropShadow{s}});
      else
        out.second.push_back(Effect{Effect::InnerShadow{s}});
    } else if (key == "oglw" || key == "iglw") {
      if (!fits(43)) return std::nullopt;
      fx::Glow g;
      g.common = {blk.b[at + 42] != 0, blk.blend(at + 38), blk.unit(at + 43)};
      g.paint = fx::FxPaint{blk.colour(at + 26)};
      g.technique = fx::GlowTechnique::Softer;
      g.spread = 0.0f;
      g.size = blk.fixed(at + 16);
      g.contour = fx::Contour{fx::Contour::Linear{}};
      g.anti_alias = false;
      g.range = 0.5f;
      g.jitter = 0.0f;
      g.noise = 0.0f;
      g.source = fx::GlowSource::Edge;
      if (key == "oglw")
        out.second.push_back(Effect{Effect::OuterGlow{g}});
      else
        out.second.push_back(Effect{Effect::InnerGlow{g}});
    } else if (key == "sofi") {
      if (!fits(35)) return std::nullopt;
      // Here the opacity byte (34) comes before the enabled byte (35), the reverse of the shadow
      // and glow records.
      out.second.push_back(Effect{Effect::ColorOverlay{
          {blk.b[at + 35] != 0, blk.blend(at + 20), blk.unit(at + 34)}, blk.colour(at + 26)}});
    }
    // The next record starts 12 + size bytes on; past the end, the next header check fails.
    if (size > bytes.size())
      at = bytes.size() + 1;
    else
      at += 12 + size;
  }
  // A count of zero ends here with an enabled style that has no effects.
  return out;
}

}  // namespace corvanthel_io::effects_map
