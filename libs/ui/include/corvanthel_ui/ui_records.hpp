// The small records of the interface state that have a JSON form or a life of their own: the
// shown panels, the selected dock tabs, the view of a document, the extra document windows, the
// Color panel's target and the open transform edit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"

namespace corvanthel_ui {

// Which panels and bars are shown.
struct Panels {
  bool layers = true;
  bool history = false;
  bool properties = true;
  bool color = true;
  bool navigator = false;
  bool toolbar = true;
  bool options_bar = true;
  bool status_bar = true;
  bool brush_settings = false;
  bool character = false;
  friend bool operator==(const Panels&, const Panels&) = default;
};

// The selected tab of each dock group. In the `color` group, tab 2 is Gradients and 3 Patterns.
struct DockTabs {
  std::uint32_t properties = 0;
  std::uint32_t color = 0;
  std::uint32_t layers = 0;
  std::uint32_t navigator = 0;
  std::uint32_t history = 0;
  std::uint32_t character = 0;
  friend bool operator==(const DockTabs&, const DockTabs&) = default;
};

// How one document shows on a canvas: points per document pixel, the document point at the
// canvas centre, the document size the canvas last saw, and whether to fit at the next draw.
struct View {
  float zoom = 1.0f;
  std::array<float, 2> center = {0.0f, 0.0f};
  std::array<std::uint32_t, 2> doc_size = {0, 0};
  bool fit_pending = true;
  friend bool operator==(const View&, const View&) = default;
};

// An extra window that shows the document at index `document` of the session.
struct DocWindow {
  std::uint64_t id = 0;
  std::size_t document = 0;
  View view;
  bool open = true;
  friend bool operator==(const DocWindow&, const DocWindow&) = default;
};

struct ColorPanelState {
  bool background = false;
  friend bool operator==(const ColorPanelState&, const ColorPanelState&) = default;
};

enum class TransformMode : std::uint8_t { Free, Skew, Distort, Perspective };
// "edit.transform.skew", ".distort" and ".perspective" ask for their modes; any other id Free.
[[nodiscard]] TransformMode transform_mode_for_command(std::string_view id);
// "free", "skew", "distort", "perspective".
[[nodiscard]] std::string_view name(TransformMode mode);

// The layer was made for the edit: a duplicate ("copy") or a placed file ("place").
enum class MadeLayer : std::uint8_t { Copy, Place };
[[nodiscard]] std::string_view name(MadeLayer made);

using Point2 = std::array<double, 2>;

// The open transform edit.
struct TransformSession {
  std::uint64_t session = 0;
  std::uint64_t layer = 0;
  std::array<double, 4> rect = {0, 0, 0, 0};  // x0, y0, x1, y1
  std::array<Point2, 4> quad{};               // top-left, top-right, bottom-right, bottom-left
  Point2 pivot = {0, 0};
  std::string interpolation = "bicubic";
  // The warp mesh in the form the transform command takes; none until the edit warps.
  std::optional<corvanthel_base::json::Value> warp;
  bool selection = false;
  std::optional<corvanthel_base::json::Value> target;
  std::optional<MadeLayer> made;
  TransformMode mode = TransformMode::Free;

  // A new edit of `rect`: its corners, its centre as the pivot, bicubic resampling.
  static TransformSession begin(std::uint64_t session, std::uint64_t layer,
                                std::array<double, 4> rect);
  friend bool operator==(const TransformSession&, const TransformSession&) = default;
};

namespace json_forms {
namespace json = corvanthel_base::json;
[[nodiscard]] json::Value to_json(const Panels& v);
[[nodiscard]] json::Value to_json(const DockTabs& v);
[[nodiscard]] json::Value to_json(const View& v);
[[nodiscard]] json::Value to_json(const TransformSession& v);
// The first eight panel keys are required; `brush_settings` and `character` default to false.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, Panels& out);
// Every key optional, 0 when missing.
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source, DockTabs& out);
[[nodiscard]] json::Status from_json(const json::Value& v, json::Source source,
                                     ColorPanelState& out);

// JSON text of a record, parsed: the text's own error with its position, or the first of the
// record's `fields` (the keys of its written form) that the top-level object names twice,
// "duplicate field `{}`" at the closing quote of the repeated key. A value tree keeps one
// member per key, so the repetition is looked for in the text.
[[nodiscard]] json::Result<json::Value> parse_record_text(std::string_view text,
                                                          const json::Value& fields);
// The records read from JSON text: `parse_record_text`, then the record's reader.
[[nodiscard]] json::Status from_text(std::string_view text, Panels& out);
[[nodiscard]] json::Status from_text(std::string_view text, DockTabs& out);
[[nodiscard]] json::Status from_text(std::string_view text, ColorPanelState& out);
}  // namespace json_forms

}  // namespace corvanthel_ui
