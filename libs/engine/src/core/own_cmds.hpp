// Run functions of the records that the command table writes itself.
#pragma once

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::own_cmds {

Result<json::Value> file_new(Session& s, const json::Value& p, const RunCtx&);
// The declarations of "file.new", which its reader reads by.
std::span<const params::Decl> file_new_decls();
Result<json::Value> file_close(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> document_activate(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> document_move(Session& s, const json::Value& p, const RunCtx&);

Result<json::Value> edit_undo(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> edit_redo(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> edit_clear(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> select_all(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> select_deselect(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> select_inverse(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> select_rect(Session& s, const json::Value& p, const RunCtx&);
// The declarations of "select.rect", which its reader reads by.
std::span<const params::Decl> select_rect_decls();

Result<json::Value> tools_set_colors(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> tools_swap_colors(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> tools_default_colors(Session& s, const json::Value& p, const RunCtx&);

Result<json::Value> command_list(Session& s, const json::Value& p, const RunCtx&);

}  // namespace corvanthel_engine::own_cmds
