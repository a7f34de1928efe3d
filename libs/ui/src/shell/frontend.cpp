/*
 * Wraps the application object in a thin outer class that owns it and forwards to it. The
 * constructor builds it from a session and its services, the setters place callbacks, channels and
 * settings in it, and frame hands it the input and returns its output. Nothing is stored beside
 * it, so the getters read the application's current values.
 */
#include "corvanthel_ui/frontend.hpp"

#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_ui {

Frontend::Frontend(corvanthel_engine::Session engine, Services services)
    : app_(std::make_unique<CorvanthelApp>(std::move(engine), std::move(services))) {}

// Defined here, where the application's type is complete, as the unique_ptr needs it to delete the
// object.
Frontend::~Frontend() = default;

corvanthel_engine::Session& Frontend::session() { return app_->engine; }
AppInterface& Frontend::interface_part() { return *app_; }
DisplayContext Frontend::displays() { return DisplayContext(*app_); }

void Frontend::set_background_jobs(bool on) { app_->background_jobs = on; }

void Frontend::set_control(
    corvanthel_base::Receiver<corvanthel_automation::control_server::ControlRequest> requests,
    std::shared_ptr<corvanthel_automation::control_server::InspectSnapshot> snapshot) {
  // Replaces an earlier receiver, if there was one. The receiver, the snapshot and the cleared
  // publishing mark have to be in place before the session is published in the last step.
  app_->control_rx.emplace(std::move(requests));
  app_->inspect_snapshot = std::move(snapshot);
  app_->inspect_published.reset();
  control::publish_session(*app_);
}

void Frontend::set_preset_store(corvanthel_engine::preset_store::Opening opening) {
  app_->preset_opening.emplace(std::move(opening));
}

void Frontend::set_stock_libraries(std::vector<stock::Library> libraries) {
  // Replaces the whole state, so whatever it held besides the libraries starts afresh.
  stock::state(*app_) = stock::State(std::move(libraries));
}

void Frontend::set_stock_lut_folder(std::optional<std::string> folder) {
  app_->services.stock_lut_folder = std::move(folder);
}

void Frontend::set_cursor_position(
    std::function<std::optional<std::array<float, 2>>(corvanthel_uikit::Context&)> position) {
  app_->services.cursor_position = std::move(position);
}

// None is passed on as well, so the feed also learns that there is no sample.
void Frontend::set_pen_sample(std::optional<canvas::PenSample> sample) {
  app_->gestures.feed.set(sample);
}

void Frontend::set_system_events(std::function<std::vector<SystemEvent>()> drain) {
  app_->services.system_events = std::move(drain);
}

// Sets the four callbacks together, so none from an earlier clipboard stays in use beside the new
// ones.
void Frontend::set_clipboard(decltype(Services::clipboard_get) get,
                             decltype(Services::clipboard_files) files,
                             decltype(Services::clipboard_put) put,
                             std::function<bool()> held_elsewhere) {
  app_->services.clipboard_get = std::move(get);
  app_->services.clipboard_files = std::move(files);
  app_->services.clipboard_put = std::move(put);
  app_->services.clipboard_held_elsewhere = std::move(held_elsewhere);
}

void Frontend::await_displays(corvanthel_base::Receiver<corvanthel_engine::DisplayReading> reader) {
  app_->monitor.reader.emplace(std::move(reader));
}

Perf& Frontend::perf() { return app_->gpu_info; }

void Frontend::set_gpu_fallback_notice(std::optional<std::string> notice) {
  app_->ui_state.gpu_fallback_notice = std::move(notice);
}

void Frontend::set_gpu(const AdapterDescription& adapter) { app_->set_gpu(adapter); }

// Passes the render state on as well; the overload above serves when there is only an adapter to
// describe.
void Frontend::set_gpu(const AdapterDescription& adapter, const gpu_canvas::RenderState& render) {
  app_->set_gpu(adapter, render);
}

const std::optional<AdapterDescription>& Frontend::gpu_adapter() const { return app_->gpu_adapter; }

std::size_t Frontend::open_paths(const std::vector<std::string>& paths) {
  return app_->open_paths(paths);
}

std::uint64_t Frontend::control_dispatched() const { return app_->control_dispatched; }

bool Frontend::quit_requested() const { return app_->quit_requested; }

corvanthel_uikit::FullOutput Frontend::frame(corvanthel_uikit::Context& ctx,
                                             corvanthel_uikit::RawInput input) {
  // The input is moved on, so the caller's value is used up by one frame.
  return app_->frame(ctx, std::move(input));
}

}  // namespace corvanthel_ui
