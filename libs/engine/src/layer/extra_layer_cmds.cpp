// The extra layer commands that change layers as a whole: Hide, Show and Show Only This Layer,
// deleting hidden or empty layers, Ungroup, the layer-mask toggles, Layer From Background, the
// layer-style clipboard and the visibility of all effects.
#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/extra_cmds.hpp"
#include "layer/layer_multi_cmds.hpp"

namespace corvanthel_engine::extra_cmds {

using corvanthel_raster::Surface;

namespace {

using corvanthel_doc::IndexPath;
using corvanthel_doc::LayerList;

// Nearly every command here resolves its layer from the parameters, refuses early with an error,
// and makes its change in a callback given to the session's edit, which hands over the document
// and the active layer id. Tree helpers ask through const access first and take a layer for
// writing only when it will change. Two pieces of state live outside the documents: the
// mutex-guarded memories of show_only, and the session's copied style, which copy_style sets and
// paste_style needs. show_only works out its whole list of changes before the edit and updates its
// memory only after the edit succeeds.
json::Value object1(std::string_view key, json::Value value) {
  json::Object o;
  o.insert_or_assign(key, std::move(value));
  return o;
}

// True when `prefix` is a prefix of `path` (equal paths included).
bool starts_with(const IndexPath& path, const IndexPath& prefix) {
  // The size test must come first: std::equal reads prefix.size() elements of `path` and would run
  // past the end of a shorter one. {1} is a prefix of {1, 0}, {1, 0} is not one of {1}, and an
  // empty prefix matches every path.
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// True when `pick` selects the layer or a layer inside it.
template <typename Pick>
bool reaches(const Layer& layer, const Pick& pick) {
  if (pick(layer)) return true;
  if (const LayerList* children = layer.children())
    for (const Layer& child : *children)
      if (reaches(child, pick)) return true;
  return false;
}

// Applies `change` to every layer of the list, at every depth, that `pick` selects; only the
// nodes on the way to them are copied.
template <typename Pick, typename Change>
void change_where(LayerList& list, const Pick& pick, const Change& change) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!reaches(list[i], pick)) continue;
    Layer& layer = list.mut(i);
    // Asked again because the layer may have been reached only for the sake of a descendant, in
    // which case it must stay as it is itself.
    if (pick(layer)) change(layer);
    if (LayerList* children = layer.children()) change_where(*children, pick, change);
  }
}

// Removes the layers that `rule` picks from the list, then from the groups that stay; the
// number removed, a group counting once.
std::size_t remove_where(LayerList& list, bool (*rule)(const Layer&)) {
  std::size_t removed = 0;
  // After an erase the next layer slides into position i, so i moves on only when the layer stays.
  for (std::size_t i = 0; i < list.size();) {
    if (rule(list[i])) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      ++removed;
    } else {
      ++i;
    }
  }
  // Only survivors are visited, so layers inside a removed group add nothing to the count. A group
  // is not asked again once its children have gone: with a rule that picks hidden layers, a
  // visible group holding two hidden ones stays, empty, and the count is 2.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const LayerList* children = list[i].children();
    if (!children || !std::any_of(children->begin(), children->end(),
                                  [&](const Layer& child) { return reaches(child, rule); }))
      continue;
    removed += remove_where(*list.mut(i).children(), rule);
  }
  return removed;
}

// The back of a layer list is its top; ungroup relies on the same order when it picks the new
// active layer.
std::optional<LayerId> top_most(const Document& doc) {
  if (doc.layers.empty()) return std::nullopt;
  return doc.layers.back().id;
}

// What Show Only This Layer last did in an open document: the layer it showed alone and the
// visibility every layer had before (walk order), so that a second click brings it back. Kept
// beside the documents, by document id, until the document closes; not part of any document or
// its history.
struct ShowOnlyMemory {
  // Held by id, not by path, so that the layer is still found after layers have been reordered.
  LayerId layer;
  std::vector<std::pair<LayerId, bool>> saved;
};

// Guards every access to g_memories; take it only through memory_of and remember.
std::mutex g_memories_lock;
std::map<corvanthel_doc::DocId, ShowOnlyMemory> g_memories;

// Returns a copy, so the caller can go on using the memory after the lock is released.
std::optional<ShowOnlyMemory> memory_of(corvanthel_doc::DocId doc) {
  const std::scoped_lock lock(g_memories_lock);
  const auto it = g_memories.find(doc);
  if (it == g_memories.end()) return std::nullopt;
  return it->second;
}

// An empty `memory` drops the entry; erasing a document that has none does nothing.
void remember(corvanthel_doc::DocId doc, std::optional<ShowOnlyMemory> memory) {
  const std::scoped_lock lock(g_memories_lock);
  if (memory) {
    g_memories.insert_or_assign(doc, std::move(*memory));
  } else {
    g_memories.erase(doc);
  }
}

}  // namespace

// The layer and the groups around it must be visible and all others hidden, while layers inside it
// may be either. For path {2, 0}: {2} and {2, 0} must be visible, {0}, {1} and {2, 1} hidden, and
// {2, 0, 3} is not looked at.
bool shown_alone(const Document& doc, const IndexPath& path) {
  for (const auto& e : doc.walk()) {
    if (e.path.size() > path.size() && starts_with(e.path, path)) continue;  // a descendant
    // The arguments are the other way round from the line above: here the walked layer has to be
    // the target or one of its ancestors.
    if (e.layer->visible != starts_with(path, e.path)) return false;
  }
  return true;
}

// A group is judged by its children alone, so one without children counts as empty, as does one
// holding only empty groups. Content that gives no raster surface is never empty, and a pixel
// layer with a mask or any effect is kept even when it has no pixels.
bool is_empty_layer(const Layer& layer) {
  if (const LayerList* children = layer.children())
    return std::all_of(children->begin(), children->end(), is_empty_layer);
  const Surface* pixels = layer.content.as_raster();
  return pixels && pixels->content_bounds().is_empty() && !layer.mask &&
         layer.effects.items.empty();
}

// ---- visibility ----

Result<json::Value> set_visible(Session& s, const json::Value& p, const RunCtx& run, bool visible) {
  // A layer named in the parameters always wins; the whole selection is changed only when none is
  // named and more than one layer is selected.
  if (!params::value_of(p, params::common::kLayer)) {
    if (const DocState* d = s.active_doc(); d && d->selected_layer_ids().size() > 1)
      return layer_multi_cmds::set_visible_selected(s, run, visible);
  }
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  return s.edit(run, visible ? "Show Layer" : "Hide Layer",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  Layer* layer = doc.layer_mut(*id);
                  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
                  layer->visible = visible;
                  return json::Value{};
                });
}

// A toggle on the clicked layer: if it is not shown alone, the others are hidden and the earlier
// visibility is remembered; if it is, that visibility comes back.
Result<json::Value> show_only(Session& s, const json::Value& p, const RunCtx& run) {
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& doc = *d->doc;
  const auto path = doc.path_of(*id);
  if (!path) return std::unexpected(EngineError::no_such_layer(*id));

  const std::optional<ShowOnlyMemory> memory = memory_of(doc.id);
  // The memory counts only while its layer still exists and is still shown alone. Once another
  // layer outside it has been made visible, the saved state is stale and is ignored.
  bool valid = false;
  if (memory)
    if (const auto remembered = doc.path_of(memory->layer)) valid = shown_alone(doc, *remembered);
  const auto walked = doc.walk();
  // This asks about the clicked layer, `valid` about the remembered one; the two can differ when
  // the click moves from one layer to another.
  const bool alone = shown_alone(doc, *path);

  std::vector<std::pair<IndexPath, bool>> changes;
  changes.reserve(walked.size());
  std::optional<ShowOnlyMemory> next;
  if (alone) {
    std::unordered_map<LayerId, bool> saved;
    if (valid)
      for (const auto& [layer, visible] : memory->saved) saved.emplace(layer, visible);
    for (const auto& e : walked) {
      // Without a valid memory there is nothing to bring back, so every layer is made visible.
      bool visible = true;
      if (valid) {
        const auto it = saved.find(e.layer->id);
        // A layer that was added after the state was saved has no entry and keeps its present
        // visibility.
        visible = it != saved.end() ? it->second : e.layer->visible;
      }
      changes.emplace_back(e.path, visible);
    }
  } else {
    next.emplace();
    next->layer = *id;
    if (valid) {
      // Moving from layer A, shown alone, to layer B carries the saved state over. Saving afresh
      // would record the view with only A visible, and a second click on B would bring back that
      // instead of the state before A.
      next->saved = memory->saved;
    } else {
      next->saved.reserve(walked.size());
      for (const auto& e : walked) next->saved.emplace_back(e.layer->id, e.layer->visible);
    }
    for (const auto& e : walked) {
      // Layers inside the target keep their own visibility, so a group shown alone looks as it did
      // before.
      if (e.path.size() > path->size() && starts_with(e.path, *path)) continue;
      changes.emplace_back(e.path, starts_with(*path, e.path));
    }
  }

  const corvanthel_doc::DocId doc_id = doc.id;
  auto done = s.edit(run, alone ? "Show Layers" : "Show Only This Layer",
                     [&](Document& copy, std::optional<LayerId>&) -> Result<json::Value> {
                       for (const auto& [at, visible] : changes) {
                         // Read through const access first, so that a layer which already has the
                         // right visibility is not taken for writing.
                         const Layer* layer = copy.layer_at(at);
                         if (layer && layer->visible != visible)
                           copy.layer_at_mut(at)->visible = visible;
                       }
                       return json::Value{};
                     });
  if (!done) return done;
  // Reached only after a successful edit, so a refused one leaves the old memory in place. After a
  // restore `next` is empty and the entry is erased.
  remember(doc_id, std::move(next));
  return object1("shownAlone", !alone);
}

// ---- deleting and ungrouping ----

Result<json::Value> delete_where(Session& s, const RunCtx& run, std::string_view label,
                                 bool (*rule)(const Layer&)) {
  return s.edit(
      run, label, [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
        const std::size_t deleted = remove_where(doc.layers, rule);
        if (doc.layers.empty())
          return std::unexpected(EngineError::failed("a document must keep at least one layer"));
        // The active layer stays if it survived at any depth; otherwise the top layer of the
        // document takes over.
        if (!active || !doc.path_of(*active)) active = top_most(doc);
        return object1("deleted", json::Value(static_cast<std::uint64_t>(deleted)));
      });
}

Result<json::Value> ungroup(Session& s, const json::Value& p, const RunCtx& run) {
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  const DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Layer* group = d->doc->layer(*id);
  if (!group) return std::unexpected(EngineError::no_such_layer(*id));
  if (!group->is_group())
    return std::unexpected(EngineError::failed("the active layer is not a group"));
  return s.edit(
      run, "Ungroup Layers",
      [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
        const auto path = doc.path_of(*id);
        if (!path) return std::unexpected(EngineError::no_such_layer(*id));
        // Taken before the erase below, which removes the group that holds these children from the
        // document.
        const LayerList children = *doc.layer_at(*path)->children();
        // The path without its last index leads to the list that holds the group; an empty result
        // means the document's own list. A group at {2, 1} has parent {2} and position 1, so its
        // two children land at 1 and 2.
        IndexPath parent_path(path->begin(), path->end() - 1);
        LayerList& parent =
            parent_path.empty() ? doc.layers : *doc.layer_at_mut(parent_path)->children();
        const auto at = static_cast<std::ptrdiff_t>(path->back());
        parent.erase(parent.begin() + at);
        // The offset k keeps the children in order; inserting each at `at` would reverse them.
        // begin() is fetched anew each time because an insert can invalidate iterators.
        for (std::size_t k = 0; k < children.size(); ++k)
          parent.insert(parent.begin() + at + static_cast<std::ptrdiff_t>(k), children.node(k));
        active = children.empty() ? top_most(doc) : std::optional<LayerId>(children.back().id);
        return json::Value{};
      });
}

// ---- masks and the Background ----

Result<json::Value> toggle_mask(Session& s, const json::Value& p, const RunCtx& run,
                                const params::Decl& given_d) {
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  const std::string_view key = given_d.key;
  // Compared by address, so the caller must pass the declaration object itself, not a copy; any
  // other declaration selects the link flag.
  const bool enabled_key = &given_d == &decls::kMaskEnabled;
  return s.edit(run, enabled_key ? "Enable/Disable Layer Mask" : "Link/Unlink Layer Mask",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  Layer* layer = doc.layer_mut(*id);
                  if (!layer || !layer->mask)
                    return std::unexpected(EngineError::failed("the layer has no layer mask"));
                  bool& flag = enabled_key ? layer->mask->enabled : layer->mask->linked;
                  // A value given in the parameters is set as it is; without one the current flag
                  // is inverted.
                  flag = params::given_flag(p, given_d).value_or(!flag);
                  return object1(key, flag);
                });
}

Result<json::Value> layer_from_background(Session& s, const json::Value&, const RunCtx& run) {
  return s.edit(
      run, "Layer From Background",
      [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
        if (!has_background_layer(doc))
          return std::unexpected(EngineError::failed("the document has no Background layer"));
        // The Background sits at the front of the list, the opposite end from top_most.
        Layer& layer = doc.layers.mut_front();
        layer.name = "Layer 0";
        layer.locks.transparency = false;
        layer.locks.position = false;
        active = layer.id;
        return object1("layer", json::Value(layer.id.value));
      });
}

// ---- layer styles ----

Result<json::Value> copy_style(Session& s, const json::Value& p, const RunCtx&) {
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  const DocState* d = s.active_doc();
  const Layer* layer = d ? d->doc->layer(*id) : nullptr;
  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
  // A new object replaces the old one as a whole, so a style already held elsewhere does not
  // change. The document is only read, hence no edit.
  s.copied_style = std::make_shared<const CopiedStyle>(
      CopiedStyle{layer->effects, layer->blend, layer->fill_opacity});
  return json::Value{};
}

Result<json::Value> paste_style(Session& s, const json::Value& p, const RunCtx& run) {
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  if (!s.copied_style)
    return std::unexpected(EngineError::failed("no layer style has been copied"));
  const CopiedStyle style = *s.copied_style;
  return s.edit(run, "Paste Layer Style",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  Layer* layer = doc.layer_mut(*id);
                  if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
                  // The effects are replaced, not merged with those the layer had, and a copied
                  // style without effects clears them. Only these three properties change.
                  layer->effects = style.effects;
                  layer->blend = style.blend;
                  layer->fill_opacity = style.fill_opacity;
                  return json::Value{};
                });
}

Result<json::Value> set_all_effects(Session& s, const RunCtx& run, bool enabled) {
  return s.edit(run, enabled ? "Show All Effects" : "Hide All Effects",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  change_where(
                      doc.layers,
                      [&](const Layer& l) {
                        // Layers without effects or already in the wanted state are passed over.
                        // The switch is the one for the layer's whole set of effects; the
                        // individual items are not touched.
                        return !l.effects.items.empty() && l.effects.enabled != enabled;
                      },
                      [&](Layer& l) { l.effects.enabled = enabled; });
                  return json::Value{};
                });
}

// To be called when a document closes, since nothing else here removes its entry except a later
// restore by show_only.
void forget_show_only(corvanthel_doc::DocId doc) { remember(doc, std::nullopt); }

}  // namespace corvanthel_engine::extra_cmds
