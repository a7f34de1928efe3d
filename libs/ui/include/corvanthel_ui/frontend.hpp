// The interface as the executable starts and drives it: the application object behind a
// pointer, with the few settings start-up makes and the frame. The rest of the interface stays
// inside the library. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_automation/control_server.hpp"
#include "corvanthel_base/channel.hpp"
#include "corvanthel_engine/displays.hpp"
#include "corvanthel_engine/preset_store/opening.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/pen_sample.hpp"
#include "corvanthel_ui/perf.hpp"
#include "corvanthel_ui/services.hpp"
#include "corvanthel_ui/stock.hpp"

namespace corvanthel_engine {
class Session;
}
namespace corvanthel_uikit {
class Context;
struct RawInput;
struct FullOutput;
}  // namespace corvanthel_uikit

namespace corvanthel_ui {

struct DisplayContext;

namespace gpu_canvas {
struct RenderState;
}

class Frontend {
 public:
  // Builds the application object over the engine and the services.
  Frontend(corvanthel_engine::Session engine, Services services);
  ~Frontend();
  Frontend(const Frontend&) = delete;
  Frontend& operator=(const Frontend&) = delete;

  // The application object's interface part and what reads the displays again, for the
  // interface functions that take them (notices, displays).
  [[nodiscard]] AppInterface& interface_part();
  [[nodiscard]] DisplayContext displays();
  [[nodiscard]] corvanthel_engine::Session& session();

  // Files open in background jobs (else at once, on the interface thread).
  void set_background_jobs(bool on);
  // The receiving end of the control server's requests, and where the session inspection that
  // the server answers by itself is published (none: the server asks for it like the rest).
  void set_control(
      corvanthel_base::Receiver<corvanthel_automation::control_server::ControlRequest> requests,
      std::shared_ptr<corvanthel_automation::control_server::InspectSnapshot> snapshot = nullptr);
  // The stock preset libraries to import and decode.
  void set_stock_libraries(std::vector<stock::Library> libraries);
  // The folder of the stock colour lookup files.
  void set_stock_lut_folder(std::optional<std::string> folder);
  // The brush presets and actions opening on their worker thread: attached to the session in the
  // frame they arrive, and written back after every command from then on.
  void set_preset_store(corvanthel_engine::preset_store::Opening opening);
  // Where the window system says the pointer is.
  void set_cursor_position(
      std::function<std::optional<std::array<float, 2>>(corvanthel_uikit::Context&)> position);
  // The tablet's newest pen sample, or none when no pen is in use: what painting reads next.
  void set_pen_sample(std::optional<canvas::PenSample> sample);
  // The events the system delivered since the last call (files opened from the desktop): the
  // frame drains them.
  void set_system_events(std::function<std::vector<SystemEvent>()> drain);
  // The system clipboard's image and the files it names: read before a paste, the image
  // written after a copy; and whether another program holds the clipboard.
  void set_clipboard(decltype(Services::clipboard_get) get,
                     decltype(Services::clipboard_files) files,
                     decltype(Services::clipboard_put) put, std::function<bool()> held_elsewhere);
  // The display reading still running at start-up: a later frame takes its answer.
  void await_displays(corvanthel_base::Receiver<corvanthel_engine::DisplayReading> reader);

  // The rendering path and its timings, as System Info and the snapshot report them.
  [[nodiscard]] Perf& perf();
  // The notice drawn over the window while the canvas is on the CPU.
  void set_gpu_fallback_notice(std::optional<std::string> notice);
  // Records the GPU adapter and says the canvas runs on the GPU; with the window renderer's
  // render state it also builds the GPU canvas that draws the documents.
  void set_gpu(const AdapterDescription& adapter);
  void set_gpu(const AdapterDescription& adapter, const gpu_canvas::RenderState& render);
  // The adapter the canvas adopted, if any.
  [[nodiscard]] const std::optional<AdapterDescription>& gpu_adapter() const;

  // Opens each path in order, reporting failures; gives the number opened.
  std::size_t open_paths(const std::vector<std::string>& paths);

  // Control requests dispatched since the start: a frame served automation when it moved.
  [[nodiscard]] std::uint64_t control_dispatched() const;
  [[nodiscard]] bool quit_requested() const;
  // One whole frame: the raw-input hook, then the toolkit frame with the logic and the drawing.
  corvanthel_uikit::FullOutput frame(corvanthel_uikit::Context& ctx,
                                     corvanthel_uikit::RawInput input);

 private:
  std::unique_ptr<CorvanthelApp> app_;
};

}  // namespace corvanthel_ui
