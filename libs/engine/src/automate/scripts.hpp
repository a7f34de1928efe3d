// The run functions of Browse, Create Droplet, Run Droplet, the script events, Statistics and
// Contact Sheet II, and the reading of a script file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "automate/automate_cmds.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::automate_cmds {

// The steps of the script file at `path`, decoded as UTF-8 with U+FFFD for broken sequences.
[[nodiscard]] Result<std::vector<Step>> read_script_file(std::string_view path);
// `path` with ".zvdroplet" added unless it ends with ".zvdroplet" or ".json" (case sensitive).
[[nodiscard]] std::string droplet_path(std::string_view path);

[[nodiscard]] Result<json::Value> browse(Session& session, const json::Value& params,
                                         const RunCtx& run);
[[nodiscard]] Result<json::Value> create_droplet(Session& session, const json::Value& params,
                                                 const RunCtx& run);
[[nodiscard]] Result<json::Value> run_droplet(Session& session, const json::Value& params,
                                              const RunCtx& run);
// "file.scripts.scriptEventsManager" (automate_cmds.cpp), typed: it runs on its read parameters.
extern const RunFn script_events;
// Contact Sheet II: the images of a folder or a list laid out, captioned, on new sheets.
[[nodiscard]] Result<json::Value> contact_sheet(Session& session, const json::Value& params,
                                                const RunCtx& run);
[[nodiscard]] Result<json::Value> statistics(Session& session, const json::Value& params,
                                             const RunCtx& run);

}  // namespace corvanthel_engine::automate_cmds
