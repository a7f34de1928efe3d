/*
 * Turns text keys, document areas and .pat files into patterns and hands them to fill layers,
 * effects and the session's brush. Parameters are read from JSON through the declared keys, a
 * pattern is looked up and copied, and the copy is then used, so it outlives any later change of
 * the library. The library is part of the session's presets snapshot: writes go through
 * `change_library`, which edits a copy and puts it back whole. A document is changed only inside
 * `Session::edit`, or by `ensure_in_doc` on a document the caller may already change. Handlers
 * look up, check and read files before they change the library, so a bad key or file leaves it as
 * it was.
 */
#include "paint/pattern_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/pattern_map.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "edit/presets.hpp"
#include "file/file_cmds.hpp"
#include "paint/brush_cmds.hpp"

namespace corvanthel_engine::pattern_cmds {

namespace json = corvanthel_base::json;

namespace {

using corvanthel_doc::Pattern;
using Rgb = std::array<float, 3>;

// 16 bits of a mixed 32-bit value, as 0..1.
float hash01(std::uint32_t v) {
  // The shifts and the multiplication spread each input bit over the low half, the only part kept.
  // Dividing by 65535 rather than 65536 lets the result reach exactly 1.0; an input of 0 gives
  // 0.0.
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  v ^= v >> 15;
  return float(v & 0xffffu) / 65535.0f;
}

// The lattice value of column i and row j under `seed`; the bricks' grain uses it per pixel.
float lattice(std::uint32_t i, std::uint32_t j, std::uint32_t seed) {
  // The products wrap modulo 2^32, which is defined for unsigned integers, so a tile comes out the
  // same on every run. At (0, 0) both products vanish and the value depends on the seed alone.
  return hash01((i * 0x8da6b343u) ^ (j * 0xd8163841u) ^ seed);
}

// Calls `colour` once per pixel with column and row, and stores the results in an 8-bit RGB
// surface without alpha. Channels should lie in 0..1, as nothing is clamped here.
Pattern drawn(std::string name, std::uint32_t w, std::uint32_t h,
              const std::function<Rgb(std::uint32_t, std::uint32_t)>& colour) {
  corvanthel_raster::Surface surface(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, false});
  std::vector<float> values;
  values.reserve(std::size_t(w) * h * 3);
  // Rows run in the outer loop because the samples are only appended: pixel (x, y) ends up at
  // index (y * w + x) * 3.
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
  // Callers must keep `cell * m` equal to the tile's side; otherwise `i` never lands on `m - 1` at
  // the last cell and the wrap is lost. With 8 × 8 on the 64-pixel tile, x = 63 gives i = 7 and i1
  // = 0, so the last cell blends towards column 0.
  const std::uint32_t i = x / cell, j = y / cell;
  const std::uint32_t i1 = i == m - 1 ? 0 : i + 1, j1 = j == m - 1 ? 0 : j + 1;
  // The curve has zero slope at 0 and at 1, so neighbouring cells meet without a visible crease.
  // At x = 63 with cells of 8, t = 0.875 becomes about 0.957.
  const auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
  const float fx = smooth(float(x % cell) / float(cell));
  const float fy = smooth(float(y % cell) / float(cell));
  // Blends along x on the upper and the lower lattice row first, then between the two results
  // along y. Each step stays between its end values, so the octave keeps within 0..1.
  const float top = lattice(i, j, seed) + fx * (lattice(i1, j, seed) - lattice(i, j, seed));
  const float bottom = lattice(i, j1, seed) + fx * (lattice(i1, j1, seed) - lattice(i, j1, seed));
  return top + fy * (bottom - top);
}

}  // namespace

std::vector<Pattern> builtin() {
  std::vector<Pattern> out;
  // Shifting by 3 gives squares of 8 pixels: (0, 0) and (8, 8) have equal parity and are grey,
  // while (8, 0) is white.
  out.push_back(drawn("Checkerboard", 16, 16, [](std::uint32_t x, std::uint32_t y) {
    return grey(((x >> 3) & 1) == ((y >> 3) & 1) ? 0.8f : 1.0f);
  }));
  // Masking with 6 ignores the lowest bit, so the sums 0 and 1 of every eight are dark: lines two
  // pixels wide. The pattern has period 8 in both directions, which is why an 8-pixel tile closes:
  // (7, 1) sums to 8 and is dark again.
  out.push_back(drawn("Diagonal Lines", 8, 8, [](std::uint32_t x, std::uint32_t y) {
    return grey(((x + y) & 6) == 0 ? 0.2f : 1.0f);
  }));
  out.push_back(drawn("Dots", 12, 12, [](std::uint32_t x, std::uint32_t y) {
    // Distance is measured from the pixel's centre to the tile's centre at (6, 6). Up to 3 the dot
    // is black, from 4 on white, and between them it ramps for a soft edge: 3.5 gives 0.5.
    const float d = std::hypot(float(x) + 0.5f - 6.0f, float(y) + 0.5f - 6.0f);
    return grey(std::clamp(d - 3.0f, 0.0f, 1.0f));
  }));
  out.push_back(drawn("Grid", 16, 16, [](std::uint32_t x, std::uint32_t y) {
    // Only the top row and the left column are drawn; the next tile supplies the other two sides.
    // Drawing all four would double the line's width.
    return grey(x == 0 || y == 0 ? 0.55f : 1.0f);
  }));
  out.push_back(drawn("Bricks", 32, 16, [](std::uint32_t x, std::uint32_t y) -> Rgb {
    // The grain adds 0 to 0.08, so the brightest mortar channel reaches 0.86 and no channel is cut
    // off at 1.
    const float n = 0.08f * lattice(x, y, 0x8dbae5d9u);
    // Courses of 15 × 7 bricks, each shifted half a brick against the one above.
    const bool mortar = (y & 7) == 7 || (((y & ~7u) + x) & 15) == 15;
    // The vertical joints of the upper course fall on x = 15 and 31. In the lower course `y & ~7u`
    // adds 8, which moves them to x = 7 and 23.
    if (mortar) return {0.78f + n, 0.76f + n, 0.72f + n};
    return {0.62f + n, 0.27f + 0.5f * n, 0.2f};
  }));
  out.push_back(drawn("Weave", 16, 16, [](std::uint32_t x, std::uint32_t y) -> Rgb {
    // Blocks of 4 × 4 alternate between horizontal and vertical threads.
    const std::uint32_t u = ((x >> 2) & 1) == ((y >> 2) & 1) ? y & 3 : x & 3;
    // Shades a thread across its four pixels: u = 0, 1, 2, 3 gives s = 0, 2/3, 2/3, 0, so it is
    // dark at both edges and lighter in the middle. Red then runs from 0.55 to about 0.78.
    const float s = 1.0f - std::abs(2.0f * float(u) / 3.0f - 1.0f);
    const float r = 0.55f + 0.35f * s;
    return {r, 0.92f * r, 0.80f * r};
  }));
  out.push_back(drawn("Paper Noise", 64, 64, [](std::uint32_t x, std::uint32_t y) {
    // The weights add up so that the grey stays within 0.78..1.0. Both octaves span the full tile,
    // 8 × 8 and 2 × 32 pixels; different seeds keep the coarse and the fine grain unrelated.
    return grey(0.78f + 0.14f * octave(x, y, 8, 8, 0xcb1ab31fu) +
                0.08f * octave(x, y, 2, 32, 0x9635663eu));
  }));
  return out;
}

std::optional<corvanthel_doc::Pattern> resolve(const Session& session, std::string_view key) {
  const std::vector<corvanthel_doc::Pattern>& library =
      edit_menu_cmds::presets_of(session).patterns;
  if (!key.empty()) {
    // The active document's own copy wins over a library pattern that answers to the same key.
    if (const DocState* d = session.active_doc())
      if (const auto* found = corvanthel_doc::find(d->doc->patterns, key, key)) return *found;
    if (const auto* found = corvanthel_doc::find(library, key, key)) return *found;
    return std::nullopt;
  }
  // An empty key looks at the library alone: with no library pattern there is no result, even if
  // the document holds some.
  if (library.empty()) return std::nullopt;
  // A selected id that the library does not hold is passed over, and the first pattern is used
  // instead.
  if (const auto& selected = session.preset_state->selected_pattern)
    for (const corvanthel_doc::Pattern& p : library)
      if (p.id == *selected) return p;
  return library.front();
}

Result<corvanthel_doc::Pattern> resolve_param(const Session& session, std::string_view command,
                                              const json::Value& params) {
  const json::Value* value = params::value_of(params, decls::kPattern);
  // A missing or non-text value becomes the empty key and so asks for the default pattern; it is
  // not an error by itself. `key` only views the text inside `params`, which must outlive it.
  const std::string_view key =
      value && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
  if (auto found = resolve(session, key)) return std::move(*found);
  return std::unexpected(EngineError::invalid_params(
      std::string(command), fmt::format(R"(no pattern "{}" (see pattern.list))", key)));
}

Placement placement(const json::Value& params) {
  Placement out;
  // Anything but an object gives the defaults of `Placement`. Below, a value of the wrong type is
  // likewise treated as absent instead of being refused.
  if (!params.is_object()) return out;
  const auto number = [&](const params::Decl& d) -> std::optional<float> {
    const json::Value* v = params::value_of(params, d);
    if (!v || !v->is_number()) return std::nullopt;
    return float(commands::number_of(*v));
  };
  // A scale of 250 becomes 2.5; 0 or a negative value is raised to 0.01, and 5000 is cut to 10.
  // The angle is taken as given, neither clamped nor wrapped.
  out.scale = std::clamp(number(decls::kScale).value_or(100.0f) / 100.0f, 0.01f, 10.0f);
  out.angle = number(decls::kAngle).value_or(0.0f);
  if (const json::Value* link = params::value_of(params, decls::kLink); link && link->is_bool())
    out.link = link->as_bool();
  // The two offsets are read independently: [12] sets x and leaves y at 0, and ["a", 5] sets only
  // y.
  if (const json::Value* phase = params::value_of(params, decls::kPhase);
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
  // Points into the by-value `effect`, so the writes below change the effect that is returned.
  // They must come before it is moved into the pair.
  auto* overlay = std::get_if<Overlay>(&effect.kind);
  if (!overlay) return std::pair{std::move(effect), std::optional<corvanthel_doc::Pattern>{}};
  // The name counts only when the id is empty; an id that is not found does not fall back to the
  // name. With both empty, `resolve` picks the default pattern.
  const std::string key = overlay->id.empty() ? overlay->name : overlay->id;
  std::optional<corvanthel_doc::Pattern> found = resolve(session, key);
  if (!found)
    return std::unexpected(
        EngineError::invalid_params("layer.layerStyle.patternOverlay",
                                    fmt::format(R"(no pattern "{}" (see pattern.list))", key)));
  // Both fields are rewritten even after a match by name, so the effect refers to exactly the
  // pattern returned beside it.
  overlay->id = found->id;
  overlay->name = found->name;
  return std::pair{std::move(effect), std::move(found)};
}

// Only ids are compared: a pattern already in the document is left untouched, even if the one
// passed in has another name.
void ensure_in_doc(corvanthel_doc::Document& doc, const corvanthel_doc::Pattern& pattern) {
  if (std::none_of(doc.patterns.begin(), doc.patterns.end(),
                   [&](const corvanthel_doc::Pattern& p) { return p.id == pattern.id; }))
    doc.patterns.push_back(pattern);
}

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_geom::Rect;

constexpr std::span<const std::string_view> kNoPatternMenu{};
constexpr std::string_view kEditMenu[] = {"Edit"};
constexpr std::string_view kNewFillLayerMenu[] = {"Layer", "New Fill Layer"};
// Defined patterns are small tiles; a larger area is refused rather than sampled.
constexpr std::int32_t kMaxSide = 4000;

// The same constants name the commands in `specs` and in their errors, which keeps the two in
// step.
constexpr std::string_view kDefine = "edit.definePattern";
constexpr std::string_view kRename = "pattern.rename";
constexpr std::string_view kDelete = "pattern.delete";
constexpr std::string_view kImport = "pattern.import";
constexpr std::string_view kExport = "pattern.export";
constexpr std::string_view kNewFillLayer = "layer.newFillLayer.pattern";
constexpr std::string_view kBrushTexture = "brush.texturePattern";

// Gives a reference into the current snapshot. Code that goes on to change the library copies what
// it still needs first, as `rename` and `delete_` do with the id.
const std::vector<Pattern>& library_of(const Session& s) {
  return edit_menu_cmds::presets_of(s).patterns;
}

// The library after `change`: the session's lists are shared snapshots, replaced whole.
template <typename F>
void change_library(Session& s, F&& change) {
  // `change` works on a private copy that is put in place only after it returns, so a
  // half-finished change is never seen in the session.
  edit_menu_cmds::Presets p = edit_menu_cmds::presets_of(s);
  change(p.patterns);
  edit_menu_cmds::set_presets(s, std::move(p));
}

// Puts `pattern` in the place of the library pattern with its id, or at the end.
void merge_into(std::vector<Pattern>& library, Pattern pattern) {
  const auto same = std::find_if(library.begin(), library.end(),
                                 [&](const Pattern& p) { return p.id == pattern.id; });
  if (same != library.end())
    *same = std::move(pattern);
  else
    library.push_back(std::move(pattern));
}

// A text that is not blank once trimmed, as sent.
std::optional<std::string> given_name(const json::Value& params) {
  const json::Value* v = params::value_of(params, decls::kName);
  if (!v || !v->is_string() || corvanthel_base::trim_unicode_whitespace(v->as_string()).empty())
    return std::nullopt;
  // The trimmed text serves only for the test: " Leaf " is returned with its spaces, and "   "
  // counts as no name.
  return v->as_string();
}

// A rectangle edge: whole numbers as they are, fractions rounded half away from zero, both
// saturated to 32 bits; anything but a number is 0.
std::int32_t edge(const json::Value& v) {
  if (!v.is_number()) return 0;
  // 2.5 becomes 3 and -2.5 becomes -3. The clamp has to come before the cast, since converting a
  // double outside the 32-bit range is undefined; 1e12 ends as 2147483647.
  const double d = std::round(commands::number_of(v));
  return static_cast<std::int32_t>(std::clamp(d, double(std::numeric_limits<std::int32_t>::min()),
                                              double(std::numeric_limits<std::int32_t>::max())));
}

// A defined pattern's colour mode: the document's, where a pattern can hold it.
ColorMode pattern_mode(ColorMode doc) {
  switch (doc) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    case ColorMode::Cmyk: return ColorMode::Cmyk;
    case ColorMode::Lab: return ColorMode::Lab;
    // These modes leave the switch and become RGB. They are listed instead of being left to a
    // `default`, so a compiler can warn when a new mode is not handled.
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: break;
  }
  return ColorMode::Rgb;
}

// The default name of a pattern defined from `doc`: the stem of its name, numbered from 2 when
// a library pattern bears it.
std::string default_name(const std::string& doc_name, const std::vector<Pattern>& library) {
  // Only the last extension is dropped: "leaf.v1.png" gives "leaf.v1". If that name is taken,
  // "leaf.v1 2" is tried, then "leaf.v1 3"; the library is finite, so the search ends.
  std::string base = std::filesystem::path(doc_name).filename().stem().string();
  if (base.empty()) base = "Pattern";
  const auto taken = [&](const std::string& name) {
    return std::any_of(library.begin(), library.end(),
                       [&](const Pattern& p) { return p.name == name; });
  };
  if (!taken(base)) return base;
  for (std::uint64_t n = 2;; ++n)
    if (std::string name = fmt::format("{} {}", base, n); !taken(name)) return name;
}

// Picks an area, clips it to the canvas, renders it, converts it to the pattern's format and adds
// the tile to the library. The document is only read, so no edit is made.
Result<json::Value> define(Session& s, const json::Value& params, const RunCtx&) {
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const corvanthel_doc::Document& doc = *d->doc;
  // The document's size is unsigned while rectangle edges are signed, so it is capped before the
  // conversion to keep the edges from turning negative.
  Rect r{0, 0, std::int32_t(std::min<std::uint32_t>(doc.size.width, INT32_MAX)),
         std::int32_t(std::min<std::uint32_t>(doc.size.height, INT32_MAX))};
  const Rect canvas = r;
  // A given rectangle goes before the selection. One that is not an array of exactly four is
  // treated as absent, not refused.
  if (const json::Value* rect = params::value_of(params, decls::kRect);
      rect && rect->is_array() && rect->as_array().size() == 4) {
    const json::Array& a = rect->as_array();
    r = Rect{edge(a[0]), edge(a[1]), edge(a[2]), edge(a[3])};
  } else if (doc.selection) {
    // Only the bounding box of the selection counts: pixels inside the box but outside the
    // selection are sampled too.
    r = doc.selection->content_bounds();
  }
  // Clips to the canvas: [-5, 0, 20, 20] on a 16 × 16 document becomes [0, 0, 16, 16]. Swapped
  // edges are not put in order, so they end as an empty area below.
  r = Rect{std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, canvas.x1),
           std::min(r.y1, canvas.y1)};
  if (r.x0 >= r.x1 || r.y0 >= r.y1)
    return std::unexpected(EngineError::invalid_params(std::string(kDefine), "the area is empty"));
  const std::int64_t w = std::int64_t(r.x1) - r.x0, h = std::int64_t(r.y1) - r.y0;
  // Tested before rendering, so that an oversized area costs neither the composite nor the sample
  // buffer. A side of 4000 passes, 4001 does not.
  if (w > kMaxSide || h > kMaxSide)
    return std::unexpected(EngineError::invalid_params(std::string(kDefine),
                                                       "patterns are limited to 4000 × 4000 px"));
  const corvanthel_compose::Buffer shown = corvanthel_compose::render_tiled(doc, r, 256);
  // Alpha is always kept at first, since whether it is needed shows only once the pixels are
  // stored. The scan below relies on alpha being the last sample of each pixel.
  const PixelFormat with_alpha{pattern_mode(doc.mode), doc.depth, true};
  const std::size_t per = with_alpha.samples_per_pixel();
  std::vector<float> samples(shown.pixels.size() * per);
  for (std::size_t i = 0; i < shown.pixels.size(); ++i)
    corvanthel_raster::from_rgba_into(with_alpha, shown.pixels[i],
                                      std::span<float>(samples).subspan(i * per, per));
  corvanthel_raster::Surface surface(with_alpha);
  const Rect tile = Rect::from_size(0, 0, std::uint32_t(w), std::uint32_t(h));
  surface.write_region(tile, samples);
  // Alpha is judged on the stored samples, so that an alpha that rounds to opaque counts as
  // opaque.
  const std::vector<float> stored = surface.read_region(tile);
  bool opaque = true;
  // Starts at the first pixel's alpha and steps from pixel to pixel, stopping at the first that is
  // below 1. The negated comparison also counts a NaN as not opaque.
  for (std::size_t i = per - 1; i < stored.size(); i += per)
    if (!(stored[i] >= 1.0f)) {
      opaque = false;
      break;
    }
  if (opaque) surface = surface.convert(PixelFormat{with_alpha.mode, with_alpha.sample, false});
  const std::vector<Pattern>& library = library_of(s);
  std::string name = given_name(params).value_or(std::string());
  if (name.empty()) name = default_name(doc.name, library);
  Pattern made(std::move(name), std::move(surface), std::uint32_t(w), std::uint32_t(h));
  // The reply has to be built here, because `made` may be moved into the library just below.
  json::Value out = json::Object{{"info", info(made, false, true)}, {"pattern", made.id}};
  // When the library already holds this id, nothing is added and the pattern there keeps its name
  // and place.
  if (std::none_of(library.begin(), library.end(),
                   [&](const Pattern& p) { return p.id == made.id; }))
    change_library(s, [&](std::vector<Pattern>& lib) { lib.push_back(std::move(made)); });
  return out;
}

Result<json::Value> list(Session& s, const json::Value&, const RunCtx&) {
  const std::vector<Pattern>& library = library_of(s);
  const DocState* d = s.active_doc();
  const auto holds = [](const std::vector<Pattern>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const Pattern& p) { return p.id == id; });
  };
  json::Array out;
  // Testing `d` first keeps the document from being read when none is open. Library patterns come
  // first, in library order, and those held by the document alone follow.
  for (const Pattern& p : library) out.push_back(info(p, d && holds(d->doc->patterns, p.id), true));
  if (d)
    for (const Pattern& p : d->doc->patterns)
      if (!holds(library, p.id)) out.push_back(info(p, true, false));
  return out;
}

Result<json::Value> rename(Session& s, const json::Value& params, const RunCtx& run) {
  const std::optional<std::string> name = given_name(params);
  if (!name)
    return std::unexpected(EngineError::invalid_params(std::string(kRename), "missing `name`"));
  // `at` is an index into the current library; it still fits in `change_library` because nothing
  // changes the library in between.
  CORVANTHEL_TRY_ASSIGN(const std::size_t at, library_index(library_of(s), kRename, params));
  const std::string id = library_of(s)[at].id;
  change_library(s, [&](std::vector<Pattern>& lib) { lib[at].name = *name; });
  const DocState* d = s.active_doc();
  // An edit is made only when the active document holds a pattern with this id, so renaming a
  // pattern it does not use leaves the document alone. Matching goes by id, as the names may
  // already differ.
  if (d && std::any_of(d->doc->patterns.begin(), d->doc->patterns.end(),
                       [&](const Pattern& p) { return p.id == id; })) {
    auto edited = s.edit(run, "Rename Pattern",
                         [&](corvanthel_doc::Document& doc,
                             std::optional<corvanthel_doc::LayerId>&) -> Result<json::Value> {
                           for (Pattern& p : doc.patterns)
                             if (p.id == id) p.name = *name;
                           return json::Value{};
                         });
    if (!edited) return std::unexpected(std::move(edited.error()));
  }
  return json::Object{{"name", *name}, {"pattern", id}};
}

Result<json::Value> delete_(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const std::size_t at, library_index(library_of(s), kDelete, params));
  // Copied before the erase, since the reply still needs the id when the pattern is gone.
  const std::string id = library_of(s)[at].id;
  change_library(s,
                 [&](std::vector<Pattern>& lib) { lib.erase(lib.begin() + std::ptrdiff_t(at)); });
  return json::Object{{"deleted", id}};
}

// The whole file, refused from its size when it could not fit in memory.
Result<std::vector<std::uint8_t>> pattern_file_bytes(std::string_view path) {
  std::error_code ec;
  const std::uintmax_t size =
      std::filesystem::file_size(std::filesystem::path(std::string(path)), ec);
  // A size that cannot be read is not reported here: the call goes on to `read_file`, which then
  // gives the error for the path.
  if (!ec)
    if (auto refused =
            memory::refuse_beyond(double(size), fmt::format("the pattern file `{}`", path)))
      return std::unexpected(std::move(*refused));
  return file_cmds::read_file(path);
}

std::optional<std::string_view> path_of(const json::Value& params) {
  const json::Value* v = params::value_of(params, decls::kPath);
  if (!v || !v->is_string()) return std::nullopt;
  // The view points into `params` and is valid only as long as that value lives.
  return std::string_view(v->as_string());
}

Result<json::Value> import_(Session& s, const json::Value& params, const RunCtx&) {
  const auto path = path_of(params);
  if (!path)
    return std::unexpected(
        EngineError::invalid_params(std::string(kImport), "missing `path` (.pat file)"));
  CORVANTHEL_TRY_ASSIGN(const std::vector<std::uint8_t> bytes, pattern_file_bytes(*path));
  // The whole file is decoded before the library is touched, so an unreadable file imports
  // nothing.
  auto read = corvanthel_io::pattern_map::read_pat(bytes);
  if (!read) return std::unexpected(EngineError::failed(to_string(read.error())));
  json::Array ids;
  // The ids are collected before the loop below moves the patterns away. If a file repeats an id,
  // the reply lists it twice and the later pattern replaces the earlier one.
  for (const Pattern& p : *read) ids.push_back(p.id);
  change_library(s, [&](std::vector<Pattern>& lib) {
    for (Pattern& p : *read) merge_into(lib, std::move(p));
  });
  return json::Object{{"imported", std::move(ids)}};
}

Result<json::Value> export_(Session& s, const json::Value& params, const RunCtx&) {
  const auto path = path_of(params);
  if (!path)
    return std::unexpected(EngineError::invalid_params(std::string(kExport), "missing `path`"));
  std::vector<Pattern> chosen;
  // An empty array chooses no pattern, whereas a missing or non-array value takes the whole
  // library. Entries that are not text are skipped, and an empty text stands for the default
  // pattern.
  if (const json::Value* names = params::value_of(params, decls::kPatterns);
      names && names->is_array()) {
    for (const json::Value& name : names->as_array()) {
      if (!name.is_string()) continue;
      // The search includes the active document, so a pattern held only there can be exported as
      // well. The first unknown name ends the command before anything is written.
      auto found = resolve(s, name.as_string());
      if (!found)
        return std::unexpected(EngineError::invalid_params(
            std::string(kExport), fmt::format("no pattern \"{}\"", name.as_string())));
      chosen.push_back(std::move(*found));
    }
  } else {
    chosen = library_of(s);
  }
  // Everything is encoded in memory first, so an encoding error leaves an existing file at the
  // path untouched.
  auto bytes = corvanthel_io::pattern_map::write_pat(chosen);
  if (!bytes) return std::unexpected(EngineError::failed(to_string(bytes.error())));
  CORVANTHEL_TRY(file_cmds::write_file(*path, *bytes));
  return json::Object{{"bytes", std::uint64_t(bytes->size())},
                      {"count", std::uint64_t(chosen.size())},
                      {"path", std::string(*path)}};
}

Result<json::Value> new_fill_layer(Session& s, const json::Value& params, const RunCtx& run) {
  // The pattern is looked up before the document is checked, so a wrong key is reported first even
  // when no document is open.
  CORVANTHEL_TRY_ASSIGN(Pattern p, resolve_param(s, kNewFillLayer, params));
  const Placement at = placement(params);
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  corvanthel_doc::Fill::Pattern fill;
  // The fill stores only the pattern's id and name, not its pixels, which is why the edit below
  // must also put the pattern into the document.
  fill.name = p.name;
  fill.id = p.id;
  fill.scale = at.scale;
  fill.angle = at.angle;
  fill.link = at.link;
  fill.phase = {at.phase_x, at.phase_y};
  corvanthel_doc::LayerId made{};
  auto edited = s.edit(run, "New Pattern Fill Layer",
                       [&](corvanthel_doc::Document& doc,
                           std::optional<corvanthel_doc::LayerId>& active) -> Result<json::Value> {
                         // Done in the same edit as the layer, so the reference and the pattern it
                         // needs enter the document together.
                         ensure_in_doc(doc, p);
                         corvanthel_doc::Layer layer(
                             doc.next_layer_name("Pattern Fill"),
                             corvanthel_doc::LayerContent{corvanthel_doc::Fill{std::move(fill)}});
                         // The new layer becomes the active one, and its id is kept outside the
                         // function for the reply. `fill` has been moved from by now, so this
                         // function must run no more than once.
                         made = doc.insert_above(active, std::move(layer));
                         active = made;
                         return json::Value{};
                       });
  if (!edited) return std::unexpected(std::move(edited.error()));
  return json::Object{{"layer", made.value}, {"pattern", p.id}};
}

Result<json::Value> brush_texture(Session& s, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const Pattern p, resolve_param(s, kBrushTexture, params));
  const std::vector<corvanthel_raster::Rgba> rgba = corvanthel_compose::pattern::straight_pixels(p);
  // The pattern seen over white.
  std::vector<float> grey(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    const auto& [r, g, b, a] = rgba[i];
    // Straight alpha is laid over white before the luma is stored: a fully transparent pixel gives
    // 1.0 whatever its colour, and black at half alpha gives 0.5.
    grey[i] = 1.0f - a + a * (0.299f * r + 0.587f * g + 0.114f * b);
  }
  corvanthel_paint::brush::BrushSettings brush = brush_cmds::current_brush(s);
  brush.texture.pattern = corvanthel_paint::tile::GrayTile::from_f32(p.width, p.height, grey);
  const json::Value* enabled = params::value_of(params, decls::kTextureEnabled);
  // Choosing a texture switches it on unless `enabled` is explicitly false; a value that is not a
  // boolean counts as true.
  brush.texture.enabled = enabled && enabled->is_bool() ? enabled->as_bool() : true;
  // Without a number the brush keeps the scale it had, unlike `placement`, which goes back to 100
  // percent.
  if (const json::Value* scale = params::value_of(params, decls::kTextureScale);
      scale && scale->is_number())
    brush.texture.scale = std::clamp(float(commands::number_of(*scale)) / 100.0f, 0.01f, 10.0f);
  // The settings are replaced, not changed in place, so whoever still holds the old pointer goes
  // on with the old brush.
  s.brush = std::make_shared<const corvanthel_paint::brush::BrushSettings>(std::move(brush));
  return json::Object{{"pattern", p.id}};
}

}  // namespace

// The two flags are taken on the caller's word; nothing is looked up here, so the caller must have
// checked where the pattern is held.
json::Value info(const Pattern& pattern, bool in_document, bool in_library) {
  const PixelFormat& f = pattern.surface.format();
  return json::Object{
      {"alpha", f.alpha},
      {"depth", std::string(corvanthel_color::name(f.sample))},
      {"height", std::uint64_t(pattern.height)},
      {"id", pattern.id},
      {"inDocument", in_document},
      {"inLibrary", in_library},
      {"mode", std::string(corvanthel_color::name(f.mode))},
      {"name", std::string(corvanthel_doc::display_name(pattern.name))},
      {"storedName", pattern.name},
      {"width", std::uint64_t(pattern.width)},
  };
}

Result<std::size_t> library_index(const std::vector<Pattern>& library, std::string_view command,
                                  const json::Value& params) {
  // Unlike `resolve_param`, a missing key is an error here and no default is chosen, so a rename
  // or delete never falls on a pattern that was not named.
  const json::Value* key = params::value_of(params, decls::kPattern);
  if (!key || !key->is_string())
    return std::unexpected(
        EngineError::invalid_params(std::string(command), "missing `pattern` (id or name)"));
  const std::string& text = key->as_string();
  const Pattern* found = corvanthel_doc::find(library, text, text);
  if (!found)
    return std::unexpected(EngineError::invalid_params(
        std::string(command), fmt::format("no library pattern \"{}\"", text)));
  // Searches again by id to turn the pointer into a position. The id comes from the library
  // itself, so the search ends on an element and the index is in range.
  const auto at = std::find_if(library.begin(), library.end(),
                               [&](const Pattern& p) { return p.id == found->id; });
  return std::size_t(at - library.begin());
}

std::optional<std::string> has_pattern(const Session& session) {
  if (!library_of(session).empty()) return std::nullopt;
  if (const DocState* d = session.active_doc(); d && !d->doc->patterns.empty()) return std::nullopt;
  return "no patterns";
}

void attach_group(Session& session, const std::string& group, std::vector<Pattern> patterns) {
  std::vector<std::string> ids;
  ids.reserve(patterns.size());
  // The ids are copied first because the merge below moves the patterns out of the vector.
  for (const Pattern& p : patterns) ids.push_back(p.id);
  change_library(session, [&](std::vector<Pattern>& lib) {
    for (Pattern& p : patterns) merge_into(lib, std::move(p));
  });
  auto& groups = session.preset_state->pattern_groups;
  // Erasing before adding leaves exactly one group of this name. Patterns of the replaced group
  // stay in the library, as only the list of ids is dropped.
  std::erase_if(groups, [&](const presets::Group<std::string>& g) { return g.name == group; });
  groups.push_back(presets::Group<std::string>{group, std::move(ids)});
}

std::expected<std::vector<Pattern>, std::string> read_pattern_file(std::string_view path) {
  // Takes no session and turns both kinds of error into text, so a file can be read on another
  // thread and the result passed to `attach_group` on the session's thread.
  auto bytes = pattern_file_bytes(path);
  if (!bytes) return std::unexpected(to_string(bytes.error()));
  auto read = corvanthel_io::pattern_map::read_pat(*bytes);
  if (!read) return std::unexpected(to_string(read.error()));
  return std::move(*read);
}

std::vector<CommandSpec> specs() {
  using brush_cmds::always;
  using color_cmds::has_doc;
  // The enabled rules follow what each command needs: defining and filling need a document,
  // listing and importing work even with an empty library, and the others need a pattern.
  // "pattern.list" reads no parameters, so it spells out its own usage text where the others use
  // `kDeclared` with their declarations.
  return {
      {kDefine, "Define Pattern…", kEditMenu, kDeclared, has_doc, define, std::nullopt, true,
       decls::kDefine, decls::kDefineNote},
      {"pattern.list", "Patterns", kNoPatternMenu,
       "{} → [{id,name,width,height,mode,depth,inDocument,inLibrary}]", always, list, std::nullopt,
       false},
      {kRename, "Rename Pattern", kNoPatternMenu, kDeclared, has_pattern, rename, std::nullopt,
       true, decls::kRename},
      {kDelete, "Delete Pattern", kNoPatternMenu, kDeclared, has_pattern, delete_, std::nullopt,
       true, decls::kDelete, decls::kDeleteNote},
      {kImport, "Import Patterns…", kNoPatternMenu, kDeclared, always, import_, std::nullopt, true,
       decls::kImport},
      {kExport, "Export Patterns…", kNoPatternMenu, kDeclared, has_pattern, export_, std::nullopt,
       true, decls::kExport},
      {kNewFillLayer, "Pattern…", kNewFillLayerMenu, kDeclared, has_doc, new_fill_layer,
       std::nullopt, true, decls::kNewFillLayer},
      {kBrushTexture, "Brush Texture Pattern", kNoPatternMenu, kDeclared, has_pattern,
       brush_texture, std::nullopt, true, decls::kBrushTexture, decls::kBrushTextureNote},
  };
}

}  // namespace corvanthel_engine::pattern_cmds
