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
  if (reason && notice) return *reason + ". " + *notice;
  if (notice) return notice;
  return reason;
}

std::optional<std::string> cpu_fallback_notice(const std::optional<std::string>& startup_failure,
                                               bool canvas_on_cpu,
                                               const std::optional<std::string>& fallback,
                                               bool cpu_mode) {
  if (startup_failure && corvanthel_base::is_valid_utf8(*startup_failure)) return startup_failure;
  if (canvas_on_cpu && fallback && !cpu_mode) return fallback;
  return std::nullopt;
}

}  // namespace corvanthel::creator
