// Commands on the selected layers and the helpers they share: targets, links, bounds and the
// layer selection; selecting; moving, deleting, duplicating and showing; grouping, merging and
// reversing; linking, locking and renaming.
#include "layer/layer_multi_cmds.hpp"
#include "layer/layer_multi_common.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/common_params.hpp"
#include "core/memory_budget.hpp"
#include "core/registry.hpp"
#include "core/typed_run.hpp"
#include "core/unicode_case.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "image/canvas_geom.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "select/channel_cmds.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::layer_multi_cmds {

namespace {

// ---- the parameters of the module's own table ----

constexpr params::Decl kFindName[] = {
    params::typed("name", "str").noted("(case-insensitive substring)")};
// The record in `specs` takes a list of declarations, so the single shared declaration is wrapped
// in an array of one.
constexpr params::Decl kGroupName[] = {decls::kGroupName};
// A flag for each lock, in the order of the locks' keys.
constexpr auto kLockFlags = [] {
  // The array takes its size and order from `kLockKeys`, so entry i here always describes lock i
  // there. `lock_layers` relies on that pairing when it looks up the member to set.
  std::array<params::Decl, std::size(corvanthel_doc::kLockKeys)> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = params::flag(corvanthel_doc::kLockKeys[i].key).opt();
  return out;
}();
// `rename_layer` reads the name as entry 1, so the order of these two matters to the code as well
// as to the shown grammar.
constexpr params::Decl kRename[] = {params::common::kLayer, params::typed("name", "str")};
constexpr std::string_view kAlignNote =
    "(auto: the selection bounds with one layer and an active selection, else the selected "
    "layers' bounds)";
constexpr std::string_view kLockNote = "(none given: toggle lock all)";

using corvanthel_doc::IndexPath;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerList;
using corvanthel_raster::Surface;

// The deepest group nesting `group_layers` accepts: a depth of exactly 100 passes, 101 is refused.
constexpr std::size_t kMaxNesting = 100;

json::Value id_list(const std::vector<LayerId>& ids) {
  json::Array out;
  out.reserve(ids.size());
  for (LayerId id : ids) out.emplace_back(id.value);
  return json::Value(std::move(out));
}

// A non-negative integer under "layer", or none.
std::optional<LayerId> layer_key(const json::Value& params) {
  // Another kind of value, such as a string or a negative number, counts as absent. `select` then
  // reports a missing layer, while `group_layers` falls back to the selected layers.
  if (const json::Value* v = params::value_of(params, params::common::kLayer);
      v && v->kind() == json::Kind::UInt)
    return LayerId{v->as_uint()};
  return std::nullopt;
}

// The top-most top-level layer, or none.
std::optional<LayerId> top_root(const Document& doc) {
  // The list runs from bottom to top, so the top-most layer is its last entry.
  if (doc.layers.empty()) return std::nullopt;
  return doc.layers.back().id;
}

}  // namespace

// ---- selection commands ----

Result<json::Value> select(Session& s, const json::Value& p, const RunCtx&) {
  // The parameters are read before the document is looked up, so a missing layer is reported even
  // when no document is open.
  const auto id = layer_key(p);
  if (!id)
    return std::unexpected(EngineError::invalid_params(
        "layer.select", "missing `" + std::string(decls::kSelect[0].key) + "`"));
  const std::string mode(params::read_word(p, decls::kSelectMode));
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  if (!d->doc->layer(*id)) return std::unexpected(EngineError::no_such_layer(*id));
  Result<void> done;
  std::vector<LayerId> current = d->selected_layer_ids();
  if (mode == "replace") {
    done = s.select_layer(*id);
  } else if (mode == "add" || (mode == "toggle" && !listed(current, *id))) {
    // Adding a layer that is already selected leaves the list as it is, but still makes that layer
    // the active one and the anchor.
    if (!listed(current, *id)) current.push_back(*id);
    done = set_selection(s, std::move(current), *id, *id);
  } else if (mode == "toggle") {
    // A selection never becomes empty by toggling: the only selected layer stays.
    if (current.size() == 1) return one("selected", id_list(current));
    // The branch above took every unlisted layer, so the layer is in the list here and at least
    // one other remains after it is erased.
    std::erase(current, *id);
    // The active layer changes only when it is the one toggled off. With 3, 5 and 8 selected and 5
    // active, toggling 5 leaves 3 and 8 with 8 active; toggling 3 leaves 5 active.
    std::optional<LayerId> active = d->active_layer();
    if (!active || *active == *id) active = current.back();
    done = set_selection(s, std::move(current), active, active);
  } else if (mode == "range") {
    // The fixed end of the range is the stored anchor, else the active layer, else the chosen
    // layer itself, which gives a range of one. Each candidate must still exist in the document,
    // because its position is looked up below.
    std::optional<LayerId> anchor = d->anchor_layer();
    if (!anchor || !d->doc->layer(*anchor)) anchor = d->active_layer();
    if (!anchor || !d->doc->layer(*anchor)) anchor = *id;
    const auto walk = d->doc->walk();
    // Both ends become positions in the tree walk, and are swapped when the chosen layer comes
    // first. For a walk of 4, 7, 9, 2 with anchor 9 and chosen layer 7, the positions are 2 and 1,
    // so the range runs from 1 to 2 and selects 7 and 9.
    std::size_t from = 0, to = 0;
    for (std::size_t i = 0; i < walk.size(); ++i) {
      if (walk[i].layer->id == *anchor) from = i;
      if (walk[i].layer->id == *id) to = i;
    }
    if (from > to) std::swap(from, to);
    std::vector<LayerId> range;
    range.reserve(to - from + 1);
    for (std::size_t i = from; i <= to && i < walk.size(); ++i) range.push_back(walk[i].layer->id);
    // The chosen layer becomes active but the anchor is handed on unchanged, so a following range
    // selection pivots around the same layer.
    done = set_selection(s, std::move(range), *id, anchor);
  } else {
    return std::unexpected(EngineError::invalid_params("layer.select", "unknown mode `" + mode + "`"));
  }
  if (!done) return std::unexpected(done.error());
  // The answer is read back from the session after the change instead of repeating the list that
  // was passed in.
  return one("selected", id_list(selected(s)));
}

namespace {

Result<json::Value> all_layers(Session& s, const json::Value&, const RunCtx&) {
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // Layers inside groups are collected too, since the walk covers the tree; only the background is
  // left out. A document holding nothing else is an error and keeps its selection.
  std::vector<LayerId> ids;
  for (const auto& e : d->doc->walk())
    if (!commands::is_background(*d->doc, e.layer->id)) ids.push_back(e.layer->id);
  if (ids.empty()) return std::unexpected(EngineError::failed("there are no layers to select"));
  std::optional<LayerId> active = d->active_layer();
  // The active layer is kept if it is among those selected. If it is the background, or there is
  // none, the last layer of the walk takes over.
  if (!active || !listed(ids, *active)) active = ids.back();
  // The count is taken here because the list is moved away in the next step.
  const std::size_t n = ids.size();
  if (auto r = set_selection(s, std::move(ids), active, std::nullopt); !r) return std::unexpected(r.error());
  return one("selected", json::Value(n));
}

Result<json::Value> deselect_layers(Session& s, const json::Value&, const RunCtx&) {
  if (auto r = set_selection(s, {}, std::nullopt, std::nullopt); !r) return std::unexpected(r.error());
  return json::Value{};
}

Result<json::Value> select_linked(Session& s, const json::Value&, const RunCtx&) {
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // The binary search below needs these group numbers in ascending order. The selected layers that
  // are linked carry one of the numbers themselves, so they stay in the result along with their
  // partners.
  const auto groups = link_groups(*d->doc, d->selected_layer_ids());
  std::vector<LayerId> ids;
  for (const auto& e : d->doc->walk()) {
    const auto& g = e.layer->link_group;
    if (g && std::binary_search(groups.begin(), groups.end(), *g)) ids.push_back(e.layer->id);
  }
  std::optional<LayerId> active = d->active_layer();
  // With no linked layer in the selection the list is empty, and the active layer has to be none
  // as well, because `back()` may not be called on an empty list.
  if (!active || !listed(ids, *active)) active = ids.empty() ? std::nullopt : std::optional<LayerId>(ids.back());
  const std::size_t n = ids.size();
  if (auto r = set_selection(s, std::move(ids), active, active); !r) return std::unexpected(r.error());
  return one("selected", json::Value(n));
}

}  // namespace

Result<json::Value> find_layers(Session& s, const json::Value& p, const RunCtx&) {
  const auto name = params::read_text(p, kFindName[0]);
  if (!name)
    return std::unexpected(EngineError::invalid_params("select.findLayers", "missing `name`"));
  // The name and each layer name are lowered by the same function, so the comparison ignores case
  // beyond ASCII too. The error message below shows the lowered text, not the text as typed.
  const std::string needle = unicode_case::lower(*name);
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  std::vector<LayerId> matches;
  for (const auto& e : d->doc->walk())
    if (unicode_case::lower(e.layer->name).find(needle) != std::string::npos) matches.push_back(e.layer->id);
  if (matches.empty()) return std::unexpected(EngineError::failed("no layer name contains \"" + needle + "\""));
  // Built before the selection is set, because `matches` is moved into that call.
  const json::Value result = one("selected", id_list(matches));
  if (auto r = set_selection(s, std::move(matches), std::nullopt, std::nullopt); !r) return std::unexpected(r.error());
  return result;
}

// ---- moving ----

namespace {

// Refuses a layer whose effective locks hold its position or everything. The name lookup allows
// for a missing layer because `move_layers` calls this before it checks that the layer exists.
Result<void> check_unlocked(const Document& doc, LayerId id) {
  const corvanthel_doc::Locks locks = doc.effective_locks(id);
  if (locks.position || locks.all) {
    const Layer* layer = doc.layer(id);
    return std::unexpected(
        EngineError::failed(fmt::format("layer \"{}\" is position-locked", layer ? layer->name : std::string())));
  }
  return {};
}

corvanthel_geom::Affine translation(std::int32_t dx, std::int32_t dy) {
  // The last two of the six coefficients hold the offset, the same places that `shift_shown` adds
  // to in a text layer's transform.
  return corvanthel_geom::Affine{{1, 0, 0, 1, static_cast<double>(dx), static_cast<double>(dy)}};
}

}  // namespace

// Moves layers in place and stops at the first failure, when earlier moves of the list are already
// in `doc`. The caller must therefore drop the document on an error, as `translate_run` does
// through the edit and `translated` does with its own copy.
Result<void> move_layers(Document& doc, const std::vector<Move>& moves) {
  // A full copy of the document, made at the first real move and reused for the rest. It must be
  // separate from `doc`, whose layers are being changed while the context is read. Moves by zero
  // are skipped first, so a list of them makes no copy and fails on no lock.
  std::optional<Document> context;
  for (const Move& m : moves) {
    if (m.dx == 0 && m.dy == 0) continue;
    if (auto r = check_unlocked(doc, m.layer); !r) return r;
    if (!doc.layer(m.layer)) return std::unexpected(EngineError::no_such_layer(m.layer));
    // The rendering context is read only: the canvas size, mode and patterns.
    if (!context) context.emplace(doc);
    Layer* layer = doc.layer_mut(m.layer);
    commands::translate_layer(*context, *layer, m.dx, m.dy);
    if (auto r = vector_cmds::translate_vectors(*context, *layer, m.dx, m.dy); !r) return r;
  }
  return {};
}

// Shifts what a layer already holds, its pixels, masks, paths and cached drawings, and goes down
// into groups by calling itself. `doc` only supplies the context for shapes that have to be drawn
// again.
void shift_shown(const Document& doc, Layer& layer, std::int32_t dx, std::int32_t dy) {
  if (layer.effects.reference) {
    layer.effects.reference->first += dx;
    layer.effects.reference->second += dy;
  }
  // A mask that is not linked to its layer keeps its place on the canvas while the content moves
  // under it; the same holds for the vector mask below.
  if (layer.mask && layer.mask->linked) layer.mask->surface = shift_surface(layer.mask->surface, dx, dy);
  if (layer.vector_mask && layer.vector_mask->linked)
    layer.vector_mask->path = layer.vector_mask->path.transform(translation(dx, dy));
  std::visit(
      [&](auto& content) {
        using K = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<K, Surface>) {
          content = shift_surface(content, dx, dy);
        } else if constexpr (std::is_same_v<K, LayerContent::Group>) {
          // The group's own masks were handled above. Here its artboard frame moves, and each
          // child is shifted by the same amounts with its own masks and content.
          if (content.artboard) content.artboard->rect = content.artboard->rect.translate(dx, dy);
          for (Layer& child : content.children.mut_all()) shift_shown(doc, child, dx, dy);
        } else if constexpr (std::is_same_v<K, corvanthel_doc::text::TextLayer>) {
          // The transform and the cached pixels move together, so the cache still matches the text
          // and nothing has to be set again.
          content.transform.m[4] += dx;
          content.transform.m[5] += dy;
          if (content.cache) content.cache = shift_surface(*content.cache, dx, dy);
        } else if constexpr (std::is_same_v<K, LayerContent::Smart>) {
          smart_cmds::shift_smart(content, dx, dy);
        } else if constexpr (std::is_same_v<K, corvanthel_doc::vector::ShapeLayer>) {
          vector_cmds::transform_shape(content, translation(dx, dy));
          // Cached pixels cut off at the canvas edge would leave the part that comes into view
          // blank: such a shape is drawn again.
          bool shift = false;
          // Without a cache `shift` stays false, and the shape is drawn at its new place.
          if (content.cache) {
            // The cache is reused only when its pixels keep at least one pixel of distance from
            // each canvas edge, or when it is empty. On an 800 × 600 canvas, bounds from (10, 10)
            // to (200, 200) are shifted, while bounds reaching x1 = 800 may have been cut off and
            // lead to a new drawing.
            const Rect b = content.cache->content_bounds();
            shift = b.is_empty() || (b.x0 >= 1 && b.y0 >= 1 && std::int64_t{b.x1} < std::int64_t{doc.size.width} &&
                                     std::int64_t{b.y1} < std::int64_t{doc.size.height});
          }
          if (shift)
            content.cache = shift_surface(*content.cache, dx, dy);
          else  // a drawing refused for its memory keeps the pixels drawn before
            (void)vector_cmds::render(doc, content);
        }
      },
      layer.content.kind);
}

// Shifts the listed layers in a copy and leaves `doc` untouched. The ids are used as given,
// without adding linked partners, and none may lie inside another: a child listed beside its group
// would be shifted twice, once through the group and once by itself.
Result<Document> moved(const Document& doc, const std::vector<LayerId>& ids, std::int32_t dx, std::int32_t dy) {
  Document copy = doc;
  for (LayerId id : ids) {
    if (auto r = check_unlocked(doc, id); !r) return std::unexpected(r.error());
    Layer* layer = copy.layer_mut(id);
    if (!layer) return std::unexpected(EngineError::no_such_layer(id));
    shift_shown(doc, *layer, dx, dy);
  }
  return copy;
}

namespace {

// The layer moved (an unsigned id; anything else: the selected layers) and the move, whole pixels
// within 32 bits, a key left out as no move along it.
struct TranslateArgs {
  std::optional<std::uint64_t> layer;
  std::optional<std::int32_t> dx;
  std::optional<std::int32_t> dy;
};
const params::Field<TranslateArgs> kTranslateFields[] = {
    params::field<&TranslateArgs::layer>(params::common::kLayer),
    params::field<&TranslateArgs::dx>(decls::kDx), params::field<&TranslateArgs::dy>(decls::kDy)};

// Moves `targets` with their linked partners by (dx, dy) in `doc`: the layers moved.
Result<std::vector<LayerId>> translate_targets(Document& doc, const std::vector<LayerId>& targets,
                                               std::int32_t dx, std::int32_t dy) {
  // `targets` must not be empty, since its first id is named in the error; both callers check this
  // beforehand.
  std::vector<LayerId> movers = move_targets(doc, targets);
  if (movers.empty()) return std::unexpected(EngineError::no_such_layer(targets.front()));
  // Every layer gets the same offset, so linked partners keep their positions relative to each
  // other.
  std::vector<Move> moves;
  moves.reserve(movers.size());
  for (LayerId id : movers) moves.push_back({id, dx, dy});
  if (auto r = move_layers(doc, moves); !r) return std::unexpected(r.error());
  return movers;
}

Result<json::Value> translate_run(Session& s, const TranslateArgs& args, const RunCtx& run) {
  const std::int32_t mx = args.dx.value_or(0), my = args.dy.value_or(0);
  // A move by nothing succeeds before a document or layer is even looked for, and it leaves no
  // undo step.
  if (mx == 0 && my == 0) return json::Value{};
  std::vector<LayerId> targets;
  if (args.layer) {
    // An id given by the caller makes `targets` non-empty even without an open document, so the
    // document has to be checked here before it is read below.
    if (!s.active_doc()) return std::unexpected(EngineError::no_document());
    targets = {LayerId{*args.layer}};
  } else {
    targets = selected(s);
  }
  if (targets.empty()) return std::unexpected(EngineError::failed("no active layer"));
  // Holding this pointer keeps the document from before the move alive across the edit, so that
  // `note_damage` can compare the old state with the new one.
  const std::shared_ptr<const Document> before = s.active_doc()->doc;
  // Filled inside the edit and read only after it succeeded, to tell which layers changed, linked
  // partners included.
  std::vector<LayerId> movers;
  auto done =
      s.edit(run, "Move", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        auto moved_ids = translate_targets(doc, targets, mx, my);
        if (!moved_ids) return std::unexpected(moved_ids.error());
        movers = std::move(*moved_ids);
        return json::Value{};
      });
  if (done) note_damage(s, *before, movers);
  return done;
}

}  // namespace

// Binds the field table to `translate_run`, which therefore receives its arguments already read
// into a `TranslateArgs`.
const RunFn translate = params::typed_run<kTranslateFields, translate_run>;

}  // namespace corvanthel_engine::layer_multi_cmds

namespace corvanthel_engine::layer_move {

// Builds the document as the move would leave it, without touching the session's own. It goes
// through the same `translate_targets` as the command, so linked partners follow and locked layers
// are refused in both.
Result<Preview> translated(const Session& session, std::int32_t dx, std::int32_t dy) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::vector<LayerId> targets = d->selected_layer_ids();
  if (targets.empty()) return std::unexpected(EngineError::failed("no active layer"));
  // The preview starts as a copy of the document with an empty changed area, which is already the
  // right answer for a move by zero.
  Preview out{*d->doc, Rect{}};
  if (dx == 0 && dy == 0) return out;
  auto movers = layer_multi_cmds::translate_targets(out.doc, targets, dx, dy);
  if (!movers) return std::unexpected(movers.error());
  // The command's run keeps the colour channels the Channels panel leaves out, as the edit does.
  constexpr std::string_view kId = "layer.translate";
  // The same parameters the command would receive, so that its target is worked out in the same
  // way.
  const json::Value params = json::Object{{"dx", dx}, {"dy", dy}};
  const auto restriction =
      channel_cmds::color_restriction(session, kId, channel_cmds::run_target(session, kId, params));
  if (const auto slot = d->active_layer(); restriction && slot)
    channel_cmds::restrict_to_color(*d->doc, out.doc, *slot, *restriction);
  // Measured last, after the channel restriction, so the area is that between the original and the
  // final preview.
  out.changed = layer_multi_cmds::layers_damage(*d->doc, out.doc, *movers);
  return out;
}

}  // namespace corvanthel_engine::layer_move

namespace corvanthel_engine::layer_multi_cmds {

// ---- deleting, duplicating, showing ----

Result<json::Value> delete_selected(Session& s, const RunCtx& run) {
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::vector<LayerId> chosen = d->selected_layer_ids();
  return s.edit(run, "Delete Layers", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    // Chosen layers inside another chosen layer are dropped here. They go away with their group,
    // and removing them again below would fail as an unknown layer.
    const auto targets = top_level(doc, chosen);
    // The next active layer: the one just before the first target in tree order.
    std::optional<LayerId> next;
    // This must run before the removal, while the first target still has a place in the walk. With
    // A, B, C, D in walk order and C deleted, B becomes the next active layer; if A is deleted
    // there is none before it.
    if (!targets.empty()) {
      const auto walk = doc.walk();
      for (std::size_t i = 0; i < walk.size(); ++i)
        if (walk[i].layer->id == targets.front()) {
          if (i > 0) next = walk[i - 1].layer->id;
          break;
        }
    }
    for (LayerId id : targets)
      if (!doc.remove(id)) return std::unexpected(EngineError::no_such_layer(id));
    // Checked after the removal, when the result is known. The error makes the edit fail, so the
    // layers stay.
    if (doc.layers.empty()) return std::unexpected(EngineError::failed("a document must keep at least one layer"));
    // The candidate is looked up again because it may itself have gone with a deleted group; the
    // top-most remaining layer then takes its place.
    active = next && doc.layer(*next) ? next : top_root(doc);
    // Counts the chosen layers, not the removals: a group selected together with one of its
    // children gives 2.
    return one("deleted", json::Value(chosen.size()));
  });
}

Result<json::Value> duplicate_selected(Session& s, const RunCtx& run) {
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::vector<LayerId> chosen = d->selected_layer_ids();
  std::vector<LayerId> copies;
  std::optional<LayerId> new_active;
  auto done = s.edit(run, "Duplicate Layers", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    std::optional<LayerId> active_copy;
    for (LayerId id : top_level(doc, chosen)) {
      const Layer* source = doc.layer(id);
      if (!source) return std::unexpected(EngineError::no_such_layer(id));
      // The copy needs new ids throughout, for its nested layers too, or two layers of the
      // document would answer to the same id. It is made before the insertion, which may move the
      // layers that `source` points into.
      Layer copy = *source;
      copy.reassign_ids();
      copy.name = source->name + " copy";
      const LayerId made = doc.insert_above(id, std::move(copy));
      // Activity passes from the active layer to its own copy. If the active layer was not copied
      // directly, for instance because it lies in a chosen group, the last copy made becomes
      // active.
      if (active && *active == id) active_copy = made;
      copies.push_back(made);
    }
    if (!copies.empty()) active = active_copy ? *active_copy : copies.back();
    new_active = active;
    return one("layers", id_list(copies));
  });
  // The edit hands on only one active layer; the full set of copies is selected afterwards, and
  // only if the edit succeeded.
  if (done) reselect(s, copies, new_active);
  return done;
}

Result<json::Value> set_visible_selected(Session& s, const RunCtx& run, bool visible) {
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::vector<LayerId> chosen = d->selected_layer_ids();
  return s.edit(run, visible ? "Show Layers" : "Hide Layers",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  // Works on the chosen layers themselves, without reducing them to the outermost
                  // ones, so a group and a child chosen together both get the flag.
                  for (LayerId id : chosen) {
                    Layer* layer = doc.layer_mut(id);
                    if (!layer) return std::unexpected(EngineError::no_such_layer(id));
                    layer->visible = visible;
                  }
                  return json::Value{};
                });
}

// ---- grouping, merging, reversing ----

Result<json::Value> group_layers(Session& s, const json::Value& p, const RunCtx& run) {
  std::vector<LayerId> targets;
  if (const auto id = layer_key(p)) {
    targets = {*id};
  } else {
    targets = selected(s);
    if (targets.empty()) return std::unexpected(EngineError::failed("no layer selected"));
  }
  std::optional<std::string> given;
  if (const auto v = params::read_text(p, decls::kGroupName)) given = std::string(*v);
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  LayerId group_id;
  auto done = s.edit(run, "Group Layers", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    const auto tops = top_level(doc, targets);
    if (tops.empty()) return std::unexpected(EngineError::no_such_layer(LayerId{0}));
    Layer group(given ? *given : doc.next_layer_name("Group"), LayerContent::group());
    group.content.as_group()->expanded = true;
    // Pass Through lets the children blend with the layers under the group as they did before they
    // were grouped.
    group.blend = corvanthel_color::blend::BlendMode::PassThrough;
    // The group goes in above the top-most target while that layer is still there to mark the
    // place. For A, B, C, D from bottom to top, grouping A and C first gives A, B, C, group, D and
    // ends as B, group (A, C), D.
    group_id = doc.insert_above(tops.back(), std::move(group));
    LayerList children;
    children.reserve(tops.size());
    // The layers are taken in tree order, which keeps their stacking order inside the group.
    for (LayerId id : tops) {
      auto removed = doc.remove(id);
      if (!removed) return std::unexpected(EngineError::no_such_layer(id));
      children.push_back(std::move(*removed));
    }
    *doc.layer_mut(group_id)->children() = std::move(children);
    // The depth is known only once the children are in place, since they may be groups with levels
    // of their own. Failing here discards the whole edit.
    if (doc.max_group_depth() > kMaxNesting)
      return std::unexpected(EngineError::failed(
          fmt::format("{} would nest layers deeper than {} groups", "Group Layers", kMaxNesting)));
    active = group_id;
    return one("layer", json::Value(group_id.value));
  });
  if (done) reselect(s, {group_id}, group_id);
  return done;
}

namespace {

Result<json::Value> merge_layers(Session& s, const json::Value&, const RunCtx& run) {
  DocState* d = s.active_doc();
  if (!d || d->selected_layer_ids().size() <= 1) {
    // With at most one layer selected this acts as Merge Down. That command may answer with a job;
    // it is waited for, so callers get a finished value either way.
    auto r = s.dispatch("layer.mergeDown", json::Object{}, false);
    if (!r) return std::unexpected(r.error());
    if (const auto* job = std::get_if<Job>(&*r)) return s.wait_job(job->id);
    return std::get<Done>(*r).value;
  }
  const std::vector<LayerId> chosen = d->selected_layer_ids();
  LayerId merged_id;
  auto done = s.edit(run, "Merge Layers", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    const auto tops = top_level(doc, chosen);
    if (tops.empty()) return std::unexpected(EngineError::failed("Merge Layers needs two or more layers"));
    const LayerId top_id = tops.back();
    const Layer* top = doc.layer(top_id);
    if (!top) return std::unexpected(EngineError::no_such_layer(top_id));
    // Only the targets take part, each as if it stood at the top level.
    Document render = doc;
    // The copy keeps the document's other properties for compositing, and only its list of layers
    // is replaced. Hidden targets are left out of the picture, yet they are removed with the
    // others further down.
    render.layers.clear();
    for (LayerId id : tops)
      if (const Layer* layer = doc.layer(id); layer && layer->visible) render.layers.push_back(*layer);
    if (render.layers.empty()) return std::unexpected(EngineError::failed("the selected layers are all hidden"));
    // The composite is written band by band over the whole canvas before it is pruned.
    const auto format = commands::layer_pixel_format(doc);
    // The memory need is checked before the surface is allocated, so a canvas that is too large
    // ends in an error with the layers intact.
    if (auto fits = memory::fits(canvas_of(doc), static_cast<double>(format.bytes_per_pixel()), "merging layers", "over");
        !fits)
      return std::unexpected(fits.error());
    // Of the top target only the name and the locks are carried over. They are read before the
    // removals below, after which `top` may no longer point to a layer.
    Layer merged(top->name, LayerContent::raster(corvanthel_compose::flatten_to_surface(
                                render, commands::layer_pixel_format(doc), std::nullopt)));
    merged.locks = top->locks;
    merged_id = merged.id;
    for (LayerId id : tops)
      if (id != top_id) (void)doc.remove(id);
    // The path is taken only now because removals shift positions. Merging A and C of A, B, C
    // moves C from index 2 to 1, and the merged layer has to replace it there.
    const auto path = doc.path_of(top_id);
    if (!path) return std::unexpected(EngineError::no_such_layer(top_id));
    *doc.layer_at_mut(*path) = std::move(merged);
    active = merged_id;
    return one("layer", json::Value(merged_id.value));
  });
  if (done) reselect(s, {merged_id}, merged_id);
  return done;
}

}  // namespace

Result<json::Value> reverse(Session& s, const json::Value&, const RunCtx& run) {
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::vector<LayerId> chosen = d->selected_layer_ids();
  return s.edit(run, "Reverse", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    const auto tops = top_level(doc, chosen);
    // The count is taken after nested choices are dropped, so a group and its own child are one
    // layer and cannot be reversed.
    if (tops.size() < 2) return std::unexpected(EngineError::failed("select two or more layers to reverse"));
    // All places and copies are collected before anything is overwritten, since each place is both
    // a source and a destination.
    std::vector<IndexPath> places;
    std::vector<Layer> copies;
    places.reserve(tops.size());
    copies.reserve(tops.size());
    for (LayerId id : tops) {
      auto path = doc.path_of(id);
      if (!path) return std::unexpected(EngineError::no_such_layer(id));
      places.push_back(std::move(*path));
      copies.push_back(*doc.layer_at(places.back()));
    }
    // No target lies inside another, so every place still resolves after the ones before it
    // received their new layer.
    for (std::size_t i = 0; i < places.size(); ++i) {
      // Place i receives the copy counted from the other end: A, B, C become C, B, A, and a middle
      // layer gets itself back. Copies keep their ids, so the selection still names the same
      // layers, even where they changed groups.
      Layer* place = doc.layer_at_mut(places[i]);
      if (!place) return std::unexpected(EngineError::failed("layer tree changed"));
      *place = std::move(copies[copies.size() - 1 - i]);
    }
    return json::Value{};
  });
}

// ---- linking, locking, renaming ----

namespace {

Result<json::Value> link_layers(Session& s, const json::Value&, const RunCtx& run) {
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::vector<LayerId> chosen = d->selected_layer_ids();
  return s.edit(run, "Link Layers", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    // Unlinking requires that all chosen layers carry the same group number. Groups 4 and 4 are
    // unlinked, whereas 4 and 5, or 4 and none, are joined under a new number.
    std::optional<std::uint64_t> common;
    bool unlink = !chosen.empty();
    for (LayerId id : chosen) {
      const Layer* layer = doc.layer(id);
      if (!layer || !layer->link_group || (common && *common != *layer->link_group)) {
        unlink = false;
        break;
      }
      common = layer->link_group;
    }
    std::vector<std::uint64_t> used;
    for (const auto& e : doc.walk())
      if (e.layer->link_group) used.push_back(*e.layer->link_group);
    std::sort(used.begin(), used.end());
    // Normally the new number is one above the highest in use: 1 and 3 give 4.
    std::uint64_t next = 1;
    if (!used.empty()) {
      if (used.back() != std::numeric_limits<std::uint64_t>::max()) {
        next = used.back() + 1;
      } else {
        // With the highest number already at the type's maximum, adding one would wrap to 0, so
        // the smallest free number is searched in the sorted list. For 1, 1, 2 and the maximum,
        // `next` goes from 1 to 2 to 3 and stops there; repeated numbers are passed over.
        for (std::uint64_t v : used) {
          if (v > next) break;
          if (v == next) ++next;
        }
      }
    }
    for (LayerId id : chosen) {
      Layer* layer = doc.layer_mut(id);
      if (!layer) return std::unexpected(EngineError::no_such_layer(id));
      if (unlink)
        layer->link_group.reset();
      else
        layer->link_group = next;
    }
    // A link group of one member dissolves.
    std::unordered_map<std::uint64_t, std::size_t> members;
    // The chosen layers may have left a partner behind. If A and B leave group 4 of A, B, C to
    // join D, C is alone in 4 and loses its link.
    for (const auto& e : doc.walk())
      if (e.layer->link_group) ++members[*e.layer->link_group];
    // The ids are gathered first so that no layer is changed while the walk's entries are in use.
    std::vector<LayerId> lone;
    for (const auto& e : doc.walk())
      if (e.layer->link_group && members[*e.layer->link_group] == 1) lone.push_back(e.layer->id);
    for (LayerId id : lone) doc.layer_mut(id)->link_group.reset();
    return one("linked", json::Value(!unlink));
  });
}

}  // namespace

Result<json::Value> lock_layers(Session& s, const json::Value& p, const RunCtx& run) {
  using Flag = bool corvanthel_doc::Locks::*;
  // Pairs of lock member and new value. Only real booleans are taken, and a value of another kind
  // is passed over as if the key were absent.
  std::vector<std::pair<Flag, bool>> changes;
  for (std::size_t i = 0; i < std::size(kLockFlags); ++i)
    if (const json::Value* v = params::value_of(p, kLockFlags[i]); v && v->is_bool())
      changes.emplace_back(corvanthel_doc::kLockKeys[i].flag, v->as_bool());
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const std::vector<LayerId> chosen = d->selected_layer_ids();
  if (changes.empty()) {
    // With no flag given, everything is locked unless every chosen layer already is. One locked
    // and one unlocked layer both end up locked, and the next call unlocks both.
    bool every = true;
    for (LayerId id : chosen) {
      const Layer* layer = d->doc->layer(id);
      every = every && layer && layer->locks.all;
    }
    changes.emplace_back(&corvanthel_doc::Locks::all, !every);
  }
  auto done = s.edit(run, "Lock Layers", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    for (LayerId id : chosen) {
      Layer* layer = doc.layer_mut(id);
      if (!layer) return std::unexpected(EngineError::no_such_layer(id));
      // Only the collected flags are written, so a layer's other locks keep their state.
      for (const auto& [flag, value] : changes) layer->locks.*flag = value;
    }
    return json::Value{};
  });
  if (!done) return done;
  return one("layers", json::Value(chosen.size()));
}

Result<json::Value> rename_layer(Session& s, const json::Value& p, const RunCtx& run) {
  std::string name;
  if (const auto v = params::read_text(p, kRename[1]))
    name = std::string(corvanthel_base::trim_unicode_whitespace(*v));
  // Trimming comes first, so a name made only of white space is refused like a missing one.
  if (name.empty()) return std::unexpected(EngineError::invalid_params("layer.renameLayer", "missing `name`"));
  const auto id = commands::layer_param(s, p);
  if (!id) return std::unexpected(id.error());
  if (!s.active_doc()) return std::unexpected(EngineError::no_document());
  return s.edit(run, "Rename Layer", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    Layer* layer = doc.layer_mut(*id);
    if (!layer) return std::unexpected(EngineError::no_such_layer(*id));
    layer->name = name;
    return json::Value{};
  });
}

// ---- the records ----

namespace {

constexpr std::string_view kSelectMenu[] = {"Select"};
constexpr std::string_view kLayerMenu[] = {"Layer"};
constexpr std::string_view kLayerNew[] = {"Layer", "New"};
constexpr std::string_view kLayerArrange[] = {"Layer", "Arrange"};
constexpr std::string_view kLayerAlign[] = {"Layer", "Align"};
constexpr std::string_view kLayerDistribute[] = {"Layer", "Distribute"};

// Lets a string literal serve as a template argument, which a plain pointer to a literal cannot
// do. The member must stay public for the type to be allowed there.
template <std::size_t N>
struct Keyword {
  char text[N];
  // Has to be implicit, so that `align_to<"topEdges">` converts the literal by itself.
  constexpr Keyword(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT(google-explicit-constructor)
  // N counts the terminating zero, which the view leaves out: "topEdges" has N = 9 and a view of 8
  // characters. The view of a template argument stays valid for the whole run, because that object
  // has static storage.
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// Each keyword yields a separate function with the signature of the other commands, so the edge
// needs no parameter of its own and one `align` serves all six records.
template <Keyword K>
Result<json::Value> align_to(Session& s, const json::Value& p, const RunCtx& run) {
  return align(s, p, K.view(), run);
}

// The parameters are ignored here, since the keyword alone says what `distribute` has to do.
template <Keyword K>
Result<json::Value> distribute_by(Session& s, const json::Value&, const RunCtx& run) {
  return distribute(s, K.view(), run);
}

Result<json::Value> link_run(Session& s, const json::Value& p, const RunCtx& run) { return link_layers(s, p, run); }

}  // namespace

std::vector<CommandSpec> specs() {
  // Rows marked `kDeclared` name their parameter declarations in a later column, with a note after
  // them where there is one; the other rows write their grammar text directly. A new command with
  // parameters needs both the mark and the declarations.
  return with_grammars({
      {"select.allLayers", "All Layers", kSelectMenu, "{}", has_doc, all_layers, "Cmd+Alt+A", true},
      {"select.deselectLayers", "Deselect Layers", kSelectMenu, "{}", has_layer, deselect_layers,
       std::nullopt, true},
      {"select.findLayers", "Find Layers", kSelectMenu, kDeclared, has_doc, find_layers,
       "Cmd+Alt+Shift+F", true, kFindName},
      {"layer.selectLinkedLayers", "Select Linked Layers", kLayerMenu, "{}", has_linked,
       select_linked, std::nullopt, true},
      {"layer.align.topEdges", "Top Edges", kLayerAlign, kDeclared, can_align, align_to<"topEdges">,
       std::nullopt, true, kAlignTo, kAlignNote},
      {"layer.align.verticalCenters", "Vertical Centers", kLayerAlign, kDeclared, can_align,
       align_to<"verticalCenters">, std::nullopt, true, kAlignTo, kAlignNote},
      {"layer.align.bottomEdges", "Bottom Edges", kLayerAlign, kDeclared, can_align,
       align_to<"bottomEdges">, std::nullopt, true, kAlignTo, kAlignNote},
      {"layer.align.leftEdges", "Left Edges", kLayerAlign, kDeclared, can_align,
       align_to<"leftEdges">, std::nullopt, true, kAlignTo, kAlignNote},
      {"layer.align.horizontalCenters", "Horizontal Centers", kLayerAlign, kDeclared, can_align,
       align_to<"horizontalCenters">, std::nullopt, true, kAlignTo, kAlignNote},
      {"layer.align.rightEdges", "Right Edges", kLayerAlign, kDeclared, can_align,
       align_to<"rightEdges">, std::nullopt, true, kAlignTo, kAlignNote},
      {"layer.distribute.topEdges", "Top Edges", kLayerDistribute, "{}", can_distribute,
       distribute_by<"topEdges">, std::nullopt, true},
      {"layer.distribute.verticalCenters", "Vertical Centers", kLayerDistribute, "{}",
       can_distribute, distribute_by<"verticalCenters">, std::nullopt, true},
      {"layer.distribute.bottomEdges", "Bottom Edges", kLayerDistribute, "{}", can_distribute,
       distribute_by<"bottomEdges">, std::nullopt, true},
      {"layer.distribute.leftEdges", "Left Edges", kLayerDistribute, "{}", can_distribute,
       distribute_by<"leftEdges">, std::nullopt, true},
      {"layer.distribute.horizontalCenters", "Horizontal Centers", kLayerDistribute, "{}",
       can_distribute, distribute_by<"horizontalCenters">, std::nullopt, true},
      {"layer.distribute.rightEdges", "Right Edges", kLayerDistribute, "{}", can_distribute,
       distribute_by<"rightEdges">, std::nullopt, true},
      {"layer.distribute.horizontally", "Horizontally", kLayerDistribute,
       "{} (equal horizontal gaps)", can_distribute, distribute_by<"horizontally">, std::nullopt,
       true},
      {"layer.distribute.vertically", "Vertically", kLayerDistribute, "{} (equal vertical gaps)",
       can_distribute, distribute_by<"vertically">, std::nullopt, true},
      {"layer.linkLayers", "Link Layers", kLayerMenu,
       "{} (toggles: unlinks when the selection is already one link group)", can_link, link_run,
       std::nullopt, true},
      {"layer.mergeLayers", "Merge Layers", kLayerMenu, "{} (one layer selected: Merge Down)",
       has_layer, merge_layers, "Cmd+E", true},
      {"layer.new.groupFromLayers", "Group from Layers…", kLayerNew, kDeclared, has_layer,
       group_layers, std::nullopt, true, kGroupName},
      {"layer.arrange.reverse", "Reverse", kLayerArrange, "{}", two_plus, reverse, std::nullopt,
       true},
      {"layer.lockLayers", "Lock Layers…", kLayerMenu, kDeclared, has_layer, lock_layers,
       std::nullopt, true, kLockFlags, kLockNote},
      {"layer.renameLayer", "Rename Layer", kLayerMenu, kDeclared, has_layer, rename_layer,
       std::nullopt, true, kRename},
  });
}

}  // namespace corvanthel_engine::layer_multi_cmds
