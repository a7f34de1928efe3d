// The running application as start-up assembles it: the engine session, the automation
// workspace and its command gate, and the receiving end of the control server's requests, which
// every frame drains and answers on the UI thread.
//
// Threads: everything here belongs to the UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "corvanthel/monitor_profile.hpp"
#include "corvanthel/recovery.hpp"
#include "corvanthel_automation/control_server.hpp"
#include "corvanthel_automation/workspace.hpp"
#include "corvanthel_base/json.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel {

class Application {
 public:
  // `workspace` is present when automation is configured; the session's commands then pass its
  // gate. The documents that `recovery` recovers are reopened, bound to their recovery entries.
  Application(std::optional<corvanthel_automation::AuthorizedWorkspace> workspace,
              recovery::Members recovery);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void set_control(corvanthel_automation::control_server::RequestReceiver requests);

  // Answers every control request that is waiting; false once the application was asked to quit.
  bool drain_control();
  // One request's reply: {"ok":true,"result":…} or {"ok":false,"error":…}.
  [[nodiscard]] corvanthel_base::json::Value handle(std::string_view method,
                                                    const corvanthel_base::json::Value& params);

  // The display-profile reading: waits at most `wait` for its answer, and otherwise takes it on
  // a later frame.
  void set_display_reader(corvanthel_base::Receiver<monitor_profile::Reading> reader,
                          std::chrono::milliseconds wait);
  void poll_displays();
  [[nodiscard]] const std::optional<monitor_profile::Reading>& displays() const {
    return displays_;
  }

  // Why the canvas does not render on the GPU, when it does not.
  void set_gpu_fallback(std::optional<std::string> text) { gpu_fallback_ = std::move(text); }
  [[nodiscard]] const std::optional<std::string>& gpu_fallback() const { return gpu_fallback_; }

  [[nodiscard]] bool quit_requested() const { return quit_; }
  [[nodiscard]] corvanthel_engine::Session& session() { return *session_; }

 private:
  std::unique_ptr<corvanthel_engine::Session> session_;
  std::optional<corvanthel_automation::AuthorizedWorkspace> workspace_;
  recovery::Members recovery_;
  std::optional<corvanthel_automation::control_server::RequestReceiver> requests_;
  std::optional<corvanthel_base::Receiver<monitor_profile::Reading>> display_reader_;
  std::optional<monitor_profile::Reading> displays_;
  std::optional<std::string> gpu_fallback_;
  bool quit_ = false;
};

}  // namespace corvanthel
