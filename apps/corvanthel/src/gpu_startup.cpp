/*
 * Chooses the graphics backend for a start and uses a locked marker file to tell whether the
 * previous start finished. Sentinel::acquire takes the lock and reads what the last holder left,
 * and Plan::choose weighs that marker against the saved preferences, the safe-GPU switch and the
 * environment's backend. Plan::start_marker makes the marker that Sentinel::write stores and
 * Sentinel::finish clears. A marker still present at the next acquire therefore means an
 * unfinished start, which can move the new one to the CPU renderer.
 */
#include "corvanthel/gpu_startup.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/utf8.hpp"

namespace corvanthel::gpu_startup {

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;

namespace {

// name() indexes this by the value of GpuBackend and backend_from_name() casts the index back, so
// the order must match the enum. Preferences and marker files are read with the same words, so
// renaming one changes what stored files mean.
constexpr std::string_view kBackendNames[] = {"auto", "vulkan", "dx12", "metal", "gl", "cpu"};

// The first `count` Unicode scalar values of a valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
  // Steps by the length each lead byte announces: for "aé" and a count of 2, i goes 0, 1, 3, so no
  // character is split.
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    const auto lead = static_cast<unsigned char>(text[i]);
    i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

}  // namespace

std::string_view name(GpuBackend backend) {
  return kBackendNames[static_cast<std::size_t>(backend)];
}

std::optional<GpuBackend> backend_from_name(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kBackendNames); ++i)
    if (kBackendNames[i] == text) return static_cast<GpuBackend>(i);
  return std::nullopt;
}

RenderingPrefs read_rendering_prefs(std::optional<std::string_view> file_text) {
  RenderingPrefs prefs;
  if (!file_text) return prefs;
  auto parsed = json::parse(*file_text);
  if (!parsed || !parsed->is_object()) return prefs;
  const json::Value* perf = parsed->find("performance");
  if (!perf || !perf->is_object()) return prefs;
  if (const json::Value* b = perf->find("gpuBackend"); b && b->is_string())
    prefs.backend = backend_from_name(b->as_string()).value_or(GpuBackend::Auto);
  bool use_gpu = true;
  if (const json::Value* u = perf->find("useGpu"); u && u->is_bool()) use_gpu = u->as_bool();
  const json::Value* mode = perf->find("renderingMode");
  const std::string_view m = mode && mode->is_string() ? std::string_view(mode->as_string()) : "";
  // A recognised renderingMode outranks the other two settings: "gpu" with useGpu false still
  // gives Gpu. Only when it is absent or unknown do useGpu and gpuBackend decide.
  if (m == "gpu") {
    prefs.mode = RenderingMode::Gpu;
  } else if (m == "cpu") {
    prefs.mode = RenderingMode::Cpu;
  } else if (m == "auto") {
    prefs.mode = RenderingMode::Auto;
  } else {
    prefs.mode =
        !use_gpu || prefs.backend == GpuBackend::Cpu ? RenderingMode::Cpu : RenderingMode::Auto;
  }
  return prefs;
}

// Text that isn't a JSON object still gives a Marker, with empty fields. Plan::choose reads an
// empty backend as auto, so garbled text still counts as an unfinished start.
Marker Marker::parse(std::string_view text) {
  Marker marker;
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return marker;
  auto field = [&](const char* key) {
    const json::Value* v = parsed->find(key);
    return v && v->is_string() ? first_chars(v->as_string(), 256) : std::string();
  };
  marker.backend = field("backend");
  marker.adapter = field("adapter");
  marker.adapter_backend = field("adapterBackend");
  marker.driver = field("driver");
  marker.version = field("version");
  return marker;
}

std::string Marker::to_json() const {
  return json::write_compact(json::Object{{"adapter", adapter},
                                          {"adapterBackend", adapter_backend},
                                          {"backend", backend},
                                          {"driver", driver},
                                          {"version", version}});
}

Sentinel::Acquired Sentinel::acquire(const std::optional<fs::path>& data_dir) {
  if (!data_dir) return {};
  std::error_code ec;
  fs::create_directories(*data_dir, ec);
  if (ec) return {};
  fs::path path = *data_dir / "gpu-starting.json";
  // Opened without O_TRUNC, because the old text is yet to be read, and belongs to another holder
  // if the lock is refused.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return {};
  // Doesn't wait: while another holder has the lock, the caller gets neither a sentinel nor a
  // previous marker, so the marker of a start still under way isn't taken for a failed one.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return {};
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  // Invalid UTF-8 is treated like a blank file, which means no previous marker.
  if (!corvanthel_base::is_valid_utf8(text)) text.clear();
  Acquired acquired;
  if (!corvanthel_base::trim_unicode_whitespace(text).empty())
    acquired.previous = Marker::parse(text);
  acquired.sentinel.emplace(Sentinel(std::move(path), fd));
  return acquired;
}

// Leaves -1 behind, so that the moved-from object's destructor can't close the descriptor and drop
// the lock.
Sentinel::Sentinel(Sentinel&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      marker_(std::move(other.marker_)) {}

Sentinel& Sentinel::operator=(Sentinel&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    marker_ = std::move(other.marker_);
  }
  return *this;
}

// Closes the file but leaves its text: a sentinel dropped without finish() is what the next
// acquire() reports as previous.
Sentinel::~Sentinel() {
  if (fd_ >= 0) ::close(fd_);
}

corvanthel_base::Expected<void, std::string> Sentinel::write(const Marker& marker) {
  if (fd_ < 0) return std::unexpected(std::string("marker closed"));
  auto fail = [] {
    return std::unexpected(std::error_code(errno, std::system_category()).message());
  };
  while (::ftruncate(fd_, 0) != 0) {
    if (errno != EINTR) return fail();
  }
  // Truncating doesn't move the file offset, which stands where earlier reads or writes left it.
  // Without the seek the text would follow a gap of zero bytes.
  if (::lseek(fd_, 0, SEEK_SET) < 0) return fail();
  const std::string text = marker.to_json();
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail();
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  marker_ = marker;
  return {};
}

// Empties the file before removing it, so that one that can't be removed still reads as no marker.
// A second call does nothing, as the descriptor is -1 by then.
void Sentinel::finish() {
  if (fd_ < 0) return;
  while (::ftruncate(fd_, 0) != 0 && errno == EINTR) {}
  ::close(std::exchange(fd_, -1));
  std::error_code ignored;
  fs::remove(path_, ignored);
}

// The order of the cases is the rule: CPU mode and --safe-gpu are settled before WGPU_BACKEND is
// looked at, and a non-blank WGPU_BACKEND before the previous marker.
Plan Plan::choose(const RenderingPrefs& prefs, bool safe_gpu,
                  const std::optional<std::string>& wgpu_backend,
                  const std::optional<Marker>& previous) {
  if (prefs.mode == RenderingMode::Cpu && !safe_gpu) return {GpuBackend::Cpu, {}, {}, false};
  if (safe_gpu) return {GpuBackend::Cpu, {}, "--safe-gpu: CPU renderer for this launch", false};
  if (wgpu_backend && corvanthel_base::is_valid_utf8(*wgpu_backend)) {
    const std::string trimmed(corvanthel_base::trim_unicode_whitespace(*wgpu_backend));
    if (!trimmed.empty())
      return {GpuBackend::Auto, trimmed,
              fmt::format("WGPU_BACKEND={} overrides the backend", trimmed), false};
  }
  // Only Metal is distinct on the platform this rule was made for; every other choice is auto.
  const GpuBackend b = prefs.backend == GpuBackend::Metal ? GpuBackend::Metal : GpuBackend::Auto;
  if (!previous) return {b, {}, {}, false};
  GpuBackend marked = GpuBackend::Auto;
  if (!previous->backend.empty()) {
    // A name outside the table causes no fallback. After an unfinished start with WGPU_BACKEND=gl
    // the marker says "env:gl", so the next start without the variable keeps its preferred
    // backend.
    auto named = backend_from_name(previous->backend);
    if (!named) return {b, {}, {}, false};
    marked = *named;
  }
  std::string shown(name(marked));
  if (marked == GpuBackend::Auto) {
    if (auto adapter = backend_from_name(previous->adapter_backend)) shown = name(*adapter);
  }
  const std::string adapter = previous->adapter.empty() ? "" : " (" + previous->adapter + ")";
  return {GpuBackend::Cpu,
          {},
          fmt::format("the previous start didn't finish on {}{}; using {}", shown, adapter, "cpu"),
          true};
}

Marker Plan::start_marker(std::string_view version) const {
  Marker m;
  m.backend = env ? "env:" + *env : std::string(name(backend));
  m.version = std::string(version);
  return m;
}

// The mutex covers both the check and the reset, so of two racing calls only one finishes the
// sentinel.
void SentinelSlot::finish() {
  std::lock_guard lock(mutex);
  if (sentinel) {
    sentinel->finish();
    sentinel.reset();
  }
}

corvanthel_base::Expected<AdapterChoice, std::string> select_cpu_adapter(
    const std::vector<corvanthel_gfx::AdapterInfo>& adapters) {
  using corvanthel_gfx::Backend;
  using corvanthel_gfx::DeviceType;
  auto device_rank = [](DeviceType t) {
    switch (t) {
      case DeviceType::Cpu: return 0;
      case DeviceType::DiscreteGpu: return 1;
      case DeviceType::IntegratedGpu: return 2;
      case DeviceType::VirtualGpu: return 3;
      default: return 4;
    }
  };
  auto backend_rank = [](Backend b) {
    switch (b) {
      case Backend::Vulkan:
      case Backend::Metal: return 1;
      case Backend::Dx12: return 2;
      case Backend::Gl: return 3;
      default: return 4;
    }
  };
  if (adapters.empty()) return std::unexpected(std::string("no graphics adapter found"));
  std::size_t best = 0;
  // Device rank counts first and backend rank only breaks ties: a discrete GPU on Gl (1, 3) beats
  // an integrated one on Vulkan (2, 1). With equal keys the earlier adapter stays.
  for (std::size_t i = 1; i < adapters.size(); ++i) {
    const auto key = [&](std::size_t k) {
      return std::pair(device_rank(adapters[k].device_type), backend_rank(adapters[k].backend));
    };
    if (key(i) < key(best)) best = i;
  }
  AdapterChoice choice{best, std::nullopt};
  if (adapters[best].device_type != DeviceType::Cpu)
    choice.notice =
        "CPU image rendering; no software graphics adapter is available, so the window uses "
        "hardware graphics";
  return choice;
}

bool relaunch_due(bool gpu_error, const Plan& plan, bool safe_gpu, bool window_started) {
  return gpu_error && plan.backend != GpuBackend::Cpu && !safe_gpu && !window_started;
}

}  // namespace corvanthel::gpu_startup
