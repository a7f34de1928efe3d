/*
 * Runs the measurement scale, data point, ruler, count and Measurement Log commands against a
 * Session and compares their JSON results, error texts and side effects with expected values
 * written out by hand. Most tests take one path: put a small document in a session, execute a
 * command by id with JSON parameters, then look at the reply, the document, its revision and its
 * undo history. Several tables of cases run in sequence on one session, so a row's expected value
 * depends on the rows before it and the order of such rows is part of the test. The log tests
 * build on a document with two selected rectangles, recorded once, and the last of them reads the
 * exported CSV back through Python to compare it with the listed rows.
 */
#include "corvanthel_engine/analysis_cmds.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace analysis_cmds_test {
namespace {

using namespace testing;
using analysis_cmds::LOG_COLUMNS;
using analysis_cmds::LogRow;

// Pins keys, labels, order and source flags of the column table, then derives from the same rows
// what available() must return. A column added to the table needs a row here at the same position
// and new totals below.
TEST(AnalysisColumnsTest, TheTableWholeAndWhatEachSourceOffers) {
  struct Row {
    const char* key;
    const char* label;
    const char* sources;  // s: selection, r: ruler, c: count
  };
  const Row rows[] = {
      {"label", "Label", "src"},
      {"dateTime", "Date and Time", "src"},
      {"document", "Document", "src"},
      {"source", "Source", "src"},
      {"scale", "Scale", "src"},
      {"scaleUnits", "Scale Units", "src"},
      {"scaleFactor", "Scale Factor", "src"},
      {"count", "Count", "sc"},
      {"area", "Area", "s"},
      {"perimeter", "Perimeter", "s"},
      {"circularity", "Circularity", "s"},
      {"height", "Height", "s"},
      {"width", "Width", "s"},
      {"grayMin", "Gray Value (Minimum)", "s"},
      {"grayMax", "Gray Value (Maximum)", "s"},
      {"grayMean", "Gray Value (Mean)", "s"},
      {"grayMedian", "Gray Value (Median)", "s"},
      {"integratedDensity", "Integrated Density", "s"},
      {"histogram", "Histogram", "s"},
      {"length", "Length", "r"},
      {"angle", "Angle", "r"},
  };
  // An ASSERT, because the loop indexes rows by positions of LOG_COLUMNS; going on after a
  // mismatch could read past the shorter table.
  ASSERT_EQ(LOG_COLUMNS.size(), std::size(rows));
  std::vector<std::string> selection, ruler, count;
  for (std::size_t i = 0; i < LOG_COLUMNS.size(); ++i) {
    const std::string_view sources = rows[i].sources;
    EXPECT_EQ(LOG_COLUMNS[i].key, rows[i].key);
    EXPECT_EQ(LOG_COLUMNS[i].label, rows[i].label);
    EXPECT_EQ(LOG_COLUMNS[i].selection, sources.contains('s')) << rows[i].key;
    EXPECT_EQ(LOG_COLUMNS[i].ruler, sources.contains('r')) << rows[i].key;
    EXPECT_EQ(LOG_COLUMNS[i].count, sources.contains('c')) << rows[i].key;
    // The expected lists grow in table order, so the vector comparisons below check the order of
    // available() as well as its content.
    if (sources.contains('s')) selection.emplace_back(rows[i].key);
    if (sources.contains('r')) ruler.emplace_back(rows[i].key);
    if (sources.contains('c')) count.emplace_back(rows[i].key);
  }
  // Seven columns are shared by all three sources. The selection adds count and eleven measures of
  // its own, 7 + 1 + 11 = 19; the ruler adds length and angle, 9; the count source adds count, 8.
  EXPECT_EQ(selection.size(), 19u);
  EXPECT_EQ(ruler.size(), 9u);
  EXPECT_EQ(count.size(), 8u);
  EXPECT_EQ(analysis_cmds::available("selection"), selection);
  EXPECT_EQ(analysis_cmds::available("ruler"), ruler);
  EXPECT_EQ(analysis_cmds::available("count"), count);
  // An unknown source name is not an error here: it gets the list of the count source.
  EXPECT_EQ(analysis_cmds::available("anything"), count);
}

// Compares the command specs one by one with a fixed list, so order, menu placement, the mutating
// flag and availability can't change unnoticed. The ids and the refusal texts are matched
// literally.
TEST(AnalysisRecordsTest, TheBuiltRecordsInTableOrder) {
  struct Row {
    const char* id;
    const char* label;
    bool in_menu;  // under Image > Analysis
    bool mutating;
    const char* refused;  // the reason without a document, null when available
  };
  const Row rows[] = {
      {"image.analysis.setMeasurementScale", "Set Measurement Scale…", true, true,
       "no document open"},
      {"image.analysis.selectDataPoints", "Select Data Points…", true, true, nullptr},
      {"image.analysis.recordMeasurements", "Record Measurements", true, true, "no document open"},
      {"image.analysis.rulerTool", "Ruler Tool", true, true, "no document open"},
      {"image.analysis.countTool", "Count Tool", true, false, "no document open"},
      {"image.analysis.placeScaleMarker", "Place Scale Marker…", true, true, "no document open"},
      {"image.analysis.straightenLayer", "Straighten Layer", false, true, "no document open"},
      {"image.analysis.info", "Analysis Info", false, false, "no document open"},
      {"count.add", "Add Count", false, true, "no document open"},
      {"count.remove", "Remove Count", false, true, "no document open"},
      {"count.move", "Move Count", false, true, "no document open"},
      {"count.clear", "Clear Count", false, true, "no document open"},
      {"count.newGroup", "New Count Group", false, true, "no document open"},
      {"count.deleteGroup", "Delete Count Group", false, true, "no document open"},
      {"count.setGroup", "Count Group Options", false, true, "no document open"},
      {"measurementLog.list", "Measurement Log", false, false, nullptr},
      {"measurementLog.delete", "Delete Measurements", false, true,
       "the Measurement Log is empty"},
      {"measurementLog.export", "Export Measurements…", false, true, nullptr},
  };
  const auto specs = analysis_cmds::specs();
  ASSERT_EQ(specs.size(), std::size(rows));
  // A session with no document and nothing logged. This is why measurementLog.delete is refused
  // for its empty log, while list, export and Select Data Points remain available.
  const Session none;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const CommandSpec& spec = specs[i];
    EXPECT_EQ(spec.id, rows[i].id);
    EXPECT_EQ(spec.label, rows[i].label) << rows[i].id;
    // A menu command carries the two-part path Image, Analysis; one that is not in the menu has an
    // empty path.
    EXPECT_EQ(spec.menu.size(), rows[i].in_menu ? 2u : 0u) << rows[i].id;
    if (rows[i].in_menu) {
      EXPECT_EQ(spec.menu[0], "Image");
      EXPECT_EQ(spec.menu[1], "Analysis");
    }
    EXPECT_EQ(spec.mutating, rows[i].mutating) << rows[i].id;
    EXPECT_FALSE(spec.shortcut.has_value()) << rows[i].id;
    // An enabled check returns the reason for a refusal, or nothing when the command may run.
    const auto reason = spec.enabled(none);
    // Both sides turn "no reason" into the word "available". That keeps a null pointer out of the
    // string comparison and makes a mismatch readable.
    EXPECT_EQ(reason.value_or("available"), rows[i].refused ? rows[i].refused : "available")
        << rows[i].id;
  }
}

// The columns are the union of the keys of all rows, put in table order whatever the order of rows
// or keys. With b before a, `count` occurs twice and is listed once, and `angle` comes last
// although b is the first row.
TEST(AnalysisColumnsTest, LogColumnsAreTheKeysInUseInTableOrder) {
  const LogRow a{1, {{"count", json::Value(2)}, {"label", json::Value("x")}}};
  const LogRow b{2, {{"angle", json::Value(1.5)}, {"count", json::Value(1)}}};
  EXPECT_EQ(analysis_cmds::log_columns(std::vector<LogRow>{a}),
            (std::vector<std::string>{"label", "count"}));
  EXPECT_EQ(analysis_cmds::log_columns(std::vector<LogRow>{b, a}),
            (std::vector<std::string>{"label", "count", "angle"}));
  EXPECT_TRUE(analysis_cmds::log_columns({}).empty());
}

TEST(AnalysisHelpersTest, TrimNumAndNowIso) {
  EXPECT_EQ(analysis_cmds::trim_num(12), "12");
  EXPECT_EQ(analysis_cmds::trim_num(2.0), "2");
  EXPECT_EQ(analysis_cmds::trim_num(-3), "-3");
  EXPECT_EQ(analysis_cmds::trim_num(0.25), "0.25");
  EXPECT_EQ(analysis_cmds::trim_num(2.5), "2.5");
  EXPECT_EQ(analysis_cmds::trim_num(0.1), "0.1");
  using std::chrono::system_clock;
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  // A clock before 1970 is held at the epoch: -86401 seconds, a day and a second earlier, still
  // reads 1970-01-01T00:00:00Z. The last case adds 86399 seconds to its day, which is 23:59:59.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-86401, "1970-01-01T00:00:00Z"},
      // 2026-01-05: 20458 days after 1970-01-01, and 09:03:07.
      {20458LL * 86400 + 9 * 3600 + 3 * 60 + 7, "2026-01-05T09:03:07Z"},
      // The leap day of 2024: 19782 days.
      {19782LL * 86400 + 86399, "2024-02-29T23:59:59Z"},
  };
  for (const Case& c : cases) {
    analysis_cmds::AnalysisState state;
    // The state's clock is a replaceable function, so the test fixes the time instead of reading
    // the system's. The lambda refers to c, which outlives the state made in the same pass.
    state.clock = [&c] { return system_clock::time_point(std::chrono::seconds(c.seconds)); };
    EXPECT_EQ(analysis_cmds::now_iso(state), c.text);
  }
}

// Select Data Points: lists in column order, switches, all or nothing.
TEST(AnalysisDataPointsTest, ListsSwitchesAndRefusals) {
  // The full lists that a reset restores; they also serve as the starting point of each case.
  const auto defaults = analysis_cmds::DataPoints::defaults();
  struct Case {
    const char* params;
    const char* error;  // null: succeeds
    // Edits a copy of the starting lists into the expected ones, so a case states its difference
    // and the lists it leaves alone are compared too.
    void (*want)(analysis_cmds::DataPoints&);
  };
  // A list replaces the stored one, is sorted into column order and keeps duplicates:
  // ["angle","label"] becomes label, angle, and length given twice stays twice. An object switches
  // single keys on or off and leaves the others. A `reset` that is not a bool is ignored, as "yes"
  // shows. In the case with `ruler` set to 5, the valid `count` list beside it must not be stored
  // either.
  const Case cases[] = {
      {R"({"ruler":["angle","label"]})", nullptr,
       [](analysis_cmds::DataPoints& p) {
         p.ruler = {"label", "angle"};
       }},
      {R"({"selection":{"histogram":false,"area":true}})", nullptr,
       [](analysis_cmds::DataPoints& p) { std::erase(p.selection, "histogram"); }},
      {R"({"count":[],"ruler":["length","length"]})", nullptr,
       [](analysis_cmds::DataPoints& p) {
         p.count.clear();
         p.ruler = {"length", "length"};
       }},
      {R"({"reset":"yes","count":{"count":false}})", nullptr,
       [](analysis_cmds::DataPoints& p) { std::erase(p.count, "count"); }},
      {R"({"ruler":["area"]})",
       "invalid parameters for `image.analysis.selectDataPoints`: `area` is not a ruler data point "
       "(label|dateTime|document|source|scale|scaleUnits|scaleFactor|length|angle)",
       nullptr},
      {R"({"count":["count"],"ruler":5})",
       "invalid parameters for `image.analysis.selectDataPoints`: `ruler` must be a list of keys "
       "or "
       "an object of bools",
       nullptr},
      {R"({"selection":["area",3]})",
       "invalid parameters for `image.analysis.selectDataPoints`: `selection` entries must be "
       "strings",
       nullptr},
      {R"({"selection":{"area":1}})",
       "invalid parameters for `image.analysis.selectDataPoints`: `selection.area` must be a bool",
       nullptr},
  };
  for (const Case& c : cases) {
    // A new session for each case, so no case sees the lists left by another.
    Session s;
    // Start from lists the reset would restore.
    s.analysis.data_points.selection = {"label"};
    analysis_cmds::DataPoints start = defaults;
    s.analysis.data_points = start;
    auto r = s.execute("image.analysis.selectDataPoints", parse(c.params));
    if (c.error != nullptr) {
      EXPECT_EQ(error_text(r), c.error) << c.params;
      // A refused call must leave all three lists as they were, including those whose parameters
      // were valid.
      EXPECT_EQ(s.analysis.data_points, start) << c.params;
      continue;
    }
    ASSERT_TRUE(r) << c.params << ": " << error_text(r);
    analysis_cmds::DataPoints want = start;
    c.want(want);
    EXPECT_EQ(s.analysis.data_points, want) << c.params;
    // The reply describes the whole column table and the keys each source offers, independent of
    // what is currently chosen: 21 columns, 19 of them for a selection.
    EXPECT_EQ(r->find("columns")->as_array().size(), 21u);
    EXPECT_EQ(r->find("available")->find("selection")->as_array().size(), 19u);
  }
  // "reset" restores all 36 keys, and the lists given apply on top.
  Session s;
  // Starting from three empty lists makes the reset visible: selection and ruler can only be full
  // again if it ran. Count must end as the single given key, so the reset has to come before the
  // lists are applied.
  s.analysis.data_points = {{}, {}, {}};
  const json::Value out =
      run(s, "image.analysis.selectDataPoints", R"({"reset":true,"count":["label"]})");
  EXPECT_EQ(s.analysis.data_points.selection, defaults.selection);
  EXPECT_EQ(s.analysis.data_points.ruler, defaults.ruler);
  EXPECT_EQ(s.analysis.data_points.count, std::vector<std::string>{"label"});
  EXPECT_EQ(*out.find("dataPoints")->find("count"), parse(R"(["label"])"));
}

// Readouts worked out by hand: a 3-4-5 triangle, lines to the left, a protractor whose legs
// straddle the ±180° cut.
TEST(AnalysisRulerTest, ReadoutsWithAndWithoutAProtractor) {
  // Two pixels make one millimetre, so a line of 5 pixels has a length of 2.5, while l1, l2, w and
  // h stay in pixels.
  corvanthel_doc::analysis::MeasurementScale scale;
  scale.pixel_length = 2;
  scale.logical_length = 1;
  scale.units = "mm";
  struct Case {
    corvanthel_doc::analysis::Ruler ruler;
    const char* want;
  };
  using P = std::pair<double, double>;
  // Each ruler is start, end and optional protractor point. From (1,2) to (4,-2), w is 3, h is -4
  // and l1 is 5. Since y grows downwards the angle is atan2(4, 3), 53.1301° to four decimals. With
  // a protractor at (6,2) the second leg runs from the start, 5 pixels level to the right, so the
  // angle between the legs is again 53.1301°.
  const Case cases[] = {
      {{P{1, 2}, P{4, -2}, std::nullopt},
       R"({"angle":53.1301,"h":-4.0,"l1":5.0,"l2":null,"length":2.5,"protractor":false,"units":"mm","w":3.0,"x":1.0,"y":2.0})"},
      // Level and pointing left: atan2(−0, −2) is −180°.
      {{P{0, 0}, P{-2, 0}, std::nullopt},
       R"({"angle":-180.0,"h":0.0,"l1":2.0,"l2":null,"length":1.0,"protractor":false,"units":"mm","w":-2.0,"x":0.0,"y":0.0})"},
      {{P{1, 2}, P{4, -2}, P{6, 2}},
       R"({"angle":53.1301,"h":-4.0,"l1":5.0,"l2":5.0,"length":2.5,"protractor":true,"units":"mm","w":3.0,"x":1.0,"y":2.0})"},
      // Legs at 170° and −170°: 340° apart one way, 20° the other.
      {{P{0, 0}, P{-std::cos(0.17453292519943295), -std::sin(0.17453292519943295)},
        P{-std::cos(0.17453292519943295), std::sin(0.17453292519943295)}},
       nullptr},
  };
  for (const Case& c : cases) {
    const json::Value got = analysis_cmds::ruler_info(c.ruler, scale);
    if (c.want != nullptr) {
      EXPECT_EQ(got, parse(c.want)) << json::write_compact(got);
    } else {
      // The legs differ by 340°, and the readout must give the smaller angle, 360 - 340 = 20. The
      // exact comparison works because the readout is rounded; the raw arithmetic need not hit
      // 20.0.
      EXPECT_EQ(*got.find("angle"), json::Value(20.0)) << json::write_compact(got);
    }
  }
}

// A ruler change raises the document's revision but adds no undo step and does not mark the
// document as changed. The later parts rely on the ruler set by the earlier ones.
TEST(AnalysisRulerTest, SettingTheRulerIsNoUndoStepAndKeepsASavedDocumentClean) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  DocState& d = *s.active_doc();
  const auto revision = d.revision;
  EXPECT_FALSE(d.dirty());
  const json::Value out = run(s, "image.analysis.rulerTool", R"({"start":[1,2],"end":[4,-2]})");
  EXPECT_EQ(*out.find("ruler"), parse(R"({"start":[1.0,2.0],"end":[4.0,-2.0],"protractor":null})"));
  EXPECT_EQ(out.find("info")->find("l1")->as_float(), 5.0);
  // The revision still has to move by one, as it is the sign that the document differs from
  // before, separate from the undo history and the dirty flag.
  EXPECT_EQ(d.revision, revision + 1);
  EXPECT_FALSE(d.dirty());
  EXPECT_TRUE(d.history.past().empty());
  // Only the protractor moves; then an equal ruler changes nothing.
  run(s, "image.analysis.rulerTool", R"({"protractor":[6,2]})");
  // `protractor` alone keeps the start and end already set.
  EXPECT_EQ(d.doc->measurement.ruler->protractor, (std::pair<double, double>{6, 2}));
  const auto after = d.revision;
  run(s, "image.analysis.rulerTool", R"({"start":[1,2],"end":[4,-2],"protractor":[6,2]})");
  // Passing the ruler that is already there must not count as a change, so the revision stays put.
  EXPECT_EQ(d.revision, after);
  struct Refusal {
    const char* params;
    const char* error;
  };
  // Start and end are accepted as a pair of complete points. A bad protractor refuses the call
  // even when start and end are valid, so no half of the ruler is taken over.
  const Refusal refusals[] = {
      {R"({"start":[1,2]})", "pass both `start` and `end`"},
      {R"({"start":[1,2],"end":[1]})", "pass both `start` and `end`"},
      {R"({"protractor":"x"})", "`protractor` must be [x, y] or null"},
      {R"({"start":[1,2],"end":[3,4],"protractor":[1,"y"]})",
       "`protractor` must be [x, y] or null"},
  };
  for (const Refusal& r : refusals)
    EXPECT_EQ(run_error(s, "image.analysis.rulerTool", r.params),
              fmt::format("invalid parameters for `image.analysis.rulerTool`: {}", r.error))
        << r.params;
  // Numbers beyond the double range are not finite.
  json::Value huge = parse(R"({"start":[1,2],"end":[0,0]})");
  // JSON text has no notation for infinity, so the value is put into the parsed object directly.
  huge.as_object().insert_or_assign(
      "end", json::Value(json::Array{json::Value(std::numeric_limits<double>::infinity()),
                                     json::Value(0.0)}));
  EXPECT_EQ(error_text(s.execute("image.analysis.rulerTool", huge)),
            "invalid parameters for `image.analysis.rulerTool`: coordinates must be finite");
  // Neither the refusals nor the non-finite point may have touched the document.
  EXPECT_EQ(d.revision, after);
  EXPECT_EQ(run(s, "image.analysis.rulerTool", R"({"clear":true})"), parse(R"({"ruler":null})"));
  EXPECT_FALSE(d.doc->measurement.ruler.has_value());
  // Without a ruler, moving the protractor reads only.
  EXPECT_EQ(run(s, "image.analysis.rulerTool", R"({"protractor":[1,1]})"),
            parse(R"({"ruler":null})"));
}

// Unlike the ruler, the scale is part of the undo history: each real change adds one step, and
// reads, repeats and refusals add none.
TEST(AnalysisScaleTest, PresetsCustomScalesRefusalsAndUndoSteps) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  DocState& d = *s.active_doc();
  // The complete reply for an unset scale, with its keys in alphabetical order because the text is
  // compared as written.
  constexpr const char* kDefault =
      R"({"default":true,"factor":1.0,"logicalLength":1.0,"pixelLength":1.0,)"
      R"("text":"1 pixels = 1.0000 pixels","units":"pixels"})";
  // Reads change nothing.
  for (const char* params : {"null", "{}", R"({"preset":"query"})"}) {
    EXPECT_EQ(json::write_compact(run(s, "image.analysis.setMeasurementScale", params)), kDefault)
        << params;
  }
  EXPECT_TRUE(d.history.past().empty());
  struct Case {
    const char* params;
    const char* want;  // pixelLength, logicalLength, units, text; or the error
    std::size_t steps;  // undo steps after the call
  };
  // The cases share one document, so each starts from the scale the previous one left and `steps`
  // is a running total. A missing length keeps its stored value: pixelLength 2.5 alone gives "2.5
  // pixels = 5.0000 in". `units` takes precedence over `logicalUnits` even when it is not a
  // string, so 5 beside "ft" leaves "in". A preset that is not a string is ignored, and the preset
  // "default" wins over units given with it.
  const Case cases[] = {
      {R"({"pixelLength":200,"logicalLength":5,"units":"mm"})", "200 pixels = 5.0000 mm", 1},
      // The same scale again is no step.
      {R"({"pixelLength":200,"logicalLength":5,"units":"mm"})", "200 pixels = 5.0000 mm", 1},
      // Units alone keep both lengths; spaces around them are stored.
      {R"({"units":" cm "})", "200 pixels = 5.0000  cm ", 2},
      {R"({"logicalUnits":"in"})", "200 pixels = 5.0000 in", 3},
      {R"({"units":5,"logicalUnits":"ft"})", "200 pixels = 5.0000 in", 3},
      {R"({"pixelLength":2.5,"preset":7})", "2.5 pixels = 5.0000 in", 4},
      {R"({"pixelLength":0})", "pixelLength and logicalLength must be positive", 4},
      {R"({"logicalLength":-1})", "pixelLength and logicalLength must be positive", 4},
      {R"({"units":"  \t "})", "units must not be empty", 4},
      {R"({"preset":"metric"})", "unknown preset `metric` (default|custom)", 4},
      {R"({"preset":"default","units":"mm"})", "1 pixels = 1.0000 pixels", 5},
  };
  for (const Case& c : cases) {
    const auto out = s.execute("image.analysis.setMeasurementScale", parse(c.params));
    // The same field holds either the expected text or the tail of the error, and the reply
    // decides which is compared. An unexpected success or failure therefore still ends in a
    // mismatch.
    if (out) {
      EXPECT_EQ(out->find("text")->as_string(), c.want) << c.params;
    } else {
      EXPECT_EQ(error_text(out),
                fmt::format("invalid parameters for `image.analysis.setMeasurementScale`: {}",
                            c.want))
          << c.params;
    }
    // Checked after refusals and repeats as well, which shows that they leave no step behind.
    EXPECT_EQ(d.history.past().size(), c.steps) << c.params;
  }
  EXPECT_EQ(json::write_compact(run(s, "image.analysis.setMeasurementScale")), kDefault);
  run(s, "image.analysis.setMeasurementScale", R"({"pixelLength":200,"logicalLength":5})");
  // The factor is logical length over pixel length: 5 / 200 = 0.025.
  EXPECT_EQ(*run(s, "image.analysis.setMeasurementScale").find("factor"), json::Value(0.025));
  // A length beyond the double range is an infinity and refused.
  json::Value huge = parse("{}");
  huge.as_object().insert_or_assign("pixelLength",
                                    json::Value(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(s.execute("image.analysis.setMeasurementScale", huge).has_value());
  // One undo has to lead straight back to the default scale. That holds because the refused
  // infinity above added no step after the change to 200 pixels.
  run(s, "edit.undo");
  EXPECT_TRUE(d.doc->measurement.scale.is_default());
}

// The groups' names, active index and markers as one text: "A:1,2;B*:" (the active one starred).
std::string count_text(const json::Value& readout) {
  std::string out;
  // The active group is an index into the groups, not a name, so it is compared with the running
  // position below.
  const std::uint64_t active = readout.find("activeGroup")->as_uint();
  std::uint64_t i = 0;
  for (const json::Value& g : readout.find("groups")->as_array()) {
    if (!out.empty()) out += ';';
    // The counter is compared first and advanced afterwards, so the star falls on the group whose
    // position equals the active index.
    out += g.find("name")->as_string() + (i++ == active ? "*:" : ":");
    std::string points;
    for (const json::Value& p : g.find("points")->as_array())
      points += (points.empty() ? "" : " ") + json::write_compact(p);
    out += points;
  }
  return out;
}

// Plays one long editing session on a single document, where each expected text shows all groups
// after the step. Inserting or removing a step changes what the following ones must show.
TEST(AnalysisCountTest, MarkersAndGroupsCommandByCommand) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  DocState& d = *s.active_doc();
  // The first marker makes a red group 1.
  json::Value out = run(s, "count.add", R"({"x":10,"y":20})");
  // Spells out the whole reply once, defaults included; the steps after it compare the shorter
  // form from count_text. `number` is the new marker's one-based number and `total` counts the
  // markers of all groups.
  EXPECT_EQ(json::write_compact(out),
            R"({"activeGroup":0,"groups":[{"color":[1.0,0.0,0.0],"count":1,"labelSize":8,)"
            R"("markerSize":1,"name":"Count Group 1","points":[[10.0,20.0]],"visible":true}],)"
            R"("number":1,"total":1})");
  struct Step {
    const char* id;
    const char* params;
    const char* want;  // count_text after the step, or the error text
  };
  // Adding to the unknown group 7 falls back to the active group, while remove, clear and delete
  // refuse one. An `index` without `group` counts within the active group. By position the nearest
  // visible marker within a radius is taken: (100,98.5) is 6.5 away from (100,105), too far by
  // default but found with radius 7. Naming a group alone activates it; changing its visibility
  // does not, and `active` false is ignored. Deleting the last group in the list moves the active
  // index back by one.
  const Step steps[] = {
      {"count.newGroup", "null", "Count Group 1:[10.0,20.0];Count Group 2*:"},
      {"count.add", R"({"point":[5,5],"group":7})", "Count Group 1:[10.0,20.0];Count Group 2*:[5.0,5.0]"},
      {"count.add", R"({"x":100,"y":95,"group":0})",
       "Count Group 1:[10.0,20.0] [100.0,95.0];Count Group 2*:[5.0,5.0]"},
      {"count.add", R"({"x":100,"y":105})",
       "Count Group 1:[10.0,20.0] [100.0,95.0];Count Group 2*:[5.0,5.0] [100.0,105.0]"},
      // Equal distances: the first group's marker goes.
      {"count.remove", R"({"x":100,"y":100})",
       "Count Group 1:[10.0,20.0];Count Group 2*:[5.0,5.0] [100.0,105.0]"},
      {"count.remove", R"({"x":100,"y":98.5})", "no count marker there"},
      {"count.move", R"({"x":100,"y":98.5,"radius":7,"to":[1,1]})",
       "Count Group 1:[10.0,20.0];Count Group 2*:[5.0,5.0] [1.0,1.0]"},
      {"count.move", R"({"index":4,"to":[1,1]})",
       "invalid parameters for `count.move`: no marker 4"},
      {"count.move", R"({"index":0})", "invalid parameters for `count.move`: pass `to`: [x, y]"},
      {"count.remove", R"({"radius":3})",
       "invalid parameters for `count.remove`: pass `index` or `x`/`y`"},
      {"count.remove", R"({"index":0,"group":9})",
       "invalid parameters for `count.remove`: no such count group"},
      {"count.remove", R"({"index":0})", "Count Group 1:[10.0,20.0];Count Group 2*:[1.0,1.0]"},
      {"count.add", R"({"x":"a"})", "invalid parameters for `count.add`: pass `x` and `y`"},
      // Hidden markers are not found by position, even in the named group, but by index.
      {"count.setGroup", R"({"group":0,"visible":false})",
       "Count Group 1:[10.0,20.0];Count Group 2*:[1.0,1.0]"},
      {"count.remove", R"({"x":10,"y":20,"group":0})", "no count marker there"},
      {"count.setGroup", R"({"group":0})", "Count Group 1*:[10.0,20.0];Count Group 2:[1.0,1.0]"},
      {"count.setGroup", R"({"name":"Cells","active":false})",
       "Cells*:[10.0,20.0];Count Group 2:[1.0,1.0]"},
      {"count.clear", R"({"group":5})", "invalid parameters for `count.clear`: no such count group"},
      {"count.clear", "null", "Cells*:;Count Group 2:[1.0,1.0]"},
      {"count.clear", R"({"group":"all"})", "Cells*:;Count Group 2:"},
      {"count.newGroup", R"({"name":"C","color":"#0000ff"})", "Cells:;Count Group 2:;C*:"},
      // Deleting in front of the active group makes the following one active.
      {"count.setGroup", R"({"group":1})", "Cells:;Count Group 2*:;C:"},
      {"count.deleteGroup", R"({"group":0})", "Count Group 2:;C*:"},
      {"count.deleteGroup", R"({"group":2})",
       "invalid parameters for `count.deleteGroup`: no such count group"},
      {"count.deleteGroup", "null", "Count Group 2*:"},
      {"count.deleteGroup", "null", ""},
      {"count.clear", "null", "invalid parameters for `count.clear`: no such count group"},
  };
  for (const Step& step : steps) {
    const auto got = s.execute(step.id, parse(step.params));
    // One text stands for the outcome either way, the groups on success and the error on refusal.
    EXPECT_EQ(got ? count_text(*got) : error_text(got), step.want) << step.id << step.params;
  }
  // With the last group gone the active index must be back at 0, so that the next group made is
  // not addressed past the end of the list.
  EXPECT_EQ(d.doc->measurement.active_count_group, 0u);
}

// Covers the colours given to new groups, the limits on marker and label sizes, and the options
// that must not create an undo step.
TEST(AnalysisCountTest, GroupColoursSizesAndNoOpOptions) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  DocState& d = *s.active_doc();
  // Six colours in turn; the seventh entry repeats the first to show the cycle starting over.
  const float cycle[][3] = {{1, 0, 0},   {0, 0.6f, 1}, {0, 0.8f, 0}, {1, 0.6f, 0},
                            {0.8f, 0, 0.8f}, {1, 1, 0}, {1, 0, 0}};
  for (const auto& c : cycle) {
    run(s, "count.newGroup");
    // Fetched again after each command, since a command may put a new document behind d.doc and a
    // reference kept from before would not follow it.
    const auto& g = d.doc->measurement.count_groups.back();
    EXPECT_EQ(g.color, (corvanthel_color::Color{corvanthel_color::ColorMode::Rgb,
                                                {c[0], c[1], c[2], 0}, 1}));
  }
  EXPECT_EQ(d.doc->measurement.count_groups[2].name, "Count Group 3");
  // Seven groups exist now and each new one became active, hence index 6.
  EXPECT_EQ(d.doc->measurement.active_count_group, 6u);
  run(s, "count.newGroup", R"({"color":"blue"})");
  // "blue" is not read as a colour, and the fallback is not the cycle's turn either: the eighth
  // group would get {0, 0.6, 1}, whose first component is 0, not 1.
  EXPECT_EQ(d.doc->measurement.count_groups.back().color.c[0], 1.0f);
  struct Case {
    const char* params;
    std::uint32_t marker, label;
  };
  // The cases act on the same last group, so the size that is not given carries over from the case
  // before. Marker sizes stay within 1 to 10 and label sizes within 8 to 72: 25 becomes 10 and 100
  // becomes 72. A fraction such as 2.5 or a negative number is ignored instead of being moved to a
  // limit, so the marker size stays 10.
  const Case cases[] = {{R"({"markerSize":0})", 1, 8},   {R"({"markerSize":25})", 10, 8},
                        {R"({"labelSize":3})", 10, 8},   {R"({"labelSize":100})", 10, 72},
                        {R"({"markerSize":2.5})", 10, 72}, {R"({"markerSize":-3})", 10, 72}};
  for (const Case& c : cases) {
    run(s, "count.setGroup", c.params);
    const auto& g = d.doc->measurement.count_groups.back();
    EXPECT_EQ(g.marker_size, c.marker) << c.params;
    EXPECT_EQ(g.label_size, c.label) << c.params;
  }
  const std::size_t steps = d.history.past().size();
  // Group 7 is already active and visible, and 2.5 is no valid size, so both calls succeed without
  // changing anything and the history must keep its length.
  run(s, "count.setGroup", R"({"group":7,"visible":true})");
  run(s, "count.setGroup", R"({"markerSize":2.5})");
  EXPECT_EQ(d.history.past().size(), steps);
  // The Count Tool command returns the plain count readout of the document and needs no
  // parameters.
  EXPECT_EQ(run(s, "image.analysis.countTool"), analysis_cmds::count_json(*d.doc));
}

// Checks the limit of 100000 markers from just below it, and that a refused marker is not stored.
TEST(AnalysisCountTest, MarkersAreBoundedAndCoordinatesFinite) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  DocState& d = *s.active_doc();
  // The document is copied, edited and put back as a new shared object, which avoids both running
  // 99999 commands and changing the current document in place.
  Document doc = *d.doc;
  doc.measurement.count_groups = {analysis_cmds::new_group(0, std::nullopt, std::nullopt)};
  doc.measurement.count_groups[0].points.assign(99999, {1.0, 1.0});
  d.doc = std::make_shared<Document>(std::move(doc));
  // The marker that exactly reaches the limit is still accepted; the next one is refused.
  EXPECT_EQ(run(s, "count.add", R"({"x":2,"y":2})").find("number")->as_uint(), 100000u);
  EXPECT_EQ(run_error(s, "count.add", R"({"x":3,"y":3})"),
            "invalid parameters for `count.add`: a document holds at most 100000 count markers");
  json::Value huge = parse(R"({"y":0})");
  huge.as_object().insert_or_assign("x", json::Value(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(error_text(s.execute("count.add", huge)),
            "invalid parameters for `count.add`: coordinates must be finite");
  // Still the full 100000: neither the marker over the limit nor the infinite one was added.
  EXPECT_EQ(d.doc->measurement.count_groups[0].points.size(), 100000u);
}

// Compares the complete info reply for a new document and for one with all its parts filled in. It
// also checks has_ruler in its three states: no document, a ruler line, and a document without
// one.
TEST(AnalysisInfoTest, ScaleRulerCountsNotesAndLogRowsInKeyOrder) {
  Session s;
  // The session wraps the reason of the enabled check in its own sentence; has_ruler returns the
  // bare reason.
  EXPECT_EQ(run_error(s, "image.analysis.info"),
            "command `image.analysis.info` is not available right now: no document open");
  EXPECT_EQ(analysis_cmds::has_ruler(s), "no document open");
  s.add_document(small_document(), std::nullopt);
  // A new document: the default scale, no ruler, no groups, no notes.
  EXPECT_EQ(
      json::write_compact(run(s, "image.analysis.info")),
      R"({"count":{"activeGroup":0,"groups":[],"total":0},"logRows":0,"notes":0,"ruler":null,)"
      R"("scale":{"default":true,"factor":1.0,"logicalLength":1.0,"pixelLength":1.0,)"
      R"("text":"1 pixels = 1.0000 pixels","units":"pixels"}})");

  // A log row recorded from another document counts too.
  s.add_document(small_document(8, 8), std::nullopt);
  // Recorded while the second document is active. It has no count groups, yet the count source
  // still logs one row.
  run(s, "image.analysis.recordMeasurements", R"({"source":"count"})");
  // Back to the first document, so the 1 in `logRows` shows that the log belongs to the session
  // and not to a document.
  s.active = 0;
  DocState& d = *s.active_doc();
  Document doc = *d.doc;
  doc.measurement.scale = {200, 5, "mm"};
  doc.measurement.ruler = corvanthel_doc::analysis::Ruler{{1, 2}, {4, -2}, std::nullopt};
  using corvanthel_color::Color;
  using corvanthel_color::ColorMode;
  // The second group is hidden and has a gray colour. Its marker still counts towards the total of
  // 3, and the single gray component 0.5 is reported as three equal RGB components.
  doc.measurement.count_groups = {
      {"Cells", Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}, 3, 12, true, {{1, 2}, {3.5, 4}}},
      {"Hidden", Color{ColorMode::Grayscale, {0.5f, 0, 0, 0}, 1}, 1, 8, false, {{7, 8}}}};
  doc.measurement.active_count_group = 1;
  doc.notes.resize(3);
  d.doc = std::make_shared<Document>(std::move(doc));
  // Taken after the edited document is in place, so the later comparison measures the info command
  // alone.
  const auto revision = d.revision;
  const std::size_t steps = d.history.past().size();
  const json::Value info = run(s, "image.analysis.info");
  // The ruler's length uses the document's own scale: 5 pixels × 5 / 200 = 0.125 mm. Notes are
  // reported as a number, not as their content.
  EXPECT_EQ(
      json::write_compact(info),
      R"({"count":{"activeGroup":1,"groups":[)"
      R"({"color":[1.0,0.0,0.0],"count":2,"labelSize":12,"markerSize":3,"name":"Cells",)"
      R"("points":[[1.0,2.0],[3.5,4.0]],"visible":true},)"
      R"({"color":[0.5,0.5,0.5],"count":1,"labelSize":8,"markerSize":1,"name":"Hidden",)"
      R"("points":[[7.0,8.0]],"visible":false}],"total":3},"logRows":1,"notes":3,)"
      R"("ruler":{"end":[4.0,-2.0],"info":{"angle":53.1301,"h":-4.0,"l1":5.0,"l2":null,)"
      R"("length":0.125,"protractor":false,"units":"mm","w":3.0,"x":1.0,"y":2.0},)"
      R"("protractor":null,"start":[1.0,2.0]},)"
      R"("scale":{"default":false,"factor":0.025,"logicalLength":5.0,"pixelLength":200.0,)"
      R"("text":"200 pixels = 5.0000 mm","units":"mm"}})");
  // Reading changes nothing.
  EXPECT_EQ(d.revision, revision);
  EXPECT_EQ(d.history.past().size(), steps);
  // With a ruler line, Straighten is no longer refused for want of one.
  EXPECT_EQ(analysis_cmds::has_ruler(s), std::nullopt);
  s.add_document(small_document(), std::nullopt);
  // The added document becomes the active one, and has_ruler looks at the active document, so the
  // ruler of the first no longer counts.
  EXPECT_EQ(analysis_cmds::has_ruler(s), "no ruler line");
}

// A 64 × 48 white document with a selection of two rectangles, a 10 × 6 one and a 5 × 5 one
// whose corner touches nothing, plus a scale of 2 pixels to 1 mm.
Document two_blob_document() {
  Document doc = small_document(64, 48);
  doc.layers.pop_back();  // white all over
  // The comma and the quotes are there for the CSV tests, which need a cell that has to be quoted
  // and escaped.
  doc.name = "Blobs, \"two\".png";
  Surface sel(corvanthel_color::PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  // The rectangles are given by their corners, left, top, right, bottom: 14 - 4 = 10 wide and 11 -
  // 5 = 6 high, 60 pixels. The second one covers 5 × 5 = 25.
  sel.fill_rect({4, 5, 14, 11}, std::vector<float>{1.0f});
  sel.fill_rect({30, 20, 35, 25}, std::vector<float>{1.0f});
  doc.selection = std::move(sel);
  doc.measurement.scale.pixel_length = 2;
  doc.measurement.scale.logical_length = 1;
  doc.measurement.scale.units = "mm";
  return doc;
}

// A selection of several separate areas is logged as a summary row followed by one row for each
// area. OpenCV measures the same mask independently and supplies the expected areas and bounds.
TEST(AnalysisRecordTest, ASelectionOfTwoBlobsGivesASummaryAndTwoFeatureRows) {
  Session s;
  s.add_document(two_blob_document(), std::nullopt);
  const json::Value out =
      run(s, "image.analysis.recordMeasurements", R"({"dateTime":"2026-01-05T09:03:07Z"})");
  EXPECT_EQ(*out.find("source"), json::Value("selection"));
  const auto& rows = out.find("rows")->as_array();
  // An ASSERT, because rows 0 to 2 are indexed below.
  ASSERT_EQ(rows.size(), 3u);
  // OpenCV's connected components of the same mask: areas and bounds, scaled by 0.5 mm a pixel.
  cv::Mat mask = cv::Mat::zeros(48, 64, CV_8U);
  // cv::Rect takes x, y, width and height, unlike the corner form used to build the selection, so
  // (4, 5, 10, 6) is the same area as {4, 5, 14, 11}.
  cv::rectangle(mask, cv::Rect(4, 5, 10, 6), cv::Scalar(1), cv::FILLED);
  cv::rectangle(mask, cv::Rect(30, 20, 5, 5), cv::Scalar(1), cv::FILLED);
  cv::Mat labels, stats, centroids;
  // OpenCV counts the background as label 0, so two rectangles give 3.
  ASSERT_EQ(cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S), 3);
  double total = 0;
  // Starts at 1 to skip the background. The label then equals the row index, as row 0 is the
  // summary and both sides meet the upper rectangle first.
  for (int l = 1; l <= 2; ++l) {
    const json::Value& values = *rows[std::size_t(l)].find("values");
    const int* st = stats.ptr<int>(l);
    total += st[cv::CC_STAT_AREA];
    EXPECT_EQ(*values.find("label"), json::Value(fmt::format("Feature {}", l)));
    EXPECT_EQ(values.find("count")->as_uint(), 1u);
    // Areas scale with the square of 0.5 mm: 60 pixels give 15 mm² and 25 give 6.25 mm². Widths
    // and heights scale once, so the first rectangle measures 5 by 3 mm.
    EXPECT_DOUBLE_EQ(values.find("area")->as_float(), 0.25 * st[cv::CC_STAT_AREA]);
    EXPECT_DOUBLE_EQ(values.find("width")->as_float(), 0.5 * st[cv::CC_STAT_WIDTH]);
    EXPECT_DOUBLE_EQ(values.find("height")->as_float(), 0.5 * st[cv::CC_STAT_HEIGHT]);
    // White pixels: gray 1 on the 8-bit range; integrated density is pixel area × mean.
    EXPECT_DOUBLE_EQ(values.find("grayMean")->as_float(), 255.0);
    // Integrated density stays in pixels whatever the scale: 255 × 60 = 15300 for the first
    // rectangle.
    EXPECT_DOUBLE_EQ(values.find("integratedDensity")->as_float(), 255.0 * st[cv::CC_STAT_AREA]);
  }
  const json::Value& summary = *rows[0].find("values");
  EXPECT_EQ(*summary.find("label"), json::Value("Measurement 1"));
  EXPECT_EQ(summary.find("count")->as_uint(), 2u);
  // The summary covers both areas: 0.25 × (60 + 25) = 21.25 mm².
  EXPECT_DOUBLE_EQ(summary.find("area")->as_float(), 0.25 * total);
  EXPECT_EQ(*summary.find("scale"), json::Value("2 pixels = 1.0000 mm"));
  EXPECT_EQ(*summary.find("dateTime"), json::Value("2026-01-05T09:03:07Z"));
  EXPECT_EQ(summary.find("histogram")->as_array().size(), 256u);
  // Ids follow one another, and the log holds the rows.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i].find("id")->as_uint(), i + 1);
  EXPECT_EQ(s.analysis.log.size(), 3u);
}

// Follows two separate counters through a series of recordings: the measurement number used in
// labels and the row id. They drift apart when a recording fails after taking a number, so the
// order of the calls matters.
TEST(AnalysisRecordTest, SourcesDataPointsAndTheCounter) {
  Session s;
  Document doc = small_document();
  doc.measurement.ruler = corvanthel_doc::analysis::Ruler{{0, 0}, {3, 4}, std::nullopt};
  corvanthel_doc::analysis::CountGroup group;
  group.points = {{1, 1}, {2, 2}};
  doc.measurement.count_groups = {group};
  s.add_document(std::move(doc), std::nullopt);
  // Narrow lists keep the expected rows short and show that a row holds just the chosen keys.
  run(s, "image.analysis.selectDataPoints", R"({"ruler":["length","label"],"count":["count"]})");
  // Auto without a selection measures the ruler.
  EXPECT_EQ(*run(s, "image.analysis.recordMeasurements").find("rows"),
            parse(R"([{"id":1,"values":{"label":"Measurement 1","length":5.0}}])"));
  // This row has no label because its list lacks the key, but it still uses up measurement number
  // 2.
  EXPECT_EQ(*run(s, "image.analysis.recordMeasurements", R"({"source":"count"})").find("rows"),
            parse(R"([{"id":2,"values":{"count":2}}])"));
  // Source names are case-sensitive, and an unknown one is refused before a number is taken.
  EXPECT_EQ(run_error(s, "image.analysis.recordMeasurements", R"({"source":"Ruler"})"),
            "invalid parameters for `image.analysis.recordMeasurements`: unknown source `Ruler` "
            "(auto|selection|ruler|count)");
  run(s, "image.analysis.rulerTool", R"({"clear":true})");
  EXPECT_EQ(run_error(s, "image.analysis.recordMeasurements", R"({"source":"ruler"})"),
            "no ruler line to measure");
  // The refused source took no number, the missing ruler did; a list without "label" gives rows
  // without one, an empty list rows with empty values that still take ids.
  run(s, "image.analysis.selectDataPoints", R"({"selection":["label"],"count":[]})");
  // Works without a selection in the document and gives a single row. The label says 4, after the
  // ruler, the count and the failed ruler recording, while the id is 3 because the failure logged
  // no row.
  EXPECT_EQ(*run(s, "image.analysis.recordMeasurements", R"({"source":"selection"})").find("rows"),
            parse(R"([{"id":3,"values":{"label":"Measurement 4"}}])"));
  // With neither a selection nor a ruler left, auto falls through to the count source, whose list
  // is now empty; hence the empty values.
  EXPECT_EQ(*run(s, "image.analysis.recordMeasurements").find("rows"),
            parse(R"([{"id":4,"values":{}}])"));
}

}  // namespace
}  // namespace analysis_cmds_test
}  // namespace corvanthel_engine

namespace corvanthel_engine {
namespace analysis_cmds_test {
namespace {

// A session whose log holds rows 1, 2 and 3: a selection measurement of two blobs in a document
// whose name needs quoting, and a ruler row.
Session logged_session() {
  // The three rows come from one recording of the selection: the summary gets id 1 and the two
  // areas ids 2 and 3. The fixed dateTime makes the log the same on each run.
  Session s;
  s.add_document(two_blob_document(), std::nullopt);
  run(s, "image.analysis.recordMeasurements", R"({"dateTime":"2026-01-05T09:03:07Z"})");
  return s;
}

// Deletion goes by row id, not by position, and the reply tells how many rows went and how many
// remain.
TEST(AnalysisLogTest, DeleteListedRowsOrAll) {
  struct Case {
    const char* params;
    const char* result;  // or the error
    std::vector<std::uint64_t> left;
  };
  // Ids that don't exist and entries that are not whole positive numbers are skipped: of
  // [1,"2",-3] just row 1 goes. When `rows` is a list it takes precedence over `all`, which is why
  // two rows remain there. `all` must be true to count, so false is refused like a missing
  // parameter.
  const Case cases[] = {
      {R"({"rows":[2,99]})", R"({"deleted":1,"remaining":2})", {1, 3}},
      {R"({"rows":[]})", R"({"deleted":0,"remaining":3})", {1, 2, 3}},
      {R"({"rows":[1,"2",-3],"all":true})", R"({"deleted":1,"remaining":2})", {2, 3}},
      {R"({"all":true})", R"({"deleted":3,"remaining":0})", {}},
      {R"({"all":false})",
       "invalid parameters for `measurementLog.delete`: pass `rows`: [ids] or `all`: true",
       {1, 2, 3}},
      {R"({"rows":"1"})",
       "invalid parameters for `measurementLog.delete`: pass `rows`: [ids] or `all`: true",
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // Each case deletes from its own three-row log.
    Session s = logged_session();
    auto r = s.execute("measurementLog.delete", parse(c.params));
    if (r) {
      EXPECT_EQ(*r, parse(c.result)) << c.params;
    } else {
      EXPECT_EQ(error_text(r), c.result) << c.params;
    }
    // The remaining ids are compared in log order, which shows that deleting keeps the order and
    // that refusals remove nothing.
    std::vector<std::uint64_t> left;
    for (const LogRow& row : s.analysis.log) left.push_back(row.id);
    EXPECT_EQ(left, c.left) << c.params;
  }
  // Ids are never reused; an empty log refuses the command.
  Session s = logged_session();
  run(s, "measurementLog.delete", R"({"all":true})");
  EXPECT_EQ(
      run_error(s, "measurementLog.delete", R"({"all":true})"),
      "command `measurementLog.delete` is not available right now: the Measurement Log is empty");
  // Recording into the emptied log must continue with id 4, so the next id can't be derived from
  // the number of rows or from the last row present.
  run(s, "image.analysis.recordMeasurements", R"({"source":"count"})");
  EXPECT_EQ(s.analysis.log.back().id, 4u);
}

// Fixes the CSV text byte for byte: a header of column labels, then one line for each row, each
// ended by a line feed.
TEST(AnalysisLogTest, CsvCellsAndLines) {
  const LogRow a{
      1,
      {{"label", json::Value("a,b")},
       {"document", json::Value("say \"hi\"\nthere")},
       {"count", json::Value(std::uint64_t{3})},
       {"area", json::Value(25.0)},
       {"histogram", json::Value(json::Array{json::Value(1), json::Value(0), json::Value(2)})}}};
  // `label` is present but null, which prints as an empty cell just like a key the row doesn't
  // have.
  const LogRow b{2, {{"angle", json::Value(-12.5)}, {"label", json::Value()}}};
  // Six columns are in use across both rows, so each line has five separators and row b is five
  // commas before -12.5. A cell with a comma, a quote or a line break is quoted and its inner
  // quotes are doubled. A histogram is joined with spaces so that it stays in one cell.
  EXPECT_EQ(analysis_cmds::log_csv(std::vector<LogRow>{a, b}),
            "Label,Document,Count,Area,Histogram,Angle\n"
            "\"a,b\",\"say \"\"hi\"\"\nthere\",3,25.0,1 0 2,\n"
            ",,,,,-12.5\n");
  // With no rows there are no columns, and the header line shrinks to its line feed.
  EXPECT_EQ(analysis_cmds::log_csv({}), "\n");
  // A zero is a value and prints as 0; it must not be mistaken for an empty cell.
  const LogRow c{3, {{"count", json::Value(0)}, {"label", json::Value("x")}}};
  EXPECT_EQ(analysis_cmds::log_csv(std::vector<LogRow>{c}), "Label,Count\nx,0\n");
}

// Python's csv module reads the exported text back into the rows and columns that
// "measurementLog.list" gives.
TEST(AnalysisLogTest, PythonReadsTheExportedCsvAsTheListedRows) {
  // Starts with the three selection rows; a ruler row is added so that the rows differ in their
  // keys and the table gets empty cells.
  Session s = logged_session();
  run(s, "image.analysis.rulerTool", R"({"start":[0,0],"end":[6,8]})");
  run(s, "image.analysis.recordMeasurements",
      R"({"source":"ruler","dateTime":"2026-01-05T09:03:08Z"})");
  // Without a path the command returns the CSV text in its reply, which is then compared with the
  // file written for a path.
  const json::Value exported = run(s, "measurementLog.export");
  EXPECT_EQ(exported.find("rows")->as_uint(), 4u);
  const TempDir dir("analysis_csv");
  const auto csv_path = (dir.path() / "log.csv").string();
  run(s, "measurementLog.export",
      json::write_compact(json::Value(json::Object{{"path", json::Value(csv_path)}})));
  {
    // Binary mode keeps the line feeds as written, so the comparison is exact on platforms that
    // would otherwise translate them.
    std::ifstream in(csv_path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(written, exported.find("csv")->as_string());
  }
  // Python prints the parsed table as JSON, which can be read back here without a second CSV
  // parser. newline="" leaves line breaks to the csv module, as they may occur inside quoted
  // cells. The path is put in single quotes for the shell.
  const std::string command =
      "python3 -c 'import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], "
      "newline=\"\")))))' '" +
      csv_path + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    // The output is a single long line with a 256-bin histogram in several rows, so fgets may
    // deliver it in pieces that are joined in `out`.
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  const json::Value table = parse(out);
  // Stops here with the raw output shown if Python gave no table, since the rest indexes into it.
  ASSERT_TRUE(table.is_array()) << out;
  const json::Value listed = run(s, "measurementLog.list");
  const auto& columns = listed.find("columns")->as_array();
  const auto& rows = listed.find("rows")->as_array();
  // One line more than the listed rows, for the header.
  ASSERT_EQ(table.as_array().size(), rows.size() + 1);
  // The header: the labels of the listed columns, in the table's order.
  std::size_t previous = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Bound by reference to the element inside LOG_COLUMNS; a copy would make the position
    // computed below meaningless.
    const auto& column =
        *std::ranges::find(LOG_COLUMNS, columns[i].as_string(), &analysis_cmds::LogColumn::key);
    EXPECT_EQ(table.as_array()[0].as_array()[i].as_string(), column.label);
    // The distance from the start of the table is the column's position in it.
    const auto at = static_cast<std::size_t>(&column - LOG_COLUMNS.data());
    if (i > 0) {
      // Positions must rise strictly, which rules out both a wrong order and a column listed
      // twice.
      EXPECT_GT(at, previous);
    }
    previous = at;
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& cells = table.as_array()[r + 1].as_array();
    // Rows without a value for a column still need a cell for it, or the later cells would shift
    // to the left.
    ASSERT_EQ(cells.size(), columns.size());
    const json::Value& values = *rows[r].find("values");
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const json::Value* v = values.find(columns[i].as_string());
      std::string want;
      // The expected cell is rebuilt from the listed JSON by the same rules as the export: absent
      // or null is empty, strings are taken as they are, arrays are joined with spaces and other
      // values are written as compact JSON.
      if (v == nullptr || v->is_null()) {
        want = "";
      } else if (v->is_string()) {
        want = v->as_string();
      } else if (v->is_array()) {
        for (const json::Value& item : v->as_array())
          want += (want.empty() ? "" : " ") + json::write_compact(item);
      } else {
        want = json::write_compact(*v);
      }
      EXPECT_EQ(cells[i].as_string(), want) << "row " << r << " " << columns[i].as_string();
    }
  }
  // The document's name, with its comma and quotes, comes back whole.
  EXPECT_EQ(table.as_array()[1].as_array()[2].as_string(), "Blobs, \"two\".png");
  // Exporting listed rows only; none matching gives one line feed.
  EXPECT_EQ(run(s, "measurementLog.export", R"({"rows":[99]})"), parse(R"({"csv":"\n","rows":0})"));
}

}  // namespace
}  // namespace analysis_cmds_test
}  // namespace corvanthel_engine
