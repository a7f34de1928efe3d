// The interface state of the Ruler, Count and Note tools, their panels and dialog: the open
// dialog, the pointer gesture in progress, the selections and the panels shown. Never saved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"

namespace corvanthel_ui::analysis_ui {

// The open analysis dialog: "dataPoints", "scaleMarker" or "scale", and its working parameters
// (keyed as the command it sends takes them).
struct AnalysisDialog {
  std::string kind;
  corvanthel_base::json::Object params;
  friend bool operator==(const AnalysisDialog&, const AnalysisDialog&) = default;
};

enum class RulerHandleKind : std::uint8_t { Start, End, Protractor };

// The pointer gesture in progress.
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct NewRuler {
  friend bool operator==(const NewRuler&, const NewRuler&) = default;
};
struct RulerHandle {
  RulerHandleKind handle = RulerHandleKind::End;
  friend bool operator==(const RulerHandle&, const RulerHandle&) = default;
};
struct CountMarker {
  std::uint64_t group = 0;
  std::uint64_t index = 0;
  double press_x = 0.0;
  double press_y = 0.0;
  friend bool operator==(const CountMarker&, const CountMarker&) = default;
};
struct NoteDrag {
  std::uint64_t index = 0;
  double grab_dx = 0.0;
  double grab_dy = 0.0;
  friend bool operator==(const NoteDrag&, const NoteDrag&) = default;
};
using ToolGesture = std::variant<Idle, NewRuler, RulerHandle, CountMarker, NoteDrag>;

// The interface state of the analysis tools, panels and dialog; never saved.
struct AnalysisUi {
  std::optional<std::uint64_t> selected_note;
  std::vector<std::uint64_t> log_selection;
  std::string note_author;
  std::optional<AnalysisDialog> dialog;
  ToolGesture gesture = Idle{};
  std::array<float, 3> note_color = {1.0f, 1.0f, 0.51f};
  bool measurement_log_open = false;
  bool notes_open = false;
  bool use_scale = false;
  friend bool operator==(const AnalysisUi&, const AnalysisUi&) = default;
};

}  // namespace corvanthel_ui::analysis_ui
