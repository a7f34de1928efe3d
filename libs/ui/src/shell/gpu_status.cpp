// GPU faults at run time and the CPU fall-back window.
#include "shell/gpu_status.hpp"

#include <cstdio>

#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::gpu_status {

namespace ui = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_gpu::health::Fault;

namespace {

// Reads the language from the preferences on each call and holds nothing, so a changed preference
// shows the next time the text is drawn.
std::string tr(const AppDocuments& docs, std::string_view english) {
  return std::string(
      i18n::tr(i18n::Lang::from_pref(docs.engine.prefs.interface.language), english));
}

}  // namespace

// A second call in the same frame costs nothing after a fall-back: fall_back() has emptied the
// canvas pointer, so the first test returns. The repaint is requested because the frame being
// built may already have drawn from the old canvas.
void check(const CanvasContext& c, ui::Context& ctx) {
  if (!c.canvas.gpu_canvas) return;
  if (auto fault = c.canvas.gpu_canvas->health().fault()) {
    fall_back(c, *fault);
    ctx.request_repaint();
  }
}

void fall_back(const CanvasContext& c, const Fault& fault) {
  // The canvas is taken out of the shared state before anything else, so whatever runs from here
  // on finds no GPU canvas, and a repeated call returns at the null test. The local pointer keeps
  // the object alive until release() has run.
  std::shared_ptr<gpu_canvas::GpuCanvas> canvas = std::move(c.canvas.gpu_canvas);
  c.canvas.gpu_canvas.reset();
  if (!canvas) return;
  const std::string text = fault.display();
  std::fprintf(stderr, "[error corvanthel_ui::gpu_status] %s; using the CPU renderer for the rest "
               "of the session\n", text.c_str());
  // Released by an explicit call: the pointer is shared, so dropping this one would not destroy
  // the canvas while another holder remains.
  canvas->release();
  c.canvas.cpu_canvas.clear();
  c.canvas.gpu_info.last_refresh = {};
  c.canvas.gpu_info.gpu_fallback = text;
  c.canvas.gpu_info.gpu_info.canvas = "cpu";
  c.canvas.gpu_info.gpu_info.lost = text;
  // This is what opens the window: show_fallback() draws as long as the notice holds a text, and
  // shows that text under Details.
  c.ui.ui_state.gpu_fallback_notice = text;
  c.ui.ui_state.status = fault.kind == Fault::Kind::Error
                             ? "GPU error; using the CPU renderer."
                             : "GPU device was lost; using the CPU renderer.";
  c.ui.ui_state.status_error = true;
}

// The steps run in the order command, file, notice. Either failure returns before the notice is
// reset, so the window stays and the user can press a button again.
void choose(const PrefsContext& c, bool retry) {
  // With `retry` true the mode is "gpu" and useGpu is true; with false they are "cpu" and false.
  // The backend goes to "auto" in both cases, replacing one chosen earlier.
  const json::Value params = json::Object{
      {"values", json::Object{{"performance.renderingMode", retry ? "gpu" : "cpu"},
                              {"performance.useGpu", retry},
                              {"performance.gpuBackend", "auto"}}}};
  // Has to come before the write below, which takes the engine's preferences as they stand after
  // the command.
  const CommandResult result = c.door.run("prefs.set", params);
  if (!result) {
    notices::failed(c.ui.ui_state, result.error().message);
    return;
  }
  // The choice is for the starts to come as well: a window that stayed in the session's
  // preferences alone would ask again at the next start. A failed write keeps the window open.
  if (auto written = prefs_ui::write_prefs(c.ui, c.services, c.docs.engine.prefs_value());
      !written) {
    notices::failed(c.ui.ui_state, written.error());
    return;
  }
  // Only the notice is cleared. A retry does not bring the GPU canvas back here, hence the message
  // about a restart.
  c.ui.ui_state.gpu_fallback_notice.reset();
  if (retry) {
    (void)notices::post(c.ui.ui_state, "GPU retry scheduled",
                        {"Save your work and restart Ondrel to retry GPU acceleration. CPU "
                         "rendering remains active for this session."},
                        false);
  }
}

void show_fallback(const PrefsContext& c, ui::Context& ctx) {
  if (!c.ui.ui_state.gpu_fallback_notice) return;
  // A copy, so the Details text does not depend on the notice, which choose() clears.
  const std::string details = *c.ui.ui_state.gpu_fallback_notice;
  // Set inside the drawing callback and acted on after show() has returned, so the preferences and
  // the notice change only once the window is complete.
  std::optional<widgets::ButtonRole> clicked;
  ui::Window(tr(c.docs, "Switched to CPU rendering"))
      .with_id(ui::Id::from("gpu-fallback"))
      .with_collapsible(false)
      .with_resizable(false)
      .with_default_size({440.0f, 200.0f})
      .show(ctx, [&](ui::Ui& u) {
        u.set_max_width(440.0f);
        u.label(tr(c.docs, "GPU acceleration could not continue. Your documents are unchanged."));
        u.label(tr(c.docs,
                   "Ondrel is using the CPU image compositor. The window may still use your "
                   "graphics adapter."));
        (void)ui::collapsing_header(u, tr(c.docs, "Details"), false,
                                    [&](ui::Ui& body) { body.label(details); });
        u.label(tr(c.docs, "Retry GPU requires a restart. Save your work first."));
        u.add_space(8.0f);
        // The roles tell the two answers apart afterwards: Alternate means retry, the other button
        // means stay on the CPU.
        const widgets::DialogButton buttons[] = {
            {"Keep Using CPU", 150.0f, widgets::ButtonRole::Primary, true},
            {"Retry GPU", 120.0f, widgets::ButtonRole::Alternate, true}};
        clicked = widgets::dialog_buttons(u, buttons);
      });
  // Without a click nothing is chosen, the notice stands and the window is drawn again on the next
  // call.
  if (clicked) choose(c, *clicked == widgets::ButtonRole::Alternate);
}

namespace {

namespace pd = corvanthel_engine::params;

// The request of the simulated loss: "error" simulates a device error rather than a lost device;
// a value that is no flag is refused.
constexpr pd::Decl kLossDecls[] = {
    pd::flag("error", false).refused_as("`error` must be a boolean")};
struct LossRequest {
  bool error = false;
};
// Returns the refusal text, or nothing when the value was accepted. With no value given, `out`
// keeps its default of false; {"error": true} sets it, and {"error": "yes"} is refused.
std::optional<std::string> fill_error(LossRequest& out, const json::Value& params,
                                      const pd::Decl& d) {
  const json::Value* v = pd::value_of(params, d);
  if (v == nullptr) return std::nullopt;
  if (!v->is_bool()) return std::string(d.refusal);
  out.error = v->as_bool();
  return std::nullopt;
}
constexpr pd::Field<LossRequest> kLossFields[] = {pd::field(kLossDecls[0], &fill_error)};

}  // namespace

// Only marks the canvas's health and then goes through check(), so the rehearsal takes the same
// path as a real fault. A refused parameter returns before anything is marked.
ControlOutcome simulate_loss(CorvanthelApp& app, ui::Context& ctx, const json::Value& params,
                             bool) {
  const auto request =
      pd::read_record(params, std::span<const pd::Field<LossRequest>>(kLossFields));
  if (!request) return control::err(request.error());
  const bool error = request->error;
  // Read before check(), which empties the pointer when it falls back. A second rehearsal in the
  // same run therefore answers false.
  const bool was_active = static_cast<bool>(app.gpu_canvas);
  if (was_active) {
    app.gpu_canvas->health().mark(error
                                      ? Fault::error("simulated error (ui.gpu.simulateLoss)")
                                      : Fault::lost("simulated (ui.gpu.simulateLoss)"));
  }
  // Runs before the reply is built, so that "gpuInfo" describes the state after the fall-back.
  check(app, ctx);
  ctx.request_repaint();
  return control::ok(json::Object{{"wasActive", was_active}, {"gpuInfo", app.gpu_info.gpu_info.to_json()}});
}

}  // namespace corvanthel_ui::gpu_status
