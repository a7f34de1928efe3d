// The GPU's health while the program runs: a fault recorded on the GPU canvas's device switches
// the canvas to the CPU path for the rest of the run and shows the fall-back window, whose
// answer goes into the preferences (the System Info lines and JSON are the dialogs'); and the
// control method that rehearses a device loss. Interface thread only.
#pragma once

#include <string>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_gpu/health.hpp"
#include "corvanthel_ui/control.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "dialogs/system_info.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui {

namespace gpu_status {

// Falls back when the GPU canvas's device has recorded a fault. Every frame, twice.
void check(const CanvasContext& c, corvanthel_uikit::Context& ctx);
// Takes the GPU canvas out and releases it, empties the CPU texture cache, and records the
// fault in the status records, the fall-back notice and the status line. Nothing without a
// GPU canvas.
void fall_back(const CanvasContext& c, const corvanthel_gpu::health::Fault& fault);
// The "Switched to CPU rendering" window while the fall-back notice is present, and the
// preference its buttons write.
void show_fallback(const PrefsContext& c, corvanthel_uikit::Context& ctx);
// The preference "Keep Using CPU" (`retry` false) or "Retry GPU" (`retry` true) sets and writes
// to the preferences file, and what follows: the notice closes and a retry posts its notice. A
// failure of the command or of the write keeps the window and is reported.
void choose(const PrefsContext& c, bool retry);

// "ui.gpu.simulateLoss": records a loss (or with "error" true an error) on the GPU canvas's
// device and checks at once.
ControlOutcome simulate_loss(CorvanthelApp& app, corvanthel_uikit::Context& ctx,
                             const corvanthel_base::json::Value& params, bool wait);

}  // namespace gpu_status
}  // namespace corvanthel_ui
