#include "automate/automate_cmds.hpp"

#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::automate_cmds {

namespace {
constexpr std::size_t kLogEntries = 32;
}

std::size_t fire_event(Session& session, std::string_view event) {
  // A binding's own steps never raise further events: that would recurse without end.
  if (session.firing_events || !session.prefs.script_events.enabled) return 0;
  std::vector<prefs::ScriptBinding> matched;
  for (const auto& b : session.prefs.script_events.bindings)
    if (b.event == event || b.event == "everything") matched.push_back(b);
  if (matched.empty()) return 0;
  session.firing_events = true;
  for (const auto& binding : matched) {
    json::Array results;
    for (const auto& step : binding.steps) {
      auto r = session.execute(step.command, step.params);
      if (r) {
        results.push_back(json::Object{{"command", step.command}, {"result", std::move(*r)}});
      } else {
        results.push_back(json::Object{{"command", step.command}, {"error", to_string(r.error())}});
        break;
      }
    }
    session.event_log.push_back(
        json::Object{{"event", std::string(event)}, {"binding", binding.name}, {"results", std::move(results)}});
  }
  if (session.event_log.size() > kLogEntries)
    session.event_log.erase(session.event_log.begin(),
                            session.event_log.begin() + static_cast<std::ptrdiff_t>(session.event_log.size() - kLogEntries));
  session.firing_events = false;
  return matched.size();
}

}  // namespace corvanthel_engine::automate_cmds
