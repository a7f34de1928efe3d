// Run functions of the inspection and job records of the command table.
#pragma once

#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::own_cmds {

Result<json::Value> session_inspect(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> document_inspect(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> document_pixel(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> jobs_list(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> jobs_cancel(Session& s, const json::Value& p, const RunCtx&);

// Appends "jobs.list" and "jobs.cancel".
void append_job_specs(std::vector<CommandSpec>& specs);

}  // namespace corvanthel_engine::own_cmds
