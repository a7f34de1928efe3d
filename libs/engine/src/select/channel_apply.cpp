// Apply Image and Calculations: channel arithmetic that blends a channel or a composite into a
// layer, an alpha channel or the quick mask, or two grey channels into a new channel, a new
// document or the selection.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/fresh_tiles.hpp"
#include "select/channel_cmds.hpp"
#include "select/channel_params.hpp"

namespace corvanthel_engine::channel_cmds {

namespace {

namespace sel = corvanthel_algo::selection;
using corvanthel_color::ColorMode;
using corvanthel_color::blend::BlendMode;

constexpr std::string_view kApplyId = "image.applyImage";
constexpr std::string_view kCalcId = "image.calculations";

// Changes the bytes A to Z alone, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Lower-cased ASCII letters without spaces, hyphens, underscores and parentheses.
std::string fold(std::string_view text) {
  std::string out;
  for (char c : ascii_lower(text))
    if (c != ' ' && c != '-' && c != '_' && c != '(' && c != ')') out.push_back(c);
  return out;
}

// The mode whose label folds to the folded name. Only labels count: "Linear Dodge (Add)" is
// "lineardodgeadd", so "linearDodge" names nothing here.
std::optional<BlendMode> mode_by_label(std::string_view name) {
  // Both sides are folded, so "Color Burn", "color_burn" and "color-burn" are all compared as
  // "colorburn".
  const std::string wanted = fold(name);
  for (BlendMode mode : corvanthel_color::blend::kBlendModes)
    if (fold(corvanthel_color::blend::label(mode)) == wanted) return mode;
  return std::nullopt;
}

// Modes that need whole colours or randomness, which single channels don't have.
bool channel_mode(BlendMode mode) {
  // A mode not listed here is accepted, so a new mode also needs its own case in blend_mode, where
  // the default returns the blend value as it is.
  switch (mode) {
    case BlendMode::PassThrough:
    case BlendMode::Dissolve:
    case BlendMode::DarkerColor:
    case BlendMode::LighterColor:
    case BlendMode::Hue:
    case BlendMode::Saturation:
    case BlendMode::Color:
    case BlendMode::Luminosity: return false;
    default: return true;
  }
}

// `a` is the base and `b` the blend. The base is tested first, so white stays white even under a
// blend of 0; the second test then keeps 0 out of the division. With a = 0.5 and b = 0.8 the
// result is 1 - 0.5 / 0.8 = 0.375.
float color_burn(float a, float b) {
  if (a >= 1.0f) return 1.0f;
  if (b <= 0.0f) return 0.0f;
  return 1.0f - std::min((1.0f - a) / b, 1.0f);
}

// The mirror of color_burn: black stays black even under a blend of 1, and the second test keeps
// the divisor above 0. With a = 0.25 and b = 0.5 the result is 0.5.
float color_dodge(float a, float b) {
  if (a <= 0.0f) return 0.0f;
  if (b >= 1.0f) return 1.0f;
  return std::min(a / (1.0f - b), 1.0f);
}

// Inlined where it is called, so that a call with a mode known at compile time becomes that mode's
// arithmetic alone.
[[gnu::always_inline]] inline float blend_mode(BlendMode mode, float a, float b) {
  // `a` is the base and `b` the blend. Not every case limits its result to 0..1, so both callers
  // pass it through clamp01.
  switch (mode) {
    case BlendMode::Normal: return b;
    case BlendMode::Darken: return std::min(a, b);
    case BlendMode::Multiply: return a * b;
    case BlendMode::ColorBurn: return color_burn(a, b);
    case BlendMode::LinearBurn: return std::max(a + b - 1.0f, 0.0f);
    case BlendMode::Lighten: return std::max(a, b);
    case BlendMode::Screen: return a + b - a * b;
    case BlendMode::ColorDodge: return color_dodge(a, b);
    case BlendMode::LinearDodge: return std::min(a + b, 1.0f);
    // The base decides between multiply and screen here; HardLight uses the same formulas with the
    // blend deciding. With a = 0.75 and b = 0.5, t is 0.5 and the result 0.75.
    case BlendMode::Overlay: {
      if (a <= 0.5f) return 2.0f * a * b;
      const float t = 2.0f * a - 1.0f;
      return b + t - b * t;
    }
    // The halves meet at b = 0.5, where both give the base back. The max keeps a negative base
    // from making the square root NaN.
    case BlendMode::SoftLight:
      if (b <= 0.5f) return 2.0f * a * b + (1.0f - 2.0f * b) * (a * a);
      return 2.0f * a * (1.0f - b) + (2.0f * b - 1.0f) * std::sqrt(std::max(a, 0.0f));
    case BlendMode::HardLight: {
      if (b <= 0.5f) return 2.0f * a * b;
      const float t = 2.0f * b - 1.0f;
      return t + a - t * a;
    }
    case BlendMode::VividLight:
      // These two exits override the helpers' own end cases: base 1 with blend 0 gives 0 here,
      // where color_burn would give 1, and base 0 with blend 1 gives 1, where color_dodge would
      // give 0.
      if (b <= 0.0f) return 0.0f;
      if (b >= 1.0f) return 1.0f;
      // Each half of the blend range is stretched to 0..1 before burning or dodging. At b = 0.5
      // the burn is by 1, which returns the base, so 0.5 is neutral.
      if (b <= 0.5f) return color_burn(a, 2.0f * b);
      return color_dodge(a, 2.0f * (b - 0.5f));
    case BlendMode::LinearLight: return std::clamp(a + 2.0f * b - 1.0f, 0.0f, 1.0f);
    case BlendMode::PinLight:
      // The lower half can only darken and the upper half only lighten: a = 0.2 with b = 0.8 gives
      // max(0.2, 0.6) = 0.6.
      if (b <= 0.5f) return std::min(a, 2.0f * b);
      return std::max(a, 2.0f * b - 1.0f);
    // Burns or dodges as VividLight does, then cuts the result to 0 or 1. Here a base near its end
    // is tested before the blend, so a white base stays 1 under a blend of 0. With a = 0.6 and b =
    // 0.3, x is 1 - 0.4 / 0.6, about 0.33, which gives 0.
    case BlendMode::HardMix: {
      float x = 0.0f;
      if (b <= 0.5f) {
        if (a >= 0.9999f)
          x = 1.0f;
        else if (b <= 0.0f)
          x = 0.0f;
        else
          x = 1.0f - std::min((1.0f - a) / (2.0f * b), 1.0f);
      } else {
        if (a <= 0.0001f)
          x = 0.0f;
        else if (b >= 1.0f)
          x = 1.0f;
        else
          x = std::min(a / (2.0f * (1.0f - b)), 1.0f);
      }
      // The threshold lies just below one half, so a = b = 0.5, where x is 0.5, gives 1 even with
      // a little rounding error.
      return x < 0.499999f ? 0.0f : 1.0f;
    }
    case BlendMode::Difference: return std::abs(a - b);
    case BlendMode::Exclusion: return a + b - 2.0f * a * b;
    case BlendMode::Subtract: return std::max(a - b, 0.0f);
    case BlendMode::Divide:
      // Settles division by 0 without a NaN: black over black stays 0, and a lighter base becomes
      // 1.
      if (b <= 0.0f) return a <= 0.0f ? 0.0f : 1.0f;
      return std::min(a / b, 1.0f);
    // Blending::parse refuses the modes that land here, but with_mode instantiates this function
    // for the whole table, so they still need a value.
    default: return b;
  }
}

// std::clamp would hand a NaN back, so NaN is turned into 0 first.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// "opacity" 0..100 as a fraction; 1 when absent or not a number.
float opacity_param(const json::Value& params) {
  // A value outside the declared range is clamped rather than refused: 150 gives 1, and 45 gives
  // 0.45.
  const params::Decl& d = decls::kOpacity;
  const auto o = commands::finite_param(params, d.key);
  return static_cast<float>(std::clamp(o.value_or(d.fallback), double{d.lo}, double{d.hi}) / 100.0);
}

// blend_tile takes a pixel to be its colours followed by alpha, in the document's mode and depth.
// apply_image checks this before it counts the colours as one less than the samples.
bool has_layout(const Surface& surface, const Document& doc) {
  const auto& f = surface.format();
  return f.sample == doc.depth && f.alpha && f.mode == native_mode(doc.mode);
}

// Calls `f` with the function of (base, blend) of `mode`, fixed at compile time so that the loop
// `f` runs is made for that mode; whether `mode` is one of the table's.
template <std::size_t... I, typename F>
bool with_mode(BlendMode mode, const F& f, std::index_sequence<I...>) {
  using corvanthel_color::blend::kBlendModes;
  // The fold stops at the first entry equal to `mode`: the comma runs `f` and then yields true.
  // `f` is instantiated once for each table entry, so its body is compiled that many times.
  return ((mode == kBlendModes[I]
               ? (f([](float a, float b) { return clamp01(blend_mode(kBlendModes[I], a, b)); }),
                  true)
               : false) ||
          ...);
}

// Calls `f` with `blending`'s function of (base, blend): the values of `Blending::apply`.
template <typename F>
void with_apply(const Blending& blending, const F& f) {
  // Add and Subtract hold no BlendMode, so they skip the table and go through Blending::apply,
  // which picks the kind at each call. Both routes end in clamp01, which keeps their values alike.
  const auto* mode = std::get_if<BlendMode>(&blending.kind);
  if (mode &&
      with_mode(*mode, f, std::make_index_sequence<corvanthel_color::blend::kBlendModes.size()>()))
    return;
  f([&blending](float a, float b) { return blending.apply(a, b); });
}

// Blends the source planes into the pixels `px` of the tile rectangle `t` (rows of t's width,
// `colors` + 1 samples a pixel), with the strengths and planes laid out over `band`.
template <typename Apply>
void blend_tile(float* px, const Rect& t, const Rect& band, std::size_t colors,
                const std::vector<Plane>& planes, const std::vector<float>& strength,
                bool preserve_transparency, const Apply& apply) {
  // Two layouts meet here: `px` is indexed from the tile's corner, while `strength` and the planes
  // are indexed from the band's. For a band 1000 wide that starts at (0, 512) and a tile starting
  // at x = 256, line y = 513 begins at band index 1 * 1000 + 256 = 1256.
  const std::size_t spp = colors + 1;
  const auto w = static_cast<std::size_t>(band.width());
  const auto tw = static_cast<std::size_t>(t.width());
  for (std::int32_t y = t.y0; y < t.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - band.y0) * w +
                            static_cast<std::size_t>(t.x0 - band.x0);
    float* const line = px + static_cast<std::size_t>(y - t.y0) * tw * spp;
    for (std::size_t x = 0; x < tw; ++x) {
      const std::size_t i = row + x;
      float* p = line + x * spp;
      const float s = strength[i];
      // A NaN alpha counts as transparent.
      const float r = clamp01(p[colors]);
      // Written as a negated "greater than" so that a NaN strength is skipped too. Without
      // preserved transparency, a pixel that gets past this has s > 0, which keeps the division by
      // `a` below away from 0.
      if (preserve_transparency ? !(r * s > 0.0f) : !(s > 0.0f)) continue;
      // `u` is the share of the old pixel that still shows and `a` the new alpha: r = 0.5 and s =
      // 0.5 give u = 0.25 and a = 0.75.
      const float u = r * (1.0f - s);
      const float a = s + u;
      for (std::size_t k = 0; k < colors; ++k) {
        const float v = p[k];
        // A single source plane feeds all the colours, and a colour beyond the last plane falls
        // back to the first.
        const float b = planes[k < planes.size() ? k : 0][i];
        // The mode acts in proportion to the base's alpha: over a transparent pixel `e` is the
        // plain source value, over an opaque one the fully blended value.
        const float e = b + r * (apply(v, b) - b);
        // With transparency preserved the colour moves towards `e` by r * s. Otherwise it is the
        // average of old and new, weighted by their shares: r = 1, s = 0.25, v = 0.8 and e = 0.4
        // give 0.75 * 0.8 + 0.25 * 0.4 = 0.7.
        p[k] = preserve_transparency ? v + r * s * (e - v) : (u * v + s * e) / a;
      }
      p[colors] = preserve_transparency ? r : a;
    }
  }
}

}  // namespace

// Serves both commands, so the scale, offset and blending keys come from the same declarations for
// each. A scale or offset that is absent or not finite leaves the member's initial value.
Result<Blending> Blending::parse(const json::Value& params) {
  Blending out;
  const params::Decl& scale_d = decls::kScale;
  const params::Decl& offset_d = decls::kOffset;
  // Entry 1 is the one that apply_image binds as blending_d; reordering that table would break
  // this index.
  const params::Decl& blending_d = decls::kApplyImage[1];
  if (const auto s = commands::finite_param(params, scale_d.key))
    out.scale = static_cast<float>(std::clamp(*s, double{scale_d.lo}, double{scale_d.hi}));
  // The offset is given in levels of 255 and kept as a fraction: 51 becomes 0.2.
  if (const auto o = commands::finite_param(params, offset_d.key))
    out.offset =
        static_cast<float>(std::clamp(*o, double{offset_d.lo}, double{offset_d.hi}) / 255.0);
  // The blending is read by its label, in any case: the grammar's words are a few of them.
  const json::Value* b = params::value_of(params, blending_d);
  const std::string name =
      ascii_lower(b && b->is_string() ? b->as_string() : std::string(blending_d.choice_default));
  // These two words are tested before the labels, so "subtract" means the arithmetic with scale
  // and offset, not BlendMode::Subtract.
  if (name == "add") {
    out.kind = Add{};
  } else if (name == "subtract") {
    out.kind = Subtract{};
  } else {
    const auto mode = mode_by_label(name);
    if (!mode || !channel_mode(*mode))
      return std::unexpected(EngineError::failed(fmt::format("unsupported blending `{}`", name)));
    out.kind = *mode;
  }
  return out;
}

float Blending::apply(float base, float blend) const {
  float v = 0.0f;
  if (std::holds_alternative<Add>(kind))
    v = (base + blend) / scale + offset;
  else if (std::holds_alternative<Subtract>(kind))
    v = (base - blend) / scale + offset;
  else
    v = blend_mode(std::get<BlendMode>(kind), base, blend);
  return clamp01(v);
}

// Success with an empty optional means that no mask was asked for, and the callers then use full
// strength. That covers a missing or non-object description, a missing channel, the channel "none"
// and a source without planes. A description that can't be resolved is an error instead.
Result<std::optional<Plane>> mask_plane(const Session& session, const json::Value& params,
                                        std::string_view command, std::optional<Rect> area) {
  // Entry 6 is the one that apply_image binds as mask_d. Calculations also comes through here, so
  // its mask is read under this same key.
  const std::string_view key = decls::kApplyImage[6].key;
  const auto description = source_spec(params, key, key);
  if (!description || !description->is_object()) return std::optional<Plane>{};
  const json::Value* channel = params::value_of(*description, decls::kSourceChannel);
  if (!channel || (channel->is_string() && channel->as_string() == "none"))
    return std::optional<Plane>{};
  CORVANTHEL_TRY_ASSIGN(auto planes, source(session, *description, command, true, area));
  if (planes.empty()) return std::optional<Plane>{};
  return std::optional<Plane>(std::move(planes[0]));
}

// Returns the reason why there is no target, or nothing when there is one. The order matters: a
// quick mask under the composite view, then a viewed alpha channel, come before the active layer,
// so these two work whatever kind of layer is active.
std::optional<std::string> has_apply_target(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  const ViewTarget& t = d->channel_view.target;
  if (d->doc->quick_mask && t.kind == ViewTarget::Kind::Composite) return std::nullopt;
  // The view may hold an index past the end of the channel list; the check then falls through to
  // the active layer.
  if (t.kind == ViewTarget::Kind::Alpha && t.index < d->doc->channels.size()) return std::nullopt;
  const auto id = d->active_layer();
  const corvanthel_doc::Layer* layer = id ? d->doc->layer(*id) : nullptr;
  if (!layer) return "no active layer";
  if (layer->content.as_raster()) return std::nullopt;
  return fmt::format("Apply Image needs a pixel layer (active layer is a {} layer)",
                     kind_name(*layer));
}

// Checks the parameters before the edit begins, then takes one of two routes inside it. Layer
// pixels are blended tile by tile with their alpha, while the other targets are single planes,
// blended over the whole canvas at once.
Result<json::Value> apply_image(Session& session, const json::Value& params, const RunCtx& run) {
  auto blending = Blending::parse(params);
  if (!blending) return std::unexpected(bad(kApplyId, to_string(blending.error())));
  const float opacity = opacity_param(params);
  // The binding has to name the table's entries in full and in their order, including those not
  // used below.
  const auto& [source_d, blending_d, opacity_d, scale_d, offset_d, preserve_d, mask_d, flat_d] =
      decls::kApplyImage;
  const bool preserve = params::read_flag(params, preserve_d);
  const json::Value description =
      source_spec(params, source_d.key, source_d.key).value_or(json::Value(json::Object{}));
  // The source and the mask are checked over no pixels first, so that a bad description fails
  // before anything is read; their pixels are then read where they are used.
  CORVANTHEL_TRY(source(session, description, kApplyId, false, Rect{}));
  CORVANTHEL_TRY(mask_plane(session, params, kApplyId, Rect{}));
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  const ParamTarget target = run.target;
  // The blend's strength at each pixel of `area`: the opacity, times the mask, times the
  // selection.
  const auto strength_over = [&](const Document& doc, const Rect& area,
                                 std::vector<float>& strength) -> Result<void> {
    // `strength` gets the layout of `area`, row by row. The whole-canvas route uses this function;
    // the tile route computes the same product itself so that it can leave tiles out.
    const std::size_t n = memory::pixel_count(area);
    strength.resize(n);
    CORVANTHEL_TRY_ASSIGN(const std::optional<Plane> mask,
                          mask_plane(session, params, kApplyId, area));
    const std::optional<Plane> selected =
        doc.selection ? std::optional<Plane>(sel::mask_from_surface(doc.selection, area))
                      : std::nullopt;
    corvanthel_base::pool_for_runs(0, n, 65536, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i != last; ++i) {
        float v = opacity;
        // Pixels beyond the end of a short mask count as masked out, so they are left unchanged.
        // Opacity 0.5 under a mask of 0.5, fully selected, gives 0.25.
        if (mask) v *= i < mask->size() ? (*mask)[i] : 0.0f;
        if (selected) v *= (*selected)[i];
        strength[i] = v;
      }
    });
    return {};
  };
  return session.edit(
      run, "Apply Image",
      [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
        const Rect r = canvas(doc);
        std::vector<float> strength;
        if (target.kind == ParamTarget::Kind::Pixels || target.kind == ParamTarget::Kind::Mask) {
          if (!active) return std::unexpected(EngineError::failed("no active layer"));
          CORVANTHEL_TRY_ASSIGN(Surface * surface, commands::paint_surface(doc, *active, RunCtx{}));
          if (!has_layout(*surface, doc))
            return std::unexpected(
                EngineError::failed("the target layer's format doesn't match the document"));
          // One sample is the alpha, which has_layout has just made sure of.
          const std::size_t colors = surface->format().samples_per_pixel() - 1;
          // One band of tile rows at a time. A tile where the blend has no strength is neither
          // read nor written and stays shared with the document before the command; the others
          // are blended and written in parallel, each into a tile of its own, placed once all are
          // done. The bytes are those of reading, blending and writing the whole band through the
          // surface: a tile's pixels decode sample by sample as they would within the band, each
          // pixel's blend is the same arithmetic on the same values, and a wholly covered tile has
          // every byte written whatever held it before, while a part tile starts as the stored
          // tile (or the default pixel where none is stored), as `write_region` starts it.
          constexpr std::int32_t kTile = 256, kBand = 2 * kTile;
          // The first band is as tall as any later one, so checking it covers them all. Three
          // colours need 12 floats, or 48 bytes, a pixel: 24,576,000 bytes for a band of 1000 by
          // 512.
          CORVANTHEL_TRY(memory::fits(Rect{r.x0, r.y0, r.x1, std::min(r.y1, r.y0 + kBand)},
                                      static_cast<double>(2 * colors + 6) * sizeof(float),
                                      "applying the image", "over"));
          const std::size_t spp = colors + 1;
          const corvanthel_color::PixelFormat format = surface->format();
          const std::vector<std::uint8_t> default_bytes(surface->default_bytes().begin(),
                                                        surface->default_bytes().end());
          const std::size_t tile_bytes = format.bytes_per_pixel() * corvanthel_raster::kTilePixels;
          // An absent tile of a selection whose default bytes are zero reads 0 at every pixel, so
          // every strength there is 0 or NaN (opacity × mask × 0), never above 0.
          const bool unselected_by_default =
              doc.selection && std::ranges::all_of(doc.selection->default_bytes(),
                                                   [](std::uint8_t b) { return b == 0; });
          // Declared outside the loop so that source_into gets the same vector for each band.
          std::vector<Plane> planes;
          // The last band may be shorter: a canvas 1300 high is done in bands of 512, 512 and 276
          // rows.
          for (std::int32_t y0 = r.y0; y0 < r.y1; y0 += kBand) {
            const Rect band{r.x0, y0, r.x1, std::min(r.y1, y0 + kBand)};
            const auto w = static_cast<std::size_t>(band.width());
            CORVANTHEL_TRY_ASSIGN(const std::optional<Plane> mask,
                                  mask_plane(session, params, kApplyId, band));
            // Tiles are cut at the right and bottom edges, so a canvas 600 wide gives widths of
            // 256, 256 and 88.
            std::vector<Rect> tiles;
            for (std::int32_t ty = band.y0; ty < band.y1; ty += kTile)
              for (std::int32_t x0 = band.x0; x0 < band.x1; x0 += kTile)
                tiles.push_back({x0, ty, std::min(band.x1, x0 + kTile), std::min(band.y1, ty + kTile)});
            // The strength at each pixel of the reached tiles: the opacity, times the mask,
            // times the selection.
            strength.resize(memory::pixel_count(band));
            // Bytes rather than bool, because std::vector<bool> packs its elements into shared
            // words and the parallel writes below would race.
            std::vector<std::uint8_t> reached(tiles.size(), 0);
            corvanthel_base::pool_for(std::size_t{0}, tiles.size(), [&](std::size_t k) {
              const Rect& t = tiles[k];
              // Leaves the tile's strengths as the previous band left them. That does no harm,
              // since `reached` stays 0 and blend_tile doesn't visit the tile.
              if (unselected_by_default && !doc.selection->has_tiles_in(t)) return;
              const bool selection = doc.selection.has_value();
              // The selection is read for this tile alone and so indexed by `local`, whereas the
              // mask and the strengths cover the band and use `row`.
              const Plane selected = selection ? sel::mask_from_surface(doc.selection, t) : Plane{};
              const auto tw = static_cast<std::size_t>(t.width());
              bool any = false;
              for (std::int32_t y = t.y0; y < t.y1; ++y) {
                const std::size_t row = static_cast<std::size_t>(y - band.y0) * w +
                                        static_cast<std::size_t>(t.x0 - band.x0);
                const std::size_t local = static_cast<std::size_t>(y - t.y0) * tw;
                for (std::size_t x = 0; x < tw; ++x) {
                  const std::size_t i = row + x;
                  float v = opacity;
                  if (mask) v *= i < mask->size() ? (*mask)[i] : 0.0f;
                  if (selection) v *= selected[local + x];
                  strength[i] = v;
                  // The same test as in blend_tile, so a tile with nothing but zero or NaN
                  // strengths isn't touched.
                  any = any || v > 0.0f;
                }
              }
              reached[k] = any;
            });
            std::vector<std::size_t> touched;
            for (std::size_t k = 0; k < tiles.size(); ++k)
              if (reached[k]) touched.push_back(k);
            // Leaves before the source is read, so a band outside the selection or mask costs no
            // source pixels.
            if (touched.empty()) continue;
            CORVANTHEL_TRY(source_into(session, description, kApplyId, band, planes));
            // Marks a tile cut by the canvas edge, which can't start from an uninitialised tile
            // because part of it isn't written below. No real index reaches this value.
            constexpr std::size_t kCopied = SIZE_MAX;
            std::vector<std::size_t> fresh_of(touched.size(), kCopied);
            std::size_t whole = 0;
            // Whole tiles are numbered in the order they are met: a whole, a cut and another whole
            // tile get 0, kCopied and 1, and `whole` ends at 2.
            for (std::size_t j = 0; j < touched.size(); ++j) {
              const Rect& t = tiles[touched[j]];
              if (t.width() == kTile && t.height() == kTile) fresh_of[j] = whole++;
            }
            std::vector<std::shared_ptr<corvanthel_raster::Tile>> fresh =
                corvanthel_raster::fresh_tiles(whole, tile_bytes);
            std::vector<std::pair<corvanthel_geom::TileCoord, std::shared_ptr<corvanthel_raster::Tile>>>
                written(touched.size());
            // The mode is chosen once for the band, outside the loops, so the inner loop runs code
            // made for that mode.
            with_apply(*blending, [&](const auto& apply) {
              // The jobs read `surface` at the same time and write only to their own buffer, their
              // own temporary surface and their own slot of `written`. The shared surface must not
              // change until the pool has finished.
              corvanthel_base::pool_for(std::size_t{0}, touched.size(), [&](std::size_t j) {
                const Rect& t = tiles[touched[j]];
                // Shifting by 8 divides by the tile size of 256, so x0 = 512 is column 2. This
                // relies on the canvas starting on a tile boundary.
                const corvanthel_geom::TileCoord coord{t.x0 >> 8, t.y0 >> 8};
                const std::size_t count = memory::pixel_count(t) * spp;
                const auto px = std::make_unique_for_overwrite<float[]>(count);
                const std::span<float> values(px.get(), count);
                surface->read_region_to(t, values);
                blend_tile(px.get(), t, band, colors, planes, strength, preserve, apply);
                Surface out = Surface::with_default_bytes(format, default_bytes);
                if (fresh_of[j] != kCopied) {
                  // Moving out of `fresh` is sound because the indices in fresh_of are distinct,
                  // so no two jobs take the same tile.
                  out.set_tile(coord, std::move(fresh[fresh_of[j]]));
                } else if (const auto it = surface->tiles().find(coord);
                           it != surface->tiles().end()) {
                  out.set_tile(coord, it->second);
                }
                out.write_region(t, values);
                // The shared pointer keeps the tile alive after `out` is destroyed at the end of
                // the job.
                written[j] = {coord, out.tiles().at(coord)};
              });
            });
            // Placed here, after the pool is done, because the jobs search and read this surface's
            // tiles while they run.
            surface->set_tiles(std::move(written));
          }
          surface->prune();
          return json::Value();
        }
        const std::size_t n = memory::pixel_count(r);
        // This route holds whole-canvas planes, budgeted at four floats a pixel: 32,000,000 bytes
        // for a canvas of 2000 by 1000.
        CORVANTHEL_TRY(memory::fits(r, 4.0 * sizeof(float), "applying the image", "over"));
        CORVANTHEL_TRY(strength_over(doc, r, strength));
        CORVANTHEL_TRY_ASSIGN(const std::vector<Plane> planes,
                              source(session, description, kApplyId, false));
        CORVANTHEL_TRY_ASSIGN(const TargetSurface ts, target_surface(doc, std::nullopt, target));
        Plane blend;
        // The target has one channel, so several source planes are averaged into one: 0.2, 0.4 and
        // 0.9 give 0.5. The planes are indexed up to `n` without a check, so they must cover the
        // canvas.
        if (planes.size() == 1) {
          blend = planes[0];
        } else {
          blend.assign(n, 0.0f);
          for (const Plane& p : planes)
            for (std::size_t i = 0; i < n; ++i) blend[i] += p[i];
          const auto count = static_cast<float>(planes.size());
          for (float& v : blend) v /= count;
        }
        Plane values = read_plane(*ts.surface, r);
        for (std::size_t i = 0; i < n; ++i) {
          const float o = values[i];
          // Moves the old value towards the blended one by the strength: from 0.4 towards 0.8 at
          // 0.25 gives 0.5. Strength 0 leaves the value unchanged.
          values[i] = o + (blending->apply(o, blend[i]) - o) * strength[i];
        }
        *ts.surface = plane_surface(values, r, ts.surface->format());
        return json::Value();
      });
}

// Computes the result plane first and then hands it to one of three outputs. The inputs are read
// before the document is edited, and a failure among them returns with nothing changed.
Result<json::Value> calculations(Session& session, const json::Value& params, const RunCtx& run) {
  auto blending = Blending::parse(params);
  if (!blending) return std::unexpected(bad(kCalcId, to_string(blending.error())));
  const float opacity = opacity_param(params);
  const auto& [one_d, two_d, blending_d, opacity_d, scale_d, offset_d, mask_d, result_d, name_d] =
      decls::kCalculations;
  const json::Value empty = json::Object{};
  CORVANTHEL_TRY_ASSIGN(
      const std::vector<Plane> one,
      source(session, source_spec(params, one_d.key, one_d.key).value_or(empty), kCalcId, true));
  CORVANTHEL_TRY_ASSIGN(
      const std::vector<Plane> two,
      source(session, source_spec(params, two_d.key, two_d.key).value_or(empty), kCalcId, true));
  CORVANTHEL_TRY_ASSIGN(const std::optional<Plane> mask, mask_plane(session, params, kCalcId));
  // The first source is the blend and the second the base, so subtracting takes source one away
  // from source two.
  const Plane& b_plane = one.at(0);
  const Plane& a_plane = two.at(0);
  // The shorter plane sets the length, which keeps both reads in range.
  const std::size_t n = std::min(a_plane.size(), b_plane.size());
  Plane result(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float a = a_plane[i];
    // Without a mask the factor is 1; a pixel beyond the end of a short mask gets 0 and keeps the
    // base value.
    const float m = mask ? (i < mask->size() ? (*mask)[i] : 0.0f) : 1.0f;
    // Moves from the base towards the blended value: base 0.2, blended 0.8, opacity 0.5 and mask 1
    // give 0.5.
    result[i] = a + (blending->apply(a, b_plane[i]) - a) * opacity * m;
  }
  std::optional<std::string> name;
  // A name that isn't a string is ignored, and the output then picks its own default.
  if (const json::Value* v = params::value_of(params, name_d); v && v->is_string())
    name = v->as_string();
  const json::Value* r = params::value_of(params, result_d);
  const std::string kind =
      r && r->is_string() ? r->as_string() : std::string(result_d.choice_default);
  if (kind == "newChannel") {
    // Set inside the edit and read after it, because the edit's own result is null and the command
    // has to report the new channel's index.
    std::size_t index = 0;
    CORVANTHEL_TRY(session.edit(
        run, "Calculations", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
          corvanthel_doc::AlphaChannel ch = blank_channel();
          ch.name = name ? *name : next_alpha_name(doc.channels, "Alpha");
          ch.surface = plane_surface(result, canvas(doc), channel_format(doc));
          doc.channels.push_back(std::move(ch));
          index = doc.channels.size() - 1;
          return json::Value();
        }));
    return json::Value(json::Object{{"channel", json::Value(static_cast<std::uint64_t>(index))}});
  }
  if (kind == "newDocument") {
    const DocState* d = session.active_doc();
    if (!d) return std::unexpected(EngineError::no_document());
    // Takes the active document as its model but goes through add_document instead of
    // session.edit, so the active document isn't edited.
    Document doc = gray_document(name ? *name : "Untitled", *d->doc, result);
    const std::size_t index = session.add_document(std::move(doc), std::nullopt);
    return json::Value(json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))}});
  }
  if (kind == "selection") {
    bool selected = false;
    CORVANTHEL_TRY(session.edit(
        run, "Calculations", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
          // Replace drops the previous selection instead of merging with it.
          doc.selection =
              sel::combine(doc.selection, result, canvas(doc), sel::CombineMode::Replace);
          // The document may be left without a selection, so the answer reports whether there is
          // one.
          selected = doc.selection.has_value();
          return json::Value();
        }));
    return json::Value(json::Object{{"selected", json::Value(selected)}});
  }
  // Reached after the plane is computed but before a document is edited or added, so an unknown
  // result word changes nothing.
  return std::unexpected(
      bad(kCalcId, fmt::format("unknown result `{}` (newChannel|newDocument|selection)", kind)));
}

}  // namespace corvanthel_engine::channel_cmds
