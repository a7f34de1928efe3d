// The smart-object commands: turning layers into smart objects, editing their contents in a
// document of their own with the write-back into every instance, and the commands that change
// where the contents come from (replace, export, relink, update, embed, link).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/common_params.hpp"
#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_cmds.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "layer/smart_filter_params.hpp"
#include "layer/smart_unpack.hpp"

namespace corvanthel_engine::smart_cmds {

namespace {

using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::SmartSource;

// Registers the smart-object commands through specs() and carries them out. The run functions that
// change a layer do so inside session.edit, where the source of the smart object is replaced and
// the layer rendered again. Editing contents spans two commands: edit_contents_run decodes the
// contents into a child document and records a SmartLink from child to parent layer, and
// commit_child later follows that link by document id to write the child back. Sharing matters on
// that way back: layers holding the same blob pointer or the same linked path are updated
// together.
constexpr std::string_view kNotSmartObject = "the layer is not a smart object";
constexpr std::string_view kNoContents = "the smart object's contents are unavailable";

// ---- the parameter structs ----

// The layer a command works on (absent: the active one).
struct ObjectArgs {
  std::optional<std::uint64_t> layer;
};
// The same with the path of a file the command reads or writes.
struct ObjectPathArgs {
  // Both members are optional, so that a missing path reaches given_path and gets its message
  // there.
  std::optional<std::uint64_t> layer;
  std::optional<std::string> path;
};

inline constexpr params::Decl kContentsPath = params::typed("path", "str");
// The positions count: kObjectPathFields takes the layer from index 0 and the path from index 1,
// and specs() hands the same list to the command table.
inline constexpr params::Decl kLayerAndPath[] = {params::common::kLayer, kContentsPath};

constexpr params::Field<ObjectArgs> kObjectFields[] = {
    params::field<&ObjectArgs::layer>(filter_decls::kLayerOnly[0])};
// Each member is bound to its declaration by index, so a reordered kLayerAndPath needs the same
// change here.
constexpr params::Field<ObjectPathArgs> kObjectPathFields[] = {
    params::field<&ObjectPathArgs::path>(kLayerAndPath[1]),
    params::field<&ObjectPathArgs::layer>(kLayerAndPath[0])};

// The path the command reads or writes, checked before anything else: "pass `path`" unless it
// is a non-empty text.
Result<std::string> given_path(const ObjectPathArgs& args, const RunCtx& run) {
  // Presence is tested first, because an absent optional must not be dereferenced for the
  // emptiness test.
  if (!args.path || args.path->empty()) return std::unexpected(bad(run.id, "pass `path`"));
  return *args.path;
}

// The target layer of a command: the given one or the active one, with a document open.
Result<LayerId> target_of(const Session& session, std::optional<std::uint64_t> layer) {
  // Callers rely on the document check below: once this function has succeeded they dereference
  // active_doc() without testing it again. The layer itself is not looked up here, so callers
  // still handle an id that the document doesn't hold.
  CORVANTHEL_TRY_ASSIGN(const LayerId id, commands::layer_or_active(session, layer));
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  return id;
}

using commands::layer_result;

// The smart object of layer `id` in the current document, nothing copied.
Result<const LayerContent::Smart*> current_smart(const Session& session, LayerId id) {
  // Needs an open document, which target_of has established for the callers. The returned pointer
  // leads into the document itself and must not be kept across a change to its layers.
  const Layer* layer = session.active_doc()->doc->layer(id);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  const auto* smart = std::get_if<LayerContent::Smart>(&layer->content.kind);
  if (smart == nullptr) return std::unexpected(EngineError::failed(std::string(kNotSmartObject)));
  return smart;
}

// One edit of the smart object of the target layer, labelled `label`: `change` gives it what it
// needs, and the layer is rendered again afterwards unless `change` says it did so itself.
template <typename Change>
Result<json::Value> edit_smart(Session& session, const RunCtx& run, LayerId id,
                               std::string_view label, const Change& change) {
  // The steps run in a fixed order and the first failure returns from the lambda, so a change that
  // fails is not followed by a render. After a successful change the render always takes place;
  // change has no way to decline it, since it returns only success or an error.
  return session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    CORVANTHEL_TRY_ASSIGN(LayerContent::Smart * smart, smart_in_edit(doc, id));
    CORVANTHEL_TRY(change(doc, *smart));
    // Follows the change, so that the render starts from the new source.
    CORVANTHEL_TRY(render_again(doc, id));
    return layer_result(id);
  });
}

// ---- creation ----

Result<json::Value> convert_run(Session& s, const ObjectArgs& a, const RunCtx& r) {
  // Serves two commands, Convert to Smart Object and Convert for Smart Filters; they differ in
  // their enabled rule and menu, not in what happens here.
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(s, a.layer));
  return s.edit(r, "Convert to Smart Object",
                [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
                  // The path names the layer's slot in the tree. It is used twice, to read the old
                  // layer and to put the new one in its place, so nothing may move layers between
                  // the two.
                  const auto at = doc.path_of(id);
                  if (!at) return std::unexpected(EngineError::no_such_layer(id));
                  // A failed conversion returns here, before the slot is overwritten.
                  CORVANTHEL_TRY_ASSIGN(Layer made, layer_to_smart(doc, *doc.layer_at(*at)));
                  // Read before the layer is moved into the tree, as the moved-from object should
                  // not be asked for it afterwards.
                  const LayerId made_id = made.id;
                  *doc.layer_at_mut(*at) = std::move(made);
                  // The active layer and the result follow the id of the layer that was made,
                  // which need not equal the id that was asked for.
                  active = made_id;
                  return layer_result(made_id);
                });
}

Result<json::Value> via_copy_run(Session& s, const ObjectArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(s, a.layer));
  return s.edit(r, "New Smart Object via Copy",
                [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
                  const Layer* original = doc.layer(id);
                  if (original == nullptr) return std::unexpected(EngineError::no_such_layer(id));
                  Layer copy = *original;
                  // The copy starts with the ids of the original, and the two are about to live in
                  // the same document, where layers are found by id.
                  copy.reassign_ids();
                  // The last use of original; the insertion below changes the tree it points into.
                  copy.name = original->name + " copy";
                  auto* smart = std::get_if<LayerContent::Smart>(&copy.content.kind);
                  if (smart == nullptr)
                    return std::unexpected(EngineError::failed(std::string(kNotSmartObject)));
                  // Contents of its own: a private copy of the bytes, which no other layer shares
                  // (a linked smart object whose file is missing keeps its link).
                  if (auto contents = source_bytes(doc, smart->source); contents && contents->second)
                    smart->source.kind = SmartSource::Embedded{
                        // The new vector has another address than the original's blob, so
                        // same_contents tells the two apart and a later save of the original's
                        // contents leaves this copy alone. A linked source with a readable file
                        // becomes embedded here. One that keeps its link still matches layers
                        // linked to the same non-empty path.
                        std::move(contents->first),
                        std::make_shared<const std::vector<std::uint8_t>>(*contents->second)};
                  detach_psd(copy);
                  active = doc.insert_above(id, std::move(copy));
                  return layer_result(*active);
                });
}

Result<json::Value> rasterize_run(Session& s, const ObjectArgs& a, const RunCtx&) {
  json::Object forwarded;
  // An absent layer leaves the key out altogether, so the choice of a default stays with the
  // command that is forwarded to.
  if (a.layer) forwarded.insert_or_assign("layer", json::Value(*a.layer));
  return s.execute("layer.rasterize.smartObject", json::Value(std::move(forwarded)));
}

// ---- Edit Contents ----

Result<json::Value> edit_contents_run(Session& s, const ObjectArgs& a, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(s, a.layer));
  const DocState& parent = *s.active_doc();
  // Taken by value, because the references into the parent are not used once add_document has
  // changed the list of documents.
  const corvanthel_doc::DocId parent_id = parent.doc->id;
  CORVANTHEL_TRY_ASSIGN(const LayerContent::Smart* smart, current_smart(s, id));
  const auto contents = source_bytes(*parent.doc, smart->source);
  // Two things can be missing: the result as a whole, or the bytes inside a result that is there.
  if (!contents || !contents->second)
    return std::unexpected(EngineError::failed(std::string(kNoContents)));
  CORVANTHEL_TRY_ASSIGN(Document child, decode_source(contents->first, *contents->second));
  // Links are looked up by document id, so the child needs one of its own. Opening the same
  // contents twice gives two children with a link each.
  child.id = corvanthel_doc::DocId{corvanthel_doc::next_id()};
  const std::size_t index = s.add_document(std::move(child), std::nullopt);
  const corvanthel_doc::DocId child_id = s.documents[index].doc->id;
  // Keeps at most one link per child, as commit_child takes the first match it finds.
  std::erase_if(s.smart_links, [&](const SmartLink& l) { return l.child == child_id; });
  // The link stores ids and not positions, so it still holds when documents change places in the
  // list.
  s.smart_links.push_back(SmartLink{child_id, parent_id, id});
  return json::Value(json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))},
                                  {"parentLayer", id.value}});
}

Result<json::Value> save_contents_run(Session& s, const json::Value&, const RunCtx& r) {
  if (s.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  // Dereferencing s.active relies on the test above that a document is active. The answer is
  // false, not an error, when the document has no link to a parent.
  CORVANTHEL_TRY_ASSIGN(const bool updated, commit_child(s, *s.active, &r));
  return json::Value(json::Object{{"updated", updated}});
}

// A contents name without its last extension, followed by ".zorvik".
std::string native_contents_name(std::string_view name) {
  // Only the last dot counts: "logo.final.psb" becomes "logo.final.zorvik", and "logo" without a
  // dot becomes "logo.zorvik".
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot)) + ".zorvik";
}

// Whether `source` shows the same contents as `linked` did: a link to the same non-empty path,
// or the very same shared blob (equal bytes in another blob do not count).
bool same_contents(const SmartSource& source, const SmartSource& linked) {
  if (const auto* l = std::get_if<SmartSource::Linked>(&linked.kind)) {
    const auto* other = std::get_if<SmartSource::Linked>(&source.kind);
    // Two links with empty paths do not match, so layers that name no file are not taken for
    // instances of one another.
    return other != nullptr && !l->path.empty() && other->path == l->path;
  }
  // From here on linked must be embedded; std::get throws for another kind.
  const auto& e = std::get<SmartSource::Embedded>(linked.kind);
  const auto* other = std::get_if<SmartSource::Embedded>(&source.kind);
  // Without the null test two embedded sources that both lack a blob would compare equal, null
  // against null.
  return other != nullptr && e.blob != nullptr && other->blob.get() == e.blob.get();
}

// ---- the source commands ----

Result<json::Value> replace_contents_run(Session& s, const ObjectPathArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const std::string path, given_path(a, r));
  // Only a regular file, opened without blocking: a FIFO or a device named here can neither hang
  // the command nor read without end.
  const std::optional<double> memory = memory::machine_memory();
  // The size limit is the machine's memory where that is known, otherwise the largest value the
  // type holds, which amounts to no limit.
  auto read = file_cmds::read_regular_file(
      path, memory ? static_cast<std::uintmax_t>(*memory) : std::numeric_limits<std::uintmax_t>::max(),
      "the file is larger than this computer's memory");
  if (!read)
    return std::unexpected(EngineError::failed(fmt::format("can't read {}: {}", path, read.error())));
  const std::string name = file_cmds::file_name(path);
  // The bytes become constant and shared here, so the edit below stores a pointer to them instead
  // of a second copy.
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
  // Only to prove that the file can be imported; the layer is looked up afterwards.
  CORVANTHEL_TRY(decode_source(name, *bytes));
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(s, a.layer));
  // Reading and decoding are finished by now, so a file that can't be read or imported fails
  // without an edit being started.
  return s.edit(r, "Replace Contents", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    CORVANTHEL_TRY_ASSIGN(LayerContent::Smart * smart, smart_in_edit(doc, id));
    // This blob is newly made, so other layers that shared the old contents keep them and no
    // longer count as instances of this one.
    smart->source.kind = SmartSource::Embedded{name, bytes};
    detach_psd(*doc.layer_mut(id));
    CORVANTHEL_TRY(render_again(doc, id));
    return layer_result(id);
  });
}

Result<json::Value> export_contents_run(Session& s, const ObjectPathArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const std::string path, given_path(a, r));
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(s, a.layer));
  CORVANTHEL_TRY_ASSIGN(const LayerContent::Smart* smart, current_smart(s, id));
  // Reads from the document without editing it, so an export makes no step of its own in
  // session.edit.
  const auto contents = source_bytes(*s.active_doc()->doc, smart->source);
  if (!contents || !contents->second)
    return std::unexpected(EngineError::failed(std::string(kNoContents)));
  CORVANTHEL_TRY(file_cmds::write_file(path, *contents->second));
  // The path is where the bytes went, while fileName is the name the contents carry in the smart
  // object; the two may differ.
  return json::Value(json::Object{
      {"path", path},
      {"fileName", contents->first},
      {"bytes", json::Value(static_cast<std::uint64_t>(contents->second->size()))}});
}

Result<json::Value> relink_run(Session& s, const ObjectPathArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const std::string path, given_path(a, r));
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(s, a.layer));
  return edit_smart(s, r, id, "Relink to File",
                    [&](Document& doc, LayerContent::Smart& smart) -> Result<void> {
                      // Only the path is stored. The file is not opened here, so whether it can be
                      // used shows at the earliest in the render that edit_smart runs next.
                      smart.source.kind = SmartSource::Linked{path};
                      detach_psd(*doc.layer_mut(id));
                      return {};
                    });
}

Result<json::Value> update_modified_run(Session& s, const ObjectArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(s, a.layer));
  return s.edit(r, "Update Modified Content", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    // The source stays as it is; the command consists of the render alone.
    CORVANTHEL_TRY(render_again(doc, id));
    return layer_result(id);
  });
}

Result<json::Value> update_all_run(Session& s, const json::Value&, const RunCtx& r) {
  const DocState* state = s.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // The ids are gathered before the edit and kept by value, so the loop below doesn't depend on
  // pointers from the walk while layers change. Embedded smart objects are left out.
  std::vector<LayerId> linked;
  for (const corvanthel_doc::WalkEntry& entry : state->doc->walk())
    if (const auto* smart = std::get_if<LayerContent::Smart>(&entry.layer->content.kind);
        smart != nullptr && std::holds_alternative<SmartSource::Linked>(smart->source.kind))
      linked.push_back(entry.layer->id);
  // With no linked layers the edit is still run and reports an empty list.
  return s.edit(r, "Update All Modified Content",
                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                  json::Array updated;
                  for (const LayerId id : linked) {
                    // A false answer leaves the layer out of the list, while an error ends the
                    // loop and the command. With linked layers 4, 7 and 9, and false for 7, the
                    // result is 4 and 9.
                    CORVANTHEL_TRY_ASSIGN(const bool rendered, refresh(doc, id));
                    if (rendered) updated.push_back(json::Value(id.value));
                  }
                  return json::Value(json::Object{{"updated", json::Value(std::move(updated))}});
                });
}

Result<json::Value> convert_to_embedded_run(Session& s, const ObjectArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(s, a.layer));
  return edit_smart(s, r, id, "Convert to Embedded",
                    [&](Document& doc, LayerContent::Smart& smart) -> Result<void> {
                      // Not const, so that the name and the bytes can be moved into the new source
                      // below.
                      auto contents = source_bytes(doc, smart.source);
                      if (!contents || !contents->second)
                        return std::unexpected(EngineError::failed("the linked file can't be read"));
                      // Takes over the pointer that source_bytes returned, where via_copy_run
                      // makes a fresh copy of the bytes.
                      smart.source.kind = SmartSource::Embedded{std::move(contents->first),
                                                                std::move(contents->second)};
                      return {};
                    });
}

Result<json::Value> convert_to_linked_run(Session& s, const ObjectPathArgs& a, const RunCtx& r) {
  CORVANTHEL_TRY_ASSIGN(const std::string path, given_path(a, r));
  CORVANTHEL_TRY_ASSIGN(const LayerId id, target_of(s, a.layer));
  // The file is written before the re-render, so it stays on disk when the render then fails.
  return edit_smart(s, r, id, "Convert to Linked",
                    [&](Document& doc, LayerContent::Smart& smart) -> Result<void> {
                      const auto contents = source_bytes(doc, smart.source);
                      if (!contents || !contents->second)
                        return std::unexpected(EngineError::failed(std::string(kNoContents)));
                      // Comes before the source is changed, so a failed write leaves the smart
                      // object with the contents it had.
                      CORVANTHEL_TRY(file_cmds::write_file(path, *contents->second));
                      smart.source.kind = SmartSource::Linked{path};
                      detach_psd(*doc.layer_mut(id));
                      return {};
                    });
}

// The enabled rule of Update All Modified Content.
std::optional<std::string> any_document(const Session& session) {
  // An enabled rule answers with the reason why the command is unavailable, or with nothing when
  // it may run.
  if (session.active_doc() == nullptr) return "no document open";
  return std::nullopt;
}

constexpr std::string_view kSmartObjectsMenu[] = {"Layer", "Smart Objects"};
constexpr std::string_view kFilterMenu[] = {"Filter"};
// An empty path, for a command that is listed in the table but appears on no menu.
constexpr std::span<const std::string_view> kOnNoMenu{};

}  // namespace

// Writes the child document at index back into its parent. False means there was nothing to do, as
// the index is out of range or the document has no link; a closed parent is an error; true means
// the parent was edited and the child marked as saved. A null run gives the edit a default
// context.
Result<bool> commit_child(Session& session, std::size_t index, const RunCtx* run) {
  if (index >= session.documents.size()) return false;
  const corvanthel_doc::DocId child_id = session.documents[index].doc->id;
  const auto link = std::ranges::find(session.smart_links, child_id, &SmartLink::child);
  if (link == session.smart_links.end()) return false;
  // A copy, so that the edit below doesn't depend on an iterator into the session's list of links.
  const SmartLink pairing = *link;
  const auto parent = std::ranges::find_if(
      session.documents, [&](const DocState& d) { return d.doc->id == pairing.parent; });
  if (parent == session.documents.end())
    return std::unexpected(EngineError::failed("the smart object's document was closed"));
  const auto parent_index = static_cast<std::size_t>(parent - session.documents.begin());
  const Document& child = *session.documents[index].doc;
  // Encoding comes before the parent is made active, so a failure here returns with the session
  // unchanged.
  CORVANTHEL_TRY_ASSIGN(std::vector<std::uint8_t> encoded, encode_source(child));
  // One blob serves all the instances. Sharing it is what lets same_contents recognise them as a
  // group at the next save.
  const auto blob = std::make_shared<const std::vector<std::uint8_t>>(std::move(encoded));
  // Copied for the edit below, which needs a name when the old source was a link.
  const std::string child_name = child.name;

  // The parent is edited as the active document would be, with its own history, layer
  // selection and channel view; the session's active document is the same afterwards.
  RunCtx ctx;
  if (run != nullptr) {
    ctx.id = run->id;
    ctx.coalesce = run->coalesce;
  }
  const std::optional<std::size_t> was_active = session.active;
  // From here until the old value is put back there must be no early return, or the session would
  // be left on the parent. That is why the result of the edit is kept in written and tested only
  // after the restore.
  session.active = parent_index;
  auto written = session.edit(ctx, "Edit Contents", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    CORVANTHEL_TRY_ASSIGN(const LayerContent::Smart* linked, smart_in_edit(doc, pairing.layer));
    // A copy, because the loop below overwrites the source of this very layer while others are
    // still to be handled. It also keeps the old blob alive, so its address can't be reused during
    // the comparison.
    const SmartSource before = linked->source;
    const auto* embedded = std::get_if<SmartSource::Embedded>(&before.kind);
    SmartSource next;
    // The new source is embedded even when the old one was a link; the linked file is not written.
    // An embedded "logo.psb" becomes "logo.zorvik", while a link takes its name from the child
    // document.
    next.kind = SmartSource::Embedded{
        native_contents_name(embedded != nullptr ? std::string_view(embedded->file_name)
                                                 : std::string_view(child_name)),
        blob};
    // Found in full before the first one is changed, so that the walk is over when layers are
    // edited and rendered.
    std::vector<LayerId> instances;
    for (const corvanthel_doc::WalkEntry& entry : doc.walk()) {
      const auto* smart = std::get_if<LayerContent::Smart>(&entry.layer->content.kind);
      if (smart == nullptr) continue;
      // The paired layer is accepted by its id, since same_contents refuses an empty path or a
      // null blob even against itself.
      if (entry.layer->id == pairing.layer || same_contents(smart->source, before))
        instances.push_back(entry.layer->id);
    }
    for (const LayerId id : instances) {
      // Looked up again by id for each instance, as the walk gave only read access.
      CORVANTHEL_TRY_ASSIGN(LayerContent::Smart * smart, smart_in_edit(doc, id));
      smart->source = next;
      detach_psd(*doc.layer_mut(id));
      CORVANTHEL_TRY(render_again(doc, id));
    }
    // The value is not used; commit_child looks only at success or failure.
    return json::Value{};
  });
  session.active = was_active;
  if (!written) return std::unexpected(std::move(written.error()));
  DocState& saved = session.documents[index];
  // Reached only after a successful write, so a child whose write failed keeps its old saved
  // revision.
  saved.saved_revision = saved.revision;
  return true;
}

std::optional<std::string> is_smart_child(const Session& session) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return "no document open";
  // The same lookup that commit_child starts with. It doesn't check that the parent is still open;
  // in that case the command stays enabled and commit_child reports the closed document.
  if (std::ranges::find(session.smart_links, state->doc->id, &SmartLink::child) ==
      session.smart_links.end())
    return "this document isn't smart object contents";
  return std::nullopt;
}

std::vector<CommandSpec> specs() {
  const auto no = std::nullopt;
  using params::typed_run;
  // The list that kObjectFields reads its declaration from, so the grammar text and the parsing of
  // these commands can't drift apart.
  const auto& only_layer = filter_decls::kLayerOnly;
  // Entries marked kDeclared carry a parameter list, while Save Contents and Update All Modified
  // Content have none and write their grammar text out. The has_linked rule stands on the commands
  // that need a linked source, has_smart on those that take either kind.
  std::vector<CommandSpec> out = {
      {"layer.smartObjects.convertToSmartObject", "Convert to Smart Object", kSmartObjectsMenu,
       kDeclared, convertible, typed_run<kObjectFields, convert_run>, no, true, only_layer},
      {"filter.convertForSmartFilters", "Convert for Smart Filters", kFilterMenu, kDeclared,
       not_smart, typed_run<kObjectFields, convert_run>, no, true, only_layer},
      {"layer.smartObjects.newSmartObjectViaCopy", "New Smart Object via Copy", kSmartObjectsMenu,
       kDeclared, has_smart, typed_run<kObjectFields, via_copy_run>, no, true, only_layer},
      {"layer.smartObjects.rasterize", "Rasterize", kSmartObjectsMenu, kDeclared, has_smart,
       typed_run<kObjectFields, rasterize_run>, no, true, only_layer},
      {"layer.smartObjects.editContents", "Edit Contents", kSmartObjectsMenu, kDeclared, has_smart,
       typed_run<kObjectFields, edit_contents_run>, no, true, only_layer,
       "\u2192 opens the contents as a new document; saving (layer.smartObjects.saveContents) or "
       "closing it updates the smart object"},
      {"layer.smartObjects.saveContents", "Save Contents", kOnNoMenu,
       "{} (in an Edit Contents document)", is_smart_child, save_contents_run, no, true},
      {"layer.smartObjects.replaceContents", "Replace Contents\u2026", kSmartObjectsMenu,
       kDeclared, has_smart, typed_run<kObjectPathFields, replace_contents_run>, no, true,
       kLayerAndPath},
      {"layer.smartObjects.exportContents", "Export Contents\u2026", kSmartObjectsMenu, kDeclared,
       has_smart, typed_run<kObjectPathFields, export_contents_run>, no, true, kLayerAndPath},
      {"layer.smartObjects.relinkToFile", "Relink to File\u2026", kSmartObjectsMenu, kDeclared,
       has_smart, typed_run<kObjectPathFields, relink_run>, no, true, kLayerAndPath},
      {"layer.smartObjects.updateModifiedContent", "Update Modified Content", kSmartObjectsMenu,
       kDeclared, has_linked, typed_run<kObjectFields, update_modified_run>, no, true, only_layer},
      {"layer.smartObjects.updateAllModifiedContent", "Update All Modified Content",
       kSmartObjectsMenu, "{}", any_document, update_all_run, no, true},
      {"layer.smartObjects.convertToLayers", "Convert to Layers", kSmartObjectsMenu, kDeclared,
       has_smart, unpack::convert_to_layers, no, true, only_layer,
       "(contents unpacked at the placement: one layer, or a group named after the smart object; "
       "smart filters are discarded)"},
      {"layer.smartObjects.convertToEmbedded", "Convert to Embedded", kSmartObjectsMenu, kDeclared,
       has_linked, typed_run<kObjectFields, convert_to_embedded_run>, no, true, only_layer},
      {"layer.smartObjects.convertToLinked", "Convert to Linked\u2026", kSmartObjectsMenu,
       kDeclared, has_smart, typed_run<kObjectPathFields, convert_to_linked_run>, no, true,
       kLayerAndPath, "(writes the contents there)"},
  };
  // The smart-filter commands are appended last, so callers get both groups in one table.
  for (CommandSpec& spec : filter_specs()) out.push_back(spec);
  return out;
}

}  // namespace corvanthel_engine::smart_cmds
