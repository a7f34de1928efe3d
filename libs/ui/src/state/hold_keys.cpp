// Held-key tools.
#include "state/hold_keys.hpp"

#include "corvanthel_uikit/context.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::hold_keys {

namespace ui = corvanthel_uikit;

namespace {

const ui::Id kMemory = ui::Id::from("hold_keys::remembered");

// The shortcut in force for binding `row`: the override when there is one (an empty one
// disables the binding), else the default; none when it does not parse.
std::optional<shortcuts::Shortcut> binding(std::size_t row, const Overrides& overrides) {
  const shortcuts::TemporaryTool& t = shortcuts::TEMPORARY_TOOLS[row];
  std::optional<std::string> text = overrides ? overrides(t.id) : std::nullopt;
  if (!text) return shortcuts::parse(t.shortcut);
  if (text->empty()) return std::nullopt;
  return shortcuts::parse(*text);
}

}  // namespace

std::optional<Temporary> held_tool(const ui::Context& ctx, const Overrides& overrides) {
  if (ctx.wants_keyboard_input()) return std::nullopt;
  const ui::InputState& in = ctx.input();
  // Every binding names a key that must be down: with none down, no binding is read.
  if (in.keys_down.empty()) return std::nullopt;
  const ui::Modifiers m = in.modifiers;
  std::optional<Temporary> taken;
  int best = -1;
  for (std::size_t row = 0; row < shortcuts::TEMPORARY_TOOLS.size(); ++row) {
    std::optional<shortcuts::Shortcut> s = binding(row, overrides);
    if (!s || !in.key_down(s->key)) continue;
    // Every modifier the binding asks for is held (the toolkit has no Mac-only flag).
    if ((s->alt && !m.alt) || (s->shift && !m.shift) || (s->command && !m.command) ||
        (s->ctrl && !m.ctrl) || s->mac_command) {
      continue;
    }
    const int score = int(s->alt) + int(s->shift) + int(s->command || s->mac_command) +
                      int(s->ctrl && !s->command);
    if (score > best) best = score, taken = Temporary(row);
  }
  return taken;
}

std::optional<Temporary> for_frame(ui::Context& ctx, const Overrides& overrides, bool suppress) {
  const bool primary = ctx.input().pointer.primary_down();
  std::optional<std::optional<Temporary>> remembered =
      ctx.data().get_temp<std::optional<Temporary>>(kMemory);
  std::optional<Temporary> result;
  if (!remembered) {
    if (!suppress) result = held_tool(ctx, overrides);
  } else {
    if (primary) result = *remembered;
    if (!suppress && !(primary && result)) result = held_tool(ctx, overrides);
  }
  ctx.data().insert_temp(kMemory, primary ? result : std::optional<Temporary>());
  return result;
}

bool reposition_held(const ui::Context& ctx, const Overrides& overrides) {
  if (ctx.wants_keyboard_input()) return false;
  std::optional<shortcuts::Shortcut> hand = binding(0, overrides);
  return hand && ctx.input().key_down(hand->key);
}

}  // namespace corvanthel_ui::hold_keys
