#include "paint/pattern_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/presets.hpp"

namespace corvanthel_engine::pattern_cmds {

namespace json = corvanthel_base::json;

namespace {

using corvanthel_doc::Pattern;
using Rgb = std::array<float, 3>;

// 16 bits of a mixed 32-bit value, as 0..1.
float hash01(std::uint32_t v) {
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  v ^= v >> 15;
  return float(v & 0xffffu) / 65535.0f;
}

// The lattice value of column i and row j under `seed`; the bricks' grain uses it per pixel.
float lattice(std::uint32_t i, std::uint32_t j, std::uint32_t seed) {
  return hash01((i * 0x8da6b343u) ^ (j * 0xd8163841u) ^ seed);
}

Pattern drawn(std::string name, std::uint32_t w, std::uint32_t h,
              const std::function<Rgb(std::uint32_t, std::uint32_t)>& colour) {
  corvanthel_raster::Surface surface(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, false});
  std::vector<float> values;
  values.reserve(std::size_t(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgb c = colour(x, y);
      values.insert(values.end(), c.begin(), c.end());
    }
  surface.write_region(corvanthel_geom::Rect::from_size(0, 0, w, h), values);
  return Pattern(std::move(name), std::move(surface), w, h);
}

Rgb grey(float v) { return {v, v, v}; }

// One octave of the paper's value noise: cells of `cell` pixels on an m × m lattice whose last
// column and row blend into the first, so that the tile repeats without a seam.
float octave(std::uint32_t x, std::uint32_t y, std::uint32_t cell, std::uint32_t m,
             std::uint32_t seed) {
  const std::uint32_t i = x / cell, j = y / cell;
  const std::uint32_t i1 = i == m - 1 ? 0 : i + 1, j1 = j == m - 1 ? 0 : j + 1;
  const auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
  const float fx = smooth(float(x % cell) / float(cell));
  const float fy = smooth(float(y % cell) / float(cell));
  const float top = lattice(i, j, seed) + fx * (lattice(i1, j, seed) - lattice(i, j, seed));
  const float bottom = lattice(i, j1, seed) + fx * (lattice(i1, j1, seed) - lattice(i, j1, seed));
  return top + fy * (bottom - top);
}

}  // namespace

std::vector<Pattern> builtin() {
  std::vector<Pattern> out;
  out.push_back(drawn("Checkerboard", 16, 16, [](std::uint32_t x, std::uint32_t y) {
    return grey(((x >> 3) & 1) == ((y >> 3) & 1) ? 0.8f : 1.0f);
  }));
  out.push_back(drawn("Diagonal Lines", 8, 8, [](std::uint32_t x, std::uint32_t y) {
    return grey(((x + y) & 6) == 0 ? 0.2f : 1.0f);
  }));
  out.push_back(drawn("Dots", 12, 12, [](std::uint32_t x, std::uint32_t y) {
    const float d = std::hypot(float(x) + 0.5f - 6.0f, float(y) + 0.5f - 6.0f);
    return grey(std::clamp(d - 3.0f, 0.0f, 1.0f));
  }));
  out.push_back(drawn("Grid", 16, 16, [](std::uint32_t x, std::uint32_t y) {
    return grey(x == 0 || y == 0 ? 0.55f : 1.0f);
  }));
  out.push_back(drawn("Bricks", 32, 16, [](std::uint32_t x, std::uint32_t y) -> Rgb {
    const float n = 0.08f * lattice(x, y, 0x8dbae5d9u);
    // Courses of 15 × 7 bricks, each shifted half a brick against the one above.
    const bool mortar = (y & 7) == 7 || (((y & ~7u) + x) & 15) == 15;
    if (mortar) return {0.78f + n, 0.76f + n, 0.72f + n};
    return {0.62f + n, 0.27f + 0.5f * n, 0.2f};
  }));
  out.push_back(drawn("Weave", 16, 16, [](std::uint32_t x, std::uint32_t y) -> Rgb {
    // Blocks of 4 × 4 alternate between horizontal and vertical threads.
    const std::uint32_t u = ((x >> 2) & 1) == ((y >> 2) & 1) ? y & 3 : x & 3;
    const float s = 1.0f - std::abs(2.0f * float(u) / 3.0f - 1.0f);
    const float r = 0.55f + 0.35f * s;
    return {r, 0.92f * r, 0.80f * r};
  }));
  out.push_back(drawn("Paper Noise", 64, 64, [](std::uint32_t x, std::uint32_t y) {
    return grey(0.78f + 0.14f * octave(x, y, 8, 8, 0xcb1ab31fu) +
                0.08f * octave(x, y, 2, 32, 0x9635663eu));
  }));
  return out;
}

std::optional<corvanthel_doc::Pattern> resolve(const Session& session, std::string_view key) {
  const std::vector<corvanthel_doc::Pattern>& library =
      edit_menu_cmds::presets_of(session).patterns;
  if (!key.empty()) {
    if (const DocState* d = session.active_doc())
      if (const auto* found = corvanthel_doc::find(d->doc->patterns, key, key)) return *found;
    if (const auto* found = corvanthel_doc::find(library, key, key)) return *found;
    return std::nullopt;
  }
  if (library.empty()) return std::nullopt;
  if (session.tool.selected_pattern)
    for (const corvanthel_doc::Pattern& p : library)
      if (p.id == *session.tool.selected_pattern) return p;
  return library.front();
}

Result<corvanthel_doc::Pattern> resolve_param(const Session& session, std::string_view command,
                                              const json::Value& params) {
  const json::Value* value = params.is_object() ? params.find("pattern") : nullptr;
  const std::string_view key =
      value && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
  if (auto found = resolve(session, key)) return std::move(*found);
  return std::unexpected(EngineError::invalid_params(
      std::string(command), fmt::format(R"(no pattern "{}" (see pattern.list))", key)));
}

Placement placement(const json::Value& params) {
  Placement out;
  if (!params.is_object()) return out;
  const auto number = [&](std::string_view key) -> std::optional<float> {
    const json::Value* v = params.find(key);
    if (!v || !v->is_number()) return std::nullopt;
    return float(commands::number_of(*v));
  };
  out.scale = std::clamp(number("scale").value_or(100.0f) / 100.0f, 0.01f, 10.0f);
  out.angle = number("angle").value_or(0.0f);
  if (const json::Value* link = params.find("link"); link && link->is_bool())
    out.link = link->as_bool();
  if (const json::Value* phase = params.find("phase");
      phase && phase->is_array() && !phase->as_array().empty()) {
    const json::Array& a = phase->as_array();
    if (a[0].is_number()) out.phase_x = float(commands::number_of(a[0]));
    if (a.size() > 1 && a[1].is_number()) out.phase_y = float(commands::number_of(a[1]));
  }
  return out;
}

Result<std::pair<corvanthel_doc::effects::Effect, std::optional<corvanthel_doc::Pattern>>>
resolve_effect(const Session& session, corvanthel_doc::effects::Effect effect) {
  using Overlay = corvanthel_doc::effects::Effect::PatternOverlay;
  auto* overlay = std::get_if<Overlay>(&effect.kind);
  if (!overlay) return std::pair{std::move(effect), std::optional<corvanthel_doc::Pattern>{}};
  const std::string key = overlay->id.empty() ? overlay->name : overlay->id;
  std::optional<corvanthel_doc::Pattern> found = resolve(session, key);
  if (!found)
    return std::unexpected(
        EngineError::invalid_params("layer.layerStyle.patternOverlay",
                                    fmt::format(R"(no pattern "{}" (see pattern.list))", key)));
  overlay->id = found->id;
  overlay->name = found->name;
  return std::pair{std::move(effect), std::move(found)};
}

void ensure_in_doc(corvanthel_doc::Document& doc, const corvanthel_doc::Pattern& pattern) {
  if (std::none_of(doc.patterns.begin(), doc.patterns.end(),
                   [&](const corvanthel_doc::Pattern& p) { return p.id == pattern.id; }))
    doc.patterns.push_back(pattern);
}

}  // namespace corvanthel_engine::pattern_cmds
