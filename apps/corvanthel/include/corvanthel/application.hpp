// The running application as start-up assembles it: the interface's application object (which
// owns the engine session), the automation workspace and its command gate, and the receiving end
// of the control server's requests. Each frame hands the waiting requests to the interface's
// control bridge, which answers them on the UI thread.
//
// Threads: everything here belongs to the UI thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "corvanthel/creator.hpp"
#include "corvanthel/monitor_profile.hpp"
#include "corvanthel/recovery.hpp"
#include "corvanthel_automation/control_server.hpp"
#include "corvanthel_automation/workspace.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/preset_store/opening.hpp"

namespace corvanthel_engine {
class Session;
}
namespace corvanthel_ui {
class Frontend;
struct AdapterDescription;
}  // namespace corvanthel_ui
namespace corvanthel_uikit {
class Context;
struct RawInput;
struct FullOutput;
}  // namespace corvanthel_uikit

namespace corvanthel {

struct AppOptions {
  // The data directory: the recent-file thumbnails go to its "recent-thumbs".
  std::optional<std::filesystem::path> data_dir{};
  // Files open in background jobs (else at once, on the UI thread).
  bool background_jobs = false;
  // The brush presets and actions opening from the data directory's "Presets"; none without a
  // data directory.
  std::optional<corvanthel_engine::preset_store::Opening> presets{};
};

class Application {
 public:
  // `workspace` is present when automation is configured; the session's commands then pass its
  // gate. The documents that `recovery` recovers are reopened, bound to their recovery entries,
  // when the preferences ask for it.
  // The interface reaches the system through the platform services (`services::native`).
  Application(std::optional<corvanthel_automation::AuthorizedWorkspace> workspace,
              recovery::Members recovery, AppOptions options = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The control server's requests, and its snapshot of the session inspection, which the
  // interface keeps up to date.
  void set_control(
      corvanthel_automation::control_server::RequestReceiver requests,
      std::shared_ptr<corvanthel_automation::control_server::InspectSnapshot> snapshot = nullptr);

  // One frame: the waiting control requests go to the bridge, then the interface runs its frame
  // on `ctx` with `input`.
  corvanthel_uikit::FullOutput frame(corvanthel_uikit::Context& ctx,
                                     corvanthel_uikit::RawInput input);

  // The first display-profile reading, started before the window: waits at most `wait` for its
  // answer and hands it to the interface, which otherwise takes it on a later frame.
  void set_display_reader(corvanthel_base::Receiver<monitor_profile::Reading> reader,
                          std::chrono::milliseconds wait);

  // Records the GPU status in the interface: the backend preference and choice, the fall-back
  // text, the window's adapter (the canvas adopting it when `status` says so), the notice drawn
  // while the canvas is on the CPU, and the time the guarded GPU start took.
  void apply_gpu(const creator::GpuStatus& status,
                 const std::optional<corvanthel_ui::AdapterDescription>& adapter,
                 double startup_ms);

  [[nodiscard]] bool quit_requested() const;
  [[nodiscard]] corvanthel_engine::Session& session();
  [[nodiscard]] corvanthel_ui::Frontend& ui() { return *app_; }

 private:
  void pass_requests();

  std::optional<corvanthel_automation::AuthorizedWorkspace> workspace_;
  recovery::Members recovery_;
  std::unique_ptr<corvanthel_ui::Frontend> app_;
  std::optional<corvanthel_automation::control_server::RequestReceiver> requests_;
  // The sending end of the bridge's request channel, whose receiver the application object holds.
  std::optional<corvanthel_base::Sender<corvanthel_automation::control_server::ControlRequest>>
      bridge_;
};

}  // namespace corvanthel
