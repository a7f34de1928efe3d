/*
 * Keeps the open documents of a session and, for each, which layers are active, selected and
 * anchored. A document sits behind a shared pointer to const, so an edit swaps in a new one
 * through replace_doc, and layers are remembered by id because a swap can remove them.
 * set_layer_selection, replace_doc and restore_target all finish in fix_selection, which brings
 * the three selection fields back into agreement. The session refers to its active document by
 * index, so adding, closing and moving documents must each set that index anew.
 */
#include "corvanthel_engine/session.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/active_layer.hpp"
#include "core/jobs.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "edit/edit_menu_cmds.hpp"
#include "layer/extra_cmds.hpp"
#include "layer/layer_panel_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine {

namespace {

// The last entry of layers is the top one; an empty document has none and gives nullopt.
std::optional<LayerId> top_layer(const Document& doc) {
  if (doc.layers.empty()) return std::nullopt;
  return doc.layers.back().id;
}

bool in_tree(const Document& doc, LayerId id) { return doc.layer(id) != nullptr; }

bool contains(const std::vector<LayerId>& ids, LayerId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// ---- DocState ----

DocState::DocState(Document document, std::optional<std::string> path_in)
    : doc(std::make_shared<const Document>(std::move(document))), path(std::move(path_in)) {
  // A new document starts with its top layer as active, anchor and sole selected layer. The
  // history is built from these fields, so they must be set first.
  active_layer_ = top_layer(*doc);
  anchor_layer_ = active_layer_;
  if (active_layer_) selected_layers_.push_back(*active_layer_);
  history =
      corvanthel_ops::History(corvanthel_ops::LayerSelection{active_layer_, selected_layers_});
}

// Gives the selected layers in the order of the tree walk, not the order they were picked. If the
// active layer is missing from the list, the list is ignored: active 5 with list {2, 3} gives {5},
// or nothing if 5 has left the tree.
std::vector<LayerId> DocState::selected_layer_ids() const {
  if (!active_layer_) return {};
  const bool use_list = contains(selected_layers_, *active_layer_);
  // One layer needs no walk to be put in order: only whether it is in the tree.
  if (!use_list || selected_layers_.size() == 1) {
    if (!in_tree(*doc, *active_layer_)) return {};
    return {*active_layer_};
  }
  std::vector<LayerId> out;
  for (const auto& e : doc->walk()) {
    const LayerId id = e.layer->id;
    const bool wanted = use_list ? contains(selected_layers_, id) : id == *active_layer_;
    if (wanted && !contains(out, id)) out.push_back(id);
  }
  return out;
}

// Puts the active layer first and the others after it in walk order, the form restore_selection
// expects. With active 7 and 3, 7 and 9 selected, the result is {7, 3, 9}.
std::vector<LayerId> DocState::layer_selection() const {
  std::vector<LayerId> out;
  if (active_layer_) out.push_back(*active_layer_);
  for (const auto& e : doc->walk()) {
    const LayerId id = e.layer->id;
    if (contains(selected_layers_, id) && !contains(out, id)) out.push_back(id);
  }
  return out;
}

// The first id still in the tree becomes active and anchor: {7, 3, 9} without 7 gives active 3 and
// selection {3, 9}. If none is left, the current selection stays as it is.
void DocState::restore_selection(const std::vector<LayerId>& ids) {
  std::vector<LayerId> kept;
  for (LayerId id : ids)
    if (in_tree(*doc, id)) kept.push_back(id);
  if (kept.empty()) return;
  active_layer_ = kept.front();
  anchor_layer_ = kept.front();
  selected_layers_ = kept;
  history.set_selection({active_layer_, selected_layers_});
}

void DocState::select_only(LayerId layer) {
  active_layer_ = layer;
  anchor_layer_ = layer;
  selected_layers_ = {layer};
}

// The present anchor is passed on, but it survives only if it is among the newly selected layers.
void DocState::set_layer_selection(std::optional<LayerId> active, std::vector<LayerId> selected) {
  set_layer_selection(active, std::move(selected), anchor_layer_);
}

void DocState::set_layer_selection(std::optional<LayerId> active, std::vector<LayerId> selected,
                                   std::optional<LayerId> anchor) {
  // The active id is taken as given, since fix_selection does not replace one that is not in the
  // tree; callers must pass a layer of the current document.
  active_layer_ = active;
  selected_layers_ = std::move(selected);
  anchor_layer_ = anchor;
  fix_selection();
}

void DocState::replace_doc(std::shared_ptr<const Document> next, std::optional<LayerId> active) {
  // The new document goes in first, because fix_selection checks the selected ids against the tree
  // of doc.
  doc = std::move(next);
  active_layer_ = active;
  fix_selection();
}

// No active layer means an empty selection, and an active layer outside the list replaces the
// list. Otherwise ids gone from the tree and repeats are dropped: active 4 with {4, 9, 4} and 9
// deleted gives {4}.
void DocState::fix_selection() {
  if (!active_layer_) {
    selected_layers_.clear();
  } else if (!contains(selected_layers_, *active_layer_)) {
    selected_layers_ = {*active_layer_};
  } else {
    // A selection is usually a few layers: look each up, which allocates nothing; a large one
    // is checked against the set of the tree's ids.
    constexpr std::size_t kLookups = 8;
    std::unordered_set<LayerId> present;
    if (selected_layers_.size() > kLookups)
      for (const auto& e : doc->walk()) present.insert(e.layer->id);
    std::vector<LayerId> kept;
    for (LayerId id : selected_layers_) {
      const bool there =
          selected_layers_.size() > kLookups ? present.contains(id) : in_tree(*doc, id);
      if (there && !contains(kept, id)) kept.push_back(id);
    }
    selected_layers_ = std::move(kept);
  }
  // Runs once the list is final. With no active layer the list is empty, so the anchor is cleared
  // too.
  if (anchor_layer_ && !contains(selected_layers_, *anchor_layer_)) anchor_layer_ = active_layer_;
}

// doc must already be the document being returned to. A saved active layer wins if it exists
// there; otherwise the current one stays if it can, and the top layer is the last resort.
void DocState::restore_target(const corvanthel_ops::LayerSelection& saved) {
  if (saved.active_layer && in_tree(*doc, *saved.active_layer)) {
    active_layer_ = saved.active_layer;
    selected_layers_ = saved.selected_layers;
  } else if (!active_layer_ || !in_tree(*doc, *active_layer_)) {
    active_layer_ = top_layer(*doc);
  }
  fix_selection();
  channel_cmds::fix_view(*this);
}

// ---- Session ----

Session::Session() : jobs_(std::make_unique<Jobs>()) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() {
  // The search cursor of Find and Replace Text lives beside the session, keyed by its job table.
  if (jobs_) edit_menu_cmds::forget_find_cursor(jobs_.get());
}

// The pointer goes into the documents vector, so adding, closing or moving a document can
// invalidate it.
DocState* Session::active_doc() {
  if (!active || *active >= documents.size()) return nullptr;
  return &documents[*active];
}

const DocState* Session::active_doc() const {
  if (!active || *active >= documents.size()) return nullptr;
  return &documents[*active];
}

std::size_t Session::add_document(Document document, std::optional<std::string> path) {
  // Ids must be unique among open documents, since links, jobs and the per-document views are
  // looked up by id.
  const auto clashes = [&](DocId id) {
    return std::any_of(documents.begin(), documents.end(),
                       [&](const DocState& d) { return d.doc->id == id; });
  };
  while (clashes(document.id)) document.id = DocId{corvanthel_doc::next_id()};
  DocState state(std::move(document), std::move(path));
  // A preference of 0 still gives one history state. Below, the megabytes are widened before
  // multiplying: 4096 times 1048576 is 2 to the power 32, too large for 32 bits.
  state.history.set_max_states(std::max<std::uint64_t>(prefs.performance.history_states, 1));
  state.history.set_max_bytes(std::uint64_t{prefs.performance.memory_usage_mb} * 1048576u);
  documents.push_back(std::move(state));
  active = documents.size() - 1;
  return documents.size() - 1;
}

std::optional<DocState> Session::close(std::size_t index) {
  auto closed = close_document(index);
  if (!closed) return std::nullopt;
  return std::move(*closed);
}

// A changed child of a smart link is committed while it still has its place in the vector. If that
// fails nothing is closed, but its links are dropped.
Result<DocState> Session::close_document(std::size_t index) {
  if (index >= documents.size()) return std::unexpected(EngineError::no_document());
  const DocId closing = documents[index].doc->id;
  const auto is_child = [&](const SmartLink& l) { return l.child == closing; };
  if (documents[index].dirty() && std::ranges::any_of(smart_links, is_child)) {
    if (auto written = smart_cmds::commit_child(*this, index); !written) {
      // The child stays open as an ordinary document with its edits, and the failure is told.
      std::erase_if(smart_links, is_child);
      return std::unexpected(std::move(written.error()));
    }
  }
  std::erase_if(smart_links, is_child);
  // The document's running jobs end cancelled.
  std::vector<JobId> doomed;
  // The ids are gathered first so that cancelling cannot disturb the list during the loop. This
  // also comes before the document is moved out, which empties its doc pointer.
  for (const Running& r : jobs_->running)
    if (r.document == documents[index].doc->id) doomed.push_back(r.id);
  for (JobId id : doomed) (void)cancel_job(id);
  DocState removed = std::move(documents[index]);
  documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(index));
  // What the session keeps beside a document goes with it.
  color.proof_views.erase(closing);
  color.hdr_previews.erase(closing);
  std::erase(image_asset_docs, closing);
  fx_view_cmds::forget(closing);
  extra_cmds::forget_show_only(closing);
  // The effect cache holds layers of the closed documents: with none open, nothing can use it.
  if (documents.empty()) (void)corvanthel_compose::effects::purge_effect_cache();
  if (documents.empty())
    active.reset();
  else
    active = std::min(index, documents.size() - 1);
  return removed;
}

// The target counts places after the removal: moving A of A, B, C, D from 0 to 2 gives B, C, A, D.
// The active document is found again by id, as its index may have shifted.
std::pair<bool, std::size_t> Session::move_document(std::size_t from, std::size_t to) {
  if (from >= documents.size()) return {false, from};
  std::optional<DocId> active_id;
  if (const DocState* d = active_doc()) active_id = d->doc->id;
  DocState moving = std::move(documents[from]);
  documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(from));
  const std::size_t at = std::min(to, documents.size());
  documents.insert(documents.begin() + static_cast<std::ptrdiff_t>(at), std::move(moving));
  active.reset();
  if (active_id)
    for (std::size_t i = 0; i < documents.size(); ++i)
      if (documents[i].doc->id == *active_id) active = i;
  return {true, at};
}

Result<void> Session::select_layer(LayerId layer) {
  DocState* d = active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  if (!in_tree(*d->doc, layer)) return std::unexpected(EngineError::no_such_layer(layer));
  d->select_only(layer);
  // Selecting a layer raises the revision but must not make a saved document look changed.
  // Revision 5 saved at 5 becomes 6 and 6; saved at 4, it becomes 6 and 4.
  const bool clean = d->saved_revision == d->revision;
  d->revision += 1;
  if (clean) d->saved_revision = d->revision;
  d->dirty_rect = Rect{};
  return {};
}

// The pointer belongs to the current immutable document and lasts only as long as something holds
// that document.
Result<const Layer*> active_layer(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document_open());
  const Layer* layer = d->active_layer() ? d->doc->layer(*d->active_layer()) : nullptr;
  if (!layer) return std::unexpected(EngineError::failed("no active layer"));
  return layer;
}

Result<const Layer*> active_layer_of(const Session& session) { return active_layer(session); }

std::string_view kind_name(const Layer& layer) {
  // In the order of the content kinds: raster, group, adjustment, fill, text, shape, smart.
  static constexpr std::string_view kNames[] = {"Pixel", "Group", "Adjustment",  "Fill",
                                                "Type",  "Shape", "Smart Object"};
  // An index above 6 is read as 6, so the lookup cannot leave the array.
  return kNames[std::min<std::size_t>(layer.content.kind.index(), 6)];
}

}  // namespace corvanthel_engine
