/*
 * Runs the two erasers as commands. Each reads and checks its parameters, finds the active pixel
 * layer, refuses locked pixels, and only then opens a session edit in which the pixels are
 * changed. Inside the edit a background layer is first turned into a normal one, so that it can
 * take transparency. The rectangle the algorithm reports as changed leaves the edit through a
 * captured variable, and `damage` turns it into the session's dirty rectangle and the command's
 * result.
 */
#include "paint/eraser_cmds.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_algo/erase.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/bg_erase.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "layer/layer_cmds.hpp"
#include "paint/brush_cmds.hpp"
#include "select/selection_cmds.hpp"

namespace corvanthel_engine::eraser_cmds {

namespace {

using corvanthel_geom::Rect;
constexpr std::string_view kMagicId = "paint.magicEraser";
constexpr std::string_view kBackgroundId = "paint.backgroundEraser";
// An empty path: neither eraser names a menu to appear in.
constexpr std::span<const std::string_view> kNoMenu{};

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

// The active layer when it is a pixel layer, else the refusal of `command`.
Result<LayerId> active_pixel_layer(const Session& session, std::string_view command) {
  // The enabled rule is asked again here, so a command run without that check gets the same
  // wording for its refusal. The id is returned by value and can be held across the edit.
  if (auto reason = has_pixel_layer(session)) return std::unexpected(bad(command, *reason));
  const auto& layer = session.active_doc()->active_layer();
  if (!layer) return std::unexpected(bad(command, "no active layer"));
  return *layer;
}

// Gives the refusal, or no value when the pixels may change. A lock on transparency alone does not
// stop here: the Magic Eraser then paints instead of erasing, and the Background Eraser has its
// own test.
std::optional<EngineError> pixels_locked(const Document& doc, LayerId layer) {
  const corvanthel_doc::Locks locks = doc.effective_locks(layer);
  if (!locks.pixels && !locks.all) return std::nullopt;
  const corvanthel_doc::Layer* l = doc.layer(layer);
  return EngineError::failed(fmt::format(
      "Could not complete your request because the layer \"{}\" is locked", l ? l->name : ""));
}

// The number under d's key clamped to lo..hi; d's default when absent or null; a refusal for any
// other value.
Result<double> number(const json::Value& params, std::string_view command, const params::Decl& d,
                      double lo, double hi) {
  const json::Value* v = params::value_of(params, d);
  if (!v || v->is_null()) return double(d.fallback);
  if (!v->is_number())
    return std::unexpected(bad(command, fmt::format("`{}` must be a number", d.key)));
  const double n = commands::number_of(*v);
  // NaN has to be caught first, since clamping would pass it through. An infinite value ends at
  // the nearer limit, and an opacity of 250 becomes 100.
  return std::isnan(n) ? double(d.fallback) : std::clamp(n, lo, hi);
}

Result<double> coordinate(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  // Written as a negated "less than" so that NaN, for which each comparison is false, is refused
  // too. The bound is what lets magic_eraser convert the floor to 32 bits.
  if (!v || !v->is_number() || !(std::abs(commands::number_of(*v)) < 1e9))
    return std::unexpected(bad(kMagicId, fmt::format("missing or invalid `{}`", d.key)));
  return commands::number_of(*v);
}

json::Value damage(Session& session, const Rect& rect, bool erased) {
  // An empty rectangle leaves the dirty rectangle as it was.
  if (DocState* d = session.active_doc(); d && !rect.is_empty()) d->dirty_rect = rect;
  // The subtraction is done in 64 bits so that far-apart edges cannot overflow, and an inverted
  // rectangle counts as 0. Edges 10, 20, 30, 25 are reported as [10, 20, 20, 5].
  const std::int64_t w = std::max<std::int64_t>(std::int64_t{rect.x1} - rect.x0, 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t{rect.y1} - rect.y0, 0);
  return json::Object{{"erased", erased}, {"damage", json::Array{rect.x0, rect.y0, w, h}}};
}

// The background layer made a normal layer before an eraser works on it: "Layer 0", its
// transparency and position unlocked, in the edit's own copy so that undo brings it back.
void to_normal_layer(Document& doc, LayerId layer) {
  // Other layers pass through unchanged, so both erasers call this without a test. Index 0 is
  // where the background layer lies.
  if (!commands::is_background(doc, layer)) return;
  corvanthel_doc::Layer& bg = doc.layers.mut(0);
  bg.name = "Layer 0";
  bg.locks.transparency = false;
  bg.locks.position = false;
}

// The word under d's key as its index among d's words: the default for absent or null, a
// refusal naming the words for anything else.
Result<std::uint8_t> word_index(const json::Value& params, const params::Decl& d,
                                std::span<const std::string_view> words) {
  // background_eraser casts the index straight to the paint library's enums, so the order of the
  // words in the declarations must agree with the order of those enumerators. With the limit words
  // "contiguous" gives 1.
  const json::Value* v = params::value_of(params, d);
  if (!v || v->is_null()) return std::uint8_t(params::read_choice_or_default(params, d));
  if (v->is_string())
    for (std::size_t i = 0; i < words.size(); ++i)
      if (v->as_string() == words[i]) return std::uint8_t(i);
  std::string list;
  for (std::string_view w : words) {
    if (!list.empty()) list += '|';
    list += w;
  }
  return std::unexpected(bad(kBackgroundId, fmt::format("`{}` must be one of {}", d.key, list)));
}

bool flag_of(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  // More lenient than `number` and `word_index`: a value that is not a boolean is not refused but
  // takes the declared default.
  return v && v->is_bool() ? v->as_bool() : d.flag;
}

// Finds the region from a sample of the image before the edit opens, so a click that hits nothing
// ends without one. Only the erasing itself works on the edit's copy of the document.
Result<json::Value> magic_eraser(Session& session, const json::Value& params, const RunCtx& run) {
  auto x = coordinate(params, decls::kX);
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = coordinate(params, decls::kY);
  if (!y) return std::unexpected(std::move(y.error()));
  auto tolerance = number(params, kMagicId, decls::kTolerance, 0, 255);
  if (!tolerance) return std::unexpected(std::move(tolerance.error()));
  auto opacity = number(params, kMagicId, decls::kOpacity, 1, 100);
  if (!opacity) return std::unexpected(std::move(opacity.error()));
  const bool anti_alias = flag_of(params, decls::kAntiAlias);
  const bool contiguous = flag_of(params, decls::kContiguous);
  const bool all_layers = flag_of(params, decls::kSampleAllLayers);
  auto layer = active_pixel_layer(session, kMagicId);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const Document& current = *session.active_doc()->doc;
  if (current.layer(*layer))
    if (auto locked = pixels_locked(current, *layer)) return std::unexpected(std::move(*locked));
  // Both within ±1e9, so their floors fit 32 bits.
  const auto sx = std::int32_t(std::floor(*x)), sy = std::int32_t(std::floor(*y));
  const json::Value nothing = json::Object{{"erased", false}, {"damage", json::Array{0, 0, 0, 0}}};
  // The sign is tested first, because a negative number cast to unsigned would become a huge one.
  // A click outside the canvas is a success that erased nothing, not an error.
  if (sx < 0 || sy < 0 || std::uint32_t(sx) >= current.size.width ||
      std::uint32_t(sy) >= current.size.height)
    return nothing;
  auto sample = selection_cmds::sample_rgba8(session, all_layers);
  if (!sample) return std::unexpected(std::move(sample.error()));
  const Rect canvas = Rect::from_size(0, 0, current.size.width, current.size.height);
  const auto region = corvanthel_algo::selection::wand_region(*sample, canvas, sx, sy, contiguous,
                                                              anti_alias, float(*tolerance));
  if (!region) return nothing;
  const Rgba background = session.tool.background;
  Rect changed;
  auto edited = session.edit(
      run, "Magic Eraser", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        const std::optional<corvanthel_raster::Surface> selection = doc.selection;
        // Must come before the locks are read: a former background layer has then lost its
        // transparency lock and is erased to transparent, not painted over.
        to_normal_layer(doc, *layer);
        const corvanthel_doc::Locks locks = doc.effective_locks(*layer);
        corvanthel_doc::Layer* target = doc.layer_mut(*layer);
        if (!target) return std::unexpected(EngineError::no_such_layer(*layer));
        corvanthel_raster::Surface* surface = target->content.as_raster();
        if (!surface) return std::unexpected(bad(kMagicId, "not a pixel layer"));
        std::optional<std::vector<float>> towards;
        // Under a transparency lock the alpha has to stay, so the region goes towards the opaque
        // background colour, given in the surface's own sample layout.
        if (locks.transparency)
          towards = corvanthel_raster::from_rgba(
              surface->format(), {background[0], background[1], background[2], 1.0f});
        changed = corvanthel_algo::erase::magic_erase(*surface, *region, selection, towards,
                                                      float(*opacity / 100.0));
        return json::Value{};
      });
  if (!edited) return std::unexpected(std::move(edited.error()));
  return damage(session, changed, true);
}

// Applies one brush stroke that erases by colour. All parameters and locks are settled before the
// edit, so a refusal for them comes before anything is changed.
Result<json::Value> background_eraser(Session& session, const json::Value& params,
                                      const RunCtx& run) {
  auto points = brush_cmds::parse_points(params, kBackgroundId);
  if (!points) return std::unexpected(std::move(points.error()));
  auto brush = brush_cmds::resolve_brush(session, params, kBackgroundId);
  if (!brush) return std::unexpected(std::move(brush.error()));
  auto sampling = word_index(params, decls::kSampling, decls::kSamplingWords);
  if (!sampling) return std::unexpected(std::move(sampling.error()));
  auto limits = word_index(params, decls::kLimits, decls::kLimitWords);
  if (!limits) return std::unexpected(std::move(limits.error()));
  auto tolerance = number(params, kBackgroundId, decls::kBgTolerance, 0, 100);
  if (!tolerance) return std::unexpected(std::move(tolerance.error()));
  corvanthel_paint::bg_erase::EraserOptions options;
  options.foreground = session.tool.foreground;
  options.background = session.tool.background;
  // The parameter is a percentage and the option a fraction: the default of 50 becomes 0.5.
  options.tolerance = float(*tolerance / 100.0);
  options.sampling = corvanthel_paint::replace::Sampling(*sampling);
  options.limits = corvanthel_paint::replace::Limits(*limits);
  options.protect_foreground = flag_of(params, decls::kProtect);
  auto layer = active_pixel_layer(session, kBackgroundId);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const Document& current = *session.active_doc()->doc;
  const corvanthel_doc::Layer* found = current.layer(*layer);
  if (!found) return std::unexpected(EngineError::no_such_layer(*layer));
  if (auto locked = pixels_locked(current, *layer)) return std::unexpected(std::move(*locked));
  // Erasing needs the alpha that the lock protects; only the background layer, which the edit
  // unlocks, may pass.
  if (current.effective_locks(*layer).transparency && !commands::is_background(current, *layer))
    return std::unexpected(EngineError::failed(fmt::format(
        "Could not use the Background Eraser because the transparency of layer \"{}\" is locked",
        found->name)));
  // Points and brush are moved in here and must not be read from their old variables afterwards.
  const corvanthel_paint::dynamics::Stroke stroke{std::move(*points), std::move(*brush)};
  Rect changed;
  auto edited = session.edit(
      run, "Background Eraser", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        const std::optional<corvanthel_raster::Surface> selection = doc.selection;
        to_normal_layer(doc, *layer);
        corvanthel_doc::Layer* target = doc.layer_mut(*layer);
        if (!target) return std::unexpected(EngineError::no_such_layer(*layer));
        corvanthel_raster::Surface* surface = target->content.as_raster();
        if (!surface) return std::unexpected(bad(kBackgroundId, "not a pixel layer"));
        // The eraser works where the layer holds tiles.
        CORVANTHEL_TRY(brush_cmds::stroke_budget(
            stroke.brush, stroke.points, surface->tile_bounds(), brush_cmds::kPixelWork, run.id));
        changed = corvanthel_paint::bg_erase::apply_background_eraser(
            *surface, stroke, options, selection ? &*selection : nullptr);
        return json::Value{};
      });
  if (!edited) return std::unexpected(std::move(edited.error()));
  return damage(session, changed, true);
}

}  // namespace

std::optional<std::string> has_pixel_layer(const Session& session) {
  // Each step guards the next: the document, then the id, then the layer it names. An id without a
  // layer in the document is reported as no active layer.
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  const auto& id = d->active_layer();
  const corvanthel_doc::Layer* layer = id ? d->doc->layer(*id) : nullptr;
  if (!layer) return "no active layer";
  if (layer->content.as_raster()) return std::nullopt;
  return fmt::format("active layer is a {} layer, not a pixel layer", kind_name(*layer));
}

// Both commands share one enabled rule, and the key lists given here are the declarations that
// their handlers read by.
std::vector<CommandSpec> specs() {
  return {{"paint.magicEraser", "Magic Eraser", kNoMenu, kDeclared, has_pixel_layer, magic_eraser,
           std::nullopt, true, decls::kMagic},
          {"paint.backgroundEraser", "Background Eraser", kNoMenu, kDeclared, has_pixel_layer,
           background_eraser, std::nullopt, true, decls::kBackground}};
}

}  // namespace corvanthel_engine::eraser_cmds
