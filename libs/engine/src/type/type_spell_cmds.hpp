// Spell checking of type layers and text insertion: "edit.checkSpelling" lists the words the
// checker flags with their corrections, tests one word, replaces one or every occurrence of a
// word and keeps the user's word list (the preferences' "userDictionary"); "type.insertText"
// puts text into a type layer at a character position or over a character range.
//
// Positions in parameters and results count characters. Runs on the thread that owns the
// session; the shared dictionary is built once and read without a lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"

namespace corvanthel_engine::type_spell_cmds {

// The type layers the checker may read and change: every text layer of `doc` not under an "all"
// lock (its own or an enclosing group's), from the top of the Layers panel down.
[[nodiscard]] std::vector<LayerId> type_layers(const Document& doc);

// Enabled rules: a document with a candidate type layer ("no document open", "the document has
// no type layers"), and an active type layer ("no document open", "the active layer is not a
// type layer").
std::optional<std::string> has_type(const Session& session);
std::optional<std::string> has_text_layer(const Session& session);

// Adds `word` to a user word list unless an entry equals it ignoring ASCII case, keeping the list
// sorted by the Unicode lower case of its entries (stable); true when it was added.
bool add_user_word(std::vector<std::string>& list, const std::string& word);

[[nodiscard]] Result<json::Value> check_spelling(Session& session, const json::Value& params,
                                                 const RunCtx& run);
[[nodiscard]] Result<json::Value> insert_text(Session& session, const json::Value& params,
                                              const RunCtx& run);

// "edit.checkSpelling" and "type.insertText", in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::type_spell_cmds
