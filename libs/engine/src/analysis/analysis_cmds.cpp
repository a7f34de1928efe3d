// Data points, Record Measurements, the Measurement Log and its CSV, and the ruler line.
#include "corvanthel_engine/analysis_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "analysis/analysis_params.hpp"
#include "analysis/features.hpp"
#include "core/memory_budget.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/json_mapping.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_base/float_text.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_cmds.hpp"

namespace corvanthel_engine::analysis_cmds {

// The order of this table is the order of the CSV columns, of the stored data point lists and of
// the `columns` answer. The three flags say whether the selection, the ruler and the count source
// offer the column: `area` is measured for a selection alone, `length` and `angle` for a ruler
// alone, `count` for a selection or count markers. A new column needs its flags here and a value
// under the same key in the rows that record builds.
const std::array<LogColumn, 21> LOG_COLUMNS = {{
    {"label", "Label", true, true, true},
    {"dateTime", "Date and Time", true, true, true},
    {"document", "Document", true, true, true},
    {"source", "Source", true, true, true},
    {"scale", "Scale", true, true, true},
    {"scaleUnits", "Scale Units", true, true, true},
    {"scaleFactor", "Scale Factor", true, true, true},
    {"count", "Count", true, false, true},
    {"area", "Area", true, false, false},
    {"perimeter", "Perimeter", true, false, false},
    {"circularity", "Circularity", true, false, false},
    {"height", "Height", true, false, false},
    {"width", "Width", true, false, false},
    {"grayMin", "Gray Value (Minimum)", true, false, false},
    {"grayMax", "Gray Value (Maximum)", true, false, false},
    {"grayMean", "Gray Value (Mean)", true, false, false},
    {"grayMedian", "Gray Value (Median)", true, false, false},
    {"integratedDensity", "Integrated Density", true, false, false},
    {"histogram", "Histogram", true, false, false},
    {"length", "Length", false, true, false},
    {"angle", "Angle", false, true, false},
}};

namespace {

template <typename IO>
void log_export_mapping(IO& io, LogExport& v) {
  // The third argument drops a key whose optional is empty. log_export fills either `csv` or
  // `path`, so its answer has one of them beside `rows`, which is written in both cases.
  io.omittable("csv", v.csv, !v.csv);
  io.omittable("path", v.path, !v.path);
  io.field("rows", v.rows);
}
// Wraps the function template in an object, since a template has no single address to hand over.
// to_json and from_json share it, so the keys written and the keys read can't drift apart.
constexpr auto kLogExportMapping = [](auto& io, auto& v) { log_export_mapping(io, v); };

}  // namespace

corvanthel_base::json::Value to_json(const LogExport& v) {
  return corvanthel_base::json::tree_record(v, kLogExportMapping);
}

corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                        corvanthel_base::json::Source source, LogExport& out) {
  return corvanthel_base::json::read_record(v, source, "struct LogExport", out, kLogExportMapping);
}

namespace {

namespace json = corvanthel_base::json;
using corvanthel_doc::analysis::MeasurementScale;
using corvanthel_doc::analysis::Ruler;

// Radians to degrees, for the results of std::atan2 in ruler_info.
constexpr double kDegrees = 57.29577951308232;

// The column's place in the table; past the end for a key that is none.
std::size_t column_index(std::string_view key) {
  // A linear search is enough for a table of this size. The result doubles as the sort rank of a
  // key in apply_points, and as an index into the table in log_csv, where the keys come from
  // log_columns and so are known to be found.
  for (std::size_t i = 0; i < LOG_COLUMNS.size(); ++i)
    if (LOG_COLUMNS[i].key == key) return i;
  return LOG_COLUMNS.size();
}

json::Value texts(const std::vector<std::string>& keys) {
  json::Array out;
  for (const auto& k : keys) out.emplace_back(k);
  return json::Value(std::move(out));
}

// Halves away from zero at four decimals; null for what is not finite.
json::Value round4(double v) {
  // 1.23456 becomes 12345.6, then 12346, then 1.2346. The test is on the rounded value, so a
  // finite input whose product with 10000 overflows, such as 1e305, also ends up as null.
  const double r = std::round(v * 10000.0) / 10000.0;
  return std::isfinite(r) ? json::Value(r) : json::Value();
}


// ---- the measurement scale ----

// What "image.analysis.setMeasurementScale" reads; the preset and the units keep their values
// as they stand, since a value of another type means something of its own.
struct ScaleArgs {
  // A null pointer stands for a key that was not given, which differs from a given value of the
  // wrong type: set_scale treats a preset that is no string as "custom", and units that are no
  // string as the current units.
  const json::Value* preset = nullptr;
  std::optional<double> pixel_length;
  std::optional<double> logical_length;
  const json::Value* units = nullptr;
  const json::Value* logical_units = nullptr;
};
const params::Field<ScaleArgs> kScaleFields[] = {
    params::field<&ScaleArgs::preset>(decls::kPreset),
    params::field<&ScaleArgs::pixel_length>(decls::kPixelLength),
    params::field<&ScaleArgs::logical_length>(decls::kLogicalLength),
    params::field<&ScaleArgs::units>(decls::kUnits),
    params::field<&ScaleArgs::logical_units>(decls::kLogicalUnits)};

// Without a preset a call reads as a custom scale: one that names nothing keeps the current
// scale and answers its readout, as reading it does.
Result<json::Value> set_scale(Session& session, const ScaleArgs& args, const RunCtx& run) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // A copy, not a reference, so that the comparison and the fallbacks below rest on the scale as
  // it was before the edit.
  const MeasurementScale current = state->doc->measurement.scale;
  const std::string preset = args.preset != nullptr && args.preset->is_string()
                                 ? args.preset->as_string()
                                 : std::string("custom");
  MeasurementScale next;
  // Answers before anything is checked or edited, so a query ignores the other keys.
  if (preset == "query") return scale_json(current);
  if (preset == "custom") {
    // A key left out takes the current value, so the two lengths and the units can be changed one
    // at a time. With a scale of 100 pixels to 25 mm, giving pixelLength 50 alone makes it 50
    // pixels to 25 mm.
    next.pixel_length = args.pixel_length.value_or(current.pixel_length);
    next.logical_length = args.logical_length.value_or(current.logical_length);
    // `units` wins over `logicalUnits` as soon as it is present. If it is present but no string,
    // `logicalUnits` is not looked at and the current units stay.
    const json::Value* units = args.units != nullptr ? args.units : args.logical_units;
    next.units = units != nullptr && units->is_string() ? units->as_string() : current.units;
    // Written as `v > 0` with a finite test, so zero, negative, infinite and NaN lengths are all
    // refused. The test runs on the merged scale, so it covers the values taken from the current
    // one too.
    const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    if (!positive(next.pixel_length) || !positive(next.logical_length))
      return std::unexpected(bad(run.id, "pixelLength and logicalLength must be positive"));
    if (corvanthel_base::trim_unicode_whitespace(next.units).empty())
      return std::unexpected(bad(run.id, "units must not be empty"));
  } else if (preset != "default") {
    // Reached for a preset other than "query", "custom" and "default". For "default" no branch
    // assigns anything, and `next` stays the default-constructed scale.
    return std::unexpected(bad(run.id, fmt::format("unknown preset `{}` (default|custom)", preset)));
  }
  // A call that changes nothing returns here, before session.edit, so it makes no edit.
  if (next == current) return scale_json(current);
  return session.edit(run, "Set Measurement Scale",
                      [&next](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        doc.measurement.scale = next;
                        return scale_json(next);
                      });
}

// ---- Select Data Points ----

// The sources in their order, each with its list.
constexpr std::array<std::string_view, 3> kSourceNames = {"selection", "ruler", "count"};
// The positions 0, 1 and 2 must match kSourceNames and the `given` array in select_data_points,
// since all three are walked with the same index.
std::vector<std::string>& list_of(DataPoints& points, std::size_t source) {
  return source == 0 ? points.selection : source == 1 ? points.ruler : points.count;
}

// Takes two forms. An array replaces the whole list; an object switches single keys on or off and
// leaves the others alone. The object form changes `list` as it goes, so an error on a later key
// leaves it half changed; select_data_points therefore passes a working copy and drops it on
// failure.
Result<void> apply_points(std::vector<std::string>& list, const json::Value& given,
                          std::string_view source) {
  constexpr std::string_view kId = "image.analysis.selectDataPoints";
  const std::vector<std::string> offered = available(source);
  // Refuses a key that the source does not offer, and names the offered ones in the message.
  // `length` for the selection fails here, though it is a column of the table.
  const auto check = [&](std::string_view key) -> Result<void> {
    if (std::ranges::find(offered, key) != offered.end()) return {};
    return std::unexpected(bad(kId, fmt::format("`{}` is not a {} data point ({})", key, source,
                                                fmt::join(offered, "|"))));
  };
  if (given.is_array()) {
    // Built aside and moved in once every entry has passed. A key listed twice stays in twice;
    // record uses the list just to test membership, so this does not change a row.
    std::vector<std::string> next;
    for (const json::Value& item : given.as_array()) {
      if (!item.is_string())
        return std::unexpected(bad(kId, fmt::format("`{}` entries must be strings", source)));
      CORVANTHEL_TRY(check(item.as_string()));
      next.push_back(item.as_string());
    }
    list = std::move(next);
  } else if (given.is_object()) {
    for (const auto& [key, on] : given.as_object()) {
      CORVANTHEL_TRY(check(key));
      if (!on.is_bool())
        return std::unexpected(bad(kId, fmt::format("`{}.{}` must be a bool", source, key)));
      // Removing the key first makes switching on idempotent: a key already in the list is not
      // added a second time. The place it loses by moving to the end is restored by the sort
      // below.
      std::erase(list, key);
      if (on.as_bool()) list.push_back(key);
    }
  } else {
    return std::unexpected(
        bad(kId, fmt::format("`{}` must be a list of keys or an object of bools", source)));
  }
  // Brings the list into table order whatever order the caller used: ["width", "area"] is stored
  // as ["area", "width"].
  std::ranges::stable_sort(list, {}, [](const std::string& k) { return column_index(k); });
  return {};
}

// What "image.analysis.selectDataPoints" reads: whether to start from the defaults, and each
// source's value as it stands.
struct SelectArgs {
  bool reset = false;
  const json::Value* selection = nullptr;
  const json::Value* ruler = nullptr;
  const json::Value* count = nullptr;
};
const params::Field<SelectArgs> kSelectFields[] = {
    params::field<&SelectArgs::reset>(decls::kReset),
    params::field<&SelectArgs::selection>(decls::kSelection),
    params::field<&SelectArgs::ruler>(decls::kRuler),
    params::field<&SelectArgs::count>(decls::kCount)};

// Reads and writes through one command: params that are no object change nothing and just get the
// current lists. The lists belong to the session, not to a document, so no open document is needed
// and no document edit is made.
Result<json::Value> select_data_points(Session& session, const json::Value& params, const RunCtx&) {
  constexpr std::string_view kId = "image.analysis.selectDataPoints";
  if (params.is_object()) {
    CORVANTHEL_TRY_ASSIGN(const auto args, params::read<SelectArgs>(kId, params, kSelectFields));
    // `reset` sets the starting point, and lists given in the same call are applied on top.
    // {"reset": true, "ruler": ["angle"]} gives the defaults for selection and count and the
    // single key `angle` for the ruler.
    DataPoints next = args.reset ? DataPoints::defaults() : session.analysis.data_points;
    const json::Value* given[] = {args.selection, args.ruler, args.count};
    for (std::size_t i = 0; i < kSourceNames.size(); ++i)
      if (given[i] != nullptr)
        CORVANTHEL_TRY(apply_points(list_of(next, i), *given[i], kSourceNames[i]));
    // Stored after all three sources have been accepted, so a call with one bad key leaves the
    // session's lists as they were.
    session.analysis.data_points = std::move(next);
  }
  DataPoints& stored = session.analysis.data_points;
  json::Object points, offered;
  for (std::size_t i = 0; i < kSourceNames.size(); ++i) {
    points.insert_or_assign(std::string(kSourceNames[i]), texts(list_of(stored, i)));
    offered.insert_or_assign(std::string(kSourceNames[i]), texts(available(kSourceNames[i])));
  }
  json::Array columns;
  for (const LogColumn& c : LOG_COLUMNS)
    columns.emplace_back(json::Object{{"key", json::Value(std::string(c.key))},
                                      {"name", json::Value(std::string(c.label))}});
  return json::Value(json::Object{{"dataPoints", json::Value(std::move(points))},
                                  {"available", json::Value(std::move(offered))},
                                  {"columns", json::Value(std::move(columns))}});
}

// ---- Record Measurements ----

using Values = std::map<std::string, json::Value>;

// The values that rows of all three sources share; the caller adds the measured ones. It fills in
// all seven without regard to the chosen data points, since record strips the unwanted keys
// afterwards.
Values base_row(const Document& doc, std::string_view source, std::string label,
                const std::string& date_time) {
  const MeasurementScale& scale = doc.measurement.scale;
  // A quotient of two finite lengths can still overflow, so the factor is tested before it is
  // stored, and an infinite one becomes null.
  const double s = scale_factor(scale);
  return {{"label", json::Value(std::move(label))},
          {"dateTime", json::Value(date_time)},
          {"document", json::Value(doc.name)},
          {"source", json::Value(std::string(source))},
          {"scale", json::Value(scale.describe())},
          {"scaleUnits", json::Value(scale.units)},
          {"scaleFactor", std::isfinite(s) ? json::Value(s) : json::Value()}};
}

// Turns a feature measured in pixels into row values, `s` being the logical units per pixel.
// Lengths are scaled by s and areas by s twice: with s = 0.5, an area of 400 pixels becomes 100
// and a perimeter of 80 becomes 40. Circularity and the gray values do not depend on the scale.
void feature_values(Values& row, const Feature& f, std::uint64_t count, double s) {
  constexpr double kFourPi = 12.566370614359172;
  // The bounds are converted to double before the subtraction, and a box whose edges are reversed
  // counts as 0 rather than as a negative size.
  const double w = std::max(0.0, double(f.bounds.x1) - f.bounds.x0);
  const double h = std::max(0.0, double(f.bounds.y1) - f.bounds.y0);
  row["count"] = json::Value(count);
  row["area"] = round4(s * (s * f.area));
  row["perimeter"] = round4(s * f.perimeter);
  // 4π·area / perimeter², which is 1 for an ideal circle. An area of 100 with a perimeter of 40
  // gives 1256.637 / 1600, or 0.7854. A perimeter of 0 is answered with 0 to avoid the division,
  // and the cap keeps small shapes, whose pixel outline can be short for their area, from
  // exceeding 1.
  row["circularity"] = round4(
      f.perimeter == 0 ? 0.0 : std::min(kFourPi * f.area / (f.perimeter * f.perimeter), 1.0));
  row["height"] = round4(s * h);
  row["width"] = round4(s * w);
  row["grayMin"] = round4(f.gray_min);
  row["grayMax"] = round4(f.gray_max);
  row["grayMean"] = round4(f.gray_mean);
  row["grayMedian"] = round4(f.gray_median);
  // The area here is the one in pixels, without the scale, so changing the measurement scale
  // leaves this value alone.
  row["integratedDensity"] = round4(f.area * f.gray_mean);
  json::Array bins;
  for (const std::uint64_t b : f.histogram) bins.emplace_back(b);
  row["histogram"] = json::Value(std::move(bins));
}

// The full-scale value for the depth, passed to measure_features and summary along with the gray
// image. Depths other than U8 and U16 take 1.0.
double depth_range(corvanthel_color::SampleType depth) {
  switch (depth) {
    case corvanthel_color::SampleType::U8: return 255.0;
    case corvanthel_color::SampleType::U16: return 32768.0;
    default: return 1.0;
  }
}

// Measures the selected part of the composite, or the whole canvas when there is no selection. The
// first row sums up all features; with more than one feature a row for each follows. An empty
// selection, one lying outside the canvas, and one without a feature give the same error.
Result<std::vector<Values>> selection_rows(const Document& doc, const std::string& label,
                                           const std::string& date_time) {
  const Rect canvas{0, 0, static_cast<std::int32_t>(doc.size.width),
                    static_cast<std::int32_t>(doc.size.height)};
  // Clipping to the canvas bounds the buffers below by the canvas size, however far the selection
  // reaches. The empty test has to come before the width and height are turned into unsigned
  // numbers.
  const Rect rect = doc.selection ? doc.selection->content_bounds().intersect(canvas) : canvas;
  const auto empty = [] { return EngineError::failed("the selection is empty"); };
  if (rect.is_empty()) return std::unexpected(empty());
  // The mask, the gray image, the composite and the labels: about 26 bytes a pixel.
  CORVANTHEL_TRY(memory::fits(rect, 26, "measuring the selection", "of"));
  const auto w = static_cast<std::uint32_t>(rect.width());
  const auto h = static_cast<std::uint32_t>(rect.height());
  // One byte a pixel, 1 for a pixel that is measured. It starts filled with 1, so without a
  // selection the whole canvas counts. The multiplication is done in std::size_t to keep it from
  // wrapping at 32 bits.
  std::vector<std::uint8_t> mask(std::size_t{w} * h, 1);
  if (doc.selection) {
    // The region holds `stride` samples for each pixel, of which the first is the coverage used.
    // The soft edge of a selection is cut at one half: 0.5 is in, 0.49 is out.
    const std::vector<float> values = doc.selection->read_region(rect);
    const std::size_t stride = doc.selection->format().samples_per_pixel();
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = values[i * stride] >= 0.5f ? 1 : 0;
  }
  // Declared outside the block so that it outlives the composite, whose larger buffer is freed at
  // the closing brace, before the features are measured.
  std::vector<float> gray;
  {
    const auto composite = corvanthel_compose::render_tiled(doc, rect, 256);
    // Views the pixels as one flat run of floats, four to a pixel. The view points into
    // `composite`, so it must not be kept past this call.
    gray = gray_image(
        std::span<const float>(composite.pixels.data()->data(), composite.pixels.size() * 4));
  }
  const double d = depth_range(doc.depth);
  CORVANTHEL_TRY_ASSIGN(const auto features,
                        measure_features(mask, gray, w, h, rect.x0, rect.y0, d));
  if (features.empty()) return std::unexpected(empty());
  // The gray values of all measured pixels together. The summary needs them because a median over
  // the whole selection can't be derived from the medians of the features.
  std::vector<std::uint16_t> all;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i] == 1) all.push_back(quantised(gray[i]));
  const double s = scale_factor(doc.measurement.scale);
  std::vector<Values> rows;
  rows.push_back(base_row(doc, "Selection", label, date_time));
  // The count of the summary row is the number of features, while each feature's own row below has
  // a count of 1.
  feature_values(rows.back(), summary(features, all, d), features.size(), s);
  // A single feature would just repeat the summary row, so it gets none of its own. Three features
  // give four rows: the summary and "Feature 1" to "Feature 3".
  if (features.size() > 1)
    for (std::size_t i = 0; i < features.size(); ++i) {
      rows.push_back(base_row(doc, "Selection", fmt::format("Feature {}", i + 1), date_time));
      feature_values(rows.back(), features[i], 1, s);
    }
  return rows;
}

// What "image.analysis.recordMeasurements" reads.
struct RecordArgs {
  // An empty source is read as "auto"; an empty date means the time of the call.
  std::optional<std::string_view> source;
  std::optional<std::string> date_time;
};
const params::Field<RecordArgs> kRecordFields[] = {
    params::field<&RecordArgs::source>(decls::kSource),
    params::field<&RecordArgs::date_time>(decls::kDateTime)};

// Picks the source, builds its rows, cuts them down to the data points chosen for that source and
// appends them to the session's log. The document is read and not edited. Params that are no
// object count as no params at all.
Result<json::Value> record(Session& session, const json::Value& params, const RunCtx&) {
  constexpr std::string_view kId = "image.analysis.recordMeasurements";
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const auto args = params.is_object() ? params::read<RecordArgs>(kId, params, kRecordFields)
                                       : Result<RecordArgs>(RecordArgs{});
  if (!args) return std::unexpected(args.error());
  std::string_view source = args->source.value_or("auto");
  if (std::ranges::find(decls::kSources, source) == std::end(decls::kSources))
    return std::unexpected(
        bad(kId, fmt::format("unknown source `{}` (auto|selection|ruler|count)", source)));
  const Document& doc = *state->doc;
  // The first thing present wins: a selection, then a ruler line, then at least one count marker.
  // Groups without markers do not count. With none of the three the source is "selection", which
  // measures the whole canvas.
  if (source == "auto") {
    const auto& m = doc.measurement;
    const bool marks =
        std::ranges::any_of(m.count_groups, [](const auto& g) { return !g.points.empty(); });
    source = doc.selection ? "selection" : m.ruler ? "ruler" : marks ? "count" : "selection";
  }
  AnalysisState& analysis = session.analysis;
  // One number is taken for the call, not for each row, so a selection with three features adds
  // four rows under a single measurement number.
  analysis.measurement_count += 1;
  const std::string label = fmt::format("Measurement {}", analysis.measurement_count);
  // The argument of value_or is evaluated in either case, so the clock is read even when the
  // caller gives a date.
  const std::string date_time = args->date_time.value_or(now_iso(analysis));
  std::vector<Values> rows;
  // Points at the data point list of the chosen source, and the branches below must set it
  // together with the rows. Were the ruler branch to leave it on the selection's list, the filter
  // would drop `length` and `angle` from the row.
  const std::vector<std::string>* keep = &analysis.data_points.selection;
  if (source == "selection") {
    CORVANTHEL_TRY_ASSIGN(rows, selection_rows(doc, label, date_time));
  } else if (source == "ruler") {
    keep = &analysis.data_points.ruler;
    if (!doc.measurement.ruler)
      return std::unexpected(EngineError::failed("no ruler line to measure"));
    rows.push_back(base_row(doc, "Ruler Tool", label, date_time));
    // Goes through ruler_info, so a logged length or angle is rounded and scaled just as the
    // ruler's own readout is.
    const json::Value info = ruler_info(*doc.measurement.ruler, doc.measurement.scale);
    for (const char* key : {"length", "angle"}) {
      const json::Value* v = info.find(key);
      rows.back()[key] = v != nullptr ? *v : json::Value();
    }
  } else {
    keep = &analysis.data_points.count;
    // Markers of all groups are added up, hidden groups included, and give one row.
    std::uint64_t total = 0;
    for (const auto& g : doc.measurement.count_groups) total += g.points.size();
    rows.push_back(base_row(doc, "Count Tool", label, date_time));
    rows.back()["count"] = json::Value(total);
  }
  json::Array out;
  for (Values& values : rows) {
    // Removes the values whose key is not among the chosen data points. This happens before the
    // row is stored, so a data point chosen later does not bring the value back in older rows.
    std::erase_if(values, [keep](const auto& kv) {
      return std::ranges::find(*keep, kv.first) == keep->end();
    });
    // Ids run on from the last one given, and log_delete does not set the counter back. After rows
    // 1 to 3 are deleted the next row is 4, so an id that a caller still holds can't come to mean
    // another row.
    analysis.last_row_id += 1;
    // The id is advanced first, so it starts one above the stored value. `values` is moved from
    // here, which is why the answer is built from the row in the log.
    analysis.log.push_back(LogRow{analysis.last_row_id, std::move(values)});
    out.push_back(row_json(analysis.log.back()));
  }
  return json::Value(json::Object{{"source", json::Value(std::string(source))},
                                  {"rows", json::Value(std::move(out))}});
}

// ---- the Measurement Log ----

// The ids of a list: its non-negative integers, the other items passed over.
std::vector<std::uint64_t> ids_of(const json::Value& list) {
  // The caller must have checked that `list` is an array. [3, -1, "7", 5] gives 3 and 5. Ids that
  // match no row are kept, and simply find nothing later.
  std::vector<std::uint64_t> out;
  for (const json::Value& item : list.as_array()) {
    if (item.kind() == json::Kind::UInt) out.push_back(item.as_uint());
    if (item.kind() == json::Kind::Int && item.as_int() >= 0)
      out.push_back(static_cast<std::uint64_t>(item.as_int()));
  }
  return out;
}

// The columns are those that occur in the log's rows, not the full table, so an empty log answers
// with two empty lists.
Result<json::Value> log_list(Session& session, const json::Value&, const RunCtx&) {
  json::Array rows;
  for (const LogRow& row : session.analysis.log) rows.push_back(row_json(row));
  return json::Value(json::Object{{"rows", json::Value(std::move(rows))},
                                  {"columns", texts(log_columns(session.analysis.log))}});
}

// What the log commands read: the listed rows and the other keys as they stand.
struct LogArgs {
  const json::Value* rows = nullptr;
  const json::Value* all = nullptr;
  std::optional<std::string> path;
};
const params::Field<LogArgs> kLogFields[] = {params::field<&LogArgs::rows>(decls::kRows),
                                             params::field<&LogArgs::all>(decls::kAll),
                                             params::field<&LogArgs::path>(decls::kPath)};

Result<json::Value> log_delete(Session& session, const json::Value& params, const RunCtx&) {
  constexpr std::string_view kId = "measurementLog.delete";
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<LogArgs>(kId, params, kLogFields));
  auto& log = session.analysis.log;
  const std::size_t before = log.size();
  // `rows` takes precedence: when it is an array, `all` is not read, and an empty array deletes
  // nothing and reports 0. When it is something else, the call depends on `all` being exactly
  // true, so a malformed `rows` alone can't clear the log.
  if (args.rows != nullptr && args.rows->is_array()) {
    const auto ids = ids_of(*args.rows);
    std::erase_if(log,
                  [&ids](const LogRow& r) { return std::ranges::find(ids, r.id) != ids.end(); });
  } else if (args.all != nullptr && args.all->is_bool() && args.all->as_bool()) {
    log.clear();
  } else {
    return std::unexpected(bad(kId, "pass `rows`: [ids] or `all`: true"));
  }
  // The number of rows that were really removed, so unknown or repeated ids do not inflate it.
  return json::Value(json::Object{{"deleted", json::Value(std::uint64_t(before - log.size()))},
                                  {"remaining", json::Value(std::uint64_t(log.size()))}});
}

Result<json::Value> log_export(Session& session, const json::Value& params, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<LogArgs>("measurementLog.export", params, kLogFields));
  // A copy of the wanted rows, in log order whatever order the ids came in. Ids without a row are
  // skipped, and `rows` in the answer counts the rows exported, not the ids asked for.
  std::vector<LogRow> rows;
  if (args.rows != nullptr && args.rows->is_array()) {
    const auto ids = ids_of(*args.rows);
    for (const LogRow& r : session.analysis.log)
      if (std::ranges::find(ids, r.id) != ids.end()) rows.push_back(r);
  } else {
    rows = session.analysis.log;
  }
  std::string csv = log_csv(rows);
  LogExport done;
  done.rows = std::uint64_t(rows.size());
  // With a path the text goes to the file and the answer gives the path; without one the answer
  // carries the text. A failed write returns its error, so a path in the answer means that
  // write_file reported success.
  if (args.path) {
    CORVANTHEL_TRY(file_cmds::write_file(
        *args.path, std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size())));
    done.path = *args.path;
  } else {
    done.csv = std::move(csv);
  }
  return to_json(done);
}

// ---- the ruler ----

// A point: an array whose first two items are numbers.
std::optional<std::pair<double, double>> point_of(const json::Value* v) {
  // Items after the second are ignored: [1, 2, 3] reads as (1, 2). Whether the numbers are finite
  // is not tested here; ruler_tool does that for all points at once.
  if (v == nullptr || !v->is_array() || v->as_array().size() < 2) return std::nullopt;
  const auto& a = v->as_array();
  if (!a[0].is_number() || !a[1].is_number()) return std::nullopt;
  return std::pair{params::number_value(a[0]), params::number_value(a[1])};
}

json::Value point_json(const std::pair<double, double>& p) {
  return json::Value(json::Array{json::Value(p.first), json::Value(p.second)});
}

json::Value ruler_json(const Ruler& r) {
  return json::Value(
      json::Object{{"start", point_json(r.start)},
                   {"end", point_json(r.end)},
                   {"protractor", r.protractor ? point_json(*r.protractor) : json::Value()}});
}

// The points are kept as given, so that ruler_tool can tell a protractor that is absent from one
// that is null.
struct RulerArgs {
  const json::Value* start = nullptr;
  const json::Value* end = nullptr;
  const json::Value* protractor = nullptr;
  bool clear = false;
};
const params::Field<RulerArgs> kRulerFields[] = {
    params::field<&RulerArgs::start>(decls::kStart), params::field<&RulerArgs::end>(decls::kEnd),
    params::field<&RulerArgs::protractor>(decls::kProtractor),
    params::field<&RulerArgs::clear>(decls::kClear)};

// One command that reads, sets, changes and clears the ruler. With start and end it draws a new
// line; with a protractor alone it changes the current line; without points it answers the current
// line and its readout.
Result<json::Value> ruler_tool(Session& session, const json::Value& params, const RunCtx&) {
  constexpr std::string_view kId = "image.analysis.rulerTool";
  DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const auto args, params::read<RulerArgs>(kId, params, kRulerFields));
  // Tested before the points are looked at, so points given along with `clear` are not read.
  if (args.clear) {
    replace_ruler(*state, std::nullopt);
    return json::Value(json::Object{{"ruler", json::Value()}});
  }
  // Refers into the present document snapshot. replace_ruler swaps that snapshot, so this
  // reference must not be used after the call further down, and the answer is built from `next`
  // instead.
  const auto& current = state->doc->measurement.ruler;
  const auto start = point_of(args.start);
  const auto end = point_of(args.end);
  // A value that is no point counts as missing here, so a good start with a malformed end gets
  // this error as well.
  if (start.has_value() != end.has_value())
    return std::unexpected(bad(kId, "pass both `start` and `end`"));
  // The protractor as given: none (absent), a removal (null), a point, or a refusal.
  const auto protractor_given =
      [&]() -> Result<std::optional<std::optional<std::pair<double, double>>>> {
    // The outer optional says whether the key was given, the inner one whether there is a point.
    // The null case returns an empty inner optional by its full type on purpose: std::nullopt
    // there would empty the outer one and read as "absent".
    if (args.protractor == nullptr) return std::nullopt;
    if (args.protractor->is_null()) return std::optional<std::pair<double, double>>{};
    if (const auto p = point_of(args.protractor)) return std::optional(p);
    return std::unexpected(bad(kId, "`protractor` must be [x, y] or null"));
  };
  std::optional<Ruler> next;
  if (start) {
    CORVANTHEL_TRY_ASSIGN(const auto p, protractor_given());
    // A new line does not inherit the old protractor: absent and null both leave it without one.
    next = Ruler{*start, *end, p ? *p : std::nullopt};
  } else {
    // Nothing to read or change, so the answer is a null ruler and no error. The protractor is not
    // examined in this case.
    if (!current) return json::Value(json::Object{{"ruler", json::Value()}});
    CORVANTHEL_TRY_ASSIGN(const auto p, protractor_given());
    // Starts from the current line, and touches the protractor when the key was given: a point
    // sets it, null removes it, absence keeps it.
    next = *current;
    if (p) next->protractor = *p;
  }
  const auto finite = [](const std::pair<double, double>& q) {
    return std::isfinite(q.first) && std::isfinite(q.second);
  };
  if (!finite(next->start) || !finite(next->end) ||
      (next->protractor && !finite(*next->protractor)))
    return std::unexpected(bad(kId, "coordinates must be finite"));
  // A plain read ends up with `next` equal to the current ruler, and then the document is not
  // copied and its revision does not move.
  if (next != current) replace_ruler(*state, next);
  return json::Value(json::Object{{"ruler", ruler_json(*next)},
                                  {"info", ruler_info(*next, state->doc->measurement.scale)}});
}

// ---- the count markers ----

using corvanthel_doc::analysis::CountGroup;

// Each marker costs a copy on every edit of the document, so the markers of a document are
// bounded far above what anyone clicks.
constexpr std::size_t kMaxMarkers = 100000;

// What the count commands read; each command takes the members it names.
struct CountArgs {
  // One record serves all the count commands, so a member being set does not mean that the command
  // at hand uses it. The pointers hold values that may have several types, such as `group`, which
  // is a number or, for clearing, the word "all".
  std::optional<double> x, y, radius;
  std::optional<std::array<double, 2>> point, to;
  const json::Value* group = nullptr;
  const json::Value* index = nullptr;
  std::optional<std::string> name;
  const json::Value* color = nullptr;
  const json::Value* marker_size = nullptr;
  const json::Value* label_size = nullptr;
  std::optional<bool> visible, active;
  // Whether the group was the only key given (Count Group Options then makes it active).
  bool group_alone = false;
};

std::optional<std::string> fill_group_alone(CountArgs& out, const json::Value& params,
                                            const params::Decl& d) {
  // {"group": 1} gives true; {"group": 1, "active": false} gives false, because the object has a
  // second key. The lookup comes first, so the object is counted once the key has been found in
  // it.
  out.group_alone = params::value_of(params, d) != nullptr && params.as_object().size() == 1;
  return std::nullopt;
}

// `group` is bound twice: once for its value, and in the last entry for the flag that it stands
// alone.
const params::Field<CountArgs> kCountFields[] = {
    params::field<&CountArgs::x>(decls::kX),
    params::field<&CountArgs::y>(decls::kY),
    params::field<&CountArgs::radius>(decls::kRadius),
    params::field<&CountArgs::point>(decls::kPoint),
    params::field<&CountArgs::to>(decls::kTo),
    params::field<&CountArgs::group>(decls::kGroup),
    params::field<&CountArgs::index>(decls::kIndex),
    params::field<&CountArgs::name>(decls::kGroupName),
    params::field<&CountArgs::color>(decls::kGroupColor),
    params::field<&CountArgs::marker_size>(decls::kMarkerSize),
    params::field<&CountArgs::label_size>(decls::kLabelSize),
    params::field<&CountArgs::visible>(decls::kVisible),
    params::field<&CountArgs::active>(decls::kActive),
    params::field(decls::kGroup, fill_group_alone)};

// A non-negative integer as written; none for anything else.
std::optional<std::uint64_t> index_of(const json::Value* v) {
  // 3 gives 3, while -1, "3" and a floating-point 3.0 give none. Both integer kinds are tested
  // because a non-negative number may be held as either.
  if (v == nullptr) return std::nullopt;
  if (v->kind() == json::Kind::UInt) return v->as_uint();
  if (v->kind() == json::Kind::Int && v->as_int() >= 0) return std::uint64_t(v->as_int());
  return std::nullopt;
}

// new_group walks through these in turn and starts over after the sixth.
constexpr std::array<std::array<float, 3>, 6> kGroupColors = {{{1.0f, 0.0f, 0.0f},
                                                               {0.0f, 0.6f, 1.0f},
                                                               {0.0f, 0.8f, 0.0f},
                                                               {1.0f, 0.6f, 0.0f},
                                                               {0.8f, 0.0f, 0.8f},
                                                               {1.0f, 1.0f, 0.0f}}};

corvanthel_color::Color rgb_color(float r, float g, float b) {
  return corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f};
}

// The colour under "color": "#rrggbb" or [r, g, b(, a)], red for anything else; alpha 1.
corvanthel_color::Color group_color(const json::Value& given) {
  // color_param looks a colour up by its key, so the bare value is put into an object with that
  // key first.
  const json::Value wrapped(json::Object{{"color", given}});
  const auto c = commands::color_param(wrapped, "color", Rgba{1.0f, 0.0f, 0.0f, 1.0f});
  return rgb_color(c[0], c[1], c[2]);
}

std::size_t marker_total(const Document& doc) {
  std::size_t total = 0;
  for (const auto& g : doc.measurement.count_groups) total += g.points.size();
  return total;
}

// The group named by "group", else the active one; refused past the last group.
Result<std::size_t> group_of(const Document& doc, const json::Value* group, std::string_view id) {
  // A `group` that is no non-negative integer counts as not given and falls back to the active
  // group. Without groups the active index 0 is refused too, since 0 is not below a size of 0, so
  // the callers may index with the result.
  const std::uint64_t g = index_of(group).value_or(doc.measurement.active_count_group);
  if (g >= doc.measurement.count_groups.size())
    return std::unexpected(bad(id, "no such count group"));
  return std::size_t(g);
}

// The marker addressed by index, or the nearest visible one within the radius of a point.
Result<std::pair<std::size_t, std::size_t>> locate(const Document& doc, const CountArgs& args,
                                                   std::string_view id) {
  const auto& groups = doc.measurement.count_groups;
  // An index takes precedence over coordinates and also reaches markers in hidden groups. It
  // counts from 0 within the named or active group.
  if (const auto index = index_of(args.index)) {
    CORVANTHEL_TRY_ASSIGN(const std::size_t g, group_of(doc, args.group, id));
    if (*index >= groups[g].points.size())
      return std::unexpected(bad(id, fmt::format("no marker {}", *index)));
    return std::pair{g, std::size_t(*index)};
  }
  if (!args.x || !args.y) return std::unexpected(bad(id, "pass `index` or `x`/`y`"));
  // In the units of the marker coordinates, and inclusive: a marker at a distance of exactly 6 is
  // still hit.
  const double radius = args.radius.value_or(6.0);
  // Limits the search to one group if one is named; without it all visible groups are searched,
  // not just the active one. A number past the last group matches nothing and ends in the "no
  // count marker" error.
  const auto only = index_of(args.group);
  std::optional<std::pair<std::size_t, std::size_t>> best;
  double best_distance = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!groups[g].visible || (only && *only != g)) continue;
    for (std::size_t i = 0; i < groups[g].points.size(); ++i) {
      const auto [px, py] = groups[g].points[i];
      const double distance = std::hypot(px - *args.x, py - *args.y);
      // The strict comparison keeps the first of two equally near markers, in group order and then
      // in marker order. Distances of 4, 2 and 2 choose the second marker.
      if (distance <= radius && (!best || distance < best_distance)) {
        best = std::pair{g, i};
        best_distance = distance;
      }
    }
  }
  if (!best) return std::unexpected(EngineError::failed("no count marker there"));
  return *best;
}

DocState* count_doc(Session& session) { return session.active_doc(); }

Result<json::Value> count_tool(Session& session, const json::Value&, const RunCtx&) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  return count_json(*state->doc);
}

// Adds one marker and answers the whole count state plus `number`, the marker's place in its group
// counted from 1. The position and the limit are checked before the edit starts, so a refused
// marker makes no edit.
Result<json::Value> count_add(Session& session, const CountArgs& args, const RunCtx& run) {
  const DocState* state = count_doc(session);
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  std::pair<double, double> p;
  // `x` and `y` win over `point`, and just one of the two is treated as neither.
  if (args.x && args.y) {
    p = {*args.x, *args.y};
  } else if (args.point) {
    p = {(*args.point)[0], (*args.point)[1]};
  } else {
    return std::unexpected(bad(run.id, "pass `x` and `y`"));
  }
  if (!std::isfinite(p.first) || !std::isfinite(p.second))
    return std::unexpected(bad(run.id, "coordinates must be finite"));
  // The limit is for all groups together. At 99999 markers one more is accepted, at 100000 it is
  // refused.
  if (marker_total(*state->doc) >= kMaxMarkers)
    return std::unexpected(bad(
        run.id, fmt::format("a document holds at most {} count markers", kMaxMarkers)));
  const std::optional<std::uint64_t> given = index_of(args.group);
  return session.edit(
      run, "Count", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        auto& m = doc.measurement;
        // The first marker in a document without groups brings its group with it. This also
        // guarantees that `size() - 1` below does not wrap around.
        if (m.count_groups.empty()) {
          m.count_groups.push_back(new_group(0, std::nullopt, std::nullopt));
          m.active_count_group = 0;
        }
        // Unlike group_of, this clamps instead of refusing: with three groups, a group of 9 puts
        // the marker into the last one, index 2.
        const std::size_t g = std::min<std::uint64_t>(given.value_or(m.active_count_group),
                                                      m.count_groups.size() - 1);
        m.count_groups[g].points.push_back(p);
        json::Value out = count_json(doc);
        out.as_object().insert_or_assign(
            "number", json::Value(std::uint64_t(m.count_groups[g].points.size())));
        return out;
      });
}

Result<json::Value> count_remove(Session& session, const CountArgs& args, const RunCtx& run) {
  const DocState* state = count_doc(session);
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // Found before the edit, so a miss returns its error and makes no edit.
  CORVANTHEL_TRY_ASSIGN(const auto at, locate(*state->doc, args, run.id));
  return session.edit(run, "Count",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        auto& points = doc.measurement.count_groups[at.first].points;
                        // The markers behind the removed one move down by one, so indexes a caller
                        // read earlier have to be read again.
                        points.erase(points.begin() + std::ptrdiff_t(at.second));
                        return count_json(doc);
                      });
}

Result<json::Value> count_move(Session& session, const CountArgs& args, const RunCtx& run) {
  const DocState* state = count_doc(session);
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  if (!args.to) return std::unexpected(bad(run.id, "pass `to`: [x, y]"));
  CORVANTHEL_TRY_ASSIGN(const auto at, locate(*state->doc, args, run.id));
  // The position is replaced in place, so the marker keeps its index and its group.
  const std::pair<double, double> to{(*args.to)[0], (*args.to)[1]};
  return session.edit(run, "Count",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        doc.measurement.count_groups[at.first].points[at.second] = to;
                        return count_json(doc);
                      });
}

Result<json::Value> count_clear(Session& session, const CountArgs& args, const RunCtx& run) {
  const DocState* state = count_doc(session);
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // The word has to be tested before group_of is called, since that would take a string for a
  // missing group and clear the active one.
  const bool all = args.group != nullptr && args.group->is_string() && args.group->as_string() == "all";
  std::size_t g = 0;
  if (!all) {
    CORVANTHEL_TRY_ASSIGN(g, group_of(*state->doc, args.group, run.id));
  }
  return session.edit(run, "Clear Count",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        auto& groups = doc.measurement.count_groups;
                        // Empties the groups but keeps them, with their names, colours and the
                        // active index. count_delete_group is the one that removes a group.
                        for (std::size_t i = 0; i < groups.size(); ++i)
                          if (all || i == g) groups[i].points.clear();
                        return count_json(doc);
                      });
}

Result<json::Value> count_new_group(Session& session, const CountArgs& args, const RunCtx& run) {
  if (count_doc(session) == nullptr) return std::unexpected(EngineError::no_document());
  return session.edit(
      run, "New Count Group", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        auto& m = doc.measurement;
        std::optional<corvanthel_color::Color> color;
        if (args.color != nullptr) color = group_color(*args.color);
        // The size before the insertion is the new group's index, from which new_group derives the
        // default name and colour. The next line relies on the group having been appended at the
        // end.
        m.count_groups.push_back(new_group(m.count_groups.size(), args.name, color));
        m.active_count_group = m.count_groups.size() - 1;
        return count_json(doc);
      });
}

Result<json::Value> count_delete_group(Session& session, const CountArgs& args,
                                       const RunCtx& run) {
  const DocState* state = count_doc(session);
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const std::size_t g, group_of(*state->doc, args.group, run.id));
  return session.edit(run, "Delete Count Group",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        auto& m = doc.measurement;
                        m.count_groups.erase(m.count_groups.begin() + std::ptrdiff_t(g));
                        // Keeps the index within the groups that remain. With three groups and the
                        // last one active, deleting it gives min(2, 1) = 1. The last group's
                        // removal is handled apart, as `size() - 1` would wrap around at 0.
                        m.active_count_group =
                            m.count_groups.empty()
                                ? 0
                                : std::min<std::uint64_t>(m.active_count_group,
                                                          m.count_groups.size() - 1);
                        return count_json(doc);
                      });
}

// A size as written, its low 32 bits, into lo..hi; none for what is no non-negative integer.
std::optional<std::uint32_t> size_of(const json::Value* v, std::uint32_t lo, std::uint32_t hi) {
  const auto n = index_of(v);
  // Tells "not given" from a number out of range: the first leaves the setting alone, the second
  // is pulled to the nearer bound, so a marker size of 50 becomes 10.
  if (!n) return std::nullopt;
  return std::clamp(static_cast<std::uint32_t>(*n), lo, hi);
}

// {"group": n} alone also makes the group active.
Result<json::Value> count_set_group(Session& session, const CountArgs& args, const RunCtx& run) {
  const DocState* state = count_doc(session);
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const std::size_t g, group_of(*state->doc, args.group, run.id));
  // "active": false does not make another group active; it just does not activate this one.
  const bool activate = args.active.value_or(false) || args.group_alone;
  // The changes are made on a copy, which can be compared with the stored group and then put in
  // its place as a whole.
  CountGroup next = state->doc->measurement.count_groups[g];
  if (args.name) next.name = *args.name;
  if (args.color != nullptr) next.color = group_color(*args.color);
  if (const auto n = size_of(args.marker_size, 1, 10)) next.marker_size = *n;
  if (const auto n = size_of(args.label_size, 8, 72)) next.label_size = *n;
  if (args.visible) next.visible = *args.visible;
  const auto& m = state->doc->measurement;
  // Returns without an edit when no setting differs and the group is already active or need not
  // become so.
  if (next == m.count_groups[g] && (!activate || m.active_count_group == g))
    return count_json(*state->doc);
  return session.edit(run, "Count Group Options",
                      [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                        doc.measurement.count_groups[g] = next;
                        if (activate) doc.measurement.active_count_group = g;
                        return count_json(doc);
                      });
}

// ---- Analysis Info ----

// Reads the active document's snapshot without copying it; nothing changes.
Result<json::Value> analysis_info(Session& session, const json::Value&, const RunCtx&) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // Holds the snapshot through a shared pointer, which keeps the references taken from it below
  // valid until the function returns.
  const std::shared_ptr<const Document> doc = state->doc;
  const auto& m = doc->measurement;
  json::Value ruler;
  if (m.ruler) {
    ruler = ruler_json(*m.ruler);
    ruler.as_object().insert_or_assign("info", ruler_info(*m.ruler, m.scale));
  }
  return json::Value(
      json::Object{{"scale", scale_json(m.scale)},
                   {"ruler", std::move(ruler)},
                   {"count", count_json(*doc)},
                   {"notes", json::Value(std::uint64_t(doc->notes.size()))},
                   {"logRows", json::Value(std::uint64_t(session.analysis.log.size()))}});
}

std::optional<std::string> has_doc(const Session& session) { return color_cmds::has_doc(session); }

constexpr std::string_view kAnalysisMenu[] = {"Image", "Analysis"};

}  // namespace

// Logical units per pixel: 100 pixels to 25 mm gives 0.25. A pixel length that is zero, negative
// or NaN gives 1.0, so lengths are then shown in pixels and no division by zero occurs.
double scale_factor(const MeasurementScale& scale) {
  return scale.pixel_length > 0 ? scale.logical_length / scale.pixel_length : 1.0;
}

// Puts in a changed copy of the document, so that whoever holds the old snapshot still sees the
// old ruler. It bypasses session.edit. References into the previous `state.doc` may dangle once
// this returns.
void replace_ruler(DocState& state, std::optional<Ruler> ruler) {
  auto copy = std::make_shared<Document>(*state.doc);
  copy->measurement.ruler = std::move(ruler);
  // Read before the revision moves. A document that was clean has its saved revision carried
  // along, so drawing a ruler does not mark it as changed, while one with unsaved changes stays
  // dirty.
  const bool clean = !state.dirty();
  state.doc = std::move(copy);
  state.revision += 1;
  if (clean) state.saved_revision = state.revision;
  // An empty rectangle, as the ruler changes no pixels.
  state.dirty_rect = Rect{0, 0, 0, 0};
}

DataPoints DataPoints::defaults() {
  // Every session starts with these lists: they are made once and copied.
  static const DataPoints lists{available("selection"), available("ruler"), available("count")};
  return lists;
}

// The keys a source may record, in table order. A name other than "selection" and "ruler" is taken
// for the count source, so callers have to pass one of the three known names.
std::vector<std::string> available(std::string_view source) {
  std::vector<std::string> out;
  for (const LogColumn& c : LOG_COLUMNS) {
    const bool offered = source == "selection" ? c.selection
                         : source == "ruler"   ? c.ruler
                                               : c.count;
    if (offered) out.emplace_back(c.key);
  }
  return out;
}

// The columns that at least one row has, in table order. A null value still counts as having the
// column. Rows of the ruler alone with the default data points give `length` and `angle` but no
// `area`.
std::vector<std::string> log_columns(std::span<const LogRow> rows) {
  std::vector<std::string> out;
  for (const LogColumn& c : LOG_COLUMNS)
    if (std::ranges::any_of(
            rows, [&c](const LogRow& r) { return r.values.contains(std::string(c.key)); }))
      out.emplace_back(c.key);
  return out;
}

json::Value row_json(const LogRow& row) {
  json::Object values;
  for (const auto& [k, v] : row.values) values.insert_or_assign(k, v);
  return json::Value(
      json::Object{{"id", json::Value(row.id)}, {"values", json::Value(std::move(values))}});
}

// Writes a header line and one line a row, each ended by a line feed. The columns depend on the
// rows passed in, so exporting a part of the log can give fewer columns than exporting all of it.
// No rows give no columns, and the text is a single line feed.
std::string log_csv(std::span<const LogRow> rows) {
  const auto columns = log_columns(rows);
  const auto cell = [](std::string text) {
    // Text without a comma, quote or line break goes out as it is. Otherwise it is put in quotes
    // and each quote in it is doubled: a"b becomes "a""b".
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
      if (c == '"') quoted += '"';
      quoted += c;
    }
    return quoted + '"';
  };
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ',';
    // The labels are written without the quoting step, which holds as long as no label in the
    // table has a comma, a quote or a line break.
    out += LOG_COLUMNS[column_index(columns[i])].label;
  }
  out += '\n';
  for (const LogRow& row : rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += ',';
      const auto it = row.values.find(columns[i]);
      // The comma has been written by now, so skipping a missing or null value leaves an empty
      // cell and the later columns stay in line.
      if (it == row.values.end() || it->second.is_null()) continue;
      const json::Value& v = it->second;
      std::string text;
      if (v.is_string()) {
        text = v.as_string();
      } else if (v.is_array()) {
        // An array, such as the histogram, goes into one cell with its items parted by spaces: [0,
        // 3, 1] becomes 0 3 1 and needs no quotes.
        for (const json::Value& item : v.as_array()) {
          if (!text.empty()) text += ' ';
          text += json::write_compact(item);
        }
      } else {
        text = json::write_compact(v);
      }
      out += cell(std::move(text));
    }
    out += '\n';
  }
  return out;
}

// For errors in what the caller passed. A well-formed call that finds nothing to work on, such as
// a missing ruler line, uses EngineError::failed instead.
EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

std::string now_iso(const AnalysisState& state) {
  using namespace std::chrono;
  // A clock set in the state replaces the system clock, which makes the recorded times
  // reproducible.
  const auto now = state.clock ? state.clock() : system_clock::now();
  // A time before 1970 is raised to 0, so the time of day below is computed from a number that is
  // not negative.
  const auto seconds = std::max<std::int64_t>(
      0, duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  const auto days =
      std::chrono::floor<std::chrono::days>(sys_seconds(std::chrono::seconds(seconds)));
  const year_month_day date(days);
  // The seconds since midnight UTC. 90061 seconds are day 1 and 3661 seconds, which gives
  // 1970-01-02T01:01:01Z.
  const std::int64_t in_day = seconds - std::int64_t{days.time_since_epoch().count()} * 86400;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", int(date.year()),
                     unsigned(date.month()), unsigned(date.day()), in_day / 3600, in_day / 60 % 60,
                     in_day % 60);
}

std::string trim_num(double x) {
  // Whole numbers are written without a decimal part: 3.0 gives "3". The bound lies just under the
  // largest 64-bit integer, so the cast stays in range; larger, fractional and non-finite values
  // go to float_text.
  if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) < 9.2e18)
    return std::to_string(static_cast<std::int64_t>(x));
  return corvanthel_base::float_text(x);
}

// The readout of the ruler. `x`, `y`, `w`, `h`, `l1` and `l2` are in pixels; `length` is `l1`
// multiplied by the scale factor and belongs to `units`. `w` and `h` keep their sign, so they also
// tell the direction of the line.
json::Value ruler_info(const Ruler& ruler, const MeasurementScale& scale) {
  const auto [x, y] = ruler.start;
  const double w = ruler.end.first - x;
  const double h = ruler.end.second - y;
  const double l1 = std::hypot(w, h);
  // The height is negated so that a line towards smaller y has a positive angle: from (0, 0) to
  // (10, -10) it is 45 degrees.
  const double a1 = std::atan2(-h, w) * kDegrees;
  json::Value angle = round4(a1);
  json::Value l2;
  if (ruler.protractor) {
    // With a protractor, `l2` is the length of its arm from the same start point, and `angle` is
    // no longer the slope of the line but the angle between the two arms. Without one, `l2` stays
    // null.
    const auto [px, py] = *ruler.protractor;
    l2 = round4(std::hypot(px - x, py - y));
    double between = std::fabs(a1 - std::atan2(-(py - y), px - x) * kDegrees);
    // The two directions lie between -180 and 180, so their difference can reach 360. For 170 and
    // -170 it is 340, and the angle between the arms is 360 - 340 = 20.
    if (between > 180) between = 360 - between;
    angle = round4(between);
  }
  return json::Value(json::Object{{"x", json::Value(x)},
                                  {"y", json::Value(y)},
                                  {"w", json::Value(w)},
                                  {"h", json::Value(h)},
                                  {"angle", std::move(angle)},
                                  {"l1", round4(l1)},
                                  {"l2", std::move(l2)},
                                  {"length", round4(l1 * scale_factor(scale))},
                                  {"units", json::Value(scale.units)},
                                  {"protractor", json::Value(ruler.protractor.has_value())}});
}

json::Value scale_json(const MeasurementScale& scale) {
  // Values that are not finite are answered as null, since JSON has no number for them.
  const auto number = [](double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); };
  return json::Value(json::Object{{"pixelLength", number(scale.pixel_length)},
                                  {"logicalLength", number(scale.logical_length)},
                                  {"units", json::Value(scale.units)},
                                  {"factor", number(scale_factor(scale))},
                                  {"text", json::Value(scale.describe())},
                                  {"default", json::Value(scale.is_default())}});
}

// `n` is the index the group is going to have; the name counts from 1 and the colour is taken
// modulo the palette. Index 6 gives "Count Group 7" in red, the first colour again. A given name
// or colour replaces its default.
CountGroup new_group(std::size_t n, std::optional<std::string> name,
                     std::optional<corvanthel_color::Color> color) {
  CountGroup g;
  g.name = name ? std::move(*name) : fmt::format("Count Group {}", n + 1);
  const auto& c = kGroupColors[n % kGroupColors.size()];
  g.color = color ? *color : rgb_color(c[0], c[1], c[2]);
  g.marker_size = 1;
  g.label_size = 8;
  g.visible = true;
  return g;
}

// The whole state of the markers, which the count commands return after their change, so a caller
// need not ask again. `total` includes hidden groups. The points stand in their stored order, and
// their positions are the indexes that locate accepts.
json::Value count_json(const Document& doc) {
  const auto& m = doc.measurement;
  std::uint64_t total = 0;
  json::Array groups;
  for (const auto& g : m.count_groups) {
    total += g.points.size();
    json::Array points;
    points.reserve(g.points.size());
    for (const auto& p : g.points) points.push_back(point_json(p));
    json::Array color;
    for (const float c : g.color.to_rgb()) color.emplace_back(double(c));
    groups.emplace_back(json::Object{{"name", json::Value(g.name)},
                                     {"color", json::Value(std::move(color))},
                                     {"markerSize", json::Value(std::uint64_t(g.marker_size))},
                                     {"labelSize", json::Value(std::uint64_t(g.label_size))},
                                     {"visible", json::Value(g.visible)},
                                     {"count", json::Value(std::uint64_t(g.points.size()))},
                                     {"points", json::Value(std::move(points))}});
  }
  return json::Value(json::Object{{"total", json::Value(total)},
                                  {"activeGroup", json::Value(m.active_count_group)},
                                  {"groups", json::Value(std::move(groups))}});
}

// Returns the reason why a command that needs a ruler can't run, or nothing when it can. The
// document is tested first, as the ruler is read through it.
std::optional<std::string> has_ruler(const Session& session) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return "no document open";
  if (!state->doc->measurement.ruler) return "no ruler line";
  return std::nullopt;
}

// Looks at the session and not at a document, so the log can still be edited after the documents
// are closed.
std::optional<std::string> has_log(const Session& session) {
  if (session.analysis.log.empty()) return "the Measurement Log is empty";
  return std::nullopt;
}

std::vector<CommandSpec> specs() {
  // The note of Select Data Points names every key of the column table.
  std::string keys = "(keys: ";
  // Builds the list from the table, so a new column appears in the note by itself.
  for (std::size_t i = 0; i < LOG_COLUMNS.size(); ++i) {
    if (i > 0) keys += ',';
    keys += LOG_COLUMNS[i].key;
  }
  keys += ')';
  // The table of commands. Those wrapped in typed_run name the field table that fills their
  // argument record; the others take the raw params and read what they need. The log commands ask
  // for no open document. Listing and exporting are offered for an empty log too, while deleting
  // needs at least one row.
  return {
      {"image.analysis.setMeasurementScale", "Set Measurement Scale\u2026", kAnalysisMenu,
       kDeclared, has_doc, params::typed_run<kScaleFields, set_scale>, std::nullopt, true, decls::kSetScale, decls::kSetScaleNote},
      {"image.analysis.selectDataPoints", "Select Data Points\u2026", kAnalysisMenu, kDeclared,
       brush_cmds::always, select_data_points, std::nullopt, true, decls::kSelectDataPoints,
       params::kept(std::move(keys))},
      {"image.analysis.recordMeasurements", "Record Measurements", kAnalysisMenu, kDeclared,
       has_doc, record, std::nullopt, true, decls::kRecord, decls::kRecordNote},
      {"image.analysis.rulerTool", "Ruler Tool", kAnalysisMenu, kDeclared, has_doc, ruler_tool,
       std::nullopt, true, decls::kRulerTool, decls::kRulerToolNote},
      {"image.analysis.countTool", "Count Tool", kAnalysisMenu, decls::kCountToolNote, has_doc,
       count_tool, std::nullopt, false},
      {"image.analysis.placeScaleMarker", "Place Scale Marker\u2026", kAnalysisMenu, kDeclared,
       has_doc, place_scale_marker, std::nullopt, true, decls::kScaleMarker},
      {"image.analysis.straightenLayer", "Straighten Layer", {}, kDeclared, has_ruler, straighten,
       std::nullopt, true, decls::kStraighten, decls::kStraightenNote},
      {"image.analysis.info", "Analysis Info", {}, decls::kInfoNote, has_doc, analysis_info,
       std::nullopt, false},
      {"count.add", "Add Count", {}, kDeclared, has_doc,
       params::typed_run<kCountFields, count_add>, std::nullopt, true, decls::kCountAdd},
      {"count.remove", "Remove Count", {}, kDeclared, has_doc,
       params::typed_run<kCountFields, count_remove>, std::nullopt, true, decls::kCountRemove},
      {"count.move", "Move Count", {}, kDeclared, has_doc,
       params::typed_run<kCountFields, count_move>, std::nullopt, true, decls::kCountMove},
      {"count.clear", "Clear Count", {}, kDeclared, has_doc,
       params::typed_run<kCountFields, count_clear>, std::nullopt, true, decls::kCountClear},
      {"count.newGroup", "New Count Group", {}, kDeclared, has_doc,
       params::typed_run<kCountFields, count_new_group>, std::nullopt, true,
       decls::kCountNewGroup},
      {"count.deleteGroup", "Delete Count Group", {}, kDeclared, has_doc,
       params::typed_run<kCountFields, count_delete_group>, std::nullopt, true,
       decls::kCountDeleteGroup},
      {"count.setGroup", "Count Group Options", {}, kDeclared, has_doc,
       params::typed_run<kCountFields, count_set_group>, std::nullopt, true,
       decls::kCountSetGroup},
      {"measurementLog.list",
       "Measurement Log",
       {},
       decls::kLogListNote,
       brush_cmds::always,
       log_list,
       std::nullopt,
       false},
      {"measurementLog.delete",
       "Delete Measurements",
       {},
       kDeclared,
       has_log,
       log_delete,
       std::nullopt,
       true,
       decls::kLogDelete},
      {"measurementLog.export",
       "Export Measurements\u2026",
       {},
       kDeclared,
       brush_cmds::always,
       log_export,
       std::nullopt,
       true,
       decls::kLogExport},
  };
}

}  // namespace corvanthel_engine::analysis_cmds
