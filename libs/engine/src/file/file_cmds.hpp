// The file commands (close all, close others, revert, save a copy, open as, place) and the small file
// helpers that every command family uses to read and replace files, name output files, turn a
// file into a document and export a document to a file.
//
// The helpers keep no state; the commands run synchronously on the session's thread. Plain Open,
// Save and Save As belong to the interface, which asks `saves_in_place` and `extension` here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "file/file_params.hpp"

namespace corvanthel_io {
struct ImportResult;
}

namespace corvanthel_engine {

class Session;
struct RunCtx;
struct CommandSpec;

namespace file_cmds {

namespace json = corvanthel_base::json;
using corvanthel_doc::Document;

// The records of the 21 file commands, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

// Enabled rule: an active document, else "no document open".
std::optional<std::string> native_doc(const Session& session);
// Enabled rule of "file.revert": a saved path that names a regular file.
std::optional<std::string> can_revert(const Session& session);
// Enabled rule of the lookup-table export: a visible adjustment layer at the top level.
std::optional<std::string> has_adjustments(const Session& session);
// Enabled rule of the guides from a shape: the active layer is a shape layer.
std::optional<std::string> has_shape(const Session& session);

// The non-empty text under "path"; otherwise the invalid-parameters error of `command`,
// missing "path".
[[nodiscard]] Result<std::string> required_path(std::string_view command,
                                                const json::Value& params);

// The whole file; "{path}: {I/O error}" when it cannot be read.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_file(std::string_view path);
// Replaces the file atomically; the atomic writer's own message on failure (the old file stays).
[[nodiscard]] Result<void> write_file(std::string_view path, std::span<const std::uint8_t> bytes);
// The document of a file's bytes, the format chosen by the name and the bytes;
// "{file name}: {import error}" on failure.
[[nodiscard]] Result<Document> import(std::string_view name, std::span<const std::uint8_t> bytes);

// The options of the exporting commands.
struct SaveOpts {
  std::optional<double> quality;  // 0..12 (JPEG)
  bool tiff_layers = false;
  bool pdf_editing = true;

  friend bool operator==(const SaveOpts&, const SaveOpts&) = default;
};

// The options read from "quality" (a finite number as written), "tiffLayers" and "pdfEditing";
// defaults for values of other types, so that none of them refuses: a part of the parameter
// struct of every command that writes files.
inline constexpr params::Field<SaveOpts> kSaveOptsFields[] = {
    params::finite<&SaveOpts::quality>(decls::kQuality),
    params::field<&SaveOpts::tiff_layers>(decls::kTiffLayers),
    params::field<&SaveOpts::pdf_editing>(decls::kPdfEditing),
};

// Exports the document to `path` (format by extension) and writes it atomically; the export's
// notices. "{path}: {export error}" when it cannot be encoded.
[[nodiscard]] Result<std::vector<std::string>> save_doc(const Document& document, std::string_view path,
                                                        const SaveOpts& options);
[[nodiscard]] Result<std::vector<std::string>> save_doc(const Document& document, std::string_view path);
// The file that `save_doc` writes to `path`, made but not written: its bytes for `write_file`, or
// none for a format that is made straight into its file (PSD, PSB), which only `save_doc` saves.
// "{path}: {export error}" when it cannot be encoded, as `save_doc` answers.
[[nodiscard]] Result<std::optional<std::vector<std::uint8_t>>> encode_doc(
    const Document& document, std::string_view path, const SaveOpts& options);

// The bytes of the regular file `path`, at most `limit` of them; else the reason: the system's,
// "not a regular file", or `too_large` for a larger file. Opened without blocking and checked to
// be a regular file before a byte is read, so that a FIFO or a device named here cannot hang the
// command; a file that shrinks meanwhile is read as far as it goes.
[[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, std::string> read_regular_file(
    const std::string& path, std::uintmax_t limit, std::string_view too_large);

// The image file at `path` imported as a document: read as `read_regular_file` reads, after its
// size is checked against the memory the machine has ("reading `{path}`"), then imported; the
// errors name the path.
[[nodiscard]] Result<corvanthel_io::ImportResult> import_file(const std::string& path);

// Path pieces: paths split at the last "/" or "\" on every platform.
[[nodiscard]] std::optional<std::string> extension(std::string_view path);  // ASCII lower case
[[nodiscard]] std::string stem(std::string_view path);
[[nodiscard]] std::string file_name(std::string_view path);
[[nodiscard]] std::string join(std::string_view folder, std::string_view name);
// A text safe as a file name: letters, digits, space, "-", "." and "_" kept, anything else "_",
// trimmed of white space and then of dots; "layer" when nothing is left.
[[nodiscard]] std::string sanitize(std::string_view text);
// Whether a plain save writes the document back to its own file (formats that keep layers).
[[nodiscard]] bool saves_in_place(std::string_view path);

// The run functions.
extern const RunFn save_a_copy;
extern const RunFn open_as;
extern const RunFn close_others;
// Adds the document of `bytes`, decoded as `format` when one is named; `record_path` becomes its
// saved path.
[[nodiscard]] Result<json::Value> open_bytes_as(Session& session, std::string_view path,
                                                std::span<const std::uint8_t> bytes,
                                                std::optional<std::string_view> format,
                                                std::optional<std::string> record_path);
// Places the file at "path" as a smart-object layer above the active layer, embedded or linked.
[[nodiscard]] Result<json::Value> place(Session& session, const RunCtx& run, const json::Value& params, bool linked);
// Places the file contents `bytes` named `name`; linked to `link` when one is given, else embedded.
[[nodiscard]] Result<json::Value> place_bytes(Session& session, const RunCtx& run, std::string_view name, std::vector<std::uint8_t> bytes,
                                              std::optional<std::string> link, const json::Value& params);
// "Untitled-N" for a template file (".psdt"), the first name no open document has; else none.
[[nodiscard]] std::optional<std::string> template_name(const Session& session, std::string_view path);

}  // namespace file_cmds
}  // namespace corvanthel_engine
