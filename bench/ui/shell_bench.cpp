// The application shell: the interface snapshot of a 200-layer document in-process and over the
// control server's socket, one frame's work with 20 open documents, layer thumbnails of 200
// layers made cold and taken from the cache, the home screen with 100 recent files, the frames
// drawn while a 24-megapixel JPEG opens in the background, and "app.save" of a 20-layer bundle
// in-process and over the socket.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "corvanthel_automation/control_server.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/control.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/recent.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/null_backend.hpp"

namespace {

namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;

// A 1024 × 768 document with `layers` pixel layers, each a filled rectangle.
Document layered(std::size_t layers) {
  Document doc =
      Document::with_background("Bench", 1024, 768, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  const corvanthel_color::PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  for (std::size_t i = 1; i < layers; ++i) {
    corvanthel_raster::Surface s(format);
    const auto x = static_cast<std::int32_t>((i * 37) % 900);
    const auto y = static_cast<std::int32_t>((i * 53) % 650);
    s.fill_rect({x, y, x + 120, y + 100},
                std::vector<float>{float(i % 7) / 7.0f, 0.5f, 0.2f, 1.0f});
    doc.layers.push_back(Layer("Layer " + std::to_string(i), LayerContent::raster(std::move(s))));
  }
  return doc;
}

struct Shell {
  corvanthel_uikit::NullBackend backend;
  corvanthel_ui::CorvanthelApp app{corvanthel_engine::Session{}, corvanthel_ui::Services{}};
  Shell() {
    app.engine.prefs.interface.language = "en";
    app.attach(backend.ctx());
  }
  void frame() {
    backend.frame([this](corvanthel_uikit::Context& c) {
      app.logic(c);
      app.ui(c);
    });
  }
};

void BM_InspectReplies(benchmark::State& state) {
  Shell shell;
  shell.app.engine.add_document(layered(200), std::nullopt);
  shell.frame();
  shell.frame();
  for (auto _ : state) {
    auto [tx, rx] = corvanthel_base::channel<json::Value>();
    corvanthel_ui::ControlRequest request{"ui.inspect", json::Value(), tx};
    auto out = corvanthel_ui::control::dispatch(shell.app, shell.backend.ctx(), request);
    benchmark::DoNotOptimize(out);
  }
  state.counters["replies/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InspectReplies)->Unit(benchmark::kMillisecond)->MinTime(3.0);

const std::string kToken(64, 'c');

// The control server in front of an application object whose interface thread, like the
// executable's, hands each request over and runs a frame, which answers it. `setup` prepares the
// application object on that thread.
struct ServedShell {
  std::uint16_t port = 0;
  corvanthel_automation::control_server::Server server;
  std::thread ui;
  std::atomic<bool> stop{false};
  explicit ServedShell(std::function<void(Shell&)> setup) {
    auto started = corvanthel_automation::control_server::start(0, kToken, nullptr);
    port = *started.port;
    server = std::move(started.server);
    ui = std::thread([this, setup = std::move(setup), rx = std::move(started.requests)]() mutable {
      Shell shell;
      setup(shell);
      auto [tx, bridge] = corvanthel_base::channel<corvanthel_ui::ControlRequest>();
      shell.app.control_rx.emplace(std::move(bridge));
      shell.frame();
      shell.frame();
      while (!stop) {
        auto request = rx.recv_timeout(std::chrono::milliseconds(20));
        if (!request) continue;
        (void)tx.send(std::move(*request));
        shell.frame();
      }
    });
  }
  ~ServedShell() {
    stop = true;
    ui.join();
  }
};

// One connection to the server, authenticated; `ask` sends a line and waits for the reply line.
struct Client {
  int fd;
  std::string buffer;
  explicit Client(std::uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    (void)ask(R"({"method":"auth","params":{"token":")" + kToken + "\"}}\n");
  }
  ~Client() { ::close(fd); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  std::size_t ask(const std::string& line) {
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
      std::abort();
    for (;;) {
      if (auto lf = buffer.find('\n'); lf != std::string::npos) {
        buffer.erase(0, lf + 1);
        return lf;
      }
      char chunk[65536];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) std::abort();
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
};

// One server for every run: the benchmark function is called several times.
ServedShell& served() {
  static ServedShell s(
      [](Shell& shell) { shell.app.engine.add_document(layered(200), std::nullopt); });
  return s;
}

void BM_InspectRepliesOverSocket(benchmark::State& state) {
  Client client(served().port);
  const std::string line = R"({"id":1,"method":"ui.inspect"})"
                           "\n";
  std::size_t bytes = 0;
  for (auto _ : state) bytes = client.ask(line);
  state.counters["replies/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["reply bytes"] = double(bytes);
}
BENCHMARK(BM_InspectRepliesOverSocket)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// One frame with 20 documents open, asking for the thumbnails of the active document's layers
// as the Layers panel does: after the first frames nothing is rebuilt, so no texture is uploaded.
void BM_FrameWithTwentyDocuments(benchmark::State& state) {
  Shell shell;
  for (int i = 0; i < 20; ++i) shell.app.engine.add_document(layered(10), std::nullopt);
  auto& ctx = shell.backend.ctx();
  const auto frame = [&] {
    shell.frame();
    const auto& doc = *shell.app.engine.active_doc()->doc;
    for (const Layer& layer : doc.layers)
      benchmark::DoNotOptimize(shell.app.layer_thumb(ctx, doc, layer));
  };
  frame();
  frame();
  frame();
  std::size_t uploads = 0;
  for (auto _ : state) {
    frame();
    uploads += shell.backend.last_output().textures_delta.set.size();
  }
  state.counters["uploads/frame"] = double(uploads) / double(state.iterations());
}
BENCHMARK(BM_FrameWithTwentyDocuments)->Unit(benchmark::kMicrosecond);

void BM_LayerThumbs(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  Shell shell;
  shell.app.engine.add_document(layered(200), std::nullopt);
  const auto doc = shell.app.engine.documents[0].doc;
  auto& ctx = shell.backend.ctx();
  if (cached)
    for (const Layer& layer : doc->layers) (void)shell.app.layer_thumb(ctx, *doc, layer);
  for (auto _ : state) {
    if (!cached) {
      // The textures dropped with the cache are released by the next frame, as in the program.
      state.PauseTiming();
      shell.app.thumbs.clear();
      shell.frame();
      state.ResumeTiming();
    }
    for (const Layer& layer : doc->layers)
      benchmark::DoNotOptimize(shell.app.layer_thumb(ctx, *doc, layer));
  }
  state.SetLabel(cached ? "cached" : "cold");
}
BENCHMARK(BM_LayerThumbs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The home screen with 100 recent files, each with a 360-pixel thumbnail in the thumbnail
// folder: the first frame reads and uploads the thumbnails the window shows, later frames find
// them by their files' modification times.
void BM_HomeScreen100Recent(benchmark::State& state) {
  const bool later = state.range(0) != 0;
  const auto folder =
      std::filesystem::temp_directory_path() / ("shell_bench_home_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const Document thumb = layered(1);
  const auto png = corvanthel_ui::recent::thumbnail_png(thumb);
  for (auto _ : state) {
    state.PauseTiming();
    auto shell = std::make_unique<Shell>();
    shell->app.services.thumbnail_folder = folder.string();
    for (int i = 0; i < 100; ++i) {
      const std::string path = "/photos/picture-" + std::to_string(i) + ".png";
      if (png)
        std::ofstream(folder / corvanthel_ui::recent::thumb_name(path), std::ios::binary)
            .write(reinterpret_cast<const char*>(png->data()),
                   static_cast<std::streamsize>(png->size()));
      shell->app.engine.prefs.file_handling.recent_files.insert(
          shell->app.engine.prefs.file_handling.recent_files.begin(), path);
    }
    shell->app.engine.prefs.file_handling.recent_file_count = 100;
    shell->frame();  // the first frame sets the toolkit up and draws nothing
    if (later) shell->frame();
    state.ResumeTiming();
    shell->frame();
  }
  std::filesystem::remove_all(folder);
  state.SetLabel(later ? "later frame" : "first frame");
}
BENCHMARK(BM_HomeScreen100Recent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// A scratch folder of this process, removed at exit.
struct Scratch {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("shell_bench_" + std::to_string(::getpid()));
  Scratch() { std::filesystem::create_directories(dir); }
  ~Scratch() { std::filesystem::remove_all(dir); }
};
Scratch& scratch() {
  static Scratch s;
  return s;
}

// A 24-megapixel photo-like JPEG (6000 × 4000, smooth gradients with fine texture), written once.
const std::string& large_jpeg() {
  static const std::string path = [] {
    const std::uint32_t w = 6000, h = 4000;
    std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = &rgb[(std::size_t{y} * w + x) * 3];
        const std::uint32_t grain = (x * 7 + y * 13) % 17;
        p[0] = static_cast<std::uint8_t>((x * 255 / w + grain) & 0xff);
        p[1] = static_cast<std::uint8_t>((y * 255 / h + grain) & 0xff);
        p[2] = static_cast<std::uint8_t>(((x + y) * 127 / (w + h) + 64 + grain) & 0xff);
      }
    auto image =
        corvanthel_codecs::Image::from_raw(w, h, corvanthel_codecs::ChannelLayout::Rgb,
                                           corvanthel_codecs::SampleType::U8, std::move(rgb));
    auto bytes = corvanthel_codecs::encode(*image, corvanthel_codecs::Format::Jpeg, {});
    if (!bytes) std::abort();
    const std::string out = (scratch().dir / "photo-24mp.jpg").string();
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()),
               static_cast<std::streamsize>(bytes->size()));
    return out;
  }();
  return path;
}

// A 24-megapixel JPEG opened in the background while the window keeps drawing, a frame every
// 16 ms as the program asks while a job runs: the longest frame while the file decodes (the
// placeholder tab and the progress card on screen) and the frame in which the document arrives.
void BM_BackgroundOpen24MpJpeg(benchmark::State& state) {
  const std::string& path = large_jpeg();
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  double longest = 0.0, arrival = 0.0, frames = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto shell = std::make_unique<Shell>();
    shell->app.background_jobs = true;
    shell->frame();
    shell->frame();
    state.ResumeTiming();
    if (shell->app.open_paths({path}) != 1) std::abort();
    while (!corvanthel_ui::jobs_ui::jobs(shell->app).openings.empty()) {
      const auto start = Clock::now();
      shell->frame();
      const double took = ms(Clock::now() - start);
      frames += 1.0;
      if (corvanthel_ui::jobs_ui::jobs(shell->app).openings.empty())
        arrival = std::max(arrival, took);
      else
        longest = std::max(longest, took);
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    state.PauseTiming();
    if (shell->app.engine.documents.size() != 1) std::abort();
    shell.reset();
    state.ResumeTiming();
  }
  state.counters["longest frame ms"] = longest;
  state.counters["arrival frame ms"] = arrival;
  state.counters["frames"] = frames / double(state.iterations());
}
BENCHMARK(BM_BackgroundOpen24MpJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Saving as the program does: the exporter of the import/export front door and a plain write.
void saving_services(Shell& shell) {
  shell.app.services.exporter = [](const Document& doc, std::string_view path,
                                   const corvanthel_ui::ExportSettings& settings)
      -> corvanthel_base::Expected<corvanthel_ui::ExportedFile, corvanthel_ui::UiError> {
    corvanthel_io::ExportOptions options;
    options.selected_layers = settings.selection;
    auto exported = corvanthel_io::export_(doc, path, options);
    if (!exported)
      return std::unexpected(corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::File,
                                                    corvanthel_io::to_string(exported.error())});
    return corvanthel_ui::ExportedFile{std::move(exported->bytes), std::move(exported->notices)};
  };
  shell.app.services.write_authority = [](std::string_view path,
                                          const std::vector<std::uint8_t>& bytes)
      -> corvanthel_base::Expected<void, corvanthel_ui::UiError> {
    std::ofstream out{std::string(path), std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
      return std::unexpected(
          corvanthel_ui::UiError{corvanthel_ui::UiErrorCode::Refused, "write failed"});
    return {};
  };
  shell.app.engine.add_document(layered(20), std::nullopt);
}

std::string bundle_path() { return (scratch().dir / "layers-20.zorvik").string(); }

void BM_AppSave20LayerBundle(benchmark::State& state) {
  Shell shell;
  saving_services(shell);
  shell.frame();
  const json::Value params = json::Object{{"path", bundle_path()}};
  for (auto _ : state) {
    auto [tx, rx] = corvanthel_base::channel<json::Value>();
    corvanthel_ui::ControlRequest request{"app.save", params, tx};
    auto out = corvanthel_ui::control::dispatch(shell.app, shell.backend.ctx(), request);
    benchmark::DoNotOptimize(out);
  }
  state.counters["bundle bytes"] = double(std::filesystem::file_size(bundle_path()));
}
BENCHMARK(BM_AppSave20LayerBundle)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_AppSave20LayerBundleOverSocket(benchmark::State& state) {
  static ServedShell saving(saving_services);
  Client client(saving.port);
  const std::string line =
      R"({"id":1,"method":"app.save","params":{"path":")" + bundle_path() + "\"}}\n";
  std::size_t bytes = 0;
  for (auto _ : state) bytes = client.ask(line);
  state.counters["reply bytes"] = double(bytes);
}
BENCHMARK(BM_AppSave20LayerBundleOverSocket)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
BENCHMARK_MAIN();
