// Layer comps by command.
#include "layer/comps_cmds.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/processors.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_cmds.hpp"
#include "image/canvas_geom.hpp"
#include "vector/vector_cmds.hpp"

namespace corvanthel_engine::comps_cmds {

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::comps::CompLayerState;
using corvanthel_doc::comps::LayerComp;
using corvanthel_geom::Rect;

// Name given to the snapshot that `apply` takes. The snapshot lives in `last_document_state` and
// not in `layer_comps`, so `comp_param` does not find it by this name.
constexpr std::string_view kLastStateName = "Last Document State";

// ---- declarations ----

constexpr std::string_view kWhat[] = {"all", "visibility", "position", "appearance"};
// Optional, because `comp_param` has an answer when it is absent: the last applied comp if it
// still exists, else the first in the list.
constexpr params::Decl kComp = params::typed("comp", "id|name").opt();
// The field tables further down bind to these arrays by index, so a declaration inserted in the
// middle shifts the fields after it. The defaults are stated here as text; `comp_new` produces the
// name and the empty comment itself.
constexpr params::Decl kNewDecls[] = {
    params::typed("name", "str").otherwise("\"Layer Comp N\""),
    params::typed("comment", "str").otherwise("\"\""), params::flag("visibility", true),
    params::flag("position", true), params::flag("appearance", true)};
// The "*" form belongs to `comp_update`, which checks for it before `comp_param` would look it up
// as a name.
constexpr params::Decl kUpdateDecls[] = {
    params::typed("comp", R"(id|name|"*")").opt().noted(R"((default: last applied; "*" = all))"),
    params::choice("what", kWhat, "all")};
constexpr params::Decl kApplyDecls[] = {kComp.noted("(default: last applied)")};
constexpr params::Decl kCompOnly[] = {kComp};
constexpr params::Decl kRenameDecls[] = {kComp, params::typed("name", "str")};
constexpr params::Decl kCommentDecls[] = {kComp, params::typed("comment", "str")};
// The three flags have no default, so that `comp_options` can tell an absent flag, which leaves
// the comp as it is, from one given as false.
constexpr params::Decl kOptionsDecls[] = {
    kComp,
    params::flag("visibility").opt(),
    params::flag("position").opt(),
    params::flag("appearance").opt(),
    params::typed("name", "str").opt(),
    params::typed("comment", "str").opt()};
constexpr params::Decl kWarningsDecls[] = {
    params::flag("clear", false).noted("(drop states of deleted layers)")};

constexpr params::Decl kToFilesDecls[] = {
    params::typed("dir", "folder"),
    params::typed("format", "\"png|jpg|psd|tiff|\u2026\"").otherwise("\"png\""),
    params::typed("prefix", "str").otherwise("document name"),
    params::flag("selectedOnly", false).noted("(only the last applied comp)"),
    params::typed("comps", "[id]").opt(),
    params::number("quality", 0, 12).opt()};
// The folder read when "dir" gives none.
constexpr params::Decl kOutput = params::typed("output", "folder");

// The position rectangle of a layer: its pixels' bounds, an artboard's rectangle, the bounds of
// the pixels a text, shape or smart object keeps; empty for other groups, adjustments and fills.
Rect position_rect(const Layer& layer) {
  // A plain group yields the empty rectangle, so `apply_comp` does not shift the group itself. Its
  // children carry states of their own and are placed one by one.
  if (const auto* group = layer.content.as_group())
    return group->artboard ? group->artboard->rect : Rect{};
  if (const corvanthel_raster::Surface* pixels = layer.content.pixels())
    return pixels->content_bounds();
  return Rect{};
}

// The pointer goes into the comp list's own storage, so it holds only until the list grows,
// shrinks or is reordered. Null means no comp has this id.
const LayerComp* comp_by_id(const Document& doc, std::uint32_t id) {
  const auto it = std::ranges::find(doc.layer_comps, id, &LayerComp::id);
  return it == doc.layer_comps.end() ? nullptr : &*it;
}

LayerComp* comp_by_id(Document& doc, std::uint32_t id) {
  const auto it = std::ranges::find(doc.layer_comps, id, &LayerComp::id);
  return it == doc.layer_comps.end() ? nullptr : &*it;
}

// The id of a new comp: one past the largest, from 1 when there is none or it is 0 or the
// largest id; skipping ids in use, 4294967295 followed by 1.
std::uint32_t fresh_comp_id(const Document& doc) {
  // Starting at 0 lets one test cover both an empty list and a list whose single id is 0: both
  // give 1.
  std::uint32_t largest = 0;
  for (const LayerComp& c : doc.layer_comps) largest = std::max(largest, c.id);
  // With ids 2 and 7 the search starts at 8, which is free at once. With 1 and 4294967295 there is
  // nothing past the largest, so it starts at 1, finds that in use and returns 2. The result is at
  // least 1, which keeps it apart from the 0 that `apply` gives the snapshot.
  std::uint32_t id = largest == 0 || largest == std::numeric_limits<std::uint32_t>::max()
                         ? 1
                         : largest + 1;
  const std::set<std::uint32_t> used = [&] {
    std::set<std::uint32_t> ids;
    for (const LayerComp& c : doc.layer_comps) ids.insert(c.id);
    return ids;
  }();
  // At most one id per comp is in use, so this ends within a list's length of steps.
  while (used.contains(id)) id = id == std::numeric_limits<std::uint32_t>::max() ? 1 : id + 1;
  return id;
}

// "Layer Comp N" with the smallest N from 1 that no comp is named.
std::string fresh_comp_name(const Document& doc) {
  // The views point into the document's own names, so the document must not change while this set
  // is in use.
  std::set<std::string_view> names;
  for (const LayerComp& c : doc.layer_comps) names.insert(c.name);
  // The lowest gap is filled: with "Layer Comp 1" and "Layer Comp 3" present, the result is "Layer
  // Comp 2". The loop ends because the list is finite.
  for (std::uint64_t n = 1;; ++n) {
    std::string name = fmt::format("Layer Comp {}", n);
    if (!names.contains(name)) return name;
  }
}

std::vector<LayerId> missing_of(const Document& doc, const LayerComp& comp) {
  return comp.missing_layers(doc);
}

// The comp's states whose layers exist.
std::vector<CompLayerState> present_states(const Document& doc, const LayerComp& comp) {
  // `comp_warnings` stores this result back into the comp. It is built as a new vector, so `comp`
  // can be the very one being replaced.
  std::vector<CompLayerState> out;
  for (const CompLayerState& s : comp.states)
    if (doc.layer(s.layer) != nullptr) out.push_back(s);
  return out;
}

json::Value ids_json(const std::vector<LayerId>& ids) {
  json::Array out;
  for (LayerId id : ids) out.emplace_back(id.value);
  return json::Value(std::move(out));
}

// ---- the parameter structs ----

struct NewArgs {
  // An absent name has to stay distinguishable from a given one, because the default depends on
  // the names already in the document and is worked out inside the edit.
  std::optional<std::string> name, comment;
  bool visibility = true, position = true, appearance = true;
};
struct CompArgs {
  // Null stands for an absent "comp". The value is kept raw because it may be an id or a name,
  // which `comp_param` tells apart.
  const json::Value* comp = nullptr;
};
struct UpdateArgs {
  const json::Value* comp = nullptr;
  const json::Value* what = nullptr;
};
// Shared by two commands: `kRenameFields` fills `text` from "name" and `kCommentFields` fills it
// from "comment". The two run functions differ in whether they accept an empty text.
struct TextArgs {
  const json::Value* comp = nullptr;
  const json::Value* text = nullptr;
};
struct OptionsArgs {
  const json::Value* comp = nullptr;
  std::optional<bool> visibility, position, appearance;
  std::optional<std::string> name;
  const json::Value* comment = nullptr;
};
struct WarningsArgs {
  bool clear = false;
};

constexpr params::Field<NewArgs> kNewFields[] = {
    params::field<&NewArgs::name>(kNewDecls[0]), params::field<&NewArgs::comment>(kNewDecls[1]),
    params::field<&NewArgs::visibility>(kNewDecls[2]),
    params::field<&NewArgs::position>(kNewDecls[3]),
    params::field<&NewArgs::appearance>(kNewDecls[4])};
constexpr params::Field<UpdateArgs> kUpdateFields[] = {
    params::field<&UpdateArgs::comp>(kUpdateDecls[0]),
    params::field<&UpdateArgs::what>(kUpdateDecls[1])};
constexpr params::Field<CompArgs> kCompFields[] = {params::field<&CompArgs::comp>(kCompOnly[0])};
constexpr params::Field<TextArgs> kRenameFields[] = {
    params::field<&TextArgs::comp>(kRenameDecls[0]),
    params::field<&TextArgs::text>(kRenameDecls[1])};
constexpr params::Field<TextArgs> kCommentFields[] = {
    params::field<&TextArgs::comp>(kCommentDecls[0]),
    params::field<&TextArgs::text>(kCommentDecls[1])};
constexpr params::Field<OptionsArgs> kOptionsFields[] = {
    params::field<&OptionsArgs::comp>(kOptionsDecls[0]),
    params::field<&OptionsArgs::visibility>(kOptionsDecls[1]),
    params::field<&OptionsArgs::position>(kOptionsDecls[2]),
    params::field<&OptionsArgs::appearance>(kOptionsDecls[3]),
    params::field<&OptionsArgs::name>(kOptionsDecls[4]),
    params::field<&OptionsArgs::comment>(kOptionsDecls[5])};
constexpr params::Field<WarningsArgs> kWarningsFields[] = {
    params::field<&WarningsArgs::clear>(kWarningsDecls[0])};

// The "comp" of a command's parameters as an object holding only it, for `comp_param`.
json::Value comp_only(const json::Value* comp) {
  // `comp_param` takes a whole parameter object, while the typed commands hold just the one value.
  // A null `comp` gives an empty object, which leads `comp_param` to its default choice.
  json::Object out;
  if (comp != nullptr) out.insert_or_assign(std::string(kComp.key), *comp);
  return json::Value(std::move(out));
}

// Turns the missing document into an error the run functions can pass on. The returned pointer is
// borrowed from the session's document state and is not to be freed or kept.
Result<const Document*> active_document(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return std::unexpected(EngineError::no_document());
  return d->doc.get();
}

// An edit of the comp that `comp` names, as one undo step labelled `label`; the change is given
// the document and the comp's id.
template <typename Change>
Result<json::Value> edit_comp(Session& session, const RunCtx& run, const json::Value* comp,
                              std::string_view label, Change change) {
  // The comp is resolved before the edit is started, so a bad id or name returns without calling
  // `session.edit`. The id is handed on rather than a pointer, because the change works on the
  // `Document&` the edit gives it and has to look the comp up there.
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(session));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t id, comp_param(*doc, comp_only(comp), run.id));
  return session.edit(run, label, [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    // The id was found just above, which is why the change functions use the result of their
    // lookup without testing for null or the end of the list.
    return change(d, id);
  });
}

// Most values stay raw so that `comps_to_files_run` can decide what a wrong type means: a "dir",
// "format" or "prefix" that is no string counts as absent there, while a bad entry in "comps" is
// an error.
struct ToFilesArgs {
  const json::Value* dir = nullptr;
  const json::Value* output = nullptr;
  const json::Value* format = nullptr;
  const json::Value* prefix = nullptr;
  bool selected_only = false;
  const json::Value* comps = nullptr;
  file_cmds::SaveOpts save;
};

constexpr params::Field<ToFilesArgs> kToFilesOwnFields[] = {
    params::field<&ToFilesArgs::dir>(kToFilesDecls[0]),
    params::field<&ToFilesArgs::output>(kOutput),
    params::field<&ToFilesArgs::format>(kToFilesDecls[1]),
    params::field<&ToFilesArgs::prefix>(kToFilesDecls[2]),
    params::field<&ToFilesArgs::selected_only>(kToFilesDecls[3]),
    params::field<&ToFilesArgs::comps>(kToFilesDecls[4])};
// The command's own fields and the save options are read in one pass from the same flat parameter
// object, with the options landing in `save`.
constexpr auto kToFilesFields = params::joined(
    kToFilesOwnFields, params::part<&ToFilesArgs::save, file_cmds::kSaveOptsFields>());

// ---- the run functions ----

Result<json::Value> comp_new(Session& s, const NewArgs& a, const RunCtx& r) {
  // Only the check matters here, so the pointer is dropped. It gives the no-document error before
  // an edit is begun.
  CORVANTHEL_TRY(active_document(s));
  return s.edit(r, "New Layer Comp", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    LayerComp comp;
    // Id and default name are worked out from `d` while the new comp is not yet in the list, so it
    // cannot collide with itself.
    comp.id = fresh_comp_id(d);
    comp.name = a.name ? *a.name : fresh_comp_name(d);
    comp.comment = a.comment.value_or("");
    comp.apply_visibility = a.visibility;
    comp.apply_position = a.position;
    comp.apply_appearance = a.appearance;
    // States are captured for every aspect, whatever the three flags say. The flags are tested
    // when the comp is applied, so one switched on later through `comp_options` has data to work
    // with.
    comp.states = corvanthel_doc::comps::capture_states(d);
    d.layer_comps.push_back(std::move(comp));
    // The new comp describes the document as it stands, so it counts as applied. `comp` was moved
    // from on the line before, so its id is read back from the list.
    d.last_applied_comp = d.layer_comps.back().id;
    return json::Value(json::Object{{"comp", std::uint64_t(d.layer_comps.back().id)}});
  });
}

// The order must match both `kWhat` and `kUpdateLabels`, since `comp_update` casts an index of the
// first to this type and uses it as an index of the second. "position" is at index 2, becomes
// `Position` and picks "Update Layer Comp Position".
enum class Aspect : std::uint8_t { All, Visibility, Position, Appearance };
constexpr std::string_view kUpdateLabels[] = {"Update Layer Comp", "Update Layer Comp Visibility",
                                              "Update Layer Comp Position",
                                              "Update Layer Comp Appearance"};

// The comp's states rebuilt over `fresh`: each current layer's old state (or an empty one) with
// only `aspect` taken from the fresh capture.
std::vector<CompLayerState> updated_states(const LayerComp& comp,
                                           const std::vector<CompLayerState>& fresh,
                                           Aspect aspect) {
  // A full update replaces the states outright, so nothing of the old capture survives, including
  // states of layers that are gone.
  if (aspect == Aspect::All) return fresh;
  std::vector<CompLayerState> out;
  out.reserve(fresh.size());
  // Walking the fresh capture decides which layers remain. If the comp knows layers 1 and 2 and
  // the document now has 2 and 3, updating the position drops layer 1, keeps layer 2 with a new
  // position and its old visibility and appearance, and adds layer 3 with a position alone.
  for (const CompLayerState& now : fresh) {
    const auto old = std::ranges::find(comp.states, now.layer, &CompLayerState::layer);
    // The empty fields of a layer new to the comp make `apply_comp` leave those aspects of it
    // untouched, instead of setting values nobody recorded.
    CompLayerState state = old != comp.states.end() ? *old : CompLayerState{now.layer, {}, {}, {}};
    if (aspect == Aspect::Visibility) state.visible = now.visible;
    if (aspect == Aspect::Position) state.position = now.position;
    if (aspect == Aspect::Appearance) state.appearance = now.appearance;
    out.push_back(std::move(state));
  }
  return out;
}

Result<json::Value> comp_update(Session& s, const UpdateArgs& a, const RunCtx& r) {
  Aspect aspect = Aspect::All;
  // A "what" that is absent or no string leaves the aspect at `All`; an unknown string is refused
  // before the document is looked at.
  if (a.what != nullptr && a.what->is_string()) {
    const auto it = std::ranges::find(kWhat, a.what->as_string());
    if (it == std::end(kWhat))
      return std::unexpected(bad(
          r.id, fmt::format("unknown \"what\" `{}` (all|visibility|position|appearance)",
                            a.what->as_string())));
    aspect = static_cast<Aspect>(it - std::begin(kWhat));
  }
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  std::vector<std::uint32_t> ids;
  // The ids are collected first and matched again inside the edit, which works on its own
  // `Document&`. A comp whose name is "*" cannot be picked by that name here, as this test comes
  // first; its id still works.
  if (a.comp != nullptr && a.comp->is_string() && a.comp->as_string() == "*") {
    for (const LayerComp& c : doc->layer_comps) ids.push_back(c.id);
  } else {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t id, comp_param(*doc, comp_only(a.comp), r.id));
    ids.push_back(id);
  }
  return s.edit(r, kUpdateLabels[static_cast<std::size_t>(aspect)],
                [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
                  // One capture serves every chosen comp. It can be taken before the loop because
                  // updating a comp changes the comp list and not the layers.
                  const std::vector<CompLayerState> fresh =
                      corvanthel_doc::comps::capture_states(d);
                  json::Array updated;
                  for (LayerComp& c : d.layer_comps) {
                    if (std::ranges::find(ids, c.id) == ids.end()) continue;
                    c.states = updated_states(c, fresh, aspect);
                    updated.emplace_back(std::uint64_t(c.id));
                  }
                  return json::Value(json::Object{{"updated", json::Value(std::move(updated))}});
                });
}

Result<json::Value> comp_apply_run(Session& s, const CompArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t id, comp_param(*doc, comp_only(a.comp), r.id));
  return apply(s, r, id);
}

// The comp `step` places from the last applied one, wrapping; the first (next) or the last
// (previous) when none was applied or it is gone.
template <int Step>
Result<json::Value> comp_step(Session& s, const json::Value&, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  const auto& list = doc->layer_comps;
  if (list.empty()) return std::unexpected(bad(r.id, "the document has no layer comps"));
  const std::size_t n = list.size();
  // The starting value is used when no comp was applied or the applied one is no longer listed:
  // index 0 going forward, the last index going back.
  std::size_t at = Step > 0 ? 0 : n - 1;
  if (doc->last_applied_comp) {
    const auto it = std::ranges::find(list, *doc->last_applied_comp, &LayerComp::id);
    if (it != list.end()) {
      const auto k = static_cast<std::size_t>(it - list.begin());
      // With three comps, next from index 2 is (2 + 1) % 3 = 0, and previous from index 0 is (0 +
      // 3 - 1) % 3 = 2. Adding `n` first keeps the unsigned subtraction from wrapping below zero.
      at = Step > 0 ? (k + 1) % n : (k + n - 1) % n;
    }
  }
  return apply(s, r, list[at].id);
}

Result<json::Value> comp_restore(Session& s, const json::Value&, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  if (!doc->last_document_state)
    return std::unexpected(EngineError::failed("no Last Document State"));
  return s.edit(r, "Restore Last Document State",
                [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
                  // A copy, so that the states being read do not sit inside the document that
                  // `apply_comp` is changing.
                  const LayerComp state = *d.last_document_state;
                  // Passing true applies every aspect without looking at the comp's flags, since a
                  // restore has to bring back the whole captured state.
                  CORVANTHEL_TRY(apply_comp(d, state, true));
                  // With no comp applied, the next `apply` takes a new snapshot. The old one stays
                  // in place until then, so the restore can be repeated.
                  d.last_applied_comp.reset();
                  return json::Value{};
                });
}

Result<json::Value> comp_delete(Session& s, const CompArgs& a, const RunCtx& r) {
  return edit_comp(s, r, a.comp, "Delete Layer Comp", [](Document& d, std::uint32_t id) {
    std::erase_if(d.layer_comps, [&](const LayerComp& c) { return c.id == id; });
    // Without the reset the document would point at a missing id. After it, `comp_step` starts
    // from an end of the list and `apply` takes a new snapshot. Deleting another comp leaves the
    // marker alone.
    if (d.last_applied_comp == id) d.last_applied_comp.reset();
    return Result<json::Value>(json::Object{{"deleted", std::uint64_t(id)}});
  });
}

Result<json::Value> comp_duplicate(Session& s, const CompArgs& a, const RunCtx& r) {
  return edit_comp(s, r, a.comp, "Duplicate Layer Comp", [](Document& d, std::uint32_t id) {
    const auto it = std::ranges::find(d.layer_comps, id, &LayerComp::id);
    // The copy is made before the insertion, which can move the list's elements and invalidate
    // `it`.
    LayerComp copy = *it;
    copy.id = fresh_comp_id(d);
    copy.name += " copy";
    // Kept aside because `copy` is moved into the list on the next line. The duplicate goes right
    // behind its original, and the last applied comp stays what it was.
    const std::uint32_t made = copy.id;
    d.layer_comps.insert(it + 1, std::move(copy));
    return Result<json::Value>(json::Object{{"comp", std::uint64_t(made)}});
  });
}

Result<json::Value> comp_rename(Session& s, const TextArgs& a, const RunCtx& r) {
  // An empty name is refused here, unlike an empty comment in `comp_comment`, where it is the way
  // to clear the text.
  if (a.text == nullptr || !a.text->is_string() || a.text->as_string().empty())
    return std::unexpected(bad(r.id, "missing \"name\""));
  const std::string name(a.text->as_string());
  return edit_comp(s, r, a.comp, "Rename Layer Comp", [&](Document& d, std::uint32_t id) {
    comp_by_id(d, id)->name = name;
    return Result<json::Value>(json::Object{{"comp", std::uint64_t(id)}});
  });
}

Result<json::Value> comp_comment(Session& s, const TextArgs& a, const RunCtx& r) {
  if (a.text == nullptr || !a.text->is_string())
    return std::unexpected(bad(r.id, "missing \"comment\""));
  const std::string comment(a.text->as_string());
  return edit_comp(s, r, a.comp, "Layer Comp Options", [&](Document& d, std::uint32_t id) {
    comp_by_id(d, id)->comment = comment;
    return Result<json::Value>(json::Object{{"comp", std::uint64_t(id)}});
  });
}

Result<json::Value> comp_options(Session& s, const OptionsArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t id, comp_param(*doc, comp_only(a.comp), r.id));
  // With nothing to change the call is refused, so it leaves no undo step behind. The comp is
  // resolved first, so an unknown comp is reported ahead of this.
  if (!a.visibility && !a.position && !a.appearance && !a.name && a.comment == nullptr)
    return std::unexpected(
        bad(r.id, R"(give "visibility", "position", "appearance", "name" or "comment")"));
  return s.edit(r, "Layer Comp Options",
                [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
                  LayerComp& c = *comp_by_id(d, id);
                  // Tests whether the flag was given, not its value: a given false switches the
                  // aspect off, an absent flag keeps what the comp has.
                  if (a.visibility) c.apply_visibility = *a.visibility;
                  if (a.position) c.apply_position = *a.position;
                  if (a.appearance) c.apply_appearance = *a.appearance;
                  if (a.name) c.name = *a.name;
                  if (a.comment != nullptr && a.comment->is_string())
                    c.comment = std::string(a.comment->as_string());
                  return json::Value(json::Object{{"comp", std::uint64_t(id)}});
                });
}

Result<json::Value> comp_warnings(Session& s, const WarningsArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  json::Array warnings;
  for (const LayerComp& c : doc->layer_comps) {
    const std::vector<LayerId> missing = missing_of(*doc, c);
    if (missing.empty()) continue;
    warnings.emplace_back(json::Object{
        {"comp", std::uint64_t(c.id)}, {"name", c.name}, {"missingLayers", ids_json(missing)}});
  }
  // Taken before `warnings` is moved into the result, as its size could not be relied on
  // afterwards.
  const std::size_t count = warnings.size();
  json::Value result(json::Object{{"warnings", json::Value(std::move(warnings))},
                                  {"count", std::uint64_t(count)}});
  // Both a plain query and a clear with nothing to clear end here, so neither makes an undo step.
  // The check is also why the rest can assume at least one missing layer.
  if (!a.clear || count == 0) return result;
  return s.edit(r, "Clear Layer Comp Warnings",
                [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
                  // Drops the states of layers that no longer exist. The returned list is the one
                  // gathered beforehand, so the caller sees what was cleared.
                  for (LayerComp& c : d.layer_comps) c.states = present_states(d, c);
                  return result;
                });
}

Result<json::Value> comp_list(Session& s, const json::Value&, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  json::Array comps;
  for (const LayerComp& c : doc->layer_comps)
    comps.emplace_back(json::Object{{"id", std::uint64_t(c.id)},
                                    {"name", c.name},
                                    {"comment", c.comment},
                                    {"visibility", c.apply_visibility},
                                    {"position", c.apply_position},
                                    {"appearance", c.apply_appearance},
                                    {"layers", std::uint64_t(c.states.size())},
                                    {"missingLayers", std::uint64_t(missing_of(*doc, c).size())}});
  // "lastApplied" is null when no comp is marked as applied. "layers" above counts stored states,
  // including those of deleted layers, which "missingLayers" counts separately.
  return json::Value(json::Object{
      {"comps", json::Value(std::move(comps))},
      {"lastApplied", doc->last_applied_comp ? json::Value(std::uint64_t(*doc->last_applied_comp))
                                             : json::Value{}},
      {"hasLastDocumentState", doc->last_document_state.has_value()}});
}

// A non-empty text, else none.
std::optional<std::string> folder_of(const json::Value* v) {
  // An empty string counts as absent, so an empty "dir" falls through to "output" in
  // `comps_to_files_run`.
  if (v == nullptr || !v->is_string() || v->as_string().empty()) return std::nullopt;
  return std::string(v->as_string());
}

Result<json::Value> comps_to_files_run(Session& s, const ToFilesArgs& a, const RunCtx& r) {
  std::optional<std::string> dir = folder_of(a.dir);
  if (!dir) dir = folder_of(a.output);
  if (!dir) return std::unexpected(bad(r.id, "missing \"output\""));
  std::string ext = a.format != nullptr && a.format->is_string() ? std::string(a.format->as_string())
                                                                 : std::string("png");
  // Leading dots are dropped so that ".PNG" and "png" mean the same; the loop below then lowers
  // ASCII letters. A text of nothing but dots finds no other character and is erased whole.
  ext.erase(0, ext.find_first_not_of('.') == std::string::npos ? ext.size()
                                                                : ext.find_first_not_of('.'));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(s));
  const std::string prefix = a.prefix != nullptr && a.prefix->is_string()
                                 ? std::string(a.prefix->as_string())
                                 : file_cmds::stem(doc->name);
  // A set, so an id given twice yields one file. The files follow the order of the document's
  // comps, not the order of the ids in "comps".
  std::set<std::uint32_t> chosen;
  // "comps" takes precedence over "selectedOnly". Ids are checked for range only: one that belongs
  // to no comp is passed over, and if none matches, or the array is empty, the run ends with the
  // "no matching layer comps" error.
  if (a.comps != nullptr && a.comps->is_array()) {
    for (const json::Value& item : a.comps->as_array()) {
      if (item.kind() == json::Kind::UInt && item.as_uint() <= 4294967295u) {
        chosen.insert(std::uint32_t(item.as_uint()));
        continue;
      }
      if (item.kind() == json::Kind::Int && item.as_int() >= 0 && item.as_int() <= 4294967295) {
        chosen.insert(std::uint32_t(item.as_int()));
        continue;
      }
      return std::unexpected(bad(r.id, fmt::format("`comps` = {} is not a valid id (0..=4294967295)",
                                                   json::write_compact(item))));
    }
  } else if (a.selected_only) {
    // No "comp" is given, so `comp_param` picks the last applied comp, or the first one when none
    // is marked or the marked one is gone.
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t id, comp_param(*doc, json::Value{}, r.id));
    chosen.insert(id);
  } else {
    for (const LayerComp& c : doc->layer_comps) chosen.insert(c.id);
  }
  const file_cmds::SaveOpts& options = a.save;
  // The comps' documents are made in order on this thread and encoded a wave at a time side by
  // side: an encode flattens its own copy and its encoder runs on one thread. A wave holds as
  // many encodes as the processors allow and the memory does four times over (each one's
  // flattened image in float RGBA twice besides the document). The files are then written one
  // after another in the comps' order, and the first failure in that order ends the run before
  // anything after it is written: an encoded file behind it is dropped, and a file of its name
  // already in the folder stays as it was. A PSD or PSB file, which is made straight into its
  // file, is saved in its place in that order.
  const double per_save = double(doc->size.width) * double(doc->size.height) * 32.0;
  // Half the processors, held between 1 and 8: 1 processor gives 0 and so 1, 8 give 4, 20 give 8.
  // The memory test then shrinks it: a 4000 by 3000 canvas counts 384,000,000 bytes per save, so a
  // wave of 4 is tested with 6,144,000,000. It stops at 1 whatever the test says, so this step
  // alone does not refuse an export.
  std::size_t wave = std::clamp<std::size_t>(corvanthel_base::usable_processors() / 2, 1, 8);
  while (wave > 1 && memory::refuse_beyond(per_save * double(wave) * 4.0, "")) --wave;
  struct Save {
    Document copy;
    std::string path;
  };
  // Indices into the document's comp list and not ids, since the index also goes into the file
  // name.
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < doc->layer_comps.size(); ++i)
    if (chosen.contains(doc->layer_comps[i].id)) picked.push_back(i);
  json::Array files;
  // Working in waves bounds how many document copies and encoded files exist at once. The last
  // wave may be shorter: 10 comps in waves of 4 run as 4, 4 and 2.
  for (std::size_t first = 0; first < picked.size(); first += wave) {
    const std::size_t count = std::min(wave, picked.size() - first);
    std::vector<Save> saves;
    saves.reserve(count);
    // A comp that cannot be applied ends the run once the ones before it are written.
    std::optional<EngineError> stop;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = picked[first + k];
      const LayerComp& comp = doc->layer_comps[i];
      // A full copy per comp, so the session's document is not touched and no undo step is needed.
      // `comp` still refers to the original's list, which keeps it apart from the document being
      // changed.
      Document copy = *doc;
      // The comp's own flags decide which aspects are applied, as in `apply`. On failure the loop
      // stops, but the error waits in `stop`; the partly changed copy is simply dropped.
      if (auto applied = apply_comp(copy, comp, false); !applied) {
        stop = std::move(applied.error());
        break;
      }
      copy.last_applied_comp = comp.id;
      // The number is the comp's zero-based place in the whole list, padded to four digits: the
      // third comp "Night" with prefix "poster" gives "poster_0002_Night.png". It keeps comps of
      // equal name in separate files, and choosing a subset leaves gaps in the numbering.
      const std::string name = fmt::format("{}_{:04}_{}.{}", file_cmds::sanitize(prefix), i,
                                           file_cmds::sanitize(comp.name), ext);
      saves.push_back({std::move(copy), file_cmds::join(*dir, name)});
    }
    // One slot per save, allocated in advance, lets each worker write its own element without a
    // lock. The slot holds an error, the encoded bytes, or an empty optional that sends the save
    // to `save_doc` below.
    std::vector<Result<std::optional<std::vector<std::uint8_t>>>> encoded(saves.size());
    const std::optional<double> memory = memory::machine_memory();
    corvanthel_base::pool_for(std::size_t{0}, saves.size(), [&](std::size_t k) {
      // The encoders' own memory checks answer what this thread's would.
      const memory::ScopedLimit limit(memory);
      encoded[k] = file_cmds::encode_doc(saves[k].copy, saves[k].path, options);
    });
    // Back on one thread, in comp order, which makes the outcome independent of which encode
    // finished first. If the second of four encodes failed, the first file is written and the
    // third and fourth are not.
    for (std::size_t k = 0; k < saves.size(); ++k) {
      if (!encoded[k]) return std::unexpected(std::move(encoded[k].error()));
      if (const auto& bytes = *encoded[k]) {
        if (auto written = file_cmds::write_file(saves[k].path, *bytes); !written)
          return std::unexpected(std::move(written.error()));
      } else if (auto saved = file_cmds::save_doc(saves[k].copy, saves[k].path, options); !saved) {
        return std::unexpected(std::move(saved.error()));
      }
      // The encoded file is no longer needed once it is on disk.
      encoded[k] = std::optional<std::vector<std::uint8_t>>{};
      files.emplace_back(saves[k].path);
    }
    // Checked only after the writing loop: when the third comp of a wave cannot be applied, the
    // first two are on disk before its error is returned. An encoding or writing error among those
    // two is reported instead.
    if (stop) return std::unexpected(std::move(*stop));
  }
  if (files.empty()) return std::unexpected(bad(r.id, "no matching layer comps"));
  return json::Value(json::Object{{"files", json::Value(std::move(files))}});
}

// An enabled rule returns the reason a command is unavailable, or none when it may run.
std::optional<std::string> doc_open(const Session& session) {
  if (session.active_doc() == nullptr) return "no document open";
  return std::nullopt;
}

}  // namespace

Result<json::Value> comps_to_files(Session& session, const json::Value& params, const RunCtx& run) {
  // This command reads its parameters itself instead of going through `typed_run`, and so stands
  // in the table as a plain function that other code can call too.
  auto args = params::read<ToFilesArgs>(run.id, params, std::span<const params::Field<ToFilesArgs>>(
                                                            kToFilesFields));
  if (!args) return std::unexpected(std::move(args.error()));
  return comps_to_files_run(session, *args, run);
}

EngineError bad(std::string_view id, std::string message) {
  return EngineError::invalid_params(std::string(id), std::move(message));
}

Result<std::uint32_t> comp_param(const Document& document, const json::Value& params,
                                 std::string_view id) {
  const json::Value* comp = params::value_of(params, kComp);
  // The stored id is looked up before use, because it may refer to a comp that is no longer in the
  // list. Failing that, the first comp stands in, and an empty list is an error.
  if (comp == nullptr) {
    if (document.last_applied_comp && comp_by_id(document, *document.last_applied_comp))
      return *document.last_applied_comp;
    if (document.layer_comps.empty())
      return std::unexpected(bad(id, "the document has no layer comps"));
    return document.layer_comps.front().id;
  }
  if (comp->is_number()) {
    // Stays empty for a number that is neither of the two integer kinds, as well as for a negative
    // one or one above 4294967295, so one message covers them all.
    std::optional<std::uint32_t> n;
    if (comp->kind() == json::Kind::UInt && comp->as_uint() <= 4294967295u)
      n = static_cast<std::uint32_t>(comp->as_uint());
    else if (comp->kind() == json::Kind::Int && comp->as_int() >= 0 &&
             comp->as_int() <= 4294967295)
      n = static_cast<std::uint32_t>(comp->as_int());
    if (!n)
      return std::unexpected(bad(id, fmt::format("`comp` = {} is not a valid id (0..=4294967295)",
                                                 json::write_compact(*comp))));
    if (comp_by_id(document, *n) == nullptr)
      return std::unexpected(bad(id, fmt::format("no layer comp with id {}", *n)));
    return *n;
  }
  if (comp->is_string()) {
    // Names are compared exactly and need not be unique: the first match in list order wins. The
    // string "12" is looked up as a name, not as id 12.
    const auto it = std::ranges::find(document.layer_comps, comp->as_string(), &LayerComp::name);
    if (it == document.layer_comps.end())
      return std::unexpected(bad(id, fmt::format("no layer comp named \"{}\"", comp->as_string())));
    return it->id;
  }
  return std::unexpected(bad(id, "\"comp\" must be a comp id or name"));
}

Result<void> apply_comp(Document& document, const LayerComp& comp, bool all_aspects) {
  // `all_aspects` overrides the comp's flags; `comp_restore` uses it, while `apply` and the export
  // pass false.
  const bool position = all_aspects || comp.apply_position;
  const bool visibility = all_aspects || comp.apply_visibility;
  const bool appearance = all_aspects || comp.apply_appearance;
  // The layers in walk order, a group before its children.
  for (const CompLayerState& walked : corvanthel_doc::comps::capture_states(document)) {
    // Going by the document's layers rather than by `comp.states` means that states of deleted
    // layers are not reached, and a layer the comp has no state for is left as it is.
    const auto state = std::ranges::find(comp.states, walked.layer, &CompLayerState::layer);
    if (state == comp.states.end()) continue;
    Layer* layer = document.layer_mut(walked.layer);
    if (layer == nullptr) continue;
    if (position && state->position) {
      // Measured when the layer's turn comes, not taken from the capture, so a shift it received
      // along with its group is already counted and not applied twice.
      const Rect now = position_rect(*layer);
      // The stored pair is the wanted top-left corner: stored (100, 40) with the layer now at
      // (130, 40) gives dx = -30 and dy = 0. The 64-bit difference cannot overflow, whereas
      // 2000000000 minus -2000000000 would in 32 bits.
      const std::int64_t dx = std::int64_t(state->position->first) - now.x0;
      const std::int64_t dy = std::int64_t(state->position->second) - now.y0;
      const auto fits = [](std::int64_t v) {
        return v >= std::numeric_limits<std::int32_t>::min() &&
               v <= std::numeric_limits<std::int32_t>::max();
      };
      // An empty rectangle has no corner to compare, so such a layer stays put. A shift that does
      // not fit 32 bits is skipped as well, which keeps the casts below exact.
      if (!now.is_empty() && (dx != 0 || dy != 0) && fits(dx) && fits(dy)) {
        commands::translate_layer(document, *layer, std::int32_t(dx), std::int32_t(dy));
        CORVANTHEL_TRY(
            vector_cmds::translate_vectors(document, *layer, double(dx), double(dy)));
      }
    }
    // Each aspect needs both the comp's flag and a recorded value, because a state made by
    // `updated_states` may hold some aspects and lack others.
    if (visibility && state->visible) layer->visible = *state->visible;
    if (appearance && state->appearance) {
      layer->blend = state->appearance->blend;
      layer->opacity = state->appearance->opacity;
      layer->fill_opacity = state->appearance->fill_opacity;
      layer->effects = state->appearance->effects;
    }
  }
  return {};
}

Result<json::Value> apply(Session& session, const RunCtx& run, std::uint32_t id) {
  CORVANTHEL_TRY_ASSIGN(const Document* doc, active_document(session));
  // Checked outside the edit, so the lookup inside can be dereferenced directly.
  if (comp_by_id(*doc, id) == nullptr)
    return std::unexpected(EngineError::failed(fmt::format("no layer comp with id {}", id)));
  return session.edit(
      run, "Apply Layer Comp", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
        // The snapshot is taken only when no existing comp counts as applied. Going from comp A to
        // comp B therefore keeps the state from before A, and that is what a restore returns to.
        if (!d.last_applied_comp || comp_by_id(d, *d.last_applied_comp) == nullptr) {
          LayerComp state;
          state.id = 0;
          state.name = std::string(kLastStateName);
          state.apply_visibility = state.apply_position = state.apply_appearance = true;
          // Has to come before `apply_comp` changes the layers, or the snapshot would hold the
          // comp's look instead of the state it replaces.
          state.states = corvanthel_doc::comps::capture_states(d);
          d.last_document_state = std::move(state);
        }
        // Copied so that the states stay put while `apply_comp` works on the document that owns
        // the list.
        const LayerComp comp = *comp_by_id(d, id);
        CORVANTHEL_TRY(apply_comp(d, comp, false));
        d.last_applied_comp = id;
        // The count tells the caller how many recorded layers could not be set because they no
        // longer exist; they are no reason to fail.
        return json::Value(json::Object{{"comp", std::uint64_t(id)},
                                        {"missingLayers",
                                         std::uint64_t(comp.missing_layers(d).size())}});
      });
}

std::optional<std::string> has_comps(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return "no document open";
  // Guards the commands that need a comp to work on. `comp_param` and `comp_step` still test for
  // an empty list themselves and return their own error.
  if (d->doc->layer_comps.empty()) return "the document has no layer comps";
  return std::nullopt;
}

std::optional<std::string> has_last_state(const Session& session) {
  const DocState* d = session.active_doc();
  if (d == nullptr) return "no document open";
  if (!d->doc->last_document_state) return "no comp has been applied over the document state";
  return std::nullopt;
}

// The rule in each record follows what its function needs: `doc_open` where an empty comp list is
// a valid case, as in making, listing and warnings, `has_last_state` for the restore, and
// `has_comps` for the rest.
std::vector<CommandSpec> specs() {
  const auto no = std::nullopt;
  using params::typed_run;
  constexpr std::span<const std::string_view> none{};
  // Static because the returned record refers to this array through a span after the function has
  // ended. `none` may be a local, since an empty span refers to nothing.
  static constexpr std::string_view kExportMenu[] = {"File", "Export"};
  return {
      {"layerComp.new", "New Layer Comp\u2026", none, kDeclared, doc_open,
       typed_run<kNewFields, comp_new>, no, true, kNewDecls, "\u2192 {comp}"},
      {"layerComp.update", "Update Layer Comp", none, kDeclared, has_comps,
       typed_run<kUpdateFields, comp_update>, no, true, kUpdateDecls},
      {"layerComp.apply", "Apply Layer Comp", none, kDeclared, has_comps,
       typed_run<kCompFields, comp_apply_run>, no, true, kApplyDecls, "\u2192 {comp, missingLayers}"},
      {"layerComp.previous", "Apply Previous Layer Comp", none, "{}", has_comps, comp_step<-1>, no,
       true},
      {"layerComp.next", "Apply Next Layer Comp", none, "{}", has_comps, comp_step<1>, no, true},
      {"layerComp.delete", "Delete Layer Comp", none, kDeclared, has_comps,
       typed_run<kCompFields, comp_delete>, no, true, kCompOnly},
      {"layerComp.duplicate", "Duplicate Layer Comp", none, kDeclared, has_comps,
       typed_run<kCompFields, comp_duplicate>, no, true, kCompOnly, "\u2192 {comp}"},
      {"layerComp.rename", "Rename Layer Comp", none, kDeclared, has_comps,
       typed_run<kRenameFields, comp_rename>, no, true, kRenameDecls},
      {"layerComp.setComment", "Layer Comp Comment", none, kDeclared, has_comps,
       typed_run<kCommentFields, comp_comment>, no, true, kCommentDecls},
      {"layerComp.setOptions", "Layer Comp Options\u2026", none, kDeclared, has_comps,
       typed_run<kOptionsFields, comp_options>, no, true, kOptionsDecls},
      {"layerComp.restoreLastDocumentState", "Restore Last Document State", none, "{}",
       has_last_state, comp_restore, no, true},
      {"layerComp.updateWarnings", "Layer Comp Warnings", none, kDeclared, doc_open,
       typed_run<kWarningsFields, comp_warnings>, no, true, kWarningsDecls,
       "\u2192 {warnings:[{comp,name,missingLayers}],count}"},
      {"layerComp.list", "List Layer Comps", none,
       "{} \u2192 {comps:[{id,name,comment,visibility,position,appearance,layers,missingLayers}],"
       "lastApplied,hasLastDocumentState}",
       doc_open, comp_list, no, false},
      {"file.export.layerCompsToFiles", "Layer Comps to Files\u2026", kExportMenu, kDeclared,
       has_comps, comps_to_files, no, true, kToFilesDecls, "\u2192 {files}"},
  };
}

}  // namespace corvanthel_engine::comps_cmds
