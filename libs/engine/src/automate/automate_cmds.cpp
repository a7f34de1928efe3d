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
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "layer/smart_cmds.hpp"

namespace corvanthel_engine::automate_cmds {

namespace {

constexpr std::size_t kLogEntries = 32;
constexpr std::string_view kManager = "file.scripts.scriptEventsManager";
constexpr std::string_view kStatistics = "file.scripts.statistics";

using decls::kEventIds;
// The label of each event, in the order of `kEventIds`.
constexpr std::string_view kEventLabels[] = {
    "Start Application", "New Document",   "Open Document",   "Save Document",
    "Close Document",    "Print Document", "Export Document", "Everything"};
static_assert(std::size(kEventLabels) == std::size(kEventIds));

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
  for (std::size_t i = 0; i < std::size(kEventIds); ++i)
    table.push_back(json::Object{{"id", kEventIds[i]}, {"label", kEventLabels[i]}});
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
  const auto event = params::read_text(add, decls::kEvent);
  if (!event) return std::unexpected(bad(kManager, R"(add needs "event")"));
  if (!params::read_choice(add, decls::kEvent))
    return std::unexpected(
        bad(kManager, fmt::format("unknown event `{}` ({})", *event, fmt::join(kEventIds, "|"))));
  prefs::ScriptBinding b;
  b.event = std::string(*event);
  if (const auto script = params::read_text(add, decls::kEventScript))
    b.script = std::string(*script);
  if (const json::Value* steps = params::value_of(add, decls::kEventSteps)) {
    auto read = parse_steps(*steps, kManager);
    if (!read) return std::unexpected(std::move(read.error()));
    if (auto known_ids = check_known(*read, kManager); !known_ids)
      return std::unexpected(std::move(known_ids.error()));
    b.steps = *steps;
  }
  if (!b.script && !b.steps)
    return std::unexpected(bad(kManager, R"(add needs "script" (a file) or "steps" (an action))"));
  if (const auto name = params::read_text(add, decls::kEventName); name && !name->empty()) {
    b.name = std::string(*name);
  } else {
    b.name = b.script ? last_component(*b.script) : "Action";
  }
  return std::pair{std::move(b), params::read_flag(add, decls::kEnable)};
}

// A number read as an index: integers as they are, fractions rounded half away from zero.
std::optional<double> index_number(const json::Value* v) {
  if (!v || !v->is_number() || !std::isfinite(commands::number_of(*v))) return std::nullopt;
  return v->kind() == json::Kind::Float ? std::round(v->as_float()) : commands::number_of(*v);
}

}  // namespace

Result<json::Value> script_events(Session& session, const json::Value& params, const RunCtx&) {
  prefs::ScriptEvents next = session.prefs.script_events;
  if (const json::Value* enabled = params::value_of(params, decls::kEnabled);
      enabled && enabled->is_bool())
    next.enabled = enabled->as_bool();
  if (params::read_flag(params, decls::kRemoveAll)) next.bindings.clear();
  if (auto remove = index_number(params::value_of(params, decls::kRemove));
      remove && *remove >= 0) {
    if (*remove >= static_cast<double>(next.bindings.size()))
      return std::unexpected(bad(kManager, fmt::format("no binding {:.0f}", *remove)));
    next.bindings.erase(next.bindings.begin() + static_cast<std::ptrdiff_t>(*remove));
  }
  std::optional<json::Value> add;
  if (const json::Value* a = params::value_of(params, decls::kAdd)) {
    add = *a;
  } else {
    // The binding's keys given at the top level, a script file with its event.
    const json::Value* event = params::value_of(params, decls::kEvent);
    const json::Value* script = params::value_of(params, decls::kEventScript);
    if (event && event->is_string() && script && script->is_string() &&
        !script->as_string().empty()) {
      const json::Value* name = params::value_of(params, decls::kEventName);
      add = json::Object{{std::string(decls::kEvent.key), *event},
                         {std::string(decls::kEventScript.key), *script},
                         {std::string(decls::kEventName.key), name ? *name : json::Value{}}};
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

namespace {

// The stack mode (a word in any case of its ASCII letters; the default for a value that is no
// text), the input (any value, which Load Files into Stack reads) and the alignment flag.
struct StatArgs {
  std::string_view mode;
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
  const std::string folded = lower(*given);
  for (std::string_view m : d.choices)
    if (lower(m) == folded) {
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

Result<json::Value> statistics(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<StatArgs>(kStatistics, params, kStatFields));
  const std::string_view mode = args.mode;
  const json::Value* input = args.input;
  if (!input) return std::unexpected(bad(kStatistics, R"(missing "input" (files or a folder))"));
  const bool align = args.align;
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
