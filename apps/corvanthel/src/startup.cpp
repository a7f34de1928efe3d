#include "corvanthel/startup.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "corvanthel/app_dirs.hpp"
#include "corvanthel/application.hpp"
#include "corvanthel/creator.hpp"
#include "corvanthel/desktop_instance.hpp"
#include "corvanthel/gpu_startup.hpp"
#include "corvanthel/monitor_profile.hpp"
#include "corvanthel/recovery.hpp"
#include "corvanthel/services.hpp"
#include "corvanthel/spawn.hpp"
#include "corvanthel/tablet_bridge.hpp"
#include "corvanthel/x11_clipboard.hpp"
#include "corvanthel_automation/control_server.hpp"
#include "corvanthel_automation/security.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_gfx/gfx.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_raster/free_memory.hpp"
#include "corvanthel_tablet/tablet.hpp"
#include "corvanthel_ui/frontend.hpp"
#include "corvanthel_ui/gpu_canvas.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/stock.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit_sdl/renderer.hpp"
#include "corvanthel_uikit_sdl/window.hpp"

extern char** environ;

namespace corvanthel {

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;
namespace security = corvanthel_automation::security;
namespace control_server = corvanthel_automation::control_server;
using namespace gpu_startup;

namespace {

void say(const std::string& line) {
  std::fputs(fmt::format("corvanthel: {}\n", line).c_str(), stderr);
  std::fflush(stderr);
}

std::optional<std::string> env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (!corvanthel_base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::terminate_handler previous_terminate = nullptr;

void crash_guard_terminate() {
  std::string what = "unknown failure";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "a non-standard exception";
    }
  }
  std::fputs(fmt::format("Ondrel internal error: {}\n", what).c_str(), stderr);
  if (previous_terminate) previous_terminate();
  std::abort();
}

// Starts this executable again with `args` and "--safe-gpu", without WGPU_BACKEND and with the
// failure's text in CORVANTHEL_GPU_STARTUP_FAILURE. False when it cannot be started.
bool relaunch_safe(const std::vector<std::string>& args, const std::string& failure) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  std::vector<std::string> child_args = args;
  child_args.emplace_back("--safe-gpu");
  std::vector<std::string> child_env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("WGPU_BACKEND=") || entry.starts_with("CORVANTHEL_GPU_STARTUP_FAILURE="))
      continue;
    child_env.emplace_back(entry);
  }
  child_env.push_back("CORVANTHEL_GPU_STARTUP_FAILURE=" + failure);
  return spawn::start({.program = exe.string(),
                       .args = std::move(child_args),
                       .env = std::move(child_env),
                       .stdio = {spawn::kInherit, spawn::kInherit, spawn::kInherit}})
      .has_value();
}

// The interface's description of the window's adapter (the enumerations number alike).
corvanthel_ui::AdapterDescription describe(const corvanthel_gfx::AdapterInfo& info) {
  corvanthel_ui::AdapterDescription d;
  d.name = info.name;
  d.backend = static_cast<corvanthel_ui::AdapterDescription::Backend>(info.backend);
  d.device_type = static_cast<corvanthel_ui::AdapterDescription::DeviceType>(info.device_type);
  d.driver = info.driver;
  d.driver_info = info.driver_info;
  return d;
}

}  // namespace

void install_crash_guard() { previous_terminate = std::set_terminate(crash_guard_terminate); }

std::variant<std::monostate, ControlConfig, ControlSetupFailed> control_setup(
    const LaunchOptions& options) {
  if (!options.control_port) return std::monostate{};
  const auto inputs = security::token_inputs(options.control_token, options.control_token_file);
  auto token = security::server_token(inputs.token, inputs.token_file);
  if (!token) {
    return ControlSetupFailed{fmt::format("cannot configure control authentication: {}",
                                          corvanthel_automation::to_string(token.error()))};
  }
  if (inputs.token_file) {
    say(fmt::format("control token file: {}", *inputs.token_file));
  } else if (inputs.token) {
    say("using supplied control token");
  } else {
    say(fmt::format("control token: {}", *token));
  }
  auto workspace = corvanthel_automation::AuthorizedWorkspace::create(
      options.automation_read_root, options.automation_write_root);
  if (!workspace) {
    return ControlSetupFailed{fmt::format("cannot configure automation workspace: {}",
                                          corvanthel_automation::to_string(workspace.error()))};
  }
  return ControlConfig{std::move(*token), *options.control_port, std::move(*workspace)};
}

namespace {

// Step 8: the rendering preferences, the GPU start-up plan and its sentinel, written before the
// window opens so that a start that dies in the driver is known at the next one.
struct GpuStart {
  std::optional<fs::path> prefs_path;
  std::optional<std::string> prefs_text;
  RenderingPrefs rendering;
  Plan plan;
  std::shared_ptr<SentinelSlot> slot;
  double startup_ms = 0.0;
};

GpuStart gpu_start_protocol(const app_dirs::DataDir& data, const LaunchOptions& options) {
  const auto gpu_start = std::chrono::steady_clock::now();
  GpuStart g;
  g.prefs_path = app_dirs::prefs_file();
  g.prefs_text = g.prefs_path ? read_text(*g.prefs_path) : std::nullopt;
  g.rendering = read_rendering_prefs(g.prefs_text);
  auto acquired = Sentinel::acquire(data.path);
  g.plan = Plan::choose(g.rendering, options.safe_gpu, env("WGPU_BACKEND"), acquired.previous);
  g.slot = std::make_shared<SentinelSlot>();
  if (acquired.sentinel) {
    (void)acquired.sentinel->write(g.plan.start_marker(version_text()));
    g.slot->sentinel = std::move(acquired.sentinel);
  }
  g.startup_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - gpu_start)
          .count();
  return g;
}

// Step 9a: the window's adapter and device, or why there is none.
struct OpenedDevice {
  std::optional<corvanthel_gfx::Device> device;
  std::optional<corvanthel_gfx::Adapter> adapter;
  std::optional<std::string> adapter_notice;
  std::optional<std::string> gpu_error;
};

OpenedDevice open_device(const std::shared_ptr<corvanthel_uikit_sdl::Window>& window,
                         const Plan& plan, SentinelSlot& slot) {
  OpenedDevice out;
  // A CPU plan chooses its adapter itself, a software one when there is one; otherwise the GPU
  // layer's own ranking (and its reading of WGPU_BACKEND) decides.
  corvanthel_base::Expected<corvanthel_gfx::Adapter, std::string> adapter =
      std::unexpected(std::string());
  if (plan.backend == GpuBackend::Cpu && !plan.env) {
    auto adapters = corvanthel_gfx::Instance{}.enumerate_adapters(window);
    std::vector<corvanthel_gfx::AdapterInfo> infos;
    for (const auto& a : adapters) infos.push_back(a.info());
    if (auto choice = select_cpu_adapter(infos)) {
      adapter = adapters[choice->index];
      out.adapter_notice = choice->notice;
    } else {
      adapter = std::unexpected(choice.error());
    }
  } else if (auto found = corvanthel_gfx::Instance{}.request_adapter(window)) {
    adapter = std::move(*found);
  } else {
    adapter = std::unexpected(corvanthel_gfx::to_string(found.error()));
  }
  if (!adapter) {
    out.gpu_error = adapter.error();
    return out;
  }
  {
    std::lock_guard lock(slot.mutex);
    if (slot.sentinel) {
      Marker m = slot.sentinel->marker();
      const auto& info = adapter->info();
      m.adapter = info.name;
      m.adapter_backend = std::string(corvanthel_gfx::name(info.backend));
      m.driver = info.driver_info.empty() ? info.driver
                 : info.driver.empty()    ? info.driver_info
                                          : info.driver + " " + info.driver_info;
      (void)slot.sentinel->write(m);
    }
  }
  corvanthel_gfx::DeviceDescriptor descriptor;
  descriptor.label = "zv_device";
  auto dev = adapter->request_device(descriptor);
  if (!dev)
    out.gpu_error = corvanthel_gfx::to_string(dev.error());
  else
    out.device = std::move(*dev), out.adapter = *adapter;
  return out;
}

// What start-up found before the window that the application is set up with.
struct StartState {
  const LaunchOptions& options;
  const app_dirs::DataDir& data;
  // The preset store opening since step 6, handed to the application once it is built.
  std::optional<corvanthel_engine::preset_store::Opening>& presets;
  const std::optional<fs::path>& resources;
  const GpuStart& gpu;
  // The socket later starts hand their files to; none when this start has none.
  std::optional<desktop_instance::Listener>& instance;
};

// The interface's clipboard images over the X clipboard: read before a paste (the files a file
// manager's copy names, else the owner's best image type, decoded by the codecs) and offered as
// PNG after a copy. Nothing is connected without an X display; a failure leaves the engine's own
// clipboard as it is and says why on the error output.
void connect_clipboard(Application& app) {
  auto opened = x11_clipboard::Clipboard::open();
  if (!opened) return;
  auto clipboard = std::make_shared<x11_clipboard::Clipboard>(std::move(*opened));
  auto get = [clipboard]()
      -> corvanthel_base::Expected<std::optional<corvanthel_ui::ClipboardImage>, std::string> {
    if (auto own = clipboard->own())
      return corvanthel_ui::ClipboardImage{own->width, own->height, std::move(own->rgba)};
    auto offered = clipboard->read(std::chrono::seconds(2));
    if (!offered) {
      say(fmt::format("cannot read the clipboard: {}", offered.error()));
      return std::unexpected(std::move(offered.error()));
    }
    if (!*offered) return std::nullopt;
    auto image = x11_clipboard::decode((*offered)->bytes);
    if (!image) {
      say(fmt::format("cannot read the clipboard's {}: {}", (*offered)->type, image.error()));
      return std::unexpected(
          fmt::format("the clipboard's {} cannot be read: {}", (*offered)->type, image.error()));
    }
    return corvanthel_ui::ClipboardImage{image->width, image->height, std::move(image->rgba)};
  };
  auto put = [clipboard](std::uint32_t width, std::uint32_t height,
                         const std::vector<std::uint8_t>& rgba)
      -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    const auto encode = [](const x11_clipboard::Rgba& image) {
      return services::encode_png_rgba(image.width, image.height, image.rgba);
    };
    if (auto offered = clipboard->offer({width, height, rgba}, encode); !offered)
      return std::unexpected(
          corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::Platform, offered.error()});
    return {};
  };
  // A file manager's copy: the files it names, which the interface reads for a paste.
  auto files = [clipboard]() -> std::vector<std::string> {
    auto named = clipboard->files(std::chrono::seconds(2));
    if (!named) {
      say(fmt::format("cannot read the clipboard's files: {}", named.error()));
      return {};
    }
    return std::move(*named);
  };
  app.ui().set_clipboard(std::move(get), std::move(files), std::move(put),
                         [clipboard] { return clipboard->held_elsewhere(); });
}

// Step 9b: the application's preferences, displays, stock libraries, GPU status, control
// channel, system bridges and the files of the command line.
void configure_application(Application& app, const StartState& start,
                           monitor_profile::Detection& displays, const OpenedDevice& opened,
                           corvanthel_uikit_sdl::EventLoop& loop,
                           const std::shared_ptr<corvanthel_uikit_sdl::Window>& window,
                           const std::optional<ControlConfig>& control,
                           control_server::Server& server) {
  app.set_display_reader(std::move(displays.answer), std::chrono::seconds(2));
  // The stock preset libraries found in the resources folder; missing files are dropped.
  {
    std::vector<corvanthel_ui::stock::Library> libraries;
    for (const creator::Library& l : creator::stock_libraries(start.resources))
      libraries.push_back({l.name, l.path, static_cast<corvanthel_ui::stock::Kind>(l.kind)});
    app.ui().set_stock_libraries(std::move(libraries));
  }
  if (start.resources) app.ui().set_stock_lut_folder((*start.resources / "luts").string());

  // The GPU status: the backends, the fall-back text and the canvas's choice.
  const corvanthel_gfx::AdapterInfo& info = opened.device->adapter_info();
  const creator::GpuStatus gpu = creator::gpu_status(
      {.preferred = start.gpu.rendering.backend,
       .plan = start.gpu.plan,
       .adapter_notice = opened.adapter_notice,
       .has_device = true,
       .software_device = info.device_type == corvanthel_gfx::DeviceType::Cpu,
       .mode = start.gpu.rendering.mode,
       .cpu_canvas_env = env("CORVANTHEL_CPU_CANVAS").has_value(),
       .prefs_ask_gpu = creator::prefs_ask_gpu(json::write_compact(app.session().prefs_value())),
       .startup_failure = env("CORVANTHEL_GPU_STARTUP_FAILURE")});
  app.apply_gpu(gpu, describe(info), start.gpu.startup_ms);

  if (control) {
    const auto repaint = loop.repaint_handle();
    auto started =
        control_server::start(control->port, control->token, [repaint] { repaint.request(); });
    app.set_control(std::move(started.requests), started.snapshot);
    server = std::move(started.server);
  }
  // System bridges: the pointer position from the window system.
  app.ui().set_cursor_position(
      [w = window](corvanthel_uikit::Context&) { return w->pointer_position(); });
  connect_clipboard(app);
  // Files opened from the desktop by later starts: queued since step 4, handed to the frame,
  // which each new list wakes.
  // Launches of the system's launcher that failed on their threads wake the frame too.
  std::function<std::vector<std::vector<std::string>>()> drain;
  if (start.instance)
    drain = start.instance->connect([repaint = loop.repaint_handle()] { repaint.request(); });
  services::on_launch_failed([repaint = loop.repaint_handle()] { repaint.request(); });
  app.ui().set_system_events([drain = std::move(drain)] {
    std::vector<corvanthel_ui::SystemEvent> events;
    if (drain)
      for (const auto& list : drain()) {
        corvanthel_ui::system_event::OpenPaths open;
        for (const auto& path : list) open.paths.push_back(corvanthel_base::utf8_lossy(path));
        events.emplace_back(std::move(open));
      }
    for (auto& [address, reason] : services::take_launch_failures())
      events.emplace_back(
          corvanthel_ui::system_event::LaunchFailed{std::move(address), std::move(reason)});
    return events;
  });
  (void)app.ui().open_paths(start.options.files);
  // A refused portable mode also shows in the window, where a user sees it.
  if (start.data.warning)
    (void)corvanthel_ui::notices::post(app.ui().interface_part(), "Portable mode is off",
                                       {*start.data.warning}, false);
  // This window system has no menu bar of its own: the interface draws its menus in the
  // window.
}

// Once the window is up the start is no longer in danger: the sentinel ends, and the
// preferences keep the CPU or the backend the plan settled on when it asks for that. True when
// the preferences changed: the next frame's preferences tick writes them.
bool remember_gpu_choice(Application& app, const GpuStart& gpu) {
  gpu.slot->finish();
  const bool remember_cpu = env("CORVANTHEL_GPU_STARTUP_FAILURE").has_value() ||
                            (gpu.plan.remember && gpu.plan.backend == GpuBackend::Cpu);
  auto& session = app.session();
  const std::uint64_t before = session.prefs_revision;
  if (remember_cpu) {
    (void)session.execute("prefs.set",
                          json::Object{{"values", json::Object{{"performance.renderingMode", "cpu"},
                                                               {"performance.useGpu", false}}}});
  }
  if (gpu.plan.remember && gpu.rendering.backend != gpu.plan.backend) {
    (void)session.execute("prefs.set",
                          json::Object{{"path", "performance.gpuBackend"},
                                       {"value", std::string(name(gpu.plan.backend))}});
  }
  return session.prefs_revision != before;
}

// Step 9c: the frame loop, until the window closes or a quit request's replies are written.
void frame_loop(Application& app, corvanthel_uikit_sdl::EventLoop& loop,
                const std::shared_ptr<corvanthel_uikit_sdl::Window>& window,
                corvanthel_gfx::Device& device, const OpenedDevice& opened, const GpuStart& gpu,
                corvanthel_tablet::Monitor* tablet) {
  corvanthel_uikit::Context ctx;
  corvanthel_uikit_sdl::WindowPainter painter(window, device);
  // An adopted GPU draws the documents through the GPU canvas on the window's renderer.
  if (app.ui().gpu_adapter() && opened.adapter) {
    app.ui().set_gpu(*app.ui().gpu_adapter(),
                     corvanthel_ui::gpu_canvas::render_state(
                         *opened.adapter, device, corvanthel_gfx::TextureFormat::Rgba8Unorm,
                         painter.renderer().callback_resources()));
  }
  // Gives the memory of closed documents back on a thread of its own: trimming the heaps after
  // large documents takes a good part of a second, which the window need not wait for.
  std::jthread release_memory;
  int frames = 0;
  // After a quit request the loop runs a little longer, so that the connection threads write
  // the replies already given (the quit request's own among them).
  std::optional<std::chrono::steady_clock::time_point> closing;
  std::optional<double> repaint_after = 0.0;
  // While automation requests keep coming, the window is drawn at most once per
  // `kDrawInterval`: drawing takes tens of milliseconds on a software renderer, and every
  // request that arrived meanwhile would wait for it. A frame that dispatched requests is not
  // drawn when the last drawing is recent, unless the window system brought input (a user at
  // the window sees every frame); the loop then waits only `kNextRequestWait` for the next
  // request, and when none comes the next frame is drawn. No frame is drawn when the window
  // already shows what it would draw, unless the window system brought input (the window may
  // have been uncovered): a stream of requests that change nothing visible (listing jobs,
  // reading the document) would otherwise give the drawing a good part of every second.
  constexpr auto kDrawInterval = std::chrono::milliseconds(200);
  constexpr double kNextRequestWait = 0.005;  // seconds
  auto last_drawn = std::chrono::steady_clock::now();
  bool owed = false;  // the last frame was left undrawn though the window does not show it
  for (;;) {
    const bool quitting = closing.has_value();
    if (quitting && std::chrono::steady_clock::now() >= *closing) break;
    const double idle = repaint_after.value_or(1.0);
    loop.wait(frames < 3 || quitting
                  ? std::optional<double>(quitting ? 0.02 : 0.0)
                  : std::optional<double>(owed ? std::min(idle, kNextRequestWait) : idle));
    // The pen's events that came with the wake-up reach the stylus feed before the frame reads it.
    if (tablet) tablet->pump();
    // A close request of the window is the application's input: it may ask about unsaved
    // documents first, and quits when it lets the window close.
    if (loop.quit_requested()) break;
    auto input = loop.take_input(*window);
    const bool window_input = !input.events.empty();
    const std::uint64_t dispatched = app.ui().control_dispatched();
    const std::size_t open = app.session().documents.size();
    corvanthel_uikit::FullOutput output = app.frame(ctx, std::move(input));
    // Documents closed in this frame leave their tiles, history and scratch memory free but
    // resident in the allocators, which keep it for later allocations: closing documents gives
    // it back to the system.
    if (app.session().documents.size() < open) {
      if (release_memory.joinable()) release_memory.join();
      release_memory = std::jthread([] { corvanthel_raster::release_free_memory(); });
    }
    const auto now = std::chrono::steady_clock::now();
    const bool screenshot = std::ranges::any_of(output.viewport_commands, [](const auto& c) {
      return c.kind == corvanthel_uikit::ViewportCommand::Kind::Screenshot;
    });
    const bool shown = painter.shows(output);
    const bool paced =
        app.ui().control_dispatched() != dispatched && now - last_drawn < kDrawInterval;
    const bool draw = window_input || screenshot || quitting || (!shown && !paced);
    owed = !draw && !shown;
    if (draw) {
      painter.paint(ctx, output, &loop);
      last_drawn = now;
    } else {
      painter.skip(output);
    }
    loop.apply(*window, output.platform_output, output.pixels_per_point);
    // Closing is the quit request's business: the window itself stays until the loop ends.
    std::vector<corvanthel_uikit::ViewportCommand> commands;
    for (const auto& c : output.viewport_commands) {
      if (c.kind != corvanthel_uikit::ViewportCommand::Kind::Close &&
          c.kind != corvanthel_uikit::ViewportCommand::Kind::Screenshot)
        commands.push_back(c);
    }
    loop.apply(*window, commands);
    repaint_after = output.repaint_after;
    // Its lists go back to the context, for the next frame to fill.
    ctx.give_back(std::move(output));
    if (app.quit_requested() && !closing)
      closing = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    if (++frames == 3 && remember_gpu_choice(app, gpu)) repaint_after = 0.0;
  }
}

// Step 9: the window, its device, the application and the frame loop. True when the window
// started; else the GPU's or the window's error.
struct WindowRun {
  bool started = false;
  std::optional<std::string> gpu_error;
  std::optional<std::string> window_error;
};

WindowRun run_window(const StartState& start, monitor_profile::Detection& displays,
                     const std::optional<ControlConfig>& control) {
  const corvanthel_uikit_sdl::WindowOptions window_options{
      .title = "Ondrel", .width = 1440, .height = 900, .min_width = 760, .min_height = 480};
  WindowRun run;
  corvanthel_uikit_sdl::EventLoop loop;
  auto window = corvanthel_uikit_sdl::Window::open(window_options);
  if (!window) {
    run.window_error = window.error().message;
    return run;
  }
  OpenedDevice opened = open_device(*window, start.gpu.plan, *start.gpu.slot);
  run.gpu_error = opened.gpu_error;
  if (!opened.device) return run;
  // The application creator. The control server is declared before the application, so that it
  // stops after it: the requests the application still holds are dropped first and no
  // connection waits for their replies.
  run.started = true;
  control_server::Server server;
  std::optional<corvanthel_automation::AuthorizedWorkspace> workspace;
  if (control) workspace = control->workspace;
  const auto& data = start.data;
  Application app(
      std::move(workspace),
      recovery::members(data.path ? std::optional(*data.path / "Recovery") : std::nullopt),
      AppOptions{.data_dir = data.path,
                 .background_jobs = !env("CORVANTHEL_INLINE_JOBS").has_value(),
                 .presets = std::move(start.presets)});
  configure_application(app, start, displays, opened, loop, *window, control, server);
  // A tablet monitor that cannot be installed leaves the program without tablet input, silently.
  auto pen = corvanthel_tablet::Monitor::install(tablet::sink(app.ui()),
                                                 tablet::target((*window)->native()));
  frame_loop(app, loop, *window, *opened.device, opened, start.gpu, pen ? &*pen : nullptr);
  return run;
}

// Step 10: after the window, the end of the GPU guard, or the relaunch in safe GPU mode after a
// GPU failure, or the error.
int after_window(const WindowRun& run, const GpuStart& gpu, const LaunchOptions& options,
                 const std::vector<std::string>& args) {
  if (run.started) {
    gpu.slot->finish();
    return 0;
  }
  if (run.gpu_error && relaunch_due(true, gpu.plan, options.safe_gpu, run.started)) {
    gpu.slot->finish();
    if (relaunch_safe(args, *run.gpu_error)) return 0;
  }
  const std::string error =
      run.gpu_error ? *run.gpu_error : run.window_error.value_or("window failed");
  std::fputs(fmt::format("Error: {}\n", error).c_str(), stderr);
  return 1;
}

}  // namespace

int run_main(int argc, char** argv) {
  // 1. Panic hook.
  install_crash_guard();
  // 2. Environment and command line.
  const LaunchOptions options = command_line_phase(argc, argv);
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);

  // 3. Control set-up.
  std::optional<ControlConfig> control;
  {
    auto setup = control_setup(options);
    if (auto* failed = std::get_if<ControlSetupFailed>(&setup)) {
      say(failed->message);
      return 0;
    }
    if (auto* config = std::get_if<ControlConfig>(&setup)) control = std::move(*config);
  }

  // 4. Platform hooks. Documents opened from the desktop: a start without automation hands its
  // files to the instance already running on this display and ends; the first one listens for
  // later starts. Drops arrive as the window's input. The tablet monitor reads the window's pen
  // events, so it is installed with the window (9).
  auto instance = desktop_instance::register_(env, options.files, !control);
  if (instance.handed_over) return 0;
  // 5. Display profiles, read on a worker while the rest starts. The worker is stopped and
  // joined when start-up returns, should its helper still be running.
  auto displays = monitor_profile::detect_async();
  // 6. Data directory, and the brush presets and actions kept in its "Presets", opened on a
  // thread of their own while the rest starts.
  const app_dirs::DataDir& data = app_dirs::current();
  std::optional<corvanthel_engine::preset_store::Opening> presets;
  if (data.path) presets.emplace(*data.path / "Presets");
  // 7. Resources.
  const auto resources = app_dirs::resources_dir();
  if (resources) services::register_lens_profiles(*resources);
  // 8. The GPU start-up protocol.
  const GpuStart gpu = gpu_start_protocol(data, options);
  // 9. Window.
  const WindowRun run =
      run_window({options, data, presets, resources, gpu, instance.listener}, displays, control);
  // A start relaunched in safe GPU mode takes the socket over.
  instance.listener.reset();
  // 10. After the window.
  return after_window(run, gpu, options, args);
}

}  // namespace corvanthel
