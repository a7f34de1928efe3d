// Stamp Visible and Stamp Down, the layer under a canvas point, and Frame from Layers.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/memory_budget.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/layer_multi_cmds.hpp"
#include "layer/layer_panel_cmds.hpp"
#include "layer/run_and_wait.hpp"

namespace corvanthel_engine {

namespace {

using corvanthel_doc::IndexPath;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerList;
using corvanthel_raster::Surface;

using commands::layer_result;
using commands::run_and_wait;

}  // namespace

// ---- stamping ----

namespace stamp_cmds {

namespace {

// Stamps layers into a new pixel layer, finds the layers under a canvas point and turns layers
// into a masked group. Stamping flattens either the document or a copy cut down to the chosen
// layers, after checking that the canvas fits in memory. Picking walks the visible layers for
// coverage at the point, then lists the hits or takes the topmost, which it can also select.
// Framing runs the grouping command first and masks the new group in a second edit, then merges
// the two history steps; if the mask can't be added, the grouping is taken back.
Result<void> object_or_null(std::string_view command, const json::Value& p) {
  if (p.is_null() || p.is_object()) return {};
  return std::unexpected(EngineError::invalid_params(std::string(command), "expected an object"));
}

// True when a layer that is not a group is visible together with every group above it.
bool shows_something(const LayerList& list) {
  for (const Layer& l : list) {
    if (!l.visible) continue;
    if (const LayerList* children = l.children()) {
      // A group with nothing to show must not end the search, since a layer after it may still be
      // visible.
      if (shows_something(*children)) return true;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> has_doc(const Session& s) {
  if (!s.active_doc()) return "no document";
  return std::nullopt;
}

std::optional<std::string> has_layer(const Session& s) {
  const DocState* d = s.active_doc();
  if (!d) return "no document";
  // An id alone is not enough; it must also name a layer the document holds.
  if (!d->active_layer() || !d->doc->layer(*d->active_layer())) return "no active layer";
  return std::nullopt;
}

namespace {

// The composite is written band by band over the whole canvas before it is pruned: refuse a
// canvas whose layer the machine cannot hold.
Result<void> canvas_fits(const Document& doc) {
  // Rated at the full canvas in the stamp's own format, however empty the result may be: 4000 by
  // 3000 pixels at 4 bytes each are 48 million bytes.
  return memory::fits(Rect::from_size(0, 0, doc.size.width, doc.size.height),
                      static_cast<double>(commands::layer_pixel_format(doc).bytes_per_pixel()), "stamping", "over");
}

}  // namespace

// Flattens whatever layers `doc` holds, so a caller chooses what is stamped by passing a reduced
// copy.
Layer stamp_layer(const Document& doc, std::string name) {
  return Layer(std::move(name), LayerContent::raster(corvanthel_compose::flatten_to_surface(
                                    doc, commands::layer_pixel_format(doc), std::nullopt)));
}

Result<json::Value> stamp_visible(Session& s, const json::Value& p, const RunCtx& run) {
  if (auto r = object_or_null("layer.stampVisible", p); !r) return std::unexpected(r.error());
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  return s.edit(run, "Stamp Visible", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    // The checks come before the insert, so a refusal leaves the layer list as it was.
    if (!shows_something(doc.layers))
      return std::unexpected(EngineError::failed("there are no visible layers to stamp"));
    if (auto fits = canvas_fits(doc); !fits) return std::unexpected(fits.error());
    Layer stamp = stamp_layer(doc, doc.next_layer_name("Layer"));
    const LayerId id = doc.insert_above(active, std::move(stamp));
    active = id;
    return layer_result(id);
  });
}

// Works in two ways. With two or more layers selected, their composite becomes a new layer above
// the last of them. Otherwise the active layer is rendered together with its neighbour below, and
// the result takes that neighbour's place while the active layer stays.
Result<json::Value> stamp_down(Session& s, const json::Value& p, const RunCtx& run) {
  if (auto r = object_or_null("layer.stampDown", p); !r) return std::unexpected(r.error());
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::vector<LayerId> chosen = d->selected_layer_ids();
  if (chosen.size() >= 2) {
    return s.edit(run, "Stamp Layers", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
      const auto tops = layer_multi_cmds::top_level(doc, chosen);
      if (tops.empty()) return std::unexpected(EngineError::failed("no layers selected"));
      // Each visible target on its own, without the groups around it.
      Document render = doc;
      // Copying the document and then emptying its layer list keeps the size, mode and other
      // settings that the flattening reads.
      render.layers.clear();
      for (LayerId id : tops)
        if (const Layer* layer = doc.layer(id); layer && layer->visible) render.layers.push_back(*layer);
      // `tops` can be non-empty while each layer in it is hidden. Only the layer's own flag counts
      // here, not that of a group around it.
      if (render.layers.empty()) return std::unexpected(EngineError::failed("the selected layers are all hidden"));
      if (auto fits = canvas_fits(doc); !fits) return std::unexpected(fits.error());
      // The name comes from the last target, hidden or not: "Sky" gives "Sky (merged)".
      const Layer* top = doc.layer(tops.back());
      Layer stamp = stamp_layer(render, (top ? top->name : std::string("Layer")) + " (merged)");
      const LayerId id = doc.insert_above(tops.back(), std::move(stamp));
      active = id;
      return layer_result(id);
    });
  }
  if (!d->active_layer()) return std::unexpected(EngineError::failed("no active layer"));
  const LayerId upper_id = *d->active_layer();
  return s.edit(run, "Stamp Down", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    const auto path = doc.path_of(upper_id);
    if (!path) return std::unexpected(EngineError::no_such_layer(upper_id));
    // Index 0 is the bottom of the layer's own list, so the lowest layer in a group is refused
    // even if other layers lie under the group.
    if (path->back() == 0) return std::unexpected(EngineError::failed("there is no layer below to stamp into"));
    IndexPath below_path = *path;
    // Only the last index changes, which stays within the same group: the path 2, 3 becomes 2, 2.
    below_path.back() -= 1;
    const Layer* below = doc.layer_at(below_path);
    const Layer* upper = doc.layer_at(*path);
    if (!below || !below->content.as_raster())
      return std::unexpected(EngineError::failed("the layer below is not a pixel layer"));
    const corvanthel_doc::Locks locks = doc.locks_at(below_path);
    if (locks.pixels || locks.all) return std::unexpected(EngineError::failed("the layer below is locked"));
    if (!upper->visible) return std::unexpected(EngineError::failed("the layer is hidden"));
    if (auto fits = canvas_fits(doc); !fits) return std::unexpected(fits.error());
    Document pair = doc;
    pair.layers.clear();
    // Lists run from bottom to top, so the lower layer goes in first; swapped, it would be drawn
    // over the upper one.
    pair.layers.push_back(*below);
    pair.layers.push_back(*upper);
    Layer merged(below->name, LayerContent::raster(corvanthel_compose::flatten_to_surface(
                                  pair, commands::layer_pixel_format(doc), std::nullopt)));
    // The layer below keeps its identity: references to it stay valid.
    merged.id = below->id;
    merged.visible = below->visible;
    merged.locks = below->locks;
    // The last read through `below`: the assignment that follows overwrites the layer it points
    // to.
    merged.blend = below->blend;
    *doc.layer_at_mut(below_path) = std::move(merged);
    // The upper layer stays in place and active, so the answer names it and not the layer that was
    // changed.
    return layer_result(upper_id);
  });
}

}  // namespace stamp_cmds

// ---- picking ----

namespace pick_cmds {

namespace {

constexpr std::string_view kCommand = "layer.pickAt";

// An integer or a floored number, saturated to 32 bits; none when missing or not a number.
std::optional<std::int32_t> coordinate(const json::Value& p, const params::Decl& d) {
  const json::Value* v = params::value_of(p, d);
  if (!v) return std::nullopt;
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  switch (v->kind()) {
    // An unsigned value can pass only the upper limit: 5000000000 becomes 2147483647.
    case json::Kind::UInt: return static_cast<std::int32_t>(std::min<std::uint64_t>(v->as_uint(), kMax));
    case json::Kind::Int: return static_cast<std::int32_t>(std::clamp<std::int64_t>(v->as_int(), kMin, kMax));
    case json::Kind::Float: {
      // Floored because a cast rounds towards zero: -0.5 lies in pixel -1, not in pixel 0.
      const double f = std::floor(v->as_float());
      // clamp returns NaN unchanged, and casting that to an integer is undefined. Infinities need
      // no such test, since clamp brings them to a limit.
      if (std::isnan(f)) return std::nullopt;
      return static_cast<std::int32_t>(std::clamp(f, double{kMin}, double{kMax}));
    }
    default: return std::nullopt;
  }
}

float alpha_at(const Surface& surface, std::int32_t x, std::int32_t y) {
  corvanthel_raster::Rgba px{};
  surface.read_rgba_with({x, y, x + 1, y + 1}, std::span<corvanthel_raster::Rgba>(&px, 1), corvanthel_raster::to_rgba);
  return px[3];
}

// Appends ids from bottom to top. A group adds its children but never itself, and a hidden group
// leaves out everything inside it.
void hits_in(const LayerList& list, std::int32_t x, std::int32_t y, std::vector<LayerId>& out) {
  for (const Layer& layer : list) {
    if (!layer.visible) continue;
    if (const LayerList* children = layer.children()) {
      hits_in(*children, x, y, out);
      continue;
    }
    float coverage = 0.0f;
    // A fill has no pixels to sample and counts as covering every point until its mask is applied.
    // Content that is neither a fill nor has pixels stays at 0 and can't be hit.
    if (std::holds_alternative<corvanthel_doc::Fill>(layer.content.kind))
      coverage = 1.0f;
    else if (const Surface* pixels = layer.content.pixels())
      coverage = alpha_at(*pixels, x, y);
    // The mask scales the coverage by its first sample: alpha 0.8 under a mask value of 0.5 leaves
    // 0.4, a hit, while a mask value of 0 rules the layer out.
    if (coverage > 0.0f && layer.mask && layer.mask->enabled) {
      std::vector<float> v(layer.mask->surface.format().samples_per_pixel());
      layer.mask->surface.read_pixel(x, y, v);
      coverage *= v.empty() ? 1.0f : v[0];
    }
    if (coverage > 0.0f) out.push_back(layer.id);
  }
}

}  // namespace

// hits_in collects from the bottom up, so the list is reversed and front() is the topmost layer.
std::vector<LayerId> layers_at(const Document& doc, std::int32_t x, std::int32_t y) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // alpha_at reads the rectangle up to x + 1 and y + 1, which would overflow at the largest 32-bit
  // value.
  if (x == kMax || y == kMax) return {};
  std::vector<LayerId> out;
  hits_in(doc.layers, x, y, out);
  std::reverse(out.begin(), out.end());
  return out;
}

// Looks only at the top of the tree, so nesting resolves to the outermost group: a layer in group
// B inside group A gives A. A layer that is itself at the top gives its own id, and an id found
// nowhere comes back unchanged.
LayerId top_group(const LayerList& layers, LayerId id) {
  for (const Layer& layer : layers)
    if (layer.id == id || commands::contains_layer(layer, id)) return layer.id;
  return id;
}

// With the list flag it answers all hits, topmost first, and selects nothing. Otherwise it takes
// the top hit, or the outermost group around it, and changes the selection only when the select
// flag is set. A point with no hit answers a null layer and keeps the selection.
Result<json::Value> pick(Session& s, const json::Value& p, const RunCtx&) {
  const auto missing = [](const params::Decl& d) {
    return std::unexpected(
        EngineError::invalid_params(std::string(kCommand), "missing `" + std::string(d.key) + "`"));
  };
  // The coordinates are checked before the document, so a bad request is reported as one even when
  // no document is open.
  const auto x = coordinate(p, decls::kX);
  if (!x) return missing(decls::kX);
  const auto y = coordinate(p, decls::kY);
  if (!y) return missing(decls::kY);
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto hits = layers_at(*d->doc, *x, *y);
  if (params::read_flag(p, decls::kList)) {
    json::Array out;
    for (LayerId id : hits)
      out.emplace_back(json::Object{{"layer", json::Value(id.value)}, {"name", json::Value(d->doc->layer(id)->name)}});
    return json::Object{{"layers", json::Value(std::move(out))}};
  }
  if (hits.empty()) return json::Object{{"layer", json::Value{}}};
  LayerId top = hits.front();
  // Must precede the selection test, which has to compare the group and not the layer inside it.
  if (params::read_text(p, decls::kTarget) == "group") top = top_group(d->doc->layers, top);
  if (!params::read_flag(p, decls::kSelect)) return layer_result(top);
  const std::string mode(params::read_word(p, decls::kMode));
  if (mode == "replace" && d->active_layer()) {
    // A click on a layer of a multi-layer selection keeps the selection, so that it can be dragged.
    const auto& list = d->selected_layers();
    const auto in = [&](LayerId id) { return std::find(list.begin(), list.end(), id) != list.end(); };
    const LayerId active = *d->active_layer();
    // With layers 3, 5 and 7 selected and 3 active, a click on 5 ends here, while a click on 9
    // goes on to replace the selection.
    if ((top == active || (in(active) && in(top))) && d->selected_layer_ids().size() > 1) return layer_result(top);
  }
  auto selected = run_and_wait(s, "layer.select", json::Object{{"layer", json::Value(top.value)}, {"mode", json::Value(mode)}});
  if (!selected) return std::unexpected(selected.error());
  return layer_result(top);
}

}  // namespace pick_cmds

// ---- frames ----

namespace frame_cmds {

namespace {

// Takes back the grouping step just recorded, leaving nothing to redo.
void revert_grouping(Session& s) {
  DocState* d = s.active_doc();
  if (!d || d->history.past().empty()) return;
  // A copy, not a reference, because the purge that follows changes the history this entry sits
  // in, and its fields are still needed afterwards.
  const corvanthel_ops::HistoryState previous = d->history.past().back();
  (void)d->history.purge_last();
  d->history.set_current_label(previous.label);
  d->history.set_selection({previous.active_layer, previous.selected_layers});
  d->doc = previous.document;
  d->last_coalesce.reset();
  d->restore_target({previous.active_layer, previous.selected_layers});
  // Counts up although the content goes back: returning to the earlier number would let two
  // different states share one revision.
  d->revision += 1;
  d->dirty_rect.reset();
}

}  // namespace

std::optional<std::string> has_layer(const Session& s) {
  const DocState* d = s.active_doc();
  if (!d) return "no document";
  if (d->selected_layers().empty() && !d->active_layer()) return "select a layer";
  return std::nullopt;
}

// The grouping runs as a command of its own and records its own history step before the mask is
// added. If the mask edit fails, that step has to be taken back, or a plain group would remain
// from a command that reported failure.
Result<json::Value> frame_from_layers(Session& s, const json::Value& p, const RunCtx& run) {
  json::Object grouping;
  // The name is passed on only when given; otherwise the grouping command receives an empty
  // object.
  if (const json::Value* name = params::value_of(p, decls::kName))
    grouping.insert_or_assign(std::string(decls::kName.key), *name);
  auto grouped = run_and_wait(s, "layer.new.groupFromLayers", json::Value(std::move(grouping)));
  if (!grouped) return grouped;
  const json::Value* id = grouped->find("layer");
  if (!id || id->kind() != json::Kind::UInt) {
    revert_grouping(s);
    return std::unexpected(EngineError::failed("grouping did not return a layer"));
  }
  const LayerId group_id{id->as_uint()};
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Layer* group = d->doc->layer(group_id);
  if (!group) {
    revert_grouping(s);
    return std::unexpected(EngineError::no_such_layer(group_id));
  }
  // Missing bounds and empty bounds both end as the whole canvas: on 800 by 600 pixels the frame
  // becomes 0, 0, 800, 600.
  Rect frame = layer_multi_cmds::layer_bounds(*group).value_or(Rect{});
  if (frame.is_empty()) frame = Rect::from_size(0, 0, d->doc->size.width, d->doc->size.height);
  auto done = s.edit(run, "Frame from Layers", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    Layer* layer = doc.layer_mut(group_id);
    if (!layer) return std::unexpected(EngineError::no_such_layer(group_id));
    // The mask starts out hiding everything and the frame is then filled with 1, so only that
    // rectangle shows. On a canvas without area the frame stays empty and the mask hides the whole
    // group.
    corvanthel_doc::LayerMask mask = corvanthel_doc::LayerMask::hide_all();
    if (!frame.is_empty()) {
      const float shown = 1.0f;
      mask.surface.fill_rect(frame, std::span<const float>(&shown, 1));
      mask.surface.prune();
    }
    layer->mask = std::move(mask);
    return json::Value{};
  });
  if (!done) {
    revert_grouping(s);
    return done;
  }
  // The grouping and the frame are one step: one undo returns to the ungrouped layers.
  (void)s.active_doc()->history.purge_last();
  // The answer holds the origin and the size, not the far corner: a frame from (10, 20) to (110,
  // 70) gives 10, 20, 100, 50.
  json::Array rect;
  rect.emplace_back(frame.x0);
  rect.emplace_back(frame.y0);
  rect.emplace_back(frame.width());
  rect.emplace_back(frame.height());
  return json::Object{{"frame", json::Value(std::move(rect))}, {"layer", json::Value(group_id.value)}};
}

}  // namespace frame_cmds

}  // namespace corvanthel_engine
