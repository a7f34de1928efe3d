// Script events (the manager command and the firing of bindings), the statistics stack and the
// module's command table.
#include "automate/automate_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "automate/automate_params.hpp"
#include "automate/scripts.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/web_cmds.hpp"
#include "layer/smart_cmds.hpp"

namespace corvanthel_engine::automate_cmds {

namespace {

// The cap is applied at the end of `fire_event`, once the bindings have run, so the log can be
// longer than this while an event is firing.
constexpr std::size_t kLogEntries = 32;
constexpr std::string_view kManager = "file.scripts.scriptEventsManager";
constexpr std::string_view kStatistics = "file.scripts.statistics";

using decls::kEventIds;
// The label of each event, in the order of `kEventIds`.
constexpr std::string_view kEventLabels[] = {
    "Start Application", "New Document",   "Open Document",   "Save Document",
    "Close Document",    "Print Document", "Export Document", "Everything"};
// `manager_result` pairs ids and labels by index. This catches an event added to one list only,
// but not two entries in a different order, so both lists must be edited together.
static_assert(std::size(kEventLabels) == std::size(kEventIds));

// All four keys are present in the result: a binding without a script or without steps shows null
// there instead of leaving the key out.
json::Value binding_json(const prefs::ScriptBinding& b) {
  return json::Object{{"event", b.event},
                      {"name", b.name},
                      {"script", b.script ? json::Value(*b.script) : json::Value{}},
                      {"steps", b.steps ? *b.steps : json::Value{}}};
}

// The position of a binding in "bindings" is the index that "remove" takes. The "events" table is
// the same whatever is bound, so a caller can build its choice of events from it.
json::Value manager_result(const prefs::ScriptEvents& events) {
  json::Array bindings;
  for (const auto& b : events.bindings) bindings.push_back(binding_json(b));
  json::Array table;
  for (std::size_t i = 0; i < std::size(kEventIds); ++i)
    table.push_back(json::Object{{"id", kEventIds[i]}, {"label", kEventLabels[i]}});
  return json::Object{
      {"bindings", std::move(bindings)}, {"enabled", events.enabled}, {"events", std::move(table)}};
}

// The text after the last "/" or "\", or the whole path.
std::string last_component(std::string_view path) {
  // Both separators count on every platform: "C:\jobs/export.json" gives "export.json". A path
  // that ends in a separator gives an empty text.
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// A binding that "add" asks for, checked, with whether it turns the switch on.
struct AddedBinding {
  std::string event;
  std::optional<std::string> script;
  // Kept as the JSON that was given, since the preferences store it in that form and `fire_event`
  // parses it again on each run.
  std::optional<json::Value> steps;  // checked: every step reads and names a known command
  std::string name;
  bool enable = true;
};

using BindingRefusal = std::optional<std::string>;

// Tells a missing event from an unknown one: without a text the refusal asks for "event", while
// {"event": "open"} is answered with the full list of ids joined by "|".
BindingRefusal fill_binding_event(AddedBinding& out, const json::Value& add,
                                  const params::Decl& d) {
  const auto event = params::read_text(add, d);
  if (!event) return R"(add needs "event")";
  if (!params::read_choice(add, d))
    return fmt::format("unknown event `{}` ({})", *event, fmt::join(kEventIds, "|"));
  out.event = std::string(*event);
  return std::nullopt;
}

// Steps are parsed and their ids looked up when the binding is added, so a bad list is refused
// here and not first noticed in the event log. The parsed list is then dropped. Absent steps are
// no error at this point; `fill_binding_runs` decides whether the binding has anything to run.
BindingRefusal fill_binding_steps(AddedBinding& out, const json::Value& add,
                                  const params::Decl& d) {
  const json::Value* steps = params::value_of(add, d);
  if (steps == nullptr) return std::nullopt;
  auto read = read_steps(*steps);
  if (!read) return std::move(read.error());
  if (auto unknown = unknown_step(*read)) return unknown;
  out.steps = *steps;
  return std::nullopt;
}

// Refuses a binding that runs nothing.
BindingRefusal fill_binding_runs(AddedBinding& out, const json::Value&, const params::Decl&) {
  if (!out.script && !out.steps) return R"(add needs "script" (a file) or "steps" (an action))";
  return std::nullopt;
}

// The name given, else the script's file name, else "Action".
BindingRefusal fill_binding_name(AddedBinding& out, const json::Value& add, const params::Decl& d) {
  // An empty name counts as none. A binding for "/jobs/resize.json" is then called "resize.json",
  // and one that has only steps is called "Action".
  if (const auto name = params::read_text(add, d); name && !name->empty())
    out.name = std::string(*name);
  else
    out.name = out.script ? last_component(*out.script) : "Action";
  return std::nullopt;
}

// The order matters: the check that something runs needs script and steps already filled, and the
// default name needs the script. That is why `kEventSteps` is listed twice, first to read the
// steps and then to check them together with the script.
constexpr params::Field<AddedBinding> kBindingFields[] = {
    params::field(decls::kEvent, fill_binding_event),
    params::field<&AddedBinding::script>(decls::kEventScript),
    params::field(decls::kEventSteps, fill_binding_steps),
    params::field(decls::kEventSteps, fill_binding_runs),
    params::field(decls::kEventName, fill_binding_name),
    params::field<&AddedBinding::enable>(decls::kEnable)};

// A number read as an index: integers as they are, fractions rounded half away from zero.
std::optional<double> index_number(const json::Value* v) {
  // Values that are absent, not numbers or not finite all give no index, so later comparisons and
  // casts never meet a NaN or an infinity.
  if (!v || !v->is_number() || !std::isfinite(commands::number_of(*v))) return std::nullopt;
  // 1.5 becomes 2 and -0.5 becomes -1. The result stays a double, so a huge value can be compared
  // with the list size before it is cast.
  return v->kind() == json::Kind::Float ? std::round(v->as_float()) : commands::number_of(*v);
}

// What the manager reads: the switch, the removals, and the binding to add, whose refusal comes
// after the removal's.
struct ManagerArgs {
  // Empty means the call leaves the switch alone, which differs from an explicit false.
  std::optional<bool> enabled;
  bool remove_all = false;
  std::optional<double> remove;
  // Holds the binding, nothing, or the refusal of a bad one. Carrying the refusal here lets
  // `script_events_run` report a bad "remove" index first.
  params::Checked<AddedBinding> add;
};

// Never refuses: a "remove" that cannot be read as an index is treated as if no removal was asked
// for.
BindingRefusal fill_manager_remove(ManagerArgs& out, const json::Value& params,
                                   const params::Decl& d) {
  out.remove = index_number(params::value_of(params, d));
  return std::nullopt;
}

// The binding under "add", else one given by its keys at the top level: a script file with its
// event (and its name; nothing else of the binding is read there).
BindingRefusal fill_manager_add(ManagerArgs& out, const json::Value& params,
                                const params::Decl& d) {
  std::optional<json::Value> add;
  if (const json::Value* a = params::value_of(params, d)) {
    add = *a;
  } else {
    const json::Value* event = params::value_of(params, decls::kEvent);
    const json::Value* script = params::value_of(params, decls::kEventScript);
    // If either text is missing or the script is empty, nothing is added and no error is raised,
    // so calls that only switch, remove or query pass through.
    if (event && event->is_string() && script && script->is_string() &&
        !script->as_string().empty()) {
      const json::Value* name = params::value_of(params, decls::kEventName);
      // Rebuilding the keys as an "add" object sends both forms through the same checks. "enable"
      // is not copied, so it keeps its default of true and a binding given this way turns the
      // switch on.
      add = json::Object{{std::string(decls::kEvent.key), *event},
                         {std::string(decls::kEventScript.key), *script},
                         {std::string(decls::kEventName.key), name ? *name : json::Value{}}};
    }
  }
  if (!add) return std::nullopt;
  auto read = params::read_record<AddedBinding>(*add, kBindingFields);
  if (!read) {
    // The refusal is stored and not returned, so reading goes on and the run function decides when
    // to report it.
    out.add = std::unexpected(std::move(read.error()));
  } else {
    out.add = std::optional(std::move(*read));
  }
  return std::nullopt;
}

constexpr params::Field<ManagerArgs> kManagerFields[] = {
    params::field<&ManagerArgs::enabled>(decls::kEnabled),
    params::field<&ManagerArgs::remove_all>(decls::kRemoveAll),
    params::field(decls::kRemove, fill_manager_remove),
    params::field(decls::kAdd, fill_manager_add)};

// Applies the switch, "removeAll", "remove" and "add" in that order to a copy, so an error on the
// way leaves the session untouched. With three bindings, removing 1 and adding one puts the new
// binding at index 2. {"removeAll": true, "remove": 0} fails with "no binding 0" and clears
// nothing, because the index is checked against the emptied list.
Result<json::Value> script_events_run(Session& session, const ManagerArgs& args,
                                      const RunCtx& run) {
  prefs::ScriptEvents next = session.prefs.script_events;
  if (args.enabled) next.enabled = *args.enabled;
  if (args.remove_all) next.bindings.clear();
  // A negative index means no removal and is not an error.
  if (const auto remove = args.remove; remove && *remove >= 0) {
    // Compared as doubles before the cast below, so an index beyond the integer range is refused
    // and never converted.
    if (*remove >= static_cast<double>(next.bindings.size()))
      return std::unexpected(bad(kManager, fmt::format("no binding {:.0f}", *remove)));
    next.bindings.erase(next.bindings.begin() + static_cast<std::ptrdiff_t>(*remove));
  }
  CORVANTHEL_TRY_ASSIGN(const auto added, params::checked(args.add, run.id));
  if (added) {
    prefs::ScriptBinding b;
    b.event = added->event;
    b.name = added->name;
    b.script = added->script;
    b.steps = added->steps;
    next.bindings.push_back(std::move(b));
    // Runs after "enabled" was applied, so {"enabled": false} together with an added binding ends
    // with the switch on unless the binding says "enable": false.
    if (added->enable) next.enabled = true;
  }
  // A call that changes nothing, such as one without parameters, neither raises the revision nor
  // reapplies the preferences; it just reports the current state.
  if (!(next == session.prefs.script_events)) {
    session.prefs_revision += 1;
    session.prefs.script_events = next;
    session.apply_prefs();
  }
  return manager_result(session.prefs.script_events);
}

}  // namespace

const RunFn script_events = params::typed_run<kManagerFields, script_events_run>;

std::size_t fire_event(Session& session, std::string_view event) {
  // A binding's own steps never raise further events: that would recurse without end.
  if (session.firing_events || !session.prefs.script_events.enabled) return 0;
  // The matches are copied because a binding's steps may run the manager command and change the
  // list while this loop is going. Such a change takes effect from the next event.
  std::vector<prefs::ScriptBinding> matched;
  for (const auto& b : session.prefs.script_events.bindings)
    if (b.event == event || b.event == "everything") matched.push_back(b);
  if (matched.empty()) return 0;
  session.firing_events = true;
  for (const auto& binding : matched) {
    Result<std::vector<Step>> steps = std::vector<Step>{};
    // Steps win over a script: a binding that has both never opens its file. The script file is
    // read anew on each firing, so edits to it apply without binding it again.
    if (binding.steps) {
      steps = parse_steps(*binding.steps, "scriptEvent");
    } else if (binding.script) {
      steps = read_script_file(*binding.script);
    }
    json::Object entry{{"event", std::string(event)}, {"binding", binding.name}};
    // A file or step list that cannot be read is logged under "error", and the remaining bindings
    // still run.
    if (!steps) {
      entry.insert_or_assign("error", to_string(steps.error()));
    } else {
      entry.insert_or_assign("results", run_steps(session, *steps));
    }
    session.event_log.emplace_back(std::move(entry));
  }
  // Drops the oldest entries from the front: 30 logged runs and 5 new ones make 35, so the first 3
  // go.
  if (session.event_log.size() > kLogEntries)
    session.event_log.erase(
        session.event_log.begin(),
        session.event_log.begin() +
            static_cast<std::ptrdiff_t>(session.event_log.size() - kLogEntries));
  session.firing_events = false;
  return matched.size();
}

// When this is called while an event is already firing, `fire_event` returns at once, but the
// `on_saved` part still runs.
std::optional<json::Value> document_saved(Session& session, std::size_t index) {
  (void)fire_event(session, "saveDocument");
  return web_cmds::on_saved(session, index);
}

// ---- Statistics ----

namespace {

// The stack mode (a word in any case of its ASCII letters; the default for a value that is no
// text), the input (any value, which Load Files into Stack reads) and the alignment flag.
struct StatArgs {
  // Points into the declared choices, which live as long as the program, and not into the caller's
  // text.
  std::string_view mode;
  // Borrowed from the parameters, so it is valid only as long as they are.
  const json::Value* input = nullptr;
  bool align = false;
};

std::optional<std::string> fill_stack_mode(StatArgs& out, const json::Value& params,
                                           const params::Decl& d) {
  out.mode = d.choice_default;
  const std::optional<std::string_view> given = params::read_text(params, d);
  if (!given) return std::nullopt;
  const auto lower = [](std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
  };
  // Both sides are folded because some choices contain capitals: "STANDARDDEVIATION" matches
  // "standardDeviation".
  const std::string folded = lower(*given);
  for (std::string_view m : d.choices)
    if (lower(m) == folded) {
      // The declared spelling is stored, not the caller's, since `statistics` builds a command id
      // from it.
      out.mode = m;
      return std::nullopt;
    }
  return fmt::format("unknown stack mode `{}`", *given);
}

const params::Field<StatArgs> kStatFields[] = {
    params::field(decls::kStatMode, &fill_stack_mode),
    params::field<&StatArgs::input>(decls::kStatInput),
    params::field<&StatArgs::align>(decls::kAlign),
};

}  // namespace

// Loads the files as one stack, makes sure of the layer to work on, and sets its stack mode,
// mostly by dispatching other commands. The mode is checked while the parameters are read, so an
// unknown one is refused before any file is loaded. A failure in a later step returns its error
// without undoing the steps before it.
Result<json::Value> statistics(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<StatArgs>(kStatistics, params, kStatFields));
  const std::string_view mode = args.mode;
  const json::Value* input = args.input;
  if (!input) return std::unexpected(bad(kStatistics, R"(missing "input" (files or a folder))"));
  const bool align = args.align;
  // Alignment needs the images as separate layers, so with "align" the load is told not to make
  // the smart object; the edit below does that after aligning.
  auto loaded = session.execute("file.scripts.loadFilesIntoStack",
                                json::Object{{"paths", *input}, {"createSmartObject", !align}});
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  std::uint64_t images = 0;
  if (const json::Value* n = loaded->find("layers"); n && n->kind() == json::Kind::UInt)
    images = n->as_uint();
  if (align && images > 1) {
    if (auto r = session.execute("select.allLayers", json::Object{}); !r)
      return std::unexpected(std::move(r.error()));
    if (auto r = session.execute("edit.autoAlignLayers", json::Object{{"projection", "auto"}}); !r)
      return std::unexpected(std::move(r.error()));
    std::optional<LayerId> stacked;
    auto converted = session.edit(
        run, "Convert to Smart Object",
        [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
          // The group is built from a copy of the list, and the document's layers are replaced
          // only once the conversion has succeeded.
          corvanthel_doc::LayerList children = doc.layers;
          Layer group(doc.name, corvanthel_doc::LayerContent::group(std::move(children)));
          auto smart = smart_cmds::layer_to_smart(doc, group);
          if (!smart) return std::unexpected(std::move(smart.error()));
          stacked = smart->id;
          doc.layers = corvanthel_doc::LayerList{};
          doc.layers.push_back(std::move(*smart));
          active = stacked;
          return json::Value{};
        });
    if (!converted) return std::unexpected(std::move(converted.error()));
    if (DocState* d = session.active_doc(); d && stacked)
      d->set_layer_selection(*stacked, {*stacked});
  }
  // Fetched after the load and the edit, so it is the document they left active. The check for
  // empty layers protects the access to the first layer below.
  DocState* d = session.active_doc();
  if (!d || d->doc->layers.empty()) return std::unexpected(EngineError::no_document());
  const LayerId layer = d->doc->layers.at(0).id;
  if (auto selected = session.select_layer(layer); !selected)
    return std::unexpected(std::move(selected.error()));
  // The mode becomes the last part of the id: "median" runs "layer.smartObjects.stackMode.median".
  auto set = session.execute(fmt::format("layer.smartObjects.stackMode.{}", mode),
                             json::Object{{"layer", layer.value}});
  if (!set) return std::unexpected(std::move(set.error()));
  // Stays null when no document is active.
  json::Value document;
  if (session.active) document = static_cast<std::uint64_t>(*session.active);
  return json::Object{{"document", std::move(document)},
                      {"images", images},
                      {"layer", layer.value},
                      {"mode", mode}};
}

// ---- the table ----

std::vector<CommandSpec> specs() {
  // Static, so the arrays outlive this call and the returned records may refer to them.
  static constexpr std::string_view kAutomate[] = {"File", "Automate"};
  static constexpr std::string_view kScripts[] = {"File", "Scripts"};
  static constexpr std::span<const std::string_view> kNone{};
  return {
      {"file.automate.contactSheetII", "Contact Sheet II…", kAutomate, kDeclared,
       brush_cmds::always, contact_sheet, std::nullopt, true, decls::kContactSheet,
       "→ {documents, pages, images}"},
      {"file.automate.createDroplet", "Create Droplet…", kAutomate, kDeclared, brush_cmds::always,
       create_droplet, std::nullopt, true, decls::kCreateDroplet, "→ {path, steps}"},
      {"file.automate.runDroplet", "Run Droplet", kNone, kDeclared, brush_cmds::always, run_droplet,
       std::nullopt, true, decls::kRunDroplet,
       "→ {files, errors} (an input whose output name was already written in the "
       "run goes to errors)"},
      {"file.scripts.statistics", "Statistics…", kScripts, kDeclared, brush_cmds::always,
       statistics, std::nullopt, true, decls::kStatistics,
       "→ new document with one stack-mode smart object"},
      {"file.scripts.browse", "Browse…", kScripts, kDeclared, brush_cmds::always, browse,
       std::nullopt, true, decls::kBrowse,
       "(JSON action, or one `command.id {json}` per line) → {steps, ok, results}"},
      {kManager, "Script Events Manager…", kScripts, kDeclared, brush_cmds::always, script_events,
       std::nullopt, true, decls::kScriptEvents, "→ {enabled, bindings, events}"},
  };
}

}  // namespace corvanthel_engine::automate_cmds
