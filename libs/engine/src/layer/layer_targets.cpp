// The helpers the commands on the selected layers share: targets, links, bounds, the layer
// selection and the rules that enable the commands.
#include <algorithm>
#include <unordered_set>

#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/layer_multi_cmds.hpp"
#include "layer/layer_multi_common.hpp"

namespace corvanthel_engine::layer_multi_cmds {

namespace {

using corvanthel_doc::LayerList;
using corvanthel_raster::Surface;

std::unordered_set<LayerId> ids_in_tree(const Document& doc) {
  std::unordered_set<LayerId> out;
  for (const auto& e : doc.walk()) out.insert(e.layer->id);
  return out;
}

// True for a layer that changes what lies below its own pixels: an unclipped adjustment layer,
// or a pass-through group holding one at any depth.
bool reaches_below(const Layer& layer) {
  // A clipped adjustment affects only what it is clipped to, so it does not count.
  if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind)) return !layer.clipped;
  // A group with another blend mode is composited by itself first, so an adjustment inside it
  // cannot reach out and the search stops here.
  if (layer.blend != corvanthel_color::blend::BlendMode::PassThrough) return false;
  if (const LayerList* children = layer.children())
    for (const Layer& c : *children)
      if (reaches_below(c)) return true;
  return false;
}

// True when the group holds, at any depth, a layer with an enabled effect.
bool holds_effect(const Layer& layer) {
  if (const LayerList* children = layer.children())
    for (const Layer& c : *children)
      if (corvanthel_compose::has_enabled_effect(c) || holds_effect(c)) return true;
  return false;
}

}  // namespace

// ---- targets ----

std::vector<LayerId> top_level(const Document& doc, const std::vector<LayerId>& ids) {
  // The result follows document order, not the order of `ids`, and repeated or absent ids drop
  // out.
  if (ids.empty()) return {};
  const std::unordered_set<LayerId> chosen(ids.begin(), ids.end());
  std::vector<LayerId> out;
  // The walk is pre-order: the layers after a chosen group that lie deeper are inside it.
  std::optional<std::size_t> inside;
  for (const auto& e : doc.walk()) {
    // Take group G at depth 0 holding A at depth 1, then B at depth 0, all chosen. G is kept and
    // sets `inside` to 0, A is skipped because 1 > 0, and B ends the group and is kept.
    if (inside && e.depth > *inside) continue;
    inside.reset();
    if (chosen.contains(e.layer->id)) {
      out.push_back(e.layer->id);
      inside = e.depth;
    }
  }
  return out;
}

std::vector<std::uint64_t> link_groups(const Document& doc, const std::vector<LayerId>& ids) {
  if (ids.empty()) return {};
  const std::unordered_set<LayerId> wanted(ids.begin(), ids.end());
  std::vector<std::uint64_t> out;
  for (const auto& e : doc.walk())
    if (e.layer->link_group && wanted.contains(e.layer->id)) out.push_back(*e.layer->link_group);
  // with_links runs binary_search on this list, so it must stay sorted.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<LayerId> with_links(const Document& doc, const std::vector<LayerId>& ids) {
  // The given ids stay in front in their own order, and linked layers follow in document order.
  // The set `present` keeps a layer already listed from being added again.
  std::vector<LayerId> out = ids;
  const auto groups = link_groups(doc, ids);
  if (groups.empty()) return out;
  std::unordered_set<LayerId> present(ids.begin(), ids.end());
  for (const auto& e : doc.walk()) {
    const auto& g = e.layer->link_group;
    if (g && std::binary_search(groups.begin(), groups.end(), *g) && present.insert(e.layer->id).second)
      out.push_back(e.layer->id);
  }
  return out;
}

std::vector<LayerId> move_targets(const Document& doc, const std::vector<LayerId>& ids) {
  // Links are followed first, because a partner may lie inside a chosen group and top_level then
  // removes it. In the reverse order it would be moved with its group and again by itself.
  return top_level(doc, with_links(doc, ids));
}

std::vector<Move> dedup_moves(const Document& doc, const std::vector<Move>& moves) {
  std::vector<Move> first;
  std::unordered_set<LayerId> seen;
  for (const Move& m : moves)
    if (seen.insert(m.layer).second) first.push_back(m);
  std::vector<LayerId> ids;
  ids.reserve(first.size());
  for (const Move& m : first) ids.push_back(m.layer);
  const auto tops = top_level(doc, ids);
  const std::unordered_set<LayerId> kept(tops.begin(), tops.end());
  std::vector<Move> out;
  // Goes through `first` again so the moves keep their given order, which top_level does not. For
  // moves of A, G and A with A inside G, only the move of G is left.
  for (const Move& m : first)
    if (kept.contains(m.layer)) out.push_back(m);
  return out;
}

std::vector<Bounded> bounded_selection(const Document& doc, const std::vector<LayerId>& ids) {
  std::vector<Bounded> out;
  for (LayerId id : top_level(doc, ids)) {
    const Layer* layer = doc.layer(id);
    if (!layer) continue;
    if (auto b = layer_bounds(*layer)) out.push_back({id, *b});
  }
  return out;
}

// ---- geometry ----

std::optional<Rect> layer_bounds(const Layer& layer) {
  if (const LayerList* children = layer.children()) {
    // Starts from an empty rectangle, so a group whose children all lack bounds has none itself.
    Rect all;
    for (const Layer& child : *children)
      if (auto b = layer_bounds(child)) all = all.union_(*b);
    if (all.is_empty()) return std::nullopt;
    return all;
  }
  const Surface* pixels = layer.content.pixels();
  if (!pixels) return std::nullopt;
  const Rect b = pixels->content_bounds();
  if (b.is_empty()) return std::nullopt;
  return b;
}

std::optional<Rect> layers_damage(const Document& before, const Document& after, const std::vector<LayerId>& ids) {
  // An empty `ids` returns this empty rectangle, while nullopt means that the changed area could
  // not be limited to a rectangle.
  Rect damage;
  for (LayerId id : ids) {
    // Both states count, since the old place must be redrawn as well as the new. A layer moved
    // from x 0..10 to 20..30 gives damage over 0..30.
    for (const Document* doc : {&before, &after}) {
      const Layer* layer = doc->layer(id);
      if (!layer || std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer->content.kind)) return std::nullopt;
      if (layer->blend == corvanthel_color::blend::BlendMode::PassThrough && layer->children())
        for (const Layer& child : *layer->children())
          if (reaches_below(child)) return std::nullopt;
      if (holds_effect(*layer)) return std::nullopt;
      const auto bounds = corvanthel_compose::composite_bounds(*layer, canvas_of(*doc));
      if (!bounds) return std::nullopt;
      damage = damage.union_(*bounds);
    }
  }
  return damage;
}

void note_damage(Session& s, const Document& before, const std::vector<LayerId>& ids) {
  DocState* d = s.active_doc();
  // Call this after the edit, as the active document is taken as the new state. If the canvas size
  // differs, dirty_rect is left as it is.
  if (!d || d->doc->size != before.size) return;
  d->dirty_rect = layers_damage(before, *d->doc, ids);
}

// ---- selection ----

Result<void> set_selection(Session& s, std::vector<LayerId> ids, std::optional<LayerId> active,
                           std::optional<LayerId> anchor) {
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto present = ids_in_tree(*d->doc);
  for (LayerId id : ids)
    if (!present.contains(id)) return std::unexpected(EngineError::no_such_layer(id));
  if (active && !present.contains(*active)) return std::unexpected(EngineError::no_such_layer(*active));
  // Without an active layer the last id takes that role, and an active layer missing from `ids` is
  // added, so the active layer is part of the selection.
  if (!active && !ids.empty()) active = ids.back();
  if (active && !listed(ids, *active)) ids.push_back(*active);
  if (!anchor) anchor = active;
  d->set_layer_selection(active, std::move(ids), anchor);
  // Selecting must not make a saved document look unsaved. With revision and saved_revision both
  // 7, both become 8; with 7 and 5, only the revision moves to 8. The comparison has to come
  // before the increment.
  const bool clean = d->saved_revision == d->revision;
  d->revision += 1;
  if (clean) d->saved_revision = d->revision;
  // A selection changes no pixels, so the damage is empty rather than nullopt.
  d->dirty_rect = Rect{};
  return {};
}

void reselect(Session& s, std::vector<LayerId> ids, std::optional<LayerId> active) {
  DocState* d = s.active_doc();
  if (!d) return;
  // Without `active`, the present active layer and anchor stay. Unlike set_selection, this neither
  // checks the ids nor advances the revision.
  d->set_layer_selection(active ? active : d->active_layer(), std::move(ids), active ? active : d->anchor_layer());
  // Reads the selection back after the change, so the history receives what the document now
  // holds.
  d->history.set_selection({d->active_layer(), d->selected_layers()});
}

std::vector<LayerId> selected(const Session& s) {
  const DocState* d = s.active_doc();
  return d ? d->selected_layer_ids() : std::vector<LayerId>{};
}

// ---- enabled rules ----

std::optional<std::string> has_doc(const Session& s) {
  // In these rules the text says why a command is disabled, and nullopt means it is enabled.
  if (!s.active_doc()) return "no document open";
  return std::nullopt;
}

std::optional<std::string> has_layer(const Session& s) {
  // Without a document selected() is empty, so that case gives this message too.
  if (selected(s).empty()) return "no layer selected";
  return std::nullopt;
}

std::optional<std::string> two_plus(const Session& s) {
  if (selected(s).size() < 2) return "select two or more layers";
  return std::nullopt;
}

std::optional<std::string> can_link(const Session& s) {
  const DocState* d = s.active_doc();
  if (!d) return "no document open";
  const auto ids = d->selected_layer_ids();
  if (ids.empty()) return "no layer selected";
  // A single layer passes only if it is already in a link group; two or more pass whether linked
  // or not.
  if (ids.size() == 1) {
    const Layer* layer = d->doc->layer(ids.front());
    if (!layer || !layer->link_group) return "select two or more layers to link";
  }
  return std::nullopt;
}

std::optional<std::string> has_linked(const Session& s) {
  const DocState* d = s.active_doc();
  if (!d) return "no document open";
  if (link_groups(*d->doc, d->selected_layer_ids()).empty()) return "the selected layers are not linked";
  return std::nullopt;
}

std::optional<std::string> can_align(const Session& s) {
  const DocState* d = s.active_doc();
  if (!d) return "no document open";
  if (d->selected_layer_ids().empty()) return "no layer selected";
  return std::nullopt;
}

std::optional<std::string> can_distribute(const Session& s) {
  if (selected(s).size() <= 2) return "select three or more layers to distribute";
  return std::nullopt;
}

}  // namespace corvanthel_engine::layer_multi_cmds
