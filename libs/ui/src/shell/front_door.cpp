// The command front door: commands that need what a menu cannot give open a form filled from
// the active document; closing documents, opening and placing files, Save a Copy and the
// placeholder text of an open type session are carried out here.
#include "shell/front_door.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "menus/arrange.hpp"
#include "shell/file_open.hpp"

namespace corvanthel_ui::view_cmds {

namespace {

namespace json = corvanthel_base::json;

// Builds the failure value with the Command error code. The same return works in functions that
// give a CommandResult and in front, where it is wrapped in the optional: an answer that is an
// error, not none.
CommandResult front_error(std::string message) {
  return std::unexpected(UiError{UiErrorCode::Command, std::move(message)});
}

// What the forms take from the active document.
struct DocFacts {
  // While this is false the other members keep their starting values: empty names, zero sizes and
  // the folder ".".
  bool document = false;
  std::string name, stem, folder = ".";
  std::uint64_t width = 0, height = 0;
  bool work_path = false;
  std::vector<std::string> saved_paths;  // the names, in document order
};

// Copies what the forms need out of the engine's state, so the result stays valid whatever happens
// to the document later. With no active document it returns the starting values rather than
// failing.
DocFacts doc_facts(const CorvanthelApp& app) {
  DocFacts f;
  const corvanthel_engine::DocState* state = app.engine.active_doc();
  if (state == nullptr) return f;
  f.document = true;
  f.name = state->doc->name;
  // Only the last dot splits the name: "poster.v2.psd" gives the stem "poster.v2", and a name
  // without a dot is its own stem.
  const std::size_t dot = f.name.rfind('.');
  f.stem = dot == std::string::npos ? f.name : f.name.substr(0, dot);
  if (state->path) {
    // Either kind of slash counts, so "/art/logo.psd" gives "/art". A document without a path, or
    // a path without a slash, leaves the folder at ".".
    const std::size_t slash = state->path->find_last_of("/\\");
    if (slash != std::string::npos) f.folder = state->path->substr(0, slash);
  }
  f.width = state->doc->size.width;
  f.height = state->doc->size.height;
  f.work_path = state->doc->work_path.has_value();
  for (const auto& path : state->doc->paths) f.saved_paths.push_back(path.name);
  return f;
}

// Keeps the order of the list, which becomes the order of the choices in the form.
json::Array texts(std::initializer_list<std::string_view> list) {
  json::Array a;
  for (std::string_view s : list) a.emplace_back(s);
  return a;
}

// Built on the first call and shared afterwards. Callers get a const reference, so each form takes
// a copy and cannot change the list for the next one.
const json::Array& export_formats() {
  static const json::Array formats = texts({"png", "jpg", "psd", "tiff", "webp", "bmp"});
  return formats;
}
// Unlike the export list this one starts with "same", the default format of the forms that use it,
// and it has no "webp" or "bmp".
const json::Array& batch_formats() {
  static const json::Array formats = texts({"same", "png", "jpg", "psd", "tiff"});
  return formats;
}

// The action a batch runs: the one selected in the Actions panel, else the first recorded one,
// as {"name", "steps"}; none when no action exists.
std::optional<json::Value> batch_action(CorvanthelApp& app) {
  // Has to come before the panel state is read, because the list below is a reference into that
  // state and not a copy.
  actions::sync(app);
  const std::vector<actions::Action>& kept = actions::panel_state(app).actions;
  if (kept.empty()) return std::nullopt;
  std::size_t index = 0;
  // The selection is a plain index and may no longer fit the list: with three actions a selected
  // index of 3 fails the test and the first action is used.
  if (const auto& selected = app.ui_state.selected_action; selected && *selected < kept.size())
    index = *selected;
  const actions::Action& action = kept[index];
  return json::Object{{"name", action.name}, {"steps", actions::action_steps(action)}};
}

// The fields and choices of a form, or not mine (none) or an error.
struct Form {
  // The starting values by field name; open_form merges them into the dialog's own fields.
  json::Object fields;
  // The allowed texts by field name. A key here has to match a key in the fields, and the field's
  // starting value has to be one of its texts.
  json::Object choices;
};

// Compares the id with each known form in turn. The forms above the document check work with the
// folder "." when nothing is open; those below it use the document's size or stem. None means
// either an unknown id or a missing document, and front passes both on in the same way.
std::optional<Form> form_defaults(std::string_view id, const DocFacts& d) {
  const std::string in = d.folder;
  if (id == "type.warpText")
    return Form{{{"style", "arc"},
                 {"orientation", "horizontal"},
                 {"bend", 50.0},
                 {"horizontalDistortion", 0.0},
                 {"verticalDistortion", 0.0}},
                {{"style", texts({"none", "arc", "arcLower", "arcUpper", "arch", "bulge",
                                  "shellLower", "shellUpper", "flag", "wave", "fish", "rise",
                                  "fisheye", "inflate", "squeeze", "twist"})},
                 {"orientation", texts({"horizontal", "vertical"})}}};
  // The empty second part means that no field of this form is limited to a list of choices.
  if (id == "view.newGuideLayout")
    return Form{{{"columns", 8},
                 {"gutter", 20},
                 {"rows", 0},
                 {"rowGutter", 0},
                 {"margin", 0},
                 {"centerColumns", false},
                 {"clearExisting", false}},
                {}};
  if (id == "file.automate.zirazozaza")
    return Form{{{"paths", in},
                 {"useOpenDocuments", false},
                 {"layout", "auto"},
                 {"blend", true},
                 {"vignetteRemoval", false},
                 {"geometricCorrection", false},
                 {"contentAwareFill", false}},
                {{"layout", texts({"auto", "perspective", "cylindrical", "spherical", "collage",
                                   "reposition"})}}};
  // The modes are texts, not numbers, so the default has to be "32" in quotes to match an entry of
  // its list.
  if (id == "file.automate.mergeToHdrPro")
    return Form{{{"paths", in},
                 {"useOpenDocuments", false},
                 {"align", true},
                 {"removeGhosts", false},
                 {"mode", "32"},
                 {"method", "localAdaptation"},
                 {"radius", 7.0},
                 {"strength", 0.52},
                 {"gamma", 1.0},
                 {"exposure", 0.0},
                 {"detail", 30.0},
                 {"saturation", 20.0}},
                {{"mode", texts({"32", "16", "8"})},
                 {"method", texts({"localAdaptation", "exposureGamma", "highlightCompression",
                                   "equalizeHistogram"})}}};
  // The output starts as a subfolder of the input: the folder "/art" gives "/art/corrected", and
  // no document gives "./corrected".
  if (id == "file.automate.lensCorrection")
    return Form{{{"input", in},
                 {"output", fmt::format("{}/corrected", in)},
                 {"format", "same"},
                 {"profile", "auto"},
                 {"correctDistortion", true},
                 {"correctVignette", true},
                 {"correctCA", true},
                 {"autoScale", true},
                 {"edge", "transparency"}},
                {{"format", batch_formats()},
                 {"profile", texts({"auto", "generic", "none"})},
                 {"edge", texts({"transparency", "edgeExtension", "black", "white"})}}};
  // The two lists differ on purpose of use: "any" can only be a source, and a target is one of
  // four modes.
  if (id == "file.automate.conditionalModeChange")
    return Form{{{"from", "any"}, {"to", "rgb"}},
                {{"from", texts({"any", "rgb", "grayscale", "cmyk", "lab", "indexed", "bitmap",
                                 "duotone", "multichannel"})},
                 {"to", texts({"rgb", "grayscale", "cmyk", "lab"})}}};
  // Has its own format list because "same" is not offered here; the default "jpg" is its first
  // entry.
  if (id == "file.scripts.imageProcessor")
    return Form{{{"input", in},
                 {"output", fmt::format("{}/processed", in)},
                 {"format", "jpg"},
                 {"quality", 8},
                 {"width", 0},
                 {"height", 0},
                 {"convertToSrgb", true}},
                {{"format", texts({"jpg", "png", "psd", "tiff"})}}};
  if (id == "file.scripts.loadFilesIntoStack") return Form{{{"paths", in}}, {}};
  if (id == "file.package") return Form{{{"dir", in}}, {}};
  if (id == "file.scripts.statistics")
    return Form{
        {{"mode", "median"}, {"input", in}, {"align", false}},
        {{"mode", texts({"entropy", "kurtosis", "maximum", "mean", "median", "minimum", "range",
                         "skewness", "standardDeviation", "summation", "variance"})}}};
  // The grey mode is spelled "gray" here but "grayscale" in the conditional mode change, so the
  // two mode lists cannot be shared.
  if (id == "file.automate.contactSheetII")
    return Form{{{"input", in},
                 {"units", "inches"},
                 {"width", 8.0},
                 {"height", 10.0},
                 {"resolution", 300.0},
                 {"mode", "rgb"},
                 {"depth", 8},
                 {"columns", 5},
                 {"rows", 6},
                 {"placeAcrossFirst", true},
                 {"autoSpacing", true},
                 {"rotateForBestFit", false},
                 {"caption", true},
                 {"font", "Inter"},
                 {"fontSize", 12.0},
                 {"flatten", false}},
                {{"units", texts({"inches", "cm", "pixels"})},
                 {"mode", texts({"rgb", "gray", "cmyk", "lab"})}}};
  // Stands above the document check because it also opens without a document. The choices are then
  // just "all"; with a work path and a saved path "Outline" they are "all", "work", "Outline".
  if (id == "file.export.pathsToVectorArt") {
    json::Array paths = texts({"all"});
    if (d.work_path) paths.emplace_back("work");
    for (const std::string& name : d.saved_paths) paths.emplace_back(name);
    // Without a document the stem is empty, which would give the path "./.eps"; the translated
    // "Untitled" fills the gap. The document "/art/logo.psd" gives "/art/logo.eps".
    const std::string stem = d.document ? d.stem : std::string(i18n::t("Untitled"));
    return Form{{{"path", fmt::format("{}/{}.eps", in, stem)}, {"paths", "all"}},
                {{"paths", std::move(paths)}}};
  }
  // The forms below need a document.
  if (!d.document) return std::nullopt;
  if (id == "layer.new.artboard") {
    // The empty text comes first so that the form's default, no preset, is itself a valid choice.
    json::Array presets{""};
    for (std::string_view p : ARTBOARD_PRESETS) presets.emplace_back(p);
    return Form{
        {{"name", ""},
         {"preset", ""},
         {"width", d.width},
         {"height", d.height},
         {"background", "white"}},
        {{"preset", std::move(presets)}, {"background", texts({"white", "black", "transparent"})}}};
  }
  // Starts from the document's own size, so a form confirmed unchanged asks for the size the
  // document already has.
  if (id == "file.automate.fitImage")
    return Form{{{"width", d.width}, {"height", d.height}, {"dontEnlarge", false}}, {}};
  // The stem serves as the prefix of the file names: "logo.psd" offers "logo". The two forms after
  // this one start the same way and differ in their last option.
  if (id == "file.export.layersToFiles")
    return Form{{{"dir", in}, {"prefix", d.stem}, {"format", "png"}, {"visibleOnly", true}},
                {{"format", export_formats()}}};
  if (id == "file.export.layerCompsToFiles")
    return Form{{{"dir", in}, {"prefix", d.stem}, {"format", "png"}, {"selectedOnly", false}},
                {{"format", export_formats()}}};
  if (id == "file.export.artboardsToFiles")
    return Form{{{"dir", in}, {"prefix", d.stem}, {"format", "png"}},
                {{"format", export_formats()}}};
  if (id == "file.export.artboardsToPdf")
    return Form{{{"path", fmt::format("{}/{}.pdf", in, d.stem)}, {"quality", 10}}, {}};
  if (id == "file.export.colorLookupTables")
    return Form{{{"path", fmt::format("{}/{}.cube", in, d.stem)}, {"size", 33}, {"title", d.stem}},
                {}};
  // An id that matches no form ends here, and front then leaves the command to its caller.
  return std::nullopt;
}

// The File Info form from what the engine knows of the document.
Form file_info_form(const json::Value& info) {
  Form f;
  // The engine's reply and the form use the same keys. A key missing from the reply still gets a
  // default value, so the form has all seven fields every time.
  for (std::string_view key : {"title", "author", "authorTitle", "description", "copyright",
                               "copyrightStatus", "copyrightUrl"}) {
    const json::Value* v = info.find(key);
    f.fields.insert_or_assign(key, v != nullptr ? *v : json::Value());
  }
  // The form edits the keywords as one text: the list "sea", "dusk" becomes "sea; dusk". Entries
  // that are not texts are skipped, and a missing list gives an empty text.
  std::string keywords;
  if (const json::Value* list = info.find("keywords"); list != nullptr && list->is_array()) {
    for (const json::Value& k : list->as_array()) {
      if (!k.is_string()) continue;
      if (!keywords.empty()) keywords += "; ";
      keywords += k.as_string();
    }
  }
  f.fields.insert_or_assign("keywords", std::move(keywords));
  f.choices.insert_or_assign("copyrightStatus", texts({"unknown", "copyrighted", "publicDomain"}));
  return f;
}

// The forms whose titles are not their commands' labels: stored in English and translated when
// shown, except those stored already translated.
struct FormTitle {
  std::string_view id;
  std::string_view title;
  // True translates the title when the form opens, so the dialog stores the translated text; false
  // stores the English one.
  bool translated_now = false;
};
constexpr FormTitle kFormTitles[] = {
    {"file.package", "Package"},
    {"file.scripts.statistics", "Image Statistics"},
    {"file.export.pathsToVectorArt", "Export Paths to File"},
    {"file.scripts.scriptEventsManager", "Script Events Manager"},
    {"file.automate.createDroplet", "Create Droplet", true},
    {"file.automate.contactSheetII", "Contact Sheet II", true},
};

// Looks in the table first, then takes the command's own label, and falls back to the id, so a
// dialog has a title even for an id the engine does not know. "file.package" gives "Package" from
// the table; "file.automate.batch" is not listed there and goes on to the label.
std::string form_title(std::string_view id) {
  for (const FormTitle& t : kFormTitles)
    if (t.id == id) return std::string(t.translated_now ? i18n::t(t.title) : t.title);
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(id);
  return std::string(spec != nullptr ? spec->label : id);
}

// Appends the form as a command dialog: {"dialog": id}.
CommandResult open_form(CorvanthelApp& app, std::string_view id, Form form) {
  // The form's description and its values share one object. The leading "__" keeps the command id,
  // title, form mark and choices apart from the field names.
  json::Object fields{{"__command", std::string(id)},
                      {"__label", form_title(id)},
                      {"__form", true},
                      {"__choices", std::move(form.choices)}};
  // Runs after the reserved entries are in place and overwrites equal keys, so a form field must
  // never begin with "__" and repeat one of them.
  for (auto& [key, value] : form.fields) fields.insert_or_assign(key, std::move(value));
  return json::Object{{"dialog", app.ui_state.open_dialog(DialogKind::Command, std::move(fields))}};
}

// Closing all or the other documents, and the views and windows that go with them.
CommandResult close_documents(CorvanthelApp& app, std::string_view id, const json::Value& params) {
  // Copied before the command runs, since closing documents can change which one is active.
  const auto active = app.engine.active;
  std::optional<View> kept;
  // Views are looked up by the document's index, hence the range check. The view is copied because
  // the list it sits in is cleared below.
  if (id == "file.closeOthers" && active && *active < app.ui_state.views.size())
    kept = app.ui_state.views[*active];
  // A failed command returns before any view or window is touched.
  CommandResult done = app.run_command(id, params);
  if (!done) return done;
  // After Close Others the kept view is the only entry and moves to index 0: with the third of
  // five documents active, view 2 becomes view 0. The lists are reduced before sync_views so that
  // it works on the new state.
  app.ui_state.views.clear();
  if (kept) app.ui_state.views.push_back(*kept);
  app.ui_state.windows.clear();
  app.sync_views();
  return done;
}

CommandResult paste_placeholder(CorvanthelApp& app) {
  // Needs an open type session, which front checks before calling. The session is copied so that
  // its layer and caret stay readable while the command runs.
  const TypeEdit session = *app.ui_state.text_edit;
  CommandResult done =
      app.run_command("type.pasteLoremIpsum",
                      json::Object{{"layer", session.layer}, {"at", std::uint64_t{session.caret}}});
  // The session is tested again because the command may have ended it.
  if (done && app.ui_state.text_edit && done->is_object()) {
    if (const json::Value* caret = done->find("caret");
        caret != nullptr && caret->kind() == json::Kind::UInt) {
      // Caret and anchor move together, which leaves no text selected: a returned caret of 120
      // sets both to 120. A reply without an unsigned caret leaves them as they were.
      app.ui_state.text_edit->caret = std::size_t(caret->as_uint());
      app.ui_state.text_edit->anchor = std::size_t(caret->as_uint());
    }
  }
  return done;
}

// Browse: the picked file runs as a script; a cancelled panel leaves the id to the engine, which
// asks for the script itself.
std::optional<CommandResult> run_picked_script(CorvanthelApp& app) {
  // The callback holds the application by reference, so the application has to outlive it.
  return app.pick_file_bytes(
      [&app](const DialogContext&,
             corvanthel_base::Expected<std::pair<std::string, std::vector<std::uint8_t>>, UiError>
                 picked) -> CommandResult {
        if (!picked) return std::unexpected(picked.error());
        const auto& [path, bytes] = *picked;
        // The length is passed along because the bytes need not end in a zero.
        const std::string text = corvanthel_base::utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // The script goes along as a parameter. Front returns none for non-empty parameters, so
        // this call would not open the file panel a second time if it came through there.
        CommandResult ran = app.run("file.scripts.browse", json::Object{{"script", text}});
        if (ran) {
          // The status changes only after a successful run; a failed one is reported through the
          // returned error.
          app.ui_state.status =
              i18n::fmt(i18n::t("Ran script {name}"), {{"name", file_open::display_name(path)}});
          app.ui_state.status_error = false;
        }
        return ran;
      });
}

std::optional<CommandResult> place_file(CorvanthelApp& app, bool linked) {
  return app.pick_file_bytes(
      [&app, linked](
          const DialogContext&,
          corvanthel_base::Expected<std::pair<std::string, std::vector<std::uint8_t>>, UiError>
              picked) -> CommandResult {
        if (!picked) return std::unexpected(picked.error());
        // Bound without const, unlike in the script callback, so that the bytes can be moved on
        // instead of copied.
        auto& [path, bytes] = *picked;
        // The last argument is what separates the two commands: a linked file passes its path, an
        // embedded one passes none. Only the bytes are moved, so the path can be used twice.
        return app.place_bytes(path, std::move(bytes),
                               linked ? std::optional<std::string>(path) : std::nullopt);
      });
}

}  // namespace

std::optional<CommandResult> front(CorvanthelApp& app, std::string_view id,
                                   const json::Value& params) {
  // Tested before the parameters, so these two commands are handled here even when they carry
  // some.
  if (id == "file.closeAll" || id == "file.closeOthers") return close_documents(app, id, params);
  // This is how a confirmed form gets through: {"width": 800} returns none and the command runs,
  // while an empty object or a value that is no object goes on to open the form. Without this test
  // a confirmed form would open itself again.
  if (params.is_object() && !params.as_object().empty()) return std::nullopt;
  if (id == "type.pasteLoremIpsum") {
    if (!app.ui_state.text_edit) return std::nullopt;
    return paste_placeholder(app);
  }
  if (id == "file.openAs") {
    (void)app.open_dialog_file();
    // The outcome of the opening is discarded, so the command answers with a default value in
    // every case.
    return json::Value();
  }
  if (id == "file.saveACopy") return save_a_copy(app);
  if (id == "file.placeLinked" || id == "file.placeEmbedded")
    return place_file(app, id == "file.placeLinked");
  if (id == "file.fileInfo") {
    // Runs the command without parameters to read the current values. If that fails the answer is
    // none, which leaves the error to the command itself.
    const auto info = app.engine.execute("file.fileInfo", json::Object{});
    if (!info) return std::nullopt;
    return open_form(app, id, file_info_form(*info));
  }
  // Read once here for the droplet, batch and table forms below; the commands above do not need
  // it.
  const DocFacts facts = doc_facts(app);
  if (id == "file.scripts.browse") return run_picked_script(app);
  if (id == "file.scripts.scriptEventsManager")
    return open_form(
        app, id,
        Form{{{"enabled", app.engine.prefs.script_events.enabled},
              {"event", "openDocument"},
              {"script", ""},
              {"name", ""}},
             {{"event", texts({"startApplication", "newDocument", "openDocument", "saveDocument",
                               "closeDocument", "print", "export", "everything"})}}});
  if (id == "file.automate.createDroplet") {
    const std::optional<json::Value> action = batch_action(app);
    // Answers with an error rather than none, so the command is not passed on when there is no
    // action to run.
    if (!action) return front_error("record an action in the Actions panel first");
    const json::Value* name = action->find("name");
    // The name is also part of a file name, so anything but a text becomes empty. The action
    // "Resize" in the folder "/art" gives "/art/Resize.zvdroplet".
    const std::string action_name =
        name != nullptr && name->is_string() ? name->as_string() : std::string();
    const json::Value* steps = action->find("steps");
    return open_form(app, id,
                     Form{{{"path", fmt::format("{}/{}.zvdroplet", facts.folder, action_name)},
                           {"name", action_name},
                           {"steps", steps != nullptr ? *steps : json::Value(json::Array{})},
                           {"output", fmt::format("{}/droplet-output", facts.folder)},
                           {"format", "same"}},
                          {{"format", batch_formats()}}});
  }
  if (id == "file.automate.batch") {
    const std::optional<json::Value> action = batch_action(app);
    if (!action) return front_error("record an action in the Actions panel first");
    // These pointers lead into the action object above, which therefore has to live until the form
    // is built.
    const json::Value* name = action->find("name");
    const json::Value* steps = action->find("steps");
    return open_form(app, id,
                     Form{{{"action", name != nullptr ? *name : json::Value("")},
                           {"steps", steps != nullptr ? *steps : json::Value(json::Array{})},
                           {"input", facts.folder},
                           {"output", fmt::format("{}/batch", facts.folder)},
                           {"format", "same"}},
                          {{"format", batch_formats()}}});
  }
  // None covers an unknown id and a form that lacks its document; in both cases the caller goes on
  // with the command.
  std::optional<Form> form = form_defaults(id, facts);
  if (!form) return std::nullopt;
  return open_form(app, id, std::move(*form));
}

namespace {

// Writes the active document as a copy to the chosen path.
CommandResult save_copy_to(CorvanthelApp& app, const std::string& chosen) {
  const std::optional<std::string> path = chosen;
  if (!app.services.exporter) return front_error("no exporter configured");
  // Looked up here instead of being handed in, because the panel's callback also calls this
  // function: the document written is the one active at that moment.
  const corvanthel_engine::DocState* state = app.engine.active_doc();
  if (state == nullptr) return front_error("no document");
  ExportSettings settings;
  settings.selection = {};
  // Gives the bytes and the notices but leaves the writing to the next step, so a failed export
  // never reaches the writer.
  auto exported = app.services.exporter(*state->doc, *path, settings);
  if (!exported) return std::unexpected(exported.error());
  if (!app.services.write_file) return front_error("no writer configured");
  if (auto written = app.services.write_file(*path, exported->bytes); !written)
    return std::unexpected(written.error());
  // Set only once the file is written. The status shows the full path, the notice below the
  // display name.
  app.ui_state.status = fmt::format("Saved a copy as {}", *path);
  app.ui_state.status_error = false;
  if (!exported->notices.empty())
    notices::post(app, fmt::format("Saved a copy as {}", file_open::display_name(*path)),
                  exported->notices, false);
  // The notices are returned as well as posted, so a caller that reads only the result sees them
  // too. Without notices the list is empty.
  json::Array warnings;
  for (const std::string& w : exported->notices) warnings.emplace_back(w);
  return json::Object{{"path", *path}, {"warnings", std::move(warnings)}};
}

}  // namespace

CommandResult save_a_copy(CorvanthelApp& app) {
  const DocFacts facts = doc_facts(app);
  if (!facts.document) return front_error("no document");
  if (!app.services.save_panel) return front_error("cancelled");
  // The path can arrive in two ways, as the returned value or through the callback, and both end
  // in save_copy_to. The document "logo.psd" offers "logo copy.psd".
  const std::optional<std::string> path =
      file_panel::save_path(app, fmt::format("{} copy.psd", facts.stem), "Save a Copy",
                            [&app](const DialogContext&, const std::string& chosen) {
                              return save_copy_to(app, chosen);
                            });
  if (!path) return front_error("cancelled");
  return save_copy_to(app, *path);
}

}  // namespace corvanthel_ui::view_cmds
