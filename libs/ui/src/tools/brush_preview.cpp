/*
 * Renders brush tips and sample strokes into textures and caches them in the context. tip_texture
 * and stroke_texture take the same path: hash the inputs into a signature, ask lookup for an entry
 * with that name and signature, and on a miss compute the pixels and pass them to store. A name
 * holds one texture at a time, so a new signature replaces the old image. prune removes the
 * entries of presets that are gone.
 */
#include "corvanthel_ui/brush_preview.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_paint/render.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui::brush_preview {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_paint::brush::BrushPreset;

namespace {

uik::Id preview_cache_key() { return uik::Id::from("brush-preview-cache"); }

// The compact JSON array of `keys` of `object` (a missing key as null), hashed as bytes.
void json_chunk(SigHasher& h, const json::Value& object,
                std::initializer_list<std::string_view> keys) {
  // Values are gathered in the order of keys, not in the object's own order, so the hashed text
  // depends only on the values. Something that is not an object gives all nulls.
  json::Array values;
  values.reserve(keys.size());
  for (std::string_view k : keys) {
    const json::Value* v = object.is_object() ? object.find(k) : nullptr;
    values.push_back(v ? *v : json::Value());
  }
  h.bytes(json::write_compact(json::Value(std::move(values))));
}

// Every tip without a tile is hashed as the same single byte.
void tip_shape_sig(SigHasher& h, const TipShape& tip) {
  if (const auto* tile = std::get_if<GrayTile>(&tip))
    tile_sig(h, *tile);
  else
    h.byte(0);
}

// The tile's samples as 0..1, averaged down into cells of side `step` (at least one sample
// per cell side), and the reduced size.
struct Reduced {
  // The default is one clear cell, so an invalid tile gives an empty picture and bilinear still
  // has a cell to read.
  std::size_t width = 1;
  std::size_t height = 1;
  std::vector<double> cells = std::vector<double>(1, 0.0);
};

Reduced reduce_tile(const GrayTile& tile, std::size_t n) {
  Reduced out;
  if (!tile.valid()) return out;
  const std::size_t w = tile.width, h = tile.height;
  // Brings the longer side down to about two cells per output pixel. For n = 50, a 1000 by 500
  // tile gets step 10 and becomes 100 by 50; a tile of at most 100 samples a side keeps step 1 and
  // is not reduced.
  const double step = std::max(double(std::max(w, h)) / double(2 * n), 1.0);
  out.width = std::max<std::size_t>(std::size_t(std::ceil(double(w) / step)), 1);
  out.height = std::max<std::size_t>(std::size_t(std::ceil(double(h) / step)), 1);
  out.cells.assign(out.width * out.height, 0.0);
  std::vector<std::uint32_t> counts(out.cells.size(), 0);
  std::vector<std::size_t> column(w);
  // The column of each x is worked out once and reused for every row. The minimum keeps a rounding
  // error from pointing past the last cell.
  for (std::size_t x = 0; x < w; ++x)
    column[x] = std::min(std::size_t(std::floor(double(x) / step)), out.width - 1);
  for (std::size_t y = 0; y < h; ++y) {
    const std::size_t row = std::min(std::size_t(std::floor(double(y) / step)), out.height - 1);
    const std::uint16_t* src = tile.samples.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t c = row * out.width + column[x];
      out.cells[c] += double(src[x]) / 65535.0;
      ++counts[c];
    }
  }
  // Each cell is divided by its own count, since cells at the right and bottom edges may cover
  // fewer samples: 25 columns at step 10 split into 10, 10 and 5.
  for (std::size_t i = 0; i < out.cells.size(); ++i)
    out.cells[i] = counts[i] ? out.cells[i] / double(counts[i]) : 0.0;
  return out;
}

double bilinear(const Reduced& r, double sx, double sy) {
  // Written as a negated test so that NaN coordinates are turned away too, before the conversion
  // to integers.
  if (!(sx > -1.0 && sy > -1.0 && sx < double(r.width) && sy < double(r.height))) return 0.0;
  const double fx0 = std::floor(sx), fy0 = std::floor(sy);
  const double fx = sx - fx0, fy = sy - fy0;
  const auto x0 = std::int64_t(fx0), y0 = std::int64_t(fy0);
  const auto cell = [&](std::int64_t x, std::int64_t y) {
    // Neighbours outside the tile read as 0, so the edge fades out over one cell instead of being
    // cut off.
    if (x < 0 || y < 0 || x >= std::int64_t(r.width) || y >= std::int64_t(r.height)) return 0.0;
    return r.cells[std::size_t(y) * r.width + std::size_t(x)];
  };
  const double top = cell(x0, y0) * (1.0 - fx) + cell(x0 + 1, y0) * fx;
  const double bottom = cell(x0, y0 + 1) * (1.0 - fx) + cell(x0 + 1, y0 + 1) * fx;
  return top * (1.0 - fy) + bottom * fy;
}

std::vector<std::uint8_t> tip_rgba(const std::vector<float>& coverage,
                                   std::array<std::uint8_t, 4> color) {
  std::vector<std::uint8_t> rgba(coverage.size() * 4);
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    rgba[i * 4 + 0] = color[0];
    rgba[i * 4 + 1] = color[1];
    rgba[i * 4 + 2] = color[2];
    // Alpha comes from the coverage alone; the fourth byte of color is not used. Coverage 0.5
    // gives 127.5, which rounds to 128.
    rgba[i * 4 + 3] = std::uint8_t(std::min(255.0f, std::round(coverage[i] * 255.0f)));
  }
  return rgba;
}

void colour_bytes(SigHasher& h, std::array<std::uint8_t, 4> color) {
  h.bytes(std::string_view(reinterpret_cast<const char*>(color.data()), color.size()));
}

}  // namespace

// ---- signatures ----

void SigHasher::u32(std::uint32_t v) {
  // Splits the value low byte first, so the hash does not depend on the machine's byte order.
  const std::array<std::uint8_t, 4> b{std::uint8_t(v), std::uint8_t(v >> 8),
                                      std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
  h_.write(b);
}
void SigHasher::u64(std::uint64_t v) { h_.write_u64_le(v); }
// Hashes the exact bit pattern, so the smallest change counts, and 0.0 differs from -0.0.
void SigHasher::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
void SigHasher::flag(bool v) { byte(v ? 1 : 0); }
void SigHasher::byte(std::uint8_t v) { h_.write(std::span<const std::uint8_t>(&v, 1)); }
void SigHasher::bytes(std::string_view v) {
  // The length goes in first, so that "ab" then "c" does not hash like "a" then "bc".
  u64(v.size());
  h_.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.data()), v.size()));
}
std::uint64_t SigHasher::finish() const { return h_.finish(); }

void tile_sig(SigHasher& h, const GrayTile& tile) {
  h.u32(tile.width);
  h.u32(tile.height);
  const std::size_t count = tile.samples.size();
  h.u64(count);
  // Limits the work on large tiles: 256 by 256 makes 65536 samples, so every 16th is hashed, 4096
  // in all. Below 8192 samples the step is 1 and each one counts.
  const std::size_t step = std::max<std::size_t>(count / 4096, 1);
  for (std::size_t i = 0; i < count; i += step) {
    const std::uint16_t s = tile.samples[i];
    h.byte(std::uint8_t(s));
    h.byte(std::uint8_t(s >> 8));
  }
}

// The order of these calls is part of the result, so a signature passed in by a caller must come
// from this same function.
std::uint64_t tip_sig(const TipShape& tip, float hardness, float angle, float roundness,
                      bool flip_x, bool flip_y) {
  SigHasher h;
  tip_shape_sig(h, tip);
  h.f32(hardness);
  h.f32(angle);
  h.f32(roundness);
  h.flag(flip_x);
  h.flag(flip_y);
  return h.finish();
}

std::uint64_t preview_sig(const BrushSettings& brush) {
  // The JSON form without the tips and the pattern, which are hashed by sampling below.
  BrushSettings bare = brush;
  bare.tip = corvanthel_paint::brush::Round{};
  bare.dual_brush.tip = corvanthel_paint::brush::Round{};
  if (std::holds_alternative<GrayTile>(bare.texture.pattern))
    bare.texture.pattern = corvanthel_paint::brush::Procedural{};
  const json::Value v = corvanthel_paint::brush::brush_to_json(bare);
  SigHasher h;
  // Only the keys named in these lists reach the hash. A new setting that alters the stroke has to
  // be added to one of them, or a cached strip will go on being shown after it changes.
  json_chunk(h, v,
             {"size", "hardness", "spacing", "opacity", "flow", "pressureSize", "pressureOpacity",
              "erase", "mode", "angle", "roundness"});
  json_chunk(h, v,
             {"flipX", "flipY", "aliased", "noise", "wetEdges", "buildUp", "buildUpRate",
              "protectTexture", "seed"});
  json_chunk(h, v,
             {"shapeDynamics", "scattering", "colorDynamics", "transfer", "pose", "smoothing"});
  tip_shape_sig(h, brush.tip);
  const json::Value* dual = v.find("dualBrush");
  json_chunk(h, dual ? *dual : json::Value(),
             {"enabled", "mode", "size", "hardness", "roundness", "angle", "spacing", "scatter",
              "bothAxes", "count", "flip"});
  tip_shape_sig(h, brush.dual_brush.tip);
  const json::Value* texture = v.find("texture");
  json_chunk(h, texture ? *texture : json::Value(),
             {"enabled", "invert", "scale", "brightness", "contrast", "eachTip", "mode", "depth",
              "depthJitter"});
  // A tiled pattern is hashed from the original brush, because the copy no longer holds it.
  // Another kind of pattern is small enough to hash as its JSON.
  if (const auto* tile = std::get_if<GrayTile>(&brush.texture.pattern)) {
    tile_sig(h, *tile);
  } else {
    const json::Value* pattern = texture ? texture->find("pattern") : nullptr;
    h.bytes(json::write_compact(pattern ? *pattern : json::Value()));
  }
  return h.finish();
}

// ---- pixels ----

std::vector<float> tip_alpha(const TipShape& tip, float hardness, float angle, float roundness,
                             bool flip_x, bool flip_y, std::int64_t size) {
  // The result has n times n values, row by row from the top. n can differ from the size asked
  // for, and tip_texture repeats this clamp for that reason.
  const std::size_t n = std::size_t(std::clamp<std::int64_t>(size, 2, 512));
  const double g = double(n) / 2.0;
  // Leaves a margin of one pixel around the tip for its soft edge: n = 36 gives a half side of 18
  // and a radius of 17.
  const double radius = g - 1.0;
  const double a = double(angle) * std::numbers::pi / 180.0;
  const double s = std::sin(a), c = std::cos(a);
  // The floor keeps the division by r below from dividing by zero.
  const double r = std::clamp(double(roundness), 0.01, 1.0);
  const GrayTile* tile = std::get_if<GrayTile>(&tip);
  Reduced reduced;
  if (tile) reduced = reduce_tile(*tile, n);
  // Cells per output pixel, chosen so that the tile's longer side spans the tip's diameter: 72
  // cells over a diameter of 34 give about 2.12.
  const double e = double(std::max(reduced.width, reduced.height)) / (2.0 * radius);
  // Full strength reaches out to hard, and the falloff fills the rest. Hardness 0.5 with radius 17
  // splits into 8.5 and 8.5.
  const double hard = std::clamp(double(hardness), 0.0, 1.0) * radius;
  const double band = radius - hard;
  const double outer = radius + 0.5;
  // Four points inside each pixel are averaged, which smooths the edges.
  static constexpr std::array<std::array<double, 2>, 4> kOffsets{
      {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}};
  std::vector<float> out(n * n);
  for (std::size_t m = 0; m < n; ++m) {
    for (std::size_t k = 0; k < n; ++k) {
      double sum = 0.0;
      for (const auto& o : kOffsets) {
        const double px = double(k) + o[0] - g;
        // Rows run downwards but py runs upwards, so a positive angle turns the tip
        // counterclockwise.
        const double py = g - (double(m) + o[1]);
        double u = px * c + py * s;
        // Dividing by the roundness flattens the tip along v: at angle 0 and roundness 0.5, a
        // point 4 px above the centre counts as 8 px away.
        double v = (py * c - px * s) / r;
        if (flip_x) u = -u;
        if (flip_y) v = -v;
        if (tile) {
          // The tip's centre maps to the middle of the tile; the half cell is taken off because
          // cell values sit at cell centres. The minus before v returns to rows that run
          // downwards. Hardness plays no part for a tile.
          sum += bilinear(reduced, double(reduced.width) / 2.0 + e * u - 0.5,
                          double(reduced.height) / 2.0 - e * v - 0.5);
          continue;
        }
        const double d = std::hypot(u, v);
        if (d >= outer) continue;
        // Fades from 1 to 0 across the last pixel, from radius - 0.5 to radius + 0.5, so that even
        // a hard tip has a smooth rim.
        double value = std::clamp(outer - d, 0.0, 1.0);
        // A hardness of 1 makes the band zero wide, so the test also prevents a division by zero.
        // Otherwise the smoothstep curve applies: halfway through the band the factor is 0.5.
        if (band >= 0.001 && d > hard) {
          const double t = std::clamp((d - hard) / band, 0.0, 1.0);
          value *= 1.0 - t * t * (3.0 - 2.0 * t);
        }
        sum += value;
      }
      out[m * n + k] = float(std::clamp(sum / 4.0, 0.0, 1.0));
    }
  }
  return out;
}

std::vector<std::uint8_t> preview_pixels(const BrushSettings& brush, std::uint32_t width,
                                         std::uint32_t height, std::array<float, 4> color) {
  BrushSettings b = brush;
  // Shrinks a large brush to 55 percent of the strip's height and never enlarges a small one. At
  // height 40, a 100 px brush gets k = 0.22 and is drawn at 22 px. The dual brush shrinks by the
  // same factor to keep the proportions.
  const float k = std::min(0.55f * float(height) / std::max(b.size, 1.0f), 1.0f);
  b.size = std::max(b.size * k, 1.0f);
  b.dual_brush.size = std::max(b.dual_brush.size * k, 1.0f);
  b.color = color;
  // A fixed seed makes the random dynamics repeat, so the brush's own seed does not change the
  // picture.
  b.seed = 7;
  // The surface starts out empty, so an erasing stroke would leave nothing to see.
  b.erase = false;
  b.build_up = false;

  std::vector<corvanthel_paint::dynamics::StrokePoint> points;
  points.reserve(65);
  const double w = double(width), h = double(height);
  for (int i = 0; i < 64; ++i) {
    const double t = double(i) / 64.0;
    corvanthel_paint::dynamics::StrokePoint p;
    p.x = (w - 20.0) * t + 10.0;
    // One full sine wave, swinging 22 percent of the height to each side of the middle. Pressure
    // rises to 1 at the centre and falls back at both ends, with a floor of 0.05.
    p.y = h / 2.0 + std::sin(-2.0 * std::numbers::pi * t) * h * 0.22;
    p.pressure = float(std::max(std::sin(std::numbers::pi * t), 0.05));
    p.time = 0.0;
    points.push_back(p);
  }
  // The loop stops at t = 63/64, so the last point is added by hand to reach the right margin
  // exactly.
  corvanthel_paint::dynamics::StrokePoint end;
  end.x = w - 10.0;
  end.y = h / 2.0;
  end.pressure = 0.05f;
  points.push_back(end);

  const corvanthel_color::PixelFormat fmt{corvanthel_color::ColorMode::Rgb,
                                          corvanthel_color::SampleType::U8, true};
  corvanthel_raster::Surface surface(fmt);
  (void)corvanthel_paint::render::render_stroke(surface, b, points, nullptr, false, 1.0f);
  // The surface holds 8-bit samples: its stored bytes are the strip's pixels as they are.
  return surface.to_interleaved(corvanthel_geom::Rect::from_size(0, 0, width, height));
}

// ---- the cache ----

SigCache& cache(uik::Context& ctx) {
  // Returns a reference into the context's temporary data and creates an empty cache on first use.
  return ctx.data().get_temp_mut_or_default<SigCache>(preview_cache_key());
}

void prune(uik::Context& ctx, std::span<const BrushPreset> presets) {
  auto& entries = cache(ctx).entries;
  std::unordered_set<std::string_view> names;
  names.reserve(presets.size());
  // The set holds views into presets, so the span must outlive this call.
  for (const BrushPreset& p : presets) names.insert(p.name);
  std::erase_if(entries, [&](const auto& entry) {
    const std::string& name = entry.first;
    // Splitting at the first colon lets a preset name contain colons itself. "brushes-tip:Soft" is
    // kept while a preset named "Soft" exists, and a key without a colon is never pruned.
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos) return false;
    return !names.contains(std::string_view(name).substr(colon + 1));
  });
}

// Gives null for an unknown name and for a stale signature alike. The pointer leads into the
// cache, so copy the handle before store or prune changes the entry.
const uik::TextureHandle* lookup(uik::Context& ctx, std::string_view name, std::uint64_t sig) {
  auto& entries = cache(ctx).entries;
  const auto it = entries.find(name);
  return it != entries.end() && it->second.first == sig ? &it->second.second : nullptr;
}

uik::TextureHandle store(uik::Context& ctx, std::string_view name, std::uint64_t sig,
                         std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgba) {
  uik::ColorImage image(width, height);
  // Most of a strip or tip is clear: those pixels stay as the image was made, transparent.
  const std::size_t n = std::min(image.pixels.size(), rgba.size() / 4);
  const std::uint8_t* src = rgba.data();
  uik::Color32* dst = image.pixels.data();
  // The count n is the smaller of the two sizes, so a buffer that is too short leaves the
  // remaining pixels clear and is not read past its end.
  for (std::size_t i = 0; i < n; ++i)
    if (const std::uint8_t a = src[i * 4 + 3]; a != 0)
      dst[i] = uik::Color32::from_rgba_unmultiplied(src[i * 4], src[i * 4 + 1], src[i * 4 + 2], a);
  auto& entries = cache(ctx).entries;
  // The old texture goes first, so that its handle is released before the new one is made.
  if (auto it = entries.find(name); it != entries.end()) entries.erase(it);
  uik::TextureOptions options;
  options.magnification = uik::TextureFilter::Linear;
  options.minification = uik::TextureFilter::Linear;
  options.wrap = uik::TextureWrap::ClampToEdge;
  uik::TextureHandle handle = ctx.load_texture(std::string(name), std::move(image), options);
  entries.insert_or_assign(std::string(name), std::pair{sig, handle});
  return handle;
}

uik::TextureHandle tip_texture(uik::Context& ctx, std::string_view name, const TipShape& tip,
                               float hardness, float angle, float roundness, std::uint32_t size,
                               std::array<std::uint8_t, 4> color,
                               std::optional<std::uint64_t> shape_sig) {
  SigHasher h;
  // A caller that already knows the tip's signature can pass it in to avoid hashing the tip again;
  // it must belong to the same tip, hardness, angle and roundness.
  h.u64(shape_sig ? *shape_sig : tip_sig(tip, hardness, angle, roundness, false, false));
  h.u32(size);
  colour_bytes(h, color);
  const std::uint64_t sig = h.finish();
  if (const auto* hit = lookup(ctx, name, sig)) return *hit;
  const std::vector<float> coverage =
      tip_alpha(tip, hardness, angle, roundness, false, false, size);
  // Must match the clamp in tip_alpha, or the texture's dimensions would not fit the coverage: a
  // size of 1 yields 2 by 2 values.
  const auto n = std::uint32_t(std::clamp<std::uint32_t>(size, 2, 512));
  return store(ctx, name, sig, n, n, tip_rgba(coverage, color));
}

uik::TextureHandle stroke_texture(uik::Context& ctx, std::string_view name,
                                  const BrushSettings& brush, std::uint32_t width,
                                  std::uint32_t height, std::array<std::uint8_t, 4> color,
                                  std::optional<std::uint64_t> brush_sig) {
  SigHasher h;
  // A signature passed in replaces preview_sig, so it must change whenever the brush does.
  h.u64(brush_sig ? *brush_sig : preview_sig(brush));
  h.u32(width);
  h.u32(height);
  colour_bytes(h, color);
  const std::uint64_t sig = h.finish();
  if (const auto* hit = lookup(ctx, name, sig)) return *hit;
  // The stroke is painted with full alpha; the alpha byte of color affects only the signature.
  const std::vector<std::uint8_t> rgba = preview_pixels(
      brush, width, height,
      {float(color[0]) / 255.0f, float(color[1]) / 255.0f, float(color[2]) / 255.0f, 1.0f});
  return store(ctx, name, sig, width, height, rgba);
}

}  // namespace corvanthel_ui::brush_preview
