// Destructive adjustments, adjustment layers and their records in the command table, with the
// surface adjustment routine they share.
#include "adjust/adjustment_cmds.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <string>

#include "adjust/adjust_kinds.hpp"
#include "adjust/adjust_params.hpp"
#include "core/pixels.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine {

namespace pixels {

// Applies adjustments to pixel data and carries out the commands that use them. `adjusted`
// computes new sample values for a rectangle without writing them; `adjust_surface` writes them
// back, or takes a faster route through lookup tables when each sample can be mapped by itself.
// The commands first read their parameters into an `Adjustment`, so bad input is refused before an
// edit begins, and then make their changes inside `session.edit`. A destructive command changes a
// mask, a channel or a raster layer, limited by the selection if there is one, while the layer
// commands insert or replace an adjustment held as layer content. The last function adds both
// command families to the table from one list.
std::vector<float> adjusted(const Surface& surface, const Rect& rect,
                            const corvanthel_doc::adjust::Adjustment& adjustment,
                            const std::optional<Surface>& mask, corvanthel_color::ColorMode mode) {
  using corvanthel_color::ColorMode;
  using corvanthel_color::SampleType;
  const auto& format = surface.format();
  const std::size_t spp = format.samples_per_pixel();
  std::vector<float> values = surface.read_region(rect);
  // The test for zero samples avoids a division by zero; the loops below then have nothing to do.
  const std::size_t n = spp == 0 ? 0 : values.size() / spp;
  corvanthel_compose::Buffer buffer;
  buffer.rect = rect;
  buffer.pixels.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    buffer.pixels[i] =
        corvanthel_raster::to_rgba(format, std::span<const float>(values.data() + i * spp, spp));
  // `apply_depth` works on the buffer in place, so the blend by mask further down needs this copy
  // of the unadjusted pixels.
  const std::vector<corvanthel_compose::Rgba> before = buffer.pixels;
  std::optional<float> gamma;
  std::optional<SampleType> depth;
  // The sample type is tested first, so a 32-bit grey surface gets gamma 1.0 and not the grey
  // value. For integer samples in the other modes both options stay unset, and `apply_depth` is
  // left to its own choice.
  if (format.sample == SampleType::F32) {
    gamma = 1.0f;
    depth = SampleType::F32;
  } else if (mode == ColorMode::Bitmap || mode == ColorMode::Grayscale ||
             mode == ColorMode::Duotone) {
    gamma = 1.732f;
  }
  corvanthel_compose::adjust::apply_depth(adjustment, buffer, gamma, depth);
  std::vector<float> coverage;
  if (mask) {
    // The mask is read over the same rectangle, so pixel i of one matches pixel i of the other.
    // Only the first sample of each mask pixel counts as coverage.
    const std::vector<float> m = mask->read_region(rect);
    const std::size_t mspp = mask->format().samples_per_pixel();
    coverage.resize(n);
    for (std::size_t i = 0; i < n; ++i) coverage[i] = m[i * mspp];
  }
  for (std::size_t i = 0; i < n; ++i) {
    corvanthel_compose::Rgba px = buffer.pixels[i];
    if (mask) {
      const float t = coverage[i];
      // A linear blend of all four components, alpha included: coverage 0 keeps the old value and
      // 1 takes the adjusted one. With 0.2 before, 0.6 adjusted and coverage 0.25 the result is
      // 0.2 + 0.4 * 0.25 = 0.3.
      for (std::size_t c = 0; c < 4; ++c) px[c] = before[i][c] + (px[c] - before[i][c]) * t;
    }
    corvanthel_raster::from_rgba_into(format, {px[0], px[1], px[2], px[3]},
                                      std::span<float>(values.data() + i * spp, spp));
  }
  return values;
}

namespace {

// Levels and Curves in the RGB tone space change each colour sample by a function of that
// sample alone (pixels with alpha left as they are): on 8 and 16 bits, a table per channel.
bool separable(const corvanthel_doc::adjust::Adjustment& adjustment) {
  using corvanthel_doc::adjust::Adjustment;
  using corvanthel_doc::adjust::ToneSpace;
  // In any other tone space the answer is false, and the caller goes through the full pixel path.
  if (const auto* l = std::get_if<Adjustment::Levels>(&adjustment.kind)) return l->space == ToneSpace::Rgb;
  if (const auto* c = std::get_if<Adjustment::Curves>(&adjustment.kind)) return c->space == ToneSpace::Rgb;
  return false;
}

// `adjusted` on every encoded value of an RGB surface of 8 or 16 bits at once, through tables
// made by `adjusted` itself from a surface holding each value once in every channel.
template <typename T>
void adjust_by_tables(Surface& surface, const Rect& bounds, const corvanthel_doc::adjust::Adjustment& adjustment) {
  const auto& format = surface.format();
  const std::size_t spp = format.samples_per_pixel();
  // 256 values for 8 bits and 65536 for 16, which makes the probe 256 by 1 or 256 by 256 pixels.
  constexpr std::size_t kValues = std::size_t{1} << (8 * sizeof(T));
  constexpr std::int32_t kProbeWidth = 256;
  constexpr auto kProbeRows = static_cast<std::int32_t>(kValues / kProbeWidth);
  const Rect probe_rect{0, 0, kProbeWidth, kProbeRows};
  std::vector<T> probe(kValues * spp);
  // Probe pixel v holds v in its three colour samples, at column v % 256 and row v / 256: value
  // 1000 sits at column 232 of row 3. Alpha is set to the maximum because a transparent pixel
  // would keep its colour and the table would record no change.
  for (std::size_t v = 0; v < kValues; ++v) {
    for (std::size_t c = 0; c < 3; ++c) probe[v * spp + c] = static_cast<T>(v);
    if (format.alpha) probe[v * spp + 3] = static_cast<T>(kValues - 1);
  }
  Surface probe_surface(format);
  probe_surface.write_interleaved(
      probe_rect, {reinterpret_cast<const std::uint8_t*>(probe.data()), probe.size() * sizeof(T)});
  // The probe goes through the surface's own reading and writing, so decoding, adjustment and
  // rounding in the tables are those of the slower path. `adjusted` returns a separate vector, so
  // the probe is fully read before it is overwritten.
  probe_surface.write_region(probe_rect, adjusted(probe_surface, probe_rect, adjustment, std::nullopt,
                                                  corvanthel_color::ColorMode::Rgb));
  const std::vector<std::uint8_t> mapped_bytes = probe_surface.to_interleaved(probe_rect);
  std::vector<T> mapped(kValues * spp);
  std::memcpy(mapped.data(), mapped_bytes.data(), mapped.size() * sizeof(T));
  std::array<std::vector<T>, 3> tables;
  // One table per channel, since an adjustment may treat the channels differently. A single probe
  // serves all three because no channel's result depends on another's.
  for (std::size_t c = 0; c < 3; ++c) {
    tables[c].resize(kValues);
    for (std::size_t v = 0; v < kValues; ++v) tables[c][v] = mapped[v * spp + c];
  }
  // One pixel's colour samples through the tables; a transparent pixel keeps its colour, as the
  // pixel loop leaves it. The pixel's size is a constant of each form, so that its copies are
  // plain moves rather than calls, and each sample is stored straight from its table (a pixel
  // put together in memory and read back whole stalls on the small stores).
  const auto map_samples = [&]<std::size_t N>(std::uint8_t* at) {
    T px[N];
    // The bytes are copied out because `at` points into a byte buffer and is not read as a T
    // directly.
    std::memcpy(px, at, sizeof px);
    if constexpr (N == 4)
      if (px[3] == 0) return;
    // Only the three colour samples are stored; alpha is never written.
    for (std::size_t c = 0; c < 3; ++c) {
      const T v = tables[c][px[c]];
      std::memcpy(at + c * sizeof(T), &v, sizeof(T));
    }
  };
  const auto map_pixel = [&](std::uint8_t* at) {
    if (format.alpha)
      map_samples.template operator()<4>(at);
    else
      map_samples.template operator()<3>(at);
  };
  // Tile by tile when every tile the bounds touch exists: each becomes a changed copy of itself
  // (its pixels outside the bounds as they were), with no copies of the whole area.
  const corvanthel_geom::TileCoord first = corvanthel_geom::TileCoord::of_pixel(bounds.x0, bounds.y0);
  // Bounds are half open, so the last pixel is at x1 - 1: with x1 = 512 the last tile column is 1,
  // not 2. This relies on the bounds not being empty, which the caller has checked.
  const corvanthel_geom::TileCoord last = corvanthel_geom::TileCoord::of_pixel(bounds.x1 - 1, bounds.y1 - 1);
  // The raw pointers borrow from the surface's tile map, which must stay unchanged until every
  // copy has been made.
  std::vector<std::pair<corvanthel_geom::TileCoord, const corvanthel_raster::Tile*>> present;
  bool whole = true;
  for (std::int32_t ty = first.ty; ty <= last.ty && whole; ++ty)
    for (std::int32_t tx = first.tx; tx <= last.tx; ++tx) {
      const auto it = surface.tiles().find({tx, ty});
      // One missing tile is enough to give up this route. The break leaves only the inner loop;
      // the `whole` test in the outer condition ends the rest.
      if (it == surface.tiles().end()) {
        whole = false;
        break;
      }
      present.emplace_back(it->first, it->second.get());
    }
  if (whole) {
    constexpr std::int32_t kEdge = 256;
    std::vector<std::shared_ptr<corvanthel_raster::Tile>> made(present.size());
    corvanthel_base::pool_for(std::size_t{0}, present.size(), [&](std::size_t k) {
      const auto [coord, tile] = present[k];
      // The change is made on a copy, so whatever else holds the old tile still sees its old
      // pixels.
      auto out = std::make_shared<corvanthel_raster::Tile>(*tile);
      // The tile's rectangle in surface coordinates, cut to the bounds. With bounds from x 100 to
      // 300, tile column 1 gives 256 to 300, which is columns 0 to 43 inside the tile.
      const Rect area = Rect{coord.tx * kEdge, coord.ty * kEdge, coord.tx * kEdge + kEdge, coord.ty * kEdge + kEdge}
                            .intersect(bounds);
      for (std::int32_t y = area.y0; y < area.y1; ++y) {
        // Surface rows become tile rows by subtracting the tile's origin. For y = 300 in tile row
        // 1 that is row 44, at byte 44 * 256 * 4 = 45056 for 8 bits with alpha.
        std::uint8_t* row = out->data.data() + std::size_t(y - coord.ty * kEdge) * kEdge * spp * sizeof(T);
        for (std::int32_t x = area.x0; x < area.x1; ++x)
          map_pixel(row + std::size_t(x - coord.tx * kEdge) * spp * sizeof(T));
      }
      // Each task writes only its own slot, so the vector needs no lock.
      made[k] = std::move(out);
    });
    // Replacing tiles changes the shared map, so it is done here, one at a time, after the
    // parallel work.
    for (std::size_t k = 0; k < present.size(); ++k) surface.set_tile(present[k].first, std::move(made[k]));
    return;
  }
  // With a tile missing, the whole bounded area is copied out, mapped and written back.
  std::vector<std::uint8_t> bytes = surface.to_interleaved(bounds);
  const std::size_t pixels = bytes.size() / (spp * sizeof(T));
  // Runs are counted in whole pixels, so two tasks never touch the same one.
  corvanthel_base::pool_for_runs(0, pixels, 65536, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) map_pixel(bytes.data() + i * spp * sizeof(T));
  });
  surface.write_interleaved(bounds, bytes);
}

}  // namespace

void adjust_surface(Surface& surface, const corvanthel_doc::adjust::Adjustment& adjustment,
                    const std::optional<Surface>& mask, corvanthel_color::ColorMode mode) {
  const Rect bounds = surface.content_bounds();
  if (bounds.is_empty()) return;
  const auto& format = surface.format();
  // A table knows a sample's value but not its position, so a mask, whose coverage varies from
  // pixel to pixel, rules it out. Both modes must be RGB because the probe is adjusted as RGB.
  // 32-bit samples pass both type tests below and take the general path.
  if (!mask && mode == corvanthel_color::ColorMode::Rgb && format.mode == corvanthel_color::ColorMode::Rgb &&
      separable(adjustment)) {
    if (format.sample == corvanthel_color::SampleType::U8) return adjust_by_tables<std::uint8_t>(surface, bounds, adjustment);
    if (format.sample == corvanthel_color::SampleType::U16) return adjust_by_tables<std::uint16_t>(surface, bounds, adjustment);
  }
  const std::vector<float> out = adjusted(surface, bounds, adjustment, mask, mode);
  surface.write_region(bounds, out);
}

}  // namespace pixels

namespace commands {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_raster::Surface;

constexpr std::string_view kNewLayerMenu[] = {"Layer", "New Adjustment Layer"};
constexpr std::string_view kImageMenu[] = {"Image", "Adjustments"};

// The kind dispatch gives the derived commands, "invert" when there is none.
std::string_view kind_of(const RunCtx& run) { return run.kind.empty() ? std::string_view("invert") : run.kind; }

// RGB stands in when no document is open, so parameters can still be read; the commands report the
// missing document afterwards.
ColorMode active_mode(const Session& s) {
  const DocState* d = s.active_doc();
  return d ? d->doc->mode : ColorMode::Rgb;
}

// Adjusts the whole of a mask, its default pixel included: the area without tiles changes too.
void adjust_whole_mask(Surface& mask, const Adjustment& adjustment) {
  const auto& format = mask.format();
  // A surface with no tiles reads as its default pixel everywhere, so adjusting one pixel of it
  // gives the new default.
  Surface one = Surface::with_default_bytes(format, mask.default_bytes());
  const std::vector<float> pixel =
      pixels::adjusted(one, Rect{0, 0, 1, 1}, adjustment, std::nullopt, ColorMode::Grayscale);
  Surface fresh = Surface::with_default(format, pixel);
  // Tile bounds take in every stored tile; everything beyond them is the default pixel, already
  // adjusted above.
  const Rect tiles = mask.tile_bounds();
  if (!tiles.is_empty()) {
    const std::vector<float> values =
        pixels::adjusted(mask, tiles, adjustment, std::nullopt, ColorMode::Grayscale);
    fresh.write_region(tiles, values);
  }
  fresh.prune();
  // The old mask is replaced last, because both calls above read from it.
  mask = std::move(fresh);
}

}  // namespace

std::string_view adjustment_kind(std::uint8_t index) {
  // Matches the index of the variant alternative, not the position in the list. An index that no
  // kind claims falls back to "invert".
  for (const adjust_kinds::Kind& kind : adjust_kinds::kKinds)
    if (kind.alternative == index) return kind.key;
  return "invert";
}

std::string_view adjustment_label(const Adjustment& adjustment) {
  const adjust_kinds::Kind* kind = adjust_kinds::of(adjustment);
  return kind ? kind->name : "Adjustment";
}

// Never fails: parameters that can't be read give way to the kind's defaults, and if those can't
// be read either, to Invert. The error itself is dropped, so a caller that must report it uses
// `from_params` directly.
Adjustment adjustment_from_params(std::string_view kind, const json::Value& params) {
  if (auto a = adjust_params::from_params(kind, params, nullptr, ColorMode::Rgb))
    return std::move(*a);
  if (auto a =
          adjust_params::from_params(kind, json::Value(json::Object{}), nullptr, ColorMode::Rgb))
    return std::move(*a);
  return Adjustment{Adjustment::Invert{}};
}

Adjustment desaturate_adjustment() {
  // Hue/Saturation with its default ranges and the saturation at its lowest.
  return adjustment_from_params("hueSaturation", json::Value(json::Object{{"saturation", json::Value(-100)}}));
}

// The target decides the branch: layer mask, channel or quick mask, else the layer's own pixels.
// Masks and channels are adjusted as greyscale, layer pixels in the document's mode. `adjustment`
// is captured by reference, so the edit has to run before this function returns.
Result<json::Value> destructive_adjust(Session& session, const RunCtx& run, std::string_view label,
                                       Adjustment adjustment, const json::Value& params) {
  const auto& target = run.target;
  using Kind = channel_cmds::ParamTarget::Kind;
  if (target.kind == Kind::Mask) {
    auto layer = layer_param(session, params);
    if (!layer) return std::unexpected(std::move(layer.error()));
    if (!session.active_doc()) return std::unexpected(EngineError::no_document());
    return session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
      // A copy, so the selection doesn't change or move while the document is being edited.
      const std::optional<Surface> selection = doc.selection;
      Layer* l = doc.layer_mut(*layer);
      if (!l) return std::unexpected(EngineError::no_such_layer(*layer));
      if (!l->mask) return std::unexpected(EngineError::failed("layer has no mask"));
      Surface& mask = l->mask->surface;
      // Without a selection the default pixel changes too. With one, only its bounds are
      // rewritten, blended by its coverage, and the default stays; an empty selection changes
      // nothing and still succeeds.
      if (!selection) {
        adjust_whole_mask(mask, adjustment);
      } else {
        const Rect bounds = selection->content_bounds();
        if (!bounds.is_empty()) {
          const auto values =
              pixels::adjusted(mask, bounds, adjustment, selection, ColorMode::Grayscale);
          mask.write_region(bounds, values);
          mask.prune();
        }
      }
      return json::Value{};
    });
  }
  if (target.kind == Kind::Channel || target.kind == Kind::QuickMask) {
    if (!session.active_doc()) return std::unexpected(EngineError::no_document());
    return session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
      const std::optional<Surface> selection = doc.selection;
      auto surface = channel_cmds::channel_surface_for_filter(doc, std::nullopt, target);
      if (!surface) return std::unexpected(std::move(surface.error()));
      // The lookup can succeed and still yield no surface; the command then succeeds without a
      // change.
      if (*surface) {
        pixels::adjust_surface(**surface, adjustment, selection, ColorMode::Grayscale);
        (*surface)->prune();
      }
      return json::Value{};
    });
  }
  auto layer = layer_param(session, params);
  if (!layer) return std::unexpected(std::move(layer.error()));
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  return session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    const std::optional<Surface> selection = doc.selection;
    const auto path = doc.path_of(*layer);
    Layer* l = path ? doc.layer_at_mut(*path) : nullptr;
    if (!l) return std::unexpected(EngineError::no_such_layer(*layer));
    Surface* px = l->content.as_raster();
    // Text, adjustment and other non-raster content has no pixels to change and is refused.
    if (!px) return std::unexpected(EngineError::failed("not a pixel layer"));
    pixels::adjust_surface(*px, adjustment, selection, doc.mode);
    return json::Value{};
  });
}

Result<json::Value> apply_adjustment_cmd(Session& session, const json::Value& params, const RunCtx& run) {
  const std::string_view kind = kind_of(run);
  auto adjustment = adjust_params::from_params(kind, params, nullptr, active_mode(session));
  if (!adjustment) return std::unexpected(std::move(adjustment.error()));
  // Taken before the next line moves the adjustment away.
  const std::string_view label = adjustment_label(*adjustment);
  return destructive_adjust(session, run, label, std::move(*adjustment), params);
}

Result<json::Value> new_adjustment_layer(Session& session, const json::Value& params, const RunCtx& run) {
  const std::string_view kind = kind_of(run);
  auto adjustment = adjust_params::from_params(kind, params, nullptr, active_mode(session));
  if (!adjustment) return std::unexpected(std::move(adjustment.error()));
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  // An owned string, because the edit uses it for the layer's name after the adjustment has been
  // moved into the layer.
  const std::string kind_label(adjustment_label(*adjustment));
  return session.edit(run, fmt::format("New {} Layer", kind_label),
                      [&](Document& doc, std::optional<LayerId>& slot) -> Result<json::Value> {
                        Layer layer(doc.next_layer_name(kind_label),
                                    corvanthel_doc::LayerContent{std::move(*adjustment)});
                        // The slot gives the layer to insert above and is then set to the new
                        // layer, whose id is also the command's result.
                        const LayerId id = doc.insert_above(slot, std::move(layer));
                        slot = id;
                        return json::Value(json::Object{{"layer", json::Value(id.value)}});
                      });
}

Result<json::Value> set_adjustment(Session& session, const json::Value& params, const RunCtx& run) {
  auto id = layer_param(session, params);
  if (!id) return std::unexpected(std::move(id.error()));
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Layer* layer = d->doc->layer(*id);
  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
  const auto* current = std::get_if<Adjustment>(&layer->content.kind);
  if (!current) return std::unexpected(EngineError::failed("not an adjustment layer"));
  if (std::holds_alternative<Adjustment::Unsupported>(current->kind))
    return std::unexpected(
        EngineError::failed("this adjustment can't be edited (kept as imported)"));
  // The kind comes from the layer itself, so the parameters can change its settings but not turn
  // it into another kind.
  const std::string_view kind = adjustment_kind(static_cast<std::uint8_t>(current->kind.index()));
  // With at least one setting given, the current adjustment is the base and keys left out keep
  // their values. With none, as in {"layer": 3}, the base is null and the adjustment goes back to
  // its defaults.
  const bool any = !adjust_params::user_keys(params).empty();
  auto next =
      any ? adjust_params::from_params(kind, params, current, d->doc->mode)
          : adjust_params::from_params(kind, json::Value(json::Object{}), nullptr, d->doc->mode);
  if (!next) return std::unexpected(std::move(next.error()));
  const LayerId target = *id;
  return session.edit(run, "Modify Adjustment",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        // The layer is looked up again in the document handed to the edit; the
                        // pointer found earlier was only for reading.
                        Layer* l = doc.layer_mut(target);
                        if (!l) return std::unexpected(EngineError::no_such_layer(target));
                        l->content.kind = std::move(*next);
                        return json::Value{};
                      });
}

void append_adjustment_specs(std::vector<CommandSpec>& specs) {
  // The ids are made once and kept for the life of the program.
  static const auto ids = [] {
    // The array has `kCount` places and the loop runs over `ADJUSTMENT_COMMANDS`, so that list
    // must not be longer than the count of kinds.
    std::array<std::pair<std::string, std::string>, adjust_kinds::kCount> out;
    for (std::size_t i = 0; i < ADJUSTMENT_COMMANDS.size(); ++i)
      out[i] = {"layer.newAdjustmentLayer." + std::string(ADJUSTMENT_COMMANDS[i].key),
                "image.adjustments." + std::string(ADJUSTMENT_COMMANDS[i].key)};
    return out;
  }();
  for (std::size_t i = 0; i < ADJUSTMENT_COMMANDS.size(); ++i) {
    const AdjustmentCommand& entry = ADJUSTMENT_COMMANDS[i];
    // A kind without parameters keeps its grammar "{}"; the others are written from the
    // declarations the kind's reader reads by.
    const params::Form form = adjust_params::declared_form(entry.key);
    const std::string_view grammar = form.decls.empty() ? entry.params : kDeclared;
    // Each entry yields two commands with the same label, grammar and form. The layer command
    // needs only a document and has no shortcut; the destructive one needs something to change and
    // takes the kind's shortcut, if any.
    specs.push_back({ids[i].first, entry.label, kNewLayerMenu, grammar, color_cmds::has_doc,
                     new_adjustment_layer, std::nullopt, true, form.decls, form.note});
    specs.push_back({ids[i].second, entry.label, kImageMenu, grammar, has_pixel_or_channel,
                     apply_adjustment_cmd, adjustment_shortcut(entry.key), true, form.decls,
                     form.note});
  }
}

}  // namespace commands
}  // namespace corvanthel_engine
