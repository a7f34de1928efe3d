// The file commands and the shared file helpers.
#include "file/file_cmds.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_engine/interface_support.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/resample.hpp"
#include "corvanthel_base/saturating.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_compose/flatten.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_format/atomic.hpp"
#include "corvanthel_format/read.hpp"
#include "corvanthel_io/io.hpp"
#include "file/file_params.hpp"
#include "file/file_rows.hpp"
#include "layer/layer_cmds.hpp"

namespace corvanthel_engine::file_cmds {

namespace {

// These arrays are the third item of the command records in `specs()`. The two-element ones name a
// group inside "File", and a record with an empty list there, such as "file.importPdf", belongs to
// none.
constexpr std::string_view kFile[] = {"File"};
constexpr std::string_view kAutomate[] = {"File", "Automate"};
constexpr std::string_view kScripts[] = {"File", "Scripts"};
constexpr std::string_view kExport[] = {"File", "Export"};
constexpr std::string_view kView[] = {"View"};

// The position just after the last "/" or "\", or 0.
std::size_t name_start(std::string_view path) {
  // Both separators count on every platform, so "a/b\c.png" gives 4, the index of "c".
  const auto sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? 0 : sep + 1;
}

// Decodes one UTF-8 character at `i`; U+FFFD for an invalid byte (which then counts as one).
char32_t next_char(std::string_view text, std::size_t& i) {
  // Taken as unsigned, because a byte from 0x80 up would be negative where `char` is signed and
  // the shifts below would not match its lead pattern.
  const auto b = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three and
  // 11110xxx four. Anything else, such as a stray continuation byte, gives 0.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the text is treated like an invalid byte, which keeps the
  // loop below inside the text. The caller must pass `i` below `text.size()`.
  if (len == 0 || i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // Only the payload bits of the lead byte are kept, and each continuation byte then adds six. For
  // C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9, "é".
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    // Only the lead byte is consumed here, so the byte that broke the sequence is decoded afresh:
    // C3 41 gives U+FFFD and then "A".
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

// Letters and digits in the Unicode sense: alphabetic or numeric characters.
bool is_letter_or_digit(char32_t c) {
  // The numeric type covers more than decimal digits: characters such as "½" and "²" count as
  // well.
  const auto cp = static_cast<UChar32>(c);
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) != 0 ||
         u_getIntPropertyValue(cp, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

Result<json::Value> close_all(Session& session, const json::Value&, const RunCtx&) {
  // An Edit Contents document whose write-back fails stays open and is not counted.
  const std::size_t n = session.documents.size();
  std::uint64_t closed = 0;
  // Runs from the last document to the first, because closing one shifts the places of those after
  // it and would make an upward loop skip some. Testing before the decrement ends the unsigned
  // loop at 0 without wrapping.
  for (std::size_t i = n; i-- > 0;)
    if (session.close(i)) ++closed;
  return json::Value(json::Object{{"closed", json::Value(closed)}});
}

// Reads and imports the file completely before the edit begins, so a missing or unreadable file
// returns an error with the open document untouched.
Result<json::Value> revert(Session& session, const json::Value&, const RunCtx& run) {
  DocState* state = session.active_doc();
  if (state == nullptr || !state->path) return std::unexpected(EngineError::failed("the document has never been saved"));
  // A copy, because it is still needed for the answer after the edit has replaced the document.
  const std::string path = *state->path;
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto reloaded = import(file_name(path), *bytes);
  if (!reloaded) return std::unexpected(std::move(reloaded.error()));
  // Counted now, since the edit below moves the document out of `reloaded`.
  std::size_t layers = reloaded->layers.size();
  auto done = session.edit(run, "Revert", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
    // The name and id of the open document are carried over before it is overwritten, so it stays
    // the same document to whoever holds its id and only its content changes.
    Document next = std::move(*reloaded);
    next.name = doc.name;
    next.id = doc.id;
    doc = std::move(next);
    // The layer that was active may not exist in the reloaded content, so the last layer in the
    // list becomes active, or none when the list is empty.
    active = doc.layers.empty() ? std::nullopt : std::optional<LayerId>(doc.layers.back().id);
    return json::Value{};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // The state is looked up again after the edit instead of relying on the earlier pointer. The
  // saved revision must also be set after it, so that the revision recorded as saved is the one
  // the edit left behind.
  state = session.active_doc();
  state->saved_revision = state->revision;
  return json::Value(json::Object{{"layers", json::Value(static_cast<std::uint64_t>(layers))},
                                  {"path", json::Value(path)}});
}

Result<json::Value> place_embedded(Session& session, const json::Value& params, const RunCtx& run) {
  return place(session, run, params, false);
}
Result<json::Value> place_linked(Session& session, const json::Value& params, const RunCtx& run) {
  return place(session, run, params, true);
}

}  // namespace

// JSON has no notation for NaN or infinity, so such a value is answered as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value{}; }

json::Value notices_json(const std::vector<std::string>& notices) {
  json::Array out;
  out.reserve(notices.size());
  for (const std::string& n : notices) out.emplace_back(n);
  return json::Value(std::move(out));
}

// Only the bytes "A" to "Z" change, whatever the locale. Bytes of multi-byte UTF-8 characters are
// from 0x80 up and pass through, so the text stays valid: "É.PNG" becomes "É.png".
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Each record gives the id, the title, the menu path, the parameter text, the enabled rule and the
// run function, then the shortcut, if there is one. Where the parameter text is `kDeclared`, the
// record also carries a declaration from `decls`; keep the two together when adding a command.
std::vector<CommandSpec> specs() {
  using brush_cmds::always;
  return {
      {"file.closeAll", "Close All", kFile, "{}", native_doc, close_all, "Cmd+Alt+W", true},
      {"file.closeOthers", "Close Others", kFile, kDeclared, native_doc, close_others, "Cmd+Alt+P",
       true, decls::kCloseOthers},
      {"file.revert", "Revert", kFile, params::grammar_text({}, decls::kRevertNote), can_revert,
       revert, "F12", true},
      {"file.saveACopy", "Save a Copy…", kFile, kDeclared, native_doc, save_a_copy, "Cmd+Alt+S",
       true, decls::kSaveACopy},
      {"file.openAs", "Open As…", kFile, kDeclared, always, open_as, "Cmd+Alt+Shift+O", true,
       decls::kOpenAs},
      {"file.importPdf",
       "Import PDF",
       {},
       kDeclared,
       always,
       import_pdf,
       std::nullopt,
       true,
       decls::kImportPdf},
      {"file.placeEmbedded", "Place Embedded…", kFile, kDeclared, native_doc, place_embedded,
       std::nullopt, true, decls::kPlaceEmbedded},
      {"file.placeLinked", "Place Linked…", kFile, kDeclared, native_doc, place_linked,
       std::nullopt, true, decls::kPlaceLinked},
      {"file.fileInfo", "File Info…", kFile, kDeclared, native_doc, file_info, "Cmd+Alt+Shift+I",
       true, decls::kFileInfo, decls::kFileInfoNote},
      {"file.automate.fitImage", "Fit Image…", kAutomate, kDeclared, native_doc, fit_image,
       std::nullopt, true, decls::kFitImage},
      {"file.automate.conditionalModeChange", "Conditional Mode Change…", kAutomate, kDeclared,
       native_doc, conditional_mode_change, std::nullopt, true, decls::kConditionalModeChange},
      {"file.automate.batch", "Batch…", kAutomate, kDeclared, always, batch, std::nullopt, true,
       decls::kBatch, decls::kBatchResult},
      {"file.scripts.imageProcessor", "Image Processor…", kScripts, kDeclared, always,
       image_processor, std::nullopt, true, decls::kImageProcessor, decls::kBatchResult},
      {"file.scripts.loadFilesIntoStack", "Load Files into Stack…", kScripts, kDeclared, always,
       load_files_into_stack, std::nullopt, true, decls::kLoadFilesIntoStack,
       decls::kLoadFilesResult},
      {"file.scripts.flattenAllLayerEffects", "Flatten All Layer Effects", kScripts, "{}",
       native_doc, flatten_all_layer_effects, std::nullopt, true},
      {"file.scripts.flattenAllMasks", "Flatten All Masks", kScripts,
       "{} (pixel layers; masks on other layer kinds are left)", native_doc, flatten_all_masks,
       std::nullopt, true},
      {"file.export.layersToFiles", "Layers to Files…", kExport, kDeclared, native_doc,
       layers_to_files, std::nullopt, true, decls::kLayersToFiles, decls::kLayersToFilesResult},
      {"file.export.colorLookupTables", "Color Lookup Tables…", kExport, kDeclared, has_adjustments,
       color_lookup_tables, std::nullopt, true, decls::kColorLookupTables},
      {"view.newGuideLayout", "New Guide Layout…", kView, kDeclared, native_doc, new_guide_layout,
       std::nullopt, true, decls::kNewGuideLayout},
      {"view.newGuidesFromShape", "New Guides From Shape", kView, kDeclared, has_shape,
       guides_from_shape, std::nullopt, true, decls::kGuidesFromShape},
      {"view.clearCanvasGuides", "Clear Canvas Guides", kView, "{}", native_doc,
       clear_canvas_guides, std::nullopt, true},
  };
}

// Like the other enabled rules here, this answers the reason why the command is disabled; an empty
// optional means that it is enabled. A hidden adjustment layer does not count.
std::optional<std::string> has_adjustments(const Session& session) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::string("no document open");
  for (const auto& layer : state->doc->layers)
    if (layer.visible && std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind))
      return std::nullopt;
  return std::string("the document has no visible adjustment layers to export");
}

std::optional<std::string> has_shape(const Session& session) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::string("no document open");
  if (state->active_layer()) {
    // The active id is looked up and checked for null, so an id that the document no longer holds
    // disables the command instead of being dereferenced.
    const auto* layer = state->doc->layer(*state->active_layer());
    if (layer != nullptr && std::holds_alternative<corvanthel_doc::vector::ShapeLayer>(layer->content.kind))
      return std::nullopt;
  }
  return std::string("the active layer is not a shape layer");
}

std::optional<std::string> native_doc(const Session& session) {
  if (session.active_doc() == nullptr) return "no document open";
  return std::nullopt;
}

std::optional<std::string> can_revert(const Session& session) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return "no document open";
  if (!state->path) return "the document has never been saved";
  // `stat` follows symbolic links, so a link to a regular file can be reverted while a directory
  // cannot. The answer holds only for this moment: a file removed afterwards is reported by
  // `read_file` when `revert` runs.
  struct stat st {};
  if (::stat(state->path->c_str(), &st) == 0 && S_ISREG(st.st_mode)) return std::nullopt;
  return fmt::format("{} is not a file on disk", *state->path);
}

Result<std::vector<std::uint8_t>> read_file(std::string_view path) {
  auto bytes = corvanthel_format::read::read_file_with(std::filesystem::path(std::string(path)),
                                                       corvanthel_format::read::kReadPiece);
  if (!bytes) return std::unexpected(EngineError::failed(fmt::format("{}: {}", path, to_string(bytes.error()))));
  return std::move(*bytes);
}

Result<void> write_file(std::string_view path, std::span<const std::uint8_t> bytes) {
  corvanthel_format::atomic::RealFs real;
  auto written = corvanthel_format::atomic::atomic_write_with(real, 0, 0, std::filesystem::path(std::string(path)), bytes);
  if (!written) return std::unexpected(EngineError::failed(to_string(written.error())));
  return {};
}

// Keeps only the document and drops the importer's notices and selected layers. `open_bytes_as`
// and `import_file` call the importer themselves because they pass those on.
Result<Document> import(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto result = corvanthel_io::import_with(name, bytes, corvanthel_io::ImportHooks{});
  if (!result) {
    return std::unexpected(EngineError::failed(fmt::format("{}: {}", file_name(name), to_string(result.error()))));
  }
  return std::move(result->document);
}

namespace {

// A path the command requires, and nothing else it reads.
struct PathArgs {
  std::string path;
};
const params::Field<PathArgs> kPathFields[] = {
    params::required_text<&PathArgs::path>(decls::kPath)};

// The defaults apply to whatever the parameters leave out: a copy keeps its layers unless told
// otherwise.
struct SaveCopyArgs {
  std::string path;
  bool layers = true;
  SaveOpts save;
};
constexpr params::Field<SaveCopyArgs> kSaveCopyOwnFields[] = {
    params::required_text<&SaveCopyArgs::path>(decls::kPath),
    params::field<&SaveCopyArgs::layers>(decls::kCopyLayers),
};
// The save options are spliced in from `kSaveOptsFields` and bound to the `save` member, so their
// names and types are declared once for all commands that use them.
constexpr auto kSaveCopyFields =
    params::joined(kSaveCopyOwnFields, params::part<&SaveCopyArgs::save, kSaveOptsFields>());

struct OpenAsArgs {
  std::string path;
  // A view that owns no text, so it must not outlive the parameters it was read from. No value and
  // an empty text mean the same to `open_bytes_as`: go by the path's own extension.
  std::optional<std::string_view> format;
};
const params::Field<OpenAsArgs> kOpenAsFields[] = {
    params::required_text<&OpenAsArgs::path>(decls::kPath),
    params::field<&OpenAsArgs::format>(decls::kOpenAsFormat),
};

// The document Close Others keeps: an unsigned index as written, else the active one.
struct KeepArgs {
  // Optional, so that an absent value can be told from 0, which names the first document.
  std::optional<std::uint64_t> keep;
};
const params::Field<KeepArgs> kKeepFields[] = {params::field<&KeepArgs::keep>(decls::kKeep)};

// How a placed file is sized and where its centre goes; the centre is an array of exactly two
// items, each a number or else the canvas's centre.
struct PlaceArgs {
  std::optional<double> scale;
  // Has three states: only an explicit false turns fitting off, while an absent value acts like
  // true.
  std::optional<bool> fit;
  // Borrowed from the parameters and null when absent. It stays raw JSON because `place_bytes`
  // judges each of the two items separately.
  const json::Value* center = nullptr;
};
const params::Field<PlaceArgs> kPlaceFields[] = {
    params::field<&PlaceArgs::scale>(decls::kPlaceScale),
    params::field<&PlaceArgs::fit>(decls::kFit),
    params::field<&PlaceArgs::center>(decls::kCenter),
};

}  // namespace

// Reads just the path, for commands such as `place` that need it first and read their other
// parameters from the same value later.
Result<std::string> required_path(std::string_view command, const json::Value& params) {
  CORVANTHEL_TRY_ASSIGN(auto args, params::read<PathArgs>(command, params, kPathFields));
  return std::move(args.path);
}

namespace {

// The export options of the save options: "quality" 0..12 as the encoder's 1..100.
corvanthel_io::ExportOptions export_options_of(const SaveOpts& options) {
  corvanthel_io::ExportOptions export_options;
  if (options.quality) {
    // Clamped first, so the result fits the 8-bit field. The scale is linear: 0 gives 1, 6 gives
    // 50.5 and so 51, and 12 gives 100. Without a quality, the encoder's own default is left in
    // place.
    const double q = std::clamp(*options.quality, 0.0, 12.0);
    export_options.encode.jpeg_quality = static_cast<std::uint8_t>(std::round(q / 12.0 * 99.0 + 1.0));
  }
  export_options.tiff_layers = options.tiff_layers;
  // The two flags have opposite senses: keeping the editing data means not omitting it.
  export_options.omit_pdf_editing = !options.pdf_editing;
  return export_options;
}

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>> encode_doc(const Document& document,
                                                            std::string_view path,
                                                            const SaveOpts& options) {
  // An empty optional inside a successful result is not an error; it tells the caller to go
  // through `save_doc` for this path. Callers must check for it before using the bytes.
  if (corvanthel_io::exports_as_made(path)) return std::nullopt;
  auto exported = corvanthel_io::export_(document, path, export_options_of(options));
  if (!exported)
    return std::unexpected(
        EngineError::failed(fmt::format("{}: {}", path, to_string(exported.error()))));
  return std::optional(std::move(exported->bytes));
}

Result<std::vector<std::string>> save_doc(const Document& document, std::string_view path, const SaveOpts& options) {
  const corvanthel_io::ExportOptions export_options = export_options_of(options);
  // The file is written into its temporary file as it is made, never held whole in memory.
  corvanthel_format::atomic::RealFs real;
  // The error is one of two kinds. One that comes from exporting gets the path put before it,
  // while one from the file writer is passed on in its own words.
  auto saved = corvanthel_io::save_to(real, document, path, export_options);
  if (!saved) {
    if (const auto* exported = std::get_if<corvanthel_io::IoError>(&saved.error()))
      return std::unexpected(
          EngineError::failed(fmt::format("{}: {}", path, to_string(*exported))));
    return std::unexpected(
        EngineError::failed(to_string(std::get<corvanthel_format::IoError>(saved.error()))));
  }
  return std::move(*saved);
}

Result<std::vector<std::string>> save_doc(const Document& document, std::string_view path) {
  return save_doc(document, path, SaveOpts{});
}

std::optional<std::string> extension(std::string_view path) {
  const std::string_view name = path.substr(name_start(path));
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension, and a dot at the end has nothing after
  // it, so ".psd" and "a." both give none. Only the last path component is searched: "v1.2/photo"
  // gives none, and "a.tar.GZ" gives "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return ascii_lower(name.substr(dot + 1));
}

std::string stem(std::string_view path) {
  const std::string_view name = path.substr(name_start(path));
  const auto dot = name.rfind('.');
  // Unlike in `extension`, a dot at the end is still cut off: "a." gives "a", "a.tar.gz" gives
  // "a.tar", and ".psd" stays whole.
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string file_name(std::string_view path) { return std::string(path.substr(name_start(path))); }

std::string join(std::string_view folder, std::string_view name) {
  // Without a folder the name stays relative; adding a "/" would turn "a.png" into a path at the
  // root.
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/' || folder.back() == '\\') return fmt::format("{}{}", folder, name);
  return fmt::format("{}/{}", folder, name);
}

// Maps character by character, then trims. For example " ..a/b. " becomes " ..a_b. ", then
// "..a_b." and finally "a_b", while "..." ends up empty and gives "layer".
std::string sanitize(std::string_view text) {
  std::string mapped;
  mapped.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t from = i;
    const char32_t c = next_char(text, i);
    // Kept characters are copied as their original bytes, from `from` to the advanced `i`. A
    // rejected character becomes one "_" however many bytes it had, and each byte that does not
    // decode gets its own.
    if (c == ' ' || c == '-' || c == '.' || c == '_' || (is_letter_or_digit(c) && c != 0xFFFD)) {
      mapped.append(text.substr(from, i - from));
    } else {
      mapped.push_back('_');
    }
  }
  // A view into `mapped`, so trimming copies nothing; the result has to be copied into a string
  // before `mapped` goes away.
  std::string_view kept = corvanthel_base::trim_unicode_whitespace(mapped);
  while (!kept.empty() && kept.front() == '.') kept.remove_prefix(1);
  while (!kept.empty() && kept.back() == '.') kept.remove_suffix(1);
  if (kept.empty()) return "layer";
  return std::string(kept);
}

bool saves_in_place(std::string_view path) {
  const auto ext = extension(path);
  // `extension` already answers in lower case, so "A.PSD" matches. A template's "psdt" is not in
  // the list, and a path without an extension answers false.
  return ext && (*ext == "zorvik" || *ext == "psd" || *ext == "psb" || *ext == "pdf");
}

namespace {

Result<json::Value> save_a_copy_run(Session& session, const SaveCopyArgs& args, const RunCtx&) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // All changes are made to this copy. The open document keeps its layers, its saved path and its
  // saved revision, so saving a copy does not mark it as saved.
  Document copy = *state->doc;
  if (!args.layers) {
    // The pixel format and the flattened surface both have to be taken while the layers are still
    // there, before they are cleared and replaced by the single "Background" layer.
    const auto format = commands::layer_pixel_format(copy);
    corvanthel_raster::Surface flat = corvanthel_compose::flatten_to_surface(copy, format, std::nullopt);
    copy.layers.clear();
    copy.layers.emplace_back("Background", corvanthel_doc::LayerContent::raster(std::move(flat)));
  }
  auto notices = save_doc(copy, args.path, args.save);
  if (!notices) return std::unexpected(std::move(notices.error()));
  return json::Value(
      json::Object{{"path", json::Value(args.path)}, {"warnings", notices_json(*notices)}});
}

Result<json::Value> open_as_run(Session& session, const OpenAsArgs& args, const RunCtx&) {
  auto bytes = read_file(args.path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The path serves twice: as the name the format and the document name come from, and as the
  // saved path to record.
  return open_bytes_as(session, args.path, *bytes, args.format, args.path);
}

}  // namespace

// Joins a field table and a run function that takes typed arguments into one `RunFn` for the table
// in `specs()`. A `const` at namespace scope would be private to its file; the `extern`
// declaration in the header makes it visible elsewhere.
const RunFn save_a_copy = params::typed_run<kSaveCopyFields, save_a_copy_run>;
const RunFn open_as = params::typed_run<kOpenAsFields, open_as_run>;

Result<json::Value> open_bytes_as(Session& session, std::string_view path, std::span<const std::uint8_t> bytes,
                                  std::optional<std::string_view> format, std::optional<std::string> record_path) {
  std::string import_name(path);
  // A named format works by swapping the extension of the name given to the importer. Leading dots
  // are removed, so "png" and ".png" act alike: "shots/a.dat" opened as either is imported as
  // "a.png".
  if (format && !format->empty()) {
    std::string_view rest = *format;
    while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    import_name = fmt::format("{}.{}", stem(path), rest);
  }
  auto result = corvanthel_io::import_with(import_name, bytes, corvanthel_io::ImportHooks{});
  if (!result) return std::unexpected(EngineError::failed(fmt::format("{}: {}", import_name, to_string(result.error()))));
  Document document = std::move(result->document);
  // Has to come before the document is moved into the session; its answer is reported under
  // "color".
  json::Value color = session.color.open_policy(document);
  // Goes by the real path, not by the import name, so a ".psdt" file stays a template even when
  // another format is named. Dropping the recorded path leaves the new document without a saved
  // file, so `can_revert` refuses it.
  if (auto name = template_name(session, path)) {
    document.name = std::move(*name);
    record_path.reset();
  } else {
    document.name = file_name(path);
  }
  const std::size_t index = session.add_document(std::move(document), std::move(record_path));
  // Only the document was moved out of `result`, so the selected layers and the notices can still
  // be read. The selection is restored through the index, since the document now belongs to the
  // session.
  if (!result->selected_layers.empty()) session.documents[index].restore_selection(result->selected_layers);
  return json::Value(json::Object{{"color", std::move(color)},
                                  {"document", json::Value(static_cast<std::uint64_t>(index))},
                                  {"warnings", notices_json(result->notices)}});
}

std::optional<std::string> template_name(const Session& session, std::string_view path) {
  if (extension(path) != std::optional<std::string>("psdt")) return std::nullopt;
  // The loop ends because the open documents are finite: with n of them, one of the first n + 1
  // names is free. With "Untitled-1" and "Untitled-3" open, the answer is "Untitled-2".
  for (std::uint64_t n = 1;; ++n) {
    std::string name = fmt::format("Untitled-{}", n);
    const bool taken = std::any_of(session.documents.begin(), session.documents.end(),
                                   [&](const DocState& d) { return d.doc->name == name; });
    if (!taken) return name;
  }
}

namespace {

Result<json::Value> close_others_run(Session& session, const KeepArgs& args, const RunCtx&) {
  std::optional<std::size_t> keep = session.active;
  // An index given by the caller is never replaced by the active one: out of range, it is refused
  // below as an invalid parameter. An active index that is out of range counts as no document
  // instead.
  if (args.keep) {
    keep = static_cast<std::size_t>(*args.keep);
  } else if (keep && *keep >= session.documents.size()) {
    keep.reset();
  }
  if (!keep) return std::unexpected(EngineError::no_document());
  const std::size_t n = session.documents.size();
  if (*keep >= n) {
    return std::unexpected(EngineError::invalid_params("file.closeOthers", fmt::format("no document {}", *keep)));
  }
  // The kept document's place after the others before it closed (a failed write-back keeps an
  // Edit Contents document open, uncounted).
  std::uint64_t closed = 0;
  // With four documents and 2 to keep, 3, 1 and 0 are closed in that order and `kept` goes from 2
  // to 1 to 0. If document 0 fails to close, `kept` stays at 1, which is where the kept document
  // then is.
  std::size_t kept = *keep;
  for (std::size_t i = n; i-- > 0;) {
    // The test for the kept index comes first, so `close` is never called on that document.
    if (i == *keep || !session.close(i)) continue;
    ++closed;
    if (i < *keep) --kept;
  }
  // Set once all closing is done, so the kept document ends up active whatever was active before.
  if (!session.documents.empty()) session.active = kept;
  return json::Value(json::Object{{"closed", json::Value(closed)}});
}

}  // namespace

const RunFn close_others = params::typed_run<kKeepFields, close_others_run>;

}  // namespace corvanthel_engine::file_cmds

namespace corvanthel_engine::file_cmds {

// Only the path is read here; the same parameters go on to `place_bytes`, which reads the scale,
// the fit and the centre. The link argument alone decides there between a linked and an embedded
// layer.
Result<json::Value> place(Session& session, const RunCtx& run, const json::Value& params, bool linked) {
  CORVANTHEL_TRY_ASSIGN(const std::string path,
                        required_path(linked ? "file.placeLinked" : "file.placeEmbedded", params));
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return place_bytes(session, run, path, std::move(*bytes),
                     linked ? std::optional<std::string>(path) : std::nullopt, params);
}

// There are no parameters to read, so the defaults of `place_bytes` apply: centred, and shrunk if
// larger than the canvas. The command id is set because the parameter reader is given it.
Result<json::Value> place_file_bytes(Session& session, std::string_view name,
                                     std::vector<std::uint8_t> bytes,
                                     std::optional<std::string> link) {
  RunCtx run;
  run.id = link ? "file.placeLinked" : "file.placeEmbedded";
  return place_bytes(session, run, name, std::move(bytes), std::move(link), json::Object{});
}

// Everything that can be refused beforehand, from the import to the parameters and the memory
// needed, comes before `session.edit`, so those failures leave the document as it was.
Result<json::Value> place_bytes(Session& session, const RunCtx& run, std::string_view name, std::vector<std::uint8_t> bytes,
                                std::optional<std::string> link, const json::Value& params) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const Document& target = *state->doc;
  const double tw = target.size.width;
  const double th = target.size.height;
  const auto format = commands::layer_pixel_format(target);

  // Must come before the bytes are moved into the embedded source further down.
  auto placed = import(name, bytes);
  if (!placed) return std::unexpected(std::move(placed.error()));
  const double pw = placed->size.width;
  const double ph = placed->size.height;
  // The base scale differs from 1 only for PDF pages rendered without their editing data; no
  // PDF reader is built in yet, so a PDF fails to import above and every placed file has 1.
  const double b = 1.0;

  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<PlaceArgs>(run.id, params, kPlaceFields));
  // An explicit scale wins over the fit and is a percentage: 50 gives 0.5, and the floor of 0.0001
  // keeps zero or a negative value from collapsing or mirroring the image. Fitting only ever
  // shrinks: 4000 x 1000 on a 2000 x 1000 canvas gives min(0.5, 1) = 0.5, while a smaller image
  // keeps scale 1.
  double s = b;
  if (args.scale) {
    s = b * std::max(*args.scale / 100.0, 0.0001);
  } else if (args.fit == false) {
    s = b;
  } else if (b * pw > tw || b * ph > th) {
    s = std::min(tw / pw, th / ph);
  }
  double cx = tw / 2;
  double cy = th / 2;
  if (const json::Value* c = args.center;
      c != nullptr && c->is_array() && c->as_array().size() == 2) {
    // Each item is taken on its own: [null, 100] keeps the horizontal centre of the canvas and
    // puts the vertical one at 100. A value that is not an array of two leaves both at the
    // canvas's centre.
    if (c->as_array()[0].is_number()) cx = number_of(c->as_array()[0]);
    if (c->as_array()[1].is_number()) cy = number_of(c->as_array()[1]);
  }
  const double sw = s * pw;
  const double sh = s * ph;
  // The corner moves the pixels by whole 32-bit offsets: a centre beyond that range saturates,
  // and the transform and the bounds say where the pixels are.
  const std::int32_t left_px =
      corvanthel_base::saturating_cast<std::int32_t>(std::round(cx - sw / 2));
  const std::int32_t top_px =
      corvanthel_base::saturating_cast<std::int32_t>(std::round(cy - sh / 2));
  // The rounded corner is used from here on, so the pixels, the transform and the reported bounds
  // agree. With a centre of 1000 and a width of 301, 849.5 rounds to 850 in all three.
  const double left = left_px;
  const double top = top_px;
  // The placed pixels are scaled, then moved through one buffer of their encoded and working
  // values: refused before anything is allocated when that is more than the machine has.
  const double per_pixel = 2.0 * format.bytes_per_pixel() + 4.0 * format.samples_per_pixel();
  if (auto refused =
          memory::refuse_beyond(std::ceil(sw) * std::ceil(sh) * per_pixel,
                                fmt::format("placing `{}` at the scale asked", file_name(name))))
    return std::unexpected(std::move(*refused));

  // Flattened in the format of the target document, not that of the placed file, to suit the
  // document the layer goes into.
  corvanthel_raster::Surface cache = corvanthel_compose::flatten_to_surface(*placed, format, std::nullopt);
  // At scale 1 resampling is skipped, which leaves the pixels exactly as decoded; the small
  // tolerance absorbs rounding in the computed scale.
  if (std::abs(s - 1.0) > 1e-9)
    cache = corvanthel_algo::resample::resize(
        cache, corvanthel_algo::resample::ResizeFilter::Bicubic, std::nullopt, s, s);
  cache = corvanthel_algo::resample::translate_surface(cache, left_px, top_px);

  corvanthel_doc::LayerContent::Smart smart;
  if (link) {
    smart.source.kind = corvanthel_doc::SmartSource::Linked{*link};
  } else {
    // An embedded source keeps the original file bytes, not the scaled pixels. They are held as
    // shared constant data, so copies of the pointer need not duplicate them. This is the last use
    // of `bytes`.
    smart.source.kind = corvanthel_doc::SmartSource::Embedded{
        file_name(name), std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
  }
  // A uniform scale followed by an offset: a point (x, y) of the placed image lands at (s * x +
  // left, s * y + top), which is where the cached pixels were put.
  smart.transform.m[0] = s;
  smart.transform.m[1] = 0;
  smart.transform.m[2] = 0;
  smart.transform.m[3] = s;
  smart.transform.m[4] = left;
  smart.transform.m[5] = top;
  smart.cache = std::move(cache);
  corvanthel_doc::LayerContent content{std::move(smart)};
  corvanthel_doc::Layer layer(stem(name), std::move(content));
  // Noted now for the answer, because the edit moves the layer away.
  const LayerId id = layer.id;

  auto done = session.edit(run, link ? "Place Linked" : "Place Embedded",
                           [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
                             // The new layer goes above the active one and becomes active itself.
                             // The lambda gives its layer away, so it can be run only once.
                             active = doc.insert_above(active, std::move(layer));
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  // The far edges add the unrounded size to the whole-pixel corner, so they can be fractional.
  json::Array bounds{finite_or_null(left), finite_or_null(top), finite_or_null(left + sw), finite_or_null(top + sh)};
  return json::Value(json::Object{{"bounds", json::Value(std::move(bounds))},
                                  {"layer", json::Value(id.value)},
                                  {"scale", finite_or_null(s / b * 100.0)}});
}

namespace {

// Closes the descriptor on every way out of the reading function, early returns included; -1
// stands for a failed open and is left alone. It must not be copied, since both copies would close
// the same descriptor.
struct RegularFd {
  int fd = -1;
  ~RegularFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<corvanthel_io::ImportResult> import_file(const std::string& path) {
  // Passing an error code keeps `file_size` from throwing. If the size cannot be had, the memory
  // check is skipped and the read below reports the reason.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec)
    if (auto refused = memory::refuse_beyond(double(size), fmt::format("reading `{}`", path)))
      return std::unexpected(std::move(*refused));
  // The limit is the largest possible value, so the size test never refuses here; the memory check
  // above takes that role.
  auto bytes = read_regular_file(path, std::numeric_limits<std::uintmax_t>::max(),
                                 "the file is too large");
  if (!bytes)
    return std::unexpected(EngineError::failed(fmt::format("read `{}`: {}", path, bytes.error())));
  // Answers the whole import result, so the caller also gets the notices and the selected layers,
  // which `import` drops.
  auto imported = corvanthel_io::import_with(path, *bytes, corvanthel_io::ImportHooks{});
  if (!imported)
    return std::unexpected(EngineError::failed(
        fmt::format("`{}`: {}", path, corvanthel_io::to_string(imported.error()))));
  return std::move(*imported);
}

// The reason is a plain string without the path, so each caller can word its own error around it,
// as `import_file` does.
corvanthel_base::Expected<std::vector<std::uint8_t>, std::string> read_regular_file(
    const std::string& path, std::uintmax_t limit, std::string_view too_large) {
  const auto sys = [](int err) { return std::generic_category().message(err); };
  // Opened without blocking so that a FIFO named here cannot hang the open; the descriptor is
  // then checked to be a regular file before a byte is read.
  RegularFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return std::unexpected(sys(errno));
  // Asks the open descriptor instead of the path, so the file that is checked is the one that is
  // read even if the path is replaced in between.
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(sys(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  // A file of exactly `limit` bytes is accepted.
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return std::unexpected(std::string(too_large));
  // The size is fixed here, so bytes appended to the file later are not read. An empty file skips
  // the loop and gives an empty vector.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // One `read` may deliver fewer bytes than asked, so it is repeated from where the last one
  // stopped. A call interrupted by a signal before it read anything is simply tried again.
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys(errno));
    }
    if (n == 0) break;  // the file shrank meanwhile: what is there is read
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the zero-filled tail that is left when the file turned out shorter than its reported
  // size.
  bytes.resize(got);
  return bytes;
}

}  // namespace corvanthel_engine::file_cmds
