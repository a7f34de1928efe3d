// The note commands: notes pinned to the canvas added, edited, deleted, listed and imported from
// PSD, PSB and native documents, every change an undo step of the active document.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/analysis.hpp"
#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine::notes_cmds {

// The JSON form of one note: index, author, text, colour as sRGB, position, open, modified.
[[nodiscard]] corvanthel_base::json::Value note_json(std::size_t index,
                                                     const corvanthel_doc::analysis::Note& note);
// {"notes": [one object per note, in index order]}.
[[nodiscard]] corvanthel_base::json::Value list_json(
    std::span<const corvanthel_doc::analysis::Note> notes);
// The session clock's time as a PDF date, "D:YYYYMMDDHHMMSSZ".
[[nodiscard]] std::string pdf_date(const Session& session);

// "no document open" without an active document, "the document has no notes" while it has none.
[[nodiscard]] std::optional<std::string> has_notes(const Session& session);

// The note named by "index" of the active document: the no-document error, "pass `index`" for
// what is no non-negative integer, "no note {} (the document has {})" past the last one; the
// parameter errors are those of `command`.
[[nodiscard]] Result<std::size_t> index_of(const Session& session,
                                           const corvanthel_base::json::Value& params,
                                           std::string_view command);

// Imports the notes of a file's bytes into the active document as "file.import.notes" does:
// `name` guides the format detection and names the file in messages.
[[nodiscard]] Result<corvanthel_base::json::Value> import_notes_from(
    Session& session, std::string_view name, std::span<const std::uint8_t> bytes);

// The five records: "notes.add", "notes.set", "notes.delete", "notes.list", "file.import.notes".
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::notes_cmds
