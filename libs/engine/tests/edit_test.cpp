/*
 * Runs edits on a Session and checks what each leaves in the active document's state: the document
 * pointer, the history, the revision and the active layer. Some tests hand a callback straight to
 * Session::edit, others send named commands through run, and both end in the same history. A
 * successful edit puts a new document in place of the old one instead of changing it, so a pointer
 * saved beforehand still shows the earlier state, and comparing pointers tells whether undo
 * brought back that very document.
 */
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "fixture.hpp"

namespace corvanthel_engine {
namespace edit_test {
namespace {

using namespace testing;

// Sets the opacity of the top layer: a change that touches no pixels.
EditChange set_opacity(float opacity) {
  // The opacity is captured by value because the returned callback runs after this function's
  // parameter is gone. The layer slot stays unnamed and untouched, so the active layer does not
  // change.
  return [opacity](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    doc.layers.mut_back().opacity = opacity;
    return json::Value{};
  };
}

TEST(EditTest, NoDocumentRunsNothing) {
  Session s;
  bool ran = false;
  auto r = s.edit(RunCtx{}, "X", [&](Document&, std::optional<LayerId>&) -> Result<json::Value> {
    ran = true;
    return json::Value{};
  });
  EXPECT_EQ(error_text(r), "no active document");
  EXPECT_FALSE(ran);
}

TEST(EditTest, OneLabelledStepSharingTiles) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  DocState& d = *s.active_doc();
  // A copy of the pointer, not a reference to d.doc, which would follow the edit and make the
  // comparisons below meaningless.
  const auto before = d.doc;
  ASSERT_TRUE(s.edit(RunCtx{}, "Layer Properties", set_opacity(0.5f)));
  EXPECT_NE(d.doc, before);
  EXPECT_EQ(d.doc->layers.back().opacity, 0.5f);
  EXPECT_EQ(before->layers.back().opacity, 1.0f);
  EXPECT_EQ(d.history.current_label(), "Layer Properties");
  ASSERT_EQ(d.history.past().size(), 1u);
  EXPECT_EQ(d.history.past().back().document, before);
  // A document starts at revision 1, and one successful edit takes it to 2.
  EXPECT_EQ(d.revision, 2u);
  // The clone shares every pixel tile with the snapshot it came from.
  const auto& old_tiles = before->layers[0].content.as_raster()->tiles();
  const auto& new_tiles = d.doc->layers[0].content.as_raster()->tiles();
  ASSERT_EQ(old_tiles.size(), new_tiles.size());
  // Equal sizes, together with a lookup of each new coordinate in the old map, mean that both hold
  // the same coordinates.
  for (const auto& [coord, tile] : new_tiles) EXPECT_EQ(tile, old_tiles.at(coord));
}

TEST(EditTest, AFailingChangeLeavesNoTrace) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  DocState& d = *s.active_doc();
  const auto before = d.doc;
  const auto active = d.active_layer();
  // The callback damages both things it is given, the layers and the active slot, before it fails.
  // The checks below hold only if edit passes in working copies and drops both on an error.
  auto r = s.edit(RunCtx{}, "Broken", [](Document& doc, std::optional<LayerId>& slot) -> Result<json::Value> {
    doc.layers.clear();
    slot.reset();
    return std::unexpected(EngineError::failed("nope"));
  });
  EXPECT_EQ(error_text(r), "nope");
  EXPECT_EQ(d.doc, before);
  EXPECT_EQ(d.active_layer(), active);
  EXPECT_EQ(d.revision, 1u);
  EXPECT_TRUE(d.history.past().empty());
}

TEST(EditTest, SameCoalesceKeyMergesIntoOneStep) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  DocState& d = *s.active_doc();
  const auto original = d.doc;
  // Through dispatch: two marquees with one key, then one without.
  run(s, "select.rect", R"({"x":0,"y":0,"width":4,"height":4,"coalesce":"drag"})");
  run(s, "select.rect", R"({"x":0,"y":0,"width":8,"height":8,"coalesce":"drag","ellipse":true})");
  ASSERT_EQ(d.history.past().size(), 1u);
  EXPECT_EQ(d.history.current_label(), "Rectangular Marquee");
  EXPECT_EQ(d.history.past().back().document, original);
  run(s, "select.rect", R"({"x":0,"y":0,"width":2,"height":2})");
  EXPECT_EQ(d.history.past().size(), 2u);
  // Another key starts a new run as well.
  run(s, "select.all", R"({"coalesce":"a"})");
  run(s, "select.all", R"({"coalesce":"b"})");
  // Two steps so far, plus one for "a" and one for "b", give four.
  EXPECT_EQ(d.history.past().size(), 4u);
  // After an undo the same key records a new step.
  ASSERT_TRUE(s.undo());
  run(s, "select.all", R"({"coalesce":"b"})");
  // The undo left three steps, so a fourth shows that "b" did not merge although the last recorded
  // key was the same. The new step also empties the redo list.
  EXPECT_EQ(d.history.past().size(), 4u);
  EXPECT_TRUE(d.history.future().empty());
  // Undo of the merged run goes back to before its first edit.
  while (d.history.past().size() > 0) ASSERT_TRUE(s.undo());
  EXPECT_EQ(d.doc, original);
}

TEST(EditTest, UndoAndRedoAcrossDocumentSwitches) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  s.add_document(small_document(), std::nullopt);
  const auto a0 = s.documents[0].doc;
  const auto b0 = s.documents[1].doc;
  run(s, "document.activate", R"({"document":0})");
  run(s, "select.all");
  const auto a1 = s.documents[0].doc;
  run(s, "document.activate", R"({"document":1})");
  run(s, "select.rect", R"({"x":1,"y":1,"width":3,"height":3})");
  run(s, "select.inverse");
  // Undo acts on the active document only.
  EXPECT_EQ(run(s, "edit.undo"), json::Value(true));
  EXPECT_EQ(s.documents[0].doc, a1);
  run(s, "document.activate", R"({"document":0})");
  EXPECT_EQ(run(s, "edit.undo"), json::Value(true));
  EXPECT_EQ(s.documents[0].doc, a0);
  EXPECT_EQ(run_error(s, "edit.undo"), "command `edit.undo` is not available right now: nothing to undo");
  run(s, "document.activate", R"({"document":1})");
  EXPECT_EQ(run(s, "edit.undo"), json::Value(true));
  EXPECT_EQ(s.documents[1].doc, b0);
  EXPECT_EQ(run(s, "edit.redo"), json::Value(true));
  // Both steps of this document were undone, so redo starts with the older one, the marquee, and
  // not with the inverse that was undone first.
  EXPECT_EQ(s.documents[1].history.current_label(), "Rectangular Marquee");
  run(s, "document.activate", R"({"document":0})");
  EXPECT_EQ(run(s, "edit.redo"), json::Value(true));
  EXPECT_EQ(s.documents[0].doc, a1);
  EXPECT_EQ(run_error(s, "edit.redo"), "command `edit.redo` is not available right now: nothing to redo");
}

TEST(EditTest, UndoRestoresTheLayerSelection) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  DocState& d = *s.active_doc();
  const LayerId top = *d.active_layer();
  // An edit that adds a layer and makes it active.
  ASSERT_TRUE(s.edit(RunCtx{}, "New Layer", [](Document& doc, std::optional<LayerId>& slot) -> Result<json::Value> {
    // Writing the new layer's id to the slot is what makes it active once the edit succeeds.
    slot = doc.insert_above(slot, Layer("Layer 2", LayerContent::raster(Surface(kRgba8))));
    return json::Value{};
  }));
  const LayerId added = *d.active_layer();
  EXPECT_NE(added, top);
  EXPECT_EQ(d.selected_layers(), std::vector<LayerId>{added});
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(d.active_layer(), top);
  EXPECT_EQ(d.selected_layers(), std::vector<LayerId>{top});
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(d.active_layer(), added);
}

TEST(EditTest, ColorRestrictionKeepsOtherChannels) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  DocState& d = *s.active_doc();
  const LayerId layer = *d.active_layer();
  RunCtx red;
  red.color_restriction = 0;  // red only
  ASSERT_TRUE(s.edit(red, "Paint", [](Document& doc, std::optional<LayerId>& slot) -> Result<json::Value> {
    // The fill writes all four channels and knows nothing of the restriction, so keeping green,
    // blue and alpha is up to edit.
    doc.layer_mut(*slot)->content.as_raster()->fill_rect({0, 0, 8, 8}, std::vector<float>{0.2f, 0.6f, 0.8f, 0.5f});
    return json::Value{};
  }));
  const Surface& px = *d.doc->layer(layer)->content.as_raster();
  const Surface& old = *d.history.past().back().document->layer(layer)->content.as_raster();
  for (auto [x, y] : {std::pair{5, 5}, std::pair{1, 1}}) {
    const auto now = px.rgba(x, y);
    const auto was = old.rgba(x, y);
    // Red 0.2 is exactly 51 of 255, so storing it in 8 bits loses nothing and an exact comparison
    // works.
    EXPECT_EQ(now[0], 51.0f / 255.0f);
    EXPECT_EQ(now[1], was[1]);
    EXPECT_EQ(now[2], was[2]);
    EXPECT_EQ(now[3], was[3]);
  }
}

}  // namespace
}  // namespace edit_test
}  // namespace corvanthel_engine
