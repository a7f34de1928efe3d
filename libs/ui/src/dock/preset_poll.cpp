/*
 * Brings the preset store, opened elsewhere, into the session from the interface's side, and gives
 * the stock libraries a view of which groups the session holds. The poll works in a fixed order:
 * it takes the opening's answer, lets go of the opening once it is done, and creates the view only
 * when nothing is opening. Last, it writes at most one message to the status line.
 */
#include "dock/preset_poll.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/stock.hpp"

namespace corvanthel_ui {

namespace {

namespace presets = corvanthel_engine::presets;

template <typename T>
bool has_named(const std::vector<presets::Group<T>>& groups, std::string_view name) {
  return std::any_of(groups.begin(), groups.end(),
                     [&](const presets::Group<T>& g) { return g.name == name; });
}

// The stock libraries' view of the session's presets.
class SessionPresets final : public stock::PresetStore {
 public:
  // Keeps only a reference, so the session must outlive this view.
  explicit SessionPresets(corvanthel_engine::Session& session) : session_(session) {}

  bool has_group(stock::Kind kind, std::string_view name) const override {
    // May be null: gradients, shapes and patterns then answer false, as if the group were missing.
    // Brushes do not read it.
    const presets::PresetState* state = session_.preset_state.get();
    switch (kind) {
      case stock::Kind::Brushes:
        return corvanthel_engine::edit_menu_cmds::has_brush_group(session_, name);
      case stock::Kind::Gradients:
        return state != nullptr && has_named(state->gradients, name);
      case stock::Kind::Shapes:
        return state != nullptr && has_named(state->shapes, name);
      case stock::Kind::Patterns:
      case stock::Kind::MorePatterns:
        return state != nullptr && has_named(state->pattern_groups, name);
    }
    return false;
  }

  void attach_group(const std::string& name,
                    std::vector<corvanthel_doc::Pattern> patterns) override {
    corvanthel_engine::pattern_cmds::attach_group(session_, name, std::move(patterns));
  }

 private:
  corvanthel_engine::Session& session_;
};

}  // namespace

void poll_preset_store(const DocumentsContext& c) {
  std::optional<std::vector<std::string>> attached;
  if (c.ui.preset_opening) {
    attached = c.ui.preset_opening->poll(c.docs.engine);
    if (c.ui.preset_opening->done()) c.ui.preset_opening.reset();
  }
  if (!c.ui.preset_opening && !c.ui.presets)
    c.ui.presets = std::make_shared<SessionPresets>(c.docs.engine);
  // An empty answer leaves the status alone but still returns, so later messages wait for the next
  // call. Three texts show the first and "(+2 more brush preset warnings)".
  if (attached) {
    const std::vector<std::string>& texts = *attached;
    if (texts.size() == 1) c.ui.ui_state.status = texts.front();
    if (texts.size() > 1)
      c.ui.ui_state.status =
          fmt::format("{} (+{} more brush preset warnings)", texts.front(), texts.size() - 1);
    return;
  }
  std::vector<std::string> later = corvanthel_engine::preset_store::take_messages(c.docs.engine);
  // Shows the first message; the rest go with this local list.
  if (!later.empty()) c.ui.ui_state.status = std::move(later.front());
}

}  // namespace corvanthel_ui
