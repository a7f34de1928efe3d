// The Edit menu's shared helpers, Fade and the Purge commands, and the module's command table
// (the content-aware commands are in content_aware.cpp).
#include "edit/edit_menu_cmds.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/active_layer.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "edit/edit_params.hpp"

namespace corvanthel_engine::edit_menu_cmds {

namespace {

using corvanthel_color::blend::BlendMode;

constexpr std::string_view kEdit[] = {"Edit"};
constexpr std::string_view kPurge[] = {"Edit", "Purge"};
constexpr std::string_view kPresets[] = {"Edit", "Presets"};

// Shared by the error messages and the command table, so the two cannot drift apart.
constexpr std::string_view kFadeId = "edit.fade";

// The commands whose step Fade may weaken.
bool fadeable(std::string_view id) {
  // The trailing dot belongs to the prefix, so only ids inside these groups match and not those
  // that merely begin with the same word.
  for (std::string_view prefix : {"filter.", "image.adjustments.", "paint."})
    if (id.starts_with(prefix)) return true;
  // These ids must match in full. Content-Aware Fill is listed and Content-Aware Scale is not, so
  // a scale step records nothing to fade.
  for (std::string_view exact : {"edit.fill", "edit.stroke", "image.autoTone", "image.autoColor",
                                 "image.autoContrast", "edit.contentAwareFill"})
    if (id == exact) return true;
  return false;
}

// A finite number as i32, rounded half away from zero and saturating.
std::int32_t round_i32(double v) {
  return corvanthel_base::saturating_cast<std::int32_t>(std::round(v));
}

// The surface Fade and its record look at: the mask when `mask`, else the layer's pixels.
const Surface* faded_surface(const Layer& layer, bool mask) {
  // Null when the layer has no mask, which `fade_run` reports separately for the state before the
  // step and for the current one.
  if (mask) return layer.mask ? &layer.mask->surface : nullptr;
  return layer.content.pixels();
}

bool locked(const Document& doc, LayerId id) {
  const auto path = doc.path_of(id);
  // An unknown layer counts as unlocked, so callers must establish that it exists first, as
  // `writable_surface` does.
  if (!path) return false;
  const auto locks = doc.locks_at(*path);
  return locks.pixels || locks.all;
}

// The bytes of every tile of a surface.
std::uint64_t surface_bytes(const Surface& s) {
  // Widened to 64 bits before multiplying. Ten tiles at 4 bytes per pixel make 10 × 65536 × 4 =
  // 2,621,440 bytes, and tiles shared with other surfaces are counted in full.
  return std::uint64_t(s.tiles().size()) * 65536u * s.format().bytes_per_pixel();
}

json::Value purge_result(json::Array purged, std::uint64_t bytes, std::string message) {
  return json::Object{
      {"purged", std::move(purged)}, {"bytes", bytes}, {"message", std::move(message)}};
}

// The four wrappers only choose the word that `purge` compares against. A misspelled word would
// match no section there and purge nothing, while still dropping the Fade state.
Result<json::Value> run_purge_undo(Session& s, const json::Value&, const RunCtx&) {
  return purge(s, "undo");
}
Result<json::Value> run_purge_clipboard(Session& s, const json::Value&, const RunCtx&) {
  return purge(s, "clipboard");
}
Result<json::Value> run_purge_histories(Session& s, const json::Value&, const RunCtx&) {
  return purge(s, "histories");
}
Result<json::Value> run_purge_all(Session& s, const json::Value&, const RunCtx&) {
  return purge(s, "all");
}
// Answers directly instead of going through `purge`, so a recorded Fade stays available after it.
Result<json::Value> run_purge_video(Session&, const json::Value&, const RunCtx&) {
  // No video layer keeps a frame cache of its own: there is never anything to give back.
  return purge_result({}, 0, "nothing to purge (no video layers)");
}

bool has_history(const DocState& d) {
  // Redo states count as well, unlike in `can_purge_undo`, which asks only about the past.
  return !d.history.past().empty() || !d.history.future().empty();
}
bool clipboard_holds(const Session& s) {
  // A copied layer style alone is enough, even with no pixels on the clipboard.
  return s.clipboard.has_value() || s.copied_style != nullptr;
}

}  // namespace

// ---- shared helpers ----

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

// Turns [x, y, w, h] into corners. Negative sizes become 0 and the far edges saturate: [10.4, 5,
// 20.5, -3] gives (10, 5) to (31, 5), which is an empty rectangle.
Rect area_rect(const std::array<double, 4>& area) {
  std::array<std::int32_t, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) v[i] = round_i32(area[i]);
  using corvanthel_base::saturating_add;
  return Rect{v[0], v[1], saturating_add(v[0], std::max(v[2], 0)),
              saturating_add(v[1], std::max(v[3], 0))};
}

// Checks that there is an active layer, that it holds pixels and that it is not locked, in that
// order, so the first obstacle supplies the message. The availability checks show this text, and
// the run functions repeat the check through `active_target`.
Result<LayerId> pixel_layer(const Session& session) {
  auto layer = active_layer(session);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const Layer& l = **layer;
  if (!l.content.as_raster())
    return std::unexpected(EngineError::failed(
        fmt::format("active layer is a {} layer, not a pixel layer", kind_name(l))));
  if (locked(*session.active_doc()->doc, l.id))
    return std::unexpected(EngineError::failed(fmt::format("the layer \"{}\" is locked", l.name)));
  return l.id;
}

const Surface* channel_mask(const std::vector<corvanthel_doc::AlphaChannel>& channels,
                            const params::IndexOrName& channel) {
  // A name takes precedence over an index, and there is no fallback from one to the other. Among
  // channels of the same name the first wins. The result points into `channels`, so callers copy
  // the surface if they need it longer.
  if (channel.name) {
    for (const auto& c : channels)
      if (c.name == *channel.name) return &c.surface;
    return nullptr;
  }
  if (channel.index && *channel.index < channels.size()) return &channels[*channel.index].surface;
  return nullptr;
}

// All refusals are decided on the const document, and mutable access is requested only once the
// edit can proceed. Testing existence first matters, because `locked` answers false for an unknown
// id.
Result<Surface*> writable_surface(Document& doc, LayerId id) {
  const Layer* layer = doc.layer(id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(id));
  if (locked(doc, id))
    return std::unexpected(EngineError::failed(fmt::format(
        "Could not complete your request because the layer \"{}\" is locked", layer->name)));
  if (!layer->content.as_raster()) return std::unexpected(EngineError::failed("not a pixel layer"));
  return doc.layer_mut(id)->content.as_raster();
}

float f32_or(const json::Value& params) {
  const json::Value* v = params::value_of(params, decls::kAmount);
  // A missing amount and one that is not a number both read as 100.
  return v && v->is_number() ? static_cast<float>(commands::number_of(*v)) : 100.0f;
}

// Compares tile identity, not pixel content: two tiles with equal pixels at different addresses
// give different values. Results are meaningful only between surfaces that are alive at the same
// time, since a freed address can be used again.
std::uint64_t surface_fingerprint(const Surface& surface) {
  const auto& tiles = surface.tiles();
  if (tiles.empty()) return 0;
  constexpr std::uint64_t kPrime = 0x100000001B3ull;
  std::uint64_t h = tiles.size();
  for (const auto& [coord, tile] : tiles) {
    // Each coordinate passes through 32 unsigned bits before widening. Otherwise ty = -1 would
    // sign-extend and overwrite the upper half, which holds tx.
    const std::uint64_t k = (std::uint64_t(static_cast<std::uint32_t>(coord.tx)) << 32) |
                            std::uint64_t(static_cast<std::uint32_t>(coord.ty));
    // A shared tile is one object wherever it stands; a write copies it first, so its address
    // tells a written tile from a shared one.
    const auto t = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tile.get()));
    // Multiplying after each tile makes the value depend on the order of the tiles as well as on
    // their set.
    h = (h ^ t ^ k) * kPrime;
  }
  return h;
}

// ---- Fade ----

void note_fadeable(Session& session, std::string_view id) {
  // Must run after the step is recorded, because it takes the last history entry as the state
  // before it. An early return leaves the previous record in place; `can_fade` then rejects that
  // one by its revision.
  if (!fadeable(id)) return;
  const DocState* d = session.active_doc();
  if (!d || !d->active_layer()) return;
  const Layer* now = d->doc->layer(*d->active_layer());
  if (!now) return;
  const auto& past = d->history.past();
  FadeState state;
  state.name = past.empty() ? std::string(id) : d->history.current_label();
  state.document = d->doc->id;
  // Ties the record to this exact state of the document, so any later change of revision makes the
  // step unfadeable.
  state.revision = d->revision;
  state.layer = now->id;
  // Works out whether the step hit the mask or the pixels. Only a layer whose pixel tiles are
  // unchanged and whose mask tiles differ counts as a mask step.
  if (now->mask && !past.empty()) {
    const Layer* before = past.back().document->layer(now->id);
    const Surface* pixels_before = before ? before->content.pixels() : nullptr;
    const Surface* pixels_now = now->content.pixels();
    // Two layers without pixels count as equal, so a mask edit on such a layer is still
    // recognized.
    const bool pixels_same =
        (!pixels_before && !pixels_now) ||
        (pixels_before && pixels_now &&
         surface_fingerprint(*pixels_before) == surface_fingerprint(*pixels_now));
    // A mask that did not exist before counts as changed.
    const bool mask_changed =
        !before || !before->mask ||
        surface_fingerprint(before->mask->surface) != surface_fingerprint(now->mask->surface);
    state.mask = pixels_same && mask_changed;
  }
  session.fade = std::make_shared<const FadeState>(std::move(state));
}

std::optional<std::string> can_fade(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (!session.fade) return "nothing to fade";
  const FadeState& f = *session.fade;
  // The history test matters because Fade reads the earlier pixels from its last entry, which a
  // purge may have removed.
  if (f.document == d->doc->id && f.revision == d->revision && !d->history.past().empty()) {
    // Asked only once the record is known to be current, so that a missing layer gets a message of
    // its own.
    if (d->doc->layer(f.layer)) return std::nullopt;
    return "the faded layer no longer exists";
  }
  return "Fade is only available right after a filter, adjustment or painting step";
}

namespace {

struct FadeArgs {
  std::optional<double> opacity;
  std::string_view mode;
};
const params::Field<FadeArgs> kFadeFields[] = {
    params::field<&FadeArgs::opacity>(decls::kFadeOpacity),
    params::field<&FadeArgs::mode>(decls::kFadeMode)};

Result<json::Value> fade_run(Session& session, const FadeArgs& args, const RunCtx& run) {
  if (!session.fade) return std::unexpected(bad(kFadeId, "nothing to fade"));
  // Copied, so the layer id and the name stay usable after the edit, whatever becomes of
  // `session.fade`.
  const FadeState state = *session.fade;
  double opacity = args.opacity.value_or(100.0);
  if (!(opacity >= 0.0)) opacity = 0.0;  // NaN reads as 0 too
  // Opacity is a fraction from here on: 50 becomes 0.5, and anything above 100 becomes 1.
  const float t = static_cast<float>(std::min(opacity, 100.0) / 100.0);
  const auto mode = commands::blend_from_str(args.mode);
  if (!mode) return std::unexpected(bad(kFadeId, "unknown blend mode"));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  if (d->history.past().empty()) return std::unexpected(bad(kFadeId, "no previous state"));
  const Document& before_doc = *d->history.past().back().document;
  const Layer* before_layer = before_doc.layer(state.layer);
  const Surface* before_surface = before_layer ? faded_surface(*before_layer, state.mask) : nullptr;
  if (!before_surface)
    return std::unexpected(EngineError::failed("the layer did not exist before this step"));
  // Held by value because the pointer leads into a history entry, and the edit below alters the
  // history.
  const Surface before = *before_surface;  // tiles shared
  const Layer* now_layer = d->doc->layer(state.layer);
  const Surface* now_surface = now_layer ? faded_surface(*now_layer, state.mask) : nullptr;
  if (!now_surface) return std::unexpected(EngineError::no_such_layer(state.layer));
  // `fade_surface` walks both buffers with the target's sample count, so they must share one
  // layout.
  if (before.format() != now_surface->format())
    return std::unexpected(
        EngineError::failed("can't fade a step that changed the layer's pixel format"));
  // Covers what the step added as well as what it removed; with only one of the two bounds, the
  // other part would stay unfaded.
  const Rect region = before.content_bounds().union_(now_surface->content_bounds());
  auto edited = session.edit(run, "Fade " + state.name,
                             [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                               // The layer is fetched anew from the document being edited, since
                               // the pointers above belong to the state before the edit.
                               Layer* layer = doc.layer_mut(state.layer);
                               Surface* target = nullptr;
                               if (layer && state.mask && layer->mask)
                                 target = &layer->mask->surface;
                               if (layer && !state.mask) target = layer->content.as_raster();
                               if (!target)
                                 return std::unexpected(EngineError::no_such_layer(state.layer));
                               fade_surface(before, *target, region, *mode, t);
                               target->prune();
                               return json::Value{};
                             });
  if (!edited) return std::unexpected(std::move(edited.error()));
  return json::Object{{"faded", state.name},
                      {"opacity", static_cast<double>(t) * 100.0},
                      {"mode", corvanthel_color::blend::label(*mode)}};
}

}  // namespace

const RunFn fade = params::typed_run<kFadeFields, fade_run>;

// On entry `target` holds the result of the step, and it is overwritten with a mix of that and
// `before`. Opacity 0 gives the old pixels and, in Normal mode, 1 keeps the step. Three paths
// follow: a blend mode on several samples, Normal with alpha, and plain samples.
void fade_surface(const Surface& before, Surface& target, const Rect& region, BlendMode mode,
                  float opacity) {
  if (region.is_empty()) return;
  const auto& format = target.format();
  const std::size_t c = format.samples_per_pixel();
  std::vector<float> b = before.read_region(region);
  std::vector<float> a = target.read_region(region);
  const double t = opacity;
  constexpr double kTiny = 1e-9;
  const std::size_t pixels = a.size() / c;
  // Surfaces with one sample per pixel, such as a gray mask, skip this path, so the blend mode has
  // no effect on them.
  if (mode != BlendMode::Normal && c > 1) {
    for (std::size_t i = 0; i < pixels; ++i) {
      std::span<float> ap(a.data() + i * c, c);
      const auto B =
          corvanthel_raster::to_rgba(format, std::span<const float>(b.data() + i * c, c));
      const auto A = corvanthel_raster::to_rgba(format, ap);
      const double ab = B[3], aa = A[3];
      std::array<double, 3> r{B[0], B[1], B[2]};
      // Where the step left a fully transparent pixel, the blended result is the old pixel, so
      // with a mode other than Normal it returns at any opacity.
      double ar = ab;
      if (aa > 0.0) {
        // Coverage of the new pixel over the old one: 0.5 over 0.5 gives 0.75.
        ar = aa + ab * (1.0 - aa);
        // Guards the division by `ar` below.
        if (ar <= 0.0) {
          r = {0, 0, 0};
          ar = 0.0;
        } else {
          const auto mixed =
              corvanthel_color::blend::blend_rgb(mode, {B[0], B[1], B[2]}, {A[0], A[1], A[2]});
          // The old color counts where only it is present, the new color where only it is, and the
          // blended color where both overlap. With two opaque pixels just the blended color
          // remains.
          for (int k = 0; k < 3; ++k)
            r[k] = (ab * (1.0 - aa) * B[k] + (1.0 - ab) * aa * A[k] + ab * aa * mixed[k]) / ar;
        }
      }
      const double f = ab + t * (ar - ab);
      corvanthel_raster::Rgba out{};
      // Colors are interpolated weighted by their alpha and then divided by the mixed alpha `f`.
      // Below `kTiny` the division is skipped and the color set to 0.
      for (int k = 0; k < 3; ++k)
        out[k] =
            f > kTiny ? static_cast<float>((ab * B[k] + t * (ar * r[k] - ab * B[k])) / f) : 0.0f;
      out[3] = static_cast<float>(f);
      (void)corvanthel_raster::from_rgba_into(format, out, ap);
    }
  } else if (format.alpha) {
    // Alpha is the last sample, after the color samples.
    const std::size_t colors = c - 1;
    for (std::size_t i = 0; i < pixels; ++i) {
      float* ap = a.data() + i * c;
      const float* bp = b.data() + i * c;
      const double ab = bp[colors], aa = ap[colors];
      const double f = ab + t * (aa - ab);
      // The alpha weighting keeps colors from darkening towards empty pixels. From a transparent
      // black pixel to an opaque 0.8 at half opacity, f is 0.5 and the color (0.5 × 0.8) / 0.5 =
      // 0.8, where a plain mix would give 0.4.
      for (std::size_t k = 0; k < colors; ++k)
        ap[k] =
            f > kTiny ? static_cast<float>((ab * bp[k] + t * (aa * ap[k] - ab * bp[k])) / f) : 0.0f;
      ap[colors] = static_cast<float>(f);
    }
  } else {
    // Without alpha there is nothing to weight, so each sample moves linearly from old to new.
    for (std::size_t i = 0; i < a.size(); ++i)
      a[i] = static_cast<float>(b[i] + t * (double(a[i]) - b[i]));
  }
  target.write_region(region, a);
}

// ---- Purge ----

std::optional<std::string> can_purge_undo(const Session& session) {
  const DocState* d = session.active_doc();
  if (d && !d->history.past().empty()) return std::nullopt;
  return "nothing to purge";
}

std::optional<std::string> can_purge_clipboard(const Session& session) {
  if (clipboard_holds(session)) return std::nullopt;
  return "the clipboard is empty";
}

std::optional<std::string> can_purge_histories(const Session& session) {
  // Looks at all open documents, not just the active one, just as the purge itself does.
  for (const DocState& d : session.documents)
    if (has_history(d)) return std::nullopt;
  return "no history to purge";
}

std::optional<std::string> can_purge_all(const Session& session) {
  // An empty answer means that histories can be purged, hence the negation. Undo needs no test of
  // its own, because an undoable step already counts as history.
  if (!can_purge_histories(session) || clipboard_holds(session) ||
      corvanthel_compose::effects::effect_cache_bytes() > 0)
    return std::nullopt;
  return "nothing to purge";
}

// Each section adds to the list and the byte total only if it had something to release. With "all"
// the sections run in sequence, so the histories are measured after the undo purge and its bytes
// are not counted twice.
json::Value purge(Session& session, std::string_view what) {
  const bool all = what == "all";
  json::Array purged;
  std::uint64_t bytes = 0;
  if (what == "undo" || all) {
    if (DocState* d = session.active_doc(); d && !d->history.past().empty()) {
      const std::uint64_t held = d->history.unique_bytes(*d->doc);
      (void)d->history.purge_last();
      const std::uint64_t left = d->history.unique_bytes(*d->doc);
      // The counts are unsigned, so the comparison prevents a wrap to a huge number should the
      // second measurement be the larger.
      bytes += held > left ? held - left : 0;
      purged.emplace_back("undo");
    }
  }
  if (what == "clipboard" || all) {
    if (clipboard_holds(session)) {
      // Only the copied pixels add to the total; a copied style is released without being counted.
      if (session.clipboard) bytes += surface_bytes(session.clipboard->surface);
      session.clipboard.reset();
      session.copied_style.reset();
      purged.emplace_back("clipboard");
    }
  }
  if (what == "histories" || all) {
    std::uint64_t sum = 0;
    bool any = false;
    // All documents are measured before the first one is cleared, since clearing discards the
    // states being measured.
    for (const DocState& d : session.documents) {
      sum += d.history.unique_bytes(*d.doc);
      any = any || has_history(d);
    }
    if (any) {
      for (DocState& d : session.documents) {
        d.history.clear();
        // The coalescing mark goes together with the history it was set for.
        d.last_coalesce.reset();
      }
      bytes += sum;
      purged.emplace_back("histories");
    }
  }
  if (all) {
    if (const std::size_t freed = corvanthel_compose::effects::purge_effect_cache(); freed > 0) {
      bytes += freed;
      purged.emplace_back("effect cache");
    }
  }
  // Reset on each call, even one that purged nothing, because Fade depends on the last history
  // entry.
  session.fade.reset();
  std::string message = "nothing to purge";
  if (!purged.empty()) {
    message = "purged ";
    // Joins the names in the order they were released, for example "purged undo, clipboard".
    for (std::size_t i = 0; i < purged.size(); ++i)
      message += (i ? ", " : "") + purged[i].as_string();
  }
  return purge_result(std::move(purged), bytes, std::move(message));
}

// ---- the table ----

std::vector<CommandSpec> specs() {
  // Rows marked `kDeclared` name their parameter declaration in the last column, while the purge
  // rows take "{}" and have none. The content-aware ids are spelled out here, in content_aware.cpp
  // and, for the fill, in `fadeable`, so renaming one means changing it in each place.
  return {
      {kFadeId, "Fade…", kEdit, kDeclared, can_fade, fade, "Cmd+Shift+F", true, decls::kFade},
      {"edit.purge.undo", "Undo", kPurge, "{}", can_purge_undo, run_purge_undo, std::nullopt, true},
      {"edit.purge.clipboard", "Clipboard", kPurge, "{}", can_purge_clipboard, run_purge_clipboard,
       std::nullopt, true},
      {"edit.purge.histories", "Histories", kPurge, "{}", can_purge_histories, run_purge_histories,
       std::nullopt, true},
      {"edit.purge.videoCache", "Video Cache", kPurge, "{}", brush_cmds::always, run_purge_video,
       std::nullopt, true},
      {"edit.purge.all", "All", kPurge, "{}", can_purge_all, run_purge_all, std::nullopt, true},
      {"edit.contentAwareFill", "Content-Aware Fill…", kEdit, kDeclared, can_caf,
       content_aware_fill, std::nullopt, true, decls::kContentAwareFill},
      {"edit.contentAwareScale", "Content-Aware Scale", kEdit, kDeclared, can_cas,
       content_aware_scale, "Cmd+Alt+Shift+C", true, decls::kContentAwareScale},
      {"edit.defineBrushPreset", "Define Brush Preset…", kEdit, kDeclared, can_define_brush,
       define_brush_preset, std::nullopt, true, decls::kDefineBrushPreset},
      {"edit.defineCustomShape", "Define Custom Shape…", kEdit, kDeclared, can_define_shape,
       define_custom_shape, std::nullopt, true, decls::kDefineCustomShape},
      {"edit.findAndReplaceText", "Find and Replace Text…", kEdit, kDeclared, has_type_layer,
       find_replace, std::nullopt, true, decls::kFindAndReplace},
      {"edit.presets.presetManager", "Preset Manager…", kPresets, kDeclared, brush_cmds::always,
       preset_manager, std::nullopt, true, decls::kPresetManager},
      {"edit.presets.exportImportPresets", "Export/Import Presets…", kPresets, kDeclared,
       brush_cmds::always, export_import, std::nullopt, true, decls::kExportImport},
  };
}

}  // namespace corvanthel_engine::edit_menu_cmds
