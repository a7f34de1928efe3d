// Layers to files, load files into stack (with and without a smart object) and the conditional
// mode change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/commands.hpp"
#include "file/file_cmds.hpp"
#include "file/file_rows.hpp"
#include "fixture.hpp"
#include "layer/smart_cmds.hpp"
#include "temp_files.hpp"

namespace stack_cmds_test {
namespace {

namespace fs = std::filesystem;
namespace file_cmds = corvanthel_engine::file_cmds;
using namespace corvanthel_engine::testing;
using corvanthel_engine::DocState;
using corvanthel_engine::Document;
using corvanthel_engine::EngineError;
using corvanthel_engine::LayerId;
using corvanthel_engine::Session;

// Parameters are built by joining JSON text, so a path goes through the JSON writer, which adds
// the quotes and escapes. Joined in raw, a path holding a quote or backslash would give text that
// no longer parses.
std::string quoted(const std::string& text) { return json::write_compact(json::Value(text)); }

// Null or a value that is no array gives an empty list, so an answer without the expected field
// fails the caller's comparison instead of dereferencing null.
std::vector<std::string> texts(const json::Value* array) {
  std::vector<std::string> out;
  if (array == nullptr || !array->is_array()) return out;
  for (const auto& v : array->as_array()) out.push_back(v.as_string());
  return out;
}

// The document of a written file, read back by our own decoders.
corvanthel_doc::Document read_back(const std::string& path) {
  corvanthel_doc::Document none("", 0, 0, ColorMode::Rgb, SampleType::U8);
  auto bytes = file_cmds::read_file(path);
  EXPECT_TRUE(bytes) << path;
  // EXPECT_TRUE only records the failure, so the empty result must not reach the dereference
  // below.
  if (!bytes) return none;
  auto doc = file_cmds::import(file_cmds::file_name(path), *bytes);
  EXPECT_TRUE(doc) << path;
  return doc ? std::move(*doc) : none;
}

std::array<float, 4> composite_at(const corvanthel_doc::Document& doc, std::int32_t x,
                                  std::int32_t y) {
  // The rectangle's right and bottom are exclusive, so this renders a single pixel, and `at(0)`
  // throws should the render come back empty.
  return corvanthel_compose::render_tiled(doc, {x, y, x + 1, y + 1}, 256).pixels.at(0);
}

// The tolerance of 0.01 is about two and a half steps of an 8-bit channel (1/255 is about 0.004),
// so rounding passes: a stored 128 reads as 0.502 and still matches 0.5.
void expect_rgba(const std::array<float, 4>& got, const std::array<float, 4>& want,
                 std::string_view what) {
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(got[i], want[i], 0.01f) << what << " channel " << i;
}

// "Poster.psd", 16 × 12, lowest first: a white Background, an invert adjustment layer, "Title"
// (red over (2, 2)-(6, 6), clipped) and a hidden "Hidden" (green over (8, 8)-(10, 10)).
void open_poster(Session& s) {
  Document doc =
      Document::with_background("Poster.psd", 16, 12, ColorMode::Rgb, SampleType::U8,
                                corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  // Read here because the document is moved into the session below, and the id is needed after
  // that.
  const LayerId background = doc.layers[0].id;
  Layer title = pixel_layer("Title", {2, 2, 6, 6}, {1, 0, 0, 1});
  title.clipped = true;
  doc.layers.push_back(std::move(title));
  Layer hidden = pixel_layer("Hidden", {8, 8, 10, 10}, {0, 1, 0, 1});
  hidden.visible = false;
  doc.layers.push_back(std::move(hidden));
  s.add_document(std::move(doc), std::nullopt);
  // The adjustment layer goes in above the active layer, so the Background has to be selected
  // first. That puts it at index 1, below "Title", which the numbers in the expected file names
  // rely on.
  ASSERT_TRUE(s.select_layer(background));
  run(s, "layer.newAdjustmentLayer.invert", "{}");
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(s.active_doc()->doc->layers.size(), 4u);
  ASSERT_TRUE(std::holds_alternative<corvanthel_doc::adjust::Adjustment>(
      s.active_doc()->doc->layers[1].content.kind));
}

}  // namespace

// Numbers count from the top over the layers that take part. With visible layers only, Title is 0,
// the invert layer 1 and Background 2; with hidden ones too, Hidden is 0, Title 1, invert 2 and
// Background 3. The invert layer uses up its number but gets no file.
TEST(LayersToFiles, WritesEachTopLevelLayerAloneNumberedFromTheTop) {
  TempDir dir{"stack_cmds"};
  Session s;
  open_poster(s);
  // Taken after `open_poster`, so the steps that built the document are not counted against the
  // export.
  const auto before = s.active_doc()->doc;
  const auto undo_states = s.active_doc()->history.entries().size();

  struct Case {
    std::string params;
    std::vector<std::string> files;
  };
  // The first case shows the defaults: visible layers only, the document's name without its
  // extension as prefix, and PNG. The second shows that an empty "dir" gives way to "output" and
  // that an empty prefix leaves the underscore. In the third, a "visibleOnly" that is no boolean
  // counts as the default, the slash in the prefix becomes an underscore, the folder's trailing
  // slash is not doubled, and "..TIF" loses its dots and capitals.
  const Case cases[] = {
      {R"({"dir": )" + quoted(dir.str()) + "}",
       {dir / "Poster_0000_Title.png", dir / "Poster_0002_Background.png"}},
      {R"({"dir": "", "output": )" + quoted(dir.str()) + R"(, "visibleOnly": false, "prefix": ""})",
       {dir / "_0000_Hidden.png", dir / "_0001_Title.png", dir / "_0003_Background.png"}},
      {R"({"output": )" + quoted(dir.str() + "/") +
           R"(, "visibleOnly": "no", "prefix": "a/b", "format": "..TIF"})",
       {dir / "a_b_0000_Title.tif", dir / "a_b_0002_Background.tif"}},
  };
  for (const Case& c : cases) {
    const auto r = run(s, "file.export.layersToFiles", c.params);
    // The order counts too: the files are answered from the top layer down.
    EXPECT_EQ(texts(r.find("files")), c.files) << c.params;
  }
  // Each file holds the whole canvas with its one layer, shown and unclipped, and nothing else.
  const auto title = read_back(dir / "Poster_0000_Title.png");
  EXPECT_EQ(title.size, (corvanthel_geom::Size{16, 12}));
  expect_rgba(composite_at(title, 3, 3), {1, 0, 0, 1}, "title inside");
  // The white Background would show here if it had been written along with the layer.
  expect_rgba(composite_at(title, 0, 0), {0, 0, 0, 0}, "title outside");
  // White, not black: the invert layer above the Background must not act on its file.
  expect_rgba(composite_at(read_back(dir / "Poster_0002_Background.png"), 9, 9), {1, 1, 1, 1},
              "background");
  expect_rgba(composite_at(read_back(dir / "_0000_Hidden.png"), 9, 9), {0, 1, 0, 1},
              "hidden layer");
  const auto tiff = read_back(dir / "a_b_0000_Title.tif");
  // (5, 5) is the last pixel inside the layer, whose bounds end before 6.
  expect_rgba(composite_at(tiff, 5, 5), {1, 0, 0, 1}, "tiff");
  EXPECT_FALSE(fs::exists(dir / "Poster_0001_Invert 1.png"));

  // The user's document is untouched and gains no undo step.
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(s.active_doc()->history.entries().size(), undo_states);
}

TEST(LayersToFiles, RefusalsEmptyDocumentsAndSaveFailures) {
  TempDir dir{"stack_cmds"};
  Session s;
  // Called directly, so the error is the function's own and not one from the command dispatch.
  EXPECT_EQ(file_cmds::layers_to_files(s, parse(R"({"dir": "x"})"), corvanthel_engine::RunCtx{}).error(),
            EngineError::no_document());
  s.add_document(Document("Empty", 8, 8, ColorMode::Rgb, SampleType::U8), std::nullopt);
  // A document without layers is no error; the answer is an empty list.
  EXPECT_EQ(run(s, "file.export.layersToFiles", R"({"dir": )" + quoted(dir.str()) + "}"),
            parse(R"({"files": []})"));
  // The empty "dir" sends the search on to "output", where a number counts as missing, so the
  // message names "output".
  EXPECT_EQ(run_error(s, "file.export.layersToFiles", R"({"dir": "", "output": 3})"),
            R"(invalid parameters for `file.export.layersToFiles`: missing "output")");

  // The poster becomes the active document, so the export below acts on it and not on the empty
  // one.
  open_poster(s);
  // A format no exporter writes fails on the first file, naming it; nothing is written.
  const std::string message = run_error(
      s, "file.export.layersToFiles", R"({"dir": )" + quoted(dir.str()) + R"(, "format": "nope"})");
  EXPECT_TRUE(message.starts_with(dir / "Poster_0000_Title.nope: ")) << message;
  EXPECT_TRUE(fs::is_empty(dir.str()));
}

// The canvas takes the largest width and the largest height separately: 40 × 30 and 20 × 60 give
// 40 × 60, the size of neither file.
TEST(LoadFilesIntoStack, StacksDifferentlySizedFilesOnTheLargestCanvas) {
  if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir{"stack_cmds"};
  magick("-size 40x30 xc:red " + dir / "first.png");
  // Colour type 0 makes a grayscale PNG, so the test also covers bringing a gray file into an RGB
  // stack.
  magick("-size 20x60 xc:gray50 -define png:color-type=0 " + dir / "second.png");
  Session s;
  // Opened first to show that the stack goes into a document of its own; the last line checks that
  // this one is still there.
  run(s, "file.new", R"({"width": 4, "height": 4, "name": "Mine"})");

  // The same two files, once as a list, whose entry 7 is skipped because it is no string, and once
  // as their folder. Layers are checked by index, so the folder must also give first.png before
  // second.png.
  for (const std::string& params :
       {R"({"paths": [)" + quoted(dir / "first.png") + ", 7, " + quoted(dir / "second.png") + "]}",
        R"({"input": )" + quoted(dir.str()) + "}"}) {
    const auto r = run(s, "file.scripts.loadFilesIntoStack", params);
    // Each pass adds a document beside "Mine", so the expected index is 1 in the first pass and 2
    // in the second.
    EXPECT_EQ(
        r, parse(R"({"document": )" + std::to_string(s.documents.size() - 1) + R"(, "layers": 2})"))
        << params;
    ASSERT_EQ(s.active, s.documents.size() - 1);
    const DocState& state = *s.active_doc();
    EXPECT_FALSE(state.path);
    const Document& doc = *state.doc;
    EXPECT_EQ(doc.name, "first");
    EXPECT_EQ(doc.size, (corvanthel_geom::Size{40, 60}));
    EXPECT_EQ(doc.mode, ColorMode::Rgb);
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.layers[0].name, "first.png");
    EXPECT_EQ(doc.layers[1].name, "second.png");
    const auto* red = doc.layers[0].content.as_raster();
    const auto* gray = doc.layers[1].content.as_raster();
    ASSERT_TRUE(red && gray);
    EXPECT_EQ(gray->format(), kRgba8);
    // (39, 29) is the last pixel of the 40 × 30 file and row 30 the first below it, so the pair
    // shows that the file sits at the top left at its own size.
    expect_rgba(red->rgba(39, 29), {1, 0, 0, 1}, "red corner");
    expect_rgba(red->rgba(0, 30), {0, 0, 0, 0}, "below red");
    const auto g = gray->rgba(19, 59);
    EXPECT_NEAR(g[0], 0.5f, 0.01f);
    // The level may be off by rounding, but the three channels come from one gray value and must
    // be exactly equal.
    EXPECT_EQ(g[0], g[1]);
    EXPECT_EQ(g[1], g[2]);
    EXPECT_EQ(g[3], 1.0f);
    EXPECT_EQ(gray->rgba(20, 0)[3], 0.0f);
    EXPECT_EQ(gray->content_bounds(), (corvanthel_geom::Rect{0, 0, 20, 60}));
  }
  EXPECT_EQ(s.documents[0].doc->name, "Mine");
}

TEST(LoadFilesIntoStack, CreatesOneSmartObjectHoldingTheStack) {
  if (!have_magick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir{"stack_cmds"};
  magick("-size 40x30 xc:red " + dir / "first.png");
  magick("-size 20x60 xc:gray50 -define png:color-type=0 " + dir / "second.png");
  Session s;
  const auto r = run(s, "file.scripts.loadFilesIntoStack",
                     R"({"paths": [)" + quoted(dir / "first.png") + ", " +
                         quoted(dir / "second.png") + R"(], "createSmartObject": true})");
  // "layers" counts the files loaded, although the document ends up with a single layer.
  EXPECT_EQ(r, parse(R"({"document": 0, "layers": 2})"));
  const Document& doc = *s.active_doc()->doc;
  ASSERT_EQ(doc.layers.size(), 1u);
  const Layer& layer = doc.layers[0];
  EXPECT_EQ(layer.name, "first");
  const auto* smart = std::get_if<corvanthel_doc::LayerContent::Smart>(&layer.content.kind);
  ASSERT_NE(smart, nullptr);
  ASSERT_TRUE(smart->cache);
  // The second file lies on top: at (0, 0) both files have pixels and the gray hides the red,
  // while column 39 is beyond the gray's 20 columns.
  expect_rgba(smart->cache->rgba(0, 0), {0.5f, 0.5f, 0.5f, 1}, "gray over red");
  expect_rgba(smart->cache->rgba(39, 0), {1, 0, 0, 1}, "red");
  // Right of the 20-wide gray and below the 30-high red, yet inside the 40 × 60 canvas.
  expect_rgba(composite_at(doc, 30, 50), {0, 0, 0, 0}, "outside both");

  // The contents are a native document holding the group of the loaded layers, in order.
  const auto* embedded = std::get_if<corvanthel_doc::SmartSource::Embedded>(&smart->source.kind);
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->file_name, "first.zorvik");
  auto contents = file_cmds::import(embedded->file_name, *embedded->blob);
  ASSERT_TRUE(contents) << error_text(contents);
  ASSERT_EQ(contents->layers.size(), 1u);
  const Layer& group = contents->layers[0];
  EXPECT_EQ(group.name, "first");
  ASSERT_TRUE(group.is_group());
  ASSERT_EQ(group.children()->size(), 2u);
  EXPECT_EQ((*group.children())[0].name, "first.png");
  EXPECT_EQ((*group.children())[1].name, "second.png");
  expect_rgba(composite_at(*contents, 39, 0), {1, 0, 0, 1}, "contents");
}

TEST(LoadFilesIntoStack, RefusalsLeaveTheSessionAsItWas) {
  TempDir dir{"stack_cmds"};
  {
    // The inner block closes the stream, so the bytes are on disk before the command reads the
    // file.
    std::ofstream junk(dir / "junk.png", std::ios::binary);
    junk << "not an image";
  }
  Session s;
  // A list without a usable path, empty or holding only numbers, has no files to load, while a
  // value that is no list counts as missing. A "paths" that is present but null does not fall back
  // to "input".
  const std::pair<std::string, std::string> cases[] = {
      {R"({"paths": []})",
       "invalid parameters for `file.scripts.loadFilesIntoStack`: no files to load"},
      {R"({"paths": [1, 2]})",
       "invalid parameters for `file.scripts.loadFilesIntoStack`: no files to load"},
      {R"({"paths": 5})",
       R"(invalid parameters for `file.scripts.loadFilesIntoStack`: missing "paths")"},
      {R"({"paths": null, "input": "x"})",
       R"(invalid parameters for `file.scripts.loadFilesIntoStack`: missing "paths")"},
      {"{}", R"(invalid parameters for `file.scripts.loadFilesIntoStack`: missing "paths")"},
      {R"({"input": )" + quoted(dir / "none") + "}", dir / "none" + ": No such file or directory"},
  };
  for (const auto& [params, message] : cases)
    EXPECT_EQ(run_error(s, "file.scripts.loadFilesIntoStack", params), message);
  // A file that can't be decoded is reported by its bare name, one that can't be read by its full
  // path.
  const std::string junk = run_error(s, "file.scripts.loadFilesIntoStack",
                                     R"({"paths": [)" + quoted(dir / "junk.png") + "]}");
  EXPECT_TRUE(junk.starts_with("junk.png: ")) << junk;
  const std::string missing = run_error(s, "file.scripts.loadFilesIntoStack",
                                        R"({"paths": [)" + quoted(dir / "gone.png") + "]}");
  EXPECT_TRUE(missing.starts_with(dir / "gone.png: ")) << missing;
  // No refusal may leave a partly loaded document behind.
  EXPECT_TRUE(s.documents.empty());
}

TEST(SmartObjects, AnEmptyLayerHasNothingToConvert) {
  const Document doc = small_document();
  // An empty rectangle gives a layer without a single pixel.
  const Layer empty = pixel_layer("Empty", {0, 0, 0, 0}, {1, 0, 0, 1});
  auto r = corvanthel_engine::smart_cmds::layer_to_smart(doc, empty);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError::failed("the layer is empty, so there is nothing to convert"));
  // The Background keeps its contents' name but is called "Layer 0" and loses its locks.
  auto background = corvanthel_engine::smart_cmds::layer_to_smart(doc, doc.layers[0]);
  ASSERT_TRUE(background) << to_string(background.error());
  EXPECT_EQ(background->name, "Layer 0");
  EXPECT_FALSE(background->locks.transparency || background->locks.position);
  EXPECT_NE(background->id, doc.layers[0].id);
  const auto& source =
      std::get<corvanthel_doc::LayerContent::Smart>(background->content.kind).source;
  EXPECT_EQ(std::get<corvanthel_doc::SmartSource::Embedded>(source.kind).file_name,
            "Background.zorvik");
}

TEST(ConditionalModeChange, ConvertsOnlyFromListedModesToAnotherMode) {
  Session s;
  EXPECT_EQ(file_cmds::conditional_mode_change(s, parse(R"({"to": "rgb"})"), corvanthel_engine::RunCtx{}).error(),
            EngineError::no_document());
  // The order matters: the cases pick their document by index, 0 for RGB and 1 for grayscale.
  run(s, "file.new", R"({"width": 4, "height": 4, "mode": "rgb"})");
  run(s, "file.new", R"({"width": 4, "height": 4, "mode": "gray"})");
  struct Case {
    std::size_t document;  // 0: RGB, 1: grayscale
    std::string_view params;
    std::optional<std::string_view> converts_to;  // else the unchanged answer below
    std::string_view mode;
  };
  // Nothing changes when the document already has the target mode, even if "from" lists it.
  // Without "from", or with a number there, every source mode qualifies. Case is ignored, and
  // entries that are no strings are skipped. In a list "gray" stands for grayscale; as a bare
  // string only the full name matches, so "gray" converts nothing and "GRAYSCALE" does.
  const Case cases[] = {
      {0, R"({"to": "rgb"})", std::nullopt, "rgb"},
      {0, R"({"to": "RGB", "from": ["rgb"]})", std::nullopt, "rgb"},
      {0, R"({"to": "Gray"})", "grayscale", ""},
      {0, R"({"to": "lab", "from": ["CMYK", "gray"]})", std::nullopt, "rgb"},
      {1, R"({"to": "rgb", "from": ["CMYK", "gray"]})", "rgb", ""},
      {1, R"({"to": "rgb", "from": ["GrayScale", 3]})", "rgb", ""},
      {1, R"({"to": "rgb", "from": "gray"})", std::nullopt, "grayscale"},
      {1, R"({"to": "rgb", "from": "GRAYSCALE"})", "rgb", ""},
      {1, R"({"to": "cmyk", "from": 7})", "cmyk", ""},
      {1, R"({"to": "grayscale", "from": "any"})", std::nullopt, "grayscale"},
  };
  for (const Case& c : cases) {
    s.active = c.document;
    const auto before = s.active_doc()->doc;
    // Run through `execute`, whose result may hold an error, because a case may end in the mode
    // command's refusal.
    auto r = s.execute("file.automate.conditionalModeChange", parse(c.params));
    if (!c.converts_to) {
      ASSERT_TRUE(r) << c.params << ": " << error_text(r);
      EXPECT_EQ(*r, json::Value(json::Object{{"changed", json::Value(false)},
                                             {"mode", json::Value(c.mode)}}))
          << c.params;
    } else if (corvanthel_engine::commands::find("image.mode." + std::string(*c.converts_to)) ==
               nullptr) {
      // The conversion is the mode command's; its error is passed on as it is.
      EXPECT_EQ(error_text(r), "unknown command `image.mode." + std::string(*c.converts_to) + "`")
          << c.params;
    } else {
      ASSERT_TRUE(r) << c.params << ": " << error_text(r);
      EXPECT_EQ(*r, json::Value(json::Object{{"changed", json::Value(true)},
                                             {"mode", json::Value(*c.converts_to)}}));
      // Undone so the next case finds the mode it expects: the third turns document 0 to
      // grayscale, and the fourth needs it to be RGB again.
      ASSERT_TRUE(s.undo());
    }
    EXPECT_EQ(s.active_doc()->doc, before) << c.params;
  }
  // An empty "to" is treated like a missing one, and an unsupported mode is quoted in lower case,
  // so "Indexed" comes back as "indexed".
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {R"({"from": "any"})",
       R"(invalid parameters for `file.automate.conditionalModeChange`: missing "to")"},
      {R"({"to": ""})",
       R"(invalid parameters for `file.automate.conditionalModeChange`: missing "to")"},
      {R"({"to": "Indexed"})",
       R"(invalid parameters for `file.automate.conditionalModeChange`: unsupported target mode "indexed" (rgb, grayscale, cmyk, lab))"},
  };
  for (const auto& [params, message] : refusals)
    EXPECT_EQ(run_error(s, "file.automate.conditionalModeChange", params), message);
}

}  // namespace stack_cmds_test
