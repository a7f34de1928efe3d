// The file dialogs' tables, computations, openers and confirmations, and Save in place.
#include "corvanthel_ui/file_ui.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "corvanthel_codecs/format.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/slices.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/web_cmds.hpp"
#include "corvanthel_io/flat.hpp"
#include "corvanthel_ui/file_panel.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "corvanthel_ui/save_losses.hpp"
#include "widgets/numbers.hpp"

namespace corvanthel_ui::file_ui {

namespace {

namespace web_cmds = corvanthel_engine::web_cmds;

// The boolean is `layered`: true sends a Save As through confirm_layered, false through
// confirm_web. A layered row's value doubles as its file extension, while each other row needs its
// value in kWebFormats, or web_extension answers "jpg" for it. save_formats_by_label copies these
// rows into an array of twelve, so adding a row means raising that size too.
constexpr SaveFormat kSaveFormats[] = {
    {"psd", "PSD", true},
    {"psb", "PSB", true},
    {"tif", "TIFF", true},
    {"exr", "OpenEXR", true},
    {"pdf", "PDF", true},
    {"gif", "GIF", false},
    {"png8", "PNG-8", false},
    {"png24", "PNG-24", false},
    {"jpeg", "JPEG", false},
    {"webp", "WebP", false},
    {"webpLossless", "WebP (lossless)", false},
    {"wbmp", "WBMP", false},
};

constexpr Choice kWebFormats[] = {
    {"gif", "GIF"},   {"png8", "PNG-8"}, {"png24", "PNG-24"},
    {"jpeg", "JPEG"}, {"webp", "WebP"},  {"webpLossless", "WebP (lossless)"},
    {"wbmp", "WBMP"},
};
// Runs parallel to kWebFormats: web_extension finds the format's row there and reads the same
// index here, so both tables must be extended or reordered together. PNG-8 and PNG-24 share one
// extension, and so do the two WebP kinds.
constexpr std::string_view kWebExtensions[] = {"gif", "png", "png", "jpg", "webp", "webp", "wbmp"};

constexpr Choice kPalettes[] = {{"perceptual", "Perceptual"},
                                {"selective", "Selective"},
                                {"adaptive", "Adaptive"},
                                {"restrictive", "Restrictive (Web)"},
                                {"exact", "Exact"}};
// The order counts: wbmp_dither_choices hands out the first three rows, which leaves "noise" out.
constexpr Choice kDithers[] = {
    {"none", "No Dither"}, {"diffusion", "Diffusion"}, {"pattern", "Pattern"}, {"noise", "Noise"}};
constexpr Choice kMetadata[] = {{"none", "None"},
                                {"copyright", "Copyright"},
                                {"copyrightAndContact", "Copyright and Contact Info"},
                                {"all", "All"}};
constexpr Choice kResample[] = {
    {"bicubic", "Bicubic"}, {"bilinear", "Bilinear"}, {"nearest", "Nearest Neighbor"}};
// The empty first value stands for no preset: apply_preset records it on the form and leaves the
// settings as they are.
constexpr Choice kPresets[] = {
    {"", "[Unnamed]"},
    {"GIF 128 Dithered", "GIF 128 Dithered"},
    {"GIF 128 No Dither", "GIF 128 No Dither"},
    {"GIF 32 Dithered", "GIF 32 Dithered"},
    {"GIF 32 No Dither", "GIF 32 No Dither"},
    {"GIF 64 Dithered", "GIF 64 Dithered"},
    {"GIF 64 No Dither", "GIF 64 No Dither"},
    {"GIF Restrictive", "GIF Restrictive"},
    {"JPEG High", "JPEG High"},
    {"JPEG Low", "JPEG Low"},
    {"JPEG Medium", "JPEG Medium"},
    {"PNG-24", "PNG-24"},
    {"PNG-8 128 Dithered", "PNG-8 128 Dithered"},
};

// Must stay in ascending order, because zoom_in_step takes the first larger entry from the front
// and zoom_out_step the first smaller one from the back. The first and last entries are repeated
// as the fallbacks of those two functions.
constexpr float kZoomSteps[] = {6.25f,      12.5f,  25.0f,   33.333332f, 50.0f,
                                66.666664f, 100.0f, 200.0f,  300.0f,     400.0f,
                                600.0f,     800.0f, 1000.0f, 1200.0f,    1600.0f};

constexpr Choice kPapers[] = {{"letter", "letter"}, {"legal", "legal"}, {"tabloid", "tabloid"},
                              {"a3", "a3"},         {"a4", "a4"},       {"a5", "a5"},
                              {"4x6", "4x6"},       {"5x7", "5x7"}};
constexpr Choice kOrientations[] = {{"portrait", "Portrait"}, {"landscape", "Landscape"}};
constexpr Choice kColorHandling[] = {{"printerManages", "Printer Manages Colors"},
                                     {"corvanthelManages", "Ondrel Manages Colors"},
                                     {"noColorManagement", "No Color Management"}};
constexpr Choice kProfiles[] = {{"coated-cmyk", "Coated CMYK"},
                                {"srgb", "sRGB IEC61966-2.1"},
                                {"clay-rgb-compat", "Clay RGB (1998) compatible"},
                                {"display-p3", "Display P3"},
                                {"gray-gamma-2.2", "Gray Gamma 2.2"}};
constexpr Choice kIntents[] = {{"perceptual", "Perceptual"},
                               {"relative", "Relative Colorimetric"},
                               {"saturation", "Saturation"},
                               {"absolute", "Absolute Colorimetric"}};

// Each print parameter with the value open_print gives it when the last print did not set it. The
// vector is a function-local static, so it is built on first use and the span print_defaults
// returns stays valid for the rest of the program.
const std::vector<PrintKey>& print_key_table() {
  static const std::vector<PrintKey> keys = {
      {"printer", json::Value("")},
      {"copies", json::Value(std::int64_t{1})},
      {"paper", json::Value("letter")},
      {"orientation", json::Value("portrait")},
      {"colorHandling", json::Value("printerManages")},
      {"printerProfile", json::Value("coated-cmyk")},
      {"intent", json::Value("relative")},
      {"bpc", json::Value(true)},
      {"center", json::Value(true)},
      {"top", json::Value(0.0)},
      {"left", json::Value(0.0)},
      {"scale", json::Value(100.0)},
      {"scaleToFit", json::Value(false)},
      {"cornerCropMarks", json::Value(false)},
      {"centerCropMarks", json::Value(false)},
      {"registrationMarks", json::Value(false)},
      {"description", json::Value(false)},
      {"labels", json::Value(false)},
      {"output", json::Value("")},
  };
  return keys;
}

// Lowers A to Z only and ignores the locale, so the bytes of accented UTF-8 letters pass through
// unchanged.
std::string fu_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Null both for an absent key and for a value that is no string, so callers need one test. The
// pointer reaches into `o` and is good only until that entry is replaced or erased.
const std::string* fu_text(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

std::optional<double> fu_number(const json::Object& o, std::string_view key) {
  return widgets::json_number(o.find(key));
}

// A value of another type counts as absent: the number 0 does not read as false but gives the
// fallback.
bool fu_flag(const json::Object& o, std::string_view key, bool fallback) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->is_bool() ? v->as_bool() : fallback;
}

CommandResult fu_fail(std::string text) {
  return std::unexpected(UiError{UiErrorCode::Command, std::move(text)});
}

// The parameters a web export leaves on the document for later saves.
json::Object remembered(json::Object run) {
  // These keys describe a single run, namely where it wrote and how large. Without them the rest
  // can be replayed by save_in_place_with, which puts in its own path, and a 50 percent export
  // does not leave its percentage behind for the next save.
  for (std::string_view key : {"path", "dir", "html", "slices", "percent", "width", "height"})
    run.erase(key);
  return run;
}

// A file command of these dialogs (the web export, print) through the command door. While
// automation is served the workspace's gate decides, as for every command it asks for; a
// person's own command runs past the gate, whose roots bound automation and not the person.
CommandResult run_file_command(const DialogContext& c, std::string_view id,
                               const json::Object& params) {
  // With automation driving, the command runs with the engine's authorize hook still in place.
  if (c.shell.automation_driven()) return c.door.run(id, json::Value(params));
  // Moves the authorize hook out for the length of one command and puts it back in the destructor,
  // so it returns on an early exit or an exception as well. `engine` must be declared before
  // `gate`, whose initializer already uses it.
  struct Lifted {
    corvanthel_engine::Session& engine;
    corvanthel_engine::AuthorizeHook gate = std::exchange(engine.authorize, {});
    ~Lifted() { engine.authorize = std::move(gate); }
  } lifted{c.docs.engine};
  return c.door.run(id, json::Value(params));
}

// `name` in the folder a Save As was opened for ("__folder"), when it was.
std::string in_folder(const json::Object& record, const std::string& name) {
  // For example "photo.psd" with "__folder" set to "/work" becomes "/work/photo.psd"; without a
  // folder the bare name is suggested.
  const std::string* folder = fu_text(record, "__folder");
  return folder != nullptr && !folder->empty() ? *folder + "/" + name : name;
}

CommandResult run_export(const DialogContext& c, const json::Object& run) {
  return run_file_command(c, "file.export.saveForWebLegacy", run);
}

// The save panel's filters for a Save As format: its own first (a name typed without an
// extension gets it), then the usual ones without it.
std::vector<file_panel::Filter> save_as_filters(std::string_view format) {
  // For "png8" the extension is "png" and the label "PNG-8", which makes the first filter. Any
  // general filter that lists "png" as well is then left out, so the extension is not offered
  // twice.
  const std::string ext(save_extension(format));
  std::string label = ext;
  for (const SaveFormat& f : kSaveFormats)
    if (f.value == format) label = std::string(f.label);
  std::vector<file_panel::Filter> out{{label, {ext}}};
  for (file_panel::Filter& f : file_panel::save_filters(""))
    if (std::ranges::find(f.extensions, ext) == f.extensions.end()) out.push_back(std::move(f));
  return out;
}

// Saves the active document in place; `ask`: a person is asked first when the save would
// flatten it.
std::optional<CommandResult> save_in_place_with(const DialogContext& c, bool ask);

// Asks whether to save the active document into its own file at `path`, which cannot hold
// `lost` of it: the question's id (the open one when it is open already).
std::uint64_t ask_losses(const DialogContext& c, const corvanthel_engine::DocState& doc,
                         const std::string& path, const std::vector<corvanthel_io::Loss>& lost) {
  // One question of this kind is open at a time: a second Save while it waits gets the id of the
  // open dialog and does not stack another.
  for (const Dialog& d : c.ui.ui_state.dialogs)
    if (d.fields.contains("__flatten")) return d.id;
  const auto cut = path.find_last_of("/\\");
  const std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
  std::string named;
  for (const corvanthel_io::Loss loss : lost) {
    if (!named.empty()) named += ", ";
    named += i18n::t(corvanthel_io::name(loss));
  }
  // One flattening loss among several is enough for the stronger button text; losses that flatten
  // nothing give "Save Anyway".
  const bool flattens = std::ranges::any_of(lost, corvanthel_io::flattening);
  json::Object fields{
      {"__flatten", path},
      {"__document", doc.doc->id.value},
      {"__label", "Ondrel"},
      {"__ok", flattens ? "Flatten and Save" : "Save Anyway"},
      {"message",
       i18n::fmt(i18n::t("\u201c{file}\u201d can't hold everything this document has: saving it "
                         "there loses its {lost}. Save As\u2026 keeps them in a layered file."),
                 {{"file", file}, {"lost", named}})},
  };
  const std::uint64_t id = c.ui.ui_state.open_dialog(DialogKind::Command, std::move(fields));
  // Its own id, by which its Save As… button closes it.
  for (Dialog& d : c.ui.ui_state.dialogs)
    if (d.id == id) d.fields.insert_or_assign("__dialog", id);
  return id;
}

// Flatten and Save: the in-place save of the document the question was about, without asking
// again.
CommandResult confirm_flatten(const DialogContext& c, const json::Object& record) {
  const auto* doc = c.docs.engine.active_doc();
  if (doc == nullptr || !doc->doc) return fu_fail("no document");
  // The answer can arrive after another document became active. The id stored by ask_losses is
  // compared first, so that consent given for one document does not save a different one with
  // losses.
  const json::Value* asked = record.find("__document");
  if (asked == nullptr || asked->kind() != json::Kind::UInt ||
      asked->as_uint() != doc->doc->id.value)
    return fu_fail("the document to save is no longer the active one");
  // With `ask` false the loss check is skipped, otherwise the same question would open again. An
  // empty optional means the conditions for saving in place no longer hold, for example because
  // automation has begun to drive the shell.
  auto saved = save_in_place_with(c, false);
  if (!saved) return fu_fail("the document can no longer be saved in place");
  // Asked within a close or a quit, the answer saves for it: the close goes on.
  if (*saved)
    if (auto& prompt = c.ui.ui_state.discard;
        prompt && !prompt->queue.empty() && prompt->queue.front() == asked->as_uint())
      prompt->front_saved = true;
  return std::move(*saved);
}

// Runs in up to two passes. Without a "path" or "dir" it asks for a file name, adds the answer to
// a copy of the record and goes back through `confirm`, which may switch the format to suit the
// name. The second pass then finds its target and exports. `save_as` decides whether a single
// written image becomes the document's own file.
CommandResult confirm_web(const DialogContext& c, const json::Object& record, bool save_as) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr || !state->doc) return fu_fail("no document");
  // `run` is what the export command receives, so the dialog's "__" keys are dropped. "pdfEditing"
  // goes as well, since confirm_layered takes it from the record.
  json::Object run = params(record);
  run.erase("pdfEditing");
  const bool has_slices = !state->doc->slices.list.empty();
  if (!run.contains("path") && !run.contains("dir")) {
    // The settings are parsed before the panel opens, so an unusable value is reported at once and
    // not after a name was chosen. The parsed format also supplies the extension of the suggested
    // name.
    auto read =
        web_cmds::WebSettings::from_params(json::Value(run), "file.export.saveForWebLegacy");
    if (!read) return fu_fail(corvanthel_engine::to_string(read.error()));
    const bool html = fu_flag(record, "html", true);
    const std::string ext(web_cmds::web_format_extension(read->format));
    // Save As names the file after the document, as it does for the layered formats.
    const std::string suggested =
        has_slices && html ? corvanthel_doc::slices::base_name(*state->doc) + ".html"
        : save_as          ? in_folder(record, doc_stem(state->doc->name) + "." + ext)
                           : corvanthel_doc::slices::base_name(*state->doc) + "." + ext;
    if (!c.services.save_panel) return fu_fail("cancelled");
    // The choice goes on with the export, its format first matched to the chosen name.
    const auto go_on = [record, has_slices, html](const DialogContext& again,
                                                  const std::string& chosen) {
      json::Object with = record;
      // An export of slices writes several files, so only the folder of the chosen name is used
      // and passed as "dir". Choosing "/out/page.html" gives "/out". Without slices the whole name
      // is passed as "path".
      if (has_slices) {
        with.insert_or_assign("dir", folder_of(chosen));
        with.insert_or_assign("html", html);
      } else {
        with.insert_or_assign("path", chosen);
      }
      return confirm(again, with);
    };
    std::vector<file_panel::Filter> filters =
        save_as ? save_as_filters(fu_text(record, "format") ? *fu_text(record, "format") : "jpeg")
                : std::vector<file_panel::Filter>{file_panel::Filter{
                      fu_lower(ext_of(suggested)), {fu_lower(ext_of(suggested))}}};
    // A panel that answers later (the program's own, or a system panel on a worker) goes on
    // from its choice.
    const auto path =
        file_panel::save_path(c,
                              {file_panel::Mode::Save, save_as ? "Save As" : "Save for Web",
                               std::move(filters), suggested},
                              go_on);
    if (!path) return fu_fail("cancelled");
    return go_on(c, *path);
  }
  // Taken from the parameters this export runs with, so that a later save in place repeats these
  // settings.
  const json::Object kept = remembered(run);
  auto done = run_export(c, run);
  if (!done) return done;
  // A folder of slices lists its "files"; a single image names its "file".
  std::vector<std::string> written;
  if (const json::Value* files = done->is_object() ? done->find("files") : nullptr;
      files != nullptr && files->is_array()) {
    // An entry that is no string still counts as a file, but as an empty name. The count in the
    // status line stays right, and the check for an empty first name below keeps it from becoming
    // the document's path.
    for (const json::Value& f : files->as_array())
      written.push_back(f.is_string() ? f.as_string() : std::string());
  } else if (const json::Value* file = done->is_object() ? done->find("file") : nullptr;
             file != nullptr && file->is_string()) {
    written.push_back(file->as_string());
  }
  const std::size_t n = written.size();
  c.ui.ui_state.status =
      i18n::fmt(i18n::t("Saved for Web: {n} file(s)"), {{"n", std::to_string(n)}});
  c.ui.ui_state.status_error = false;
  // Only a Save As that wrote exactly one named image ties the document to its file. A plain web
  // export leaves the document's path and saved state alone, and a folder of slices has no single
  // file that could stand for the document.
  if (save_as && !has_slices && n == 1 && !written[0].empty()) {
    const std::string path = written[0];
    saved_as(c, path);
    const std::uint64_t doc = c.docs.engine.active_doc()->doc->id.value;
    // Keyed by document id and replaced by each such Save As. save_in_place_with looks the
    // settings up here and uses them while the file's extension still fits their format.
    c.docs.web_settings.insert_or_assign(doc, kept);
    if (const auto hints = c.docs.save_hints.find(doc); hints != c.docs.save_hints.end()) {
      hints->second.jpeg_quality.reset();
      hints->second.webp_lossy = false;
    }
  }
  return done;
}

// Like confirm_web, this goes round twice when no path is given: the chosen name is added to the
// record and `confirm` is called again. Picking "photo.jpg" in the panel therefore leaves this
// function for the web export, while "photo.tif" comes back here as "tif".
CommandResult confirm_layered(const DialogContext& c, const json::Object& record,
                              const std::string& format) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr || !state->doc) return fu_fail("no document");
  std::string path;
  if (const std::string* given = fu_text(record, "path")) {
    path = *given;
  } else {
    if (!c.services.save_panel) return fu_fail("cancelled");
    // A layered format's value is its extension, so "tif" can be appended directly: "photo.psd" is
    // suggested as "photo.tif".
    const std::string suggested = in_folder(record, doc_stem(state->doc->name) + "." + format);
    // The choice goes on with the save once its format matches its name; a panel that answers
    // later (the program's own, or a system panel on a worker) goes on from there too.
    const auto go_on = [record](const DialogContext& again, const std::string& picked) {
      json::Object with = record;
      with.insert_or_assign("path", picked);
      return confirm(again, with);
    };
    const auto chosen = file_panel::save_path(
        c, {file_panel::Mode::Save, "Save As", save_as_filters(format), suggested}, go_on);
    if (!chosen) return fu_fail("cancelled");
    return go_on(c, *chosen);
  }
  // Set before the save, and kept on the shared document state: save_in_place_with reads it again
  // when it works out what a later save would lose. Other formats leave the previous choice
  // untouched.
  if (format == "pdf")
    if (const json::Value* keep = record.find("pdfEditing"); keep != nullptr && keep->is_bool())
      c.docs.save_editing_data = keep->as_bool();
  // A confirmation that automation made writes only where its workspace allows: the path may
  // have been set by the client itself.
  const SaveResult saved =
      c.shell.automation_driven() ? c.shell.save_automation(path) : c.shell.save_as(path);
  if (!saved) return std::unexpected(saved.error());
  json::Array warnings;
  for (const std::string& w : saved->notices) warnings.emplace_back(w);
  return json::Value(json::Object{{"path", saved->path}, {"warnings", std::move(warnings)}});
}

// Also the last resort of `confirm`, for records that carry none of the other markers. The status
// line depends on the command's answer: a true "sent" names the spooler, anything else names the
// PDF that was written.
CommandResult confirm_print(const DialogContext& c, const json::Object& record) {
  auto done = run_file_command(c, "file.print", params(record));
  if (!done) return done;
  // Gives an empty string when the answer is no object or the key holds no string, so the status
  // line can be built from any successful answer.
  const auto text = [&](std::string_view key) {
    const json::Value* v = done->is_object() ? done->find(key) : nullptr;
    return v != nullptr && v->is_string() ? v->as_string() : std::string();
  };
  const json::Value* sent = done->is_object() ? done->find("sent") : nullptr;
  c.ui.ui_state.status = sent != nullptr && sent->is_bool() && sent->as_bool()
                             ? "Sent to the printer (" + text("spooler") + ")"
                             : "Printed to " + text("pdf");
  c.ui.ui_state.status_error = false;
  return done;
}

}  // namespace

// ---- tables ----

std::span<const SaveFormat> save_formats() { return kSaveFormats; }

// Sorts a copy, as the table's own order is what save_formats returns. The comparison goes
// character by character, so "PNG-24" comes before "PNG-8" because 2 sorts before 8.
std::array<SaveFormat, 12> save_formats_by_label() {
  std::array<SaveFormat, 12> out{};
  std::ranges::copy(kSaveFormats, out.begin());
  std::ranges::stable_sort(out, [](const SaveFormat& a, const SaveFormat& b) {
    return fu_lower(a.label) < fu_lower(b.label);
  });
  return out;
}

std::span<const Choice> web_formats() { return kWebFormats; }

// A format that is not in the table, a layered one included, gets "jpg"; save_extension therefore
// tests for layered formats first.
std::string_view web_extension(std::string_view format) {
  for (std::size_t i = 0; i < std::size(kWebFormats); ++i)
    if (kWebFormats[i].value == format) return kWebExtensions[i];
  return "jpg";
}

bool layered_format(std::string_view format) {
  return std::ranges::any_of(kSaveFormats,
                             [&](const SaveFormat& f) { return f.layered && f.value == format; });
}

std::span<const Choice> palette_choices() { return kPalettes; }
std::span<const Choice> dither_choices() { return kDithers; }
std::span<const Choice> wbmp_dither_choices() { return std::span(kDithers).first(3); }
std::span<const Choice> metadata_choices() { return kMetadata; }
std::span<const Choice> resample_choices() { return kResample; }
std::span<const Choice> preset_choices() { return kPresets; }

std::span<const PrintKey> print_defaults() { return print_key_table(); }
std::span<const Choice> paper_choices() { return kPapers; }
std::span<const Choice> orientation_choices() { return kOrientations; }
std::span<const Choice> color_handling_choices() { return kColorHandling; }
std::span<const Choice> profile_choices() { return kProfiles; }
std::span<const Choice> intent_choices() { return kIntents; }

// ---- helpers ----

std::string ext_of(std::string_view path) {
  const auto dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string() : fu_lower(path.substr(dot + 1));
}

// Expects the extension in lower case and without its dot, as ext_of returns it. "png" and "webp"
// each cover two formats and give "png24" and "webp"; save_as_target makes up for that when the
// other one was chosen. Nothing is returned for extensions outside the list.
std::optional<std::string> format_of_extension(std::string_view ext) {
  if (ext == "jpg" || ext == "jpeg") return "jpeg";
  if (ext == "png") return "png24";
  if (ext == "tiff") return "tif";
  for (std::string_view same : {"gif", "psd", "psb", "tif", "exr", "pdf", "wbmp", "webp"})
    if (ext == same) return std::string(ext);
  return std::nullopt;
}

// A document without a file, or with one of a kind not in the list such as "scan.bmp", starts out
// as "psd".
std::string save_as_format(const std::optional<std::string>& path) {
  if (!path) return "psd";
  return format_of_extension(ext_of(*path)).value_or("psd");
}

std::string_view save_extension(std::string_view format) {
  return layered_format(format) ? format : web_extension(format);
}

// Makes name and format agree. With "png8" chosen, "photo" becomes "photo.png", "photo." becomes
// "photo.png" too, and "photo.v2" becomes "photo.v2.png", since "v2" is no known extension.
// "photo.tiff" keeps its name but changes the format to "tif".
SaveTarget save_as_target(std::string_view path, std::string_view format) {
  // The extension is looked for in the last path component only, so a dot in a folder name as in
  // "/a.b/photo" is not taken for one. A leading dot does not count either: ".png" is a name
  // without an extension.
  const auto cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  const auto dot = name.rfind('.');
  const std::string ext =
      dot == std::string_view::npos || dot == 0 ? std::string() : fu_lower(name.substr(dot + 1));
  const std::optional<std::string> named = format_of_extension(ext);
  if (!named) {
    // A name that ends in its "." gets the extension after that one.
    const std::string_view base = name.ends_with('.') ? path.substr(0, path.size() - 1) : path;
    return {std::string(base) + "." + std::string(save_extension(format)), std::string(format)};
  }
  // PNG-8 and PNG-24 share their extension, as the two WebP kinds do: the choice stays.
  if (save_extension(*named) == save_extension(format))
    return {std::string(path), std::string(format)};
  return {std::string(path), *named};
}

// The web dialog cannot write layered formats, so a name that would select one is extended:
// "photo.psd" with "jpeg" chosen becomes "photo.psd.jpg". Names with a web extension or an unknown
// one keep the result of save_as_target.
SaveTarget web_target(std::string_view path, std::string_view format) {
  SaveTarget named = save_as_target(path, format);
  if (!layered_format(named.format)) return named;
  // A layered format's extension is no web format's: the chosen one's is added.
  return {std::string(path) + "." + std::string(web_extension(format)), std::string(format)};
}

// Four extensions are accepted outright. For the rest the codec library must both recognise the
// extension and be able to encode the format; one it can only read is refused, and the caller then
// falls back to asking for a name.
bool writable_in_place(std::string_view path) {
  const std::string ext = ext_of(path);
  if (ext == "zorvik" || ext == "psd" || ext == "psb" || ext == "pdf") return true;
  const auto format = corvanthel_codecs::format::from_extension(path);
  return format && corvanthel_codecs::format::caps(*format).can_encode;
}

// Keys that begin with "__" are the dialog's own state, such as "__web" or "__folder", and must
// not reach a command as parameters. Form fields that a command should receive must not use that
// prefix.
json::Object params(const json::Object& record) {
  json::Object out;
  for (const auto& [key, value] : record)
    if (!key.starts_with("__")) out.insert_or_assign(key, value);
  return out;
}

// A bare file name lies in the current folder, so "photo.psd" gives "." and not an empty string.
std::string folder_of(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string(".") : std::string(path.substr(0, cut));
}

std::string title_case(std::string_view word) {
  std::string out(word);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
  return out;
}

// Cuts at the last dot only, so "a.b.psd" gives "a.b". A name whose only dot comes first, such as
// ".notes", is kept whole, because cutting it would leave nothing.
std::string doc_stem(std::string_view name) {
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// ---- Save for Web computations ----

Placement web_layout(float pane_w, float pane_h, float out_w, float out_h, const View& view) {
  // The default fit shrinks a large image but does not enlarge a small one, hence the 1.0. An 800
  // by 600 output in a 400 by 300 pane gives a zoom of 0.5.
  const float fit = std::min({pane_w / out_w, pane_h / out_h, 1.0f});
  const float zoom = std::clamp(view.zoom.value_or(fit), 0.005f, 64.0f);
  float cx = view.centre ? (*view.centre)[0] : out_w / 2.0f;
  float cy = view.centre ? (*view.centre)[1] : out_h / 2.0f;
  // Works in output pixels: `half` is half of what the pane shows at this zoom. With a 400 wide
  // pane at zoom 1, an 800 wide output keeps its centre between 200 and 600, so the view does not
  // run past an edge. An output that fits is centred and the requested centre ignored. That test
  // also keeps the lower bound of the clamp from exceeding the upper one.
  const auto axis = [zoom](float c, float pane, float extent) {
    const float half = pane / (2.0f * zoom);
    return extent > 2.0f * half ? std::clamp(c, half, extent - half) : extent / 2.0f;
  };
  return {zoom, axis(cx, pane_w, out_w), axis(cy, pane_h, out_h)};
}

std::pair<std::uint32_t, std::uint32_t> output_size(const json::Object& form, std::uint32_t doc_w,
                                                    std::uint32_t doc_h) {
  // A percentage that is absent or not finite counts as 100, and the smallest is 1. This has to
  // come before the arithmetic, since a NaN would pass through the clamp below and has no defined
  // conversion to an integer.
  double p = fu_number(form, "percent").value_or(100.0);
  if (!std::isfinite(p)) p = 100.0;
  p = std::max(p, 1.0);
  const auto side = [p](std::uint32_t d) {
    // Rounds to the nearest pixel, so 50 percent of 1001 gives 501. The lower bound keeps a tiny
    // side at one pixel (1 percent of 10 rounds to 0), and the upper one keeps the result within
    // 32 bits.
    return std::uint32_t(std::clamp(std::round(p / 100.0 * double(d)), 1.0, 4.0e9));
  };
  return {side(doc_w), side(doc_h)};
}

// Shrinks the longer side to 640 pixels and does not enlarge. For 2560 by 1280 the scale is 0.25,
// the proxy 640 by 320 and area_factor 16, the number of output pixels for each proxy pixel. The
// factor uses the truncated sides, so it matches the proxy as it really is, and a very thin image
// keeps a side of at least one pixel.
Proxy proxy_of(double out_w, double out_h) {
  const double s = std::min(640.0 / std::max(out_w, out_h), 1.0);
  Proxy p;
  p.width = std::uint32_t(std::max(std::trunc(out_w * s), 1.0));
  p.height = std::uint32_t(std::max(std::trunc(out_h * s), 1.0));
  p.area_factor = out_w * out_h / std::max(double(p.width) * double(p.height), 1.0);
  return p;
}

// Units are powers of 1024: 1572864 bytes read "1.5M" and 500000 read "488K". Anything smaller
// than 1K is shown as "1K", an empty result included.
std::string size_text(std::uint64_t bytes) {
  const double b = double(bytes);
  if (b >= 1073741824.0) return fmt::format("{:.2f}G", b / 1073741824.0);
  if (b >= 1048576.0) return fmt::format("{:.1f}M", b / 1048576.0);
  return fmt::format("{:.0f}K", std::max(b / 1024.0, 1.0));
}

std::string time_text(std::uint64_t bytes) {
  // Eight bits to a byte at 56600 bits a second, rounded up: 70750 bytes take exactly 10 seconds,
  // and one byte more shows 11.
  const auto seconds = std::uint64_t(std::ceil(double(bytes) * 8.0 / 56600.0));
  return i18n::fmt(i18n::t("{n} sec @ 56.6 Kbps"), {{"n", std::to_string(seconds)}});
}

// One line per setting that matters to the format, so PNG-24, lossless WebP and WBMP give an empty
// list. `colors` is passed in separately from the settings, and the line shows 0 when there is
// none. A GIF with an adaptive palette, 64 colors and 100 percent diffusion reads "Adaptive
// palette", "64 colors", "100% dither".
std::vector<std::string> settings_caption(const json::Object& settings,
                                          std::optional<std::size_t> colors) {
  const std::string format = fu_text(settings, "format") ? *fu_text(settings, "format") : "jpeg";
  std::vector<std::string> lines;
  if (format == "jpeg" || format == "webp") {
    lines.push_back(
        i18n::fmt(i18n::t("{n} quality"),
                  {{"n", fmt::format("{:.0f}", fu_number(settings, "quality").value_or(60.0))}}));
  } else if (format == "gif" || format == "png8") {
    const std::string* palette = fu_text(settings, "palette");
    lines.push_back(i18n::fmt(i18n::t("{palette} palette"),
                              {{"palette", title_case(palette ? *palette : "perceptual")}}));
    lines.push_back(i18n::fmt(i18n::t("{n} colors"), {{"n", std::to_string(colors.value_or(0))}}));
    const std::string* dither = fu_text(settings, "dither");
    // An absent dither setting counts as dithering; only an explicit "none" drops the line.
    if (dither == nullptr || *dither != "none")
      lines.push_back(i18n::fmt(
          i18n::t("{n}% dither"),
          {{"n", fmt::format("{:.0f}", fu_number(settings, "ditherAmount").value_or(88.0))}}));
  }
  return lines;
}

// Turns a typed pixel length into the percentage output_size works with: 500 of 2000 pixels is 25.
// A side of 0 is treated as 1 to avoid dividing by zero, and the result stays between 1 and 1000,
// so 50000 of 2000 pixels gives 1000.
double percent_for_side(double pixels, std::uint32_t side) {
  return std::clamp(pixels / double(std::max(side, 1u)) * 100.0, 1.0, 1000.0);
}

// Overwrites only the keys the preset brings and keeps the rest of the form, such as its "__"
// markers. The name is stored even when it is empty or not known as a preset; in those cases no
// setting changes.
void apply_preset(json::Object& form, std::string_view name) {
  if (!name.empty())
    if (const auto preset = web_cmds::preset_settings(name)) {
      const json::Value merged = preset->to_params();
      if (merged.is_object())
        for (const auto& [key, v] : merged.as_object()) form.insert_or_assign(key, v);
    }
  form.insert_or_assign("__preset", std::string(name));
}

// Derives a smaller alternative from the current settings. With divisor 2, quality 60 becomes 30
// and 128 colors become 64; with 4 they become 15 and 32. Quality does not drop below 1 nor colors
// below 2.
json::Object variant(const json::Object& settings, int divisor) {
  json::Object out = settings;
  const std::string format = fu_text(settings, "format") ? *fu_text(settings, "format") : "jpeg";
  const double k = double(divisor);
  if (format == "jpeg" || format == "webp") {
    const double q = fu_number(settings, "quality").value_or(60.0);
    out.insert_or_assign("quality", std::max(std::round(q / k), 1.0));
  } else if (format == "gif" || format == "png8") {
    const double c = fu_number(settings, "colors").value_or(128.0);
    out.insert_or_assign("colors", std::max(std::round(c / k), 2.0));
  } else {
    // The remaining formats have neither a quality nor a color count to divide, so another format
    // stands in: PNG-8 with 128 colors for divisor 2, GIF with 64 for any other.
    out.insert_or_assign("format", divisor == 2 ? "png8" : "gif");
    out.insert_or_assign("colors", divisor == 2 ? 128.0 : 64.0);
  }
  return out;
}

std::span<const float> zoom_steps() { return kZoomSteps; }

// The margin of 0.01 makes a zoom that is a step, give or take rounding, count as that step: from
// 33.33 the next one down is 25 and not 33.333332. At or below the smallest step the answer stays
// 6.25.
float zoom_out_step(float percent) {
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
    if (*it < percent - 0.01f) return *it;
  return 6.25f;
}

float zoom_in_step(float percent) {
  for (const float step : kZoomSteps)
    if (step > percent + 0.01f) return step;
  return 1600.0f;
}

// Cuts the fraction off and does not round, so 66.67 is shown as "66%" and 6.25 as "6%".
std::string zoom_label(float step) { return fmt::format("{}%", std::int64_t(std::floor(step))); }

// ---- Print computations ----

PagePreview page_preview(std::array<float, 4> box, double paper_w, double paper_h, double x,
                         double y, double w, double h, double scale) {
  PagePreview out;
  // `box` is left, top, right, bottom on screen, and the 20 leaves a margin of 10 on each side.
  // Taking the smaller ratio fits the whole sheet: a box of 632 by 812 and a paper of 612 by 792
  // points give k = 1 and a sheet from (10, 10) to (622, 802).
  const float k = std::min((box[2] - box[0] - 20.0f) / float(paper_w),
                           (box[3] - box[1] - 20.0f) / float(paper_h));
  out.k = k;
  const float cx = (box[0] + box[2]) / 2.0f, cy = (box[1] + box[3]) / 2.0f;
  const float pw = float(paper_w) * k, ph = float(paper_h) * k;
  out.paper = {cx - pw / 2.0f, cy - ph / 2.0f, cx + pw / 2.0f, cy + ph / 2.0f};
  const float left = out.paper[0] + k * float(x);
  // Print positions count up from the bottom edge of the paper, screen positions down from the
  // top, so the image's top edge is y + h above the bottom. On the sheet just described, y = 72
  // and h = 216 give 802 - 288 = 514.
  const float top = out.paper[3] - k * float(y + h);
  out.image = {left, top, left + k * float(w), top + k * float(h)};
  out.on_paper = x >= 0.0 && y >= 0.0 && x + w <= paper_w && y + h <= paper_h;
  out.caption =
      fmt::format("Scale {:.1f}%  \u00b7  {:.2f} \u00d7 {:.2f} in{}", scale * 100.0, w / 72.0,
                  h / 72.0, out.on_paper ? "" : "  \u00b7  larger than the paper");
  return out;
}

// Two strokes for each corner, eight in all, one horizontal and one vertical. They start 3 units
// outside the corner and end 12 outside, so they do not touch the image. For a top left corner at
// (10, 20) they run from (7, 20) to (-2, 20) and from (10, 17) to (10, 8).
std::vector<std::array<float, 4>> corner_marks(std::array<float, 4> r) {
  std::vector<std::array<float, 4>> out;
  for (const float cx : {r[0], r[2]}) {
    for (const float cy : {r[1], r[3]}) {
      const float sx = cx == r[0] ? -1.0f : 1.0f;
      const float sy = cy == r[1] ? -1.0f : 1.0f;
      out.push_back({cx + sx * 3.0f, cy, cx + sx * 12.0f, cy});
      out.push_back({cx, cy + sy * 3.0f, cx, cy + sy * 12.0f});
    }
  }
  return out;
}

// In the order top, bottom, left, right: the middle of each edge, moved 9 units outwards.
std::array<std::array<float, 2>, 4> registration_centres(std::array<float, 4> r) {
  const float mx = (r[0] + r[2]) / 2.0f, my = (r[1] + r[3]) / 2.0f;
  return {{{mx, r[1] - 9.0f}, {mx, r[3] + 9.0f}, {r[0] - 9.0f, my}, {r[2] + 9.0f, my}}};
}

// ---- the dialogs ----

bool owns(const json::Object& record) {
  return record.contains("__web") || record.contains("__saveAs") || record.contains("__print") ||
         record.contains("__flatten");
}

// Builds the form in layers: the dialog's markers, then the parameters of the last web export,
// then defaults for whatever is still absent. Before any export, JPEG at quality 60 is the start.
// The last target is left out, since a "path" or "dir" in the record would make confirm_web write
// there without asking.
std::uint64_t open_web(const DocumentsContext& c) {
  json::Object record{{"__web", true}, {"__label", "Save for Web (Legacy)"}, {"__view", "2up"}};
  const auto& last = c.docs.engine.last_web_params;
  if (!last) {
    record.insert_or_assign("format", "jpeg");
    record.insert_or_assign("quality", std::int64_t{60});
  } else if (last->is_object()) {
    for (const auto& [key, value] : last->as_object())
      if (key != "path" && key != "dir") record.insert_or_assign(key, value);
  }
  const std::pair<std::string_view, json::Value> defaults[] = {
      {"format", json::Value("jpeg")},       {"quality", json::Value(std::int64_t{60})},
      {"palette", json::Value("selective")}, {"colors", json::Value(std::int64_t{128})},
      {"dither", json::Value("diffusion")},  {"ditherAmount", json::Value(std::int64_t{88})},
      {"transparency", json::Value(true)},   {"matte", json::Value("#ffffff")},
      {"interlaced", json::Value(false)},    {"progressive", json::Value(false)},
      {"optimized", json::Value(true)},      {"embedIcc", json::Value(false)},
      {"convertToSrgb", json::Value(true)},  {"metadata", json::Value("copyright")},
      {"percent", json::Value(100.0)},       {"webSnap", json::Value(std::int64_t{0})},
  };
  for (const auto& [key, value] : defaults)
    if (!record.contains(key)) record.insert_or_assign(std::string(key), value);
  return c.ui.ui_state.open_dialog(DialogKind::Command, std::move(record));
}

// Reuses the web form and changes it once it is open, so the record carries "__web" as well as
// "__saveAs". The format comes from the document's current file and replaces the one remembered
// from the last web export.
std::uint64_t open_save_as(const DocumentsContext& c) {
  const auto* state = c.docs.engine.active_doc();
  const std::string format =
      save_as_format(state != nullptr ? state->path : std::optional<std::string>());
  const std::uint64_t id = open_web(c);
  for (Dialog& d : c.ui.ui_state.dialogs) {
    if (d.id != id) continue;
    d.fields.insert_or_assign("__saveAs", true);
    d.fields.insert_or_assign("__label", "Save As");
    d.fields.insert_or_assign("format", format);
  }
  return id;
}

// A Save As preset to PSD, whatever format the current file has, and to the folder that file lies
// in. The folder goes into "__folder", which in_folder reads when the name is suggested.
std::uint64_t open_save_as_keeping(const DocumentsContext& c) {
  const std::uint64_t id = open_save_as(c);
  const auto* state = c.docs.engine.active_doc();
  for (Dialog& d : c.ui.ui_state.dialogs) {
    if (d.id != id) continue;
    d.fields.insert_or_assign("format", "psd");
    if (state != nullptr && state->path)
      d.fields.insert_or_assign("__folder", folder_of(*state->path));
  }
  return id;
}

// The last print's values go in first and the table fills only the gaps, so keys that are new to
// the table still get a value.
std::uint64_t open_print(const DocumentsContext& c) {
  json::Object record{{"__print", true}, {"__label", "Ondrel Print Settings"}};
  if (const auto& last = c.docs.engine.last_print; last && last->is_object())
    for (const auto& [key, value] : last->as_object()) record.insert_or_assign(key, value);
  for (const PrintKey& k : print_key_table())
    if (!record.contains(k.key)) record.insert_or_assign(std::string(k.key), k.fallback);
  return c.ui.ui_state.open_dialog(DialogKind::Command, std::move(record));
}

// Sends a dialog's record to its own confirmation, and is entered again by the panel callbacks
// with the chosen name added. "__saveAs" must be tested before "__web", because a Save As record
// has both.
CommandResult confirm(const DialogContext& c, const json::Object& record) {
  if (record.contains("__flatten")) return confirm_flatten(c, record);
  if (record.contains("__saveAs")) {
    // The bytes match the name: an extension of the list chooses the format, another name gets
    // the chosen format's.
    json::Object target = record;
    const std::string* format = fu_text(record, "format");
    std::string chosen = format != nullptr ? *format : "jpeg";
    if (const std::string* path = fu_text(record, "path")) {
      // `path` points into `record`, not into the copy being changed, so replacing the copy's
      // entries leaves it valid. The format the name selects overrides the one in the form, and it
      // decides which branch follows: "photo.psd" typed with JPEG chosen is saved as a layered
      // file.
      SaveTarget named = save_as_target(*path, chosen);
      chosen = named.format;
      target.insert_or_assign("path", std::move(named.path));
      target.insert_or_assign("format", chosen);
    }
    if (layered_format(chosen)) return confirm_layered(c, target, chosen);
    return confirm_web(c, target, true);
  }
  if (record.contains("__web")) {
    const std::string* path = fu_text(record, "path");
    if (path == nullptr) return confirm_web(c, record, false);
    json::Object target = record;
    const std::string* format = fu_text(record, "format");
    SaveTarget named = web_target(*path, format != nullptr ? *format : "jpeg");
    target.insert_or_assign("path", std::move(named.path));
    target.insert_or_assign("format", std::move(named.format));
    return confirm_web(c, target, false);
  }
  return confirm_print(c, record);
}

// Makes `path` the active document's own file after a successful write: path, name, saved state
// and status line, and then the views are brought up to date. Without an active document it does
// nothing.
void saved_as(const DialogContext& c, const std::string& path) {
  corvanthel_engine::DocState* doc = c.docs.engine.active_doc();
  if (doc == nullptr) return;
  doc->path = path;
  // The document is named after its file, as the title, its tab and the close question say.
  const auto cut = path.find_last_of("/\\");
  if (std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
      doc->doc->name != name) {
    // The document is held by shared pointer and others may hold it too, so it is copied, renamed
    // and swapped in rather than changed where it is.
    auto renamed = std::make_shared<corvanthel_doc::Document>(*doc->doc);
    renamed->name = std::move(name);
    doc->doc = std::move(renamed);
    // The rename counts as a change, so this has to happen before saved_revision is set below. At
    // revision 7 the rename makes 8 and 8 is recorded as saved; the other way round, the document
    // would look changed right after saving.
    doc->revision += 1;
  }
  // A file that holds less than the document (flattened, reduced) leaves it changed: closing it
  // still asks, as no revision of it is the one saved.
  doc->saved_revision = web_losses(*doc->doc, path).empty() ? doc->revision : 0;
  c.ui.ui_state.status = "Saved " + path;
  c.ui.ui_state.status_error = false;
  c.shell.sync_views();
}

std::optional<CommandResult> save_in_place(const DialogContext& c) {
  return save_in_place_with(c, true);
}

namespace {

// An empty optional means that saving in place does not apply and the caller should choose another
// way; an error means it was tried and failed. A successful value holds the result of the write,
// "unchanged" when none was needed, or the id of a "dialog" when the question about losses was
// opened and nothing is written yet.
std::optional<CommandResult> save_in_place_with(const DialogContext& c, bool ask) {
  // Automation saves through `save_as`, which writes below the write root only.
  if (c.shell.automation_driven()) return std::nullopt;
  const json::Value none = json::Object{};
  // No reason for being disabled means that the command for saving a smart object's contents is
  // available for the active document; the plain save then leaves the matter to its caller.
  if (!c.docs.engine.disabled_reason_with("layer.smartObjects.saveContents", none))
    return std::nullopt;
  const auto* doc = c.docs.engine.active_doc();
  if (doc == nullptr || !doc->path) return std::nullopt;
  // A copy, because the export and the save that follow may change the document's state while the
  // path is still needed.
  const std::string path = *doc->path;
  // The remembered web export, when it still writes this file's kind.
  std::optional<json::Object> web;
  // The stored settings count only if their extension equals that of the current file. After a
  // Save As from JPEG to PSD the JPEG settings are still stored, but "jpg" no longer matches "psd"
  // and the normal save is used.
  if (const auto kept = c.docs.web_settings.find(doc->doc->id.value);
      kept != c.docs.web_settings.end())
    if (auto read = web_cmds::WebSettings::from_params(json::Value(kept->second),
                                                       "file.export.saveForWebLegacy");
        read &&
        ext_of("x." + std::string(web_cmds::web_format_extension(read->format))) == ext_of(path))
      web = kept->second;
  if (!web && !writable_in_place(path)) return std::nullopt;
  // Nothing changed since the file was written: it is not written again (a lossy file would
  // lose a generation for nothing).
  if (!doc->dirty() && std::filesystem::is_regular_file(std::filesystem::path(path))) {
    c.ui.ui_state.status = i18n::fmt(i18n::t("No changes to save in {path}"), {{"path", path}});
    c.ui.ui_state.status_error = false;
    return json::Value(json::Object{{"path", path}, {"unchanged", true}});
  }
  // Whatever the file cannot hold of the document goes only when the person says so.
  if (ask) {
    ExportSettings settings;
    settings.layers = true;
    settings.web_flag = c.docs.save_editing_data;
    // The losses are judged for the way the file will be written, by web_losses for a repeated web
    // export and by save_losses for a normal save.
    const std::vector<corvanthel_io::Loss> lost =
        web ? web_losses(*doc->doc, path) : save_losses(*doc->doc, path, settings);
    if (!lost.empty())
      return json::Value(json::Object{{"dialog", ask_losses(c, *doc, path, lost)}});
  }
  if (web) {
    json::Object run = *web;
    run.insert_or_assign("path", path);
    auto done = run_export(c, run);
    // Runs only after a successful export, so a failed one leaves the document marked as changed.
    if (done) saved_as(c, path);
    return done;
  }
  const SaveResult saved = c.shell.save_as(path);
  if (!saved) return std::unexpected(saved.error());
  json::Array warnings;
  for (const std::string& w : saved->notices) warnings.emplace_back(w);
  return json::Value(json::Object{{"path", saved->path}, {"warnings", std::move(warnings)}});
}

}  // namespace

// Reduces every outcome to saved, cancelled or failed. When saving in place does not apply, the
// shell is asked to save without a path. A file that needed no writing counts as saved.
SaveResult save_or_pick(const DialogContext& c) {
  if (auto saved = save_in_place(c)) {
    if (!*saved) return std::unexpected(saved->error());
    // The flatten question is open: nothing is saved until it is answered.
    if ((*saved)->is_object() && (*saved)->find("dialog") != nullptr)
      return std::unexpected(UiError{UiErrorCode::Cancelled, "cancelled"});
    const json::Value* path = (*saved)->is_object() ? (*saved)->find("path") : nullptr;
    if (path != nullptr && path->is_string()) return Saved{path->as_string(), {}};
    // A repeated web export returns the command's own answer, which need not hold a "path"; the
    // document's path, set by saved_as, is used then.
    const auto* doc = c.docs.engine.active_doc();
    return Saved{doc != nullptr && doc->path ? *doc->path : std::string(), {}};
  }
  return c.shell.save_as(std::nullopt);
}

}  // namespace corvanthel_ui::file_ui
