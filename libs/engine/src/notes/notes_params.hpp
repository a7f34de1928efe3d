// The parameters of the note commands, declared once: the command table writes their grammar
// texts from these lists and the run functions read their keys through them.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::notes_cmds::decls {

inline constexpr params::Decl kX = params::typed("x", "px");
inline constexpr params::Decl kY = params::typed("y", "px");
inline constexpr params::Decl kText = params::typed("text", "str");
inline constexpr params::Decl kAuthor = params::typed("author", "str");
inline constexpr params::Decl kColor = params::typed("color", "[r,g,b]").preceded_by("\"#rrggbb\"|");
// The default of true has to agree with the one add_note applies when the key is missing.
inline constexpr params::Decl kOpen = params::flag("open", true);
// The texts given to otherwise() only describe defaults; add_note fills them in itself, so a
// change belongs in both places.
inline constexpr params::Decl kAdd[] = {kX,
                                        kY,
                                        kText.otherwise("\"\""),
                                        kAuthor.otherwise("\"\""),
                                        kColor.otherwise("pale yellow"),
                                        kOpen};

inline constexpr params::Decl kIndex = params::typed("index", "n");
// Only the index is required. `open` is declared afresh without a default, because leaving it out
// keeps the note's state.
inline constexpr params::Decl kSet[] = {kIndex,    kText.opt(), kAuthor.opt(),
                                        kColor.opt(), kX.opt(),  kY.opt(),
                                        params::flag("open").opt()};

// Stands beside the index in kDelete as the other way to call the command.
inline constexpr params::Decl kAll = params::typed("all", "true").or_object_unspaced();
inline constexpr params::Decl kDelete[] = {kIndex, kAll};

// Written by hand, since listing takes no parameters to declare; keep it in step with note_json.
inline constexpr std::string_view kListNote =
    "{} \u2192 notes (index, author, text, colour, position, open, modified)";

inline constexpr params::Decl kPath = params::typed("path", "\".psd|.psb|.zorvik with notes\"");
inline constexpr params::Decl kImport[] = {kPath};

}  // namespace corvanthel_engine::notes_cmds::decls
