// Script events (the manager command and the firing of bindings), the statistics stack and the
// module's command table.
#include "automate/automate_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "automate/scripts.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/smart_cmds.hpp"

namespace corvanthel_engine::automate_cmds {

namespace {

constexpr std::size_t kLogEntries = 32;
constexpr std::string_view kManager = "file.scripts.scriptEventsManager";
constexpr std::string_view kStatistics = "file.scripts.statistics";

struct EventRow {
  std::string_view id;
  std::string_view label;
};
constexpr EventRow kEvents[] = {
    {"startApplication", "Start Application"},
    {"newDocument", "New Document"},
    {"openDocument", "Open Document"},
    {"saveDocument", "Save Document"},
    {"closeDocument", "Close Document"},
    {"print", "Print Document"},
    {"export", "Export Document"},
    {"everything", "Everything"},
};
constexpr std::string_view kEventIds =
    "startApplication|newDocument|openDocument|saveDocument|closeDocument|print|export|everything";

constexpr std::string_view kStackModes[] = {
    "entropy", "kurtosis", "maximum",           "mean",      "median",  "minimum",
    "range",   "skewness", "standardDeviation", "summation", "variance"};

json::Value binding_json(const prefs::ScriptBinding& b) {
  return json::Object{{"event", b.event},
                      {"name", b.name},
                      {"script", b.script ? json::Value(*b.script) : json::Value{}},
                      {"steps", b.steps ? *b.steps : json::Value{}}};
}

json::Value manager_result(const prefs::ScriptEvents& events) {
  json::Array bindings;
  for (const auto& b : events.bindings) bindings.push_back(binding_json(b));
  json::Array table;
  for (const EventRow& e : kEvents) table.push_back(json::Object{{"id", e.id}, {"label", e.label}});
  return json::Object{
      {"bindings", std::move(bindings)}, {"enabled", events.enabled}, {"events", std::move(table)}};
}

// The text after the last "/" or "\", or the whole path.
std::string last_component(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The binding that "add" asks for, checked, with whether it turns the switch on.
Result<std::pair<prefs::ScriptBinding, bool>> binding_to_add(const json::Value& add) {
  const json::Value* event = add.find("event");
  if (!add.is_object() || !event || !event->is_string())
    return std::unexpected(bad(kManager, R"(add needs "event")"));
  bool known = false;
  for (const EventRow& e : kEvents) known = known || e.id == event->as_string();
  if (!known)
    return std::unexpected(
        bad(kManager, fmt::format("unknown event `{}` ({})", event->as_string(), kEventIds)));
  prefs::ScriptBinding b;
  b.event = event->as_string();
  if (const json::Value* script = add.find("script"); script && script->is_string())
    b.script = script->as_string();
  if (const json::Value* steps = add.find("steps")) {
    auto read = parse_steps(*steps, kManager);
    if (!read) return std::unexpected(std::move(read.error()));
    if (auto known_ids = check_known(*read, kManager); !known_ids)
      return std::unexpected(std::move(known_ids.error()));
    b.steps = *steps;
  }
  if (!b.script && !b.steps)
    return std::unexpected(bad(kManager, R"(add needs "script" (a file) or "steps" (an action))"));
  const json::Value* name = add.find("name");
  if (name && name->is_string() && !name->as_string().empty()) {
    b.name = name->as_string();
  } else {
    b.name = b.script ? last_component(*b.script) : "Action";
  }
  const json::Value* enable = add.find("enable");
  const bool turns_on = !(enable && enable->is_bool() && !enable->as_bool());
  return std::pair{std::move(b), turns_on};
}

// A number read as an index: integers as they are, fractions rounded half away from zero.
std::optional<double> index_number(const json::Value* v) {
  if (!v || !v->is_number() || !std::isfinite(commands::number_of(*v))) return std::nullopt;
  return v->kind() == json::Kind::Float ? std::round(v->as_float()) : commands::number_of(*v);
}

}  // namespace

Result<json::Value> script_events(Session& session, const json::Value& params, const RunCtx&) {
  prefs::ScriptEvents next = session.prefs.script_events;
  if (const json::Value* enabled = params.find("enabled"); enabled && enabled->is_bool())
    next.enabled = enabled->as_bool();
  if (const json::Value* all = params.find("removeAll"); all && all->is_bool() && all->as_bool())
    next.bindings.clear();
  if (auto remove = index_number(params.find("remove")); remove && *remove >= 0) {
    if (*remove >= static_cast<double>(next.bindings.size()))
      return std::unexpected(bad(kManager, fmt::format("no binding {:.0f}", *remove)));
    next.bindings.erase(next.bindings.begin() + static_cast<std::ptrdiff_t>(*remove));
  }
  std::optional<json::Value> add;
  if (const json::Value* a = params.find("add")) {
    add = *a;
  } else {
    const json::Value* event = params.find("event");
    const json::Value* script = params.find("script");
    if (event && event->is_string() && script && script->is_string() &&
        !script->as_string().empty()) {
      const json::Value* name = params.find("name");
      add = json::Object{
          {"event", *event}, {"script", *script}, {"name", name ? *name : json::Value{}}};
    }
  }
  if (add) {
    auto binding = binding_to_add(*add);
    if (!binding) return std::unexpected(std::move(binding.error()));
    next.bindings.push_back(std::move(binding->first));
    if (binding->second) next.enabled = true;
  }
  if (!(next == session.prefs.script_events)) {
    session.prefs_revision += 1;
    session.prefs.script_events = next;
    session.apply_prefs();
  }
  return manager_result(session.prefs.script_events);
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
    Result<std::vector<Step>> steps = std::vector<Step>{};
    if (binding.steps) {
      steps = parse_steps(*binding.steps, "scriptEvent");
    } else if (binding.script) {
      steps = read_script_file(*binding.script);
    }
    json::Object entry{{"event", std::string(event)}, {"binding", binding.name}};
    if (!steps) {
      entry.insert_or_assign("error", to_string(steps.error()));
    } else {
      entry.insert_or_assign("results", run_steps(session, *steps));
    }
    session.event_log.emplace_back(std::move(entry));
  }
  if (session.event_log.size() > kLogEntries)
    session.event_log.erase(
        session.event_log.begin(),
        session.event_log.begin() +
            static_cast<std::ptrdiff_t>(session.event_log.size() - kLogEntries));
  session.firing_events = false;
  return matched.size();
}

std::optional<json::Value> document_saved(Session& session, std::size_t) {
  (void)fire_event(session, "saveDocument");
  return std::nullopt;
}

// ---- Statistics ----

Result<json::Value> statistics(Session& session, const json::Value& params, const RunCtx& run) {
  const json::Value* mode_value = params.find("mode");
  if (!mode_value) mode_value = params.find("stackMode");
  std::string_view mode = "median";
  if (mode_value && mode_value->is_string()) {
    std::string folded = mode_value->as_string();
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto it = std::find_if(std::begin(kStackModes), std::end(kStackModes), [&](std::string_view m) {
      std::string lower(m);
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return lower == folded;
    });
    if (it == std::end(kStackModes))
      return std::unexpected(
          bad(kStatistics, fmt::format("unknown stack mode `{}`", mode_value->as_string())));
    mode = *it;
  }
  const json::Value* input = params.find("input");
  if (!input) input = params.find("paths");
  if (!params.is_object() || !input)
    return std::unexpected(bad(kStatistics, R"(missing "input" (files or a folder))"));
  const bool align = commands::bool_param(params, "align", false);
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
  DocState* d = session.active_doc();
  if (!d || d->doc->layers.empty()) return std::unexpected(EngineError::no_document());
  const LayerId layer = d->doc->layers.at(0).id;
  if (auto selected = session.select_layer(layer); !selected)
    return std::unexpected(std::move(selected.error()));
  auto set = session.execute(fmt::format("layer.smartObjects.stackMode.{}", mode),
                             json::Object{{"layer", layer.value}});
  if (!set) return std::unexpected(std::move(set.error()));
  json::Value document;
  if (session.active) document = static_cast<std::uint64_t>(*session.active);
  return json::Object{{"document", std::move(document)},
                      {"images", images},
                      {"layer", layer.value},
                      {"mode", mode}};
}

// ---- the table ----

std::vector<CommandSpec> specs() {
  static constexpr std::string_view kAutomate[] = {"File", "Automate"};
  static constexpr std::string_view kScripts[] = {"File", "Scripts"};
  static constexpr std::span<const std::string_view> kNone{};
  return {
      {"file.automate.contactSheetII", "Contact Sheet II…", kAutomate,
       R"({"input":folder|[paths],"units":"inches|cm|mm|pixels"="inches","width":8,"height":10,"resolution":ppi=300,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16=8,"columns":5,"rows":6,"placeAcrossFirst":bool=true,"autoSpacing":bool=true,"horizontal":units?,"vertical":units?,"rotateForBestFit":bool=false,"caption":bool=true (file name as caption),"font":family?,"fontSize":pt=12,"flatten":bool=false} → {documents, pages, images})",
       brush_cmds::always, contact_sheet, std::nullopt, true},
      {"file.automate.createDroplet", "Create Droplet…", kAutomate,
       R"({"path":str (.zvdroplet),"steps":[[id,params]…] (the action),"name":str?,"output":folder?,"format":"same|png|jpg|…"?,"quality":0..12?} → {path, steps})",
       brush_cmds::always, create_droplet, std::nullopt, true},
      {"file.automate.runDroplet", "Run Droplet", kNone,
       R"({"droplet":path,"input":[files or folders],"output":folder? (default: droplet's, else <input folder>/droplet-output)} → {files, errors} (an input whose output name was already written in the run goes to errors))",
       brush_cmds::always, run_droplet, std::nullopt, true},
      {"file.scripts.statistics", "Statistics…", kScripts,
       R"({"mode":"mean|median|maximum|minimum|range|summation|variance|standardDeviation|skewness|kurtosis|entropy"="median","input":folder|[paths],"align":bool=false (Auto-Align first)} → new document with one stack-mode smart object)",
       brush_cmds::always, statistics, std::nullopt, true},
      {"file.scripts.browse", "Browse…", kScripts,
       R"({"path":script file | "script":text | "steps":[[id,params]…]} (JSON action, or one `command.id {json}` per line) → {steps, ok, results})",
       brush_cmds::always, browse, std::nullopt, true},
      {kManager, "Script Events Manager…", kScripts,
       R"({"enabled":bool?,"add":{"event":"startApplication|newDocument|openDocument|saveDocument|closeDocument|print|export|everything","script":path?|"steps":[…]?,"name":str?}?,"remove":index?,"removeAll":bool?} → {enabled, bindings, events})",
       brush_cmds::always, script_events, std::nullopt, true},
  };
}

}  // namespace corvanthel_engine::automate_cmds
