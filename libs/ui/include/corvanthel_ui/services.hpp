// The platform callbacks the executable hands to the application object: file access and
// encoders for automation, the gates that guard automation, the system clipboard, the opened
// files and system events. Every member may be empty (absent); each user tolerates that.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/channel.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/displays.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/error.hpp"

namespace corvanthel_uikit {
class Context;
struct Vec2;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

// An image of the system clipboard: width, height and 8-bit RGBA bytes.
struct ClipboardImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Whether the command `id` pastes the pixel clipboard, which then takes the system clipboard's
// image first.
[[nodiscard]] inline bool pastes_clipboard(std::string_view id) {
  return id == "edit.paste" || id == "edit.pasteSpecial.pasteInPlace" ||
         id == "edit.pasteSpecial.pasteInto" || id == "edit.pasteSpecial.pasteOutside" ||
         id == "file.newFromClipboard";
}

// Files handed over by the system's open-document handler: (name, bytes) pairs behind a lock.
struct OpenedFiles {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
};

namespace system_event {
struct CloseRequested {};
struct OpenPaths {
  std::vector<std::string> paths;
};
// The system's launcher, started by `Services::open_address`, could not open `address`.
struct LaunchFailed {
  std::string address;
  std::string reason;
};
}  // namespace system_event
using SystemEvent =
    std::variant<system_event::CloseRequested, system_event::OpenPaths, system_event::LaunchFailed>;

// A file read into a new document, with the import's notices of what it lost or converted.
struct ImportedDocument {
  corvanthel_doc::Document document;
  std::vector<std::string> notices;
};

// What a save asks of the exporter besides the document and the path.
struct ExportSettings {
  // The layers selected in the document, the active one first.
  std::vector<corvanthel_doc::LayerId> selection;
  std::optional<std::uint8_t> jpeg_quality;
  std::optional<std::uint8_t> webp_quality;
  // Layered TIFF.
  bool layers = false;
  // Keeps this program's editing data in formats that can carry it beside the image.
  bool web_flag = true;
};

// The bytes of a saved file, with the notices of what the format dropped.
struct ExportedFile {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> notices;
};

// A document found in the crash-recovery store: the document, its recovery key and the path
// it had before the crash.
struct Recovered {
  corvanthel_doc::Document document;
  std::string key;
  std::optional<std::string> path;
};

struct Services {
  // Replaces a file with `bytes` atomically.
  std::function<corvanthel_base::Expected<void, UiError>(std::string_view path,
                                                         const std::vector<std::uint8_t>& bytes)>
      write_file;
  // The preferences file's text; none when there is no data directory or it cannot be read.
  std::function<std::optional<std::string>()> prefs_read;
  // Replaces the preferences file with `text` atomically; absent when there is no data
  // directory.
  std::function<corvanthel_base::Expected<void, UiError>(std::string_view text)> prefs_write;
  // The documents found in the crash-recovery store.
  std::function<std::vector<Recovered>()> recovered;
  // Makes the recovery entry under `key` the one of the open document `id`.
  std::function<void(corvanthel_doc::DocId id, std::string_view key)> adopt_recovery;
  // Hands a snapshot of a document at `revision` to its autosave worker.
  std::function<corvanthel_base::Expected<void, UiError>(
      std::shared_ptr<const corvanthel_doc::Document> document, std::uint64_t revision,
      std::optional<std::string> path)>
      autosave_doc;
  // Deletes the recovery entry of the document `id`.
  std::function<void(corvanthel_doc::DocId id)> discard_recovery;
  // Appends `text` to the file at `path`, creating it.
  std::function<corvanthel_base::Expected<void, UiError>(std::string_view path,
                                                         std::string_view text)>
      append_text;
  // The system's open panel for several files: the chosen paths, or none when cancelled.
  std::function<std::optional<std::vector<std::string>>()> open_panel;
  // The system's open panel for one file, read: its path and bytes or the read error; none when
  // cancelled.
  std::function<std::optional<
      std::pair<std::string, corvanthel_base::Expected<std::vector<std::uint8_t>, UiError>>>()>
      open_file_panel;
  // The system's open panel for one file of the given extensions, titled `title`: the chosen
  // path, or none when cancelled.
  std::function<std::optional<std::string>(std::string_view title,
                                           const std::vector<std::string>& extensions)>
      pick_file;
  // The stock colour lookup files (the resources folder's "luts") and the user's library folder
  // (the data directory's "libraries"), where imported lookup files are copied.
  std::optional<std::string> stock_lut_folder;
  std::optional<std::string> library_folder;
  // The system's save panel offered a file name; the chosen path, or none when cancelled.
  std::function<std::optional<std::string>(std::string_view suggested)> save_panel;
  // Whether the panel calls above block until the person answers (the system's panels): the
  // interface then asks them on a worker thread of its own, one at a time, and goes on drawing
  // and serving automation while one is open. Otherwise they answer in place.
  bool panels_block = false;
  // Ends the panels still open (their programs), so that a worker asking one comes back: called
  // when the interface goes while a panel is open. Any thread.
  std::function<void()> end_panels;
  // Why the last of the panel calls above gave nothing though nobody cancelled it: none of the
  // system's file panels could start (the text names each one's reason). Taken once; none after
  // a choice or a cancel. The interface then shows its own panel.
  std::function<std::optional<std::string>()> panel_failure;
  // Reads file bytes into a document; the name's extension chooses the reader.
  std::function<corvanthel_base::Expected<ImportedDocument, UiError>(
      std::string_view name, std::span<const std::uint8_t> bytes)>
      importer;
  // Turns a document into the bytes of the format the path's extension asks for.
  std::function<corvanthel_base::Expected<ExportedFile, UiError>(
      const corvanthel_doc::Document& document, std::string_view path,
      const ExportSettings& settings)>
      exporter;
  // Saves a document as the PSD or PSB file at `path` (the extension says which), made straight
  // into a temporary file that replaces the old one only once it is whole: the format's notices,
  // or the failure with the old file as it was. Without it a PSD or PSB save is exported whole,
  // then written, as the other formats are.
  std::function<corvanthel_base::Expected<std::vector<std::string>, UiError>(
      const corvanthel_doc::Document& document, std::string_view path,
      const ExportSettings& settings)>
      save_layered;
  // Checks and reads a file for automation: the authorised path and its bytes, or a refusal.
  std::function<corvanthel_base::Expected<std::pair<std::string, std::vector<std::uint8_t>>,
                                          UiError>(std::string_view path)>
      read_authority;
  // Writes a file for automation when the workspace allows the path, or a refusal.
  std::function<corvanthel_base::Expected<void, UiError>(std::string_view path,
                                                         const std::vector<std::uint8_t>& bytes)>
      write_authority;
  // The folders of the automation roots as absolute paths. A document automation opened or saved
  // records as its file the one below them, so that a person's Save writes where automation's
  // did, whatever the working folder. Without them the path automation named is recorded.
  std::optional<std::string> automation_read_folder;
  std::optional<std::string> automation_write_folder;
  // Encodes RGBA bytes as a PNG file.
  std::function<corvanthel_base::Expected<std::vector<std::uint8_t>, UiError>(
      std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba)>
      png_encoder;
  // Asked about every command id that automation-driven input would run: nothing allows it.
  std::function<std::optional<std::string>(std::string_view id,
                                           const corvanthel_base::json::Value& params)>
      ui_command_gate;
  // The gate's refusal of the command `id` for reaching files outside the workspace: what
  // automation is answered when its request would need a file panel, which never opens on its
  // behalf.
  std::function<std::string(std::string_view id)> ambient_refusal;
  // Installed as the engine's authorisation hook while automation-triggered commands run.
  corvanthel_engine::AuthorizeHook engine_command_gate;
  // The system clipboard: its image, none when it holds no image, or why it could not be read
  // (its owner did not answer, went away during the transfer, sent what does not decode).
  std::function<corvanthel_base::Expected<std::optional<ClipboardImage>, std::string>()>
      clipboard_get;
  // The files the system clipboard names (a file manager's copy), in order; empty when it names
  // none or cannot be asked. A paste takes the first that is an image over the clipboard's own
  // image.
  std::function<std::vector<std::string>()> clipboard_files;
  std::function<corvanthel_base::Expected<void, UiError>(std::uint32_t width, std::uint32_t height,
                                                         const std::vector<std::uint8_t>& rgba)>
      clipboard_put;
  // Whether another program holds the system clipboard, which may be an image: asked each frame
  // the paste commands' state is shown, so it must be cheap; the paste itself finds out.
  std::function<bool()> clipboard_held_elsewhere;
  // Opens an address or path with the system: the failure known at once; one found later comes
  // as a `system_event::LaunchFailed`.
  std::function<corvanthel_base::Expected<void, UiError>(std::string_view address)> open_address;
  std::shared_ptr<OpenedFiles> opened_files;
  // The events received since the last call.
  std::function<std::vector<SystemEvent>()> system_events;
  // The pointer position in window points.
  std::function<std::optional<std::array<float, 2>>(corvanthel_uikit::Context&)> cursor_position;
  // The folder of the recent-file thumbnails.
  std::optional<std::string> thumbnail_folder;
  // The Filter Gallery's thumbnail cache file; none without a data directory.
  std::optional<std::string> gallery_thumbnails;
  // Starts reading the connected displays and their colour profiles on a worker: the channel
  // that delivers exactly one reading, or none when nothing can be read.
  std::function<std::optional<corvanthel_base::Receiver<corvanthel_engine::DisplayReading>>()>
      display_reader;
};

}  // namespace corvanthel_ui
