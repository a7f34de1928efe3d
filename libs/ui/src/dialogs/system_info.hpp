// The System Info report: the program's version, the platform, the GPU and the displays, as
// the lines the System Info dialog shows and as JSON. Interface thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_ui::gpu_status {

// "Ondrel {version}", "Platform: {os} {arch}", the GPU lines and the monitor profile lines.
[[nodiscard]] std::vector<std::string> system_info(const CanvasView& view);
// {"arch", "displays", "gpu", "lines", "monitor", "os", "version"}: "monitor" is the profile the
// canvas uses on the main window's display, "displays" every recorded display with its status.
[[nodiscard]] corvanthel_base::json::Value system_info_json(const CanvasView& view);
// The operating system and processor architecture of the build.
[[nodiscard]] std::string_view os_name();
[[nodiscard]] std::string_view arch_name();

}  // namespace corvanthel_ui::gpu_status
