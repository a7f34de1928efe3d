// Run functions of the records that the command table writes itself.
#pragma once

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::own_cmds {

extern const RunFn file_new;
// The declarations of "file.new", which its reader reads by.
std::span<const params::Decl> file_new_decls();
extern const RunFn file_close;
extern const RunFn document_activate;
extern const RunFn document_move;

Result<json::Value> edit_undo(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> edit_redo(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> edit_clear(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> select_all(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> select_deselect(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> select_inverse(Session& s, const json::Value& p, const RunCtx&);
extern const RunFn select_rect;
// The declarations of "select.rect", which its reader reads by.
std::span<const params::Decl> select_rect_decls();

extern const RunFn tools_set_colors;
Result<json::Value> tools_swap_colors(Session& s, const json::Value& p, const RunCtx&);
Result<json::Value> tools_default_colors(Session& s, const json::Value& p, const RunCtx&);

Result<json::Value> command_list(Session& s, const json::Value& p, const RunCtx&);

}  // namespace corvanthel_engine::own_cmds
