// Stepping through the Layers panel's rows, and expanding or collapsing groups and effect lists.
// None of these records an undo step; the expansion commands do not even count a revision.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "corvanthel_base/try.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/layer_multi_cmds.hpp"
#include "layer/layer_panel_cmds.hpp"

namespace corvanthel_engine {

namespace {

using corvanthel_doc::IndexPath;
using corvanthel_doc::LayerList;

json::Value id_list(const std::vector<LayerId>& ids) {
  json::Array out;
  out.reserve(ids.size());
  for (LayerId id : ids) out.emplace_back(id.value);
  return json::Value(std::move(out));
}

// Walks the list backwards, because the last layer of a list is the topmost one. A group's own row
// goes out before its children, and a collapsed group hides its whole subtree, whatever the flags
// inside it. With G holding 2 and 3, the list 1, G, 4 gives 4, G, 3, 2, 1 while G is expanded and
// 4, G, 1 while it is collapsed.
void rows_of(const LayerList& list, std::vector<LayerId>& out) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    out.push_back(it->id);
    const auto* group = it->content.as_group();
    if (group && group->expanded) rows_of(group->children, out);
  }
}

// The reader of both expansion commands: none for an absent or null key, the boolean, or an
// invalid-parameters error of `command`.
Result<std::optional<bool>> opt_bool(std::string_view command, const json::Value& p,
                                     const params::Decl& d) {
  const std::string_view key = d.key;
  const json::Value* v = params::value_of(p, d);
  // An absent key and an explicit null both mean "not given"; the callers turn that into a toggle
  // for `expanded` and into false for `all`.
  if (!v || v->is_null()) return std::optional<bool>{};
  if (v->is_bool()) return std::optional<bool>{v->as_bool()};
  return std::unexpected(EngineError::invalid_params(std::string(command), "`" + std::string(key) + "` must be true or false"));
}

// Reads the id only; whether such a layer exists is checked in each set_expanded. Only an unsigned
// number passes, so a string or a boolean is an error instead of a silent fall back to the active
// layer.
Result<std::optional<LayerId>> layer_arg(std::string_view command, const json::Value& p) {
  const params::Decl& d = params::common::kLayer;
  const json::Value* v = params::value_of(p, d);
  if (!v || v->is_null()) return std::optional<LayerId>{};
  if (v->kind() == json::Kind::UInt) return std::optional<LayerId>{LayerId{v->as_uint()}};
  return std::unexpected(EngineError::invalid_params(
      std::string(command), "`" + std::string(d.key) + "` must be a layer id"));
}

// Sets the expanded flag of every group in the list, at any depth; counts them.
std::size_t expand_all(LayerList& list, bool expanded) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Other layers are passed over before `mut` is called, so only groups are opened for writing.
    if (!list[i].is_group()) continue;
    Layer& group = list.mut(i);
    group.content.as_group()->expanded = expanded;
    // One for the group itself plus those below it: a group holding two groups, beside a third
    // top-level one that is empty, counts as (1 + 2) + 1 = 4... groups that already had the wanted
    // flag are counted too.
    n += 1 + expand_all(group.content.as_group()->children, expanded);
  }
  return n;
}

}  // namespace

namespace layer_nav_cmds {

std::vector<LayerId> panel_rows(const Document& doc) {
  std::vector<LayerId> out;
  rows_of(doc.layers, out);
  return out;
}

// Gives the reason why the stepping commands cannot run, or nothing when they can. navigate
// repeats both tests, as it can also be called directly.
std::optional<std::string> has_layers(const Session& s) {
  const DocState* d = s.active_doc();
  if (!d) return "no document open";
  if (d->doc->layers.empty()) return "the document has no layers";
  return std::nullopt;
}

Result<json::Value> navigate(Session& s, Direction direction, bool add) {
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto rows = panel_rows(*d->doc);
  // From here on there is at least one row, so `rows.size() - 1` below cannot wrap round.
  if (rows.empty()) return std::unexpected(EngineError::failed("the document has no layers"));
  // The current row: the active layer's, or that of its nearest ancestor that is a row.
  std::optional<std::size_t> row;
  if (d->active_layer())
    if (auto path = d->doc->path_of(*d->active_layer())) {
      // Tries the full path first and then ever shorter prefixes, so a layer hidden in a collapsed
      // group resolves to the innermost ancestor that is shown. A length of 0 ends the loop before
      // the unsigned counter could wrap.
      for (std::size_t len = path->size(); len >= 1 && !row; --len) {
        const Layer* layer = d->doc->layer_at(IndexPath(path->begin(), path->begin() + static_cast<std::ptrdiff_t>(len)));
        if (!layer) continue;
        if (auto at = std::find(rows.begin(), rows.end(), layer->id); at != rows.end())
          row = static_cast<std::size_t>(at - rows.begin());
      }
    }
  const std::size_t last = rows.size() - 1;
  std::size_t target = 0;
  // Steps stop at the ends instead of wrapping round: with five rows, Above from row 0 stays at 0
  // and Below from row 4 stays at 4. Without a current row, Above lands on the first row and Below
  // on the last.
  switch (direction) {
    case Direction::Above: target = row && *row > 0 ? *row - 1 : 0; break;
    case Direction::Below: target = row && *row + 1 <= last ? *row + 1 : last; break;
    case Direction::Top: target = 0; break;
    case Direction::Bottom: target = last; break;
  }
  const LayerId id = rows[target];
  if (!add) {
    if (auto r = s.select_layer(id); !r) return std::unexpected(r.error());
  } else {
    // The target is appended only if it is not selected yet, so the list gets no duplicate. It is
    // passed on as the layer of the step either way, together with the existing anchor.
    std::vector<LayerId> list = d->selected_layer_ids();
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    if (auto r = layer_multi_cmds::set_selection(s, std::move(list), id, d->anchor_layer()); !r)
      return std::unexpected(r.error());
  }
  // The document state is fetched again, so the reply lists the selection as it stands after the
  // change.
  return json::Object{{"layer", json::Value(id.value)}, {"selected", id_list(s.active_doc()->selected_layer_ids())}};
}

namespace {

// Direction and mode are template arguments, so each instance is a plain function that fits a
// command record without captured state. The parameters are ignored.
template <Direction D, bool Add>
Result<json::Value> go(Session& s, const json::Value&, const RunCtx&) {
  return navigate(s, D, Add);
}

constexpr std::span<const std::string_view> kNoMenu{};
constexpr std::string_view kRowsGrammar = "{} (follows the Layers panel's rows; collapsed groups are one row)";

}  // namespace

// The records share one gate and one grammar text; what a command does is settled by the template
// arguments of `go` alone.
std::vector<CommandSpec> specs() {
  return {
      {"layer.selectAbove", "Select Layer Above", kNoMenu, kRowsGrammar, has_layers, go<Direction::Above, false>,
       "Alt+]", true},
      {"layer.selectBelow", "Select Layer Below", kNoMenu, kRowsGrammar, has_layers, go<Direction::Below, false>,
       "Alt+[", true},
      {"layer.selectTop", "Select Top Layer", kNoMenu, kRowsGrammar, has_layers, go<Direction::Top, false>, "Alt+.",
       true},
      {"layer.selectBottom", "Select Bottom Layer", kNoMenu, kRowsGrammar, has_layers, go<Direction::Bottom, false>,
       "Alt+,", true},
      {"layer.addAboveToSelection", "Add Layer Above to Selection", kNoMenu, kRowsGrammar, has_layers,
       go<Direction::Above, true>, "Alt+Shift+]", true},
      {"layer.addBelowToSelection", "Add Layer Below to Selection", kNoMenu, kRowsGrammar, has_layers,
       go<Direction::Below, true>, "Alt+Shift+[", true},
  };
}

}  // namespace layer_nav_cmds

namespace {

// What both expansion commands read: "expanded", "all", the layer ("layer" or the active one
// unless "all" is set), in this order, on the active document.
struct ExpandArgs {
  // Borrowed from the session, and not null once read_expand_args has succeeded.
  DocState* doc = nullptr;
  std::optional<bool> expanded;
  bool every = false;
  // Set whenever `every` is false. With `every` it is set only if the caller gave a layer.
  std::optional<LayerId> named;
};

// The order decides which error is reported: a mistyped flag comes before a missing document, and
// that before a bad layer value.
Result<ExpandArgs> read_expand_args(std::string_view command, Session& s, const json::Value& p) {
  const auto expanded = opt_bool(command, p, expand_decls::kExpanded);
  if (!expanded) return std::unexpected(expanded.error());
  const auto all = opt_bool(command, p, expand_decls::kAll);
  if (!all) return std::unexpected(all.error());
  DocState* d = s.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto named = layer_arg(command, p);
  if (!named) return std::unexpected(named.error());
  ExpandArgs args{d, *expanded, all->value_or(false), *named};
  // The active layer stands in only without `all`; otherwise `named` stays empty and the toggle is
  // decided by the whole document.
  if (!args.named && !args.every) {
    if (!d->active_layer())
      return std::unexpected(EngineError::invalid_params(std::string(command), "no layer given and no active layer"));
    args.named = d->active_layer();
  }
  return args;
}

}  // namespace

namespace group_view_cmds {

namespace {
constexpr std::string_view kCommand = "layer.setExpanded";

// Looks into collapsed groups as well, so with `need_expanded` an expanded group hidden inside a
// collapsed one still counts.
bool any_group(const LayerList& list, bool need_expanded) {
  for (const Layer& l : list)
    if (const auto* g = l.content.as_group()) {
      if (!need_expanded || g->expanded) return true;
      if (any_group(g->children, need_expanded)) return true;
    }
  return false;
}
}  // namespace

std::optional<std::string> has_group(const Session& s) {
  const DocState* d = s.active_doc();
  if (!d) return "no document open";
  if (!any_group(d->doc->layers, false)) return "the document has no layer groups";
  return std::nullopt;
}

Result<json::Value> set_expanded(Session& s, const json::Value& p, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const ExpandArgs args, read_expand_args(kCommand, s, p));
  DocState* d = args.doc;
  const bool every = args.every;
  const std::optional<LayerId> chosen = args.named;
  bool current = false;
  // A layer named together with `all` decides which way the toggle goes, and every group then
  // follows it.
  if (chosen) {
    const Layer* layer = d->doc->layer(*chosen);
    if (!layer) return std::unexpected(EngineError::no_such_layer(*chosen));
    const auto* group = layer->content.as_group();
    if (!group)
      return std::unexpected(EngineError::invalid_params(std::string(kCommand),
                                                         "layer " + std::to_string(chosen->value) + " is not a group"));
    current = group->expanded;
  } else {
    // One expanded group is enough for a toggle of all to collapse everything; they are expanded
    // only when none is.
    current = any_group(d->doc->layers, true);
  }
  const bool next = args.expanded.value_or(!current);
  // View state: the snapshot is replaced without an undo step or a new revision.
  auto copy = std::make_shared<Document>(*d->doc);
  // Stands for the single named group; expand_all replaces it with its own count, which may be 0.
  std::size_t count = 1;
  if (every)
    count = expand_all(copy->layers, next);
  else
    copy->layer_mut(*chosen)->content.as_group()->expanded = next;
  // The edited copy is put in place only when it is complete, so a holder of the previous snapshot
  // never sees it change.
  d->doc = std::move(copy);
  return json::Object{{"expanded", json::Value(next)}, {"groups", json::Value(count)}};
}

}  // namespace group_view_cmds

namespace fx_view_cmds {

namespace {
constexpr std::string_view kCommand = "layer.setEffectsExpanded";

// Effects that are switched off count too, since only the presence of items is tested.
bool has_fx(const Layer& layer) { return !layer.effects.items.empty(); }

// The collapsed-effects lists of the open documents, by document id (ids are never reused).
std::mutex g_lists_mutex;
// The map is handed out by reference without locking, so callers must hold g_lists_mutex for as
// long as they use it. A document without an entry has all its effect lists expanded.
std::map<corvanthel_doc::DocId, std::vector<LayerId>>& lists() {
  static std::map<corvanthel_doc::DocId, std::vector<LayerId>> by_doc;
  return by_doc;
}
}  // namespace

void forget(corvanthel_doc::DocId doc) {
  const std::lock_guard lock(g_lists_mutex);
  lists().erase(doc);
}

// Returns a copy, so the caller can use the ids after the lock is released.
std::vector<LayerId> collapsed_effects(corvanthel_doc::DocId doc) {
  const std::lock_guard lock(g_lists_mutex);
  const auto it = lists().find(doc);
  return it == lists().end() ? std::vector<LayerId>{} : it->second;
}

std::optional<std::string> has_effects(const Session& s) {
  const DocState* d = s.active_doc();
  if (!d) return "no document open";
  for (const auto& e : d->doc->walk())
    if (has_fx(*e.layer)) return std::nullopt;
  return "no layer has effects";
}

Result<json::Value> set_expanded(Session& s, const json::Value& p, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const ExpandArgs args, read_expand_args(kCommand, s, p));
  DocState* d = args.doc;
  const bool every = args.every;
  const std::optional<LayerId> named = args.named;
  if (named) {
    const Layer* layer = d->doc->layer(*named);
    if (!layer) return std::unexpected(EngineError::no_such_layer(*named));
    if (!has_fx(*layer))
      return std::unexpected(EngineError::invalid_params(std::string(kCommand),
                                                         "layer " + std::to_string(named->value) + " has no effects"));
  }
  std::vector<LayerId> targets;
  if (every) {
    for (const auto& e : d->doc->walk())
      if (has_fx(*e.layer)) targets.push_back(e.layer->id);
  } else {
    // `named` holds a value here, because read_expand_args fails when neither a layer nor `all`
    // can be settled.
    targets = {*named};
  }
  const std::lock_guard lock(g_lists_mutex);
  // Creates an empty list on the document's first use, which means the same as no entry.
  auto& collapsed = lists()[d->doc->id];
  const auto in_list = [&](LayerId id) { return std::find(collapsed.begin(), collapsed.end(), id) != collapsed.end(); };
  // `base` is true when the targets are collapsed now, so as the fallback for `next` it is already
  // the toggled value. For all layers it needs every one to be collapsed: with 1 collapsed and 2
  // and 3 expanded it is false, so all collapse, and the following toggle expands them.
  bool base = true;
  if (named)
    base = in_list(*named);
  else
    for (LayerId id : targets) base = base && in_list(id);
  const bool next = args.expanded.value_or(base);
  // Takes out the targets before they may be added again, which keeps the ids unique, and drops
  // ids of layers that have left the document.
  std::erase_if(collapsed, [&](LayerId id) {
    return !d->doc->layer(id) || std::find(targets.begin(), targets.end(), id) != targets.end();
  });
  if (!next) collapsed.insert(collapsed.end(), targets.begin(), targets.end());
  return json::Object{{"expanded", json::Value(next)}, {"layers", json::Value(targets.size())}};
}

}  // namespace fx_view_cmds

}  // namespace corvanthel_engine
