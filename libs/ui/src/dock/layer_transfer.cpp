/*
 * Carries layers from one open document to another by dragging. A transfer starts through begin,
 * or in over_tab when a running move drag reaches another document's tab, and is kept in the
 * context's temporary data until it is dropped or cleared. over_tab switches to the tab under the
 * pointer, document_area draws the label and handles the release over a document, and both finish
 * through drop. drop_params works out the placement, and the layer.copyToDocument command does the
 * copying.
 */
#include "corvanthel_ui/layer_transfer.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::layer_transfer {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_doc::LayerId;

namespace {

const uik::Id kTransferKey = uik::Id::from("layer-transfer");

// The tab index of the open document with id `id`.
std::optional<std::size_t> tab_of(const corvanthel_engine::Session& engine,
                                  corvanthel_doc::DocId id) {
  // A transfer remembers its source by document id and looks up the index when needed, so it still
  // finds the right document if tabs shift during the drag. Slots without a document are passed
  // over, and nullopt means the source is no longer open.
  const auto& docs = engine.documents;
  for (std::size_t i = 0; i < docs.size(); ++i)
    if (docs[i].doc && docs[i].doc->id == id) return i;
  return std::nullopt;
}

// A Move Tool drag of layers on the active document, with no guide, transform or floating
// selection in play, that a tab can turn into a transfer of the active layer.
bool transferable_move(const DocumentsView& view) {
  const canvas::Gestures& g = view.ui.gestures;
  if (!g.drag || !g.move.active || g.drag->kind != canvas::kToolGesture ||
      !tools::spec(g.drag->tool).has(tools::kMovesLayers))
    return false;
  if (view.ui.guide_drag || view.ui.ui_state.transform) return false;
  const corvanthel_engine::DocState* state = view.docs.engine.active_doc();
  if (state == nullptr || !state->active_layer()) return false;
  // A floating selection counts only while its revision equals the document's; one from an earlier
  // revision does not block the transfer.
  return !(state->floating && state->floating_revision == state->revision);
}

// Ends the Move drag without moving: its preview goes, and the copy it made on the way (its only
// change to the document so far) is undone.
void cancel_move(const EditContext& c) {
  canvas::Gestures& g = c.ui.gestures;
  g.drag.reset();
  g.live.reset();
  g.trail.reset();
  // Taken out before the move state is reset on the next line, which would erase the record of the
  // copy. The undo acts on the engine's session, so it has to happen while the source is still the
  // active document.
  const auto made = std::exchange(g.move.copy_made, std::nullopt);
  g.move = {};
  if (made && made->first) (void)c.docs.engine.undo();
}

}  // namespace

// Stores a transfer, replacing any earlier one, and returns false without an active document or
// layer. start is the document point where a move drag began; with it, drop_params sends an offset
// instead of a position.
bool begin(const corvanthel_engine::Session& session, uik::Context& ctx, LayerId layer,
           std::optional<std::array<double, 2>> start) {
  const auto* state = session.active_doc();
  if (state == nullptr || !state->active_layer()) return false;
  const LayerId active = *state->active_layer();
  const auto& selected = state->selected_layers();
  const auto has = [&](LayerId id) { return std::ranges::find(selected, id) != selected.end(); };
  Transfer t;
  t.start = start;
  // Dragging the active layer, or a selected one while the active layer is selected too, takes the
  // whole selection. With A and B selected and A active, dragging B carries both, while dragging C
  // carries C alone.
  if (layer == active || (has(active) && has(layer))) {
    t.layers = selected;
  }
  // Covers a layer outside the selection as well as an empty selection, so a stored transfer has
  // at least one layer.
  if (t.layers.empty()) t.layers = {layer};
  if (t.layers.size() > 1) {
    t.label =
        i18n::fmt(i18n::trn(i18n::Lang::current(), t.layers.size(), "{n} layer", "{n} layers"),
                  {{"n", std::to_string(t.layers.size())}});
  } else if (const corvanthel_doc::Layer* l = state->doc->layer(t.layers[0])) {
    t.label = l->name;
  }
  t.source = state->doc->id;
  ctx.data().insert_temp(kTransferKey, std::move(t));
  return true;
}

std::optional<Transfer> get(uik::Context& ctx) {
  return ctx.data().get_temp<Transfer>(kTransferKey);
}

void clear(uik::Context& ctx) { ctx.data().remove<Transfer>(kTransferKey); }

// Draws the label in a box to the right of the pointer on the tooltip layer. The text starts 8
// points in and 4 down from the box corner, which matches the 16 and 8 points added to its size.
void ghost(uik::Context& ctx, const std::string& text, float x, float y) {
  const Tokens t = Tokens::get(ctx);
  const uik::Painter p =
      ctx.layer_painter(uik::LayerId{uik::Order::Tooltip, uik::Id::from("layer-transfer-ghost")});
  const auto g = p.layout_no_wrap(text, {12.0f, uik::FontFamily::proportional()}, t.text);
  const uik::Rect box =
      uik::Rect::from_min_size({x + 12.0f, y - 10.0f}, {g->size().x + 16.0f, g->size().y + 8.0f});
  p.rect_filled(box, {}, t.surface_bg.gamma_multiply(0.95f));
  p.rect_stroke(box, {}, {1.0f, t.border});
  p.galley({x + 20.0f, y - 6.0f}, g, t.text);
}

// Gives the pointer position only while a transfer is running or a move drag could become one, so
// tabs can ignore the pointer otherwise.
std::optional<uik::Vec2> pointer_if_armed(uik::Context& ctx, const DocumentsView& view) {
  const std::optional<uik::Vec2> pos = ctx.input().pointer.pos;
  if (!pos || (!get(ctx) && !transferable_move(view))) return std::nullopt;
  return pos;
}

// Handles the pointer resting on a tab during a drag and returns true only if that changed the
// active document. A tab index out of range or without a document is ignored.
bool over_tab(const EditContext& c, uik::Context& ctx, std::size_t tab) {
  auto& engine = c.docs.engine;
  if (tab >= engine.documents.size() || !engine.documents[tab].doc) return false;
  if (!get(ctx)) {
    // A move drag over its own document's tab stays an ordinary move; only another tab turns it
    // into a transfer.
    if (!transferable_move(c) || engine.active == tab) return false;
    // Read before cancel_move, which resets the drag that holds it.
    const std::array<double, 2> start = c.ui.gestures.drag->start;
    cancel_move(c);
    // Looked up again because undoing the copy may have changed the active layer.
    const corvanthel_engine::DocState* state = engine.active_doc();
    if (state == nullptr || !state->active_layer() ||
        !begin(engine, ctx, *state->active_layer(), start))
      return false;
  }
  const bool activated = engine.active != tab;
  engine.active = tab;
  // A release on the tab itself has no point in the document, so the drop goes without a position
  // and drop_params decides about centring.
  if (ctx.input().pointer.any_released()) drop(c, ctx, tab, std::nullopt);
  return activated;
}

// Ends the transfer and copies its layers to the target tab. Nothing is copied if the source has
// been closed, the target has no document, or both are the same.
void drop(const EditContext& c, uik::Context& ctx, std::size_t target,
          std::optional<std::array<double, 2>> at) {
  const std::optional<Transfer> t = get(ctx);
  if (!t) return;
  // Cleared before the checks, so no outcome leaves the transfer armed for a second drop; t is a
  // copy and stays usable.
  clear(ctx);
  const auto& docs = c.docs.engine.documents;
  const std::optional<std::size_t> source = tab_of(c.docs.engine, t->source);
  if (!source || target >= docs.size() || !docs[target].doc) return;
  const auto size = [&](std::size_t i) {
    return std::array<std::uint32_t, 2>{docs[i].doc->size.width, docs[i].doc->size.height};
  };
  const auto params = drop_params(*t, *source, target, at, ctx.input().modifiers.shift,
                                  size(*source), size(target));
  if (!params) return;
  if (auto result = c.door.run("layer.copyToDocument", *params); !result) {
    c.ui.ui_state.status = result.error().message;
    c.ui.ui_state.status_error = true;
  }
}

void document_area(const EditContext& c, uik::Context& ctx,
                   std::optional<std::pair<std::size_t, std::array<double, 2>>> under) {
  const std::optional<Transfer> t = get(ctx);
  if (!t) return;
  const auto& pointer = ctx.input().pointer;
  const std::optional<std::size_t> source = tab_of(c.docs.engine, t->source);
  if (pointer.primary_down() && !pointer.any_released()) {
    // The label and cursor appear only once another document is in front. If the source has been
    // closed, source is empty and compares unequal, so the label is still drawn.
    if (pointer.pos && c.docs.engine.active != source) {
      ghost(ctx, t->label, pointer.pos->x, pointer.pos->y);
      // The toolkit's window systems offer no copy cursor; the closed hand says "carrying".
      ctx.set_cursor_icon(uik::CursorIcon::Grabbing);
    }
    return;
  }
  // A release over a document other than the source drops there, at the point under the pointer.
  if (pointer.any_released() && under && under->first != source) {
    drop(c, ctx, under->first, under->second);
    return;
  }
  // Reached on a release over the source or outside any document, and also when the button is up
  // without a release being seen. The transfer is then given up.
  clear(ctx);
}

// Builds the command's parameters, or gives nullopt when source and target are the same tab.
// Exactly one placement key is sent: "offset", "at" or "center".
std::optional<json::Value> drop_params(const Transfer& t, std::size_t source, std::size_t target,
                                       std::optional<std::array<double, 2>> at, bool shift,
                                       std::array<std::uint32_t, 2> source_size,
                                       std::array<std::uint32_t, 2> target_size) {
  if (source == target) return std::nullopt;
  json::Array ids;
  for (const LayerId id : t.layers) ids.emplace_back(id.value);
  json::Object p{{"document", std::uint64_t(target)},
                 {"source", std::uint64_t(source)},
                 {"layers", std::move(ids)}};
  if (at && !shift) {
    if (t.start) {
      // Offsets are rounded to whole pixels: from 10.2 to 25.9 is 15.7 and so 16. A difference
      // that is not finite becomes an empty value, as it cannot be converted to an integer.
      const auto whole = [](double v) -> json::Value {
        return std::isfinite(v) ? json::Value(std::int64_t(std::round(v))) : json::Value();
      };
      p["offset"] = json::Array{whole((*at)[0] - (*t.start)[0]), whole((*at)[1] - (*t.start)[1])};
    } else {
      p["at"] = json::Array{(*at)[0], (*at)[1]};
    }
  } else {
    // Without a position, or with Shift held, the pointer does not decide the place: centring is
    // requested if the two documents differ in size and not if they are equal.
    p["center"] = source_size != target_size;
  }
  return json::Value(std::move(p));
}

}  // namespace corvanthel_ui::layer_transfer
