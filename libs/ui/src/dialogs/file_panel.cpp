// The file panels' filters, and the program's own file panel: its listing, the meaning of a
// typed name or path, the recent folders, and the dialog's body and confirmation.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "corvanthel_ui/services.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::file_panel {

namespace {

namespace json = corvanthel_base::json;
namespace fs = std::filesystem;
namespace uik = corvanthel_uikit;

// Only the ASCII letters A to Z change, so the result doesn't depend on the locale and the bytes
// of a UTF-8 name pass through intact.
std::string fp_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The table in save_filters refers to these rows by index, so a row added or moved here has to be
// moved there as well. The first extension of a row is the one given to a name that lacks one.
const std::vector<Filter>& default_save_filters() {
  static const std::vector<Filter> filters = {{"Duruzuvaz", {"psd", "psb"}},
                                              {"PNG", {"png"}},
                                              {"JPEG", {"jpg"}},
                                              {"WebP", {"webp"}},
                                              {"TIFF", {"tif"}},
                                              {"Targa", {"tga"}},
                                              {"OpenEXR", {"exr"}},
                                              {"PDF", {"pdf"}}};
  return filters;
}

// The extension of a file name (after its last ".", lower case); none for a name without one
// and for a name whose only "." leads it.
std::string extension_of(std::string_view name) {
  // "Scan.TIF" gives "tif", and "a.tar.gz" gives "gz". A name that ends in its dot gives an empty
  // text too, the same as a name without an extension.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
  return fp_lower(name.substr(dot + 1));
}

// No filter, or one without extensions, takes every name. Otherwise the name's extension is
// compared in lower case, so a filter's extensions must be written in lower case to match.
bool lets_through(const Filter* filter, std::string_view name) {
  if (filter == nullptr || filter->extensions.empty()) return true;
  const std::string ext = extension_of(name);
  return std::ranges::find(filter->extensions, ext) != filter->extensions.end();
}

// HOME counts only when it is an absolute path. Unset, empty or relative, it gives way to the
// root, so callers always get an absolute folder.
std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home == '/' ? std::string(home) : std::string("/");
}

// The error_code overload doesn't throw: a missing path, or one that can't be examined, is simply
// no folder. A link to a folder counts as one.
bool is_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A path written out whole: "~" is the home folder, a relative path is taken in `folder`, and
// "." and ".." steps are resolved; no trailing "/" but for the root.
std::string absolute_in(const std::string& folder, std::string_view typed) {
  fs::path p;
  // Only "~" alone or before a "/" means home, so "~x" is an ordinary relative name. The min keeps
  // substr within range when the text is the single character "~".
  if (typed == "~" || typed.starts_with("~/"))
    p = fs::path(home_folder()) / std::string(typed.substr(std::min<std::size_t>(typed.size(), 2)));
  else if (typed.starts_with("/"))
    p = std::string(typed);
  else
    p = fs::path(folder) / std::string(typed);
  // The steps are resolved in the text alone, without looking at the disk: "../c/" typed in "/a/b"
  // becomes "/a/c/", and the loop below then drops the last "/".
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.ends_with('/')) out.pop_back();
  return out;
}

// The root is its own parent, so going up from "/" stays there.
std::string parent_of(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? std::string("/") : parent;
}

const json::Value* member(const json::Object& o, std::string_view key) { return o.find(key); }

// A field that is missing or isn't a string reads as empty, so callers needn't tell the cases
// apart.
std::string text_field(const json::Object& o, std::string_view key) {
  const json::Value* v = member(o, key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

// Reads back what mode_text wrote when the panel was opened. Missing or unknown text counts as
// Open.
Mode mode_of(const json::Object& fields) {
  const std::string m = text_field(fields, "__filePanel");
  return m == "save" ? Mode::Save : m == "openMany" ? Mode::OpenMany : Mode::Open;
}

std::string_view mode_text(Mode m) {
  switch (m) {
    case Mode::Save: return "save";
    case Mode::OpenMany: return "openMany";
    case Mode::Open: break;
  }
  return "open";
}

// Rebuilds the filters that open() stored as JSON. Items of the wrong type are passed over, and
// the strings are copied, so the result stays valid while the fields are edited.
std::vector<Filter> filters_of(const json::Object& fields) {
  std::vector<Filter> out;
  const json::Value* list = member(fields, "__filters");
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& f : list->as_array()) {
    if (!f.is_object()) continue;
    Filter filter{text_field(f.as_object(), "name"), {}};
    if (const json::Value* exts = f.find("extensions"); exts != nullptr && exts->is_array())
      for (const json::Value& e : exts->as_array())
        if (e.is_string()) filter.extensions.push_back(e.as_string());
    out.push_back(std::move(filter));
  }
  return out;
}

// The chosen row, or 0 when the field is missing or out of range. With 8 filters, 7 stays 7, while
// 8 and -1 become 0. With a count of 0 the result is still 0, so callers must check for an empty
// list before indexing.
std::size_t filter_index(const json::Object& fields, std::size_t count) {
  const std::optional<double> given = widgets::json_number(member(fields, "filter"));
  if (!given) return 0;
  const double d = *given;
  // Written as a negation so that NaN is caught too, since converting it to an integer would be
  // undefined.
  if (!(d >= 0.0) || d >= static_cast<double>(count)) return 0;
  return static_cast<std::size_t>(d);
}

// A filter's label in the drop-down: its name and patterns.
std::string filter_label(const Filter& f) {
  std::string patterns;
  for (const std::string& e : f.extensions) patterns += (patterns.empty() ? "*." : " *.") + e;
  // A long list is cut to its first six patterns and an ellipsis, so that the label stays short
  // enough for the drop-down.
  if (f.extensions.size() > 6) {
    patterns.clear();
    for (std::size_t i = 0; i < 6; ++i) patterns += (i == 0 ? "*." : " *.") + f.extensions[i];
    patterns += " \u2026";
  }
  return patterns.empty() ? f.name : f.name + " (" + patterns + ")";
}

// A save's name follows a newly chosen format: its extension becomes the filter's first unless
// the filter already takes it.
std::string with_filter_extension(const std::string& name, const Filter& filter) {
  // With the JPEG filter, "photo.jpg" comes back unchanged and an empty name stays empty, so
  // choosing a format doesn't invent a name.
  if (filter.extensions.empty() || name.empty() || lets_through(&filter, name)) return name;
  const std::string ext = extension_of(name);
  // The extra 1 is the dot: "photo.png" loses four characters, and with JPEG chosen it becomes
  // "photo.jpg".
  const std::string stem = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
  return stem + "." + filter.extensions.front();
}

// The listing the panel shows, kept between frames until its folder or filter changes.
struct Listing {
  // The folder and the filter's name say what the entries were read for; body() compares both
  // before it uses them again. A failed reading is kept here as well, so it isn't tried again on
  // each frame.
  std::string folder;
  std::string filter;
  corvanthel_base::Expected<std::vector<Entry>, std::string> entries{std::vector<Entry>{}};
};

// Panels with the same label share one cached listing, which is why body() also compares the
// folder and the filter.
uik::Id listing_key(std::string_view panel) { return uik::Id::from("file-panel").with(panel); }

// Changes only the fields, so the new folder shows when body() next reads them. The error and the
// replace question belonged to the old path and are dropped. A save keeps its name on the way to
// another folder, while an opening panel clears it, as the file it named lies in the folder being
// left.
void go_to(json::Object& fields, std::string folder) {
  fields.insert_or_assign("folder", std::move(folder));
  // Typing goes on into the name field.
  fields.insert_or_assign("__focus", true);
  fields.erase("__error");
  fields.erase("__replace");
  if (mode_of(fields) != Mode::Save) fields.insert_or_assign("name", std::string());
}

constexpr float kWidth = 640.0f;
constexpr float kSideWidth = 170.0f;
constexpr float kListHeight = 260.0f;

}  // namespace

// The first filter is the one a panel given this list starts with, since open() sets the chosen
// row to 0.
const std::vector<Filter>& open_filters() {
  static const std::vector<Filter> filters = {
      {"All Formats", {"zorvik", "psd", "psb",  "psdt", "png", "jpg", "jpeg", "tif", "tiff", "webp",
                       "gif",    "bmp", "tga",  "ico",  "qoi", "exr", "hdr",  "pbm", "pgm",  "ppm",
                       "pam",    "pfm", "heic", "heif", "hif", "dng", "cr2",  "cr3", "nef",  "nrw",
                       "arw",    "pef", "orf",  "rw2",  "raf", "abr", "grd",  "asl", "pdf"}},
      {"Ondrel", {"zorvik"}}};
  return filters;
}

// Everything after the last "/": "/a/b.psd" gives "b.psd", and a path that ends in "/" gives an
// empty name.
std::string suggested_name(std::string_view suggested) {
  const auto slash = suggested.rfind('/');
  return std::string(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
}

// The save formats with the one that fits the suggested name first, and so chosen at the start. An
// extension outside the table leaves the usual order; save_path looks at the front filter to
// notice that.
std::vector<Filter> save_filters(std::string_view suggested) {
  const std::string name = suggested_name(suggested);
  std::string ext;
  if (const auto dot = name.rfind('.'); dot != std::string::npos && name != "..")
    ext = fp_lower(name.substr(dot + 1));
  // A copy, because the rotation below must not disturb the shared static list.
  std::vector<Filter> filters = default_save_filters();
  static const std::pair<const char*, std::size_t> rows[] = {{"psd", 0}, {"psb", 0},  {"png", 1},
                                                             {"jpg", 2}, {"webp", 3}, {"tif", 4},
                                                             {"tga", 5}, {"exr", 6},  {"pdf", 7}};
  for (const auto& [e, row] : rows) {
    if (ext == e) {
      // Moves one row to the front and keeps the order of the others: for "a.webp", row 3, the
      // list starts with WebP and then goes on with rows 0, 1, 2 and 4.
      std::rotate(filters.begin(), filters.begin() + static_cast<std::ptrdiff_t>(row),
                  filters.begin() + static_cast<std::ptrdiff_t>(row) + 1);
      break;
    }
  }
  return filters;
}

// Folders come first, then the files that the filter takes, each group sorted by name. The filter
// doesn't apply to folders, so the way to files deeper down stays visible.
corvanthel_base::Expected<std::vector<Entry>, std::string> list_folder(const std::string& folder,
                                                                       const Filter* filter) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return std::unexpected(fmt::format("`{}`: {}", folder, ec.message()));
  std::vector<Entry> folders, files;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(fmt::format("`{}`: {}", folder, ec.message()));
    std::string name = it->path().filename().string();
    // Names with a leading dot aren't listed, but resolve() still accepts them when they are
    // typed.
    if (name.starts_with(".")) continue;
    // A separate error code, so that an entry whose kind can't be found out, such as a broken
    // link, is treated as a file and doesn't end the listing.
    std::error_code kind;
    // A link counts as what it points at.
    if (it->is_directory(kind))
      folders.push_back({std::move(name), true});
    else if (lets_through(filter, name))
      files.push_back({std::move(name), false});
  }
  const auto by_name = [](const Entry& a, const Entry& b) {
    const std::string la = fp_lower(a.name), lb = fp_lower(b.name);
    // Names that differ only in case fall back to an exact comparison, so "A.png" and "a.png" have
    // a fixed order whatever order the disk gives them in.
    return la != lb ? la < lb : a.name < b.name;
  };
  std::ranges::sort(folders, by_name);
  std::ranges::sort(files, by_name);
  folders.insert(folders.end(), std::make_move_iterator(files.begin()),
                 std::make_move_iterator(files.end()));
  return folders;
}

// Decides what a confirmed text means: a folder to go to, a file that is chosen, or an error
// message to show. It only looks at the disk and changes nothing, so it can be called again after
// each correction.
corvanthel_base::Expected<Resolved, std::string> resolve(Mode mode, const std::string& folder,
                                                         std::string_view typed,
                                                         const Filter* filter) {
  // Text of only spaces and tabs counts as nothing typed. In any other text the spaces are kept as
  // part of the name.
  if (typed.find_first_not_of(" \t") == std::string_view::npos)
    return std::unexpected(
        std::string(mode == Mode::Save ? i18n::t("Type a file name.") : i18n::t("Choose a file.")));
  const std::string path = absolute_in(folder, typed);
  // Tested before the modes part, so an existing folder is gone into in all of them and isn't
  // taken for a file or a name to save under.
  if (is_folder(path)) return resolved::Navigate{path};
  // The typed text has to be asked here, because absolute_in has already taken the trailing "/"
  // off the path. Such a text means a folder, so a save doesn't turn "new/" into a file called
  // "new".
  if (typed.ends_with('/'))
    return std::unexpected(fmt::format("{} `{}`", i18n::t("No such folder:"), path));
  std::error_code ec;
  if (mode != Mode::Save) {
    // An opened file must exist and be a regular file, or a link to one. OpenMany takes this way
    // too and yields a single path.
    if (!fs::is_regular_file(path, ec))
      return std::unexpected(fmt::format("{} `{}`", i18n::t("No such file:"), path));
    return resolved::Chosen{path};
  }
  const std::string parent = parent_of(path);
  // Folders aren't created for a save, so the one that will hold the file has to exist already.
  if (!is_folder(parent))
    return std::unexpected(fmt::format("{} `{}`", i18n::t("No such folder:"), parent));
  std::string chosen = path;
  // Only a name with no extension gets one: with the PNG filter "photo" becomes "photo.png", but a
  // typed "photo.jpg" is left as it is.
  if (filter != nullptr && !filter->extensions.empty() &&
      extension_of(fs::path(path).filename().string()).empty())
    chosen += "." + filter->extensions.front();
  // The check above was made before the extension was added. "photo" may be free while "photo.png"
  // is a folder.
  if (is_folder(chosen))
    return std::unexpected(fmt::format("{} `{}`", i18n::t("A folder has that name:"), chosen));
  return resolved::Chosen{chosen};
}

// Folders of files chosen in the panel come first, newest first, then the folders of recent
// documents. Empty, missing and repeated ones are skipped and at most eight are kept. The result
// can be empty.
std::vector<std::string> recent_folders(const DocumentsView& c) {
  constexpr std::size_t kMost = 8;
  std::vector<std::string> out;
  const auto add = [&](const std::string& folder) {
    if (out.size() >= kMost || folder.empty() || !is_folder(folder)) return;
    if (std::ranges::find(out, folder) == out.end()) out.push_back(folder);
  };
  for (const std::string& f : c.ui.panel_folders) add(f);
  // Only absolute entries have a folder that can be offered; any other entry is passed over.
  for (const std::string& file : c.ui.ui_state.recent)
    if (file.starts_with("/")) add(parent_of(file));
  return out;
}

// Puts the panel up as a dialog and returns its id without waiting. The answer is called later by
// confirm(), which finds it by that id, and a cancelled panel doesn't call it.
std::uint64_t open(const DocumentsContext& c, Request request, Answer answer) {
  // Panels whose dialog went (cancelled) leave their answers behind until the next one opens.
  std::erase_if(c.ui.file_panels, [&](const auto& kept) {
    return std::ranges::none_of(c.ui.ui_state.dialogs,
                                [&](const Dialog& d) { return d.id == kept.first; });
  });
  std::string folder;
  std::string name = suggested_name(request.suggested);
  // The starting folder is that of the suggested path if it still exists, else the first of the
  // recent folders, else home.
  if (request.suggested.starts_with("/") && is_folder(parent_of(request.suggested)))
    folder = parent_of(request.suggested);
  if (folder.empty()) {
    const std::vector<std::string> recent = recent_folders(c);
    folder = recent.empty() ? home_folder() : recent.front();
  }
  json::Array filters;
  for (const Filter& f : request.filters) {
    json::Array exts;
    for (const std::string& e : f.extensions) exts.emplace_back(e);
    filters.emplace_back(json::Object{{"name", f.name}, {"extensions", std::move(exts)}});
  }
  const bool save = request.mode == Mode::Save;
  // These fields are the panel's whole state: body() and confirm() rebuild the mode, filters,
  // folder and name from them each time. "__filePanel" also marks the dialog as a file panel for
  // owns(). A suggested name is filled in only for a save.
  json::Object fields{
      {"__filePanel", std::string(mode_text(request.mode))},
      {"__label", request.title.empty() ? std::string(save ? "Save" : "Open") : request.title},
      {"__ok", std::string(save ? "Save" : "Open")},
      {"__filters", std::move(filters)},
      {"__focus", true},
      {"filter", std::uint64_t{0}},
      {"folder", folder},
      {"name", save ? name : std::string()},
  };
  const std::uint64_t id = c.ui.ui_state.open_dialog(DialogKind::Command, std::move(fields));
  // The answer is a function and can't be stored among the JSON fields, so it is kept beside the
  // dialog under the same id.
  c.ui.file_panels.insert_or_assign(id, std::move(answer));
  return id;
}

// Tells a system panel that failed from one that was cancelled: only a failure has a reason to
// report. The reason goes to the status line as a plain message and not as an error, since the
// caller can still open the program's own panel.
bool system_failed(const DialogContext& c) {
  if (!c.services.panel_failure) return false;
  std::optional<std::string> why = c.services.panel_failure();
  if (!why) return false;
  c.ui.ui_state.status = *why;
  c.ui.ui_state.status_error = false;
  return true;
}

// Builds the request from a suggested name alone, then hands it to the overload below.
std::optional<std::string> save_path(
    const DialogContext& c, const std::string& suggested, std::string title,
    std::function<CommandResult(const DialogContext&, const std::string& path)> later) {
  const std::string ext = extension_of(suggested_name(suggested));
  std::vector<Filter> filters = save_filters(suggested);
  // The front filter doesn't take the name's extension, so the format isn't one of the usual ones.
  // The name then gets a filter of its own: "scan.tiff" gives one labelled "TIFF" that takes
  // "tiff". Without an extension there are no filters, and any name is accepted as typed.
  if (std::ranges::find(filters.front().extensions, ext) == filters.front().extensions.end()) {
    std::string label = ext;
    for (char& c : label)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    filters = ext.empty() ? std::vector<Filter>{} : std::vector<Filter>{{label, {ext}}};
  }
  return save_path(c, {Mode::Save, std::move(title), std::move(filters), suggested},
                   std::move(later));
}

// Returns a path only when the save service gives one at once, and the caller then acts on it
// itself. An empty result covers the rest: no service, a refusal, a cancelled panel, or a panel
// whose choice goes to `later`. It therefore doesn't mean that the save is over.
std::optional<std::string> save_path(
    const DialogContext& c, Request own,
    std::function<CommandResult(const DialogContext&, const std::string& path)> later) {
  if (!c.services.save_panel) return std::nullopt;
  FilePanelAnswer answer = [later = std::move(later)](const DialogContext& again,
                                                      std::vector<std::string> paths) {
    // Relies on at least one path being passed; confirm() passes exactly one.
    return later(again, paths.front());
  };
  // This comes before any panel is started, so automation can't bring one up from here.
  if (c.shell.automation_driven()) {
    (void)c.shell.refuse_panel("file.saveAs");
    return std::nullopt;
  }
  // The request and the answer are passed without being moved, because the program's own panel
  // further down may still need both.
  if (c.shell.start_panel(own, answer)) return std::nullopt;
  if (auto chosen = c.services.save_panel(own.suggested)) return chosen;
  // No path and no reported failure means the person cancelled, so no second panel is opened.
  if (!system_failed(c)) return std::nullopt;
  (void)open(c, std::move(own), std::move(answer));
  return std::nullopt;
}

// Reads the whole file into memory and returns it together with its path. An empty file gives an
// empty list of bytes and not an error.
corvanthel_base::Expected<std::pair<std::string, std::vector<std::uint8_t>>, UiError> read_chosen(
    const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::unexpected(UiError{
        UiErrorCode::File, path + ": " + std::error_code(errno, std::system_category()).message()});
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(UiError{UiErrorCode::File, path + ": read failed"});
  return std::pair{path, std::move(bytes)};
}

// Posts a notice if the panel service has a reason for its failure; without a reason nothing is
// shown. Unlike system_failed, it leaves the status line alone.
void report_unanswered(const DialogContext& c) {
  if (!c.services.panel_failure) return;
  if (std::optional<std::string> why = c.services.panel_failure())
    notices::post(c.ui.ui_state, std::string(i18n::t("No file panel could start")),
                  {std::move(*why)}, true);
}

bool owns(const json::Object& fields) { return fields.contains("__filePanel"); }

// Draws one frame of the panel and writes what the person does back into the fields. The folder,
// name and filter are read at the start, so a change of folder or format shows in the listing on
// the next frame.
void body(const DialogContext& c, uik::Ui& ui, json::Object& fields) {
  const Tokens t = paint_util::tokens_of(ui);
  const Mode mode = mode_of(fields);
  const std::vector<Filter> filters = filters_of(fields);
  std::size_t chosen_filter = filter_index(fields, filters.size());
  // Points into the vector above, which must stay unchanged for as long as the pointer is used.
  const Filter* filter = filters.empty() ? nullptr : &filters[chosen_filter];
  std::string folder = text_field(fields, "folder");
  if (folder.empty()) folder = home_folder();
  std::string name = text_field(fields, "name");
  uik::Context ctx = ui.ctx();
  ui.set_min_width(kWidth);

  // The folder shown, with the way up.
  ui.horizontal([&](uik::Ui& row) {
    // The root has no folder above it, so the button is disabled there.
    row.add_enabled_ui(folder != "/", [&](uik::Ui& up) {
      if (up.add(uik::Button(std::string(i18n::t("Up"))).with_min_size({56.0f, 0.0f})).clicked())
        go_to(fields, parent_of(folder));
    });
    if (row.add(uik::Button(std::string(i18n::t("Home"))).with_min_size({56.0f, 0.0f})).clicked())
      go_to(fields, home_folder());
    row.add(uik::Label(folder).text_color(t.text_strong).wrap_mode(false));
  });
  ui.add_space(6.0f);

  // The listing is read again when the panel opens and when its folder or filter changes.
  const uik::Id key = listing_key(text_field(fields, "__label"));
  std::optional<Listing> listing = ctx.data().get_temp<Listing>(key);
  const std::string filter_name = filter != nullptr ? filter->name : std::string();
  // "__focus" also serves as a request to read the folder again: it is set on opening, on a change
  // of folder or format, and on a click on a file. This test must come before the name field,
  // which erases it.
  if (!listing || fields.contains("__focus") || listing->folder != folder ||
      listing->filter != filter_name) {
    listing = Listing{folder, filter_name, list_folder(folder, filter)};
    ctx.data().insert_temp(key, *listing);
  }

  // Clicks in the two lists only note where to go. The move is made once, after both are drawn, so
  // the frame is finished with the folder it began with.
  std::optional<std::string> go;
  bool confirm_now = false;
  ui.horizontal([&](uik::Ui& row) {
    // The recent folders.
    row.vertical([&](uik::Ui& side) {
      side.set_width(kSideWidth);
      side.add(uik::Label(std::string(i18n::t("Recent Folders"))).text_color(t.text_muted));
      side.add_space(2.0f);
      const std::vector<std::string> recent = recent_folders(c);
      uik::ScrollArea::vertical_(uik::Id::from("file-panel-recent"))
          .with_max_height(kListHeight - 20.0f)
          .show(side, [&](uik::Ui& list) {
            list.set_width(kSideWidth);
            if (recent.empty())
              list.add(uik::Label(std::string(i18n::t("None yet"))).text_color(t.text_muted));
            for (const std::string& r : recent) {
              // The last part of the path is shown, with the whole path on hover. The root has no
              // last part and shows as "/".
              const std::string shown = fs::path(r).filename().string();
              const auto response =
                  list.add(uik::SelectableLabel(r == folder, shown.empty() ? r : shown))
                      .on_hover_text(r);
              if (response.clicked()) go = r;
            }
          });
    });
    // The folder's contents.
    uik::Frame framed = uik::Frame::group(row.style());
    framed.inner_margin = uik::Margin::same(6.0f);
    framed.show(row, [&](uik::Ui& main) {
      main.set_width(kWidth - kSideWidth - 24.0f);
      const float list_width = kWidth - kSideWidth - 36.0f;
      // The folder is part of the id, so each folder has a scroll area of its own.
      const uik::ScrollArea area = uik::ScrollArea::vertical_(
                                       uik::Id::from("file-panel-list").with(folder))
                                       .with_max_height(kListHeight)
                                       .with_auto_shrink(false);
      if (!listing->entries || listing->entries->empty()) {
        area.show(main, [&](uik::Ui& list) {
          list.set_width(list_width);
          list.set_min_height(kListHeight);
          if (!listing->entries)
            list.add(uik::Label(listing->entries.error()).text_color(t.danger));
          else
            list.add(uik::Label(std::string(i18n::t("No files of this format here")))
                         .text_color(t.text_muted));
        });
        return;
      }
      // Only the rows in view are made, so that a folder of many files costs no more a frame.
      const std::vector<Entry>& entries = *listing->entries;
      const uik::Spacing& spacing = main.spacing();
      // show_rows is given a single height for all rows, so this has to agree with what a label
      // takes up: the text and its padding, but no less than the smallest size for interaction.
      const float row_height = std::max(
          main.ctx()
                  .layout("Ag", main.text_style_font(uik::TextStyle::Button), t.text)
                  ->size()
                  .y +
              spacing.button_padding.y * 2.0f,
          spacing.interact_size.y);
      // The range runs from `first` up to but not including `last`, both counted in the whole
      // list.
      area.show_rows(main, row_height, entries.size(),
                     [&](uik::Ui& list, std::size_t first, std::size_t last) {
                       list.set_width(list_width);
                       for (std::size_t i = first; i < last; ++i) {
                         const Entry& e = entries[i];
                         // The match is with the name field, so a file is also highlighted when
                         // its exact name is typed.
                         const bool selected = !e.folder && e.name == name;
                         const auto response = list.add(uik::SelectableLabel(
                             selected, e.folder ? "\u25B8  " + e.name + "/" : "     " + e.name));
                         if (response.clicked()) {
                           if (e.folder) {
                             // One click goes into a folder, while a file needs a double click or
                             // a confirmation to be chosen.
                             go = (fs::path(folder) / e.name).string();
                           } else {
                             // The clicked file replaces whatever was typed. Dropping "__replace"
                             // makes a save ask again before it overwrites this other file.
                             name = e.name;
                             fields.insert_or_assign("name", name);
                             fields.insert_or_assign("__focus", true);
                             fields.erase("__error");
                             fields.erase("__replace");
                           }
                         }
                         if (!e.folder && response.double_clicked()) confirm_now = true;
                       }
                     });
    });
  });
  if (go) go_to(fields, *go);
  ui.add_space(8.0f);

  // The name, which also takes a path.
  ui.horizontal([&](uik::Ui& row) {
    row.add(uik::Label(std::string(i18n::t(mode == Mode::Save ? "Name:" : "File:"))));
    // Read again from the fields, since a click in the lists may have changed the name earlier in
    // this same frame.
    std::string edited = text_field(fields, "name");
    const auto response =
        row.add(uik::TextEdit::singleline(edited)
                    .with_desired_width(kWidth - 70.0f)
                    .with_id(uik::Id::from("file-panel-name"))
                    .with_hint_text(std::string(i18n::t("a name, or a path such as ~/Pictures"))));
    // Erased once used. Left in place, it would take the focus and read the folder again on each
    // frame.
    if (fields.contains("__focus")) {
      response.request_focus();
      fields.erase("__focus");
    }
    // An edited name makes the earlier error and the replace question void, so consent given for
    // one name isn't carried over to another.
    if (edited != text_field(fields, "name")) {
      fields.insert_or_assign("name", edited);
      fields.erase("__error");
      fields.erase("__replace");
    }
  });
  ui.add_space(4.0f);
  if (!filters.empty()) {
    ui.horizontal([&](uik::Ui& row) {
      row.add(uik::Label(std::string(i18n::t("Format:"))));
      std::vector<std::string> labels;
      for (const Filter& f : filters) labels.push_back(filter_label(f));
      // The options hold views into `labels`, so all labels are made first: a later push_back
      // could move the strings and leave the views dangling.
      std::vector<std::pair<std::size_t, std::string_view>> options;
      for (std::size_t i = 0; i < labels.size(); ++i) options.emplace_back(i, labels[i]);
      std::size_t picked = chosen_filter;
      if (widgets::dropdown(row, "file-panel-filter", picked, options, kWidth - 70.0f) &&
          picked != chosen_filter) {
        fields.insert_or_assign("filter", static_cast<std::uint64_t>(picked));
        fields.insert_or_assign("__focus", true);
        // The name follows the format only in a save; when opening, the format merely narrows the
        // listing.
        if (mode == Mode::Save)
          fields.insert_or_assign(
              "name", with_filter_extension(text_field(fields, "name"), filters[picked]));
      }
    });
  }
  // The replace question is shown ahead of an error, so only one message appears at a time.
  if (const std::string replace = text_field(fields, "__replace"); !replace.empty()) {
    ui.add_space(4.0f);
    ui.add(uik::Label(fmt::format("{} {}", fs::path(replace).filename().string(),
                                  i18n::t("already exists. Save again to replace it.")))
               .text_color(t.danger));
  } else if (const std::string error = text_field(fields, "__error"); !error.empty()) {
    ui.add_space(4.0f);
    ui.add(uik::Label(error).text_color(t.danger));
  }
  if (confirm_now) {
    // A double-clicked file is chosen as Enter would choose it.
    ctx.input_mut().events.push_back(uik::event::KeyEvent{uik::Key::Enter, true, false, {}});
  }
}

// Takes the panel by value and acts on what it means. Unless a file is chosen, the dialog is put
// back: after a refusal, an error, a move to another folder, or the first save over an existing
// file. The result tells these apart: an error, "folder", "replace", or else the answer's own
// result.
CommandResult confirm(const DialogContext& c, Dialog panel) {
  const std::uint64_t id = panel.id;
  json::Object fields = std::move(panel.fields);
  const Mode mode = mode_of(fields);
  // The dialog returns under its old id, so its answer is still found at the next confirmation. It
  // moves the panel's automation out, so it may run only once in a call.
  const auto keep_open = [&](json::Object kept) {
    c.ui.ui_state.dialogs.push_back(
        Dialog{id, std::move(kept), DialogKind::Command, std::move(panel.automation)});
  };
  // A panel's choice is a path of anybody's: only a person makes it. Automation's confirmation
  // (its request or its input, in a panel a person opened) neither goes into folders nor
  // chooses.
  if (c.shell.automation_driven()) {
    UiError refusal = c.shell.refuse_panel(mode == Mode::Save ? "file.saveAs" : "file.open");
    keep_open(std::move(fields));
    return std::unexpected(std::move(refusal));
  }
  const std::vector<Filter> filters = filters_of(fields);
  const Filter* filter = filters.empty() ? nullptr : &filters[filter_index(fields, filters.size())];
  std::string folder = text_field(fields, "folder");
  if (folder.empty()) folder = home_folder();
  auto meant = resolve(mode, folder, text_field(fields, "name"), filter);
  if (!meant) {
    // The message is copied into the fields first because the return below moves it away.
    fields.insert_or_assign("__error", meant.error());
    keep_open(std::move(fields));
    return std::unexpected(UiError{UiErrorCode::Command, std::move(meant.error())});
  }
  if (const auto* nav = std::get_if<resolved::Navigate>(&*meant)) {
    go_to(fields, nav->folder);
    if (mode == Mode::Save) {
      // A typed folder leaves the name it had been given.
      fields.insert_or_assign("name", std::string());
    }
    keep_open(std::move(fields));
    return json::Value(json::Object{{"folder", nav->folder}});
  }
  const std::string path = std::get<resolved::Chosen>(*meant).path;
  std::error_code ec;
  // Saving over a file takes two confirmations of the same path. The first stores "/a/x.psd" and
  // asks; the second finds it stored and goes on. If the name has meanwhile become "y.psd" and
  // that exists too, the paths differ and the question is asked again.
  if (mode == Mode::Save && fs::exists(path, ec) && text_field(fields, "__replace") != path) {
    fields.insert_or_assign("__replace", path);
    keep_open(std::move(fields));
    return json::Value(json::Object{{"replace", path}});
  }
  const std::string chosen_folder = parent_of(path);
  // Erased before it is inserted, so the folder moves to the front without appearing twice.
  // recent_folders relies on this order.
  std::erase(c.ui.panel_folders, chosen_folder);
  c.ui.panel_folders.insert(c.ui.panel_folders.begin(), chosen_folder);
  const auto kept = c.ui.file_panels.find(id);
  // Without a kept answer there is nobody to call, so the path itself is the result.
  if (kept == c.ui.file_panels.end()) return json::Value(json::Object{{"path", path}});
  // The answer is taken out of the map before it runs, because it may open another panel, and
  // open() changes that same map.
  Answer answer = std::move(kept->second);
  c.ui.file_panels.erase(kept);
  CommandResult done = answer(c, {path});
  // "cancelled" is how an answer reports that the person backed out. It is still returned, but no
  // failure notice is posted for it.
  if (!done && done.error().message != "cancelled")
    notices::failed(c.ui.ui_state, done.error().message);
  return done;
}

// True for a file panel that a person opened: one that carries no automation.
bool persons(const Dialog& d) { return owns(d.fields) && !d.automation.has_value(); }

// Names the command behind the first such panel, with the same two names that confirm() uses for a
// refusal. The result is empty when no such panel is up.
std::optional<std::string> guarding_panel(const std::vector<Dialog>& dialogs) {
  const auto panel = std::ranges::find_if(dialogs, persons);
  if (panel == dialogs.end()) return std::nullopt;
  return std::string(mode_of(panel->fields) == Mode::Save ? "file.saveAs" : "file.open");
}

}  // namespace corvanthel_ui::file_panel
