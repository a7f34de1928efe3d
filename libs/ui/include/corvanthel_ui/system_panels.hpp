// The system's file panels asked off the interface thread. The platform's panels (a portal, a
// panel program) block until the person answers; asked on the interface thread they would stop
// the window and every automation client with it. So the interface hands the blocking call to a
// worker thread of its own and goes on drawing and serving requests; the answer comes back to
// the interface thread, which carries on with what asked for the panel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_ui/error.hpp"

namespace corvanthel_ui {

// What one system panel call gave: the chosen paths (none when cancelled or when no panel could
// start), the chosen file's bytes for a panel that reads it, and why no panel could start.
struct PanelOutcome {
  std::optional<std::vector<std::string>> paths;
  std::optional<corvanthel_base::Expected<std::vector<std::uint8_t>, UiError>> bytes;
  std::optional<std::string> failure;
};

// One blocking panel call running on a thread of its own. Taking the worker down while the panel
// is still open ends the panel (`end`, which stops the platform's panel programs) and waits a
// moment for the thread; a thread that still does not come back is left to end by itself, so
// that nothing holds up the program's exit.
class PanelWorker {
 public:
  PanelWorker(std::function<PanelOutcome()> call, std::function<void()> end);
  PanelWorker(const PanelWorker&) = delete;
  PanelWorker& operator=(const PanelWorker&) = delete;
  ~PanelWorker();
  // The outcome once the call has returned; none while the panel is open.
  [[nodiscard]] std::optional<PanelOutcome> take();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::function<void()> end_;
};

}  // namespace corvanthel_ui
