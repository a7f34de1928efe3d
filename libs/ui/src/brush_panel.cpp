/*
 * Turns brush edits and preset picks into commands run through the edit context, so that a drag
 * ends in one "tools.setBrush" instead of one per frame. While a pointer button is down the edited
 * settings wait in the context's temporary data, where editing finds them for the next frame;
 * commit_gesture puts them there and runs the command after the release. A command that fails
 * leaves its message in the status line.
 */
#include "corvanthel_ui/brush_panel.hpp"

#include <optional>
#include <utility>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_engine/brush_patch.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_paint::brush::BrushSettings;

namespace {

// Where the edit of a gesture in progress waits for its end.
uik::Id pending_key() { return uik::Id::from("brush-panel-pending"); }

void report(const EditContext& c, const CommandResult& done) {
  if (done) return;
  c.ui.ui_state.status = done.error().message;
  c.ui.ui_state.status_error = true;
}

}  // namespace

namespace brush_picker {

std::optional<Pick> body(uik::Ui&, std::span<const corvanthel_paint::brush::BrushPreset>,
                         const BrushSettings&) {
  return std::nullopt;
}

void apply(const EditContext& c, const Pick& pick) {
  report(c,
         std::visit(corvanthel_base::overloaded{
                        [&](const ChosePreset& p) {
                          return c.door.run("tools.setBrush", json::Object{{"preset", p.name}});
                        },
                        [&](const SaveCurrent& s) {
                          return c.door.run("brush.presets.save", json::Object{{"name", s.name}});
                        }},
                    pick));
}

void settings_toggle(const ToolMenuContext&, uik::Ui&) {}

}  // namespace brush_picker

namespace brush_panel {

BrushSettings editing(uik::Context& ctx, const BrushSettings& current) {
  if (auto pending = ctx.data().get_temp<BrushSettings>(pending_key())) return std::move(*pending);
  return current;
}

// `before` has to be the brush in force, not the result of editing: on the release frame the
// waiting copy would equal `after`, and the edit would be dropped.
void commit_gesture(const EditContext& c, uik::Context& ctx, const BrushSettings& before,
                    const BrushSettings& after) {
  // A drag that returns to its starting value must also forget the waiting copy, or editing would
  // keep handing out the old one.
  if (after == before) {
    ctx.data().remove<BrushSettings>(pending_key());
    return;
  }
  if (ctx.input().pointer.any_down()) {
    ctx.data().insert_temp(pending_key(), after);
    return;
  }
  // Removed before the command runs, so that after a failure the panel shows the brush in force
  // again.
  ctx.data().remove<BrushSettings>(pending_key());
  json::Value patch = corvanthel_engine::brush_cmds::brush_patch(before, after);
  if (patch.is_object() && patch.as_object().empty()) return;
  report(c, c.door.run("tools.setBrush", json::Object{{"brush", std::move(patch)}}));
}

}  // namespace brush_panel

}  // namespace corvanthel_ui
