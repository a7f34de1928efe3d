// Notes added, edited, deleted, listed and imported, each change one undo step.
#include "corvanthel_engine/notes_cmds.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_engine/analysis_cmds.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/io.hpp"
#include "file/file_cmds.hpp"
#include "notes/notes_params.hpp"

namespace corvanthel_engine::notes_cmds {

namespace {

namespace json = corvanthel_base::json;
using corvanthel_doc::analysis::Note;

// Colour of a note added without one, as well as the answer of note_color for an unreadable value.
const corvanthel_color::Color kPaleYellow{corvanthel_color::ColorMode::Rgb, {1.0f, 1.0f, 0.51f, 0.0f},
                                          1.0f};

// The colour under "color": the shared colour reader's red, green and blue, pale yellow for a
// value it cannot read; the alpha it reads is dropped.
corvanthel_color::Color note_color(const json::Value& params) {
  // The reader answers its fallback for what it cannot read: two fallbacks tell that apart from
  // a colour that happens to equal one of them.
  const auto rgba = commands::color_param(params, decls::kColor.key, {0, 0, 0, 0});
  // An unreadable value comes back as zeros from the first read and as ones from this one, so the
  // two differ and pale yellow is used. A readable black comes back the same both times and
  // passes.
  if (rgba != commands::color_param(params, decls::kColor.key, {1, 1, 1, 1})) return kPaleYellow;
  return {corvanthel_color::ColorMode::Rgb, {rgba[0], rgba[1], rgba[2], 0.0f}, 1.0f};
}

json::Value pair_json(double a, double b) {
  return json::Value(json::Array{json::Value(a), json::Value(b)});
}

// What the note commands read: the coordinates and the colour as they stand, since a value of
// another type means something of its own.
struct NoteArgs {
  // Null means the key was not given. The struct does not own what its pointers refer to, so it
  // must not outlive the parameters it was read from.
  const json::Value* x = nullptr;
  const json::Value* y = nullptr;
  // An empty optional means the key was not given: add_note then fills in a default, while
  // set_note keeps the note's present value.
  std::optional<std::string> text;
  std::optional<std::string> author;
  const json::Value* color = nullptr;
  std::optional<bool> open;
  // Kept as raw JSON so that delete_note can tell a boolean true from every other value.
  const json::Value* all = nullptr;
};
// Ties each member of NoteArgs to its declared key. The index is left out on purpose, because
// index_of reads it straight from the parameters.
const params::Field<NoteArgs> kNoteFields[] = {
    params::field<&NoteArgs::x>(decls::kX),
    params::field<&NoteArgs::y>(decls::kY),
    params::field<&NoteArgs::text>(decls::kText),
    params::field<&NoteArgs::author>(decls::kAuthor),
    params::field<&NoteArgs::color>(decls::kColor),
    params::field<&NoteArgs::open>(decls::kOpen),
    params::field<&NoteArgs::all>(decls::kAll)};

// Parameters that are not an object count as an object without keys. add_note then refuses for
// want of coordinates, and delete_note goes on to index_of.
Result<NoteArgs> note_args(std::string_view command, const json::Value& params) {
  if (!params.is_object()) return NoteArgs{};
  return params::read<NoteArgs>(command, params, kNoteFields);
}

Result<json::Value> add_note(Session& session, const json::Value& params, const RunCtx& run) {
  // Checked before the parameters, so a call without a document gets that error even when its
  // coordinates are bad too.
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const NoteArgs args, note_args(run.id, params));
  // Both coordinates are required here, unlike in set_note, where one that is missing or not a
  // number keeps its old value.
  if (args.x == nullptr || args.y == nullptr || !args.x->is_number() || !args.y->is_number())
    return std::unexpected(analysis_cmds::bad(run.id, "pass `x` and `y`"));
  const double x = params::number_value(*args.x);
  const double y = params::number_value(*args.y);
  if (!std::isfinite(x) || !std::isfinite(y))
    return std::unexpected(analysis_cmds::bad(run.id, "coordinates must be finite"));
  Note note;
  note.text = args.text.value_or("");
  note.author = args.author.value_or("");
  note.open = args.open.value_or(true);
  note.color = args.color != nullptr ? note_color(params) : kPaleYellow;
  note.position = {x, y};
  // The popup is a box of 240 by 140 set off by 20 on both axes: a note at (100, 50) gets {120,
  // 70, 360, 190}. set_note and the import later shift this box along with the note.
  note.popup = {x + 20, y + 20, x + 260, y + 160};
  note.modified = pdf_date(session);
  return session.edit(run, "New Note",
                      [&note](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        doc.notes.push_back(note);
                        // Taken after the push, so it names the new last note. Appending leaves
                        // the indices of the existing notes as they were.
                        const std::size_t index = doc.notes.size() - 1;
                        return json::Value(json::Object{{"index", json::Value(std::uint64_t(index))},
                                                        {"note", note_json(index, note)}});
                      });
}

Result<json::Value> set_note(Session& session, const json::Value& params, const RunCtx& run) {
  // This must come first: index_of also refuses when no document is open, and the unchecked
  // active_doc() below relies on that.
  CORVANTHEL_TRY_ASSIGN(const std::size_t index, index_of(session, params, run.id));
  CORVANTHEL_TRY_ASSIGN(const NoteArgs args, note_args(run.id, params));
  // A reference to the stored note, not a copy. Changes are gathered in `next`, and the document
  // is written only inside session.edit.
  const Note& old = session.active_doc()->doc->notes[index];
  Note next = old;
  if (args.text) next.text = *args.text;
  if (args.author) next.author = *args.author;
  if (args.color != nullptr) next.color = note_color(params);
  if (args.open) next.open = *args.open;
  // A coordinate that is not a number is treated as not given, so passing x alone moves the note
  // sideways and keeps its y.
  const bool x_given = args.x != nullptr && args.x->is_number();
  const bool y_given = args.y != nullptr && args.y->is_number();
  if (x_given || y_given) {
    const double x = x_given ? params::number_value(*args.x) : old.position.first;
    const double y = y_given ? params::number_value(*args.y) : old.position.second;
    if (!std::isfinite(x) || !std::isfinite(y))
      return std::unexpected(analysis_cmds::bad(run.id, "coordinates must be finite"));
    // The popup travels by the same distance as the note. Moving a note from (10, 10) to x = 15
    // turns a popup of {30, 30, 270, 150} into {35, 30, 275, 150}.
    const double dx = x - old.position.first;
    const double dy = y - old.position.second;
    next.position = {x, y};
    next.popup = {old.popup[0] + dx, old.popup[1] + dy, old.popup[2] + dx, old.popup[3] + dy};
  }
  // Shared by both exits, so the reply has the same shape whether or not something changed.
  const auto result = [index](const Note& note, bool changed) {
    return json::Value(json::Object{{"index", json::Value(std::uint64_t(index))},
                                    {"note", note_json(index, note)},
                                    {"changed", json::Value(changed)}});
  };
  // A call that changes nothing returns before session.edit and so adds no undo step. The
  // comparison has to precede the new date below, which could make an unchanged note look edited.
  if (next == old) return result(old, false);
  // Only new text or a new author renews the date; moving, recolouring, opening or closing a note
  // keeps the old one.
  if (next.text != old.text || next.author != old.author) next.modified = pdf_date(session);
  // The move decides the label, so a call that both moves a note and rewrites its text is recorded
  // as "Move Note".
  const bool moved = next.position != old.position;
  return session.edit(run, moved ? "Move Note" : "Edit Note",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        doc.notes[index] = next;
                        return result(next, true);
                      });
}

Result<json::Value> delete_note(Session& session, const json::Value& params, const RunCtx& run) {
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const NoteArgs args, note_args(run.id, params));
  // Only the boolean true clears the list, and `index` is then not looked at. A value such as 1 or
  // "true" falls through to the deletion of a single note.
  if (args.all != nullptr && args.all->is_bool() && args.all->as_bool()) {
    return session.edit(run, "Delete All Notes",
                        [](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                          // Counted before the clear, after which the size would be 0.
                          const std::size_t deleted = doc.notes.size();
                          doc.notes.clear();
                          return json::Value(
                              json::Object{{"deleted", json::Value(std::uint64_t(deleted))},
                                           {"remaining", json::Value(std::uint64_t(0))}});
                        });
  }
  CORVANTHEL_TRY_ASSIGN(const std::size_t index, index_of(session, params, run.id));
  return session.edit(run, "Delete Note",
                      [index](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        // Later notes move down by one: after deleting note 1 of three, the former
                        // note 2 is note 1. Indices a caller kept from an earlier listing must be
                        // fetched again.
                        doc.notes.erase(doc.notes.begin() + static_cast<std::ptrdiff_t>(index));
                        return json::Value(json::Object{
                            {"deleted", json::Value(std::uint64_t(1))},
                            {"remaining", json::Value(std::uint64_t(doc.notes.size()))}});
                      });
}

// Reads the document directly instead of through session.edit, so listing leaves no undo step.
Result<json::Value> list_notes(Session& session, const json::Value&, const RunCtx&) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  return list_json(state->doc->notes);
}

// Declared ahead of its body because import_notes, which has the file's path, calls it before the
// definition; import_notes_from, which already has the bytes, shares the same route.
Result<json::Value> import_into(Session& session, std::string_view name,
                                std::span<const std::uint8_t> bytes, const RunCtx& run);

// What "file.import.notes" reads.
struct ImportArgs {
  // Raw JSON, so that a missing path and one that is not a string get the same message.
  const json::Value* path = nullptr;
};
const params::Field<ImportArgs> kImportFields[] = {
    params::field<&ImportArgs::path>(decls::kPath)};

Result<json::Value> import_notes(Session& session, const ImportArgs& args, const RunCtx& run) {
  if (args.path == nullptr || !args.path->is_string())
    return std::unexpected(analysis_cmds::bad(run.id, "pass `path` (.psd, .psb or .zorvik)"));
  const std::string& path = args.path->as_string();
  // The file is read before import_into looks for an open document, so with both problems present
  // the read error is the one reported.
  CORVANTHEL_TRY_ASSIGN(const std::vector<std::uint8_t> bytes, file_cmds::read_file(path));
  std::string name = file_cmds::file_name(path);
  // The name ends up in error messages; a path without a file name part is shown whole rather than
  // as nothing.
  if (name.empty()) name = path;
  return import_into(session, corvanthel_base::utf8_lossy(name), bytes, run);
}

constexpr std::string_view kImportMenu[] = {"File", "Import"};

}  // namespace

// The index is the caller's position in the list, since a note does not store one. The popup box
// is not part of the reply.
json::Value note_json(std::size_t index, const Note& note) {
  json::Array color;
  for (const float c : note.color.to_rgb()) color.emplace_back(double(c));
  return json::Value(json::Object{{"index", json::Value(std::uint64_t(index))},
                                  {"author", json::Value(note.author)},
                                  {"text", json::Value(note.text)},
                                  {"color", json::Value(std::move(color))},
                                  {"position", pair_json(note.position.first, note.position.second)},
                                  {"open", json::Value(note.open)},
                                  {"modified", json::Value(note.modified)}});
}

// Indices start at 0 in document order and are the ones index_of accepts. The result must stay an
// object, because import_into adds its own key to it.
json::Value list_json(std::span<const Note> notes) {
  json::Array out;
  out.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) out.push_back(note_json(i, notes[i]));
  return json::Value(json::Object{{"notes", json::Value(std::move(out))}});
}

// Keeps the digits among the first 19 characters of the ISO time: YYYY-MM-DDTHH:MM:SS becomes
// D:YYYYMMDDHHMMSSZ. A shorter text gives an empty date.
std::string pdf_date(const Session& session) {
  const std::string iso = analysis_cmds::now_iso(session.analysis);
  if (iso.size() < 19) return {};
  std::string out = "D:";
  // The cast to unsigned char matters, as isdigit is undefined for negative character values.
  for (std::size_t i = 0; i < 19; ++i)
    if (std::isdigit(static_cast<unsigned char>(iso[i])) != 0) out += iso[i];
  return out + "Z";
}

// Answers the reason why a command cannot run, or nothing when it can. The table below uses it for
// editing and deleting, which need an existing note.
std::optional<std::string> has_notes(const Session& session) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return "no document open";
  if (state->doc->notes.empty()) return "the document has no notes";
  return std::nullopt;
}

// Gives back a position that is valid in the active document's list at the time of the call, so
// set_note and delete_note use it without a further check.
Result<std::size_t> index_of(const Session& session, const json::Value& params,
                             std::string_view command) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const json::Value* v = params::value_of(params, decls::kIndex);
  std::optional<std::uint64_t> index;
  // A whole number may be stored as either integer kind, so both are accepted. A negative number,
  // or a value of another kind, leaves `index` empty and is refused as missing.
  if (v != nullptr && v->kind() == json::Kind::UInt) index = v->as_uint();
  if (v != nullptr && v->kind() == json::Kind::Int && v->as_int() >= 0)
    index = static_cast<std::uint64_t>(v->as_int());
  if (!index) return std::unexpected(analysis_cmds::bad(command, "pass `index`"));
  const std::size_t count = state->doc->notes.size();
  // With three notes the last valid index is 2, and 3 is refused. The comparison is made in 64
  // bits, before the cast to size_t, so a huge index cannot shrink into a valid one.
  if (*index >= count)
    return std::unexpected(analysis_cmds::bad(
        command, fmt::format("no note {} (the document has {})", *index, count)));
  return static_cast<std::size_t>(*index);
}

// Builds its own run context under the import command's id, so errors and the edit carry the same
// id as a run from the command table.
Result<json::Value> import_notes_from(Session& session, std::string_view name,
                                      std::span<const std::uint8_t> bytes) {
  RunCtx run;
  run.id = "file.import.notes";
  return import_into(session, name, bytes, run);
}

namespace {

Result<json::Value> import_into(Session& session, std::string_view name,
                                std::span<const std::uint8_t> bytes, const RunCtx& run) {
  if (session.active_doc() == nullptr) return std::unexpected(EngineError::no_document());
  auto imported = corvanthel_io::import_with(name, bytes, corvanthel_io::ImportHooks{});
  if (!imported)
    return std::unexpected(
        EngineError::failed(fmt::format("{}: {}", name, to_string(imported.error()))));
  // Only the notes are kept from the imported document; its other contents are dropped with
  // `imported`.
  std::vector<Note> notes = std::move(imported->document.notes);
  if (notes.empty()) return std::unexpected(EngineError::failed(fmt::format("{} has no notes", name)));
  const Document& doc = *session.active_doc()->doc;
  // Keeps a note's point 16 pixels off the right edge and 20 off the bottom: on an 800 by 600
  // canvas, x ends at 784 and y at 580. On a canvas smaller than the margin the limit is 0, never
  // negative.
  const double right = std::max(double(doc.size.width) - 16, 0.0);
  const double bottom = std::max(double(doc.size.height) - 20, 0.0);
  for (Note& note : notes) {
    const auto [x, y] = note.position;
    // A NaN coordinate of a hostile file goes to the corner, as the clamp cannot order it.
    const double nx = std::isnan(x) ? 0.0 : std::min(std::max(x, 0.0), right);
    const double ny = std::isnan(y) ? 0.0 : std::min(std::max(y, 0.0), bottom);
    const double dx = nx - x;
    const double dy = ny - y;
    note.position = {nx, ny};
    // Even entries of the popup are x values and odd ones y values. A note pulled from x = 900 to
    // 784 has a dx of -116, so a popup edge at 920 lands on 804.
    for (std::size_t i = 0; i < 4; ++i) note.popup[i] += i % 2 == 0 ? dx : dy;
  }
  // Everything that can be refused above is settled before the edit begins, so a failed read or a
  // file without notes leaves the document untouched.
  return session.edit(run, "Import Notes",
                      [&notes](Document& next, std::optional<LayerId>&) -> Result<json::Value> {
                        const std::size_t added = notes.size();
                        // Imported notes go to the end, which keeps existing indices valid. The
                        // reply lists all notes of the document, old and new, with "imported"
                        // giving the number added.
                        next.notes.insert(next.notes.end(), notes.begin(), notes.end());
                        json::Value out = list_json(next.notes);
                        out.as_object().insert_or_assign("imported",
                                                         json::Value(std::uint64_t(added)));
                        return out;
                      });
}

}  // namespace

// The import goes through typed_run because import_notes takes ready-made ImportArgs, while the
// others read the JSON themselves. The flag after std::nullopt is false for notes.list alone, the
// one command here that does not call session.edit.
std::vector<CommandSpec> specs() {
  return {
      {"notes.add", "New Note", {}, kDeclared, color_cmds::has_doc, add_note, std::nullopt, true,
       decls::kAdd},
      {"notes.set", "Edit Note", {}, kDeclared, has_notes, set_note, std::nullopt, true,
       decls::kSet},
      {"notes.delete", "Delete Note", {}, kDeclared, has_notes, delete_note, std::nullopt, true,
       decls::kDelete},
      {"notes.list", "Notes", {}, decls::kListNote, color_cmds::has_doc, list_notes, std::nullopt,
       false},
      {"file.import.notes", "Notes\u2026", kImportMenu, kDeclared, color_cmds::has_doc,
       params::typed_run<kImportFields, import_notes>, std::nullopt, true, decls::kImport},
  };
}

}  // namespace corvanthel_engine::notes_cmds
