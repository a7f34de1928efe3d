/*
 * Lists the layers found at a document point in a popup and selects the one clicked. open queries
 * the engine through layers_at and stores ids, names and the anchor in the UI state; show then
 * draws that stored menu on each call until a choice, Escape or a press outside clears it. The
 * stored menu is the only sign that the popup is open, so closing it means resetting that value.
 * pick_list reports a click through an output argument, and show acts on it after drawing is
 * finished.
 */
#include "corvanthel_ui/layer_pick_ui.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"

namespace corvanthel_ui::layer_pick_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_doc::LayerId;

namespace {
const uik::Id kPickMenuId = uik::Id::from("layer-pick-menu");
// Upper limit for the list width, and the least width at which pick_list cuts names before
// measuring them.
constexpr float kMaxListWidth = 360.0f;
}  // namespace

// Asks the engine for the layers at a point and returns them in the order of its answer. A
// position that is not finite, a failed command or job, and an answer of another shape all give an
// empty list, which open treats as nothing to show.
std::vector<Candidate> layers_at(corvanthel_engine::Session& session, double x, double y) {
  std::vector<Candidate> out;
  if (!std::isfinite(x) || !std::isfinite(y)) return out;
  auto d = session.dispatch("layer.pickAt", json::Object{{"x", x}, {"y", y}, {"list", true}}, true);
  if (!d) return out;
  json::Value result;
  // The dispatch either finished at once or started a job. The job is waited for here, so callers
  // get the list in the same call.
  if (const auto* job = std::get_if<corvanthel_engine::Job>(&*d)) {
    auto waited = session.wait_job(job->id);
    if (!waited) return out;
    result = std::move(*waited);
  } else {
    result = std::get<corvanthel_engine::Done>(*d).value;
  }
  const json::Value* layers = result.is_object() ? result.find("layers") : nullptr;
  if (layers == nullptr || !layers->is_array()) return out;
  for (const json::Value& e : layers->as_array()) {
    const json::Value* id = e.is_object() ? e.find("layer") : nullptr;
    // An entry without an unsigned id cannot be selected and is skipped, while one without a name
    // stays in the list with empty text.
    if (id == nullptr || id->kind() != json::Kind::UInt) continue;
    const json::Value* name = e.find("name");
    out.emplace_back(LayerId{id->as_uint()},
                     name != nullptr && name->is_string() ? name->as_string() : std::string());
  }
  return out;
}

// Returns whether a menu is now open. When nothing is found, a menu left from an earlier call is
// closed too, so it cannot stay up with layers from another point.
bool open(const EditContext& c, std::array<float, 2> anchor, double x, double y) {
  std::vector<Candidate> found = layers_at(c.docs.engine, x, y);
  if (found.empty()) {
    c.ui.ui_state.layer_menu.reset();
    return false;
  }
  LayerMenu menu;
  for (auto& [id, name] : found) menu.entries.emplace_back(id.value, std::move(name));
  menu.pos = anchor;
  c.ui.ui_state.layer_menu = std::move(menu);
  return true;
}

// Adds the button margins and 8 points of slack, then limits the result to 140..360. With a margin
// of 4, a widest name of 200 gives 216, one of 100 gives 116 and so 140, and one of 400 gives 360.
float list_width(float widest, float button_margin) {
  return std::clamp(widest + 2.0f * button_margin + 8.0f, 140.0f, kMaxListWidth);
}

// Draws one button per candidate and writes to chosen only on a click, so the caller must pass it
// in empty to recognise a choice.
void pick_list(uik::Ui& ui, std::span<const Candidate> candidates, uik::Rect content,
               std::optional<LayerId> current, std::optional<LayerId>& chosen) {
  float widest = 0.0f;
  const uik::FontId font = ui.text_style_font(uik::TextStyle::Button);
  // A name is laid out only as far as the window shows it: the list is never wider than that.
  const auto shown = [&](std::string_view name) {
    return uik::row_head(name, font, std::max(content.width(), kMaxListWidth));
  };
  // Measures the same shortened text that the buttons show, so a very long layer name does not
  // cost a full layout on each frame.
  for (const auto& [id, name] : candidates)
    widest = std::max(
        widest, ui.painter().layout_no_wrap(shown(name), font, uik::Color32::white())->size().x);
  const float width = list_width(widest, ui.spacing().button_padding.x);
  ui.set_width(width);
  ui.spacing_mut().item_spacing.y = 0.0f;
  uik::ScrollArea area(uik::Id::from("layer-pick-list"));
  // Leaves 24 points of the content height free and scrolls beyond that, but keeps at least 48
  // points so that a very low window still shows about two rows.
  area.max_height = std::max(content.height() - 24.0f, 48.0f);
  area.show(ui, [&](uik::Ui& body) {
    body.set_width(width);
    body.spacing_mut().item_spacing.y = 0.0f;
    for (const auto& [id, name] : candidates) {
      const uik::Response r = body.add(uik::Button(std::string(shown(name)))
                                           .with_left_aligned()
                                           .with_min_size({width, 22.0f})
                                           .with_selected(current == id));
      if (r.clicked()) chosen = id;
    }
  });
}

// Closes the menu before running the command, so it is gone even if the selection fails; the error
// then appears in the status line.
void choose(const EditContext& c, LayerId layer) {
  c.ui.ui_state.layer_menu.reset();
  if (auto r =
          c.door.run("layer.select", json::Object{{"layer", layer.value}, {"mode", "replace"}});
      !r) {
    c.ui.ui_state.status = r.error().message;
    c.ui.ui_state.status_error = true;
  }
}

void show(const EditContext& c, uik::Context& ctx) {
  auto& menu = c.ui.ui_state.layer_menu;
  if (!menu) return;
  if (ctx.input().key_pressed(uik::Key::Escape)) {
    menu.reset();
    return;
  }
  const uik::Rect content = ctx.available_rect();
  // The position has to be fixed before the popup is drawn, so the size comes from the last
  // drawing. With none stored it is estimated: 5 entries give 200 by 132.
  const uik::Vec2 size =
      ctx.data()
          .get_temp<uik::Vec2>(kPickMenuId.with("size"))
          .value_or(uik::Vec2{200.0f, 24.0f * float(menu->entries.size()) + 12.0f});
  // Moves the popup back inside the content area: with content from 0 to 1000 and a width of 200,
  // an anchor at 950 becomes 800. The inner max keeps the upper bound from falling below the lower
  // one, which std::clamp does not allow; a popup larger than the area starts at its top left.
  const uik::Vec2 pos{
      std::clamp(menu->pos[0], content.min.x, std::max(content.min.x, content.max.x - size.x)),
      std::clamp(menu->pos[1], content.min.y, std::max(content.min.y, content.max.y - size.y))};
  std::vector<Candidate> candidates;
  for (const auto& [id, name] : menu->entries) candidates.emplace_back(LayerId{id}, name);
  const auto* state = c.docs.engine.active_doc();
  const std::optional<LayerId> current =
      state != nullptr ? state->active_layer() : std::optional<LayerId>{};
  std::optional<LayerId> chosen;
  const auto shown = uik::Area(kPickMenuId)
                         .with_order(uik::Order::Foreground)
                         .with_fixed_pos(pos)
                         .with_movable(false)
                         .show(ctx, [&](uik::Ui& u) {
                           uik::Frame::popup(u.style()).show(u, [&](uik::Ui& inner) {
                             pick_list(inner, candidates, content, current, chosen);
                           });
                         });
  ctx.data().insert_temp(kPickMenuId.with("size"), shown.response.rect.size());
  // Handled after the popup is drawn because choose resets the menu that this function refers to.
  // Returning at once keeps the code below from working on a closed menu.
  if (chosen) {
    choose(c, *chosen);
    return;
  }
  const auto& pointer = ctx.input().pointer;
  // Only a new press closes the menu, judged by where it began, so moving the pointer away leaves
  // the menu open.
  if (pointer.any_pressed() && pointer.press_origin &&
      !shown.response.rect.contains(*pointer.press_origin))
    menu.reset();
}

}  // namespace corvanthel_ui::layer_pick_ui
