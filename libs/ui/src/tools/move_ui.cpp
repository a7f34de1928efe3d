/*
 * Shows layers in their moved place during a drag without changing the document, then makes the
 * move as one command. On each call, shown reads the offset from drag_offset, builds a translated
 * copy when the offset is new, and hands it to the canvas under a key of its own. finish runs
 * layer.translate and, if the newest copy already shows the result, relabels what the canvases
 * hold as the new revision. The MovePreview in ui.rows links the two, so finish can reuse only
 * what shown last made.
 */
#include "corvanthel_ui/move_ui.hpp"

#include <cmath>
#include <utility>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/tool_events.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::move_ui {

namespace {

// A whole-pixel offset held to the bound and cut toward zero; none when not finite.
std::optional<std::int32_t> held_offset(double v) {
  // This has to come first: clamp lets NaN through, and turning NaN into an integer is undefined.
  // A finite -2.7 becomes -2.
  if (!std::isfinite(v)) return std::nullopt;
  return std::int32_t(std::trunc(std::clamp(v, -kOffsetBound, kOffsetBound)));
}

// What each preview of `cache` changed on the stored document, grown by how far the layers'
// effects reach; none for a key of no preview of the cache.
std::function<std::optional<corvanthel_geom::Rect>(std::uint64_t)> preview_changes(
    const MovePreview& cache) {
  const std::int32_t reach = cache.snapshot ? canvas::effect_reach(cache.snapshot->layers) : 0;
  std::vector<std::optional<corvanthel_geom::Rect>> changed;
  changed.reserve(cache.changed.size());
  for (const auto& r : cache.changed) {
    using corvanthel_geom::saturating_add;
    // Missing and empty areas are passed on as they are; grown by the reach, an empty one would
    // become a real area.
    if (!r || r->is_empty()) {
      changed.push_back(r);
      continue;
    }
    changed.push_back(
        corvanthel_geom::Rect{saturating_add(r->x0, -reach), saturating_add(r->y0, -reach),
                              saturating_add(r->x1, reach), saturating_add(r->y1, reach)});
  }
  // Relies on preview_key giving consecutive keys for consecutive numbers. With a base of 7 and
  // three previews, the keys of 8, 9 and 10 lead to entries 0, 1 and 2. The function owns its
  // list, so it stays usable after the cache is reset.
  return [first = preview_key(cache.base + 1),
          changed = std::move(changed)](std::uint64_t key) -> std::optional<corvanthel_geom::Rect> {
    // The lower bound is tested first because the unsigned subtraction would wrap round.
    if (key < first || key - first >= changed.size()) return std::nullopt;
    return changed[key - first];
  };
}

}  // namespace

// Gives none when the drag is not moving layers: during a transform, a guide drag, another kind of
// gesture or with another tool.
std::optional<std::array<std::int32_t, 2>> drag_offset(const AppInterface& ui) {
  const auto& drag = ui.gestures.drag;
  if (!drag || drag->kind != canvas::kToolGesture || ui.ui_state.transform || ui.guide_drag ||
      !tools::spec(drag->tool).has(tools::kMovesLayers))
    return std::nullopt;
  const auto end = drag->end();
  const auto dx = held_offset(canvas::nearest(end[0] - drag->start[0]));
  const auto dy = held_offset(canvas::nearest(end[1] - drag->start[1]));
  if (!dx || !dy) return std::nullopt;
  return std::array<std::int32_t, 2>{*dx, *dy};
}

std::optional<canvas::ShownInstead> shown(AppInterface& ui, const AppDocuments& docs,
                                          std::size_t index) {
  const corvanthel_engine::Session& engine = docs.engine;
  std::optional<MovePreview>& cache = move_ui::move_preview(ui);
  const auto offset = drag_offset(ui);
  const corvanthel_engine::DocState* state = engine.active_doc();
  if (!offset || state == nullptr) {
    // Ends the preview once no layer drag is left or no document is active.
    cache.reset();
    return std::nullopt;
  }
  if (!engine.active || *engine.active != index) return std::nullopt;
  const std::uint64_t id = state->doc->id.value;
  // A preview holds for one document at one revision. The new base is the number of previews made
  // so far, so numbers, and the keys made from them, go on from earlier drags instead of starting
  // over.
  if (!cache || cache->doc != id || cache->revision != state->revision)
    cache = MovePreview{{}, {}, id, state->revision, nullptr, move_ui::move_previews_made(ui)};
  // At no offset the document itself is right, so nothing is shown in its place, but the cache is
  // kept for the rest of the drag.
  if ((*offset)[0] == 0 && (*offset)[1] == 0) return std::nullopt;
  if (cache->offsets.empty() || cache->offsets.back() != *offset) {
    auto made = corvanthel_engine::layer_move::translated(engine, (*offset)[0], (*offset)[1]);
    // The offset is stored even when the translation failed, so the same offset is not tried again
    // on the next call. offsets and changed must grow together, since one number stands for an
    // entry in both.
    cache->offsets.push_back(*offset);
    if (made) {
      cache->changed.push_back(made->changed);
      cache->snapshot = std::make_shared<const corvanthel_doc::Document>(std::move(made->doc));
    } else {
      cache->changed.emplace_back(std::nullopt);
      cache->snapshot.reset();
    }
    move_ui::move_previews_made(ui) = cache->base + cache->offsets.size();
  }
  if (!cache->snapshot) return std::nullopt;
  return canvas::ShownInstead{cache->snapshot, preview_key(cache->base + cache->offsets.size()),
                              preview_changes(*cache)};
}

void finish(const GestureContext& c, double dx, double dy) {
  // Taking the preview out first means that every return below leaves none behind.
  std::optional<MovePreview> preview = std::exchange(move_ui::move_preview(c.ui), std::nullopt);
  const auto x = held_offset(dx), y = held_offset(dy);
  // The newest copy counts only if it was made for the very offset now being applied; otherwise
  // the command still runs, but nothing is relabelled.
  const bool kept = preview && preview->snapshot && !preview->offsets.empty() && x && y &&
                    preview->offsets.back() == std::array<std::int32_t, 2>{*x, *y};
  if (!kept) preview.reset();
  if (dx == 0 && dy == 0) return;
  const auto* before = c.docs.engine.active_doc();
  // Worked out before the command runs, because the command changes the revision.
  const bool same_revision = before && preview && before->doc->id.value == preview->doc &&
                             before->revision == preview->revision;
  const auto moved = c.door.run(
      "layer.translate",
      corvanthel_base::json::Object{{"dx", canvas::number(dx)}, {"dy", canvas::number(dy)}});
  if (!moved) {
    c.ui.ui_state.status = moved.error().message;
    c.ui.ui_state.status_error = true;
    return;
  }
  // The command made, in one step from the revision the preview was made on, what the newest
  // copy shows: the textures that show that copy show the moved document.
  const auto* after = c.docs.engine.active_doc();
  if (!same_revision || after == nullptr || after->doc->id.value != preview->doc ||
      after->revision != preview->revision + 1)
    return;
  const std::uint64_t key = preview_key(preview->base + preview->offsets.size());
  c.cpu_canvas.variant_as_document(preview->doc, preview->revision, key, after->revision);
  if (c.gpu == nullptr) return;
  const auto it = c.gpu->shown.find(preview->doc);
  if (it == c.gpu->shown.end()) return;
  gpu_canvas::GpuCanvas::Shown& e = it->second;
  // The entry is relabelled only if it shows exactly this copy over the old revision with no live
  // token; otherwise it is left alone.
  if (e.revision != preview->revision || e.shown_key != key || e.live_token != 0) return;
  e.revision = after->revision;
  // XOR with the same value twice cancels out, so this takes the preview's key back out of the
  // mixed key and leaves the plain one.
  e.key ^= key;
  e.shown_key = 0;
}

// The preview is kept in ui.rows under a name, so both overloads must use the same name and type
// to reach the same value.
std::optional<MovePreview>& move_preview(AppInterface& ui) {
  return ui.rows.row<std::optional<MovePreview>>("move_preview");
}
const std::optional<MovePreview>& move_preview(const AppInterface& ui) {
  return ui.rows.row<std::optional<MovePreview>>("move_preview");
}
// A running total over all drags. Unlike the preview, it is not cleared by shown or finish, which
// keeps the preview numbers from repeating.
std::uint64_t& move_previews_made(AppInterface& ui) {
  return ui.rows.row<std::uint64_t>("move_previews_made");
}
const std::uint64_t& move_previews_made(const AppInterface& ui) {
  return ui.rows.row<std::uint64_t>("move_previews_made");
}

}  // namespace corvanthel_ui::move_ui
