// The system file panels on a worker thread, and the application's side of them: starting one
// for a person, and carrying its answer on in a later frame.
#include "corvanthel_ui/system_panels.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui {

struct PanelWorker::Shared {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<PanelOutcome> outcome;
  bool done = false;
};

PanelWorker::PanelWorker(std::function<PanelOutcome()> call, std::function<void()> end)
    : shared_(std::make_shared<Shared>()), end_(std::move(end)) {
  thread_ = std::thread([shared = shared_, call = std::move(call)] {
    PanelOutcome outcome = call();
    const std::lock_guard lock(shared->mutex);
    shared->outcome = std::move(outcome);
    shared->done = true;
    shared->ended.notify_all();
  });
}

PanelWorker::~PanelWorker() {
  std::unique_lock lock(shared_->mutex);
  if (!shared_->done) {
    lock.unlock();
    if (end_) end_();
    lock.lock();
    // A panel program ends at once when it is stopped; a call that still runs after this is
    // left behind (it holds nothing of the interface's).
    shared_->ended.wait_for(lock, std::chrono::seconds(2), [&] { return shared_->done; });
  }
  const bool done = shared_->done;
  lock.unlock();
  if (done)
    thread_.join();
  else
    thread_.detach();
}

std::optional<PanelOutcome> PanelWorker::take() {
  const std::lock_guard lock(shared_->mutex);
  if (!shared_->done) return std::nullopt;
  return std::exchange(shared_->outcome, std::nullopt);
}

bool CorvanthelApp::start_panel(const file_panel::Request& own, PanelAnswer answer) {
  if (!services.panels_block) return false;
  // The panel is modal to the person: while one is open, input that would open another is
  // ignored (the frames and the control requests go on).
  if (pending_panel) return true;
  const SystemPanels& raw = system_panels;
  std::function<PanelOutcome()> call;
  const auto failure = [failed = raw.panel_failure]() -> std::optional<std::string> {
    return failed ? failed() : std::nullopt;
  };
  if (std::holds_alternative<FileBytesAnswer>(answer)) {
    if (!raw.open_file_panel) return false;
    call = [open = raw.open_file_panel, failure] {
      PanelOutcome out;
      if (auto chosen = open()) {
        out.paths = std::vector<std::string>{std::move(chosen->first)};
        out.bytes = std::move(chosen->second);
      } else {
        out.failure = failure();
      }
      return out;
    };
  } else if (own.mode == file_panel::Mode::Save) {
    if (!raw.save_panel) return false;
    call = [save = raw.save_panel, suggested = own.suggested, failure] {
      PanelOutcome out;
      if (auto chosen = save(suggested))
        out.paths = std::vector<std::string>{std::move(*chosen)};
      else
        out.failure = failure();
      return out;
    };
  } else if (own.mode == file_panel::Mode::OpenMany) {
    if (!raw.open_panel) return false;
    call = [open = raw.open_panel, failure] {
      PanelOutcome out;
      out.paths = open();
      if (!out.paths) out.failure = failure();
      return out;
    };
  } else {
    if (!raw.pick_file) return false;
    std::vector<std::string> extensions;
    for (const file_panel::Filter& f : own.filters)
      extensions.insert(extensions.end(), f.extensions.begin(), f.extensions.end());
    call = [pick = raw.pick_file, title = own.title, extensions, failure] {
      PanelOutcome out;
      if (auto chosen = pick(title, extensions))
        out.paths = std::vector<std::string>{std::move(*chosen)};
      else
        out.failure = failure();
      return out;
    };
  }
  pending_panel.emplace(PendingPanel{
      std::make_unique<PanelWorker>(std::move(call), services.end_panels), own, std::move(answer)});
  return true;
}

void CorvanthelApp::panel_step(corvanthel_uikit::Context& ctx) {
  if (!pending_panel) return;
  std::optional<PanelOutcome> outcome = pending_panel->worker->take();
  if (!outcome) {
    // Nothing wakes the window when the panel answers: it looks again a few times a second.
    ctx.request_repaint_after(0.1);
    return;
  }
  PendingPanel done = std::move(*pending_panel);
  pending_panel.reset();
  done.worker.reset();
  // The answer is the person's: what it carries on with is theirs, whatever this frame serves.
  const PersonScope person(*this, ui_state);
  const DialogContext c(*this);
  if (outcome->paths && !outcome->paths->empty()) {
    if (auto* read = std::get_if<FileBytesAnswer>(&done.answer)) {
      corvanthel_base::Expected<std::pair<std::string, std::vector<std::uint8_t>>, UiError> got =
          std::unexpected(UiError{UiErrorCode::File, "no file"});
      if (outcome->bytes && *outcome->bytes)
        got = std::pair{outcome->paths->front(), std::move(**outcome->bytes)};
      else if (outcome->bytes)
        got = std::unexpected(outcome->bytes->error());
      const CommandResult result = (*read)(c, std::move(got));
      if (!result && result.error().message != "cancelled") failed(result.error().message);
      return;
    }
    const CommandResult result =
        std::get<FilePanelAnswer>(done.answer)(c, std::move(*outcome->paths));
    if (!result && result.error().message != "cancelled") failed(result.error().message);
    return;
  }
  if (!outcome->failure) return;  // cancelled
  // No system panel could start: the program's own stands in, with the same continuation.
  ui_state.status = *outcome->failure;
  ui_state.status_error = false;
  FilePanelAnswer paths_answer;
  if (auto* read = std::get_if<FileBytesAnswer>(&done.answer)) {
    paths_answer = [read = std::move(*read)](const DialogContext& again,
                                             std::vector<std::string> paths) -> CommandResult {
      return read(again, file_panel::read_chosen(paths.front()));
    };
  } else {
    paths_answer = std::move(std::get<FilePanelAnswer>(done.answer));
  }
  (void)file_panel::open(c, std::move(done.own), std::move(paths_answer));
}

}  // namespace corvanthel_ui
