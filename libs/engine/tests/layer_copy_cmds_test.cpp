// Copy Layers to Document through the dispatch: parameters, placement, conversion and the one
// undo step of the destination.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace layer_copy_cmds_test {
namespace {

using namespace testing;

constexpr std::string_view kId = "layer.copyToDocument";

std::string invalid(std::string_view message) {
  return "invalid parameters for `" + std::string(kId) + "`: " + std::string(message);
}

Document blank(std::uint32_t w, std::uint32_t h, ColorMode mode = ColorMode::Rgb,
               SampleType depth = SampleType::U8) {
  return Document("Doc", w, h, mode, depth);
}

// Two open documents: a source (index 0, active) holding `layers` with the top-most selected,
// and `destination` (index 1).
Session pair_of(std::vector<Layer> layers, Document destination, std::uint32_t w = 40,
                std::uint32_t h = 40) {
  Session s;
  s.add_document(std::move(destination), std::nullopt);
  Document source = blank(w, h);
  for (Layer& l : layers) source.layers.push_back(std::move(l));
  s.add_document(std::move(source), std::nullopt);
  std::swap(s.documents[0], s.documents[1]);
  s.active = 0;
  return s;
}

const Document& doc_at(const Session& s, std::size_t i) { return *s.documents[i].doc; }

std::string copy_params(std::string_view extra) {
  return fmt::format(R"({{"document":1{}}})", extra);
}

// The offset that a copy of the layer bounded by `r` reports with the placement `extra`.
json::Value offset_for(const Rect& r, std::string_view extra) {
  Session s = pair_of({pixel_layer("A", r, {1, 0, 0, 1})}, blank(100, 100));
  const json::Value result = run(s, kId, copy_params(extra));
  const json::Value* offset = result.find("offset");
  return offset ? *offset : json::Value{};
}

TEST(CopyToDocumentTest, Placement) {
  EXPECT_EQ(offset_for({10, 10, 21, 21}, R"(,"center":true)"), parse("[35,35]"));
  EXPECT_EQ(offset_for({10, 10, 20, 20}, R"(,"at":[0,0])"), parse("[-15,-15]"));
  EXPECT_EQ(offset_for({10, 10, 20, 20}, R"(,"offset":[2.5,-2.5])"), parse("[3,-3]"));
  EXPECT_EQ(offset_for({10, 10, 20, 20}, R"(,"center":1,"offset":[1,2])"), parse("[1,2]"));
  EXPECT_EQ(offset_for({10, 10, 20, 20}, ""), parse("[0,0]"));
  // Copies without pixels are placed by the source's 40 × 40 canvas.
  EXPECT_EQ(offset_for({}, R"(,"center":true)"), parse("[30,30]"));
}

TEST(CopyToDocumentTest, InsertsAboveTheActiveLayerAsOneStep) {
  Document dest = blank(100, 100);
  dest.layers.push_back(pixel_layer("D0", {0, 0, 4, 4}, {0, 1, 0, 1}));
  dest.layers.push_back(pixel_layer("D1", {0, 0, 4, 4}, {0, 1, 0, 1}));
  Session s = pair_of({pixel_layer("A", {10, 10, 20, 20}, {1, 0, 0, 1}),
                       pixel_layer("B", {0, 0, 5, 5}, {0, 0, 1, 1})},
                      dest);
  s.documents[1].select_only(doc_at(s, 1).layers.front().id);
  s.documents[0].set_layer_selection(
      doc_at(s, 0).layers.back().id,
      {doc_at(s, 0).layers.front().id, doc_at(s, 0).layers.back().id});
  const auto source_before = s.documents[0].doc;
  const auto dest_before = s.documents[1].doc;
  const json::Value result = run(s, kId, copy_params(R"(,"offset":[1,1])"));
  EXPECT_EQ(s.active, 1u);
  const Document& d = doc_at(s, 1);
  ASSERT_EQ(d.layers.size(), 4u);
  EXPECT_EQ(d.layers[1].name, "A");
  EXPECT_EQ(d.layers[2].name, "B");
  EXPECT_EQ(d.layers[1].content.as_raster()->content_bounds(), (Rect{11, 11, 21, 21}));
  EXPECT_NE(d.layers[1].id, doc_at(s, 0).layers[0].id);
  EXPECT_EQ(result, parse(fmt::format(R"({{"document":1,"layers":[{},{}],"offset":[1,1]}})",
                                      d.layers[1].id.value, d.layers[2].id.value)));
  EXPECT_EQ(s.documents[1].selected_layer_ids(),
            (std::vector<LayerId>{d.layers[1].id, d.layers[2].id}));
  EXPECT_EQ(s.documents[1].active_layer(), d.layers[2].id);
  EXPECT_EQ(s.documents[1].history.current_label(), "Duplicate Layers");
  EXPECT_EQ(s.documents[0].doc, source_before);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.documents[1].doc, dest_before);
}

TEST(CopyToDocumentTest, SelectedChildOfASelectedGroupIsCopiedOnce) {
  Layer group("G", LayerContent::group({pixel_layer("child", {0, 0, 2, 2}, {1, 0, 0, 1})}));
  Session s = pair_of({group}, blank(50, 50));
  const LayerId g = doc_at(s, 0).layers[0].id;
  const LayerId child = doc_at(s, 0).layers[0].children()->front().id;
  s.documents[0].set_layer_selection(g, {g, child});
  run(s, kId, copy_params(""));
  ASSERT_EQ(doc_at(s, 1).layers.size(), 1u);
  EXPECT_EQ(doc_at(s, 1).layers[0].children()->size(), 1u);
  EXPECT_EQ(s.documents[1].history.current_label(), "Duplicate Layer");
}

TEST(CopyToDocumentTest, Refusals) {
  Session s = pair_of({pixel_layer("A", {0, 0, 2, 2}, {1, 0, 0, 1})}, blank(50, 50));
  const struct {
    std::string params;
    std::string error;
  } cases[] = {
      {"{}", invalid("missing `document` (the destination's index)")},
      {R"({"document":-1})", invalid("`document` must be a document index")},
      {R"({"document":5})", invalid("no document 5 (there are 2)")},
      {R"({"document":1,"source":1})",
       invalid("the destination is the source document (use layer.duplicate)")},
      {copy_params(R"(,"layers":[])"), invalid("no layers to copy")},
      {copy_params(R"(,"layers":[3,-1])"), invalid("`layers` must be an array of layer ids")},
      {copy_params(R"(,"layers":999999)"), invalid("`layers` must be an array of layer ids")},
      {copy_params(R"(,"layers":[999999])"), "no such layer LayerId(999999)"},
      {copy_params(R"(,"offset":[1e8,0])"), invalid("`offset` must be [x, y] (pixels)")},
      {copy_params(R"(,"at":[1],"offset":[1,1])"), invalid("`at` must be [x, y] (pixels)")},
  };
  for (const auto& c : cases) EXPECT_EQ(run_error(s, kId, c.params), c.error) << c.params;
  EXPECT_TRUE(s.documents[1].history.past().empty());
  EXPECT_EQ(s.active, 0u);

  Session bitmap = pair_of({pixel_layer("A", {0, 0, 2, 2}, {1, 0, 0, 1})}, blank(50, 50));
  {
    Document d = doc_at(bitmap, 0);
    d.mode = ColorMode::Bitmap;
    bitmap.documents[0].doc = std::make_shared<const Document>(std::move(d));
  }
  EXPECT_EQ(run_error(bitmap, kId, copy_params("")),
            "layers can't be copied with a Bitmap source document");
  Session lone;
  lone.add_document(small_document(), std::nullopt);
  EXPECT_EQ(run_error(lone, kId, copy_params("")),
            "command `layer.copyToDocument` is not available right now: no other document is open");
}

TEST(CopyToDocumentTest, ConvertsDepthAndMode) {
  Session deeper = pair_of({pixel_layer("A", {0, 0, 2, 2}, {1, 0, 0, 1})},
                           blank(50, 50, ColorMode::Rgb, SampleType::U16));
  run(deeper, kId, copy_params(""));
  const Surface& wide = *doc_at(deeper, 1).layers.back().content.as_raster();
  EXPECT_EQ(wide.format(), (PixelFormat{ColorMode::Rgb, SampleType::U16, true}));
  EXPECT_EQ(wide.rgba(1, 1), (corvanthel_raster::Rgba{1, 0, 0, 1}));

  Session cmyk =
      pair_of({pixel_layer("A", {0, 0, 2, 2}, {1, 0, 0, 1})}, blank(50, 50, ColorMode::Cmyk));
  run(cmyk, kId, copy_params(""));
  const Surface& inks = *doc_at(cmyk, 1).layers.back().content.as_raster();
  EXPECT_EQ(inks.format().mode, ColorMode::Cmyk);
  const auto red = inks.rgba(1, 1);
  EXPECT_GT(red[0], 0.7f);
  EXPECT_LT(red[1], 0.3f);
}

TEST(CopyToDocumentTest, BackgroundBecomesANormalLayerAndPatternsAreNotRepeated) {
  Session s;
  Document dest = blank(50, 50);
  dest.layers.push_back(pixel_layer("Layer 1", {}, {}));
  s.add_document(std::move(dest), std::nullopt);
  Document source = small_document();
  corvanthel_doc::Pattern shared("P", Surface(kRgba8), 1, 1);
  corvanthel_doc::Pattern fresh("Q", Surface(kRgba8), 1, 1);
  source.patterns = {shared, fresh};
  s.add_document(std::move(source), std::nullopt);
  {
    Document d = *s.documents[0].doc;
    d.patterns = {shared};
    s.documents[0].doc = std::make_shared<const Document>(std::move(d));
  }
  s.active = 1;
  s.documents[1].select_only(s.documents[1].doc->layers.front().id);
  run(s, "layer.copyToDocument", R"({"document":0})");
  const Layer& copy = doc_at(s, 0).layers.back();
  EXPECT_EQ(copy.name, "Layer 2");
  EXPECT_EQ(copy.locks, corvanthel_doc::Locks{});
  ASSERT_EQ(doc_at(s, 0).patterns.size(), 2u);
  EXPECT_EQ(doc_at(s, 0).patterns[1].id, fresh.id);
}

}  // namespace
}  // namespace layer_copy_cmds_test
}  // namespace corvanthel_engine
