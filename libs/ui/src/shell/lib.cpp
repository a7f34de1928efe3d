#include "corvanthel_ui/lib.hpp"

#include "corvanthel_ui/adjust_dialog.hpp"
#include "corvanthel_ui/camera_raw_ui.hpp"
#include "corvanthel_ui/color_picker_ui.hpp"
#include "corvanthel_ui/color_range_ui.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/lens_ui.hpp"
#include "corvanthel_ui/tiff_options_ui.hpp"
#include "corvanthel_ui/timeline_ui.hpp"

#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/channels_panel.hpp"
#include "corvanthel_ui/chrome_ui.hpp"
#include "corvanthel_ui/fill_ui.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <set>

#include "canvas_window/tool_dispatch.hpp"
#include "corvanthel_base/read_file.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/prefs_file.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/analysis_ui.hpp"
#include "corvanthel_ui/brush_panel.hpp"
#include "corvanthel_ui/chrome_ui.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/discard_ui.hpp"
#include "corvanthel_ui/dock_column.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_ui/mask_thumbs_ui.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/move_mods.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/opacity_keys.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/palette.hpp"
#include "corvanthel_ui/panel_dialog.hpp"
#include "corvanthel_ui/panels.hpp"
#include "corvanthel_ui/pdf_import_ui.hpp"
#include "corvanthel_ui/recent.hpp"
#include "corvanthel_ui/toolbar.hpp"
#include "corvanthel_ui/type_panels_ui.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_ui/wide_angle_ui.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_vector/path_json.hpp"
#include "menus/shortcut_keys.hpp"
#include "shell/clipboard_files.hpp"
#include "shell/document_area.hpp"
#include "shell/file_open.hpp"
#include "shell/gpu_status.hpp"
#include "shell/home.hpp"
#include "shell/script_events_off.hpp"
#include "tools/tool_row.hpp"
#include "widgets/cjk_fonts.hpp"

namespace corvanthel_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_engine::Session;

namespace {

// What the panels and the canvas show of the documents: the open documents with their
// revisions and which one is active. An edit committed while a frame is drawn (a release on the
// canvas commits its stroke after the panels were drawn) changes it.
struct ShownDocuments {
  std::optional<std::size_t> active;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> revisions;
  bool operator==(const ShownDocuments&) const = default;
};

ShownDocuments shown_documents(const corvanthel_engine::Session& engine) {
  ShownDocuments out{engine.active, {}};
  out.revisions.reserve(engine.documents.size());
  for (const corvanthel_engine::DocState& d : engine.documents)
    out.revisions.emplace_back(d.doc->id.value, d.revision);
  return out;
}


constexpr double kAnimationTime = 0.0;
// Frames a window may take to deliver an image asked of it (a second at 16 ms a frame).
constexpr std::uint64_t kScreenshotFrames = 60;

// Passes the raw input of each frame to the application object before the toolkit digests it.
class InputHook final : public uik::Plugin {
 public:
  explicit InputHook(CorvanthelApp* app) : app_(app) {}
  [[nodiscard]] std::string debug_name() const override { return "corvanthel_ui::InputHook"; }
  void input_hook(uik::Context& ctx, uik::RawInput& input) override {
    if (app_ != nullptr) app_->raw_input_hook(ctx, input);
  }
  CorvanthelApp* app_;
};

// Blanks `withheld` (rectangles in pixels, cut to the image) in an RGBA image: opaque black, as
// a window kept from screen capture shows, with nothing of what it held.
void withhold(std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
              const std::vector<uik::Rect>& withheld) {
  for (const uik::Rect& r : withheld) {
    const auto cut = [](float v, std::uint32_t limit) {
      return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(limit)));
    };
    const std::uint32_t x0 = cut(std::floor(r.min.x), width), x1 = cut(std::ceil(r.max.x), width);
    const std::uint32_t y0 = cut(std::floor(r.min.y), height), y1 = cut(std::ceil(r.max.y), height);
    for (std::uint32_t y = y0; y < y1; ++y) {
      std::uint8_t* row = rgba.data() + (std::size_t{y} * width + x0) * 4;
      for (std::uint32_t x = x0; x < x1; ++x, row += 4) {
        row[0] = row[1] = row[2] = 0;
        row[3] = 255;
      }
    }
  }
}

bool is_release(const uik::Event& e) {
  if (const auto* k = std::get_if<uik::event::KeyEvent>(&e)) return !k->pressed;
  if (const auto* b = std::get_if<uik::event::PointerButtonEvent>(&e)) return !b->pressed;
  return false;
}

// The engine's authorisation hook replaced for one call and restored afterwards.
class HookSwap {
 public:
  HookSwap(Session& engine, const corvanthel_engine::AuthorizeHook& hook, bool active)
      : engine_(engine), active_(active && static_cast<bool>(hook)) {
    if (!active_) return;
    saved_ = std::move(engine.authorize);
    engine.authorize = hook;
  }
  ~HookSwap() {
    if (active_) engine_.authorize = std::move(saved_);
  }
  HookSwap(const HookSwap&) = delete;
  HookSwap& operator=(const HookSwap&) = delete;

 private:
  Session& engine_;
  bool active_;
  corvanthel_engine::AuthorizeHook saved_;
};

void send(const Reply& reply, json::Value value) { (void)reply.send(std::move(value)); }

std::string panic_text(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  } catch (const std::exception& ex) {
    return std::string("internal error: ") + ex.what();
  } catch (...) {
    return "internal error";
  }
}

// Premultiplies an 8-bit colour by its alpha as the thumbnails store it.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
  const unsigned v = unsigned(c) * a + 128;
  return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

}  // namespace

std::uint64_t clipboard_fingerprint(std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::uint8_t>& rgba) {
  std::uint64_t value = (std::uint64_t{width} << 32) | height;
  for (std::size_t i = 0; i < rgba.size(); i += 997) value = std::rotl(value, 5) ^ rgba[i];
  return value;
}

std::uint64_t tile_fingerprint(const corvanthel_raster::Surface& surface) {
  constexpr std::uint64_t kPrime = 0x100000001B3ull;
  const auto& tiles = surface.tiles();
  std::uint64_t value = std::uint64_t{tiles.size()} ^ 0xCBF29CE484222325ull;
  for (const auto& [coord, tile] : tiles) {
    const auto identity = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tile.get()));
    const std::uint64_t place =
        (static_cast<std::uint64_t>(static_cast<std::int64_t>(coord.tx)) << 32) |
        static_cast<std::uint32_t>(coord.ty);
    value = (value ^ identity ^ place) * kPrime;
  }
  return value;
}

namespace {

// Every file panel the interface asks of the platform passes here, whatever road asked for it
// (a command, a menu item, a click, a key, a dialog's confirmation, an action or script): while
// automation is served none opens, the call answers as a cancel would and the refusal waits
// for the request's reply. A panel's choice is a path of anybody's, which only a person may
// make; automation names its files below the workspace's roots instead.
void guard_panels(CorvanthelApp& app) {
  Services& s = app.services;
  app.system_panels = {s.save_panel, s.open_panel, s.open_file_panel, s.pick_file, s.panel_failure};
  if (s.save_panel) {
    s.save_panel = [&app, inner = std::move(s.save_panel)](
                       std::string_view suggested) -> std::optional<std::string> {
      if (app.automation_driven()) {
        (void)app.refuse_panel("file.saveAs");
        return std::nullopt;
      }
      return inner(suggested);
    };
  }
  if (s.open_panel) {
    s.open_panel = [&app,
                    inner = std::move(s.open_panel)]() -> std::optional<std::vector<std::string>> {
      if (app.automation_driven()) {
        (void)app.refuse_panel("file.open");
        return std::nullopt;
      }
      return inner();
    };
  }
  if (s.open_file_panel) {
    s.open_file_panel = [&app, inner = std::move(s.open_file_panel)]()
        -> std::optional<
            std::pair<std::string, corvanthel_base::Expected<std::vector<std::uint8_t>, UiError>>> {
      if (app.automation_driven()) {
        (void)app.refuse_panel("file.open");
        return std::nullopt;
      }
      return inner();
    };
  }
  if (s.pick_file) {
    s.pick_file = [&app, inner = std::move(s.pick_file)](
                      std::string_view title,
                      const std::vector<std::string>& extensions) -> std::optional<std::string> {
      if (app.automation_driven()) {
        (void)app.refuse_panel("file.open");
        return std::nullopt;
      }
      return inner(title, extensions);
    };
  }
  // A refused call started no system panel, so none failed: the program's own panel, which
  // stands in for a failed one, stays closed too.
  if (s.panel_failure) {
    s.panel_failure = [&app, inner = std::move(s.panel_failure)]() -> std::optional<std::string> {
      if (app.automation_driven()) return std::nullopt;
      return inner();
    };
  }
}

}  // namespace

CorvanthelApp::CorvanthelApp(Session engine_in, Services services_in)
    : AppDocuments(std::move(engine_in)), AppServices(std::move(services_in)) {
  guard_panels(*this);
  gallery_thumbs::cache_path(*this) = services.gallery_thumbnails;
  prefs_ui::load(*this);
  corvanthel_engine::automate_cmds::fire_event(engine, "startApplication");
}

void CorvanthelApp::set_gpu(const AdapterDescription& adapter) {
  gpu_adapter = adapter;
  gpu_info.gpu_info.set_adapter(adapter);
  gpu_info.gpu_info.canvas = "gpu";
}

void CorvanthelApp::set_gpu(const AdapterDescription& adapter,
                            const gpu_canvas::RenderState& render) {
  set_gpu(adapter);
  gpu_canvas = std::make_shared<gpu_canvas::GpuCanvas>(
      gpu_canvas::GpuCanvas::with_tile(render, std::nullopt));
  // The new canvas takes the canvas style at the next preferences tick.
  prefs_ui::runtime(*this).applied_style.reset();
}

void CorvanthelApp::setup_context(uik::Context& ctx, ThemeKind theme_kind) {
  theme::set_fonts(ctx, 1.0f);
  cjk_fonts::install_with(ctx, cjk_fonts::Sources::system());
  uik::install_image_loaders(ctx);
  theme::apply(ctx, theme_kind);
}

void CorvanthelApp::set_theme(uik::Context& ctx, ThemeKind kind) {
  ui_state.theme = kind;
  theme::apply(ctx, kind);
  // The canvas makes its checkerboard texture again.
  checker.exists = false;
  checker.texture = {};
}

std::vector<uik::Event> CorvanthelApp::take_synthetic_step() {
  std::vector<uik::Event> step;
  while (!synthetic_events.empty()) {
    uik::Event e = std::move(synthetic_events.front());
    synthetic_events.pop_front();
    const bool release = is_release(e);
    step.push_back(std::move(e));
    if (release) break;
  }
  if (!step.empty()) synthetic_input = true;
  return step;
}

void CorvanthelApp::raw_input_hook(uik::Context& ctx, uik::RawInput& input) {
  // The backend's input is at the screen's native scale; synthetic input is in the interface's
  // own points already.
  prefs_ui::zoom_input(input, prefs_ui::runtime(*this).zoom);
  std::vector<uik::Event> step = take_synthetic_step();
  if (!step.empty()) {
    if (const auto command = file_panel::guarding_panel(ui_state.dialogs)) {
      // A file panel a person opened takes no input from automation: the step is dropped whole,
      // the frame stays the person's, and the request is answered with the gate's refusal, which
      // the status line shows as a refused command.
      step.clear();
      synthetic_input = false;
      std::string refusal = panel_refusal_text(*command);
      ui_state.status = refusal;
      ui_state.status_error = true;
      synthetic_refusal = std::move(refusal);
    }
  }
  for (auto& e : step) input.events.push_back(std::move(e));
  // The frame that carries automation's input serves automation: what it opens is its own.
  if (synthetic_input && !ui_state.automation) ui_state.automation = std::string();
  shortcuts::clipboard_keys(ctx, ctx.memory().text_edit_focused() || ui_state.text_edit.has_value(),
                            input);
}

void CorvanthelApp::attach(uik::Context& ctx) {
  if (!ctx.add_plugin(std::make_shared<InputHook>(this)))
    ctx.with_plugin<InputHook>([this](InputHook& hook) { hook.app_ = this; });
}

uik::FullOutput CorvanthelApp::frame(uik::Context& ctx, uik::RawInput input) {
  attach(ctx);
  return ctx.run(std::move(input), [this](uik::Context& c) {
    logic(c);
    ui(c);
  });
}

void CorvanthelApp::logic(uik::Context& ctx) {
  // Language.
  const auto lang = i18n::Lang::from_pref(engine.prefs.interface.language);
  i18n::CURRENT.store(lang.index().value_or(0));

  // First frame: setup only.
  if (!context_ready) {
    setup_context(ctx, ui_state.theme);
    context_ready = true;
  } else {
    drawing_enabled = true;
  }

  // Timing.
  ++frame_count;
  const double t = ctx.input().time;
  if (t - last_frame_time > 0.0) {
    fps = 0.9f * fps + 0.1f * static_cast<float>(std::min(1.0 / (t - last_frame_time), 240.0));
  }
  last_frame_time = t;

  sync_views();
  gpu_status::check(*this, ctx);
  prefs_ui::tick(*this, ctx);
  panel_step(ctx);
  control_step(ctx);

  // The options bar's commit or cancel of the last frame; a transform whose layer is gone ends
  // without a trace; another tool chosen commits it.
  transform_tool::run_pending(*this);
  if (ui_state.transform) {
    const auto* doc = engine.active_doc();
    if (doc == nullptr || !doc->doc->path_of(corvanthel_doc::LayerId{ui_state.transform->layer}))
      transform_tool::cancel(*this);
    else if (const auto& preview = transform_tool::transform_preview(*this);
             preview && ui_state.tool != preview->tool)
      transform_tool::commit(*this);
  }

  // An open text edit ends when another tool is chosen.
  if (ui_state.text_edit && tools::spec(ui_state.tool).text == tools::TextKind::None)
    type_tool::commit(*this);

  screenshot_step(ctx);
  monitor_status::poll(*this, ctx);
  jobs_ui::tick(*this, ctx);
  jobs_ui::follow_active_step(*this);
  // A panel that could not start and that no own panel stood in for is told.
  file_panel::report_unanswered(*this);

  discard_ui::guard_window_close(*this, ctx);
  // The frame's keys, in their fixed order.
  shortcuts::handle(*this, ctx);

  // Files the system handed over as bytes, taken under their lock and opened in order.
  if (services.opened_files) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    {
      std::lock_guard lock(services.opened_files->mutex);
      files = std::exchange(services.opened_files->files, {});
    }
    for (const auto& [name, bytes] : files) {
      if (auto opened = open_bytes(name, bytes); !opened)
        failed("Couldn't open " + name + ": " + opened.error().message);
    }
  }

  if (services.system_events) {
    for (const auto& e : services.system_events()) {
      if (std::holds_alternative<system_event::CloseRequested>(e) &&
          !discard_ui::intercept(*this, "file.exit", json::Value()))
        ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Close, {}, false});
      if (const auto* open = std::get_if<system_event::OpenPaths>(&e)) {
        (void)open_paths(open->paths);
        ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Focus, {}, false});
        ctx.request_repaint();
      }
      if (const auto* launch = std::get_if<system_event::LaunchFailed>(&e))
        links::launch_failed(ui_state, launch->address, launch->reason);
    }
  }
  // Dropped files land where the window system says the pointer is: the toolkit hears of no
  // pointer motion while files are dragged over the window.
  std::vector<DroppedFile> dropped;
  for (const auto& e : ctx.input().events)
    if (const auto* file = std::get_if<uik::event::FileDropped>(&e))
      dropped.push_back(DroppedFile{file->path, file_open::display_name(file->path), std::nullopt});
  if (!dropped.empty()) {
    std::optional<uik::Vec2> at;
    if (services.cursor_position) {
      if (const auto pos = services.cursor_position(ctx)) at = uik::Vec2{(*pos)[0], (*pos)[1]};
    }
    open_dropped(ctx, std::move(dropped), at);
  }
  place_dropped();
  if (!pending_screenshots.empty()) ctx.request_repaint_after(0.016);
}

void CorvanthelApp::control_step(uik::Context& ctx) {
  if (!control_rx) return;
  corvanthel_base::Receiver<ControlRequest> rx = std::move(*control_rx);
  control_rx.reset();
  for (;;) {
    auto received = rx.try_recv();
    if (!received) break;
    ControlRequest request = std::move(*received);
    ++control_dispatched;
    const Reply reply = request.reply;
    ControlOutcome out;
    {
      HookSwap gate(engine, services.engine_command_gate, true);
      serving_control = true;
      panel_refusal.reset();
      try {
        const AutomationScope served(ui_state, "");
        out = control::dispatch(*this, ctx, request);
      } catch (...) {
        out = control::err(panic_text(std::current_exception()));
      }
      serving_control = false;
    }
    // A request that needed a file panel answers with the gate's refusal, whatever the road
    // made of the panel that did not open (most take it for a cancel).
    if (auto refusal = std::exchange(panel_refusal, std::nullopt)) out = control::err(*refusal);
    control::publish_session(*this);
    std::visit(
        [&](auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, outcome::ReplyNow>) {
            send(reply, std::move(o.value));
          } else if constexpr (std::is_same_v<T, outcome::Screenshot>) {
            pending_screenshots.push_back({o.id, o.path, reply});
            // The toolkit runs no animations: its animation time is 0.
            const double deadline = now_ms() + 60.0 + 2000.0 * kAnimationTime;
            screenshot_timers.push_back({o.id, deadline, 0});
          } else if constexpr (std::is_same_v<T, outcome::AfterFrame>) {
            after_frame_replies.push_back(reply);
          } else {
            jobs_ui::jobs(*this).waiters.emplace_back(o.job, reply);
          }
        },
        out);
  }
  control_rx = std::move(rx);
}

void CorvanthelApp::screenshot_step(uik::Context& ctx) {
  // Answers every screenshot asked of the window so far with `reply` (of its target path).
  const auto answer_asked = [&](const auto& reply) {
    for (const std::uint64_t id : screenshots_asked) {
      const auto it = std::find_if(pending_screenshots.begin(), pending_screenshots.end(),
                                   [&](const PendingScreenshot& p) { return p.id == id; });
      if (it == pending_screenshots.end()) continue;
      PendingScreenshot entry = std::move(*it);
      pending_screenshots.erase(it);
      send(entry.reply, reply(entry.path));
    }
    screenshots_asked.clear();
    screenshot_withheld.clear();
  };
  // Images in. A window may take one image for all the screenshots asked in one frame, and the
  // image shows the window as every request asked before it wanted it: the first image that
  // arrives answers all of them.
  for (const auto& e : ctx.input().events) {
    const auto* shot = std::get_if<uik::event::Screenshot>(&e);
    if (shot == nullptr || !shot->image || screenshots_asked.empty()) continue;
    const uik::ColorImage& image = *shot->image;
    std::vector<std::uint8_t> rgba;
    rgba.reserve(image.pixels.size() * 4);
    for (const auto& p : image.pixels) {
      rgba.push_back(p.r);
      rgba.push_back(p.g);
      rgba.push_back(p.b);
      rgba.push_back(p.a);
    }
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    withhold(rgba, width, height, screenshot_withheld);
    answer_asked([&](const std::optional<std::string>& path) {
      return control::save_screenshot(*this, width, height, rgba, path);
    });
  }
  // A window that gives no image within a second of frames answers with the failure.
  if (!screenshots_asked.empty() && frame_count > screenshot_asked_frame + kScreenshotFrames) {
    answer_asked([](const std::optional<std::string>&) {
      return control::err_value("the window gave no image");
    });
  }
  // Timers: ask the window once three frames have run and the deadline has passed.
  const double now = now_ms();
  for (auto it = screenshot_timers.begin(); it != screenshot_timers.end();) {
    ++it->frames;
    if (it->frames >= 3 && now >= it->deadline_ms) {
      screenshots_asked.push_back(it->id);
      screenshot_asked_frame = frame_count;
      ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Screenshot, {}, false});
      it = screenshot_timers.erase(it);
    } else {
      ++it;
    }
  }
}

void CorvanthelApp::end_synthetic_frame() {
  if (synthetic_input) {
    if (panel_refusal) {
      // Shown as a refused command is: in the status line.
      ui_state.status = *panel_refusal;
      ui_state.status_error = true;
      synthetic_refusal = std::exchange(panel_refusal, std::nullopt);
    }
    ui_state.automation.reset();
  }
  synthetic_input = false;
}

void CorvanthelApp::ui(uik::Context& ctx) {
  if (!drawing_enabled) {
    ctx.request_repaint();
    end_synthetic_frame();
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  const ShownDocuments drawn = shown_documents(engine);

  const bool full_screen = ui_state.view_options.screen_mode == "fullScreen";
  if (full_screen && ctx.input_mut().consume_key({}, uik::Key::Escape))
    (void)menus::invoke(*this, ctx, "view.screenMode.standard", json::Object{});

  // The central area's backdrop: the canvas colour preference, the theme's by default.
  const Tokens tokens = Tokens::get(ctx);
  const auto& interface_prefs = engine.prefs.interface;
  const uik::Color32 backdrop =
      full_screen ? uik::Color32::black()
                  : canvas::backdrop_color(
                        corvanthel_engine::prefs::names_of(interface_prefs.canvas_color)
                            .name(interface_prefs.canvas_color),
                        interface_prefs.canvas_custom_color)
                        .value_or(tokens.backdrop);
  // Painted once the central panel is drawn: around the canvas, which covers its own part.
  const uik::Painter background = ctx.layer_painter(uik::LayerId::background());
  const std::size_t backdrop_slot = background.add_placeholder();
  canvas_painted.reset();

  // The title bar comes first: every other band is cut from what it leaves.
  if (!full_screen) {
    const menus::MenuBarContext bar{
        [this, &ctx](bool states) { return menus::cached_menus(*this, ctx, states); }, *this,
        [this](uik::Context& at, std::string_view id) {
          return menus::invoke(*this, at, id, corvanthel_base::json::Object{});
        }};
    panels::title_bar({*this, *this, [&bar](uik::Ui& row) { return menus::menu_bar(bar, row); },
                       [this](uik::Ui& group) { chrome_ui::search_button(*this, group); },
                       [this, &ctx] { return menus::cached_menus(*this, ctx, false); },
                       [&bar](uik::Ui& row) { menus::open_menu(bar, row); }},
                      ctx);
  }

  // The edge bands in the frame's order: each takes its strip of what the ones before left.
  if (!full_screen && ui_state.panels.options_bar) panels::options_bar(ToolMenuContext(*this), ctx);
  if (!full_screen && ui_state.panels.status_bar) panels::status_bar(*this, ctx);
  if (!full_screen && ui_state.panels.toolbar) panels::toolbar(*this, ctx);
  if (!full_screen) panels::right_dock(*this, ctx);

  // The documents and the home screen share the central panel: what the edge panels leave.
  uik::CentralPanel(uik::Id::from("central")).without_frame().show(ctx, [&](uik::Ui& central) {
    central_rect = central.max_rect();
    canvas::document_area(*this, central);
    canvas::home_overlay(
        {*this, *this, *this, [this] { (void)open_dialog_file(); }, [this] { clear_recent(); },
         [this](const std::string& path) { (void)open_paths({path}); }},
        central);
  });
  {
    std::vector<uik::Shape> pieces;
    const uik::Rect hole = canvas_painted && backdrop.a == 255
                               ? canvas::covered_inside(*canvas_painted, ctx.pixels_per_point())
                               : uik::Rect::nothing();
    for (const uik::Rect& r : canvas::pieces_around(ctx.screen_rect(), hole))
      pieces.push_back(uik::Shape{uik::shape::RectShape{r, {}, backdrop, {}}});
    background.set_shape(backdrop_slot, pieces.size() == 1 ? std::move(pieces.front())
                                                           : uik::Shape{std::move(pieces)});
  }

  // The floating panels.
  analysis_ui::windows(*this, ctx);
  timeline_ui::window(*this, ctx);
  brush_panel::window(*this, ctx, [this] { (void)open_dialog_file(); });
  brush_picker::canvas_popup(*this, ctx);
  preset_panels::windows(*this, ctx);
  type_panels_ui::windows(*this, ctx);
  workspace_ui::windows(*this, ctx);
  palette::show(*this, ctx);
  dialogs::show(*this, ctx);
  tiff_options_ui::show(*this, ctx);
  pdf_import_ui::show(*this, ctx);
  distort_ui::show(*this, ctx);
  wide_angle_ui::show(*this, ctx);
  camera_raw_ui::show(*this, ctx);
  lens_ui::show(*this, ctx);
  jobs_ui::dialog(*this, ctx);
  discard_ui::show(*this, ctx);
  canvas::extra_windows(*this, ctx);
  notices::show(*this, ctx);
  gpu_status::show_fallback(*this, ctx);
  gpu_status::check(*this, ctx);

  // The screenshot asked in this frame shows it as drawn now: without the person's panels.
  if (!screenshots_asked.empty()) {
    const float scale = ctx.pixels_per_point();
    for (const uik::Rect& r : dialogs::persons_panel_rects(ctx))
      screenshot_withheld.push_back({r.min * scale, r.max * scale});
  }
  end_synthetic_frame();
  // A document changed while the frame was drawn: the parts drawn before the change show the
  // state before it, so the next frame comes at once instead of with the next input.
  if (shown_documents(engine) != drawn) ctx.request_repaint();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  gpu_info.record_ui(ms, first_ui_sample_);
  first_ui_sample_ = false;

  control::publish_session(*this);
  if (synthetic_events.empty()) {
    // Input that reached a file panel is answered with the gate's refusal.
    const std::optional<std::string> refusal = std::exchange(synthetic_refusal, std::nullopt);
    for (const Reply& reply : after_frame_replies)
      send(reply, refusal ? control::err_value(*refusal) : control::ok_value(json::Value()));
    after_frame_replies.clear();
  } else {
    ctx.request_repaint();
  }
}

// ---- the command door ----

CommandResult CorvanthelApp::run_command(std::string_view id, const json::Value& params) {
  if (command_hook) command_hook(id, params);
  // An open transform steps its own history: the document's stays where it is.
  if (auto answer = transform_tool::intercept(*this, id)) return std::move(*answer);
  const bool skip_import = std::exchange(skip_clipboard_import, false);
  if (synthetic_input && services.ui_command_gate) {
    if (auto refusal = services.ui_command_gate(id, params))
      return std::unexpected(UiError{UiErrorCode::Command, std::move(*refusal)});
  }
  ScriptEventsOff guard(engine, synthetic_input);
  const auto started = std::chrono::steady_clock::now();
  // A paste takes a new image of the system clipboard first.
  if (pastes_clipboard(id)) {
    if (auto unread = skip_import ? std::nullopt : import_os_clipboard()) {
      // A transfer that failed is no empty clipboard: the paste says what went wrong.
      UiError error{UiErrorCode::Platform,
                    i18n::fmt(i18n::t("Couldn't paste: {reason}"), {{"reason", *unread}})};
      ui_state.status = error.message;
      ui_state.status_error = true;
      return std::unexpected(std::move(error));
    }
    if (!engine.clipboard && services.clipboard_get) {
      ui_state.status = std::string(i18n::t("Nothing to paste: the clipboard holds no image"));
      ui_state.status_error = false;
      return json::Value(json::Object{{"pasted", false}});
    }
  }
  const json::Value routed = with_mask_target(id, params);
  CommandResult result;
  try {
    result = jobs_ui::run(*this, id, routed);
  } catch (...) {
    result = std::unexpected(UiError{UiErrorCode::Internal, panic_text(std::current_exception())});
  }
  // What was cut or copied goes to the system clipboard too.
  if (result && (id == "edit.cut" || id == "edit.copy" || id == "edit.copyMerged")) {
    clipboard_from_os = false;
    export_os_clipboard();
  }
  gpu_info.last_command = std::string(id);
  gpu_info.command_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  if (result) {
    // The Actions panel counts the steps of a recording from where the journal stood.
    if (id == "actions.record") {
      std::optional<std::size_t> into;
      if (const json::Value* at = result->is_object() ? result->find("index") : nullptr;
          at != nullptr && at->kind() == json::Kind::UInt)
        into = std::size_t(at->as_uint());
      actions::panel_state(*this).recording = actions::Recording{engine.journal.size(), into};
    } else if (id == "actions.stop") {
      actions::panel_state(*this).recording.reset();
    }
    sync_views();
    if (ui_state.status_error) {
      ui_state.status.clear();
      ui_state.status_error = false;
    }
  } else {
    ui_state.status = result.error().message;
    ui_state.status_error = true;
  }
  return result;
}

DocumentsView::DocumentsView(const CorvanthelApp& app) : docs(app), ui(app) {}
DocumentsContext::DocumentsContext(CorvanthelApp& app) : docs(app), ui(app) {}
EditContext::EditContext(CorvanthelApp& app)
    : docs(app),
      ui(app),
      door(app),
      open_color_picker([&app](std::string title, const std::array<float, 3>& rgb,
                               std::string_view command,
                               const corvanthel_base::json::Object& params) {
        return color_picker_ui::open_for_command(app.ui_state, std::move(title), rgb, command,
                                                 params);
      }) {}
GestureContext::GestureContext(CorvanthelApp& app)
    : EditContext(app),
      cpu_canvas(app.cpu_canvas),
      gpu(app.gpu_canvas.get()),
      pointer_event(&canvas::tool_event) {}
PrefsContext::PrefsContext(CorvanthelApp& app) : EditContext(app), services(app.services) {}
CanvasView::CanvasView(const CorvanthelApp& app) : docs(app), canvas(app) {}
CanvasContext::CanvasContext(CorvanthelApp& app) : docs(app), canvas(app), ui(app) {}
PanelContext::PanelContext(CorvanthelApp& app) : EditContext(app), canvas(app) {}
MenusView::MenusView(const CorvanthelApp& app)
    : docs(app), ui(app), services(app.services), shell(app) {}
MenuContext::MenuContext(CorvanthelApp& app) : EditContext(app), shell(app) {}
TransformContext::TransformContext(CorvanthelApp& app)
    : EditContext(app), shell(app), gpu(app.gpu_canvas.get()) {}
DisplayContext::DisplayContext(CorvanthelApp& app)
    : docs(app), canvas(app), ui(app), services(app.services) {}
shortcuts::KeysContext::KeysContext(CorvanthelApp& app)
    : gesture(app), shell(app), menus(app) {}
ToolMenuContext::ToolMenuContext(CorvanthelApp& app)
    : EditContext(app), invoke([&app](corvanthel_uikit::Context& ctx, std::string_view id) {
        return menus::invoke(app, ctx, id, corvanthel_base::json::Object{});
      }) {}
MenuEditContext::MenuEditContext(CorvanthelApp& app)
    : EditContext(app),
      invoke([&app](corvanthel_uikit::Context& ctx, std::string_view id,
                    const corvanthel_base::json::Value& params) {
        return menus::invoke(app, ctx, id, params);
      }) {}
DialogContext::DialogContext(CorvanthelApp& app)
    : PanelContext(app), services(app.services), shell(app), pointer_event(&canvas::tool_event) {}

bool AppInterface::modal_window_open() const {
  return !ui_state.dialogs.empty() || ui_state.discard.has_value() ||
         tiff_options_ui::pending(*this).has_value() || pending_pdf != nullptr;
}

CommandResult CorvanthelApp::run(std::string_view id, const json::Value& params) {
  HookSwap gate(engine, services.engine_command_gate, synthetic_input && !engine.authorize);
  return run_command(id, params);
}

void CorvanthelApp::failed(std::string message) { notices::failed(ui_state, std::move(message)); }

json::Value CorvanthelApp::with_mask_target(std::string_view id, const json::Value& params) const {
  if (!ui_state.mask_target || !corvanthel_engine::channel_cmds::routed(id)) return params;
  if (params.is_object() && params.as_object().contains("target")) return params;
  if (!params.is_null() && !params.is_object()) return params;
  const auto* doc = engine.active_doc();
  if (doc == nullptr || doc->floating ||
      doc->channel_view.target.kind == corvanthel_engine::channel_cmds::ViewTarget::Kind::Alpha)
    return params;
  const auto& layer_id = doc->active_layer();
  if (!layer_id) return params;
  const corvanthel_doc::Layer* layer = doc->doc->layer(*layer_id);
  if (layer == nullptr || !layer->mask) return params;
  json::Object out = params.is_object() ? params.as_object() : json::Object{};
  out.insert_or_assign("target", "mask");
  return out;
}

namespace {

// How a paste reads the files the clipboard names: a person's paste reads them where they are;
// one that automation drives reads only those below its read root, through the workspace.
clipboard_files::Reader clipboard_file_reader(const CorvanthelApp& app) {
  using Bytes = std::vector<std::uint8_t>;
  if (app.automation_driven())
    return
        [&app](const std::string& path, std::optional<std::size_t> limit) -> std::optional<Bytes> {
          if (!app.services.read_authority || !app.services.automation_read_folder)
            return std::nullopt;
          const auto below = file_open::path_below(app.services.automation_read_folder, path);
          if (!below) return std::nullopt;
          auto read = app.services.read_authority(*below);
          if (!read) return std::nullopt;
          Bytes bytes = std::move(read->second);
          if (limit && bytes.size() > *limit) bytes.resize(*limit);
          return bytes;
        };
  return [](const std::string& path, std::optional<std::size_t> limit) -> std::optional<Bytes> {
    auto read = corvanthel_base::read_regular_file(
        path, limit ? *limit : std::numeric_limits<std::size_t>::max());
    if (!read) return std::nullopt;
    return std::move(*read);
  };
}

}  // namespace

std::optional<std::string> CorvanthelApp::import_os_clipboard() {
  // A copied image file gives its whole image; a file named that is no image leaves the
  // clipboard's own image.
  std::optional<ClipboardImage> image;
  if (services.clipboard_files)
    if (const std::vector<std::string> paths = services.clipboard_files(); !paths.empty())
      image = clipboard_files::first_image(paths, clipboard_file_reader(*this));
  if (!image) {
    if (!services.clipboard_get) return std::nullopt;
    auto read = services.clipboard_get();
    if (!read) return std::move(read.error());
    image = std::move(*read);
  }
  // No image there: another program copied something else since this program's last copy, or
  // the program whose image was pasted went away. Neither is pasted again from the engine.
  if (!image) {
    engine.clipboard.reset();
    clipboard_hash.reset();
    clipboard_from_os = false;
    return std::nullopt;
  }
  if (image->width == 0 || image->height == 0 ||
      image->rgba.size() != std::size_t{image->width} * image->height * 4)
    return std::nullopt;
  const std::uint64_t fingerprint = clipboard_fingerprint(image->width, image->height, image->rgba);
  // The image this program last exchanged: the engine's own clipboard is the better copy.
  if (clipboard_hash == fingerprint && engine.clipboard) return std::nullopt;
  corvanthel_raster::Surface surface(
      corvanthel_color::PixelFormat{corvanthel_color::ColorMode::Rgb,
                                    corvanthel_color::SampleType::U8, true});
  const auto width = static_cast<std::int32_t>(image->width);
  const auto height = static_cast<std::int32_t>(image->height);
  // Row by row, so that the working values of one row are held at a time.
  std::vector<float> row(std::size_t{image->width} * 4);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* bytes = image->rgba.data() + std::size_t(y) * row.size();
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = float(bytes[i]) / 255.0f;
    surface.write_region(corvanthel_geom::Rect{0, y, width, y + 1}, row);
  }
  surface.prune();
  engine.clipboard =
      corvanthel_engine::Clipboard{corvanthel_geom::Rect{0, 0, width, height}, std::move(surface)};
  clipboard_hash = fingerprint;
  clipboard_from_os = true;
  return std::nullopt;
}

void CorvanthelApp::export_os_clipboard() {
  if (!services.clipboard_put || !engine.clipboard) return;
  const corvanthel_geom::Rect bounds = engine.clipboard->bounds;
  if (bounds.width() <= 0 || bounds.height() <= 0) return;
  const auto width = static_cast<std::uint32_t>(bounds.width());
  const auto height = static_cast<std::uint32_t>(bounds.height());
  std::vector<std::array<std::uint8_t, 4>> pixels(std::size_t{width} * height);
  engine.clipboard->surface.read_rgba8_into(bounds, pixels);
  std::vector<std::uint8_t> rgba;
  rgba.reserve(pixels.size() * 4);
  for (const auto& p : pixels) rgba.insert(rgba.end(), p.begin(), p.end());
  if (services.clipboard_put(width, height, rgba))
    clipboard_hash = clipboard_fingerprint(width, height, rgba);
}

// ---- menus and dialogs ----

std::uint64_t CorvanthelApp::open_command_dialog(std::string_view command, std::string title) {
  // An adjustment with an editor opens the adjustment dialog; a command with a generated form
  // opens that, seeded from its parameters.
  if (const auto id = adjust_dialog::open(*this, command)) return *id;
  // Color Range and Fill have forms of their own, whatever the title asked for.
  if (command == "select.colorRange") return color_range_ui::open(*this);
  if (command == "edit.fill") return fill_ui::open(*this);
  if (filter_dialog::has_dialog(command))
    if (const auto id = filter_dialog::open(*this, command)) return *id;
  return dialogs::open_command_dialog(ui_state, command, std::move(title));
}

std::string CorvanthelApp::dialog_title(const Dialog& dialog) const {
  return dialogs::title(dialog);
}

std::string CorvanthelApp::panel_refusal_text(const std::string& id) const {
  return services.ambient_refusal ? services.ambient_refusal(id)
                                  : "automation command `" + id + "` cannot use a file panel";
}

UiError CorvanthelApp::refuse_panel(std::string_view fallback) {
  const std::string id = ui_state.automation && !ui_state.automation->empty()
                             ? *ui_state.automation
                             : std::string(fallback);
  std::string text = panel_refusal_text(id);
  panel_refusal = text;
  return UiError{UiErrorCode::Refused, std::move(text)};
}

CommandResult CorvanthelApp::confirm_dialog(uik::Context&, std::uint64_t id) {
  return dialogs::confirm(*this, id);
}

// ---- view synchronisation and caches ----

void CorvanthelApp::sync_views() {
  std::vector<corvanthel_doc::DocId> ids;
  ids.reserve(engine.documents.size());
  for (const auto& d : engine.documents) ids.push_back(d.doc->id);
  const auto new_index = [&](std::size_t old) -> std::optional<std::size_t> {
    if (old >= synced_ids.size())
      return old < ids.size() ? std::optional<std::size_t>(old) : std::nullopt;
    const auto it = std::find(ids.begin(), ids.end(), synced_ids[old]);
    if (it == ids.end()) return std::nullopt;
    return static_cast<std::size_t>(it - ids.begin());
  };

  std::vector<std::optional<View>> slots(ids.size());
  for (std::size_t i = 0; i < ui_state.views.size(); ++i) {
    if (const auto at = new_index(i); at && !slots[*at]) slots[*at] = ui_state.views[i];
  }
  std::vector<View> views;
  views.reserve(ids.size());
  for (auto& s : slots) views.push_back(s.value_or(View{}));
  ui_state.views = std::move(views);

  std::vector<DocWindow> windows;
  for (DocWindow& w : ui_state.windows) {
    if (const auto at = new_index(w.document)) {
      w.document = *at;
      windows.push_back(std::move(w));
    }
  }
  ui_state.windows = std::move(windows);
  const bool ids_changed = synced_ids != ids;
  synced_ids = ids;
  if (ids_changed) forget_closed_documents();

  bool changed = synced_docs.size() != engine.documents.size();
  for (std::size_t i = 0; !changed && i < synced_docs.size(); ++i) {
    changed = synced_docs[i].first != engine.documents[i].doc->id ||
              synced_docs[i].second.lock() != engine.documents[i].doc;
  }
  if (changed) {
    if (!thumbs.empty()) {
      std::set<std::pair<std::uint64_t, std::uint8_t>> alive;
      for (const auto& d : engine.documents) {
        for (const auto& entry : d.doc->walk()) {
          const corvanthel_doc::Layer* layer = entry.layer;
          alive.insert({layer->id.value, 0});
          if (layer->mask) alive.insert({layer->id.value, 1});
          if (layer->vector_mask) alive.insert({layer->id.value, 2});
        }
        for (std::size_t i = 0; i < d.doc->channels.size() && i < kQuickMaskSlot; ++i)
          alive.insert({d.doc->id.value, std::uint8_t(3 + i)});
        if (d.doc->quick_mask) alive.insert({d.doc->id.value, std::uint8_t(3 + kQuickMaskSlot)});
      }
      std::erase_if(thumbs, [&](const auto& entry) { return !alive.contains(entry.first); });
    }
    synced_docs.clear();
    for (const auto& d : engine.documents) synced_docs.emplace_back(d.doc->id, d.doc);
  }

  // Mask targets follow the mask view of the active document.
  if (const auto* doc = engine.active_doc()) {
    if (doc->channel_view.mask_view) {
      ui_state.mask_target = true;
      ui_state.vector_mask_target = false;
    } else if (ui_state.vector_mask_target) {
      const corvanthel_doc::Layer* layer =
          doc->active_layer() ? doc->doc->layer(*doc->active_layer()) : nullptr;
      const bool usable =
          layer != nullptr && layer->vector_mask &&
          !std::holds_alternative<corvanthel_doc::text::TextLayer>(layer->content.kind);
      if (!usable) ui_state.vector_mask_target = false;
    }
  }
}

void CorvanthelApp::forget_closed_documents() {
  std::vector<std::uint64_t> open;
  open.reserve(engine.documents.size());
  for (const auto& d : engine.documents)
    if (d.doc) open.push_back(d.doc->id.value);
  const auto closed = [&](std::uint64_t id) {
    return std::find(open.begin(), open.end(), id) == open.end();
  };
  const auto closed_key = [&](const auto& entry) { return closed(entry.first); };
  cpu_canvas.retain(open);
  std::erase_if(channel_views, closed_key);
  std::erase_if(save_hints, closed_key);
  std::erase_if(web_settings, closed_key);
  if (composite_thumbs_cache && closed(composite_thumbs_cache->document))
    composite_thumbs_cache.reset();
  if (outline_cache.doc != 0 && closed(outline_cache.doc)) outline_cache = outline::Cache{};
  if (auto& preview = filter_dialog::held_preview(*this); preview && closed(preview->doc.value))
    preview.reset();
  if (auto& preview = color_range_ui::preview(*this); preview && closed(preview->doc))
    preview.reset();
  if (auto& preview = move_ui::move_preview(*this); preview && closed(preview->doc))
    preview.reset();
  if (auto& preview = retouch_ui::patch_preview(*this); preview && closed(preview->doc))
    preview.reset();
  if (auto& outline = magnetic_ui::magnetic(*this); outline && closed(outline->document))
    outline.reset();
  if (auto& p = gradient_ui::live_gradient(*this).preview;
      p && p->second && closed(p->second->id.value))
    p.reset();
  if (auto& slot = layer_style::preview_slot(*this);
      slot && slot->document && closed(slot->document->id.value))
    slot.reset();
  if (auto& cache = tone::editor_cache(*this); cache.doc != 0 && closed(cache.doc)) cache = {};
  if (auto& cache = tone::panel_cache(*this); cache.doc != 0 && closed(cache.doc))
    cache.histograms.reset();
  // The adjustment preview and the GPU canvas's textures of closed documents.
  canvas::retain_gpu_documents(*this, adjust_preview::retained_proxy(*this));
}

uik::TextureHandle AppCanvas::store_thumb(uik::Context& ctx, std::uint64_t layer, std::uint8_t kind,
                                          std::uint64_t fingerprint, uik::ColorImage image) {
  ++thumbs_stored;
  const auto key = std::make_pair(layer, kind);
  if (auto it = thumbs.find(key); it != thumbs.end()) {
    it->second.texture.set(std::move(image));
    it->second.fingerprint = fingerprint;
    return it->second.texture;
  }
  auto handle = ctx.load_texture("thumb-" + std::to_string(layer) + "-" + std::to_string(kind),
                                 std::move(image));
  thumbs.emplace(key, Thumb{fingerprint, handle});
  return handle;
}

namespace {

using Rgba8 = std::array<std::uint8_t, 4>;

// A 64 × 64 thumbnail of a document-sized area of `surface` (none: transparent), each thumbnail
// pixel the nearest sample as 8-bit straight RGBA turned into a colour by `color`. The samples
// of a thumbnail row lie on one document row: while they are no further apart than 32 pixels the
// row is read as one region, else each sample alone (one pixel read alone costs about as much as
// 32 pixels of a region).
template <typename F>
uik::ColorImage render_thumb(std::uint32_t width, std::uint32_t height,
                             const corvanthel_raster::Surface* surface, F&& color) {
  uik::ColorImage image(64, 64);
  if (surface == nullptr) return image;
  const double w = std::max<double>(width, 1.0), h = std::max<double>(height, 1.0);
  const double scale = std::max(w < 2 ? 1.0 : w, h < 2 ? 1.0 : h) / 64.0;
  const double ox = (64.0 - w / scale) / 2.0, oy = (64.0 - h / scale) / 2.0;
  // Where thumbnail column i samples; -1 outside the document.
  std::array<std::int32_t, 64> xs{};
  std::int32_t first = -1, last = -1;
  for (std::size_t i = 0; i < 64; ++i) {
    const double sx = scale * (double(i) - ox + 0.5);
    xs[i] = sx < 0 || static_cast<std::int64_t>(sx) >= width ? -1 : static_cast<std::int32_t>(sx);
    if (xs[i] < 0) continue;
    if (first < 0) first = xs[i];
    last = xs[i];
  }
  if (first < 0) return image;
  const bool by_row = scale <= 32.0;
  std::vector<Rgba8> row(by_row ? static_cast<std::size_t>(last - first + 1) : 1);
  for (std::size_t j = 0; j < 64; ++j) {
    const double sy = scale * (double(j) - oy + 0.5);
    if (sy < 0 || static_cast<std::int64_t>(sy) >= height) continue;
    const auto y = static_cast<std::int32_t>(sy);
    if (by_row) surface->read_rgba8_into(corvanthel_geom::Rect{first, y, last + 1, y + 1}, row);
    for (std::size_t i = 0; i < 64; ++i) {
      if (xs[i] < 0) continue;
      if (by_row) {
        image.at(i, j) = color(row[static_cast<std::size_t>(xs[i] - first)]);
      } else {
        surface->read_rgba8_into(corvanthel_geom::Rect{xs[i], y, xs[i] + 1, y + 1}, row);
        image.at(i, j) = color(row[0]);
      }
    }
  }
  return image;
}

}  // namespace

uik::TextureHandle AppCanvas::layer_thumb(uik::Context& ctx, const corvanthel_doc::Document& doc,
                                          const corvanthel_doc::Layer& layer) {
  const corvanthel_raster::Surface* surface = layer.content.pixels();
  const std::uint64_t fingerprint = (surface ? tile_fingerprint(*surface) : 0) ^
                                    (std::uint64_t{doc.size.width} << 40) ^
                                    (std::uint64_t{doc.size.height} << 20);
  if (auto it = thumbs.find({layer.id.value, 0});
      it != thumbs.end() && it->second.fingerprint == fingerprint)
    return it->second.texture;
  uik::ColorImage image =
      render_thumb(doc.size.width, doc.size.height, surface, [](const Rgba8& p) {
        if (p[3] == 0) return uik::Color32();
        if (p[3] == 255) return uik::Color32::from_rgba_premultiplied(p[0], p[1], p[2], 255);
        return uik::Color32::from_rgba_premultiplied(
            premultiply(p[0], p[3]), premultiply(p[1], p[3]), premultiply(p[2], p[3]), p[3]);
      });
  return store_thumb(ctx, layer.id.value, 0, fingerprint, std::move(image));
}

uik::TextureHandle AppCanvas::vector_mask_thumb(uik::Context& ctx,
                                                const corvanthel_doc::Document& doc,
                                                const corvanthel_doc::Layer& layer) {
  if (!layer.vector_mask) return {};
  // FNV-1a over the path's text, with the document's size.
  const std::string text = json::write_compact(corvanthel_vector::to_json(layer.vector_mask->path));
  std::uint64_t fingerprint = 0xCBF29CE484222325ull ^ (std::uint64_t{doc.size.width} << 40) ^
                              (std::uint64_t{doc.size.height} << 20);
  for (const char c : text) fingerprint = (fingerprint ^ std::uint8_t(c)) * 0x100000001B3ull;
  if (auto it = thumbs.find({layer.id.value, 2});
      it != thumbs.end() && it->second.fingerprint == fingerprint)
    return it->second.texture;
  return store_thumb(ctx, layer.id.value, 2, fingerprint,
                     mask_thumbs_ui::vector_thumb_image(doc, *layer.vector_mask, 64));
}

uik::TextureHandle AppCanvas::mask_thumb(uik::Context& ctx, const corvanthel_doc::Document& doc,
                                         std::uint64_t layer,
                                         const corvanthel_raster::Surface& mask) {
  const std::uint64_t fingerprint = tile_fingerprint(mask) ^ (std::uint64_t{doc.size.width} << 40) ^
                                    (std::uint64_t{doc.size.height} << 20);
  if (auto it = thumbs.find({layer, 1});
      it != thumbs.end() && it->second.fingerprint == fingerprint)
    return it->second.texture;
  uik::ColorImage image =
      render_thumb(doc.size.width, doc.size.height, &mask, [](const Rgba8& p) {
        return uik::Color32::from_rgba_premultiplied(p[0], p[0], p[0], 255);
      });
  return store_thumb(ctx, layer, 1, fingerprint, std::move(image));
}

uik::TextureHandle AppCanvas::channel_thumb(uik::Context& ctx, const corvanthel_doc::Document& doc,
                                            std::size_t slot,
                                            const corvanthel_raster::Surface& surface) {
  if (slot > kQuickMaskSlot) return {};
  const auto kind = std::uint8_t(3 + slot);
  const std::uint64_t fingerprint = tile_fingerprint(surface) ^
                                    (std::uint64_t{doc.size.width} << 40) ^
                                    (std::uint64_t{doc.size.height} << 20);
  if (auto it = thumbs.find({doc.id.value, kind});
      it != thumbs.end() && it->second.fingerprint == fingerprint)
    return it->second.texture;
  uik::ColorImage image =
      render_thumb(doc.size.width, doc.size.height, &surface, [](const Rgba8& p) {
        return uik::Color32::from_rgba_premultiplied(p[0], p[0], p[0], 255);
      });
  return store_thumb(ctx, doc.id.value, kind, fingerprint, std::move(image));
}

std::vector<uik::TextureHandle> AppCanvas::composite_thumbs(
    uik::Context& ctx, const corvanthel_engine::DocState& state) {
  if (!state.doc) return {};
  const std::uint64_t id = state.doc->id.value;
  if (composite_thumbs_cache && composite_thumbs_cache->document == id &&
      composite_thumbs_cache->snapshot.lock() == state.doc)
    return composite_thumbs_cache->textures;
  std::vector<uik::ColorImage> images = channels_panel::composite_images(*state.doc);
  std::vector<uik::TextureHandle> textures;
  // The textures of the last snapshot are filled again in place while their count holds.
  std::vector<uik::TextureHandle> previous;
  if (composite_thumbs_cache) previous = std::move(composite_thumbs_cache->textures);
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (i < previous.size()) {
      previous[i].set(std::move(images[i]));
      textures.push_back(previous[i]);
    } else {
      textures.push_back(ctx.load_texture("channel-thumb-" + std::to_string(i), std::move(images[i])));
    }
  }
  composite_thumbs_cache = CompositeThumbs{state.doc, id, textures};
  return textures;
}

corvanthel_geom::Rect AppCanvas::cached_bounds(std::uint64_t id,
                                               const corvanthel_raster::Surface& surface) {
  const std::uint64_t fingerprint = tile_fingerprint(surface);
  if (auto it = bounds_cache.find(id); it != bounds_cache.end() && it->second.first == fingerprint)
    return it->second.second;
  const corvanthel_geom::Rect bounds = surface.content_bounds();
  // The cache holds at most 256 ids: a new id beyond them empties it first.
  if (bounds_cache.size() >= 256 && !bounds_cache.contains(id)) bounds_cache.clear();
  bounds_cache.insert_or_assign(id, std::make_pair(fingerprint, bounds));
  return bounds;
}

}  // namespace corvanthel_ui
