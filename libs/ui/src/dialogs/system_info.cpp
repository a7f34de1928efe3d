// The System Info report.
#include "dialogs/system_info.hpp"

#include <fmt/format.h>

#include "corvanthel_base/version.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/monitor_status.hpp"

namespace corvanthel_ui::gpu_status {

namespace json = corvanthel_base::json;

// The choice is made by the preprocessor, so the name is that of the platform the program was
// built for. A target that is neither Apple nor Windows, such as a BSD, is reported as "linux".
std::string_view os_name() {
#if defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

// Also settled at build time; a target outside the three tested, such as 32-bit ARM, yields
// "unknown".
std::string_view arch_name() {
#if defined(__aarch64__)
  return "aarch64";
#elif defined(__x86_64__)
  return "x86_64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

std::vector<std::string> system_info(const CanvasView& view) {
  std::vector<std::string> out;
  out.push_back(fmt::format("Ondrel {} (dev build)", corvanthel_base::kPackageVersion));
  out.push_back(fmt::format("Platform: {} {}", os_name(), arch_name()));
  for (std::string& line : view.canvas.gpu_info.gpu_info.lines()) out.push_back(std::move(line));
  for (std::string& line : monitor_status::summary_lines(view)) out.push_back(std::move(line));
  return out;
}

json::Value system_info_json(const CanvasView& view) {
  json::Array lines;
  // Built from system_info, so the text in the JSON and the text in the dialog cannot drift apart.
  for (std::string& line : system_info(view)) lines.emplace_back(std::move(line));
  // One settings reference serves both the display statuses and the resolved monitor, so the two
  // entries describe the same colour settings.
  const auto& settings = view.docs.engine.color.settings;
  json::Array displays;
  for (const auto& status : view.docs.engine.color.displays.display_statuses(settings))
    displays.push_back(status.to_value());
  return json::Object{
      {"arch", arch_name()},
      {"displays", std::move(displays)},
      {"gpu", view.canvas.gpu_info.gpu_info.to_json()},
      {"lines", std::move(lines)},
      {"monitor", view.docs.engine.color.displays.resolved_monitor(settings, std::nullopt).to_value()},
      {"os", os_name()},
      {"version", fmt::format("{} (dev build)", corvanthel_base::kPackageVersion)},
  };
}

}  // namespace corvanthel_ui::gpu_status
