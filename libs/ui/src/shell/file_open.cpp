/*
 * Turns paths, dropped files and panel choices into open documents or preset imports, writes the
 * active document back to a file, and draws what an opening under way shows. With background jobs
 * off, open_path reads the file and passes through open_file and open_bytes to the importer; with
 * them on, start_open queues a job and lists a tab in the shared openings, and open_job_ended
 * later takes the tab away and calls finish_open. When automation drives the program, open_path
 * and save_as turn to the read and write authorities of the services instead. A new document has
 * to be the active one before opened_from runs, since the file is recorded on the active document.
 * A save changes the document's path and saved revision only after the write has succeeded.
 */
#include "shell/file_open.hpp"
#include "corvanthel_ui/camera_raw_ui.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_base/read_all.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_codecs/codecs/jpeg.hpp"
#include "corvanthel_codecs/codecs/webp.hpp"
#include "corvanthel_codecs/format.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_io/flat.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "corvanthel_ui/pdf_import_ui.hpp"
#include "corvanthel_ui/preset_files_ui.hpp"
#include "corvanthel_ui/save_losses.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tiff_options_ui.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "shell/script_events_off.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/tab_strip.hpp"

namespace corvanthel_ui {

namespace {

// A document saved into a file takes the file's name, as a document opened from it has: the tab,
// the window title and the inspection name the file at once. A rename is a change of the
// document (its revision rises) but no step of its history.
void take_file_name(corvanthel_engine::DocState& doc, const std::string& path) {
  std::string name = file_open::display_name(path);
  // An equal name leaves the revision alone, so saving again under the same file name makes no
  // change of its own.
  if (doc.doc->name == name) return;
  // The document is held by shared pointer: the new name goes into a copy that then replaces it,
  // so whoever still holds the old pointer sees no change.
  auto renamed = std::make_shared<corvanthel_doc::Document>(*doc.doc);
  renamed->name = std::move(name);
  doc.doc = std::move(renamed);
  doc.revision += 1;
}

// A failure of an opening or a save, with its text.
std::unexpected<UiError> fail(UiErrorCode code, std::string text) {
  return std::unexpected(UiError{code, std::move(text)});
}

// Preset libraries open no document: they go to their import command. None when `name` is
// not a preset library, else what the import gave.
std::optional<OpenResult> as_presets(CorvanthelApp& app, std::string_view name,
                                     std::span<const std::uint8_t> bytes) {
  // NotPreset tells the caller to go on with its normal opening. Done is a success with an empty
  // notice list, and Failed leaves the switch and becomes a Command error with the import's own
  // text.
  preset_files_ui::Outcome outcome = preset_files_ui::open(app, name, bytes);
  switch (outcome.kind) {
    case preset_files_ui::Outcome::Kind::NotPreset: return std::nullopt;
    case preset_files_ui::Outcome::Kind::Done: return OpenResult(std::vector<std::string>{});
    case preset_files_ui::Outcome::Kind::Failed: break;
  }
  return OpenResult(fail(UiErrorCode::Command, std::move(outcome.error)));
}

// Goes by the extension of the name alone, for callers that must decide before any bytes are read.
bool is_preset_file(std::string_view name) {
  return preset_files_ui::is_preset_ext(preset_files_ui::ext(name));
}

// What a save keeps from the file a document was opened from.
SaveHints hints_of(std::string_view ext, std::span<const std::uint8_t> bytes) {
  // The format comes from the extension, not from the content. For formats other than JPEG and
  // WebP the hints stay as constructed.
  SaveHints hints;
  const auto format = corvanthel_codecs::format::from_extension(ext);
  if (format == corvanthel_codecs::Format::Jpeg)
    hints.jpeg_quality = corvanthel_codecs::jpeg::estimate_quality(bytes);
  // Every answer other than Lossless counts as lossy.
  if (format == corvanthel_codecs::Format::WebP)
    hints.webp_lossy = corvanthel_codecs::webp::is_lossless(bytes) !=
                       corvanthel_codecs::webp::Compression::Lossless;
  return hints;
}

// The file that the workspace path `path` names below the root at `folder`: what a document
// records as its file. Without the folder, the path itself.
std::string file_below(const std::optional<std::string>& folder, std::string_view path) {
  // With the folder "/work" the path "a/b.psd" gives "/work/a/b.psd". The folder "/work/" gives
  // the same, as the slash is added only where it is missing.
  if (!folder) return std::string(path);
  std::string file = *folder;
  if (!file.ends_with('/')) file += '/';
  return file + std::string(path);
}

}  // namespace

// The reverse of file_below. Below "/work" the file "/work/a/b.psd" gives "a/b.psd", while
// "/workshop/b.psd" gives none because the prefix compared ends in a slash. The folder itself,
// with nothing after the slash, gives none too. Without a folder the file comes back as it is.
std::optional<std::string> file_open::path_below(const std::optional<std::string>& folder,
                                                 std::string_view file) {
  if (!folder) return std::string(file);
  std::string prefix = *folder;
  if (!prefix.ends_with('/')) prefix += '/';
  if (!file.starts_with(prefix) || file.size() == prefix.size()) return std::nullopt;
  return std::string(file.substr(prefix.size()));
}

// A psdt file opens under a fresh name, other files under their own. The count takes the first
// free number among the open documents and the tabs still opening, since a running job has claimed
// its name before its document exists: with "Untitled-1" open and "Untitled-2" loading, the result
// is "Untitled-3", where "Untitled" is the translated word.
std::string CorvanthelApp::open_name(std::string_view name) const {
  if (file_open::extension(name) != "psdt") return std::string(name);
  const std::string untitled(i18n::t("Untitled"));
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = untitled + "-" + std::to_string(n);
    const bool taken =
        std::any_of(engine.documents.begin(), engine.documents.end(),
                    [&](const auto& d) { return d.doc->name == candidate; }) ||
        std::any_of(jobs_ui::jobs(*this).openings.begin(), jobs_ui::jobs(*this).openings.end(),
                    [&](const OpenTab& t) { return t.name == candidate; });
    if (!taken) return candidate;
  }
}

// Records on the active document where it came from, so it must follow the step that makes the new
// document active. A psdt file is not recorded as the document's path, so a later save does not
// fall back to writing over it; it is still listed among the recent files.
void CorvanthelApp::opened_from(std::string_view path,
                                std::optional<std::span<const std::uint8_t>> bytes) {
  const std::string ext = file_open::extension(path);
  corvanthel_engine::DocState* doc = ext == "psdt" ? nullptr : engine.active_doc();
  if (doc != nullptr) {
    doc->path = std::string(path);
    // Keyed by the document's id, which save_as looks up later; an earlier entry for the same id
    // is replaced.
    if (bytes) save_hints.insert_or_assign(doc->doc->id.value, hints_of(ext, *bytes));
  }
  push_recent(path);
}

OpenResult CorvanthelApp::open_automation_bytes(std::string_view name,
                                                std::span<const std::uint8_t> bytes) {
  // Made first and kept until the function returns, so it spans the preset import as well as the
  // document import. Unlike open_bytes, this function fires no "openDocument" event itself.
  ScriptEventsOff off(engine, true);
  // Presets are tried before the importer is looked for, so they can be imported where none is
  // configured.
  if (auto presets = as_presets(*this, name, bytes)) return std::move(*presets);
  if (!services.importer) return fail(UiErrorCode::Unavailable, "no importer configured");
  auto imported = services.importer(name, bytes);
  if (!imported) return std::unexpected(std::move(imported.error()));
  engine.add_document(std::move(imported->document), std::nullopt);
  sync_views();
  ui_state.status = "Opened " + std::string(name);
  ui_state.status_error = false;
  notices::io_warnings(*this, "Opened " + std::string(name), imported->notices);
  return std::move(imported->notices);
}

// Reads through the read authority, imports, then records the file. The name returned is the one
// the document was opened under, so for a psdt file the caller learns the numbered name and not
// the file's.
corvanthel_base::Expected<CorvanthelApp::AutomationOpened, UiError> CorvanthelApp::open_automation(
    std::string_view path) {
  if (!services.read_authority)
    return fail(UiErrorCode::Unavailable, "automation read authority is not configured");
  auto read = services.read_authority(path);
  if (!read) return std::unexpected(std::move(read.error()));
  // The name is settled here, before the import, because open_automation_bytes takes its name as
  // given and does not call open_name.
  std::string name = open_name(file_open::display_name(read->first));
  auto opened = open_automation_bytes(name, read->second);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // A preset library adds no document. Without this test its path would be recorded on whichever
  // document happened to be active.
  if (!preset_files_ui::is_preset_ext(preset_files_ui::ext(name)))
    opened_from(file_below(services.automation_read_folder, path),
                std::span<const std::uint8_t>(read->second));
  return AutomationOpened{std::move(name), std::move(*opened)};
}

// Exports the active document and writes it through the write authority. Each failure returns
// before the document's path, name or saved revision is touched, so a failed save leaves it as
// changed as it was.
SaveResult CorvanthelApp::save_automation(std::optional<std::string> path) {
  corvanthel_engine::DocState* doc = engine.active_doc();
  if (doc == nullptr) return fail(UiErrorCode::Command, "no document");
  // Both conditions must hold: the file is of a kind that is saved in place, and path_below finds
  // it under the write folder. Otherwise the path stays empty and the save is refused with a
  // request for one.
  if (!path) {
    // The document's own file, when it lies below the write root.
    if (doc->path && file_open::saves_in_place(*doc->path))
      path = file_open::path_below(services.automation_write_folder, *doc->path);
    if (!path)
      return fail(UiErrorCode::Refused,
                  "pass `path`: a save without one writes back only to the document's own PSD, "
                  "PSB or .zorvik file");
  }
  if (!services.exporter) return fail(UiErrorCode::Unavailable, "no exporter configured");
  ExportSettings settings;
  settings.layers = true;
  settings.web_flag = true;
  auto exported = services.exporter(*doc->doc, *path, settings);
  if (!exported) return std::unexpected(std::move(exported.error()));
  if (!services.write_authority)
    return fail(UiErrorCode::Unavailable, "automation write authority is not configured");
  if (auto written = services.write_authority(*path, exported->bytes); !written)
    return std::unexpected(std::move(written.error()));
  // The authority took the path relative to its root, but the document records the full one:
  // "a.psd" under "/out" becomes "/out/a.psd". The next save without a path turns it back with
  // path_below.
  doc->path = file_below(services.automation_write_folder, *path);
  take_file_name(*doc, *path);
  // Has to follow take_file_name, which may raise the revision: a document at revision 7 that is
  // renamed goes to 8, and 8 must be the saved one or it would count as changed straight after its
  // save.
  doc->saved_revision = doc->revision;
  web_settings.erase(doc->doc->id.value);
  ui_state.status = "Saved " + *path;
  ui_state.status_error = false;
  notices::io_warnings(*this, "Saved " + file_open::display_name(*path), exported->notices);
  sync_views();
  return Saved{*path, std::move(exported->notices)};
}

}  // namespace corvanthel_ui

namespace corvanthel_ui {

namespace uik = corvanthel_uikit;

namespace {

namespace json = corvanthel_base::json;

std::string couldnt_open(std::string_view name, std::string_view error) {
  return "Couldn't open " + std::string(name) + ": " + std::string(error);
}

// Reads the file into memory on the calling thread. A file that cannot be opened gives the
// system's message for errno.
corvanthel_base::Expected<std::vector<std::uint8_t>, UiError> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return fail(UiErrorCode::File,
                path + ": " + std::error_code(errno, std::system_category()).message());
  std::vector<std::uint8_t> bytes = corvanthel_base::read_all(in);
  // Only a real read error sets the bad state; reaching the end of the file does not, so it is no
  // failure here.
  if (in.bad()) return fail(UiErrorCode::File, path + ": read failed");
  return bytes;
}

}  // namespace

// A file that fails is reported and the loop goes on to the next. The number returned counts
// successful calls of open_path, which include a preset import and a background job that has
// merely started; if such a job fails later, open_job_ended reports it.
std::size_t CorvanthelApp::open_paths(const std::vector<std::string>& paths) {
  std::size_t opened = 0;
  for (const std::string& given : paths) {
    // A path that automation's input chose is the workspace's to resolve below its root, never
    // against the working folder.
    std::error_code ec;
    const auto absolute =
        automation_driven() ? std::filesystem::path(given) : std::filesystem::absolute(given, ec);
    // The error code stays clear for automation's paths, as nothing sets it there. When the
    // absolute path cannot be worked out, the path is used as given.
    const std::string path =
        ec ? corvanthel_base::utf8_lossy(given) : corvanthel_base::utf8_lossy(absolute.native());
    if (auto result = open_path(path)) {
      ++opened;
    } else {
      failed(couldnt_open(file_open::display_name(path), result.error().message));
    }
  }
  return opened;
}

OpenResult CorvanthelApp::open_path(std::string_view path) {
  // A path that automation chose (a menu id's parameter, a recent file its input clicked) is
  // read only through the workspace.
  if (automation_driven()) {
    // A file that automation opened or saved is recorded (and listed among the recent files) as
    // its absolute path: below the read root, it is read again by its path there.
    std::string below(path);
    // With the read root "/work", the recorded "/work/a.psd" is asked for as "a.psd". A path that
    // does not start with the root is passed on unchanged, for the read authority to judge.
    if (auto relative = services.automation_read_folder
                            ? file_open::path_below(services.automation_read_folder, path)
                            : std::nullopt)
      below = std::move(*relative);
    auto opened = open_automation(below);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return std::move(opened->notices);
  }
  // With background jobs the path itself goes to the job and nothing is read here. Preset
  // libraries stay out of that way, because as_presets needs their bytes and no document comes of
  // them.
  const std::string ext = file_open::extension(path);
  // A PDF may ask for its pages first, which needs its bytes here.
  if (background_jobs && !is_preset_file(path) && ext != "pdf")
    return start_open(file_open::display_name(path), std::string(path),
                      corvanthel_engine::OpenPath{std::string(path)});
  auto bytes = read_whole(std::string(path));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return open_file(path, *bytes);
}

// The order matters: presets first, as they open no document, then the PDF dialog, then a
// background job, and last the direct import.
OpenResult CorvanthelApp::open_file(std::string_view path, std::span<const std::uint8_t> bytes) {
  if (auto presets = as_presets(*this, path, bytes)) return std::move(*presets);
  // The dialog is used only when the path names a regular file on disk. Bytes that come with a
  // mere name skip it and are imported like other files.
  if (std::error_code ec;
      pdf_import_ui::takes_dialog(path, bytes) && std::filesystem::is_regular_file(path, ec)) {
    pdf_import_ui::open(*this, path, bytes);
    // Listed here because this branch returns without reaching opened_from. The success it returns
    // means that the dialog is open, not that a document exists.
    push_recent(path);
    return std::vector<std::string>{};
  }
  // The bytes are copied into a shared buffer, since the span belongs to the caller and the job
  // goes on after this call returns.
  if (background_jobs)
    return start_open(
        file_open::display_name(path), std::string(path),
        std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
  // Background jobs are off at this point, so open_bytes imports at once and opened_from finds a
  // finished document. The full bytes go along for the save hints.
  auto opened = open_bytes(file_open::display_name(path), bytes);
  if (opened) opened_from(path, bytes);
  return opened;
}

// Opens bytes that have a name but no file: no path is recorded and nothing goes into the recent
// files. open_file adds both afterwards when it knows the path.
OpenResult CorvanthelApp::open_bytes(std::string_view given, std::span<const std::uint8_t> bytes) {
  if (auto presets = as_presets(*this, given, bytes)) return std::move(*presets);
  const std::string name = open_name(given);
  if (background_jobs)
    return start_open(
        name, std::nullopt,
        std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
  if (!services.importer) return fail(UiErrorCode::Unavailable, "no importer configured");
  auto imported = services.importer(name, bytes);
  if (!imported) return std::unexpected(std::move(imported.error()));
  // Asked before the next step moves the document out of the import result.
  const json::Value answer =
      engine.color.open_policy(imported->document);
  engine.add_document(std::move(imported->document), std::nullopt);
  sync_views();
  request_raw_open(name);
  const std::string opened = i18n::fmt(i18n::t("Opened {name}"), {{"name", name}});
  ui_state.status = opened;
  ui_state.status_error = false;
  notices::io_warnings(*this, opened, imported->notices);
  corvanthel_engine::automate_cmds::fire_event(engine, "openDocument");
  // The views are matched to the documents again, since what runs on the event may have changed
  // them.
  sync_views();
  // The question comes last, when the document is in place and the event has fired.
  if (file_open::asks_profile_question(answer)) {
    profile_question = answer;
    (void)prefs_ui::open_mismatch(*this, answer);
  }
  return std::move(imported->notices);
}

// Decides what a drop at the position means. The default target, given without a position, over a
// layer above the background or outside both zones, makes open_dropped open the files without
// moving or placing them.
DropTarget CorvanthelApp::drop_target(uik::Context& ctx, std::optional<uik::Vec2> pos) const {
  if (!pos) return {};
  if (const auto layer = ctx.layer_id_at(*pos); layer && *layer != uik::LayerId::background())
    return {};
  // Edges count as inside on all four sides.
  const auto inside = [&](const uik::Rect& r) {
    return pos->x >= r.min.x && pos->x <= r.max.x && pos->y >= r.min.y && pos->y <= r.max.y;
  };
  if (tab_drop_zone && inside(tab_drop_zone->first)) {
    // The index is the number of tabs whose centre lies left of the pointer. With centres at 50,
    // 150 and 250, a drop at x = 160 gives 2, between the second and third tab; a drop at 20 gives
    // 0.
    std::size_t index = 0;
    for (const uik::Rect& tab : tab_drop_zone->second)
      if (tab.center().x < pos->x) ++index;
    return {DropTarget::Kind::Tabs, index};
  }
  // Placing needs a document to place into, so without an active one the canvas is no target.
  if (engine.active_doc() != nullptr && canvas_rect && inside(*canvas_rect))
    return {DropTarget::Kind::Canvas, 0};
  return {};
}

// Opens, places or queues each dropped file. The target is worked out once for the whole drop,
// before an opened file can change the tabs or the canvas under the pointer.
void CorvanthelApp::open_dropped(uik::Context& ctx, std::vector<DroppedFile> files,
                                 std::optional<uik::Vec2> pos) {
  const DropTarget target = drop_target(ctx, pos);
  std::size_t index = target.index;
  for (DroppedFile& file : files) {
    const std::string name = file.path ? file_open::display_name(*file.path) : file.name;
    // A preset library is imported even when dropped on the canvas; other files wait in the queue
    // for place_dropped.
    if (target.kind == DropTarget::Kind::Canvas &&
        !is_preset_file(name)) {
      place_queue.push_back(std::move(file));
      continue;
    }
    // Taken before the opening to tell afterwards how the file went: more openings mean a
    // background job, otherwise the document was added directly.
    const std::size_t documents_before = engine.documents.size();
    const std::size_t openings_before = jobs_ui::jobs(*this).openings.size();
    OpenResult opened;
    // Only an absolute path is opened as a file. With a relative one the bytes that came with the
    // drop are preferred, and the path is read only when there are none.
    if (file.path && file.path->starts_with("/")) {
      opened = open_path(*file.path);
    } else if (file.bytes) {
      opened = open_bytes(name, *file.bytes);
    } else if (file.path) {
      auto bytes = read_whole(*file.path);
      opened = bytes ? open_bytes(name, *bytes) : OpenResult(std::unexpected(bytes.error()));
    } else {
      opened = fail(UiErrorCode::File, "nothing to read");
    }
    if (!opened) {
      failed(couldnt_open(name, opened.error().message));
      continue;
    }
    if (target.kind != DropTarget::Kind::Tabs) continue;
    if (jobs_ui::jobs(*this).openings.size() > openings_before) {
      // The job has no document to move yet, so its tab remembers the place and finish_open makes
      // the move. start_open puts its tab at the back of the list, which is why back() is the
      // right one.
      jobs_ui::jobs(*this).openings.back().placement = index++;
      continue;
    }
    // A document added at the end has the old count as its index: with 3 open, the new one is
    // number 3. Two files dropped at place 1 thus go to 1 and 2. When the move fails, the place is
    // kept for the next file.
    auto moved = run("document.move", json::Object{{"document", std::uint64_t{documents_before}},
                                                   {"to", std::uint64_t{index}}});
    if (moved) ++index;
  }
}

// None means that no file came of the call: there is no panel service, automation was refused, or
// the panel gave nothing. A null value means that a started panel will call `later` itself;
// otherwise the result is what `later` returned.
std::optional<CommandResult> CorvanthelApp::pick_file_bytes(FileBytesAnswer later) {
  if (!services.open_file_panel) return std::nullopt;
  if (automation_driven()) {
    (void)refuse_panel("file.open");
    return std::nullopt;
  }
  if (start_panel({file_panel::Mode::Open, "Open", file_panel::open_filters(), {}}, later))
    return CommandResult(corvanthel_base::json::Value());
  auto chosen = services.open_file_panel();
  if (!chosen) return std::nullopt;
  // A chosen file that could not be read still goes to `later`, as an error with its name in
  // front, so the caller does not take it for a missing choice.
  if (!chosen->second)
    return later(*this,
                 fail(chosen->second.error().code, file_open::display_name(chosen->first) + ": " +
                                                       chosen->second.error().message));
  return later(*this, std::pair{std::move(chosen->first), std::move(*chosen->second)});
}

// Prefers the panel that gives several paths and falls back to the one that gives a single file's
// bytes. The result counts only files opened from a panel that answered at once; a choice that
// arrives later is opened by its callback and gives 0 here.
std::size_t CorvanthelApp::open_dialog_file() {
  // Without a system panel the program's own asks, and the files open from its choice.
  const auto own_panel = [this] {
    // A panel that gave nothing is not enough to bring up the program's own: the system panel must
    // also be known to have failed.
    if (!file_panel::system_failed(*this)) return;
    (void)file_panel::open(
        *this, {file_panel::Mode::OpenMany, "Open", file_panel::open_filters(), {}},
        [this](const DialogContext&, std::vector<std::string> paths) -> CommandResult {
          // Only a person's confirmation gets here: the panel refuses automation's.
          (void)open_paths(paths);
          return corvanthel_base::json::Value();
        });
  };
  if (services.open_panel) {
    if (automation_driven()) {
      (void)refuse_panel("file.open");
      return 0;
    }
    // A system panel on a worker opens the person's choice when it answers.
    if (start_panel({file_panel::Mode::OpenMany, "Open", file_panel::open_filters(), {}},
                    FilePanelAnswer([this](const DialogContext&, std::vector<std::string> paths) {
                      (void)open_paths(paths);
                      return CommandResult(corvanthel_base::json::Value());
                    })))
      return 0;
    auto paths = services.open_panel();
    if (!paths) {
      own_panel();
      return 0;
    }
    return open_paths(*paths);
  }
  const auto picked = pick_file_bytes(
      [this](
          const DialogContext&,
          corvanthel_base::Expected<std::pair<std::string, std::vector<std::uint8_t>>, UiError> got)
          -> CommandResult {
        // Failures are shown here and answered with a plain null value, so the call counts as
        // handled and the program's own panel does not follow.
        if (!got) {
          failed(got.error().message);
          return corvanthel_base::json::Value();
        }
        const auto& [path, bytes] = *got;
        if (auto opened = open_file(path, bytes); !opened)
          failed(couldnt_open(file_open::display_name(path), opened.error().message));
        return corvanthel_base::json::Value();
      });
  if (!picked) own_panel();
  return 0;
}

// Hands the bytes over to the engine's place command and turns its error into the interface's
// kind.
CommandResult CorvanthelApp::place_bytes(std::string_view path, std::vector<std::uint8_t> bytes,
                                         std::optional<std::string> link) {
  auto placed = corvanthel_engine::file_cmds::place_file_bytes(engine, path, std::move(bytes),
                                                               std::move(link));
  if (!placed) return fail(UiErrorCode::Command, to_string(placed.error()));
  return std::move(*placed);
}

// Empties the queue that open_dropped filled. Each file leaves the queue before it is handled, so
// one that fails is reported once and does not come round again.
void CorvanthelApp::place_dropped() {
  while (!place_queue.empty()) {
    DroppedFile file = std::move(place_queue.front());
    place_queue.pop_front();
    const std::string name = file.path ? file_open::display_name(*file.path) : file.name;
    if (!file.path) {
      // Without a file behind it, the drop opens as a document of its own.
      if (auto opened = open_bytes(name, file.bytes.value_or(std::vector<std::uint8_t>{})); !opened)
        failed(couldnt_open(name, opened.error().message));
      continue;
    }
    // Placed by path through the command; bytes that came along with the drop are not used here.
    if (auto placed = run("file.placeEmbedded", json::Object{{"path", *file.path}}); !placed)
      failed("Couldn't place " + name + ": " + placed.error().message);
  }
}

// Success means only that the job has started, hence the empty notice list; the notices of the
// import arrive with finish_open. The tab is added after the engine has accepted the job, so a
// refused one leaves no tab behind.
OpenResult CorvanthelApp::start_open(std::string_view given, std::optional<std::string> path,
                                     corvanthel_engine::OpenSource source) {
  // open_bytes may have settled the name already. Calling open_name again does no harm, because
  // "Untitled-3" no longer has the psdt extension and passes through unchanged.
  const std::string name = open_name(given);
  auto job = engine.start_open(name, std::move(source));
  if (!job) return fail(UiErrorCode::Command, to_string(job.error()));
  jobs_ui::jobs(*this).openings.push_back(OpenTab{std::nullopt, name, std::move(path), job->id});
  jobs_ui::jobs(*this).focus = job->id;
  ui_state.home_requested.reset();
  ui_state.status = i18n::fmt(i18n::t("Opening {name}…"), {{"name", name}});
  ui_state.status_error = false;
  return std::vector<std::string>{};
}

// Reads the active document, so it is called once the new document is in place. The request keeps
// the document's id rather than a pointer, and a name that is not a raw file leaves an earlier
// request as it is.
void CorvanthelApp::request_raw_open(std::string_view name) {
  if (!camera_raw_ui::is_raw_name(name)) return;
  const auto* state = engine.active_doc();
  raw_open_request = state != nullptr ? std::optional(state->doc->id) : std::nullopt;
}

// Does for a finished job what open_bytes does after a direct import. The engine has already added
// the document; the job's result carries its index, its warnings and the answer about its color.
OpenResult CorvanthelApp::finish_open(const std::string& name,
                                      const std::optional<std::string>& path,
                                      const json::Value& result,
                                      std::optional<std::size_t> placement) {
  // Checked before anything is changed: without an unsigned index there is no document to
  // activate, move or name.
  const json::Value* index = result.is_object() ? result.find("document") : nullptr;
  if (index == nullptr || index->kind() != json::Kind::UInt)
    return fail(UiErrorCode::Internal, "the open job returned no document");
  std::uint64_t d = index->as_uint();
  if (placement) {
    auto moved =
        run("document.move", json::Object{{"document", d}, {"to", std::uint64_t{*placement}}});
    // The move answers with the index where the document ended up, and the later steps must use
    // that one. If the move fails, the document stays where the job put it and the opening goes
    // on.
    if (moved && moved->is_object()) {
      if (const json::Value* at = moved->find("document"); at && at->kind() == json::Kind::UInt)
        d = at->as_uint();
    }
  }
  std::vector<std::string> notices;
  if (const json::Value* warnings = result.find("warnings"); warnings && warnings->is_array())
    for (const json::Value& w : warnings->as_array())
      if (w.is_string()) notices.push_back(w.as_string());
  // Comes before opened_from and request_raw_open, which both work on the active document. An
  // index out of range leaves the active document as it was.
  if (d < engine.documents.size()) engine.active = static_cast<std::size_t>(d);
  if (path) opened_from(*path, std::nullopt);
  sync_views();
  request_raw_open(name);
  const std::string opened = i18n::fmt(i18n::t("Opened {name}"), {{"name", name}});
  ui_state.status = opened;
  ui_state.status_error = false;
  notices::io_warnings(*this, opened, notices);
  corvanthel_engine::automate_cmds::fire_event(engine, "openDocument");
  sync_views();
  if (const json::Value* color = result.find("color");
      color != nullptr && file_open::asks_profile_question(*color)) {
    profile_question = *color;
    (void)prefs_ui::open_mismatch(*this, *color);
  }
  return notices;
}

// Takes the end of an opening job; an event of a job without a tab here is ignored.
void CorvanthelApp::open_job_ended(const corvanthel_engine::JobEvent& event) {
  const auto it =
      std::find_if(jobs_ui::jobs(*this).openings.begin(), jobs_ui::jobs(*this).openings.end(),
                   [&](const OpenTab& t) { return t.job == event.id; });
  if (it == jobs_ui::jobs(*this).openings.end()) return;
  // Copied because the erase makes the iterator invalid, while the name and path are needed below.
  // The tab goes before finish_open adds its effects, so the document is not shown beside its own
  // opening.
  const OpenTab tab = *it;
  jobs_ui::jobs(*this).openings.erase(it);
  std::optional<std::size_t> placement = tab.placement;
  // Jobs may end out of start order: the places of earlier drops still opening are left free,
  // so that each lands where it was dropped once they have all arrived.
  if (placement)
    for (const OpenTab& other : jobs_ui::jobs(*this).openings)
      if (other.placement && *other.placement < *placement) --*placement;
  // A cancelled opening is a plain status, not an error. A job that is done can still fail in
  // finish_open, and that is reported like a failed job.
  std::visit(
      corvanthel_base::overloaded{
          [&](const corvanthel_engine::JobOutcome::Cancelled&) {
            ui_state.status = i18n::fmt(i18n::t("Cancelled opening {name}"), {{"name", tab.name}});
            ui_state.status_error = false;
          },
          [&](const corvanthel_engine::JobOutcome::Failed& f) {
            failed(couldnt_open(tab.name, f.message));
          },
          [&](const corvanthel_engine::JobOutcome::Done& d) {
            if (auto done = finish_open(tab.name, tab.path, d.value, placement); !done)
              failed(couldnt_open(tab.name, done.error().message));
          },
      },
      event.outcome.kind);
}

}  // namespace corvanthel_ui

namespace corvanthel_ui {

// Settles where and with which settings to save, then leaves the writing to write_document. The
// path is the one given, else the document's own, else the one chosen in a panel.
SaveResult CorvanthelApp::save_as(std::optional<std::string> path) {
  const corvanthel_base::json::Value none = corvanthel_base::json::Object{};
  // No disabled reason means that the command can run, so a save without a path goes into the
  // smart object. The "smart object" returned in place of a path is a label, not a file.
  if (!path && engine.active_doc() != nullptr &&
      !engine.disabled_reason_with("layer.smartObjects.saveContents", none)) {
    auto saved = run("layer.smartObjects.saveContents", none);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return Saved{"smart object", {}};
  }
  // A save that automation asked for (a menu id, the unsaved-changes prompt its input answered)
  // writes only through the workspace, and asks no save panel.
  if (automation_driven()) return save_automation(std::move(path));
  corvanthel_engine::DocState* doc = engine.active_doc();
  if (doc == nullptr) return fail(UiErrorCode::Command, "no document");
  if (!path) path = doc->path;
  if (!path) {
    const std::string& name = doc->doc->name;
    // Only the last extension is replaced: "photo.old.jpg" suggests "photo.old.psd", and
    // "Untitled-1", which has no dot, suggests "Untitled-1.psd".
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    // A panel that answers later (the program's own, or a system panel on a worker) goes on
    // from the choice in the same document.
    const std::string suggested = stem + ".psd";
    path = file_panel::save_path(
        *this, {file_panel::Mode::Save, "Save As", file_panel::save_filters(suggested), suggested},
        [this, id = doc->doc->id](const DialogContext&,
                                  const std::string& chosen) -> CommandResult {
          // The active document may have changed while the panel was open. The id was captured
          // instead of the pointer, and a mismatch ends the save rather than writing another
          // document to the chosen file.
          const corvanthel_engine::DocState* now = engine.active_doc();
          if (now == nullptr || now->doc->id != id)
            return fail(UiErrorCode::Command, "the document to save is no longer the active one");
          // Enters save_as again, now with a path, which skips the smart object and the panel but
          // still puts the TIFF question where it applies.
          SaveResult saved = save_as(chosen);
          if (!saved) return std::unexpected(std::move(saved.error()));
          corvanthel_base::json::Array warnings;
          for (std::string& w : saved->notices) warnings.emplace_back(std::move(w));
          return corvanthel_base::json::Value(corvanthel_base::json::Object{
              {"path", saved->path}, {"warnings", std::move(warnings)}});
        });
    // Without a path in hand this call ends as cancelled; a choice made later comes in through the
    // callback above.
    if (!path) return fail(UiErrorCode::Cancelled, "cancelled");
  }
  // A layered document asks first whether its TIFF keeps the layers; a single plain layer is
  // what a flat TIFF holds without loss.
  if (tiff_options_ui::is_tiff_path(*path) &&
      engine.prefs.file_handling.ask_before_saving_layered_tiff && !doc->doc->layers.empty() &&
      corvanthel_io::flat::single_layer(*doc->doc) == nullptr) {
    // Nothing is written on this branch, although it returns Saved: the request is parked with its
    // path, and the document's path and saved revision stay untouched.
    tiff_options_ui::pending(*this) = tiff_options_ui::Pending{*path, false, false};
    return Saved{*path, {}};
  }
  ExportSettings settings;
  // A document opened from a JPEG or WebP file is written with the hints taken from it. For a
  // lossless WebP the quality is left as ExportSettings has it.
  const auto hints = save_hints.find(doc->doc->id.value);
  if (hints != save_hints.end()) {
    settings.jpeg_quality = hints->second.jpeg_quality;
    if (hints->second.webp_lossy) settings.webp_quality = hints->second.default_quality;
  }
  settings.layers = true;
  settings.web_flag = save_editing_data;
  return write_document(*path, std::move(settings));
}

// Writes the active document to the path and then brings its record up to date. Errors return
// before the record is changed. It expects finished settings, apart from the selection, which it
// fills in itself.
SaveResult CorvanthelApp::write_document(const std::string& path, ExportSettings settings) {
  corvanthel_engine::DocState* doc = engine.active_doc();
  if (doc == nullptr) return fail(UiErrorCode::Command, "no document");
  // Set before save_losses and both ways of writing, so that they all work from the same settings.
  settings.selection = doc->layer_selection();
  // What the file cannot hold, worked out before it is written: a file that holds less than the
  // document (its layers flattened, a part dropped, its depth or mode reduced) leaves it changed,
  // so that closing it still asks: no revision of it is the one saved.
  const bool kept_all = save_losses(*doc->doc, path, settings).empty();
  std::vector<std::string> notices;
  // A PSD or PSB file is made straight into its new file, never held whole beside the document.
  if (services.save_layered && corvanthel_io::exports_as_made(path)) {
    auto saved = services.save_layered(*doc->doc, path, settings);
    if (!saved) return std::unexpected(std::move(saved.error()));
    notices = std::move(*saved);
  } else {
    if (!services.exporter) return fail(UiErrorCode::Unavailable, "no exporter configured");
    auto exported = services.exporter(*doc->doc, path, settings);
    if (!exported) return std::unexpected(std::move(exported.error()));
    if (!services.write_file) return fail(UiErrorCode::Unavailable, "no writer configured");
    if (auto written = services.write_file(path, exported->bytes); !written)
      return std::unexpected(std::move(written.error()));
    notices = std::move(exported->notices);
  }
  doc->path = path;
  take_file_name(*doc, path);
  // Read after take_file_name, whose rename may have raised the revision. A document at revision
  // 12 written without loss gets 12; one that lost its layers gets 0.
  doc->saved_revision = kept_all ? doc->revision : 0;
  push_recent(path);
  // Written by the save routine: later Saves no longer repeat a web export.
  web_settings.erase(doc->doc->id.value);
  ui_state.status = "Saved " + path;
  ui_state.status_error = false;
  // The saved event, and the image assets of a document that generates them on every save.
  if (const auto assets =
          corvanthel_engine::automate_cmds::document_saved(engine, *engine.active)) {
    // Both entries are optional: a missing or mistyped one counts as no files or an empty folder
    // name, and the save still succeeds.
    const corvanthel_base::json::Value* files = assets->find("files");
    const corvanthel_base::json::Value* dir = assets->find("dir");
    const std::size_t count = files != nullptr && files->is_array() ? files->as_array().size() : 0;
    ui_state.status = fmt::format("Saved {}; {} image assets in {}", path, count,
                                  dir != nullptr && dir->is_string() ? dir->as_string() : "");
  }
  notices::io_warnings(*this, "Saved " + file_open::display_name(path), notices);
  sync_views();
  return Saved{path, std::move(notices)};
}

}  // namespace corvanthel_ui

namespace corvanthel_ui::file_open {

namespace {

namespace uik = corvanthel_uikit;

// The running job `job`, when it runs.
std::optional<corvanthel_engine::JobInfo> running_job(const AppDocuments& docs,
                                                      corvanthel_engine::JobId job) {
  for (corvanthel_engine::JobInfo& info : docs.engine.running_jobs())
    if (info.id == job) return std::move(info);
  return std::nullopt;
}

// One line of text across the region's width, cut with "…" when longer.
void text_line(uik::Ui& ui, std::string_view text, const uik::FontId& font, uik::Color32 color) {
  // At least 1 wide, so the text is laid out against a positive width even when the region has no
  // room left.
  const float width = std::max(ui.available_width(), 1.0f);
  const auto galley = tab_strip::elided(ui, text, font, color, width);
  const auto [rect, response] =
      ui.allocate_exact_size({width, galley->size().y}, uik::Sense::hover());
  (void)response;
  ui.painter().galley(rect.min, galley, color);
}

}  // namespace

// One entry for each tab still opening, in the order of the openings. The running jobs are fetched
// once for all of them, and a job not among them shows a progress of 0.
std::vector<OpeningTab> open_tabs(const DocumentsView& view) {
  const std::vector<corvanthel_engine::JobInfo> running = view.docs.engine.running_jobs();
  std::vector<OpeningTab> out;
  out.reserve(jobs_ui::jobs(view.ui).openings.size());
  for (const OpenTab& opening : jobs_ui::jobs(view.ui).openings) {
    float progress = 0.0f;
    for (const corvanthel_engine::JobInfo& info : running)
      if (info.id == opening.job) progress = info.progress;
    out.push_back(OpeningTab{opening.name, opening.job, progress});
  }
  return out;
}

// Draws the card for one opening in the middle of the region, over a filled backdrop. Draws
// nothing when the job has no tab or is no longer running, which can be so before open_job_ended
// has removed the tab.
void open_card(const DocumentsContext& c, uik::Ui& ui, corvanthel_engine::JobId job) {
  const auto& openings = jobs_ui::jobs(c.ui).openings;
  const auto opening = std::find_if(openings.begin(), openings.end(),
                                    [&](const OpenTab& t) { return t.job == job; });
  if (opening == openings.end()) return;
  const auto info = running_job(c.docs, job);
  if (!info) return;
  // Copied, so that it does not depend on the list of openings while the card is drawn.
  const std::string name = opening->name;
  const Tokens t = paint_util::tokens_of(ui);
  const uik::Rect area = ui.max_rect();
  ui.painter().rect_filled(area, {}, t.backdrop);

  // After the margin of 18 on each side, the 340 by 132 card leaves 304 by 96 for its content.
  const uik::Rect card = uik::Rect::from_center_size(area.center(), {340.0f, 132.0f});
  const uik::Rounding rounding = uik::Rounding::same(std::min(std::round(t.radius_lg), 255.0f));
  ui.painter().rect_filled(card, rounding, t.surface_bg);
  ui.painter().rect_stroke(card, rounding, {1.0f, t.border});

  uik::Ui inner = ui.child_ui(card.shrink(18.0f), uik::Layout::top_down(uik::Align::Min));
  // With no spacing between items, the gaps are exactly those added by hand: 4, 10 and 10.
  inner.spacing_mut().item_spacing.y = 0.0f;
  const float width = inner.available_width();
  text_line(inner, i18n::fmt(i18n::t("Opening {name}"), {{"name", name}}),
            {14.0f, uik::FontFamily::named("semibold")}, t.text);
  inner.add_space(4.0f);
  const std::string message =
      info->message.empty() ? std::string(i18n::t("Reading…")) : info->message + "…";
  text_line(inner, message, {12.0f, uik::FontFamily::proportional()}, t.text_muted);
  inner.add_space(10.0f);
  const auto [bar, bar_response] = inner.allocate_exact_size({width, 8.0f}, uik::Sense::hover());
  (void)bar_response;
  jobs_ui::bar(inner, bar, info->progress > 0.0f, t, info->progress);
  inner.add_space(10.0f);
  const auto [row, row_response] =
      inner.allocate_exact_size({width, inner.spacing().interact_size.y}, uik::Sense::hover());
  (void)row_response;
  // Painted straight into the row, so it takes no layout space; the button is then laid out from
  // the right end of the same row.
  inner.painter().text({row.min.x, row.center().y}, uik::Align2::left_center(),
                       jobs_ui::percent_label(info->progress),
                       {11.5f, uik::FontFamily::proportional()},
                       paint_util::scaled(t.text_muted, 0.7f));
  uik::Ui right = inner.child_ui(row, uik::Layout::right_to_left(uik::Align::Center));
  // Only asks for the cancelling. The tab stays until the job's end reaches open_job_ended, which
  // removes it and sets the status.
  if (widgets::button_impl(right, "Cancel", t.field_bg, t.text, false, 76.0f).clicked())
    jobs_ui::cancel(c, job);
}

}  // namespace corvanthel_ui::file_open
