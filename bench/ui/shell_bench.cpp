// The application shell: the interface snapshot of a 200-layer document in-process and over the
// control server's socket, one frame's work with 20 open documents, layer thumbnails of 200
// layers made cold and taken from the cache, and the home screen with 100 recent files.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "corvanthel_automation/control_server.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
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
// executable's, hands each request over and runs a frame, which answers it.
struct ServedShell {
  std::uint16_t port = 0;
  corvanthel_automation::control_server::Server server;
  std::thread ui;
  std::atomic<bool> stop{false};
  ServedShell() {
    auto started = corvanthel_automation::control_server::start(0, kToken, nullptr);
    port = *started.port;
    server = std::move(started.server);
    ui = std::thread([this, rx = std::move(started.requests)]() mutable {
      Shell shell;
      shell.app.engine.add_document(layered(200), std::nullopt);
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
  static ServedShell s;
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
    for (const Layer& layer : doc.layers) benchmark::DoNotOptimize(shell.app.layer_thumb(ctx, doc, layer));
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
  const auto folder = std::filesystem::temp_directory_path() /
                      ("shell_bench_home_" + std::to_string(::getpid()));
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

}  // namespace
BENCHMARK_MAIN();
