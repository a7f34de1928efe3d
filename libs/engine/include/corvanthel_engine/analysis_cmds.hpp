// The analysis commands: the data points each measurement source keeps, Record Measurements into
// the session's Measurement Log, the log's list, delete and CSV export, and the ruler line with
// its readout. The commands run on the UI thread inside the dispatch; the helpers are pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_doc/analysis.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/analysis_state.hpp"
#include "corvanthel_engine/commands.hpp"

namespace corvanthel_engine {
struct DocState;
}

namespace corvanthel_engine::analysis_cmds {

// Which sources offer a column.
struct LogColumn {
  std::string_view key;
  std::string_view label;
  bool selection, ruler, count;
};
// The 21 columns of the log in their order: the header of the CSV, the "columns" of Select Data
// Points and the column titles of the Measurement Log panel.
extern const std::array<LogColumn, 21> LOG_COLUMNS;

// The keys `source` offers in column order: "selection", "ruler", else the count markers'.
[[nodiscard]] std::vector<std::string> available(std::string_view source);
// The keys of `LOG_COLUMNS` that occur in at least one of the rows, in column order.
[[nodiscard]] std::vector<std::string> log_columns(std::span<const LogRow> rows);
// The JSON form of a row: {"id": n, "values": {…}}.
[[nodiscard]] corvanthel_base::json::Value row_json(const LogRow& row);
// The CSV text of the rows: the labels of their columns, then a line per row; every line ends
// in a line feed, cells holding a comma, a quote or a line break are quoted.
[[nodiscard]] std::string log_csv(std::span<const LogRow> rows);

// The answer of "measurementLog.export": the file written, or without one the CSV text, and the
// number of rows exported.
struct LogExport {
  std::optional<std::string> csv;
  std::optional<std::string> path;
  std::uint64_t rows = 0;
  friend bool operator==(const LogExport&, const LogExport&) = default;
};
// {"csv" or "path", "rows"}.
[[nodiscard]] corvanthel_base::json::Value to_json(const LogExport& v);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source source,
                                                      LogExport& out);

// The invalid-parameters error of `command` with `message`.
[[nodiscard]] EngineError bad(std::string_view command, std::string message);
// The session clock's time as "YYYY-MM-DDTHH:MM:SSZ" in UTC; 1970-01-01T00:00:00Z before 1970.
[[nodiscard]] std::string now_iso(const AnalysisState& state);
// A whole number as an integer ("2"), any other as its shortest decimal text ("2.5").
[[nodiscard]] std::string trim_num(double x);

// The ruler readout: start, signed extent, angle, leg lengths in pixels, the first leg in the
// scale's units.
[[nodiscard]] corvanthel_base::json::Value ruler_info(
    const corvanthel_doc::analysis::Ruler& ruler,
    const corvanthel_doc::analysis::MeasurementScale& scale);

// Logical units per pixel: logical over pixel length, 1 for a pixel length that is not above 0.
[[nodiscard]] double scale_factor(const corvanthel_doc::analysis::MeasurementScale& scale);

// The document with another ruler, in place of the current snapshot without an undo step: the
// revision moves on, a document without unsaved changes keeps none, and no pixel changed.
void replace_ruler(DocState& state, std::optional<corvanthel_doc::analysis::Ruler> ruler);

// "image.analysis.placeScaleMarker": a bar of a logical length with its caption, in a new group
// on top of the layers, as one undo step.
[[nodiscard]] Result<corvanthel_base::json::Value> place_scale_marker(
    Session& session, const corvanthel_base::json::Value& params, const RunCtx& run);
// "image.analysis.straightenLayer": the image or the active layer turned so that the ruler line
// is level, the canvas cropped to the image when asked, as one undo step.
[[nodiscard]] Result<corvanthel_base::json::Value> straighten(
    Session& session, const corvanthel_base::json::Value& params, const RunCtx& run);

// The scale readout: both lengths, the units, the factor, the description and whether it is the
// default scale.
[[nodiscard]] corvanthel_base::json::Value scale_json(
    const corvanthel_doc::analysis::MeasurementScale& scale);
// A new count group after `n` others: "Count Group {n + 1}" unless named, the n-th colour of
// the cycle of six unless given, marker size 1, label size 8, visible, no markers.
[[nodiscard]] corvanthel_doc::analysis::CountGroup new_group(
    std::size_t n, std::optional<std::string> name, std::optional<corvanthel_color::Color> color);
// The count readout of a document: the total of markers, the active group and every group with
// its markers.
[[nodiscard]] corvanthel_base::json::Value count_json(const corvanthel_doc::Document& doc);

// "no document open" without an active document, "no ruler line" while it has none.
[[nodiscard]] std::optional<std::string> has_ruler(const Session& session);
// "the Measurement Log is empty" while the log has no row.
[[nodiscard]] std::optional<std::string> has_log(const Session& session);

// The family's records that are built, in table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::analysis_cmds
