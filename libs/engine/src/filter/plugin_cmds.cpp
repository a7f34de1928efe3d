#include "filter/plugin_cmds.hpp"

#include <array>
#include <memory>
#include <variant>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/document.hpp"
#include "core/jobs.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_plugins/registry.hpp"
#include "filter/filters.hpp"
#include "layer/smart_cmds.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::plugin_cmds {

FolderSlot FOLDER;

namespace {

namespace plugins = corvanthel_plugins;
namespace registry = corvanthel_plugins::registry;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerId;
using corvanthel_raster::Surface;

constexpr std::string_view kGive = "give `path` (a .wasm file) or `data` (the module as base64)";

// The names of the manifest's areas, in the order of `Area`.
constexpr std::string_view kAreaNames[] = {"content", "canvas"};

// The value of a base64 character; -1 for a character of neither alphabet.
constexpr std::array<std::int8_t, 256> kSextets = [] {
  std::array<std::int8_t, 256> out{};
  out.fill(-1);
  for (int i = 0; i < 26; ++i) {
    out[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(i);
    out[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) out[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(52 + i);
  out['+'] = out['-'] = 62;
  out['/'] = out['_'] = 63;
  return out;
}();

constexpr bool dropped(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=';
}

json::Value param_schema(const plugins::ParamSpec& spec) {
  return std::visit(
      [](const auto& p) -> json::Value {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, plugins::ParamSpec::Number>) {
          return json::Object{{"type", json::Value("number")},
                              {"min", json::Value(p.min)},
                              {"max", json::Value(p.max)},
                              {"default", json::Value(p.default_)}};
        } else if constexpr (std::is_same_v<P, plugins::ParamSpec::Int>) {
          return json::Object{{"type", json::Value("int")},
                              {"min", json::Value(p.min)},
                              {"max", json::Value(p.max)},
                              {"default", json::Value(p.default_)}};
        } else if constexpr (std::is_same_v<P, plugins::ParamSpec::Bool>) {
          return json::Object{{"type", json::Value("bool")}, {"default", json::Value(p.default_)}};
        } else {
          json::Array options;
          for (const std::string& o : p.options) options.emplace_back(o);
          return json::Object{{"type", json::Value("choice")},
                              {"options", json::Value(std::move(options))},
                              {"default", p.default_ ? json::Value(*p.default_) : json::Value()}};
        }
      },
      spec.value);
}

std::string trimmed(std::string_view text) {
  return std::string(corvanthel_base::trim_unicode_whitespace(text));
}

// Filters `surface` with the plug-in and puts the result in its place.
Result<void> filter_in_place(const plugins::Plugin& plugin, Surface& surface,
                             const corvanthel_geom::Rect& canvas, const Surface* mask,
                             const json::Value& resolved, const std::atomic<bool>* cancel) {
  auto filtered = plugin.apply(surface, canvas, mask, resolved, cancel);
  if (!filtered) return std::unexpected(err(filtered.error()));
  surface = std::move(*filtered);
  return {};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int count = 0;
  for (const char c : text) {
    if (dropped(c)) continue;
    const std::int8_t v = kSextets[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    group = group << 6 | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  if (count == 1) return std::nullopt;
  // A final group of two or three characters; its leftover low bits are ignored.
  if (count == 2) {
    out.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(group >> 10));
    out.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return out;
}

json::Value describe(const plugins::Plugin& plugin) {
  const plugins::Manifest& m = plugin.manifest();
  json::Object schema;
  for (const auto& [name, spec] : m.params) schema.insert_or_assign(name, param_schema(spec));
  return json::Object{
      {"id", json::Value(m.id)},
      {"name", json::Value(m.name)},
      {"version", json::Value(m.version)},
      {"kind", json::Value("filter")},
      {"author", json::Value(m.author)},
      {"description", json::Value(m.description)},
      {"params", json::Value(m.params_notation())},
      {"paramsSchema", json::Value(std::move(schema))},
      {"overlap", json::Value(m.overlap)},
      {"area", json::Value(kAreaNames[static_cast<std::size_t>(m.area)])},
      {"size", json::Value(plugin.module_size())},
      {"source", plugin.source ? json::Value(*plugin.source) : json::Value()},
  };
}

json::Value load_folder(const std::string& folder) {
  auto report = registry::load_folder(folder);
  if (!report)
    return json::Object{{"folder", json::Value(folder)},
                        {"error", json::Value(plugins::to_string(report.error()))}};
  json::Array loaded;
  for (const std::string& id : report->loaded) loaded.emplace_back(id);
  json::Array failed;
  for (const auto& [file, error] : report->failed)
    failed.emplace_back(json::Object{{"file", json::Value(file)}, {"error", json::Value(error)}});
  return json::Object{{"folder", json::Value(folder)},
                      {"loaded", json::Value(std::move(loaded))},
                      {"failed", json::Value(std::move(failed))}};
}

EngineError err(const plugins::Error& error) {
  return EngineError::failed(plugins::to_string(error));
}

EngineError bad(std::string message) {
  return EngineError::invalid_params("plugin.install", std::move(message));
}

json::Object plugin_params(const json::Object& params) {
  json::Object out;
  for (const auto& [key, value] : params) {
    if (key == "id" || key == "layer" || key == "target" || key == "channel") continue;
    if (key.size() >= 2 && key.starts_with("__")) continue;
    out.insert_or_assign(key, value);
  }
  return out;
}

void apply_folder_pref(bool use_folder, std::string_view folder) {
  if (!use_folder) return;
  const std::string path = trimmed(folder);
  if (path.empty()) return;
  // Held from the comparison through the load to the store, so that one folder loads once.
  const std::lock_guard guard(FOLDER.lock);
  if (FOLDER.value && FOLDER.value->folder == path) return;
  json::Value report = load_folder(path);
  FOLDER.value = LoadedFolder{path, std::move(report)};
}

Result<json::Value> run_list(Session&, const json::Value&, const RunCtx&) {
  json::Value folder;
  {
    const std::lock_guard guard(FOLDER.lock);
    if (FOLDER.value) folder = FOLDER.value->report;
  }
  json::Array described;
  for (const auto& plugin : registry::list()) described.push_back(describe(*plugin));
  return json::Value(json::Object{{"plugins", json::Value(std::move(described))},
                                  {"folder", std::move(folder)}});
}

Result<json::Value> run_remove(Session&, const json::Value& params, const RunCtx&) {
  const json::Value* id = params::value_of(params, decls::kPluginId);
  if (!id || !id->is_string())
    return std::unexpected(EngineError::invalid_params("plugin.remove", "missing `id`"));
  if (!registry::remove(id->as_string()))
    return std::unexpected(err({plugins::Error::NotInstalled{std::string(id->as_string())}}));
  return json::Value(json::Object{{"removed", *id}});
}

Result<json::Value> install(Session&, const json::Value& params, const RunCtx&) {
  if (!params.is_object() || params.as_object().empty())
    return std::unexpected(bad(std::string(kGive)));
  std::shared_ptr<const plugins::Plugin> plugin;
  if (const json::Value* data = params::value_of(params, decls::kData)) {
    if (!data->is_string()) return std::unexpected(bad("`data` must be a base64 string"));
    if (data->as_string().size() > kMaxDataChars)
      return std::unexpected(bad("`data` is larger than the module limit"));
    auto bytes = decode_base64(data->as_string());
    if (!bytes) return std::unexpected(bad("`data` is not valid base64"));
    auto loaded = plugins::Plugin::load(*bytes, kLimits);
    if (!loaded) return std::unexpected(err(loaded.error()));
    plugin = std::move(*loaded);
  } else if (const json::Value* path = params::value_of(params, decls::kPath)) {
    if (!path->is_string() || path->as_string().empty())
      return std::unexpected(bad("`path` must be a file path"));
    auto loaded = registry::load_file(std::string(path->as_string()), kLimits);
    if (!loaded) return std::unexpected(err(loaded.error()));
    plugin = std::move(*loaded);
  } else {
    return std::unexpected(bad(std::string(kGive)));
  }
  const std::string& id = plugin->manifest().id;
  const json::Value* replace = params::value_of(params, decls::kReplace);
  if (replace && replace->is_bool() && !replace->as_bool() && registry::get(id))
    return std::unexpected(
        bad(fmt::format("a plug-in with id {} is already installed", plugins::quoted(id))));
  return describe(*registry::install(std::move(plugin)));
}

Result<json::Value> reload(Session& session, const json::Value& params, const RunCtx&) {
  std::string folder;
  const json::Value* path = params::value_of(params, decls::kPath);
  if (path) {
    if (path->is_string()) folder = trimmed(path->as_string());
    if (folder.empty())
      return std::unexpected(EngineError::invalid_params("plugin.reload", "`path` must be a folder"));
  } else {
    folder = trimmed(session.prefs.plug_ins.additional_plugins_folder);
    if (folder.empty())
      return std::unexpected(EngineError::invalid_params(
          "plugin.reload",
          "no folder: pass `path` or set Preferences \u203a Plug-ins \u203a Additional Plug-ins "
          "Folder"));
  }
  json::Value report = load_folder(folder);
  if (const json::Value* error = report.as_object().find("error"); error && error->is_string())
    return std::unexpected(EngineError::failed(std::string(error->as_string())));
  const std::lock_guard guard(FOLDER.lock);
  FOLDER.value = LoadedFolder{folder, report};
  return report;
}

namespace {

// What a plug-in run's job takes: the plug-in, its resolved parameters and the target.
struct PluginRun {
  std::shared_ptr<const plugins::Plugin> plugin;
  std::string id;
  json::Value resolved;
  channel_cmds::ParamTarget target;
  LayerId layer;
};

// The plug-in over the target of `r` in `copy`: a channel, a pixel layer, or a smart object that
// keeps it as a smart filter.
Result<json::Value> run_plugin(const PluginRun& r, Document& copy, const JobCtx& job) {
  const corvanthel_geom::Rect canvas = channel_cmds::canvas(copy);
  const std::optional<Surface> selection = copy.selection;
  const Surface* mask = selection ? &*selection : nullptr;
  const std::atomic<bool>* cancel = &job.shared()->cancelled;
  auto channel = channel_cmds::channel_surface_for_filter(copy, r.layer, r.target);
  if (!channel) return std::unexpected(std::move(channel.error()));
  if (*channel) {
    if (auto done = filter_in_place(*r.plugin, **channel, canvas, mask, r.resolved, cancel); !done)
      return std::unexpected(std::move(done.error()));
    return json::Value{};
  }
  const auto path = copy.path_of(r.layer);
  Layer* found = path ? copy.layer_at_mut(*path) : nullptr;
  if (!found) return std::unexpected(EngineError::no_such_layer(r.layer));
  if (Surface* pixels = found->content.as_raster()) {
    if (auto done = filter_in_place(*r.plugin, *pixels, canvas, mask, r.resolved, cancel); !done)
      return std::unexpected(std::move(done.error()));
    return json::Value{};
  }
  if (std::holds_alternative<LayerContent::Smart>(found->content.kind)) {
    corvanthel_doc::SmartFilter entry;
    entry.command = "plugin.run";
    entry.params = json::Object{{"id", json::Value(r.id)}, {"params", r.resolved}};
    auto added = smart_cmds::add_smart_filter(copy, r.layer, std::move(entry), mask,
                                              job.cancel_query());
    if (!added) return std::unexpected(std::move(added.error()));
    return json::Value{};
  }
  return std::unexpected(EngineError::failed(fmt::format(
      "plug-in filters need a pixel layer (active layer is a {} layer)", kind_name(*found))));
}

}  // namespace

Result<json::Value> run(Session& session, const json::Value& params, const RunCtx& ctx) {
  const json::Value* id = params::value_of(params, decls::kPluginId);
  if (!id || !id->is_string())
    return std::unexpected(
        EngineError::invalid_params("plugin.run", "missing `id` (see plugin.list)"));
  const std::string plugin_id(id->as_string());
  const std::shared_ptr<const plugins::Plugin> plugin = registry::get(plugin_id);
  if (!plugin) return std::unexpected(err({plugins::Error::NotInstalled{plugin_id}}));
  const json::Object& o = params.as_object();
  const json::Value* given = params::value_of(params, decls::kPluginParams);
  auto resolved = plugin->manifest().resolve_params(given ? *given : json::Value(plugin_params(o)));
  if (!resolved)
    return std::unexpected(
        EngineError::invalid_params("plugin.run", plugins::to_string(resolved.error())));
  auto layer = commands::layer_param(session, params);
  if (!layer) return std::unexpected(std::move(layer.error()));
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  PluginRun prepared{plugin, plugin_id, std::move(*resolved),
                     channel_cmds::run_target(session, ctx.id, params), *layer};
  const LayerId layer_id = *layer;
  // The plug-in runs as a job: its instruction budget may take many seconds over a large layer,
  // which must not hold the interface, and a cancel stops it within a fuel slice.
  return jobs::edit_job(
      session, ctx, plugin->manifest().name, std::move(prepared),
      [](PluginRun r, Document& copy, JobCtx job) { return run_plugin(r, copy, job); },
      [layer_id, plugin_id](Session&, json::Value) -> Result<json::Value> {
        return json::Value(json::Object{{"layer", json::Value(layer_id.value)},
                                        {"plugin", json::Value(plugin_id)}});
      });
}

std::vector<CommandSpec> specs() {
  static constexpr std::string_view kMenu[] = {"Filter", "Plug-ins"};
  using namespace decls;
  return {
      {"plugin.list", "List Plug-ins", {}, "{}", brush_cmds::always, run_list, std::nullopt, false},
      {"plugin.install", "Install Plug-in\u2026", kMenu, kDeclared, brush_cmds::always, install,
       std::nullopt, false, kInstall, kInstallNote},
      {"plugin.remove", "Remove Plug-in", {}, kDeclared, brush_cmds::always, run_remove,
       std::nullopt, false, kId},
      {"plugin.reload", "Reload Plug-ins", {}, kDeclared, brush_cmds::always, reload, std::nullopt,
       false, kReload, kReloadNote},
      {"plugin.run", "Run Plug-in", {}, kDeclared, filters::has_filterable_layer, run, std::nullopt,
       true, kRun, kRunNote},
  };
}

}  // namespace corvanthel_engine::plugin_cmds
