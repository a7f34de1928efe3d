// The "actions." commands: list, get, record, stop, play and delete, and the actions file.
#include "automate/actions_cmds.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "automate/automate_params.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/try.hpp"

namespace corvanthel_engine::actions_cmds {

namespace {

// A JSON number as a whole number: integers unchanged, fractions rounded half away from zero.
double whole(const json::Value& v) {
  // So 1.5 reads as 2 and -0.4 as index 0, while -0.5 becomes -1 and is refused as negative by the
  // callers.
  if (v.kind() == json::Kind::Float) return std::round(v.as_float());
  return commands::number_of(v);
}

// A whole, non-negative number as decimal digits.
std::string index_text(double at) { return fmt::format("{:.0f}", at); }

// The reference points into the session's current state. Storing a new state can free the list, so
// it is only for code that stores nothing while it reads; play holds the shared pointer instead.
const std::vector<Action>& list_of(const Session& s) { return *state_of(s).actions; }

void raise_changes(ActionState& st) {
  // Stops at the largest value instead of wrapping, so the count never falls back to an earlier
  // one.
  if (st.changes != UINT64_MAX) st.changes += 1;
}

Result<json::Value> list(Session& s, const json::Value&, const RunCtx&) {
  const ActionState& st = state_of(s);
  json::Array out;
  for (const Action& a : *st.actions)
    out.push_back(json::Object{{"name", a.name}, {"steps", a.steps.size()}});
  json::Value recording;
  // The index is checked because set_actions replaces the list without ending a recording. An
  // index past the new list reports null.
  if (st.recording && st.recording->action < st.actions->size())
    recording = (*st.actions)[st.recording->action].name;
  return json::Object{{"actions", std::move(out)}, {"recording", std::move(recording)}};
}

Result<json::Value> get(Session& s, const json::Value& params, const RunCtx&) {
  const auto& actions = list_of(s);
  CORVANTHEL_TRY_ASSIGN(const std::size_t index, resolve(actions, params, "actions.get"));
  return to_json(actions[index]);
}

Result<json::Value> record(Session& s, const json::Value& params, const RunCtx&) {
  constexpr std::string_view kId = "actions.record";
  // A working copy: nothing reaches the session before set_state at the end, so each early return
  // leaves the state as it was. The list itself is shared by pointer, and a change to it is made
  // on a new vector.
  ActionState st = state_of(s);
  if (st.recording) return std::unexpected(bad(kId, "already recording; stop first"));
  std::size_t index = 0;
  std::string name;
  // With "action" the recording will add to an existing action, and neither the list nor its
  // change count moves now. Without it a new, empty action is appended.
  if (params::value_of(params, decls::kAction)) {
    CORVANTHEL_TRY_ASSIGN(const std::size_t at, resolve(*st.actions, params, kId));
    index = at;
    name = (*st.actions)[at].name;
  } else {
    const json::Value* n = params::value_of(params, decls::kNewName[0]);
    if (n && n->is_string()) {
      if (n->as_string().empty()) return std::unexpected(bad(kId, R"("name" is empty)"));
      name = n->as_string();
    } else if (n && !n->is_null()) {
      return std::unexpected(bad(kId, R"("name" must be a string)"));
    } else {
      // Numbered by the list's size, so a third action becomes "Action 3". The name is not
      // compared with the others; the returned index identifies the action even when two share a
      // name.
      name = fmt::format("Action {}", st.actions->size() + 1);
    }
    auto grown = std::make_shared<std::vector<Action>>(*st.actions);
    grown->push_back(Action{name, {}});
    index = grown->size() - 1;
    st.actions = std::move(grown);
    raise_changes(st);
  }
  // Nothing is captured while recording. Only the journal's present length is kept, and stop later
  // reads the entries from there on.
  st.recording = Recording{s.journal.size(), index};
  set_state(s, std::move(st));
  return json::Object{{"action", std::move(name)}, {"index", index}};
}

Result<json::Value> stop(Session& s, const json::Value&, const RunCtx&) {
  constexpr std::string_view kId = "actions.stop";
  ActionState st = state_of(s);
  if (!st.recording) return std::unexpected(bad(kId, "not recording"));
  const Recording rec = *st.recording;
  // The list may have been replaced since the recording began, so the index is checked before it
  // is used.
  if (rec.action >= st.actions->size())
    return std::unexpected(bad(kId, "the action being recorded no longer exists"));
  std::vector<Step> copied;
  // Walks the journal entries made since the recording began. Entries of this command family, of
  // ids that find no command and of commands that are not mutating are passed over, so replaying
  // the action repeats just the changes.
  for (std::size_t i = rec.journal_start; i < s.journal.size(); ++i) {
    const auto& [id, params] = s.journal[i];
    if (id.starts_with("actions.")) continue;
    const CommandSpec* spec = commands::find(id);
    if (!spec || !spec->mutating) continue;
    copied.push_back(Step{id, params});
  }
  // The change is made on a copy of the list because others may hold the old one by shared
  // pointer, as a running play does.
  auto changed = std::make_shared<std::vector<Action>>(*st.actions);
  Action& action = (*changed)[rec.action];
  // New steps go after the ones already there: recording 2 steps into an action of 3 leaves 5.
  action.steps.insert(action.steps.end(), std::make_move_iterator(copied.begin()),
                      std::make_move_iterator(copied.end()));
  // "steps" is the action's new total, not the number just recorded.
  json::Value result = json::Object{{"action", action.name}, {"steps", action.steps.size()}};
  st.actions = std::move(changed);
  st.recording.reset();
  raise_changes(st);
  set_state(s, std::move(st));
  return result;
}

// The play depth raised for one play and lowered again when the play ends, however it ends.
class PlayDepth {
 public:
  // The destructor does the lowering, so the depth also comes down when a step fails and the loop
  // breaks, or when an exception passes through.
  explicit PlayDepth(Session& s) : s_(s) { bump(+1); }
  ~PlayDepth() { bump(-1); }
  PlayDepth(const PlayDepth&) = delete;
  PlayDepth& operator=(const PlayDepth&) = delete;

 private:
  void bump(int by) {
    // Read afresh on each call, because the steps run in between may have stored a new state.
    // Writing back one saved at the start would undo their changes to the list.
    ActionState st = state_of(s_);
    // Held between 0 and 255, so neither direction can wrap round.
    if (by > 0 && st.play_depth < 255) st.play_depth += 1;
    if (by < 0 && st.play_depth > 0) st.play_depth -= 1;
    set_state(s_, std::move(st));
  }
  Session& s_;
};

// A play runs every step from "from" on in one request: its work is the sum of what the steps
// would take of their own commands' budgets (a million units one budget), and a few units a step
// for the dispatch of each. Reckoned against the session as it is before the first step.
double play_work(const Session& s, const json::Value& params) {
  const auto& actions = *state_of(s).actions;
  const auto index = resolve(actions, params, "actions.play");
  // An action that can't be found costs nothing here; play resolves it again and returns the
  // proper error.
  if (!index) return 0.0;
  const Action& action = actions[*index];
  std::size_t from = 0;
  if (const json::Value* f = params::value_of(params, decls::kFrom); f && f->is_number()) {
    const double at = whole(*f);
    // A start that play would refuse, or NaN, leaves `from` at 0. The bounds are tested before the
    // cast, since converting an out-of-range double is undefined.
    if (at > 0 && at <= static_cast<double>(action.steps.size())) from = static_cast<std::size_t>(at);
  }
  constexpr double kStepUnits = 10.0;
  double units = 0.0;
  for (std::size_t i = from; i < action.steps.size(); ++i) {
    const Step& step = action.steps[i];
    // A step that uses 0.4 of its own budget adds 400,010 units. Two such steps make 800,020,
    // under the limit of 1,000,000, and a third takes the sum over it.
    units += kStepUnits;
    // A step that plays an action is refused while this one plays: it adds nothing (and its own
    // estimate could lead back here).
    if (step.command != "actions.play")
      units += 1e6 * commands::work_share(step.command, s, step.params);
  }
  return units;
}

// The steps of one play may together do the work of one request of a budgeted command, or of a
// hundred thousand steps without a budget.
constexpr WorkBudget kPlayWork{play_work, 1'000'000.0, "budget units of its steps"};

Result<json::Value> play(Session& s, const json::Value& params, const RunCtx&) {
  constexpr std::string_view kId = "actions.play";
  // This is also what a step that is itself "actions.play" meets: its error stops the outer play
  // at that step.
  if (state_of(s).play_depth != 0) return std::unexpected(bad(kId, "an action is already playing"));
  // A copy: the steps may change the list while they run.
  const auto actions = state_of(s).actions;
  CORVANTHEL_TRY_ASSIGN(const std::size_t index, resolve(*actions, params, kId));
  // The reference stays valid through the loop because the local `actions` pointer owns the list,
  // even if a step stores a different one.
  const Action& action = (*actions)[index];
  std::size_t from = 0;
  if (const json::Value* f = params::value_of(params, decls::kFrom); f && !f->is_null()) {
    // Infinities and NaN are refused before rounding, so the comparisons and the cast below see
    // finite numbers only.
    if (!f->is_number() || !std::isfinite(commands::number_of(*f)))
      return std::unexpected(bad(kId, R"("from" must be a step index)"));
    const double at = whole(*f);
    if (at < 0) return std::unexpected(bad(kId, R"("from" is negative)"));
    // A start equal to the number of steps is allowed and runs nothing: with 3 steps, 3 gives
    // "ran" 0 and 4 is refused.
    if (at > static_cast<double>(action.steps.size()))
      return std::unexpected(bad(kId, fmt::format(R"("from" {} is past the last step ({}))",
                                                  index_text(at), action.steps.size())));
    from = static_cast<std::size_t>(at);
  }
  std::size_t ran = 0;
  std::optional<json::Value> failed;
  {
    // The inner block ends the raised depth before the answer is put together.
    const PlayDepth depth(s);
    for (std::size_t i = from; i < action.steps.size(); ++i) {
      const Step& step = action.steps[i];
      std::optional<EngineError> error;
      // Asked just before each step, not for all of them up front, so the answer can take account
      // of what earlier steps did. A refusal is handled like a failure of the step, which is then
      // not run.
      if (s.authorize) error = s.authorize(step.command, step.params);
      if (!error) {
        auto r = s.execute(step.command, step.params);
        if (!r) error = std::move(r.error());
      }
      if (error) {
        // The step's place in the whole action, not counted from "from". Starting at 2 and failing
        // at 4 gives "ran" 2 and "step" 4, and 4 can be passed as "from" to go on from there.
        failed = json::Object{{"step", i}, {"id", step.command}, {"error", to_string(*error)}};
        break;
      }
      ++ran;
    }
  }
  json::Object out{{"action", action.name}, {"ran", ran}};
  if (failed) out.insert_or_assign("failed", std::move(*failed));
  return out;
}

Result<json::Value> delete_(Session& s, const json::Value& params, const RunCtx&) {
  constexpr std::string_view kId = "actions.delete";
  ActionState st = state_of(s);
  // A recording keeps its action by index, and erasing an earlier one would shift it: with 2 being
  // recorded, removing 0 would leave index 2 on the action after it.
  if (st.recording) return std::unexpected(bad(kId, "stop recording first"));
  CORVANTHEL_TRY_ASSIGN(const std::size_t index, resolve(*st.actions, params, kId));
  auto changed = std::make_shared<std::vector<Action>>(*st.actions);
  // Moved out of the copied list before the erase, because the answer still needs the name.
  std::string name = std::move((*changed)[index].name);
  changed->erase(changed->begin() + static_cast<std::ptrdiff_t>(index));
  st.actions = std::move(changed);
  raise_changes(st);
  set_state(s, std::move(st));
  return json::Object{{"deleted", std::move(name)}};
}

// Reads one [id, params] pair, the shape to_json writes. The parameters may be any JSON value, and
// the id is not looked up here, so an unknown command shows only when the step is played.
json::Status read_step(const json::Value& v, Step& out) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a tuple of size 2"));
  const auto& a = v.as_array();
  if (a.size() != 2)
    return std::unexpected(
        json::Error{fmt::format("invalid length {}, expected a tuple of size 2", a.size())});
  if (!a[0].is_string()) return std::unexpected(json::invalid_type(a[0], "a string"));
  out = Step{a[0].as_string(), a[1]};
  return {};
}

json::Status read_action(const json::Value& v, Action& out) {
  // Filled locally and moved to `out` only after the reader has finished without error, so a
  // failed read leaves `out` as it was.
  Action a;
  json::RecordReader r(v, json::Source::Tree, "struct Action", 2);
  r.required("name", a.name);
  // An action without "steps" reads as one with no steps, whereas a missing "name" is an error.
  r.defaulted("steps", a.steps,
              [](const json::Value& e, json::Source, std::vector<Step>& steps) -> json::Status {
                if (!e.is_array()) return std::unexpected(json::invalid_type(e, "a sequence"));
                steps.reserve(e.as_array().size());
                for (const json::Value& x : e.as_array()) {
                  Step step;
                  CORVANTHEL_TRY(read_step(x, step));
                  steps.push_back(std::move(step));
                }
                return {};
              });
  CORVANTHEL_TRY(r.finish());
  out = std::move(a);
  return {};
}

}  // namespace

const ActionState& state_of(const Session& session) {
  // One shared empty state stands in for a session that has none yet. Callers dereference its
  // `actions` without a check, so a default ActionState must hold an empty list and not a null
  // pointer.
  static const ActionState kNone;
  return session.actions ? *session.actions : kNone;
}

void set_state(Session& session, ActionState state) {
  // The state is replaced as a whole and never edited in place. References obtained from state_of
  // before this call may no longer be valid after it.
  session.actions = std::make_shared<const ActionState>(std::move(state));
}

void set_actions(Session& session, std::vector<Action> actions) {
  // Starting from the present state keeps a running recording and the play depth; only the list
  // and its change count are new.
  ActionState st = state_of(session);
  st.actions = std::make_shared<const std::vector<Action>>(std::move(actions));
  raise_changes(st);
  set_state(session, std::move(st));
}

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

Result<std::size_t> resolve(const std::vector<Action>& actions, const json::Value& params,
                            std::string_view command) {
  // Shared by get, record, play and delete, so they accept the same forms of "action" and return
  // an index inside the list they passed in.
  const json::Value* v = params::value_of(params, decls::kAction);
  if (!v) return std::unexpected(bad(command, R"(needs "action" (a name or an index))"));
  if (v->is_number() && std::isfinite(commands::number_of(*v))) {
    const double at = whole(*v);
    if (at < 0) return std::unexpected(bad(command, "action index is negative"));
    // Compared as doubles before the cast, so a huge number gives an error instead of an undefined
    // conversion.
    if (at >= static_cast<double>(actions.size()))
      return std::unexpected(bad(command, fmt::format("no action at index {}", index_text(at))));
    return static_cast<std::size_t>(at);
  }
  if (v->is_string()) {
    const std::string& name = v->as_string();
    if (name.empty()) return std::unexpected(bad(command, "action name is empty"));
    // The first action of that name wins; a later one with the same name is reachable by index
    // only. A string of digits such as "2" is taken as a name, not an index.
    for (std::size_t i = 0; i < actions.size(); ++i)
      if (actions[i].name == name) return i;
    return std::unexpected(bad(command, fmt::format("no action named `{}`", name)));
  }
  return std::unexpected(bad(command, R"("action" must be a name or an index)"));
}

json::Value to_json(const Action& action) {
  json::Array steps;
  steps.reserve(action.steps.size());
  // Each step is written as a two-element array, which is what read_step requires when the file is
  // read back.
  for (const Step& s : action.steps) steps.push_back(json::Array{json::Value(s.command), s.params});
  return json::Object{{"name", action.name}, {"steps", std::move(steps)}};
}

std::string actions_file_text(const std::vector<Action>& actions) {
  json::Array list;
  list.reserve(actions.size());
  for (const Action& a : actions) list.push_back(to_json(a));
  // "version" comes first in the file: the object writer sorts its keys, so the outer object is
  // written here and the list, indented one level, inside it.
  std::string inner = json::write_pretty(json::Value(std::move(list)));
  std::string indented;
  // The extra eighth is only an estimate of the added indentation; the string still grows if it
  // needs more.
  indented.reserve(inner.size() + inner.size() / 8);
  for (char c : inner) {
    indented.push_back(c);
    // JSON escapes line breaks inside strings, so each raw newline here belongs to the layout and
    // the added spaces can't alter a name or a parameter.
    if (c == '\n') indented += "  ";
  }
  return "{\n  \"version\": 1,\n  \"actions\": " + indented + "\n}";
}

// All or nothing: one malformed action or step fails the whole text, and no partial list is
// returned.
Result<std::vector<Action>> read_actions_file(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(EngineError::failed(json::to_string(parsed.error())));
  std::uint32_t version = 0;
  std::vector<Action> actions;
  json::RecordReader r(*parsed, json::Source::Tree, "struct ActionsFile", 2);
  r.required("version", version);
  r.required("actions", actions,
             [](const json::Value& e, json::Source, std::vector<Action>& out) -> json::Status {
               if (!e.is_array()) return std::unexpected(json::invalid_type(e, "a sequence"));
               for (const json::Value& x : e.as_array()) {
                 Action a;
                 CORVANTHEL_TRY(read_action(x, a));
                 out.push_back(std::move(a));
               }
               return {};
             });
  if (auto done = r.finish(); !done)
    return std::unexpected(EngineError::failed(json::to_string(done.error())));
  // Compared once the whole record has been read, so an error in the actions' shape is reported
  // ahead of an unsupported version.
  if (version != 1)
    return std::unexpected(EngineError::failed(fmt::format("unsupported version {}", version)));
  return actions;
}

void merge_stored(Session& session, std::vector<Action> stored) {
  ActionState st = state_of(session);
  // An empty session list takes the stored one as it is, repeated names included. The change count
  // stays put, since the session then holds just what was stored.
  if (st.actions->empty()) {
    st.actions = std::make_shared<const std::vector<Action>>(std::move(stored));
    set_state(session, std::move(st));
    return;
  }
  auto merged = std::make_shared<std::vector<Action>>(*st.actions);
  for (Action& a : stored) {
    // The session's own action wins over a stored one of the same name. The search covers what
    // this loop has added too, so [A, B] merged with stored [B, C, C] gives [A, B, C].
    const bool known = std::any_of(merged->begin(), merged->end(),
                                   [&](const Action& x) { return x.name == a.name; });
    if (!known) merged->push_back(std::move(a));
  }
  // Stored actions are only appended, so the existing ones keep their indices and a running
  // recording still points at its own.
  st.actions = std::move(merged);
  raise_changes(st);
  set_state(session, std::move(st));
}

std::vector<CommandSpec> specs() {
  constexpr std::span<const std::string_view> kNone{};
  using params::grammar_text;
  const std::string_view kGrammarList =
      grammar_text({}, "→ {actions:[{name, steps:count}], recording:name|null}");
  constexpr std::string_view kGetNote =
      "→ {name, steps:[[id, params]…]} (the shape file.automate.batch and droplets take)";
  static constexpr auto kRecordForms = params::followed(
      decls::kNewName, decls::kActionOnly, [](const params::Decl& d) { return d.or_object(); });
  const std::string_view kGrammarStop = grammar_text(
      {},
      "→ {action, steps:count} (steps recorded since actions.record, queries and actions.* "
      "omitted)");
  constexpr std::string_view kPlayNote =
      "→ {action, ran, failed?:{step, id, error}}. step and from are 0-based. Stops at the first "
      "error (the command still returns ok, with failed set) and leaves one history step per "
      "step that ran. Refuses to play while a play is already running. Each step is checked "
      "with Session::authorize when one is installed.";
  constexpr std::string_view kDeleteNote = "→ {deleted:name}. Refused while recording.";
  // Only "actions.play" carries a work budget, as it alone runs other commands. "actions.list" and
  // "actions.stop" read no parameters and give their grammar as text, while the other entries pass
  // declarations with a note.
  return {
      {"actions.list", "List Actions", kNone, kGrammarList, brush_cmds::always, list, std::nullopt,
       false},
      {"actions.get", "Get Action", kNone, kDeclared, brush_cmds::always, get, std::nullopt, false,
       decls::kActionOnly, kGetNote},
      {"actions.record", "Record Action", kNone, kDeclared, brush_cmds::always, record,
       std::nullopt, false, kRecordForms, "(append) → {action, index}"},
      {"actions.stop", "Stop Recording", kNone, kGrammarStop, brush_cmds::always, stop,
       std::nullopt, false},
      {"actions.play", "Play Action", kNone, kDeclared, brush_cmds::always, play, std::nullopt,
       false, decls::kPlay, kPlayNote, &kPlayWork},
      {"actions.delete", "Delete Action", kNone, kDeclared, brush_cmds::always, delete_,
       std::nullopt, false, decls::kActionOnly, kDeleteNote},
  };
}

}  // namespace corvanthel_engine::actions_cmds
