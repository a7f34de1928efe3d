// The variable commands: defining variables, replacing data sets, applying one as an undo step,
// placing replacement images by method, alignment and clipping, splitting delimited text and
// importing data sets from it (files written by Python's csv module among them), exporting one
// file per data set, and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/memory_budget.hpp"
#include "corvanthel_engine/commands.hpp"
#include "layer/variables_cmds.hpp"
#include "layer_cmd_fixture.hpp"
#include "temp_files.hpp"

namespace corvanthel_engine {
namespace variables_cmds_test {
namespace {

using namespace testing;
namespace fs = std::filesystem;
namespace vars = corvanthel_doc::variables;

// Runs the command through the shell and gathers its standard output. The exit status is dropped
// and a pipe that can't be opened gives an empty string, so callers notice a failed command only
// because the text differs from what they expect.
std::string shell_text(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    ::pclose(pipe);
  }
  return out;
}

// A session with a pixel layer "Photo" (10 × 10 at (5, 5)) and a pixel layer "Badge".
Session vars_session(LayerId& photo, LayerId& badge) {
  // The rectangle is left, top, right, bottom with the far edges outside, so 5 to 15 is ten
  // pixels. Photo is opaque blue and Badge opaque green, which keeps an unreplaced photo distinct
  // from the red and lime images used further down.
  Layer p = pixel_layer("Photo", {5, 5, 15, 15}, {0, 0, 1, 1});
  Layer b = pixel_layer("Badge", {0, 0, 2, 2}, {0, 1, 0, 1});
  // The ids are read from the layers before these are handed to the session; every test addresses
  // its layers by them.
  photo = p.id;
  badge = b.id;
  return holding(40, 30, {p, b});
}

// `photo_extra` is spliced in right after the photo's type, so it must be empty or start with a
// comma and hold whole JSON members, such as `,"clip":true`. Doubled braces are fmt's escape for
// literal ones.
std::string defs_json(LayerId photo, LayerId badge, std::string_view photo_extra = "") {
  return fmt::format(
      R"({{"defs":[{{"name":"photo","layer":{},"type":"pixel"{}}},{{"name":"shown","layer":{},"type":"visibility"}}]}})",
      photo.value, photo_extra, badge.value);
}

TEST(VariablesCmds, RecordsOfTheTable) {
  struct Row {
    std::string_view id, label, menu;
    bool mutating;
  };
  // Rows are matched to the specs by position, so adding or moving a command in `specs()` needs
  // the same change here. The size assertion ahead of the loop keeps `rows[i]` within the array.
  const Row rows[] = {
      {"image.variables.define", "Define\u2026", "Image>Variables", true},
      {"image.variables.dataSets", "Data Sets\u2026", "Image>Variables", true},
      {"image.applyDataSet", "Apply Data Set\u2026", "Image", true},
      {"file.import.variableDataSets", "Variable Data Sets\u2026", "File>Import", true},
      {"file.export.dataSetsAsFiles", "Data Sets as Files\u2026", "File>Export", true},
      {"variables.list", "List Variables", "", false},
  };
  const std::vector<CommandSpec> specs = variables_cmds::specs();
  ASSERT_EQ(specs.size(), std::size(rows));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(specs[i].id, rows[i].id);
    EXPECT_EQ(specs[i].label, rows[i].label) << rows[i].id;
    std::string menu;
    // Joins the menu path with ">": the parts "Image" and "Variables" give "Image>Variables", and
    // a command without a menu gives an empty string.
    for (std::string_view part : specs[i].menu) menu += (menu.empty() ? "" : ">") + std::string(part);
    EXPECT_EQ(menu, rows[i].menu) << rows[i].id;
    EXPECT_EQ(specs[i].mutating, rows[i].mutating) << rows[i].id;
    EXPECT_FALSE(specs[i].shortcut) << rows[i].id;
  }
  // Even the command that changes nothing is disabled while the session has no document.
  Session none;
  EXPECT_EQ(none.disabled_reason_with("variables.list", json::Value{}), "no document");
}

TEST(VariablesCmds, DefiningAndListing) {
  LayerId photo, badge;
  Session s = vars_session(photo, badge);
  // Defining counts as a document change, so the revision rises by one, yet it adds no history
  // step: the undo that follows finds nothing to take back.
  const std::uint64_t revision = s.active_doc()->revision;
  const json::Value listed = run(s, "image.variables.define",
                                 defs_json(photo, badge, R"(,"method":"asIs","align":"topRight","clip":true)"));
  EXPECT_EQ(s.active_doc()->revision, revision + 1);
  EXPECT_FALSE(s.undo());
  const std::string defs = json::write_compact(*listed.as_object().find("defs"));
  // The listing spells out the full type name, so the "pixel" given as input comes back as
  // "pixelReplacement". Only the pixel variable carries method, align and clip.
  EXPECT_EQ(defs, fmt::format(R"([{{"align":"topRight","clip":true,"layer":{},"method":"asIs","name":"photo","type":"pixelReplacement"}},{{"layer":{},"name":"shown","type":"visibility"}}])",
                              photo.value, badge.value));
  // The listed form defines the same variables again.
  run(s, "image.variables.define", R"({"defs":)" + defs + "}");
  EXPECT_EQ(json::write_compact(*run(s, "variables.list").as_object().find("defs")), defs);
  // Other letter case is no method; "text" is a text replacement.
  run(s, "image.variables.define",
      fmt::format(R"({{"defs":[{{"name":"a","layer":{},"type":"pixelReplacement","method":"AsIs"}},{{"name":"b","layer":{},"type":"text"}}]}})",
                  photo.value, badge.value));
  const auto& d = current(s).variables.defs;
  ASSERT_EQ(d.size(), 2u);
  // An unknown method is no error: "AsIs" falls back to fit, and the missing align to center. An
  // unknown type, in contrast, is refused in the cases below.
  EXPECT_EQ(std::get<vars::VarKind::pixelReplacement>(d[0].kind.value).method, vars::PixelMethod::fit);
  EXPECT_EQ(std::get<vars::VarKind::pixelReplacement>(d[0].kind.value).align, vars::PixelAlign::center);
  EXPECT_EQ(d[1].kind.type(), "textReplacement");

  const std::string pre = "invalid parameters for `image.variables.define`: ";
  const std::string l = std::to_string(photo.value);
  struct Case {
    std::string params, error;
  };
  // Each entry stops at a different check. The def with layer -1 also lacks a type, and the error
  // names the layer, so the layer is checked first. The last def is well formed but names a layer
  // the document lacks, which is why its message has no "invalid parameters" prefix.
  const Case cases[] = {
      {"{}", pre + "need `defs`"},
      {R"({"defs":[7]})", pre + "a def needs `name`"},
      {R"({"defs":[{"name":"x","layer":-1}]})", pre + "a def needs `layer`"},
      {R"({"defs":[{"name":"x","layer":)" + l + R"(,"type":"Visibility"}]})", pre + "a def needs a valid `type`"},
      {R"({"defs":[{"name":"x","layer":)" + l + R"(,"type":"text"},{"name":"x","layer":)" + l + R"(,"type":"text"}]})",
       pre + "duplicate variable `x`"},
      {R"({"defs":[{"name":"x","layer":999999,"type":"text"}]})", "no such layer LayerId(999999)"},
  };
  // The document is held by shared pointer, so the later comparison shows that no refused call put
  // a new document in place, not even an equal one. Holding the old pointer also keeps its address
  // from being reused.
  const auto before = s.active_doc()->doc;
  for (const Case& c : cases) EXPECT_EQ(run_error(s, "image.variables.define", c.params), c.error) << c.params;
  EXPECT_EQ(s.active_doc()->doc, before);
}

TEST(VariablesCmds, DataSetsAndApplying) {
  LayerId photo, badge;
  Session s = vars_session(photo, badge);
  run(s, "image.variables.define", defs_json(photo, badge));
  // The second set has no `values` member, which is accepted and gives a set that changes nothing.
  run(s, "image.variables.dataSets",
      R"({"dataSets":[{"name":"one","values":[{"variable":"shown","kind":"visibility","value":false}]},{"name":"two"}]})");
  // Appending doesn't look for duplicate names, so there are now two sets called "one", at index 0
  // and 2. The values of the new one don't fit any variable, but they are only tested against the
  // definitions when the set is applied.
  run(s, "image.variables.dataSets",
      R"({"append":true,"dataSets":[{"name":"one","values":[{"variable":"shown","kind":"text","value":"x"},{"variable":"nobody","kind":"visibility","value":true}]}]})");
  ASSERT_EQ(current(s).variables.data_sets.size(), 3u);
  EXPECT_EQ(current(s).variables.data_sets[1].name, "two");
  // By name the first of two, by index any position.
  const std::size_t steps = s.active_doc()->history.past().size();
  EXPECT_EQ(json::write_compact(run(s, "image.applyDataSet", R"({"name":"one"})")),
            R"({"applied":"one","index":0})");
  EXPECT_EQ(label(s), "Apply Data Set \"one\"");
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  EXPECT_FALSE(current(s).layer(badge)->visible);
  // `active` is an optional index: it holds the position of the set applied last and is empty as
  // long as none has been.
  EXPECT_EQ(current(s).variables.active, 0u);
  // A value of another kind or of no variable changes nothing.
  const auto layers_before = current(s).layers;
  run(s, "image.applyDataSet", R"({"index":2})");
  EXPECT_EQ(current(s).layers, layers_before);
  EXPECT_EQ(current(s).variables.active, 2u);
  // Applying set 2 changed no layer but still made a step, because `active` moved from 0 to 2; the
  // undo brings it back to 0.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(current(s).variables.active, 0u);
  // The second undo returns to the state before any set was applied. The data sets themselves
  // remain, since storing them was no history step, and index 1 can still be applied below.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(current(s).layer(badge)->visible);
  EXPECT_FALSE(current(s).variables.active);

  const std::string pre = "invalid parameters for `image.applyDataSet`: ";
  EXPECT_EQ(run_error(s, "image.applyDataSet", R"({"name":"three"})"), pre + "no data set `three`");
  // Three sets exist, so 3 is the first index past the end. A negative number doesn't count as an
  // index at all and gives the message for missing parameters instead.
  EXPECT_EQ(run_error(s, "image.applyDataSet", R"({"index":3})"), pre + "no data set at index 3");
  EXPECT_EQ(run_error(s, "image.applyDataSet", R"({"index":-1})"), pre + "need `name` or `index`");
  // Replacing keeps "active" as it was.
  run(s, "image.applyDataSet", R"({"index":1})");
  // The list is now empty while `active` stays 1, so code that reads `active` can't assume that a
  // set exists at that index.
  run(s, "image.variables.dataSets", R"({"dataSets":[]})");
  EXPECT_EQ(current(s).variables.active, 1u);
  const std::string sets = "invalid parameters for `image.variables.dataSets`: ";
  EXPECT_EQ(run_error(s, "image.variables.dataSets", "{}"), sets + "need `dataSets`");
  EXPECT_EQ(run_error(s, "image.variables.dataSets", R"({"dataSets":[{}]})"), sets + "a data set needs `name`");
  EXPECT_EQ(run_error(s, "image.variables.dataSets", R"({"dataSets":[{"name":"a","values":[{}]}]})"),
            sets + "a value needs `variable`");
  // The value's JSON type must match its kind: `true` is no text, and the message is the same as
  // for a missing kind or value.
  EXPECT_EQ(run_error(s, "image.variables.dataSets",
                      R"({"dataSets":[{"name":"a","values":[{"variable":"v","kind":"text","value":true}]}]})"),
            sets + "a value needs `kind` and `value`");
}

TEST(VariablesCmds, PixelReplacementPlacesByMethodAndAlignment) {
  const TempDir dir("vars_pixels");
  const std::string image = (dir.path() / "wide.png").string();
  // Needs ImageMagick's `convert`. A failure ends the test here, as every placement below reads
  // this image.
  ASSERT_EQ(std::system(("convert -size 20x10 xc:red '" + image + "'").c_str()), 0);
  const std::string methods[] = {"fit", "fill", "asIs", "conform"};
  const std::string aligns[] = {"topLeft",    "topCenter", "topRight",     "centerLeft", "center",
                                "centerRight", "bottomLeft", "bottomCenter", "bottomRight"};
  // Entry a belongs to `aligns[a]`: the share of the free space, across and down, that goes before
  // the image. So 0 is left or top, 0.5 the middle and 1 right or bottom.
  const double fractions[][2] = {{0, 0},   {0.5, 0}, {1, 0},   {0, 0.5}, {0.5, 0.5},
                                 {1, 0.5}, {0, 1},   {0.5, 1}, {1, 1}};
  for (std::size_t m = 0; m < 4; ++m) {
    // The box is the layer's 10 × 10 pixels at (5, 5); the image is 20 × 10.
    const double sx = m == 0 ? 0.5 : m == 1 ? 1.0 : m == 2 ? 1.0 : 0.5;
    const double sy = m == 0 ? 0.5 : m == 1 ? 1.0 : m == 2 ? 1.0 : 1.0;
    for (std::size_t a = 0; a < 9; ++a) {
      for (bool clip : {false, true}) {
        LayerId photo, badge;
        // Each combination gets a new session, since a placed image changes the pixels that the
        // next box would be measured from.
        Session s = vars_session(photo, badge);
        run(s, "image.variables.define",
            defs_json(photo, badge, fmt::format(R"(,"method":"{}","align":"{}","clip":{})", methods[m], aligns[a], clip)));
        run(s, "image.variables.dataSets",
            R"({"dataSets":[{"name":"p","values":[{"variable":"photo","kind":"pixels","value":")" + image + R"("}]}]})");
        run(s, "image.applyDataSet", R"({"index":0})");
        // The free space is negative when the image is larger than the box, which moves it out to
        // the left or up. Fill at topRight gives 5 + (10 - 20) · 1 = -5. Fit at center gives y = 5
        // + (10 - 5) · 0.5 = 7.5, and `std::round` takes halves away from zero, to 8.
        const std::int32_t x = static_cast<std::int32_t>(std::round(5 + (10 - sx * 20) * fractions[a][0]));
        const std::int32_t y = static_cast<std::int32_t>(std::round(5 + (10 - sy * 10) * fractions[a][1]));
        Rect expected{x, y, x + static_cast<std::int32_t>(sx * 20), y + static_cast<std::int32_t>(sy * 10)};
        // Without clipping the layer keeps pixels beyond the box and even beyond the canvas, as
        // with x from -5 to 15; with it, that span is cut to 5 to 15.
        if (clip) expected = expected.intersect({5, 5, 15, 15});
        EXPECT_EQ(current(s).layer(photo)->content.as_raster()->content_bounds(), expected)
            << methods[m] << " " << aligns[a] << " " << clip;
      }
    }
  }
}

TEST(VariablesCmds, AFailingValueLeavesEveryLayer) {
  LayerId photo, badge;
  Session s = vars_session(photo, badge);
  run(s, "image.variables.define", defs_json(photo, badge));
  // The visibility value comes before the one that fails, so a set applied value by value would
  // leave the badge hidden.
  run(s, "image.variables.dataSets",
      R"({"dataSets":[{"name":"p","values":[{"variable":"shown","kind":"visibility","value":false},{"variable":"photo","kind":"pixels","value":"/nowhere/gone.png"}]}]})");
  const auto before = s.active_doc()->doc;
  // `rfind(prefix, 0) == 0` tests that the message starts with the prefix; the reason that follows
  // comes from the failed read and isn't compared.
  EXPECT_EQ(run_error(s, "image.applyDataSet", R"({"index":0})").rfind("read `/nowhere/gone.png`: ", 0), 0u);
  EXPECT_EQ(s.active_doc()->doc, before);
  // The authorisation hook sees every pixel path first.
  std::vector<std::string> asked;
  // The hook is given the id of the running command and, for a pixel value, parameters with that
  // file under `path`. Calls without a path are let through, so just the file access is refused.
  s.authorize = [&](std::string_view id, const json::Value& params) -> std::optional<EngineError> {
    const json::Value* path = params.is_object() ? params.as_object().find("path") : nullptr;
    if (id == "image.applyDataSet" && path != nullptr) {
      asked.emplace_back(path->as_string());
      return EngineError::failed("refused");
    }
    return std::nullopt;
  };
  // The file doesn't exist, yet the error is the hook's and not a read error: permission is asked
  // before the file is opened.
  EXPECT_EQ(run_error(s, "image.applyDataSet", R"({"index":0})"), "refused");
  EXPECT_EQ(asked, std::vector<std::string>{"/nowhere/gone.png"});
}

TEST(VariablesCmds, SplittingLines) {
  struct Case {
    std::string_view line, delimiter;
    std::vector<std::string> fields;
  };
  // A quote switches quoting on or off anywhere in a field, so a"b"c becomes abc, and a doubled
  // quote inside quotes stands for one. Spaces are kept, the delimiter may be longer than one
  // byte, and an empty line still has one empty field.
  const Case cases[] = {
      {"a,b,,c", ",", {"a", "b", "", "c"}},
      {R"("x, y","say ""hi""")", ",", {"x, y", "say \"hi\""}},
      {R"(a"b"c)", ",", {"abc"}},
      {R"("open, to the end)", ",", {"open, to the end"}},
      {" padded ;Ünïcode;日本", ";", {" padded ", "Ünïcode", "日本"}},
      {"a→b→c", "→", {"a", "b", "c"}},
      {"", ",", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(variables_cmds::split_csv(c.line, c.delimiter), c.fields) << c.line;
}

// One variable of each kind. `parse_data_sets` gets no document, so the layer ids are never looked
// up and any values will do.
std::vector<vars::VariableDef> csv_defs() {
  return {{"title", LayerId{1}, {vars::VarKind::textReplacement{}}},
          {"photo", LayerId{2}, {vars::VarKind::pixelReplacement{}}},
          {"shown", LayerId{3}, {vars::VarKind::visibility{}}}};
}

// "name: variable=value ..." of each data set.
std::vector<std::string> described(const std::vector<vars::DataSet>& sets) {
  std::vector<std::string> out;
  for (const vars::DataSet& s : sets) {
    std::string line = s.name + ":";
    // Values appear in their stored order. The visitor relies on every kind of value having a
    // `value` member that fmt can print; a bool prints as true or false.
    for (const vars::DataValue& v : s.values)
      line += " " + v.variable + "=" +
              std::visit([](const auto& x) { return fmt::format("{}", x.value); }, v.value.value);
    out.push_back(line);
  }
  return out;
}

TEST(VariablesCmds, ReadingDataSetsFromText) {
  struct Case {
    std::string_view text;
    std::vector<std::string> sets;
  };
  // A first header cell of "DataSet" in any letter case, or a blank one, marks the column of set
  // names; otherwise the first column is a variable. An empty name becomes "Data Set" and the
  // set's position, and blank lines don't count, so "Two" is number 2. Header cells aren't
  // trimmed: " photo" matches no variable and its column is ignored. Short rows just lack the
  // values. For visibility, "Yes" and "VISIBLE" mean shown; "0", "no" and an empty cell mean
  // hidden.
  const Case cases[] = {
      {"DataSet,title,photo\r\na,Hello,x.png\n,World,y.png\n", {"a: title=Hello photo=x.png", "Data Set 2: title=World photo=y.png"}},
      {"title,shown\nOne,Yes\n\n  \nTwo,VISIBLE\nThree,0\nFour,no\nFive,\n",
       {"Data Set 1: title=One shown=true", "Data Set 2: title=Two shown=true", "Data Set 3: title=Three shown=false",
        "Data Set 4: title=Four shown=false", "Data Set 5: title=Five shown=false"}},
      {" ,title, photo,unknown\nn,Ünïcode 日本,skipped,?\nshort\n", {"n: title=Ünïcode 日本", "short:"}},
      {"title\n", {}},
  };
  for (const Case& c : cases) {
    // The command id is passed in so that the parser's errors can carry that command's prefix.
    auto sets = variables_cmds::parse_data_sets(c.text, ",", csv_defs(), "file.import.variableDataSets");
    ASSERT_TRUE(sets) << error_text(sets);
    EXPECT_EQ(described(*sets), c.sets) << c.text;
  }
  // Text of blank lines alone has no header and is an error, unlike a header without rows, which
  // gives an empty list.
  EXPECT_EQ(error_text(variables_cmds::parse_data_sets("\n  \r\n", ",", csv_defs(), "file.import.variableDataSets")),
            "invalid parameters for `file.import.variableDataSets`: empty CSV");
}

TEST(VariablesCmds, ImportsWhatPythonsCsvModuleWrites) {
  const TempDir dir("vars_csv");
  const fs::path script = dir.path() / "write.py";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python runs it. The "utf-8-sig" file begins with a byte order mark, and `csv.writer`
  // ends rows with CRLF; the import must cope with both.
  std::ofstream(script) << R"(import csv, sys
with open(sys.argv[1], "w", newline="", encoding="utf-8-sig") as f:
    w = csv.writer(f)
    w.writerow(["dataset", "title", "shown"])
    w.writerow(["first", "a, b", "yes"])
    w.writerow(["second", 'say "hi"', "0"])
    w.writerow(["третий", "Ünïcode 日本", "visible"])
with open(sys.argv[2], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f, delimiter=";")
    w.writerow(["dataset", "title"])
    w.writerow(["broken", "line one\nline two"])
)";
  const std::string main_csv = (dir.path() / "sets.csv").string();
  const std::string multi_csv = (dir.path() / "multi.csv").string();
  ASSERT_EQ(std::system(fmt::format("python3 '{}' '{}' '{}'", script.string(), main_csv, multi_csv).c_str()), 0);
  LayerId photo, badge;
  Session s = vars_session(photo, badge);
  run(s, "image.variables.define",
      fmt::format(R"({{"defs":[{{"name":"title","layer":{},"type":"text"}},{{"name":"shown","layer":{},"type":"visibility"}}]}})",
                  photo.value, badge.value));
  const std::size_t steps = s.active_doc()->history.past().size();
  EXPECT_EQ(json::write_compact(run(s, "file.import.variableDataSets", R"({"path":")" + main_csv + R"("})")),
            R"({"imported":3})");
  // Importing stores the sets in the document without an undo step, like the command that sets
  // them directly.
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
  EXPECT_EQ(described(current(s).variables.data_sets),
            (std::vector<std::string>{"first: title=a, b shown=true", "second: title=say \"hi\" shown=false",
                                      "третий: title=Ünïcode 日本 shown=true"}));
  // A field across lines is read line by line: its quote runs to the end of the first line.
  run(s, "file.import.variableDataSets", R"({"delimiter":";","path":")" + multi_csv + R"("})");
  EXPECT_EQ(described(current(s).variables.data_sets),
            (std::vector<std::string>{"broken: title=line one", "line two:"}));
  const std::string pre = "invalid parameters for `file.import.variableDataSets`: ";
  EXPECT_EQ(run_error(s, "file.import.variableDataSets", "{}"), pre + "need `path`");
  const std::string gone = (dir.path() / "gone.csv").string();
  EXPECT_EQ(run_error(s, "file.import.variableDataSets", R"({"path":")" + gone + R"("})").rfind("read `" + gone + "`: ", 0), 0u);
}

TEST(VariablesCmds, HostileDataSetFilesAreRefused) {
  const TempDir dir("vars_hostile");
  const std::string path = (dir.path() / "wide.csv").string();
  {
    // The block closes the file before the import reads it. The file takes only about 1.1 MB, but
    // 50 rows under 20,000 "title" columns describe a million values.
    std::ofstream out(path);
    std::string header = "dataset";
    for (int i = 0; i < 20000; ++i) header += ",title";
    out << header << "\n";
    for (int r = 0; r < 50; ++r) out << "row" << std::string(20000, ',') << "\n";
  }
  LayerId photo, badge;
  Session s = vars_session(photo, badge);
  run(s, "image.variables.define",
      fmt::format(R"({{"defs":[{{"name":"title","layer":{},"type":"text"}}]}})", photo.value));
  // Set after the session is built, so that the import is what runs into the limit and not the
  // preparation.
  const memory::ScopedLimit limit(4e6);
  const auto before = s.active_doc()->doc;
  EXPECT_EQ(run_error(s, "file.import.variableDataSets", R"({"path":")" + path + R"("})").rfind("not enough memory: ", 0), 0u);
  EXPECT_EQ(s.active_doc()->doc, before);
}

TEST(VariablesCmds, ExportingOneFilePerDataSet) {
  const TempDir dir("vars_export");
  const std::string red = (dir.path() / "red.png").string();
  const std::string lime = (dir.path() / "lime.png").string();
  // "lime" is pure green, 0 255 0, in ImageMagick, while "green" would be the darker 0 128 0; the
  // pixel checks depend on it.
  ASSERT_EQ(std::system(("convert -size 4x4 xc:red '" + red + "' && convert -size 4x4 xc:lime '" + lime + "'").c_str()), 0);
  LayerId photo, badge;
  Session s = vars_session(photo, badge);
  // The session's document is const and shared, so renaming it means copying it, changing the copy
  // and putting that in its place. The name is needed for `{document}` below.
  s.active_doc()->doc = std::make_shared<const Document>([&] {
    Document d = current(s);
    d.name = "poster.psd";
    return d;
  }());
  // Conform stretches the 4 × 4 images over the whole 10 × 10 box, so any pixel inside it shows
  // the row's colour.
  run(s, "image.variables.define", defs_json(photo, badge, R"(,"method":"conform")"));
  const std::string csv = (dir.path() / "sets.csv").string();
  // The first two names hold a slash and a space, which can't go into the file names unchanged.
  // The visibility column differs between these rows so that the badge can be checked both ways.
  std::ofstream(csv) << "dataset,photo,shown\nQ1/Q2," << red << ",yes\nsummer sale," << lime << ",no\nthird," << red << ",no\n";
  run(s, "file.import.variableDataSets", R"({"path":")" + csv + R"("})");
  const auto before = s.active_doc()->doc;
  const std::size_t steps = s.active_doc()->history.past().size();
  // The test doesn't create this directory; the export has to.
  const fs::path out = dir.path() / "out";
  const json::Value r = run(s, "file.export.dataSetsAsFiles", R"({"dir":")" + out.string() + R"("})");
  EXPECT_EQ(r.as_object().find("count")->as_uint(), 3u);
  const std::vector<std::string> names = {"Q1_Q2.png", "summer_sale.png", "third.png"};
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(r.as_object().find("files")->as_array()[i].as_string(), (out / names[i]).string());
  // The pixels follow the rows: the photo's box holds the row's colour, the badge its visibility.
  const auto pixel = [](const fs::path& file, int x, int y) {
    // After formatting, the braces leave `%[pixel:p{9,9}]`, with which ImageMagick prints the
    // colour of that one pixel.
    return shell_text(fmt::format("convert '{}' -format '%[pixel:p{{{},{}}}]' info:", file.string(), x, y));
  };
  // Pixel (9, 9) lies in the photo's box only and (0, 0) in the 2 × 2 badge only. With the badge
  // hidden nothing covers the corner, so it is fully transparent.
  EXPECT_EQ(pixel(out / names[0], 9, 9), "srgba(255,0,0,1)");
  EXPECT_EQ(pixel(out / names[1], 9, 9), "srgba(0,255,0,1)");
  EXPECT_EQ(pixel(out / names[0], 0, 0), "srgba(0,255,0,1)");
  EXPECT_EQ(pixel(out / names[1], 0, 0), "srgba(0,0,0,0)");
  // Each set is applied for its file alone: the open document is still the same object and the
  // history has not grown.
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->history.past().size(), steps);
  // The number in the list is skipped and not refused. `{document}` drops the extension, and
  // `{index}` starts at 001 and counts the exported sets: the two chosen ones are second and third
  // in the document but become 001 and 002.
  const json::Value named = run(s, "file.export.dataSetsAsFiles",
                                R"({"naming":"{document}-{index}","dataSets":["third","summer sale",7],"dir":")" + out.string() + R"("})");
  EXPECT_EQ(json::write_compact(*named.as_object().find("files")),
            json::write_compact(json::Value(json::Array{(out / "poster-001.png").string(), (out / "poster-002.png").string()})));
  const std::string pre = "invalid parameters for `file.export.dataSetsAsFiles`: ";
  // A list that matches no set is an error, not an export of zero files.
  EXPECT_EQ(run_error(s, "file.export.dataSetsAsFiles", R"({"dataSets":["none"],"dir":")" + out.string() + R"("})"),
            pre + "no data sets to export");
  EXPECT_EQ(run_error(s, "file.export.dataSetsAsFiles", "{}"), pre + "need `dir`");
}

}  // namespace
}  // namespace variables_cmds_test
}  // namespace corvanthel_engine
