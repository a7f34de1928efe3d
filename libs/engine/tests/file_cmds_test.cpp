// The file helpers (path pieces, safe names, parameters, save options, reading and writing) and
// the file commands: save a copy, open as, revert, close all and close others.
#include "file/file_cmds.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "temp_files.hpp"

namespace file_cmds_test {
namespace {

using corvanthel_engine::testing::TempDir;
using corvanthel_engine::testing::have_magick;
using corvanthel_engine::testing::magick;

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;
namespace file_cmds = corvanthel_engine::file_cmds;
using corvanthel_engine::Session;

// Parses a JSON literal for a command. Text that does not parse is recorded as a test failure and
// yields a default value, so the test goes on instead of dereferencing an empty result.
json::Value params(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value{};
}

// Gives "ok" for a success, so a command that wrongly succeeds shows up as a readable mismatch
// with the expected message.
std::string error_text(const corvanthel_engine::Result<json::Value>& r) {
  return r ? "ok" : corvanthel_engine::to_string(r.error());
}

// Runs a command that is expected to succeed. On failure it records the error and returns a
// default value, which is why callers that read nested arrays first assert that the result is an
// object.
json::Value run_ok(Session& s, std::string_view id, std::string_view p) {
  auto r = s.execute(id, params(p));
  EXPECT_TRUE(r) << id << ": " << error_text(r);
  return r ? *r : json::Value{};
}

// Reads a JSON number of any kind as a double: a whole number may be stored as UInt or Int, a
// fraction as a float. A missing member gives NaN, which equals nothing and so fails the
// comparison that uses it.
double number(const json::Value* v) {
  if (v == nullptr) return NAN;
  return v->kind() == json::Kind::UInt ? static_cast<double>(v->as_uint())
         : v->kind() == json::Kind::Int ? static_cast<double>(v->as_int())
                                        : v->as_float();
}

// Turns a path into a JSON string with its quotes and escapes, so that it can be spliced into the
// raw parameter text even if it contains backslashes.
std::string quoted(const std::string& path) { return json::write_compact(json::Value(path)); }

}  // namespace

TEST(FileHelpers, PathPieces) {
  // The extension is what follows the last dot of the last path piece, in lower case. A leading
  // dot, as in ".profile", or a trailing one gives none, and the dot in "dir.d/file" belongs to
  // the directory. Both slashes separate pieces.
  const std::pair<std::string_view, std::optional<std::string>> extensions[] = {
      {"a/b/Photo.JPG", "jpg"}, {"archive.tar.GZ", "gz"}, {".profile", std::nullopt},
      {"name.", std::nullopt},  {"README", std::nullopt}, {"C:\\dir\\x.Png", "png"},
      {"dir.d/file", std::nullopt},
  };
  for (const auto& [path, ext] : extensions) EXPECT_EQ(file_cmds::extension(path), ext) << path;
  // The stem loses just the last extension, so "photo.final.png" keeps "photo.final", and a name
  // that starts with its only dot stays whole.
  const std::pair<std::string_view, std::string_view> stems[] = {
      {"a/b/photo.final.png", "photo.final"}, {".profile", ".profile"}, {"name.", "name"}, {"dir/", ""},
  };
  for (const auto& [path, s] : stems) EXPECT_EQ(file_cmds::stem(path), s) << path;
  EXPECT_EQ(file_cmds::file_name("a\\b/c.png"), "c.png");
  EXPECT_EQ(file_cmds::file_name("plain"), "plain");
  // A slash is added only between a non-empty directory and the name, and not when the directory
  // already ends in either kind of separator.
  EXPECT_EQ(file_cmds::join("", "x.png"), "x.png");
  EXPECT_EQ(file_cmds::join("out/", "x.png"), "out/x.png");
  EXPECT_EQ(file_cmds::join("out\\", "x.png"), "out\\x.png");
  EXPECT_EQ(file_cmds::join("out", "x.png"), "out/x.png");
  // The extension is compared without regard to case.
  EXPECT_TRUE(file_cmds::saves_in_place("x.PSB"));
  EXPECT_TRUE(file_cmds::saves_in_place("d/x.zorvik"));
  EXPECT_FALSE(file_cmds::saves_in_place("x.tif"));
  EXPECT_FALSE(file_cmds::saves_in_place("x"));
}

TEST(FileHelpers, SafeFileNames) {
  // A refused character becomes one underscore however many bytes it takes: the three-byte arrow
  // gives a single "_". Letters and digits outside ASCII stay, a byte that is not valid UTF-8 is
  // replaced, and spaces and dots are trimmed from both ends, with "layer" standing in when
  // nothing is left. Some literals are split because a following "b" would be read as part of the
  // hex escape.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a/b:c", "a_b_c"},
      {"  .hidden.  ", "hidden"},
      {"...", "layer"},
      {"", "layer"},
      {"Caf\xC3\xA9 \xC3\x9C" "ber", "Caf\xC3\xA9 \xC3\x9C" "ber"},
      {"a\tb", "a_b"},
      {"x\xE2\x86\x92y", "x_y"},
      {"x\xC2\xA9y", "x_y"},
      {"\xD9\xA3\xCE\xA9", "\xD9\xA3\xCE\xA9"},
      {"bad\xFF" "byte", "bad_byte"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(file_cmds::sanitize(in), out) << in;
}

TEST(FileHelpers, ParametersAndSaveOptions) {
  // An absent, empty or wrongly typed path and parameters that are not an object all give the same
  // message.
  for (std::string_view bad : {"{}", R"({"path":""})", R"({"path":3})", "null", "[]"}) {
    auto r = file_cmds::required_path("file.openAs", params(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(corvanthel_engine::to_string(r.error()), "invalid parameters for `file.openAs`: missing \"path\"");
  }
  EXPECT_EQ(*file_cmds::required_path("x", params(R"({"path":"a.png"})")), "a.png");

  using Opts = file_cmds::SaveOpts;
  // A value of the wrong type is ignored and leaves the default: "9" is not a number here, and 0
  // and 1 are not booleans. Qualities such as 20 and -3.5 come through unchanged, so reading does
  // not clamp them. The rows with one flag left out show the defaults, false for tiffLayers and
  // true for pdfEditing.
  const std::pair<std::string_view, Opts> cases[] = {
      {"{}", Opts{}},
      {"null", Opts{}},
      {R"({"quality":"9"})", Opts{}},
      {R"({"quality":20,"tiffLayers":true})", Opts{20.0, true, true}},
      {R"({"quality":-3.5,"pdfEditing":false})", Opts{-3.5, false, false}},
      {R"({"pdfEditing":0,"tiffLayers":1})", Opts{}},
  };
  using OptsField = corvanthel_engine::params::Field<Opts>;
  for (const auto& [text, want] : cases)
    EXPECT_EQ(
        *corvanthel_engine::params::read<Opts>(
            "file.saveACopy", params(text), std::span<const OptsField>(file_cmds::kSaveOptsFields)),
        want)
        << text;
}

TEST(FileHelpers, ReadAndWriteFiles) {
  TempDir dir{"file_cmds"};
  const std::string path = dir / "data.bin";
  ASSERT_TRUE(file_cmds::write_file(path, std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(*file_cmds::read_file(path), (std::vector<std::uint8_t>{1, 2, 3}));
  // Shorter than the first write, so the old contents must be cut off; otherwise the file would
  // read back as 9, 2, 3.
  ASSERT_TRUE(file_cmds::write_file(path, std::vector<std::uint8_t>{9}));
  EXPECT_EQ(*file_cmds::read_file(path), std::vector<std::uint8_t>{9});
  auto missing = file_cmds::read_file(dir / "none.png");
  ASSERT_FALSE(missing);
  // A read error starts with the full path, while the import error below starts with just the file
  // name.
  EXPECT_TRUE(corvanthel_engine::to_string(missing.error()).starts_with(dir / "none.png" + ": "));
  // Import works on bytes in memory, so the path given here need not exist; it supplies the format
  // and the name for the message.
  auto bad = file_cmds::import("dir/junk.png", std::vector<std::uint8_t>{1, 2, 3, 4});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(corvanthel_engine::to_string(bad.error()).starts_with("junk.png: "));
}

TEST(FileCommands, AreInTheTableWithTheirLabelsAndShortcuts) {
  const std::tuple<std::string_view, std::string_view, std::optional<std::string_view>> rows[] = {
      {"file.closeAll", "Close All", "Cmd+Alt+W"},
      {"file.closeOthers", "Close Others", "Cmd+Alt+P"},
      {"file.revert", "Revert", "F12"},
      {"file.saveACopy", "Save a Copy\xE2\x80\xA6", "Cmd+Alt+S"},
      {"file.openAs", "Open As\xE2\x80\xA6", "Cmd+Alt+Shift+O"},
  };
  for (const auto& [id, label, shortcut] : rows) {
    // The lookup gives a pointer that is null for an unknown id, so it is asserted before the
    // fields are read.
    const auto* spec = corvanthel_engine::commands::find(id);
    ASSERT_NE(spec, nullptr) << id;
    EXPECT_EQ(spec->label, label);
    EXPECT_EQ(spec->shortcut, shortcut);
    // This holds for file.saveACopy too, although the next test shows that it leaves the
    // document's revision alone.
    EXPECT_TRUE(spec->mutating);
  }
}

TEST(FileCommands, SaveACopyLeavesTheDocumentAndFlattensOnRequest) {
  TempDir dir{"file_cmds"};
  Session s;
  run_ok(s, "file.new", R"({"width":40,"height":30,"mode":"cmyk","name":"Ink"})");
  run_ok(s, "layer.new.layer", R"({"name":"Top"})");
  // Kept so that the check after both saves can show that neither touched the open document.
  const auto revision = s.active_doc()->revision;
  const std::string layered = dir / "layered.zorvik";
  const std::string flat = dir / "flat.zorvik";
  // The string "no" is not the boolean false, so it is ignored and the copy keeps both layers, as
  // reopening it shows.
  auto r = run_ok(s, "file.saveACopy", R"({"path":)" + quoted(layered) + R"(,"layers":"no"})");
  EXPECT_EQ(r.find("path")->as_string(), layered);
  run_ok(s, "file.saveACopy", R"({"path":)" + quoted(flat) + R"(,"layers":false})");
  EXPECT_EQ(s.active_doc()->revision, revision);
  EXPECT_EQ(s.active_doc()->doc->layers.size(), 2u);
  // The copy's path is not adopted: the document still counts as one without a file.
  EXPECT_FALSE(s.active_doc()->path);

  run_ok(s, "file.openAs", R"({"path":)" + quoted(layered) + "}");
  EXPECT_EQ(s.active_doc()->doc->layers.size(), 2u);
  run_ok(s, "file.openAs", R"({"path":)" + quoted(flat) + "}");
  const auto& layers = s.active_doc()->doc->layers;
  ASSERT_EQ(layers.size(), 1u);
  // Flattening leaves a single layer named "Background", still in the document's Cmyk mode and
  // with an alpha channel.
  EXPECT_EQ(layers[0].name, "Background");
  const auto* surface = layers[0].content.as_raster();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->format().mode, corvanthel_color::ColorMode::Cmyk);
  EXPECT_TRUE(surface->format().alpha);

  auto no_path = s.execute("file.saveACopy", params("{}"));
  EXPECT_EQ(error_text(no_path), "invalid parameters for `file.saveACopy`: missing \"path\"");
}

TEST(FileCommands, OpenAsChoosesTheReaderByTheNamedFormatAndNamesTemplates) {
  TempDir dir{"file_cmds"};
  Session s;
  run_ok(s, "file.new", R"({"width":8,"height":8,"name":"Src"})");
  const std::string png = dir / "pic.png";
  run_ok(s, "file.saveACopy", R"({"path":)" + quoted(png) + "}");
  // The same bytes under names that do not tell their format.
  fs::copy_file(png, dir / "scan.dat");
  // The upper-case extension checks that a template is recognised whatever the case of its name.
  fs::copy_file(png, dir / "form.PSDT");
  // Empties the session so that the next file opened gets index 0.
  run_ok(s, "file.closeAll", "{}");

  // The format may be given with a leading dot. It chooses the reader, while the document's name
  // and path still come from the real file.
  const auto opened =
      run_ok(s, "file.openAs", R"({"path":)" + quoted(dir / "scan.dat") + R"(,"as":".png"})");
  EXPECT_EQ(opened.find("document")->as_uint(), 0u);
  EXPECT_EQ(s.active_doc()->doc->name, "scan.dat");
  EXPECT_EQ(s.active_doc()->path, dir / "scan.dat");

  // A failure names the file by its import name.
  {
    // The inner block closes the stream, which flushes the bytes to disk before the command reads
    // the file.
    std::ofstream junk(dir / "junk.dat", std::ios::binary);
    junk << "not an image";
  }
  // The import name is the file's stem with the named format as its extension, so junk.dat read as
  // tiff is reported as junk.tiff.
  auto wrong = s.execute("file.openAs", params(R"({"path":)" + quoted(dir / "junk.dat") + R"(,"as":"tiff"})"));
  EXPECT_TRUE(error_text(wrong).starts_with("junk.tiff: ")) << error_text(wrong);
  // An empty format gives no such name, and the error starts with the full path instead.
  auto unnamed = s.execute("file.openAs", params(R"({"path":)" + quoted(dir / "junk.dat") + R"(,"as":""})"));
  EXPECT_TRUE(error_text(unnamed).starts_with(dir / "junk.dat: ")) << error_text(unnamed);

  // Templates open untitled under the first free name.
  s.documents[0].doc = std::make_shared<const corvanthel_doc::Document>([&] {
    // The session holds its document as shared const data, so the rename is made on a copy that
    // then replaces the pointer.
    auto d = *s.documents[0].doc;
    d.name = "Untitled-1";
    return d;
  }());
  // With 1 and 3 taken, the template must get 2: the first gap is used, not the number after the
  // highest.
  run_ok(s, "file.new", R"({"width":8,"height":8,"name":"Untitled-3"})");
  run_ok(s, "file.openAs", R"({"path":)" + quoted(dir / "form.PSDT") + R"(,"as":"png"})");
  EXPECT_EQ(s.active_doc()->doc->name, "Untitled-2");
  // The path stays empty although the content came from a file, unlike scan.dat above, which kept
  // its path.
  EXPECT_FALSE(s.active_doc()->path);
}

TEST(FileCommands, RevertReloadsAsOneUndoableStepAndMarksTheDocumentSaved) {
  TempDir dir{"file_cmds"};
  Session s;
  run_ok(s, "file.new", R"({"width":16,"height":16,"name":"Saved"})");
  const std::string path = dir / "saved.zorvik";
  run_ok(s, "file.saveACopy", R"({"path":)" + quoted(path) + "}");
  // Saving a copy gives the document no path, so it has to be closed and opened from the file
  // before it can be reverted.
  run_ok(s, "file.closeAll", "{}");
  run_ok(s, "file.openAs", R"({"path":)" + quoted(path) + "}");
  // Noted before the revert, because the reloaded content must go on under the same document id.
  const auto id = s.active_doc()->doc->id;
  EXPECT_TRUE(s.is_enabled("file.revert"));
  run_ok(s, "layer.new.layer", R"({"name":"Extra"})");
  ASSERT_EQ(s.active_doc()->doc->layers.size(), 2u);
  ASSERT_TRUE(s.active_doc()->dirty());

  const auto r = run_ok(s, "file.revert", "{}");
  EXPECT_EQ(r.find("layers")->as_uint(), 1u);
  EXPECT_EQ(r.find("path")->as_string(), path);
  EXPECT_EQ(s.active_doc()->doc->layers.size(), 1u);
  EXPECT_EQ(s.active_doc()->doc->id, id);
  EXPECT_EQ(s.active_doc()->doc->name, "saved.zorvik");
  EXPECT_FALSE(s.active_doc()->dirty());
  // The layer "Extra" was active and is gone after the reload, so the active layer has to move to
  // one that exists, the last in the list.
  EXPECT_EQ(s.active_doc()->active_layer(), s.active_doc()->doc->layers.back().id);
  // The revert is itself a history step, so undoing it brings the unsaved layer back.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_doc()->doc->layers.size(), 2u);

  fs::remove(path);
  // The disk is consulted at the time of the call: the document still has its path, but the file
  // behind it was just removed. The value returned is the reason for refusing.
  EXPECT_EQ(file_cmds::can_revert(s), path + " is not a file on disk");
  // The new document becomes the active one and has no path, which gives the second reason.
  run_ok(s, "file.new", R"({"width":4,"height":4})");
  EXPECT_EQ(file_cmds::can_revert(s), "the document has never been saved");
  run_ok(s, "file.closeAll", "{}");
  EXPECT_EQ(file_cmds::can_revert(s), "no document open");
}

TEST(FileCommands, CloseAllAndCloseOthers) {
  Session s;
  for (const char* name : {"A", "B", "C"})
    run_ok(s, "file.new", std::string(R"({"width":4,"height":4,"name":")") + name + "\"}");
  // Three documents are open, so index 7 is refused and nothing is closed, as the count of two
  // closed by the next call confirms.
  auto seven = s.execute("file.closeOthers", params(R"({"document":7})"));
  EXPECT_EQ(error_text(seven), "invalid parameters for `file.closeOthers`: no document 7");
  s.active = 1;
  // A fractional index is not an index: the active document is kept.
  EXPECT_EQ(run_ok(s, "file.closeOthers", R"({"document":1.0})").find("closed")->as_uint(), 2u);
  ASSERT_EQ(s.documents.size(), 1u);
  EXPECT_EQ(s.documents[0].doc->name, "B");
  // B moved from index 1 to 0 when its neighbours were closed, so the active index has to follow
  // it.
  EXPECT_EQ(s.active, 0u);
  run_ok(s, "file.new", R"({"width":4,"height":4,"name":"D"})");
  // D is active at this point, so the explicit index 0 must win over the active document and keep
  // B.
  EXPECT_EQ(run_ok(s, "file.closeOthers", R"({"document":0})").find("closed")->as_uint(), 1u);
  EXPECT_EQ(s.documents[0].doc->name, "B");
  EXPECT_EQ(run_ok(s, "file.closeAll", "{}").find("closed")->as_uint(), 1u);
  EXPECT_TRUE(s.documents.empty());
  EXPECT_FALSE(s.active);
}

TEST(FileCommands, PlaceFarOutsideTheCanvasSaturatesItsCorner) {
  // The pixels move by whole 32-bit offsets, so a corner beyond that range stops at its limit,
  // and the transform and the bounds say the same as the pixels.
  TempDir dir{"file_cmds"};
  Session s;
  // An opaque black background makes all 4 × 3 pixels count as content, so the cache bounds below
  // show the image's full extent.
  run_ok(s, "file.new", R"({"width":4,"height":3,"background":"black","name":"Small"})");
  const std::string small = dir / "small.png";
  run_ok(s, "file.saveACopy", R"({"path":)" + quoted(small) + "}");
  run_ok(s, "file.closeAll", "{}");
  run_ok(s, "file.new", R"({"width":40,"height":30,"name":"Canvas"})");
  struct Case {
    std::string center;
    std::vector<double> bounds;
    corvanthel_geom::Rect pixels;
  };
  // Both limits are exact as doubles, so sums such as kMax + 4 are too, and the results can be
  // compared with EXPECT_EQ. The reported bounds may therefore reach past the 32-bit range
  // although the corner may not.
  constexpr double kMin = -2147483648.0, kMax = 2147483647.0;
  // The corner is the centre minus half the size, rounded. For y that is 10 - 1.5 = 8.5, which
  // rounds to 9, and the height of 3 puts the bottom at 12.
  const Case cases[] = {
      // round(-1e12 - 2) is below the range: the corner is the smallest 32-bit value.
      {"[-1e12,10]", {kMin, 9, kMin + 4, 12}, {INT32_MIN, 9, INT32_MIN + 4, 12}},
      // Above the range the corner is the largest value and no pixel can be stored.
      {"[1e12,10]", {kMax, 9, kMax + 4, 12}, {0, 0, 0, 0}},
      {"[10,-1e300]", {8, kMin, 12, kMin + 3}, {8, INT32_MIN, 12, INT32_MIN + 3}},
      // In range: nothing changes.
      {"[2147483000,10]", {2147482998, 9, 2147483002, 12}, {2147482998, 9, 2147483002, 12}},
  };
  for (const Case& c : cases) {
    const auto r =
        run_ok(s, "file.placeEmbedded",
               R"({"path":)" + quoted(small) + R"(,"fit":false,"center":)" + c.center + "}");
    ASSERT_TRUE(r.is_object()) << c.center;
    const auto& bounds = r.find("bounds")->as_array();
    ASSERT_EQ(bounds.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(number(&bounds[i]), c.bounds[i]) << c.center << " " << i;
    // Looked up by the returned id because every case adds another layer to the same document.
    const auto* layer =
        s.active_doc()->doc->layer(corvanthel_engine::LayerId{r.find("layer")->as_uint()});
    ASSERT_NE(layer, nullptr);
    const auto& smart = std::get<corvanthel_doc::LayerContent::Smart>(layer->content.kind);
    // Elements 4 and 5 of the matrix hold the translation, which must equal the saturated corner
    // and not the requested centre.
    EXPECT_EQ(smart.transform.m[4], c.bounds[0]) << c.center;
    EXPECT_EQ(smart.transform.m[5], c.bounds[1]) << c.center;
    ASSERT_TRUE(smart.cache);
    EXPECT_EQ(smart.cache->content_bounds(), c.pixels) << c.center;
  }
}

TEST(FileCommands, PlaceFitsScalesAndCentresASmartObject) {
  TempDir dir{"file_cmds"};
  Session s;
  // Twice the canvas in both directions, so fitting it gives exactly 50 percent with no margin.
  run_ok(s, "file.new", R"({"width":80,"height":60,"background":"black","name":"Big"})");
  const std::string big = dir / "big.png";
  run_ok(s, "file.saveACopy", R"({"path":)" + quoted(big) + "}");
  run_ok(s, "file.closeAll", "{}");
  run_ok(s, "file.new", R"({"width":40,"height":30,"name":"Canvas"})");

  struct Case {
    std::string extra;
    double scale;
    std::vector<double> bounds;
  };
  // The canvas centre is (20, 15). At 100 percent the left edge is 20 - 40 = -20. At 25 percent
  // the size is 20 × 15 and the top is 15 - 7.5 = 7.5, rounded to 8. A scale of 0 is raised to
  // 0.01 percent, which makes the width 0.008. A centre with one element is ignored whole, while
  // [10,"a"] keeps its x and takes the canvas centre for y.
  const Case cases[] = {
      {"", 50, {0, 0, 40, 30}},
      {R"(,"fit":false)", 100, {-20, -15, 60, 45}},
      {R"(,"scale":25,"fit":false)", 25, {10, 8, 30, 23}},
      {R"(,"scale":0)", 0.01, {20, 15, 20.008, 15.006}},
      {R"(,"fit":false,"center":[10])", 100, {-20, -15, 60, 45}},
      {R"(,"fit":false,"center":[10,"a"])", 100, {-30, -15, 50, 45}},
  };
  for (const Case& c : cases) {
    const auto r = run_ok(s, "file.placeEmbedded", R"({"path":)" + quoted(big) + c.extra + "}");
    ASSERT_TRUE(r.is_object()) << c.extra;
    EXPECT_NEAR(number(r.find("scale")), c.scale, 1e-9) << c.extra;
    const auto& bounds = r.find("bounds")->as_array();
    ASSERT_EQ(bounds.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(number(&bounds[i]), c.bounds[i], 1e-9) << c.extra << " " << i;
    const corvanthel_engine::LayerId id{r.find("layer")->as_uint()};
    EXPECT_EQ(s.active_doc()->active_layer(), id);
    const auto* layer = s.active_doc()->doc->layer(id);
    ASSERT_NE(layer, nullptr);
    // The layer is named after the file's stem, while the embedded source keeps the full file
    // name.
    EXPECT_EQ(layer->name, "big");
    const auto* smart = std::get_if<corvanthel_doc::LayerContent::Smart>(&layer->content.kind);
    ASSERT_NE(smart, nullptr);
    const auto* embedded = std::get_if<corvanthel_doc::SmartSource::Embedded>(&smart->source.kind);
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(embedded->file_name, "big.png");
    // The source holds the file's exact bytes, not decoded pixels; the pixels are in the cache.
    EXPECT_EQ(*embedded->blob, *file_cmds::read_file(big));
    ASSERT_TRUE(smart->cache);
  }
  // The fitted placement covers the canvas with black: its cache has the canvas's bounds.
  const auto& first = s.active_doc()->doc->layers[1];
  // Layer 0 came with the new canvas and later placements went in above the first, so index 1 is
  // still the fitted case.
  const auto* cache = &*std::get<corvanthel_doc::LayerContent::Smart>(first.content.kind).cache;
  EXPECT_EQ(cache->content_bounds(), (corvanthel_geom::Rect{0, 0, 40, 30}));
  float px[4];
  cache->read_pixel(20, 15, px);
  EXPECT_NEAR(px[0], 0.0f, 1e-6);
  EXPECT_NEAR(px[3], 1.0f, 1e-6);

  const auto linked = run_ok(s, "file.placeLinked", R"({"path":)" + quoted(big) + "}");
  const auto* layer = s.active_doc()->doc->layer(corvanthel_engine::LayerId{linked.find("layer")->as_uint()});
  const auto& source = std::get<corvanthel_doc::LayerContent::Smart>(layer->content.kind).source;
  // A linked source stores the path where an embedded one stores the bytes.
  EXPECT_EQ(std::get<corvanthel_doc::SmartSource::Linked>(source.kind).path, big);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_doc()->doc->layer(layer->id), nullptr);

  auto missing = s.execute("file.placeLinked", params("{}"));
  EXPECT_EQ(error_text(missing), "invalid parameters for `file.placeLinked`: missing \"path\"");
}

}  // namespace file_cmds_test
