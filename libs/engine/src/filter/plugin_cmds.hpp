// The plug-in commands: installing WebAssembly filter plug-ins from a file or from base64 bytes,
// listing, removing and reloading them, and running one on a layer, a targeted channel or mask,
// or as a smart filter of a smart object. They run on the thread that dispatches commands; a run
// blocks it while the plug-in's bands run on the shared pool.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_plugins/error.hpp"
#include "corvanthel_plugins/plugin.hpp"

namespace corvanthel_engine::plugin_cmds {

namespace json = corvanthel_base::json;

// The limits of every load these commands start, by file or by bytes.
inline constexpr corvanthel_plugins::Limits kLimits{};
// The longest "data" text accepted: the padded base64 length of a module at the byte limit.
inline constexpr std::size_t kMaxDataChars = (kLimits.max_module_bytes + 2) / 3 * 4;

namespace decls {

using namespace params;

inline constexpr Decl kPath = text("path");
inline constexpr Decl kData = params::json("data");
inline constexpr Decl kReplace = flag("replace", true);
inline constexpr Decl kInstall[] = {kPath, kData, kReplace};
inline constexpr std::string_view kInstallNote =
    "(path: a .wasm file, native only; data: the module as base64)";
inline constexpr Decl kPluginId = text("id");
inline constexpr Decl kId[] = {kPluginId};
inline constexpr Decl kReload[] = {kPath};
inline constexpr std::string_view kReloadNote =
    "(a folder of .wasm plug-ins; default: the Plug-ins preference folder)";
inline constexpr Decl kPluginParams = params::json("params");
inline constexpr Decl kRun[] = {kPluginId, kPluginParams};
inline constexpr std::string_view kRunNote =
    "(plug-in parameters under \"params\" or at the top level; see plugin.list)";

}  // namespace decls

// The folder loaded last through the preferences or "plugin.reload", with the report of that
// load; nothing at start.
struct LoadedFolder {
  std::string folder;
  json::Value report;
};
struct FolderSlot {
  std::mutex lock;
  std::optional<LoadedFolder> value;
};
extern FolderSlot FOLDER;

// Lenient base64: blanks (tab, line feed, form feed, carriage return, space) and "=" are dropped
// wherever they stand; "+" or "-" is 62, "/" or "_" is 63; a final group of two or three
// characters gives one or two bytes. None for any other character or a lone final character.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The JSON description of an installed plug-in.
[[nodiscard]] json::Value describe(const corvanthel_plugins::Plugin& plugin);
// Loads and installs the module files of `folder`: {"folder", "loaded", "failed"}, or
// {"folder", "error"} when the folder cannot be listed.
[[nodiscard]] json::Value load_folder(const std::string& folder);
// The engine error that shows a plug-in error's display text.
[[nodiscard]] EngineError err(const corvanthel_plugins::Error& error);
// The invalid-parameters error of "plugin.install".
[[nodiscard]] EngineError bad(std::string message);
// The plug-in's own parameters picked out of a run's parameters: every member but "id",
// "layer", "target", "channel" and the names of two or more characters beginning with "__".
[[nodiscard]] json::Object plugin_params(const json::Object& params);
// The preference hook: loads the Plug-ins preference folder when it is switched on and set, once
// per folder.
void apply_folder_pref(bool use_folder, std::string_view folder);

[[nodiscard]] Result<json::Value> run_list(Session& session, const json::Value& params,
                                           const RunCtx& run);
[[nodiscard]] Result<json::Value> run_remove(Session& session, const json::Value& params,
                                             const RunCtx& run);
[[nodiscard]] Result<json::Value> install(Session& session, const json::Value& params,
                                          const RunCtx& run);
[[nodiscard]] Result<json::Value> reload(Session& session, const json::Value& params,
                                         const RunCtx& run);
[[nodiscard]] Result<json::Value> run(Session& session, const json::Value& params,
                                      const RunCtx& run);

// List, Install, Remove, Reload and Run, in this order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::plugin_cmds
