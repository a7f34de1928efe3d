/*
 * Keeps the timings, graphics adapter details and memory size that diagnostics show. GpuInfo turns
 * an adapter description into strings, which it gives out as readable lines or as JSON. Perf
 * stores the latest figures through span, record and record_ui, and timings gathers them into one
 * JSON object with the GpuInfo object nested inside. The clock and the memory size stand apart
 * from both: each fixes a value on its first call and reuses it for the rest of the process.
 */
#include "corvanthel_ui/perf.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace corvanthel_ui {

namespace json = corvanthel_base::json;

namespace {

std::string_view backend_name(AdapterDescription::Backend b) {
  using B = AdapterDescription::Backend;
  switch (b) {
    case B::Noop: return "noop";
    case B::Vulkan: return "vulkan";
    case B::Metal: return "metal";
    case B::Dx12: return "dx12";
    case B::Gl: return "gl";
    case B::WebGpu: return "webgpu";
  }
  // Reached by a value that no case names, so the function returns a usable text even then.
  return "noop";
}

std::string_view device_type_name(AdapterDescription::DeviceType t) {
  using T = AdapterDescription::DeviceType;
  switch (t) {
    case T::Other: return "other";
    case T::IntegratedGpu: return "integratedGpu";
    case T::DiscreteGpu: return "discreteGpu";
    case T::VirtualGpu: return "virtualGpu";
    // GpuInfo::lines compares device_type with this exact text to recognise a software adapter, so
    // the two must change together.
    case T::Cpu: return "cpu";
  }
  return "other";
}

// The result may view `s` itself, so it must be used while that string lives; lines() formats it
// at once.
std::string_view or_default(const std::string& s, std::string_view fallback) {
  return s.empty() ? fallback : std::string_view(s);
}

// JSON has no form for NaN or infinity, so such a timing becomes null.
json::Value finite(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// Works on a fixed set of six characters, independent of the locale, and returns a view into the
// caller's text.
std::string_view trim(std::string_view s) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// An unsigned decimal number with an optional leading "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed: "12 MB", "-5" and "++5" all give none, as does a number
  // beyond 64 bits.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The "MemTotal:" line of /proc/meminfo, in bytes, as decimal text.
std::optional<std::string> meminfo_total() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("MemTotal:")) continue;
    // 9 is the length of "MemTotal:", so the stream starts at the blanks before the number.
    // "MemTotal: 2048 kB" gives "2097152".
    std::istringstream fields(line.substr(9));
    std::uint64_t kib = 0;
    std::string unit;
    if (!(fields >> kib)) return std::nullopt;
    fields >> unit;
    // A missing unit counts as kB; another unit gives none rather than a wrongly scaled size.
    if (!unit.empty() && unit != "kB") return std::nullopt;
    // Checked before multiplying, since the product would wrap around in 64 bits.
    if (kib > UINT64_MAX / 1024) return std::nullopt;
    return std::to_string(kib * 1024);
  }
  return std::nullopt;
}

}  // namespace

void GpuInfo::set_adapter(const AdapterDescription& d) {
  adapter = d.name;
  backend = std::string(backend_name(d.backend));
  device_type = std::string(device_type_name(d.device_type));
  driver = d.driver;
  // Joins the driver's name and details with one space, and adds no leading space when the name is
  // empty.
  if (!d.driver_info.empty()) {
    if (!driver.empty()) driver += ' ';
    driver += d.driver_info;
  }
}

std::vector<std::string> GpuInfo::lines() const {
  std::vector<std::string> out;
  out.push_back(fmt::format("Graphics adapter: {}", or_default(adapter, "unknown")));
  out.push_back(fmt::format("Backend: {} ({})", or_default(backend, "unknown"),
                            or_default(device_type, "unknown type")));
  out.push_back(fmt::format("Driver: {}", or_default(driver, "unknown")));
  out.push_back(fmt::format("GPU backend preference: {}", or_default(preference, "auto")));
  out.push_back(fmt::format("Selected at launch: {}", or_default(selected, "auto")));
  out.push_back(fmt::format("Image compositor: {}", canvas == "gpu" ? "GPU" : "CPU"));
  // The device type is tested before the name, because a software adapter can have a name too and
  // would then be shown as a graphics adapter.
  out.push_back(fmt::format("Window renderer: {}", device_type == "cpu" ? "Software adapter"
                                                   : !adapter.empty()   ? "Graphics adapter"
                                                                        : "Unknown"));
  if (fallback) out.push_back(fmt::format("Fallback: {}", *fallback));
  if (lost) out.push_back(fmt::format("This session: {}", *lost));
  return out;
}

json::Value GpuInfo::to_json() const {
  const auto opt = [](const std::optional<std::string>& s) {
    return s ? json::Value(*s) : json::Value();
  };
  return json::Object{
      {"adapter", adapter},        {"backend", backend},       {"deviceType", device_type},
      {"driver", driver},          {"preference", preference}, {"selected", selected},
      {"fallback", opt(fallback)}, {"canvas", canvas},         {"lost", opt(lost)},
  };
}

// Rounds to two decimals, so 1.2367 is kept as 1.24; a later span of the same name replaces the
// earlier one.
void Perf::span(std::string_view name, double ms) { spans[name] = std::round(ms * 100.0) / 100.0; }

void Perf::record(std::string_view kind, std::uint64_t pixels, double compose_ms, double upload) {
  last_refresh = kind;
  last_refresh_px = pixels;
  composite_ms = compose_ms;
  upload_ms = upload;
  // The prefix decides which state goes stale: a "gpu" kind clears the fallback reason, any other
  // kind zeroes the upload count. timings() derives its "gpu" flag by the same test.
  if (kind.size() >= 3 && kind.starts_with("gpu")) {
    gpu_fallback.reset();
  } else {
    gpu_uploads = 0;
  }
}

void Perf::record_ui(double ms, bool first) {
  // A moving average that takes a tenth of the new frame: 10 ms followed by a 20 ms frame gives 11
  // ms. The first frame sets it directly, so it doesn't climb slowly from its initial value.
  ui_ms = first ? ms : 0.9 * ui_ms + 0.1 * ms;
  ++frames_since_peak;
  // The peak is held until a slower frame comes or more than 60 frames pass; then the current
  // frame becomes the new peak, even if it is faster.
  if (ms > ui_max_ms || frames_since_peak > 60) {
    ui_max_ms = ms;
    frames_since_peak = 0;
  }
}

json::Value Perf::timings() const {
  json::Object spans_json;
  for (const auto& [name, ms] : spans) spans_json.insert_or_assign(name, finite(ms));
  return json::Object{
      {"uiMs", finite(ui_ms)},
      {"uiMaxMs", finite(ui_max_ms)},
      {"compositeMs", finite(composite_ms)},
      {"uploadMs", finite(upload_ms)},
      {"lastRefresh", last_refresh},
      {"lastRefreshPx", last_refresh_px},
      {"gpu", last_refresh.size() >= 3 && last_refresh.starts_with("gpu")},
      {"gpuUploads", gpu_uploads},
      {"gpuFallback", gpu_fallback ? json::Value(*gpu_fallback) : json::Value()},
      {"gpuInfo", gpu_info.to_json()},
      {"gpuBudgetMb", gpu_budget_mb},
      {"lastCommand", last_command},
      {"commandMs", finite(command_ms)},
      {"spans", std::move(spans_json)},
  };
}

double now_ms() {
  const auto read = [] {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
  };
  // Set on the first call, so times count from that call and not from program start. It must be
  // read before `now`, or the first difference could be negative.
  static const timespec start = read();
  const timespec now = read();
  // The nanosecond part may be negative: from 1.9 s to 2.1 s it is 1 - 0.8 = 0.2 s, which gives
  // 200 ms.
  const double seconds = static_cast<double>(now.tv_sec - start.tv_sec) +
                         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
  return seconds < 0.0 ? 0.0 : seconds * 1000.0;
}

std::optional<std::uint64_t> physical_memory_from(const MemorySources& sources) {
  // 2^44 MiB is 2^64 bytes, the first size that no longer fits the result.
  constexpr std::uint64_t kLimitMib = std::uint64_t{1} << 44;
  if (sources.env) {
    if (const auto text = sources.env("CORVANTHEL_RAM_MB")) {
      // Text that isn't a number is passed over and the system is asked instead, while a number at
      // or over the limit ends the search with none.
      if (const auto mib = parse_unsigned(*text)) {
        if (*mib >= kLimitMib) return std::nullopt;
        return *mib * 1'048'576;
      }
    }
  }
  if (!sources.system) return std::nullopt;
  const auto text = sources.system();
  if (!text) return std::nullopt;
  return parse_unsigned(*text);
}

std::optional<std::uint64_t> physical_memory() {
  // Looked up once per process: a later change of the environment variable has no effect.
  static const std::optional<std::uint64_t> value = physical_memory_from(MemorySources{
      [](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
      },
      meminfo_total,
  });
  return value;
}

}  // namespace corvanthel_ui
