/*
 * Joins the platform services, the crash-recovery store and the automation workspace to one
 * interface frontend, and drives that frontend frame by frame. The constructor builds the engine
 * session and the record of callbacks, then moves both into the frontend. GPU status, display
 * readings and the control channel are handed in afterwards by separate calls. Each frame first
 * passes on the waiting control requests and then runs the frontend. The callbacks wrapped here
 * turn a service's failure text into an interface error with a code.
 */
#include "corvanthel/application.hpp"

#include <fmt/format.h>

#include "corvanthel/services.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/frontend.hpp"
#include "corvanthel_ui/monitor_status.hpp"
#include "corvanthel_ui/perf.hpp"
#include "corvanthel_ui/save_losses.hpp"
#include "corvanthel_ui/services.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel {

namespace json = corvanthel_base::json;
namespace engine = corvanthel_engine;
using corvanthel_automation::AuthorizedWorkspace;

namespace {

// A platform service's failure as the interface takes it, with the platform's text.
std::unexpected<corvanthel_ui::UiError> failure(corvanthel_ui::UiErrorCode code, std::string text) {
  // An unexpected value converts to an Expected of whichever value type the caller returns, so
  // this one helper serves callbacks with different results.
  return std::unexpected(corvanthel_ui::UiError{code, std::move(text)});
}

// The interface's platform callbacks over the platform services record: the import and export
// front door, atomic writes, the save panel, PNG encoding for screenshots, opening addresses,
// the recent-file thumbnails, and for automation the workspace's file access and command gate.
// Clipboard images come from start-up, which connects the X clipboard.
corvanthel_ui::Services ui_services(const services::Native& native,
                                    const std::optional<AuthorizedWorkspace>& workspace,
                                    const std::optional<std::filesystem::path>& data_dir,
                                    const recovery::Members& recovery) {
  // Lambdas that use `native` or `recovery` capture copies of the functions they call, not
  // references to the records, so the result may outlive this function's arguments.
  corvanthel_ui::Services s;
  s.png_encoder = [encode = native.encode_png](std::uint32_t width, std::uint32_t height,
                                               const std::vector<std::uint8_t>& rgba)
      -> corvanthel_base::Expected<std::vector<std::uint8_t>, corvanthel_ui::UiError> {
    auto png = encode(width, height, rgba);
    if (!png) return failure(corvanthel_ui::UiErrorCode::File, std::move(png.error()));
    return std::move(*png);
  };
  s.importer = [import = native.import_file](std::string_view name,
                                             std::span<const std::uint8_t> bytes)
      -> corvanthel_base::Expected<corvanthel_ui::ImportedDocument, corvanthel_ui::UiError> {
    auto imported = import(name, bytes);
    if (!imported) return failure(corvanthel_ui::UiErrorCode::File, std::move(imported.error()));
    return corvanthel_ui::ImportedDocument{std::move(imported->document),
                                           std::move(imported->notices)};
  };
  s.exporter = [export_file = native.export_file](const corvanthel_doc::Document& document,
                                                  std::string_view path,
                                                  const corvanthel_ui::ExportSettings& settings)
      -> corvanthel_base::Expected<corvanthel_ui::ExportedFile, corvanthel_ui::UiError> {
    auto exported = export_file(document, path, corvanthel_ui::export_options(settings));
    if (!exported) return failure(corvanthel_ui::UiErrorCode::File, std::move(exported.error()));
    return corvanthel_ui::ExportedFile{std::move(exported->bytes), std::move(exported->notices)};
  };
  // Wrapped only when the service has it: a lambda around an absent function would make the
  // interface's member look set, and calling it would fail. The same holds for appending text,
  // recovery and autosaving below.
  if (native.save_layered) {
    s.save_layered = [save = native.save_layered](const corvanthel_doc::Document& document,
                                                  std::string_view path,
                                                  const corvanthel_ui::ExportSettings& settings)
        -> corvanthel_base::Expected<std::vector<std::string>, corvanthel_ui::UiError> {
      auto saved = save(document, path, corvanthel_ui::export_options(settings));
      if (!saved) return failure(corvanthel_ui::UiErrorCode::File, std::move(saved.error()));
      return std::move(*saved);
    };
  }
  s.write_file = [write = native.write_file](std::string_view path,
                                             const std::vector<std::uint8_t>& bytes)
      -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    // The service answers with an optional error text, so a value here means failure and none
    // means success; the wrapper turns that round into an Expected. The other writers, the address
    // opener and the autosave follow the same pattern.
    if (auto error = write(path, bytes))
      return failure(corvanthel_ui::UiErrorCode::File, std::move(*error));
    return {};
  };
  // Without a data directory there is no preferences file to read or write, and nothing is
  // asked of it.
  if (data_dir) {
    s.prefs_read = native.read_preferences;
    s.prefs_write =
        [write = native.write_preferences](
            std::string_view text) -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
      if (auto error = write(text))
        return failure(corvanthel_ui::UiErrorCode::File, std::move(*error));
      return {};
    };
  }
  if (native.append_text) {
    s.append_text = [append = native.append_text](std::string_view path, std::string_view text)
        -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
      if (auto error = append(path, text))
        return failure(corvanthel_ui::UiErrorCode::File, std::move(*error));
      return {};
    };
  }
  // The crash-recovery store: what it found, adopting and discarding entries, and autosaves.
  if (recovery.recover) {
    s.recovered = [recover = recovery.recover]() {
      std::vector<corvanthel_ui::Recovered> out;
      // The documents are moved out of the list that `recover` returned. Of each entry only the
      // key and the original path go along.
      for (auto& found : recover())
        out.push_back({std::move(found.document), found.entry.info.key,
                       found.entry.info.original_path});
      return out;
    };
  }
  // Passed on unwrapped, so whether they are set follows the recovery record directly.
  s.adopt_recovery = recovery.adopt;
  s.discard_recovery = recovery.discard;
  if (recovery.autosave) {
    s.autosave_doc = [autosave = recovery.autosave](
                         std::shared_ptr<const corvanthel_doc::Document> document,
                         std::uint64_t revision, std::optional<std::string> path)
        -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
      if (auto error = autosave(std::move(document), revision, std::move(path)))
        return failure(corvanthel_ui::UiErrorCode::File, std::move(*error));
      return {};
    };
  }
  s.save_panel = native.save_panel;
  // The system's panels wait for the person: the interface asks them on a worker, and ends
  // them when it goes.
  s.panels_block = true;
  s.end_panels = services::end_panel_programs;
  s.panel_failure = native.panel_failure;
  s.open_panel = native.pick_files;
  s.open_file_panel = [open = native.open_and_read]()
      -> std::optional<std::pair<std::string, corvanthel_base::Expected<std::vector<std::uint8_t>,
                                                                        corvanthel_ui::UiError>>> {
    // Three outcomes stay apart: none when the service returns no choice, a name with bytes when
    // the file was read, and a name with an error when a file was chosen but could not be read.
    auto chosen = open();
    if (!chosen) return std::nullopt;
    // The bytes or the failure are moved into the answer once, whichever it holds.
    corvanthel_base::Expected<std::vector<std::uint8_t>, corvanthel_ui::UiError> read =
        chosen->second
            ? corvanthel_base::Expected<std::vector<std::uint8_t>, corvanthel_ui::UiError>(
                  std::move(*chosen->second))
            : failure(corvanthel_ui::UiErrorCode::File, std::move(chosen->second.error()));
    return std::pair(std::move(chosen->first), std::move(read));
  };
  s.open_address =
      [open = native.open_external](
          std::string_view address) -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    if (auto error = open(address))
      return failure(corvanthel_ui::UiErrorCode::Platform, std::move(*error));
    return {};
  };
  // These paths are only put together here, not created or checked. Without a data directory the
  // three members stay unset.
  if (data_dir) s.thumbnail_folder = (*data_dir / "recent-thumbs").string();
  if (data_dir) s.library_folder = (*data_dir / "libraries").string();
  s.pick_file = native.pick_file;
  if (data_dir) s.gallery_thumbnails = (*data_dir / "filter-gallery-thumbnails.json").string();
  // Each re-read of the displays runs on a worker of its own; the record keeps the last one,
  // which a later read (started only after the earlier one answered) or the end of the
  // application stops and joins.
  s.display_reader = [worker = std::make_shared<std::optional<monitor_profile::Worker>>()]()
      -> std::optional<corvanthel_base::Receiver<engine::DisplayReading>> {
    // The detection comes in two halves with different owners: the worker stays in the slot, the
    // receiver for its answer goes to the caller. Dropping the worker at the end of this call
    // would end its lifetime before the answer is read.
    monitor_profile::Detection detection = monitor_profile::detect_async();
    worker->reset();
    worker->emplace(std::move(detection.worker));
    return std::move(detection.answer);
  };
  // Everything below belongs to automation. Without a workspace the folders, the authority
  // callbacks and the command gates keep their defaults.
  if (!workspace) return s;
  s.automation_read_folder = workspace->read_folder;
  s.automation_write_folder = workspace->write_folder;
  s.read_authority = [read = native.workspace_read](std::string_view path)
      -> corvanthel_base::Expected<std::pair<std::string, std::vector<std::uint8_t>>,
                                   corvanthel_ui::UiError> {
    // The pair's first half is the path as the caller asked for it; of what the service returned
    // only the bytes are used. Failures here and in the write below carry the code Refused, not
    // File.
    auto got = read(path);
    if (!got) return failure(corvanthel_ui::UiErrorCode::Refused, std::move(got.error()));
    return std::pair(std::string(path), std::move(got->second));
  };
  s.write_authority = [write = native.workspace_write](std::string_view path,
                                                       const std::vector<std::uint8_t>& bytes)
      -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    if (auto error = write(path, bytes))
      return failure(corvanthel_ui::UiErrorCode::Refused, std::move(*error));
    return {};
  };
  // Every id an automation client names (a method's command, a menu or palette entry its input
  // reaches, a dialog's command) is asked about before it is looked up, so that the interface's
  // own file ids are refused like the engine's.
  s.ui_command_gate = native.authorize_command;
  // The same function that the constructor installs as the session's `authorize`, so the
  // interface's check and the engine's own give the same verdict on a step.
  s.engine_command_gate = corvanthel_automation::workspace::authorize_desktop_engine_step;
  s.ambient_refusal = [](std::string_view id) {
    return corvanthel_automation::workspace::refusal_text(id);
  };
  return s;
}

}  // namespace

Application::Application(std::optional<AuthorizedWorkspace> workspace, recovery::Members recovery,
                         AppOptions options)
    : workspace_(std::move(workspace)), recovery_(std::move(recovery)) {
  // The gate must be set before the session is moved into the frontend. `workspace_` and
  // `recovery_` are already initialised at this point, and the callbacks are built from these
  // members, not from the moved-from parameters.
  engine::Session session;
  if (workspace_)
    session.authorize = corvanthel_automation::workspace::authorize_desktop_engine_step;
  // The interface loads the preferences and, when they ask for it, reopens the recovered
  // documents.
  app_ = std::make_unique<corvanthel_ui::Frontend>(
      std::move(session),
      ui_services(services::native(workspace_), workspace_, options.data_dir, recovery_));
  app_->set_background_jobs(options.background_jobs);
  if (options.presets) app_->set_preset_store(std::move(*options.presets));
}

// Defined in this file because destroying the frontend needs its complete type, which the includes
// above provide.
Application::~Application() = default;

engine::Session& Application::session() { return app_->session(); }

bool Application::quit_requested() const { return app_->quit_requested(); }

void Application::set_control(
    corvanthel_automation::control_server::RequestReceiver requests,
    std::shared_ptr<corvanthel_automation::control_server::InspectSnapshot> snapshot) {
  // Requests travel in two stages: the server's receiver stays here, and a second channel leads to
  // the frontend, which gets only that channel's receiving end. `pass_requests` is the link
  // between them, so nothing arrives unless `frame` keeps being called.
  requests_.emplace(std::move(requests));
  auto [tx, rx] = corvanthel_base::channel<corvanthel_automation::control_server::ControlRequest>();
  bridge_.emplace(std::move(tx));
  app_->set_control(std::move(rx), std::move(snapshot));
}

void Application::apply_gpu(const creator::GpuStatus& status,
                            const std::optional<corvanthel_ui::AdapterDescription>& adapter,
                            double startup_ms) {
  auto& info = app_->perf().gpu_info;
  info.preference = status.preference;
  info.selected = status.selected;
  info.fallback = status.fallback;
  // The canvas is recorded as "cpu" before any adapter is handed over.
  info.canvas = "cpu";
  if (adapter) {
    info.set_adapter(*adapter);
    // An adapter may be present without being adopted: with a software device, for example, its
    // description is recorded but `set_gpu` is not called.
    if (status.adopt_gpu) app_->set_gpu(*adapter);
  }
  app_->set_gpu_fallback_notice(status.cpu_notice);
  app_->perf().span("gpuSentinel", startup_ms);
}

void Application::set_display_reader(corvanthel_base::Receiver<monitor_profile::Reading> reader,
                                     std::chrono::milliseconds wait) {
  // Blocks the caller for at most `wait`. An answer within that time is applied at once.
  auto answer = reader.recv_timeout(wait);
  if (answer) {
    corvanthel_ui::monitor_status::apply(app_->displays(), std::move(*answer));
  } else if (answer.error() == corvanthel_base::RecvError::Disconnected) {
    // The sender is gone, so no answer can come any more; a failure text is applied in its place
    // instead of leaving the frontend to wait for one.
    corvanthel_ui::monitor_status::apply(
        app_->displays(), monitor_profile::Reading(
                              std::string("the display profile reader stopped without an answer")));
  } else {
    // Only the time ran out. The receiver moves to the frontend, so a slow reader delays start-up
    // by no more than `wait` and its answer is still picked up later.
    app_->await_displays(std::move(reader));
  }
}

void Application::pass_requests() {
  // Both are set together by `set_control`; without a control port this returns at once.
  if (!requests_ || !bridge_) return;
  // Takes what is waiting without blocking, in order of arrival. An empty queue and a closed one
  // both end the loop, so a server that has stopped does not hold up the frame.
  for (;;) {
    auto request = requests_->try_recv();
    if (!request) break;
    (void)bridge_->send(std::move(*request));
  }
}

corvanthel_uikit::FullOutput Application::frame(corvanthel_uikit::Context& ctx,
                                                corvanthel_uikit::RawInput input) {
  // Passing the requests first lets this frame already see those that arrived since the last one.
  pass_requests();
  return app_->frame(ctx, std::move(input));
}

}  // namespace corvanthel
