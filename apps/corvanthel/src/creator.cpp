/*
 * Prepares two things for start-up: the list of bundled libraries that are really on disk, and the
 * summary of how the GPU start-up ended. That summary combines the start-up plan, the device found
 * and the preferences into what is shown, whether the GPU is adopted and which notice the user
 * gets.
 */
#include "corvanthel/creator.hpp"

#include "corvanthel_base/utf8.hpp"

namespace corvanthel::creator {

const std::vector<LibraryRow>& bundled_libraries() {
  static const std::vector<LibraryRow> rows = {
      {LibraryKind::Gradients, "uiGradients", "gradients/uigradients.grd"},
      {LibraryKind::Shapes, "Font Awesome", "shapes/shapes.csh"},
      {LibraryKind::Brushes, "Markers", "brushes/Markers.abr"},
      {LibraryKind::Brushes, "Paintbrush Set", "brushes/Paintbrush_Set.abr"},
      {LibraryKind::Brushes, "Pencil Scribbles", "brushes/Pencil_Scribbles.abr"},
      {LibraryKind::Patterns, "Subtle Patterns", "patterns/patterns.pat"},
      {LibraryKind::MorePatterns, "Subtle Patterns (more)", "patterns/extra_patterns.pat"},
  };
  return rows;
}

std::vector<Library> stock_libraries(const std::optional<std::filesystem::path>& resources) {
  std::vector<Library> out;
  if (!resources) return out;
  // A bundled file that is missing is left out without a message, so the result may be shorter
  // than the table but keeps its order.
  for (const auto& row : bundled_libraries()) {
    const std::filesystem::path path = *resources / row.path;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    out.push_back({std::string(row.name), corvanthel_base::utf8_lossy(path.native()), row.kind});
  }
  return out;
}

std::optional<std::string> gpu_fallback(const std::optional<std::string>& reason,
                                        const std::optional<std::string>& notice) {
  // With the reason "A" and the notice "B" the text is "A. B"; with one of them it is that one,
  // and with neither it is none.
  if (reason && notice) return *reason + ". " + *notice;
  if (notice) return notice;
  return reason;
}

std::optional<std::string> cpu_fallback_notice(const std::optional<std::string>& startup_failure,
                                               bool canvas_on_cpu,
                                               const std::optional<std::string>& fallback,
                                               bool cpu_mode) {
  // A start-up failure comes first, even when the canvas is on the GPU. One that is not valid
  // UTF-8 is passed over, and the fallback is considered instead.
  if (startup_failure && corvanthel_base::is_valid_utf8(*startup_failure)) return startup_failure;
  // In CPU mode the CPU canvas is what was asked for, so no notice is given.
  if (canvas_on_cpu && fallback && !cpu_mode) return fallback;
  return std::nullopt;
}

GpuStatus gpu_status(const GpuInputs& in) {
  GpuStatus status;
  status.preference = std::string(gpu_startup::name(in.preferred));
  // When the environment made the choice, "env" is shown in place of the backend's name.
  status.selected =
      in.plan.env ? std::string("env") : std::string(gpu_startup::name(in.plan.backend));
  status.fallback = gpu_fallback(in.plan.reason, in.adapter_notice);
  if (in.has_device) {
    if (in.software_device) {
      // Replaces the text combined above. In CPU mode that text stays, since a software device is
      // then no disappointment.
      if (in.mode != gpu_startup::RenderingMode::Cpu)
        status.fallback = "No compatible hardware graphics adapter; using software graphics.";
    } else {
      // Reached only with a hardware device. All three must agree: the plan's backend, no CPU
      // canvas set in the environment, and the preferences.
      status.adopt_gpu =
          in.plan.backend != gpu_startup::GpuBackend::Cpu && !in.cpu_canvas_env && in.prefs_ask_gpu;
    }
  }
  // Must come last, as it reads the final `adopt_gpu` and `fallback`.
  status.cpu_notice = cpu_fallback_notice(in.startup_failure, !status.adopt_gpu, status.fallback,
                                          in.mode == gpu_startup::RenderingMode::Cpu);
  return status;
}

bool prefs_ask_gpu(const std::string& prefs_json) {
  // Every mode other than Cpu counts as asking for the GPU.
  return gpu_startup::read_rendering_prefs(prefs_json).mode != gpu_startup::RenderingMode::Cpu;
}

}  // namespace corvanthel::creator
