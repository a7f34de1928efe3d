// The Layer Style dialog's live preview: the commands OK would send, run in a private session on
// a copy of the document, keyed by a hash of the form entries the picture depends on; and the
// canvas's slot that keeps the last such picture.
#include <string>
#include <utility>
#include <variant>

#include "corvanthel_compose/layer_bounds.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/cpu_canvas.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "dialogs/layer_style/form_fields.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::layer_style {

namespace {

// display_doc finds the open dialog's form, hashes it and mixes in the document's revision to get
// a key. If the stored slot has that key its document is returned again; otherwise
// preview_document runs the planned commands in a session of its own and the slot is replaced. A
// failed build is stored under its key as well, so the same form is not tried again until the form
// or the document changes. The hash is 64-bit FNV-1a, starting from this value.
constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kPrime = 0x100000001b3ull;

// Each byte is mixed in before the multiplication, as FNV-1a requires, and the product wraps
// modulo 2^64. Reading the bytes as unsigned keeps values from 128 up from being sign-extended.
void feed(std::uint64_t& h, std::string_view bytes) {
  for (const unsigned char b : bytes) h = (h ^ b) * kPrime;
}

// Entries that steer just the dialog, such as "selected" or "__preview", stay out, so turning to
// another page does not rebuild the picture.
bool hashed(std::string_view key) {
  if (key == "layer" || key == "p:") return true;
  if (key.size() >= 3 &&
      (key.starts_with("on:") || key.starts_with("p:") || key.starts_with("fx:")))
    return true;
  return key.size() >= 5 && key.starts_with("rows:");
}

// One command in the private session, its job waited for; the error's text on failure.
std::optional<std::string> run_private(corvanthel_engine::Session& session, const Step& step) {
  auto dispatched = session.dispatch(step.id, step.params, false);
  if (!dispatched) return to_string(dispatched.error());
  if (const auto* job = std::get_if<corvanthel_engine::Job>(&*dispatched)) {
    // The next command builds on this one's result, so a command that became a job has to finish
    // first.
    auto waited = session.wait_job(job->id);
    (void)session.poll_jobs();
    if (!waited) return to_string(waited.error());
  }
  return std::nullopt;
}

// The most previews of one revision whose areas are kept.
constexpr std::size_t kKeptAreas = 64;

// Where a preview of the styled layer can differ from the document: the layer's own bounds grown
// by the larger reach of the effects of either; none when the layer is not found.
std::optional<corvanthel_geom::Rect> styled_area(const corvanthel_doc::Document& stored,
                                                 const corvanthel_doc::Document& shown,
                                                 const json::Object& form) {
  const widgets::FormRead read(form, form_fields::kStyleFields);
  const json::Value* id = read->layer;
  // initial_fields stores the id as an unsigned number; another kind of value means no layer can
  // be looked up.
  if (id == nullptr || id->kind() != json::Kind::UInt) return std::nullopt;
  const corvanthel_doc::Layer* layer = stored.layer(corvanthel_doc::LayerId{id->as_uint()});
  if (layer == nullptr) return std::nullopt;
  const corvanthel_geom::Rect canvas{0, 0, std::int32_t(stored.size.width),
                                     std::int32_t(stored.size.height)};
  const corvanthel_geom::Rect r = corvanthel_compose::layer_bounds(*layer, canvas);
  // Returned without growing: an empty area says nothing can differ, while none says the area is
  // not known.
  if (r.is_empty()) return r;
  // Taking the larger reach covers a removed effect as well as a new one. Bounds from 10 to 50
  // with reaches of 5 before and 20 now give -10 to 70.
  const std::int32_t reach =
      std::max(canvas::effect_reach(stored.layers), canvas::effect_reach(shown.layers));
  using corvanthel_geom::saturating_add;
  // Saturating, so that a large reach stops at the 32-bit limits and does not wrap to the other
  // side.
  return corvanthel_geom::Rect{saturating_add(r.x0, -reach), saturating_add(r.y0, -reach),
                               saturating_add(r.x1, reach), saturating_add(r.y1, reach)};
}

// The pointer leads into the dialog's own fields and is good until the list of dialogs changes.
const json::Object* previewing_form(const DocumentsView& c) {
  for (const Dialog& d : c.ui.ui_state.dialogs)
    if (d.kind == DialogKind::LayerStyle) return &d.fields;
  return nullptr;
}

}  // namespace

// Keys are hashed along with values, so moving a value to another row changes the result.
std::uint64_t preview_hash(const json::Object& form) {
  std::uint64_t h = kOffsetBasis;
  for (const auto& [key, value] : form) {
    if (!hashed(key)) continue;
    feed(h, key);
    feed(h, json::write_compact(value));
  }
  return h;
}

// Gives the same hash as the overload above but compares the form with the entries kept from last
// time first, which saves writing them out as text when nothing changed.
std::uint64_t preview_hash(const json::Object& form, KeptHash& kept) {
  if (kept.valid) {
    std::size_t i = 0;
    bool same = true;
    for (const auto& [key, value] : form) {
      if (!hashed(key)) continue;
      // The length test comes first, since the form may have more hashed entries than were kept
      // and the index would run past the end.
      if (i == kept.entries.size() || kept.entries[i].first != key ||
          !(kept.entries[i].second == value)) {
        same = false;
        break;
      }
      ++i;
    }
    // Catches removed entries: with five kept and four left in the form the loop finds no
    // difference, but i stops at 4.
    if (same && i == kept.entries.size()) return kept.hash;
  }
  kept.entries.clear();
  for (const auto& [key, value] : form)
    if (hashed(key)) kept.entries.emplace_back(key, value);
  kept.hash = preview_hash(form);
  kept.valid = true;
  return kept.hash;
}

// The revision makes an unchanged form give a new key once the document changes. The top bit is
// forced on, so a key is never zero.
std::uint64_t cache_key(std::uint64_t hash, std::uint64_t revision) {
  return (hash ^ (revision * 0x1e3779b97f4a7c15ull)) | 0x8000000000000000ull;
}

corvanthel_base::Expected<corvanthel_doc::Document, std::string> preview_document(
    const corvanthel_doc::Document& document, std::span<const corvanthel_doc::Pattern> patterns,
    const json::Object& form) {
  // Lives for this call alone. A command that fails halfway needs no undoing here, unlike in
  // confirm, because the session is thrown away.
  corvanthel_engine::Session session;
  if (!patterns.empty())
    corvanthel_engine::pattern_cmds::attach_group(
        session, "Library", std::vector<corvanthel_doc::Pattern>(patterns.begin(), patterns.end()));
  (void)session.add_document(document, std::nullopt);
  auto planned = steps(form);
  if (!planned) return std::unexpected(std::move(planned.error()));
  for (const Step& step : *planned)
    if (auto failed = run_private(session, step)) return std::unexpected(std::move(*failed));
  const corvanthel_engine::DocState* state = session.active_doc();
  if (state == nullptr || !state->doc) return std::unexpected(std::string("no preview document"));
  // Copied out before the session and its state are destroyed.
  return *state->doc;
}

std::optional<Shown> display_doc(const DocumentsContext& c, std::size_t index) {
  const json::Object* form = previewing_form(c);
  if (form == nullptr) {
    // With the dialog closed the slot is emptied, which lets go of the preview document it held.
    corvanthel_ui::layer_style::preview_slot(c.ui).reset();
    return std::nullopt;
  }
  if (!c.docs.engine.active || *c.docs.engine.active != index ||
      index >= c.docs.engine.documents.size())
    return std::nullopt;
  // Compares an optional: a missing flag is not equal to false, so the preview runs unless it was
  // switched off.
  if (widgets::FormRead(*form, form_fields::kStyleFields)->preview == false) return std::nullopt;
  const corvanthel_engine::DocState& state = c.docs.engine.documents[index];
  if (!state.doc) return std::nullopt;
  std::optional<PreviewSlot>& slot = corvanthel_ui::layer_style::preview_slot(c.ui);
  KeptHash no_hash;
  // A reference into the slot when there is one, so that the hash call updates the kept entries in
  // place.
  KeptHash& kept_hash = slot ? slot->form_hash : no_hash;
  const std::uint64_t key = cache_key(preview_hash(*form, kept_hash), state.revision);
  if (!slot || slot->key != key) {
    PreviewSlot made;
    made.key = key;
    made.revision = state.revision;
    made.form_hash = std::move(kept_hash);
    // Areas were measured against one revision of the document, so they carry over while the form
    // changes and are dropped when the document does.
    if (slot && slot->revision == state.revision) made.areas = std::move(slot->areas);
    auto built = preview_document(
        *state.doc, corvanthel_engine::edit_menu_cmds::library_patterns(c.docs.engine), *form);
    if (built) {
      made.document = std::make_shared<const corvanthel_doc::Document>(std::move(*built));
      if (const auto area = styled_area(*state.doc, *made.document, *form)) {
        // Drops the oldest area once 64 are held, so a long drag of a slider does not grow the
        // list without end.
        if (made.areas.size() >= kKeptAreas) made.areas.erase(made.areas.begin());
        made.areas.emplace_back(key, *area);
      }
    } else {
      made.error = std::move(built.error());
    }
    // Assigned last, because the kept hash and the areas above were still being taken from the old
    // slot.
    slot = std::move(made);
  }
  if (!slot->document) return std::nullopt;
  return Shown{slot->document, key,
               [areas = slot->areas](std::uint64_t other) -> std::optional<corvanthel_geom::Rect> {
                 // Searches a copy of the areas, so the function still works after the slot is
                 // replaced. An unknown key gives none.
                 for (const auto& [k, r] : areas)
                   if (k == other) return r;
                 return std::nullopt;
               }};
}

// Both overloads must use the same slot name, or the const one would look at a different slot from
// the one display_doc fills.
std::optional<PreviewSlot>& preview_slot(AppInterface& ui) {
  return ui.open_rows.slot<PreviewSlot>("layer.layerStyle.blendingOptions");
}
const std::optional<PreviewSlot>& preview_slot(const AppInterface& ui) {
  return ui.open_rows.slot<PreviewSlot>("layer.layerStyle.blendingOptions");
}

}  // namespace corvanthel_ui::layer_style
