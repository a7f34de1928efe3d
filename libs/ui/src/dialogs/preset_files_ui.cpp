// Preset libraries opened as files: the extension rule and the import through the kind's
// command, with its status text and the panel it shows.
#include "corvanthel_ui/preset_files_ui.hpp"
#include "corvanthel_ui/contexts.hpp"

#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_paint/tile.hpp"
#include "corvanthel_ui/i18n.hpp"

namespace corvanthel_ui::preset_files_ui {

namespace json = corvanthel_base::json;

namespace {

// One kind of preset library.
struct LibraryKind {
  // Holds the extension in lower case and without its dot, because library_kind compares it
  // exactly with what ext returns.
  std::string_view extension;
  std::string_view command;
  std::string_view word;  // the kind in status texts
};

// A new row is enough for is_preset_ext and plan to accept another kind. The extras tied to "abr"
// and "asl" in plan and report test the extension themselves and do not come from this table.
constexpr LibraryKind kLibraryKinds[] = {
    {"abr", "brush.presets.importAbr", "brushes"},
    {"grd", "gradient.presets.importGrd", "gradients"},
    {"asl", "style.presets.importAsl", "styles"},
};

// The file name of a path, ignoring trailing separators; empty for an empty path, the root,
// "." and "..".
std::string_view file_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "." || last == "..") return {};
  return last;
}

// The position of the dot that starts the extension, if the name has one.
std::optional<std::size_t> extension_dot(std::string_view name) {
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".abr" has none. The last dot wins:
  // "a.b.abr" splits into "a.b" and "abr".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

const LibraryKind* library_kind(std::string_view extension) {
  for (const LibraryKind& k : kLibraryKinds)
    if (k.extension == extension) return &k;
  return nullptr;
}

// The error_code form makes a missing or unreadable path come back as false instead of throwing a
// filesystem error.
bool regular_file(std::string_view path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(std::string(path)), ec);
}

std::uint64_t count_of(const json::Value& result) {
  const json::Value* count = result.is_object() ? result.find("count") : nullptr;
  if (count == nullptr) return 0;
  if (count->kind() == json::Kind::UInt) return count->as_uint();
  if (count->kind() == json::Kind::Float) {
    const double v = count->as_float();
    // Accepts a float only when it is whole and not negative: 12.0 gives 12, while 12.5, -1 and
    // NaN fall through to 0. The upper bound keeps the cast inside the range of uint64.
    if (v >= 0.0 && v < 1e18 && std::floor(v) == v) return static_cast<std::uint64_t>(v);
  }
  return 0;
}

std::vector<std::string> warnings_of(const json::Value& result) {
  std::vector<std::string> out;
  const json::Value* list = result.is_object() ? result.find("warnings") : nullptr;
  if (list == nullptr || !list->is_array()) return out;
  // Entries that are not strings are skipped, so the number of notes in the status text counts
  // strings only.
  for (const json::Value& w : list->as_array())
    if (w.is_string()) out.push_back(w.as_string());
  return out;
}

}  // namespace

// Lower-cases ASCII letters alone, which leaves the bytes of multi-byte UTF-8 characters
// untouched. "/sets/Soft.ABR" gives "abr"; a name without an extension gives an empty string,
// which matches no row of kLibraryKinds.
std::string ext(std::string_view path) {
  const std::string_view name = file_name(path);
  const auto dot = extension_dot(name);
  if (!dot) return {};
  std::string out = corvanthel_base::utf8_lossy(name.substr(*dot + 1));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_preset_ext(std::string_view extension) { return library_kind(extension) != nullptr; }

// Works out the command and its parameters without running anything; nullopt means that the
// extension belongs to no preset kind.
std::optional<Import> plan(std::string_view path, std::span<const std::uint8_t> bytes) {
  const LibraryKind* kind = library_kind(ext(path));
  if (kind == nullptr) return std::nullopt;
  const std::string_view name = file_name(path);
  Import out{kind->extension, kind->command, kind->word, {}, {}};
  out.group = name.empty() ? std::string(i18n::t("Imported"))
                           : corvanthel_base::utf8_lossy(
                                 name.substr(0, extension_dot(name).value_or(name.size())));
  // An absolute path to an existing regular file is passed by path and the bytes are ignored.
  // Anything else, such as a bare file name, sends the bytes themselves as base64.
  if (path.starts_with("/") && regular_file(path))
    out.params.insert_or_assign("path", std::string(path));
  else
    out.params.insert_or_assign("data", corvanthel_paint::tile::b64_encode(bytes));
  out.params.insert_or_assign("group", out.group);
  if (kind->extension == "abr") out.params.insert_or_assign("select", true);
  return out;
}

void report(const EditContext& c, const Import& import, const json::Value& result) {
  UiState& ui = c.ui.ui_state;
  const std::string word(import.word);
  const json::Value* pending = result.is_object() ? result.find("pending") : nullptr;
  ui.status_error = false;
  // A pending result has no final count to show yet, so this branch returns before the summary and
  // before any panel is opened.
  if (pending != nullptr && pending->is_bool() && pending->as_bool()) {
    ui.status = "Importing " + word + " from " + import.group + "\u2026";
    return;
  }
  const std::vector<std::string> warnings = warnings_of(result);
  ui.status = "Imported " + std::to_string(count_of(result)) + " " + word + " from " + import.group;
  // Quotes just the first warning after the total, as in "(3 notes: ...)" for three.
  if (!warnings.empty())
    ui.status += " (" + std::to_string(warnings.size()) + " notes: " + warnings.front() + ")";
  if (import.extension == "asl") ui.preset_ui.styles_open = true;
  if (import.extension == "abr") {
    // What "window.panel.brushes" shows: the brush window on its presets tab.
    ui.panels.brush_settings = true;
    ui.brush_tab = 1;
  }
}

// A path that plan rejects yields a default Outcome and runs no command. A failed command hands
// its message to the caller and skips report, so the status text is not touched here.
Outcome open(const EditContext& c, std::string_view path, std::span<const std::uint8_t> bytes) {
  std::optional<Import> import = plan(path, bytes);
  if (!import) return {};
  CommandResult result = c.door.run(import->command, json::Value(import->params));
  if (!result) return {Outcome::Kind::Failed, result.error().message};
  report(c, *import, *result);
  return {Outcome::Kind::Done, {}};
}

}  // namespace corvanthel_ui::preset_files_ui
