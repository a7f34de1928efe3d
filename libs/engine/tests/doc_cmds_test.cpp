/*
 * Drives `file.new`, `file.close`, `document.activate` and `document.move` by command name on a
 * `Session`, then checks the JSON result, the exact error text and the state left in `s.documents`
 * and `s.active`. Creation is forgiving: a number out of range is clamped and an unusable value
 * gives the default, while the tab commands answer a bad index with an error. Tabs are addressed
 * by position, which shifts when one is moved or closed, so the tab test records document ids
 * first and follows those. Every case starts from a new `Session`, so its first document has index
 * 0.
 */
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace doc_cmds_test {
namespace {

using namespace testing;

TEST(FileNewTest, Defaults) {
  Session s;
  // With no parameters at all the command still succeeds, and its result is the tab index of the
  // new document, not its id.
  EXPECT_EQ(json::write_compact(run(s, "file.new", "{}")), R"({"document":0})");
  const Document& d = *s.documents[0].doc;
  EXPECT_EQ(d.size.width, 1920u);
  EXPECT_EQ(d.size.height, 1080u);
  EXPECT_EQ(d.mode, ColorMode::Rgb);
  EXPECT_EQ(d.depth, SampleType::U8);
  EXPECT_EQ(d.name, "Untitled");
  EXPECT_EQ(d.resolution_dpi, 72.0f);
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Background");
  // Both locks together are part of what `extra_cmds::has_background_layer` looks for, so a new
  // document starts with a real Background, not just a layer of that name.
  EXPECT_TRUE(d.layers[0].locks.transparency && d.layers[0].locks.position);
  // Reads the last pixel of the 1920 by 1080 canvas, which shows that the white fill reaches the
  // far corner.
  EXPECT_EQ(d.layers[0].content.as_raster()->rgba(1919, 1079), (corvanthel_raster::Rgba{1, 1, 1, 1}));
  EXPECT_EQ(s.active, 0u);
  // Creating a document is its starting state and not an edit, so there is nothing to undo.
  EXPECT_TRUE(s.documents[0].history.past().empty());
}

TEST(FileNewTest, LenientParameters) {
  const struct {
    const char* params;
    std::uint32_t width;
    SampleType depth;
    ColorMode mode;
    float resolution;
  } cases[] = {
      {R"({"width":0})", 1, SampleType::U8, ColorMode::Rgb, 72},
      {R"({"width":400000})", 300000, SampleType::U8, ColorMode::Rgb, 72},
      {R"({"width":12.5})", 13, SampleType::U8, ColorMode::Rgb, 72},
      {R"({"width":-3})", 1, SampleType::U8, ColorMode::Rgb, 72},
      {R"({"width":"800"})", 1920, SampleType::U8, ColorMode::Rgb, 72},
      {R"({"depth":16})", 1920, SampleType::U16, ColorMode::Rgb, 72},
      {R"({"depth":32,"mode":"lab"})", 1920, SampleType::F32, ColorMode::Lab, 72},
      {R"({"depth":16.0})", 1920, SampleType::U8, ColorMode::Rgb, 72},
      {R"({"mode":"RGB"})", 1920, SampleType::U8, ColorMode::Rgb, 72},
      {R"({"mode":"Gray"})", 1920, SampleType::U8, ColorMode::Rgb, 72},
      {R"({"mode":"grayscale"})", 1920, SampleType::U8, ColorMode::Grayscale, 72},
      {R"({"mode":"cmyk"})", 1920, SampleType::U8, ColorMode::Cmyk, 72},
      {R"({"resolution":0.5})", 1920, SampleType::U8, ColorMode::Rgb, 1},
      {R"({"resolution":300.5})", 1920, SampleType::U8, ColorMode::Rgb, 300.5f},
      {R"({"resolution":50000})", 1920, SampleType::U8, ColorMode::Rgb, 30000},
      {R"({"resolution":-5})", 1920, SampleType::U8, ColorMode::Rgb, 1},
  };
  for (const auto& c : cases) {
    Session s;
    // A transparent canvas stores no tiles, so wide cases stay cheap.
    json::Value p = parse(c.params);
    // Added after parsing, so each row above needs to name just the parameter it is about.
    p.as_object().insert_or_assign("height", json::Value(1));
    p.as_object().insert_or_assign("background", json::Value("transparent"));
    ASSERT_TRUE(s.execute("file.new", p)) << c.params;
    const Document& d = *s.documents[0].doc;
    EXPECT_EQ(d.size.width, c.width) << c.params;
    EXPECT_EQ(d.depth, c.depth) << c.params;
    EXPECT_EQ(d.mode, c.mode) << c.params;
    EXPECT_EQ(d.resolution_dpi, c.resolution) << c.params;
  }
}

// Eight hex digits carry alpha, so 80 becomes 128/255. Leading hashes are optional and may repeat,
// but the three-digit form is not read and gives white, as does a number.
TEST(FileNewTest, Backgrounds) {
  const struct {
    const char* background;
    corvanthel_raster::Rgba pixel;
  } cases[] = {
      {R"("#ff000080")", {1, 0, 0, 128.0f / 255.0f}},
      {R"("#f00")", {1, 1, 1, 1}},
      {R"("##00ff00")", {0, 1, 0, 1}},
      {R"("00ff00")", {0, 1, 0, 1}},
      {R"("black")", {0, 0, 0, 1}},
      {R"("white")", {1, 1, 1, 1}},
      {R"(7)", {1, 1, 1, 1}},
      {R"("backgroundColor")", {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    Session s;
    s.tool.background = {0, 0, 1, 0.25f};  // only red, green and blue are taken
    // An empty name is a valid name and is kept, where a missing one gives "Untitled". The layer
    // is called "Background" even when the colour is half transparent.
    run(s, "file.new", std::string(R"({"width":4,"height":4,"name":"","background":)") + c.background + "}");
    const Document& d = *s.documents[0].doc;
    EXPECT_EQ(d.name, "");
    EXPECT_EQ(d.layers[0].name, "Background");
    EXPECT_EQ(d.layers[0].content.as_raster()->rgba(2, 2), c.pixel) << c.background;
  }
  Session s;
  // A transparent background gives an ordinary unlocked layer instead of a Background, with the
  // requested depth carried into its pixel format.
  run(s, "file.new", R"({"width":4,"height":4,"background":"transparent","depth":16})");
  const Document& d = *s.documents[0].doc;
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Layer 1");
  EXPECT_FALSE(d.layers[0].locks.transparency);
  EXPECT_TRUE(d.layers[0].content.as_raster()->tiles().empty());
  EXPECT_EQ(d.layers[0].content.as_raster()->format(), (PixelFormat{ColorMode::Rgb, SampleType::U16, true}));
}

TEST(DocumentCommandsTest, CloseActivateMove) {
  Session s;
  EXPECT_EQ(run_error(s, "file.close"), "command `file.close` is not available right now: no document open");
  EXPECT_EQ(run_error(s, "document.move", R"({"to":0})"),
            "command `document.move` is not available right now: no document open");
  for (int i = 0; i < 3; ++i) run(s, "file.new", R"({"width":2,"height":2})");
  std::vector<DocId> ids;
  // Ids stay with their documents, so they show later which document ended up at which index.
  for (const auto& d : s.documents) ids.push_back(d.doc->id);

  EXPECT_EQ(run_error(s, "document.activate", "{}"), "invalid parameters for `document.activate`: missing `document`");
  // 1.0 is a real number and not an integer, so it counts as if the parameter were absent.
  EXPECT_EQ(run_error(s, "document.activate", R"({"document":1.0})"),
            "invalid parameters for `document.activate`: missing `document`");
  // Three documents are open, so 3 is the first index past the end.
  EXPECT_EQ(run_error(s, "document.activate", R"({"document":3})"), "no active document");
  EXPECT_EQ(run(s, "document.activate", R"({"document":0})"), json::Value{});
  EXPECT_EQ(s.active, 0u);

  EXPECT_EQ(run_error(s, "document.move", "{}"), "invalid parameters for `document.move`: missing `to`");
  // Both parameters are wrong here; the error names `document`, so that one is checked before
  // `to`.
  EXPECT_EQ(run_error(s, "document.move", R"({"document":"1","to":"x"})"),
            "invalid parameters for `document.move`: `document` must be a tab index");
  EXPECT_EQ(run_error(s, "document.move", R"({"to":-1})"),
            "invalid parameters for `document.move`: `to` must be a tab index");
  EXPECT_EQ(run_error(s, "document.move", R"({"document":5,"to":0})"), "no active document");
  // A target past the end is clamped to the last tab. Without `document` the active tab 0 moves,
  // the order becomes 1, 2, 0, and the active index follows the moved document to 2.
  EXPECT_EQ(json::write_compact(run(s, "document.move", R"({"to":99})")), R"({"document":2})");
  EXPECT_EQ(s.documents[2].doc->id, ids[0]);
  EXPECT_EQ(s.active, 2u);

  // "document" given as a text closes the active document.
  s.active = 1;
  // The order is 1, 2, 0 and the middle tab is active, so document 2 goes. Had "0" been read as an
  // index, document 1 would be gone and the next check of `ids[1]` would fail.
  EXPECT_EQ(run(s, "file.close", R"({"document":"0"})"), json::Value{});
  EXPECT_EQ(s.documents.size(), 2u);
  EXPECT_EQ(s.documents[0].doc->id, ids[1]);
  EXPECT_EQ(run_error(s, "file.close", R"({"document":2})"), "no active document");
  // Closing the first of two tabs leaves one, and the active index must then be 0 to stay inside
  // the list.
  EXPECT_EQ(run(s, "file.close", R"({"document":0})"), json::Value{});
  EXPECT_EQ(s.active, 0u);
}

}  // namespace
}  // namespace doc_cmds_test
}  // namespace corvanthel_engine
