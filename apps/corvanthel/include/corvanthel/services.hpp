// The platform services the interface reaches the system through: import and export through the
// front door, the open and save panels (the desktop portal's file chooser over the session bus,
// else a `zenity` or `kdialog` subprocess; the interface shows its own panel when none of them
// can start), atomic writes, PNG encoding,
// opening URLs and files with `xdg-open`, the preferences file, appending text, and for
// automation the workspace's file access and command gate. Clipboard images are the X
// clipboard's (x11_clipboard.hpp), which start-up connects.
//
// Threads: the members are called on the UI thread; the panels block it until they close.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_automation/workspace.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/file_panel.hpp"

namespace corvanthel_doc {
struct Document;
}
namespace corvanthel_io {
struct ImportResult;
struct ExportResult;
struct ExportOptions;
}  // namespace corvanthel_io
namespace corvanthel_format::atomic {
class AtomicFs;
}

namespace corvanthel::services {

using Bytes = std::vector<std::uint8_t>;

// The panels' filters belong to the interface, which shows them in its own panel too.
using corvanthel_ui::file_panel::Filter;
using corvanthel_ui::file_panel::open_filters;
using corvanthel_ui::file_panel::save_filters;
using corvanthel_ui::file_panel::suggested_name;

// The arguments (after the program name) of a zenity file panel.
[[nodiscard]] std::vector<std::string> zenity_open_args(const std::vector<Filter>& filters,
                                                        bool multiple);
[[nodiscard]] std::vector<std::string> zenity_save_args(std::string_view suggested);
// The same of a kdialog file panel.
[[nodiscard]] std::vector<std::string> kdialog_open_args(const std::vector<Filter>& filters,
                                                         bool multiple);
[[nodiscard]] std::vector<std::string> kdialog_save_args(std::string_view suggested);

// Runs `program` (looked up on PATH) with `args`, standard input connected to nothing;
// its standard output, or the failure's text. `status` receives the exit status and `errors`,
// when given, what it wrote to its standard error (else that goes nowhere).
[[nodiscard]] corvanthel_base::Expected<std::string, std::string> run_captured(
    const std::string& program, const std::vector<std::string>& args, int& status,
    std::string* errors = nullptr);

// `run_captured` for a file panel program, which waits for a person: the program runs in a
// process group of its own, and `end_panel_programs` ends it (and what it started).
[[nodiscard]] corvanthel_base::Expected<std::string, std::string> run_panel_program(
    const std::string& program, const std::vector<std::string>& args, int& status,
    std::string* errors);

// Ends the file panels still open, for good: every panel program is stopped with its process
// group, a portal request waiting for its answer gives up, and no panel starts afterwards. For
// the program's end, when a panel a person left open must not hold it up. Any thread.
void end_panel_programs();
// Whether `end_panel_programs` has been called.
[[nodiscard]] bool panels_ended();

// The desktop's launcher (xdg-open) may wait for the program it starts, so it runs on a thread
// of its own: `open_external` answers at once, with the failure known then (no launcher
// installed). The targets whose launcher failed afterwards are kept, each with why, until taken;
// `on_launch_failed` (any thread; the window wakes its frame) is told of each.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> take_launch_failures();
void on_launch_failed(std::function<void()> wake);

// The path a "file://" address names (percent escapes decoded); none for another address.
[[nodiscard]] std::optional<std::string> path_of_file_uri(std::string_view uri);

// What a file panel is asked to show.
struct PanelRequest {
  enum class Kind : std::uint8_t { Open, OpenMany, Save };
  Kind kind = Kind::Open;
  std::string title;
  std::vector<Filter> filters;  // the first is chosen at start
  std::string suggested;        // a save's suggested file name
};

namespace panel_outcome {
// The user chose these paths.
struct Chosen {
  std::vector<std::string> paths;
};
// The user closed the panel without a choice.
struct Cancelled {};
// The panel could not start or ended without an answer: the next one is tried.
struct Failed {
  std::string reason;
};
}  // namespace panel_outcome
using PanelOutcome =
    std::variant<panel_outcome::Chosen, panel_outcome::Cancelled, panel_outcome::Failed>;

// One of the system's file panels: its name and how it is shown.
struct PanelStage {
  std::string name;
  std::function<PanelOutcome(const PanelRequest&)> show;
};

// The system's panels in the order they are tried: the desktop portal's file chooser when the
// session bus offers one, then `zenity`, then `kdialog` (each found on PATH).
[[nodiscard]] std::vector<PanelStage> system_panels();
[[nodiscard]] PanelOutcome portal_panel(const PanelRequest& request);
[[nodiscard]] PanelOutcome zenity_panel(const PanelRequest& request);
[[nodiscard]] PanelOutcome kdialog_panel(const PanelRequest& request);

// Shows the first panel of `stages` that starts: its choice or its cancel; when none starts,
// the failure naming each one's reason.
[[nodiscard]] corvanthel_base::Expected<std::optional<std::vector<std::string>>, std::string>
show_first(const std::vector<PanelStage>& stages, const PanelRequest& request);

struct Native {
  std::function<corvanthel_base::Expected<corvanthel_io::ImportResult, std::string>(
      std::string_view name, std::span<const std::uint8_t> bytes)>
      import_file;
  std::function<corvanthel_base::Expected<corvanthel_io::ExportResult, std::string>(
      const corvanthel_doc::Document&, std::string_view path, const corvanthel_io::ExportOptions&)>
      export_file;
  std::function<
      std::optional<std::pair<std::string, corvanthel_base::Expected<Bytes, std::string>>>()>
      open_and_read;
  std::function<std::optional<std::string>(std::string_view filter,
                                           const std::vector<std::string>& extensions)>
      pick_file;
  std::function<std::optional<std::vector<std::string>>()> pick_files;
  std::function<std::optional<std::string>(std::string_view suggested)> save_panel;
  // Why the last panel member gave nothing though nobody cancelled: none of the panels could
  // start. Taken once.
  std::function<std::optional<std::string>()> panel_failure;
  std::function<std::optional<std::string>(std::string_view path, const Bytes&)> write_file;
  // Saves the document as the PSD or PSB file at `path` by `save_streamed` on the real file
  // system.
  std::function<corvanthel_base::Expected<std::vector<std::string>, std::string>(
      const corvanthel_doc::Document&, std::string_view path, const corvanthel_io::ExportOptions&)>
      save_layered;
  std::function<corvanthel_base::Expected<Bytes, std::string>(
      std::uint32_t width, std::uint32_t height, const Bytes& rgba)>
      encode_png;
  std::function<std::optional<std::string>(std::string_view target)> open_external;
  std::function<std::optional<std::string>()> read_preferences;
  std::function<std::optional<std::string>(std::string_view text)> write_preferences;
  std::function<std::optional<std::string>(std::string_view path, std::string_view text)>
      append_text;
  // Present only with automation.
  std::function<corvanthel_base::Expected<std::pair<std::string, Bytes>, std::string>(
      std::string_view path)>
      workspace_read;
  std::function<std::optional<std::string>(std::string_view path, const Bytes&)> workspace_write;
  std::function<std::optional<std::string>(std::string_view id,
                                           const corvanthel_base::json::Value&)>
      authorize_command;
};

// The RGBA bytes as a PNG file.
[[nodiscard]] corvanthel_base::Expected<Bytes, std::string> encode_png_rgba(std::uint32_t width,
                                                                            std::uint32_t height,
                                                                            const Bytes& rgba);

// The text of the preferences file at `path`; none when it is not a regular file that can be
// read whole (a folder or a FIFO in its place among them) or its bytes are not UTF-8.
[[nodiscard]] std::optional<std::string> read_preferences_file(const std::filesystem::path& path);

// Reads the lens database file at `path` on each call; a file that cannot be read gives nothing
// and a diagnostic line naming it.
[[nodiscard]] std::function<std::optional<Bytes>()> lens_loader(std::filesystem::path path);
// Installs the lens loader for "lensfun/lens-database.json" in the resources folder.
void register_lens_profiles(const std::filesystem::path& resources);

// Saves the document as the PSD or PSB file at `path` through `fs`: the file is made straight
// into a temporary file beside the target, never held whole in memory, and renamed over the
// target once it is whole. The same bytes as `corvanthel_io::export_` gives, and its notices; on
// failure the error's text, the temporary file removed and the target as it was.
[[nodiscard]] corvanthel_base::Expected<std::vector<std::string>, std::string> save_streamed(
    corvanthel_format::atomic::AtomicFs& fs, const corvanthel_doc::Document& document,
    std::string_view path, const corvanthel_io::ExportOptions& options);

// The members for this system; the workspace members only when `workspace` is given. The panel
// members show the first of `panels` that starts.
[[nodiscard]] Native native(
    const std::optional<corvanthel_automation::AuthorizedWorkspace>& workspace,
    std::vector<PanelStage> panels = system_panels());

}  // namespace corvanthel::services
