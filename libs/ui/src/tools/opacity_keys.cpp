/*
 * Turns typed digits into opacity changes. handle takes plain and Shift digit presses out of the
 * frame's events, value turns each into a percentage, pairing it with a digit remembered in the
 * gesture state, and apply offers the fraction to the current tool's row before it falls back to
 * the active layer. With Shift the layer's fill is set instead of its opacity.
 */
#include "corvanthel_ui/opacity_keys.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_uikit/context.hpp"
#include "tools/tool_row.hpp"

namespace corvanthel_ui::opacity_keys {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

std::optional<std::uint8_t> digit_of(uik::Key key) {
  constexpr uik::Key kDigits[] = {uik::Key::Num0, uik::Key::Num1, uik::Key::Num2, uik::Key::Num3,
                                  uik::Key::Num4, uik::Key::Num5, uik::Key::Num6, uik::Key::Num7,
                                  uik::Key::Num8, uik::Key::Num9};
  for (std::uint8_t i = 0; i < 10; ++i)
    if (kDigits[i] == key) return i;
  return std::nullopt;
}

// Recognised by its state, not by a flag: the bottom layer, raster, unclipped, with transparency
// and position both locked. Unlocking either one makes the layer accept opacity keys.
bool is_background(const corvanthel_doc::Document& doc, corvanthel_doc::LayerId id) {
  if (doc.layers.empty()) return false;
  const corvanthel_doc::Layer& bottom = doc.layers.front();
  return bottom.id == id && bottom.content.as_raster() && bottom.locks.transparency &&
         bottom.locks.position && !bottom.clipped;
}

void apply(const EditContext& c, bool shift, double fraction) {
  const tools::ToolSpec& row = tools::spec(c.ui.ui_state.tool);
  if (row.opacity_key && row.opacity_key(c, shift, fraction)) return;
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr || !state->active_layer()) return;
  const corvanthel_doc::LayerId id = *state->active_layer();
  if (state->doc->layer(id) == nullptr || is_background(*state->doc, id)) return;
  (void)c.door.run("layer.setProps",
                   json::Object{{"layer", id.value}, {shift ? "fill" : "opacity", fraction}});
}

}  // namespace

// 4 then 5 inside kPairMs gives 40 and then 45, and a lone 0 gives 100. A completed pair clears
// `last`, so a third digit starts afresh; a change of Shift also breaks the pair.
std::uint32_t value(std::optional<Digit>& last, bool shift, std::uint8_t d, double now_ms) {
  if (last && last->shift == shift && now_ms - last->at_ms < kPairMs) {
    const std::uint32_t v = 10u * last->digit + d;
    last.reset();
    return v;
  }
  last = Digit{shift, d, now_ms};
  return d == 0 ? 100u : 10u * d;
}

void handle(const EditContext& c, uik::Context& ctx, double now_ms) {
  std::vector<std::pair<std::uint8_t, bool>> typed;
  std::erase_if(ctx.input_mut().events, [&](const uik::Event& e) {
    const auto* k = std::get_if<uik::event::KeyEvent>(&e);
    if (k == nullptr || !k->pressed) return false;
    const auto d = digit_of(k->key);
    const uik::Modifiers& m = k->modifiers;
    if (!d || m.alt || m.ctrl || m.command) return false;
    typed.emplace_back(*d, m.shift);
    return true;
  });
  // Runs after the erase, so no command is run while the event list is being rewritten.
  for (const auto& [d, shift] : typed)
    apply(c, shift, value(c.ui.gestures.digit, shift, d, now_ms) / 100.0);
}

}  // namespace corvanthel_ui::opacity_keys
