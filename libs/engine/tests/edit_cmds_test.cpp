// The Edit menu's pixel commands through the dispatch: the shared enabled rules, the clipboard
// (copy, cut, paste offsets, new documents, layer via copy or cut), Merge Visible, the automatic
// corrections' points and gammas, Toggle Last State and the guides; each edit undone and redone
// to the exact document.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "fixture.hpp"
#include "layer/extra_cmds.hpp"
#include "select/edit_cmds.hpp"

namespace corvanthel_engine {
namespace edit_cmds_test {
namespace {

using namespace testing;
using edit_cmds::Histogram;

// Needs an open document. The reference belongs to the version current at the time of the call, so
// call it again after a command instead of keeping the result.
const Document& edit_doc(const Session& s) { return *s.active_doc()->doc; }
// The label of the step the history stands on, which names the latest edit.
std::string edit_last_label(const Session& s) { return s.active_doc()->history.current_label(); }

// Has no layers at all, so a test that needs an active layer must push one before adding the
// document.
Document empty_doc(std::uint32_t w, std::uint32_t h, ColorMode mode = ColorMode::Rgb) {
  return Document("Doc", w, h, mode, SampleType::U8);
}

// The straight RGBA of a layer's pixel.
std::array<float, 4> rgba_at(const Surface& s, std::int32_t x, std::int32_t y) {
  // Copied into a `std::array` so that a whole pixel can be compared in one expectation.
  const auto px = s.rgba(x, y);
  return {px[0], px[1], px[2], px[3]};
}

// The id must name an existing raster layer; both the lookup and `as_raster` are dereferenced
// directly.
const Surface& raster(const Session& s, LayerId id) {
  return *edit_doc(s).layer(id)->content.as_raster();
}
// Needs an active layer, since the optional is dereferenced unchecked.
LayerId active(const Session& s) { return *s.active_doc()->active_layer(); }
// For commands whose result has a `layer` entry, the id of the layer they created.
LayerId id_of(const json::Value& result) { return LayerId{result.find("layer")->as_uint()}; }

// A rectangular selection of coverage `v` over `r`.
Surface selection(const Rect& r, float v = 1.0f) {
  // One grey sample per pixel and no alpha, hence the single value in the fill. Eight bits can't
  // hold 0.5 exactly, so tests with soft coverage compare within 1/255.
  Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  mask.fill_rect(r, std::vector<float>{v});
  return mask;
}

// Swaps in a changed copy of the document through `replace_doc`, keeping the active layer. This
// records no history step, so tests can still count the steps of the command they run, and `undo`
// reverts that command and not the selection. `std::nullopt` removes the selection.
void set_selection(Session& s, std::optional<Surface> sel) {
  auto copy = std::make_shared<Document>(edit_doc(s));
  copy->selection = std::move(sel);
  s.active_doc()->replace_doc(std::move(copy), s.active_doc()->active_layer());
}

// Runs `id`, then checks that undo gives the document before and redo the document after.
json::Value run_undoable(Session& s, std::string_view id, std::string_view params = "null") {
  // Holds on to the old version itself, so it can be compared after the command has put a new one
  // in its place.
  const auto before = s.active_doc()->doc;
  json::Value result = run(s, id, params);
  // A full copy by value, because undo and redo replace the current document before it is
  // compared.
  const Document after = edit_doc(s);
  EXPECT_TRUE(s.undo()) << id;
  EXPECT_EQ(edit_doc(s), *before) << id << " undone";
  // The redo also leaves the session in the state after the command, so callers go on to check the
  // result. The command must record exactly one step, or the single undo would not reach `before`.
  EXPECT_TRUE(s.redo()) << id;
  EXPECT_EQ(edit_doc(s), after) << id << " redone";
  return result;
}

// ---- the shared enabled rules ----

TEST(ExtraRulesTest, ReasonsOfTheSharedRules) {
  Session s;
  for (auto rule : {extra_cmds::has_layer, extra_cmds::has_mask, extra_cmds::has_background,
                    extra_cmds::has_clip_and_selection, extra_cmds::can_reselect, extra_cmds::has_copied_style,
                    extra_cmds::has_group, extra_cmds::has_pixels})
    EXPECT_EQ(rule(s), "no document open");
  // This rule speaks of the clipboard even with no document open, which is what lets a paste start
  // a new document.
  EXPECT_EQ(edit_cmds::has_clip_only(s), "the clipboard is empty");

  s.add_document(small_document(), std::nullopt);  // a Background and "Layer 1", active
  EXPECT_EQ(extra_cmds::has_layer(s), std::nullopt);
  EXPECT_EQ(extra_cmds::has_pixels(s), std::nullopt);
  EXPECT_EQ(extra_cmds::has_mask(s), "the active layer has no layer mask");
  EXPECT_EQ(extra_cmds::has_background(s), std::nullopt);
  EXPECT_EQ(extra_cmds::has_group(s), "the active layer is not a group");
  EXPECT_EQ(extra_cmds::has_copied_style(s), "no layer style has been copied");
  // The clipboard is tested before the selection.
  EXPECT_EQ(extra_cmds::has_clip_and_selection(s), "the clipboard is empty");
  // Filling the clipboard removes the first reason, so the same rule now reports the missing
  // selection.
  run(s, "edit.copy");
  EXPECT_EQ(extra_cmds::has_clip_and_selection(s), "Paste Into needs a selection");
  EXPECT_EQ(edit_cmds::has_clip(s), std::nullopt);
}

// Two rules named `has_pixels` exist with different texts: the one in `extra_cmds` names the kind
// of the layer, the one in `edit_cmds` has a separate reason for smart objects. Mixing them up
// changes the message the user sees.
TEST(ExtraRulesTest, KindLabelsInThePixelRules) {
  Session s;
  Document d = empty_doc(16, 16);
  LayerContent::Smart smart;
  d.layers.push_back(Layer("Smart", LayerContent(std::move(smart))));
  d.layers.push_back(Layer("Group", LayerContent::group()));
  // With no active layer given, the last one pushed becomes active, here the group.
  s.add_document(std::move(d), std::nullopt);
  EXPECT_EQ(extra_cmds::has_pixels(s), "active layer is a Group layer, not a pixel layer");
  EXPECT_EQ(edit_cmds::has_pixels(s), "the active layer has no pixels");
  EXPECT_EQ(extra_cmds::has_group(s), std::nullopt);
  s.active_doc()->select_only(edit_doc(s).layers[0].id);
  EXPECT_EQ(extra_cmds::has_pixels(s), "active layer is a Smart Object layer, not a pixel layer");
  EXPECT_EQ(edit_cmds::has_pixels(s), "the smart object is not directly editable");
  EXPECT_EQ(edit_cmds::has_layer_pixels(s), "the active layer has no pixels");  // no rendered cache
}

// The first row meets all four conditions; each of the others breaks exactly one of them, so a
// dropped condition shows up as a single failing row.
TEST(ExtraRulesTest, BackgroundNeedsBothLocksAndNoClipping) {
  const struct {
    bool transparency, position, clipped, raster;
    bool background;
  } cases[] = {
      {true, true, false, true, true},   {false, true, false, true, false}, {true, false, false, true, false},
      {true, true, true, true, false},   {true, true, false, false, false},
  };
  for (const auto& c : cases) {
    Document d = empty_doc(8, 8);
    // The group has the same name and locks as the pixel layer, so the kind of content is the one
    // thing that differs.
    Layer bottom = c.raster ? pixel_layer("Background", {0, 0, 8, 8}, {1, 1, 1, 1}) : Layer("Background", LayerContent::group());
    bottom.locks.transparency = c.transparency;
    bottom.locks.position = c.position;
    bottom.clipped = c.clipped;
    d.layers.push_back(std::move(bottom));
    EXPECT_EQ(extra_cmds::has_background_layer(d), c.background)
        << c.transparency << c.position << c.clipped << c.raster;
  }
  // The name plays no part.
  Document d = empty_doc(8, 8);
  // Named "Paper" but with both locks, and still accepted.
  Layer named = pixel_layer("Paper", {0, 0, 8, 8}, {1, 1, 1, 1});
  named.locks.transparency = named.locks.position = true;
  d.layers.push_back(std::move(named));
  EXPECT_TRUE(extra_cmds::has_background_layer(d));
}

TEST(ExtraRulesTest, ReselectFindsTheNewestPastSelection) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  EXPECT_EQ(extra_cmds::can_reselect(s), "there is no selection to restore");
  // Two different selections are made so that the target shows which of them is taken.
  run(s, "select.rect", R"({"x":1,"y":1,"width":4,"height":4})");
  run(s, "select.rect", R"({"x":2,"y":2,"width":6,"height":6})");
  // While a selection exists nothing is restored.
  EXPECT_EQ(extra_cmds::can_reselect(s), "there is no selection to restore");
  run(s, "select.deselect");
  ASSERT_EQ(extra_cmds::can_reselect(s), std::nullopt);
  // The command took x, y, width and height, while `Rect` holds edges: 2 + 6 gives 8. The newer
  // selection is the one returned.
  EXPECT_EQ(extra_cmds::reselect_target(s)->content_bounds(), (Rect{2, 2, 8, 8}));
}

// ---- copy, cut and clear ----

TEST(ClipboardTest, CopyKeepsTheCanvasPartAndWeighsBySoftSelections) {
  Session s;
  Document d = empty_doc(40, 30);
  // Spans x from -10 to 20 on a canvas that starts at 0, so its left third lies outside.
  d.layers.push_back(pixel_layer("Wide", {-10, 5, 20, 15}, {0, 0, 1, 1}));
  s.add_document(std::move(d), std::nullopt);
  // The result gives x, y, width and height. Of x -10 to 20 the part from 0 to 20 remains, hence
  // 20 wide, and y 5 to 15 is 10 high.
  EXPECT_EQ(run(s, "edit.copy"), parse(R"({"bounds":[0,5,20,10]})"));
  EXPECT_EQ(s.clipboard->surface.format(), kRgba8);

  set_selection(s, selection({4, 6, 8, 9}, 0.5f));
  EXPECT_EQ(run(s, "edit.copy"), parse(R"({"bounds":[4,6,4,3]})"));
  // Coverage multiplies alpha alone. The blue sample stays 1.0 in the next check because colour is
  // stored straight, not multiplied by alpha.
  EXPECT_NEAR(rgba_at(s.clipboard->surface, 5, 7)[3], 0.5f, 1.0f / 255);
  EXPECT_FLOAT_EQ(rgba_at(s.clipboard->surface, 5, 7)[2], 1.0f);

  // A selection wholly outside the canvas copies nothing and keeps the clipboard.
  const Clipboard kept = *s.clipboard;
  // The canvas is 40 by 30, so a selection starting at 50 misses it entirely. The command must
  // fail before it touches the clipboard.
  set_selection(s, selection({50, 50, 60, 60}));
  EXPECT_EQ(run_error(s, "edit.copy"), "Could not copy: the selected area is empty");
  EXPECT_EQ(s.clipboard->bounds, kept.bounds);
  EXPECT_EQ(s.clipboard->surface, kept.surface);
  // Copy records nothing.
  EXPECT_EQ(s.active_doc()->history.past().size(), 0u);
}

// Pixels of an Indexed document are stored as Rgb and those of a Duotone one as Grayscale. The
// merged copy has to use the stored mode, or its samples would not match those of the layers.
TEST(ClipboardTest, CopyMergedUsesTheLayerPixelFormat) {
  const struct {
    ColorMode mode;
    ColorMode stored;
  } cases[] = {{ColorMode::Indexed, ColorMode::Rgb},
               {ColorMode::Duotone, ColorMode::Grayscale},
               {ColorMode::Rgb, ColorMode::Rgb}};
  for (const auto& c : cases) {
    Session s;
    Document d = empty_doc(16, 16, c.mode);
    const PixelFormat format{c.stored, SampleType::U8, true};
    Surface px(format);
    // The number of samples follows the format, four for Rgb with alpha and two for Grayscale with
    // alpha, so one fill serves all the rows.
    px.fill_rect({2, 2, 6, 6}, std::vector<float>(format.samples_per_pixel(), 1.0f));
    d.layers.push_back(Layer("L", LayerContent::raster(std::move(px))));
    s.add_document(std::move(d), std::nullopt);
    EXPECT_EQ(run(s, "edit.copyMerged"), parse(R"({"bounds":[2,2,4,4]})"));
    EXPECT_EQ(s.clipboard->surface.format(), format);
  }
}

// A Background has to stay opaque, so the pixels cut from it are replaced by the tool's background
// colour instead of becoming transparent.
TEST(ClipboardTest, CutOnTheBackgroundPaintsTheBackgroundColour) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  run(s, "tools.setColors", R"({"background":"#00ff00"})");
  const LayerId background = edit_doc(s).layers[0].id;
  s.active_doc()->select_only(background);
  // Covers just a corner, so (3, 3) lies inside and turns green while (9, 9) lies outside and
  // stays white.
  set_selection(s, selection({0, 0, 8, 8}));
  const json::Value result = run_undoable(s, "edit.cut");
  EXPECT_EQ(result, parse(R"({"bounds":[0,0,8,8]})"));
  EXPECT_EQ(edit_last_label(s), "Cut Pixels");
  EXPECT_EQ(rgba_at(raster(s, background), 3, 3), (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(rgba_at(raster(s, background), 9, 9), (std::array<float, 4>{1, 1, 1, 1}));
  // The clipboard holds the white pixels that were there; the selection is kept.
  EXPECT_EQ(rgba_at(s.clipboard->surface, 3, 3), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_TRUE(edit_doc(s).selection.has_value());
}

TEST(ClipboardTest, ClearMakesAnOrdinaryLayerTransparentAndReachesBeyondTheCanvas) {
  Session s;
  Document d = empty_doc(20, 20);
  d.layers.push_back(pixel_layer("L", {-10, 0, 20, 20}, {1, 0, 0, 1}));
  s.add_document(std::move(d), std::nullopt);
  const LayerId l = active(s);
  // With no selection the canvas is the area to clear. The layer runs from x -10 to 20, so the
  // strip from -10 to 0 survives.
  run_undoable(s, "edit.clear");
  EXPECT_EQ(raster(s, l).content_bounds(), (Rect{-10, 0, 0, 20}));  // the canvas part is cleared
  EXPECT_EQ(edit_last_label(s), "Clear");
  s.undo();
  // A selection moved partly beyond the canvas: Clear clears beyond it too, Cut stops at it.
  set_selection(s, selection({-5, 0, 5, 20}));
  run(s, "edit.clear");
  // The bounds don't change, because the cleared band lies between pixels that remain on both
  // sides. That is why the next checks read single pixels: -3 is in the band, -7 is left of it.
  EXPECT_EQ(raster(s, l).content_bounds(), (Rect{-10, 0, 20, 20}));
  EXPECT_EQ(rgba_at(raster(s, l), -3, 4)[3], 0.0f);
  EXPECT_EQ(rgba_at(raster(s, l), -7, 4)[3], 1.0f);
  s.undo();
  // Cut takes away what it copies, and copying stops at the canvas: (-3, 4) keeps its pixel while
  // (3, 4) loses it.
  run(s, "edit.cut");
  EXPECT_EQ(rgba_at(raster(s, l), -3, 4)[3], 1.0f);
  EXPECT_EQ(rgba_at(raster(s, l), 3, 4)[3], 0.0f);
}

// ---- paste ----

TEST(ClipboardTest, PasteOffsets) {
  const struct {
    Rect bounds;
    std::uint32_t w, h;
    const char* params;
    std::int32_t dx, dy;
  } cases[] = {
      {{10, 20, 110, 70}, 400, 300, "{}", 0, 0},                       // inside: kept
      {{10, 20, 110, 70}, 80, 60, "{}", -20, -15},                     // (40, 30) against (60, 45)
      {{10, 20, 110, 70}, 400, 300, R"({"center":[200.5,100]})", 141, 55},  // 140.5 away from zero
      {{0, 0, 101, 51}, 50, 50, "{}", -26, -1},                        // −25.5 and −0.5
      {{10, 20, 110, 70}, 400, 300, R"({"center":null})", 140, 105},   // the canvas centre
      {{10, 20, 110, 70}, 400, 300, R"({"center":7})", 140, 105},
      {{10, 20, 110, 70}, 400, 300, R"({"center":[7]})", 140, 105},
      {{10, 20, 110, 70}, 400, 300, R"({"center":["a",45]})", -60, 0},  // a non-number is 0
      {{10, 20, 110, 70}, 400, 300, R"({"center":[3000000000,-3000000000]})", INT32_MAX, INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    s.add_document(empty_doc(c.w, c.h), std::nullopt);
    Surface clip(kRgba8);
    clip.fill_rect(c.bounds, std::vector<float>{1, 0, 0, 1});
    // Set directly, so the clip's position doesn't depend on any document or on what copying would
    // trim.
    s.clipboard = Clipboard{c.bounds, clip};
    const json::Value result = run_undoable(s, "edit.paste", c.params);
    EXPECT_EQ(*result.find("offset"), parse(fmt::format("[{},{}]", c.dx, c.dy)));
    EXPECT_EQ(edit_last_label(s), "Paste");
    const LayerId pasted = id_of(result);
    // The new layer becomes the active one, so that a following command acts on what was pasted.
    EXPECT_EQ(active(s), pasted);
    EXPECT_EQ(edit_doc(s).layer(pasted)->name, "Layer 1");
    // Moving the bounds by the largest 32-bit value would overflow: 10 + 2147483647 has no 32-bit
    // result. For that row just the reported offset is compared.
    if (c.dx != INT32_MAX) {
      EXPECT_EQ(raster(s, pasted).content_bounds(), c.bounds.translate(c.dx, c.dy));
    }
  }
}

// Paste in Place reports a zero offset, and the selection present at the time is gone afterwards.
TEST(ClipboardTest, PasteInPlaceKeepsThePositionAndPasteDropsTheSelection) {
  Session s;
  Document d = small_document(300, 300);
  d.layers.push_back(pixel_layer("Tile", {0, 0, 260, 256}, {0, 0, 1, 1}));
  s.add_document(std::move(d), std::nullopt);
  const LayerId source = active(s);
  run(s, "edit.copy");
  // Set after the copy, so it doesn't trim the clip and serves purely to show that pasting drops
  // it.
  set_selection(s, selection({0, 0, 2, 2}));
  const json::Value result = run(s, "edit.pasteSpecial.pasteInPlace");
  EXPECT_EQ(*result.find("offset"), parse("[0,0]"));
  EXPECT_FALSE(edit_doc(s).selection.has_value());
  // Directly above the active layer, sharing its tiles.
  EXPECT_EQ(edit_doc(s).layers[3].id, id_of(result));
  EXPECT_EQ(raster(s, id_of(result)).content_bounds(), (Rect{0, 0, 260, 256}));
  EXPECT_EQ(raster(s, id_of(result)).tiles().begin()->second, raster(s, source).tiles().begin()->second);
}

// Both commands build a document from the clipboard when none is open, and `edit.paste` does so
// with the same result as `file.newFromClipboard`.
TEST(ClipboardTest, NewFromClipboardAndPasteWithoutADocument) {
  Session s;
  EXPECT_EQ(run_error(s, "edit.paste"), "command `edit.paste` is not available right now: the clipboard is empty");
  Surface clip(kRgba8);
  // Placed away from the origin on purpose. The size comes from the edges, 130 - 30 = 100 by 90 -
  // 40 = 50, and the pixels must be moved to (0, 0) to fall on the new canvas.
  clip.fill_rect({30, 40, 130, 90}, std::vector<float>{0, 0, 1, 1});
  s.clipboard = Clipboard{{30, 40, 130, 90}, clip};
  EXPECT_EQ(run(s, "file.newFromClipboard"), parse(R"({"document":0,"height":50,"width":100})"));
  EXPECT_EQ(edit_doc(s).name, "Untitled");
  ASSERT_EQ(edit_doc(s).layers.size(), 1u);
  EXPECT_EQ(edit_doc(s).layers[0].name, "Layer 1");
  EXPECT_EQ(edit_doc(s).layers[0].content.as_raster()->content_bounds(), (Rect{0, 0, 100, 50}));
  EXPECT_TRUE(s.active_doc()->history.past().empty());
  // Leaves no document open while the clipboard stays filled, so the next paste has to create one.
  s.close(0);
  EXPECT_EQ(run(s, "edit.paste"), parse(R"({"document":0,"height":50,"width":100})"));
  // Empties the bounds but leaves the surface filled: the size is taken from the bounds, and a
  // document without size is refused.
  s.clipboard->bounds = Rect{};
  EXPECT_EQ(run_error(s, "file.newFromClipboard"), "the clipboard image has no size");
}

// ---- layer via copy and cut ----

TEST(ClipboardTest, LayerViaCopyWithoutASelectionDuplicatesWhole) {
  Session s;
  Document d = small_document();
  Layer g("Group", LayerContent::group(corvanthel_doc::LayerList({pixel_layer("Inner", {0, 0, 2, 2}, {1, 1, 1, 1})})));
  d.layers.push_back(std::move(g));
  s.add_document(std::move(d), std::nullopt);
  const LayerId group = active(s);
  const json::Value result = run_undoable(s, "layer.new.layerViaCopy");
  EXPECT_EQ(edit_last_label(s), "Layer Via Copy");
  const Layer& copy = *edit_doc(s).layer(id_of(result));
  EXPECT_EQ(copy.name, "Group copy");
  // The children need new ids too. Layers are looked up by id across the document, so a repeated
  // id would make the lookup ambiguous.
  EXPECT_NE(copy.content.as_group()->children[0].id,
            edit_doc(s).layer(group)->content.as_group()->children[0].id);
  EXPECT_EQ(edit_doc(s).layers[3].id, copy.id);

  // On the Background the copy has no locks.
  s.active_doc()->select_only(edit_doc(s).layers[0].id);
  // Copying the locks as well would give a second layer that looks like a Background. The
  // duplicate goes to index 1, right above its source.
  const LayerId plain = id_of(run(s, "layer.new.layerViaCopy"));
  EXPECT_EQ(edit_doc(s).layer(plain)->name, "Background copy");
  EXPECT_EQ(edit_doc(s).layer(plain)->locks, corvanthel_doc::Locks{});
  EXPECT_EQ(edit_doc(s).layers[1].id, plain);
}

// The selected pixels move from the source to a new layer in one step, so a single undo has to
// restore both layers.
TEST(ClipboardTest, LayerViaCutLiftsTheSelectionIntoANewLayer) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  const LayerId source = active(s);
  set_selection(s, selection({4, 4, 8, 8}));
  const json::Value result = run_undoable(s, "layer.new.layerViaCut");
  EXPECT_EQ(edit_last_label(s), "Layer Via Cut");
  EXPECT_EQ(raster(s, id_of(result)).content_bounds(), (Rect{4, 4, 8, 8}));
  EXPECT_EQ(rgba_at(raster(s, source), 5, 5)[3], 0.0f);
  // Cutting the 4 by 4 corner leaves an L shape that still touches all four edges, so the bounds
  // stay (4, 4, 12, 12) although (5, 5) is empty.
  EXPECT_EQ(raster(s, source).content_bounds(), (Rect{4, 4, 12, 12}));
  // "Layer 1" is in use, so the new layer takes the next number.
  EXPECT_EQ(edit_doc(s).layer(id_of(result))->name, "Layer 2");
  // Unlike a paste, this command keeps the selection.
  EXPECT_TRUE(edit_doc(s).selection.has_value());

  // The source has pixels up to 12 in both directions, so this area holds nothing to lift.
  set_selection(s, selection({20, 20, 30, 30}));
  EXPECT_EQ(run_error(s, "layer.new.layerViaCopy"), "Could not complete the command: the selected area is empty");
}

// A smart object shows rendered pixels that can be copied but not erased, so Layer via Copy works
// on them and Layer via Cut does not.
TEST(ClipboardTest, LayerViaCutOnRenderedPixelsChangesNothing) {
  Session s;
  Document d = empty_doc(16, 16);
  LayerContent::Smart smart;
  Surface cache(kRgba8);
  cache.fill_rect({0, 0, 8, 8}, std::vector<float>{1, 0, 0, 1});
  smart.cache = cache;
  d.layers.push_back(Layer("Smart", LayerContent(std::move(smart))));
  s.add_document(std::move(d), std::nullopt);
  const auto before = s.active_doc()->doc;
  // The rule refuses; run anyway, the clearing fails and nothing changes.
  EXPECT_EQ(run_error(s, "layer.new.layerViaCut"),
            "command `layer.new.layerViaCut` is not available right now: the smart object is not directly editable");
  // Calls the function directly, past the rule that dispatch checks first. It must report the
  // failed clearing itself and not leave the copied half behind as a new layer.
  EXPECT_EQ(error_text(edit_cmds::layer_via(s, RunCtx{}, true)), "the active layer has no pixels");
  // Compares the pointers and not the contents: the session still holds the very same document, so
  // no new version was put in.
  EXPECT_EQ(s.active_doc()->doc, before);
  // Layer via Copy with a selection copies the rendered pixels into a pixel layer.
  set_selection(s, selection({0, 0, 4, 4}));
  const json::Value copied = run(s, "layer.new.layerViaCopy");
  EXPECT_EQ(raster(s, id_of(copied)).content_bounds(), (Rect{0, 0, 4, 4}));
}

// ---- Merge Visible ----

std::string names(const Document& d) {
  std::string out;
  for (const Layer& l : d.layers) out += l.name + (l.visible ? "" : "(hidden)") + (l.content.as_raster() ? "" : "*") + " ";
  return out;
}

// The merged layer takes the place and name of the lowest visible layer, and hidden layers stay in
// the list untouched.
TEST(MergeVisibleTest, HiddenLayersKeepTheirPlaces) {
  Session s;
  Document d = empty_doc(16, 16);
  d.layers.push_back(pixel_layer("A", {0, 0, 4, 4}, {1, 0, 0, 1}));
  d.layers.push_back(pixel_layer("B", {0, 0, 16, 16}, {0, 1, 0, 1}));
  d.layers.push_back(pixel_layer("C", {8, 8, 12, 12}, {0, 0, 1, 0.5f}));
  d.layers.mut(1).visible = false;
  d.layers.mut(0).opacity = 0.5f;
  s.add_document(std::move(d), std::nullopt);
  EXPECT_EQ(run_undoable(s, "layer.mergeVisible"), json::Value{});
  EXPECT_EQ(names(edit_doc(s)), "A B(hidden) ");
  EXPECT_EQ(edit_last_label(s), "Merge Visible");
  const Layer& merged = edit_doc(s).layers[0];
  EXPECT_EQ(active(s), merged.id);
  EXPECT_EQ(merged.opacity, 1.0f);  // applied once, inside the composite
  // A is opaque with a layer opacity of 0.5, so its share is 0.5. If the result kept that opacity
  // as well, it would show at 0.25.
  EXPECT_NEAR(rgba_at(*merged.content.as_raster(), 1, 1)[3], 0.5f, 1.0f / 255);
  // C has the same value for another reason: its pixels have alpha 0.5 and its layer opacity is 1.
  EXPECT_NEAR(rgba_at(*merged.content.as_raster(), 9, 9)[3], 0.5f, 1.0f / 255);
  // The hidden B covers this point and A and C don't, so an empty pixel shows that B was left out.
  EXPECT_EQ(rgba_at(*merged.content.as_raster(), 6, 6)[3], 0.0f);
}

TEST(MergeVisibleTest, OntoTheBackgroundTheResultIsOpaqueAndStaysTheBackground) {
  Session s;
  Document d = small_document(16, 16);
  // Half opacity would let transparency through if the result were not flattened onto the
  // Background below it.
  d.layers.mut(1).opacity = 0.5f;
  s.add_document(std::move(d), std::nullopt);
  run(s, "layer.mergeVisible");
  ASSERT_EQ(edit_doc(s).layers.size(), 1u);
  EXPECT_TRUE(extra_cmds::has_background_layer(edit_doc(s)));
  EXPECT_EQ(edit_doc(s).layers[0].name, "Background");
  EXPECT_EQ(rgba_at(*edit_doc(s).layers[0].content.as_raster(), 5, 5)[3], 1.0f);

  // A hidden Background stays; the merged layer above it keeps its transparency.
  Session t;
  Document e = small_document(16, 16);
  // With the Background hidden, the lowest visible layer is "Layer 1", so the result takes that
  // name and gets no locks.
  e.layers.mut(0).visible = false;
  e.layers.push_back(pixel_layer("Top", {0, 0, 2, 2}, {0, 0, 1, 1}));
  t.add_document(std::move(e), std::nullopt);
  run(t, "layer.mergeVisible");
  EXPECT_EQ(names(edit_doc(t)), "Background(hidden) Layer 1 ");
  EXPECT_FALSE(edit_doc(t).layers[1].locks.transparency);
  // Neither of the merged layers reaches (14, 14), so it must stay empty and not be filled as on a
  // Background.
  EXPECT_EQ(rgba_at(*edit_doc(t).layers[1].content.as_raster(), 14, 14)[3], 0.0f);
}

// One visible layer has nothing to merge with, but a single group counts as enough because its
// contents are combined into one pixel layer.
TEST(MergeVisibleTest, ASingleGroupMergesAndASingleLayerIsRefused) {
  Session s;
  Document d = empty_doc(8, 8);
  d.layers.push_back(pixel_layer("Alone", {0, 0, 4, 4}, {1, 0, 0, 1}));
  s.add_document(std::move(d), std::nullopt);
  // The message has no "not available right now" prefix, so the refusal comes from running the
  // command and not from its enabled rule, and it must leave the history empty.
  EXPECT_EQ(run_error(s, "layer.mergeVisible"), "there are not enough visible layers to merge");
  EXPECT_TRUE(s.active_doc()->history.past().empty());

  Session t;
  Document e = empty_doc(8, 8);
  e.layers.push_back(Layer("Folder", LayerContent::group(corvanthel_doc::LayerList({pixel_layer("In", {0, 0, 4, 4}, {1, 0, 0, 1})}))));
  t.add_document(std::move(e), std::nullopt);
  run(t, "layer.mergeVisible");
  EXPECT_EQ(names(edit_doc(t)), "Folder ");
}

// ---- Auto Tone, Auto Contrast, Auto Color ----

TEST(AutoLevelsTest, SamplingStepGrowsWithTheSquareRootOfTheArea) {
  const struct {
    std::uint64_t area;
    std::int32_t step;
  } cases[] = {{0, 1}, {4000ull * 2000, 1}, {7999999, 1}, {4000ull * 4000, 2}, {10000ull * 10000, 5}, {35999999, 2}, {36000000, 3}};
  for (const auto& c : cases) EXPECT_EQ(edit_cmds::sample_step(c.area), c.step) << c.area;
}

// The points are the first levels, from below and from above, at which the running count exceeds
// the threshold. In the row with 4000 entries, level 0 adds 1, which is not above 4, and level 10
// brings it to 2000, so black is 10; from the top, 250 is found the same way.
TEST(AutoLevelsTest, BlackAndWhitePoints) {
  // Builds a histogram from pairs of level and count, with the other levels at zero.
  const auto hist = [](std::initializer_list<std::pair<int, std::uint64_t>> bins) {
    Histogram h{};
    for (auto [level, count] : bins) h[static_cast<std::size_t>(level)] = count;
    return h;
  };
  const struct {
    Histogram h;
    int black, white;
  } cases[] = {
      {hist({}), 0, 255},
      {hist({{128, 50}}), 128, 129},          // one level: white is black + 1
      {hist({{255, 50}}), 254, 255},          // nothing up to 253
      {hist({{254, 50}}), 254, 255},
      {hist({{10, 5}, {200, 5}}), 10, 200},   // under 1000 counts nothing is clipped
      {hist({{0, 1}, {10, 1999}, {250, 1999}, {255, 1}}), 10, 250},  // threshold 4: the extremes go
      {hist({{0, 5}, {10, 1995}, {255, 5}}), 0, 255},  // 5 counts exceed the threshold 4
  };
  // White is at least one level above black, and black goes no higher than 254, so later divisions
  // by white - black don't meet zero.
  for (const auto& c : cases) {
    const auto [black, white] = edit_cmds::black_white(c.h);
    EXPECT_FLOAT_EQ(black, c.black / 255.0f);
    EXPECT_FLOAT_EQ(white, c.white / 255.0f);
  }
}

// Tone finds points for each channel separately, contrast uses one pair for all three, and color
// adds a gamma per channel to the separate points.
TEST(AutoLevelsTest, ModesShareOrSplitThePointsAndColorSetsGammas) {
  std::array<Histogram, 3> h{};
  h[0][50] = 1000;   // red at 50
  h[1][100] = 1000;  // green at 100
  h[2][20] = 500;    // blue from 20 to 220
  h[2][220] = 500;
  const auto tone = edit_cmds::auto_levels(h, "tone");
  // Red and green each have a single level, so white is black + 1, which is why green's white is
  // 101. Blue has two levels and uses both, 20 and 220.
  EXPECT_FLOAT_EQ(tone.per_channel[0].in_black, 50 / 255.0f);
  EXPECT_FLOAT_EQ(tone.per_channel[1].in_white, 101 / 255.0f);
  EXPECT_FLOAT_EQ(tone.per_channel[2].in_white, 220 / 255.0f);
  // The corrections live in the channels alone; a changed master would apply on top of them.
  EXPECT_EQ(tone.master, corvanthel_doc::adjust::LevelsChannel::identity());
  // Unknown words behave as "tone".
  EXPECT_EQ(edit_cmds::auto_levels(h, "Contrast"), tone);
  // Contrast: 3000 entries, threshold 3; the points of the whole.
  const auto contrast = edit_cmds::auto_levels(h, "contrast");
  // Equal points move the three channels alike, which changes contrast without shifting their
  // balance.
  for (const auto& c : contrast.per_channel) {
    EXPECT_FLOAT_EQ(c.in_black, 20 / 255.0f);
    EXPECT_FLOAT_EQ(c.in_white, 220 / 255.0f);
    EXPECT_EQ(c.gamma, 1.0f);
  }
  // Color: medians 50, 100 and 20 (of blue: 2 × 500 ≥ 1000 at 20); target their mean.
  const auto color = edit_cmds::auto_levels(h, "color");
  // The mean of the medians: 170 / 3, about 56.7 of 255. Each channel's gamma should bring its own
  // median to this value.
  const float target = (50 + 100 + 20) / 255.0f / 3.0f;
  // Recomputes the expected gamma independently. Median and target are placed within the channel's
  // range and held to 0.02 to 0.98, so neither logarithm is infinite and the divisor is not zero.
  // For blue the median equals black, so n is 0.02, q is 36.7 / 200 = 0.183, and the gamma is
  // about 2.3.
  const auto gamma = [&](float b, float w, float m) {
    const float range = std::max(w - b, 0.001f);
    const float n = std::clamp((m - b) / range, 0.02f, 0.98f);
    const float q = std::clamp((target - b) / range, 0.02f, 0.98f);
    return std::clamp(std::log(n) / std::log(q), 0.1f, 9.99f);
  };
  EXPECT_FLOAT_EQ(color.per_channel[2].gamma, gamma(20 / 255.0f, 220 / 255.0f, 20 / 255.0f));
  // Red's range is a single level, so the target falls far past white and q is held at 0.98. The
  // quotient is then about 194, which the upper limit turns into 9.99.
  EXPECT_FLOAT_EQ(color.per_channel[0].gamma, gamma(50 / 255.0f, 51 / 255.0f, 50 / 255.0f));
  // Equal medians give gamma 1; empty histograms give the identity.
  std::array<Histogram, 3> same{};
  // All three channels have their median at 30, so the target equals it, both logarithms are the
  // same and their quotient is 1.
  for (auto& c : same) c[128] = 10, c[30] = 10;
  for (const auto& c : edit_cmds::auto_levels(same, "color").per_channel) EXPECT_FLOAT_EQ(c.gamma, 1.0f);
  // Without any samples there are no points to find, so the channels must come out unchanged.
  for (const auto& c : edit_cmds::auto_levels({}, "color").per_channel)
    EXPECT_EQ(c, corvanthel_doc::adjust::LevelsChannel::identity());
}

TEST(AutoLevelsTest, AutoToneStretchesTheLayerAsOneStep) {
  Session s;
  Document d = empty_doc(16, 16);
  Layer l = pixel_layer("L", {0, 0, 8, 16}, {64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1});
  // The right half gets 192 beside 64 on the left, two greys that a stretch must send to 0 and 1.
  // The channels are equal, so Auto Color adds no gamma and all three commands give the same
  // pixels.
  l.content.as_raster()->fill_rect({8, 0, 16, 16}, std::vector<float>{192 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1});
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d), std::nullopt);
  const LayerId id = active(s);
  for (const char* cmd : {"image.autoTone", "image.autoContrast", "image.autoColor"}) {
    EXPECT_EQ(run_undoable(s, cmd), json::Value{});
    EXPECT_NEAR(rgba_at(raster(s, id), 2, 2)[0], 0.0f, 1e-6) << cmd;
    EXPECT_NEAR(rgba_at(raster(s, id), 12, 2)[0], 1.0f, 1e-6) << cmd;
    // `run_undoable` ends in the redone state, so this brings back the greys; otherwise the next
    // command would start from a layer that is already stretched.
    s.undo();
  }
  run(s, "image.autoColor");
  EXPECT_EQ(edit_last_label(s), "Auto Color");
  // An empty layer records an identity step.
  run(s, "layer.new.layer");
  const auto steps = s.active_doc()->history.past().size();
  run(s, "image.autoTone");
  // The step is recorded although no pixel changes, so each run of the command answers to one
  // undo.
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
}

// ---- Toggle Last State and the guides ----

TEST(ToggleLastStateTest, UndoesThenRedoes) {
  Session s;
  s.add_document(small_document(), std::nullopt);
  // No edit has been made yet, so there is nothing to undo or redo.
  EXPECT_EQ(run(s, "edit.toggleLastState"), json::Value(false));
  const auto before = s.active_doc()->doc;
  run(s, "view.newGuide", R"({"position":5})");
  const auto after = s.active_doc()->doc;
  EXPECT_EQ(run(s, "edit.toggleLastState"), json::Value(true));
  // Compares pointers: the history hands back the stored version itself and not an equal rebuild.
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_EQ(run(s, "edit.toggleLastState"), json::Value(true));
  EXPECT_EQ(s.active_doc()->doc, after);
  EXPECT_EQ(run(s, "edit.toggleLastState"), json::Value(true));
  EXPECT_EQ(s.active_doc()->doc, before);
}

// Any orientation other than the exact text "vertical" means horizontal, so "Vertical" and 5 act
// on the horizontal list. An index must be a JSON integer inside the list: 1.0, -1 and 3 all give
// "no such guide". `view.clearGuides` pays no heed to the orientation and empties both lists.
TEST(GuideTest, AddMoveDeleteAndClear) {
  const struct {
    const char* id;
    const char* params;
    const char* error;  // empty: success
    std::vector<float> horizontal, vertical;
  } cases[] = {
      {"view.newGuide", R"({"orientation":"vertical","position":7.5})", "", {10, 20, 30}, {1, 7.5f}},
      {"view.newGuide", R"({"orientation":"Vertical","position":40})", "", {10, 20, 30, 40}, {1}},
      {"view.newGuide", R"({"orientation":5,"position":40})", "", {10, 20, 30, 40}, {1}},
      {"view.newGuide", R"({"position":"40"})", "missing `position`", {10, 20, 30}, {1}},
      {"view.moveGuide", R"({"index":1,"position":25})", "", {10, 25, 30}, {1}},
      {"view.moveGuide", R"({"index":1.0,"position":25})", "no such guide", {10, 20, 30}, {1}},
      {"view.moveGuide", R"({"index":3,"position":25})", "no such guide", {10, 20, 30}, {1}},
      {"view.moveGuide", R"({"index":-1,"position":25})", "no such guide", {10, 20, 30}, {1}},
      {"view.moveGuide", R"({"index":0})", "missing `position`", {10, 20, 30}, {1}},
      {"view.deleteGuide", R"({"index":0})", "", {20, 30}, {1}},
      {"view.deleteGuide", R"({"orientation":"vertical","index":0})", "", {10, 20, 30}, {}},
      {"view.deleteGuide", R"({"orientation":"vertical","index":1})", "no such guide", {10, 20, 30}, {1}},
      {"view.clearGuides", R"({"orientation":"vertical"})", "", {}, {}},
  };
  // Pairs each command with its history label, so the rows above don't have to repeat it.
  const char* labels[][2] = {{"view.newGuide", "New Guide"},
                             {"view.moveGuide", "Move Guide"},
                             {"view.deleteGuide", "Delete Guide"},
                             {"view.clearGuides", "Clear Guides"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    Session s;
    Document d = small_document();
    d.guides.horizontal = {10, 20, 30};
    d.guides.vertical = {1};
    s.add_document(std::move(d), std::nullopt);
    // An empty text has the terminator as its first character, so this is false for the rows that
    // should succeed.
    if (*c.error) {
      EXPECT_EQ(run_error(s, c.id, c.params), c.error);
      EXPECT_TRUE(s.active_doc()->history.past().empty());
    } else {
      run_undoable(s, c.id, c.params);
      for (const auto& l : labels)
        if (std::string_view(l[0]) == c.id) {
          EXPECT_EQ(edit_last_label(s), l[1]);
        }
    }
    // Checked for both outcomes: a success is compared after its undo and redo, and a failure must
    // leave the starting guides in place.
    EXPECT_EQ(edit_doc(s).guides.horizontal, c.horizontal);
    EXPECT_EQ(edit_doc(s).guides.vertical, c.vertical);
  }
  // Clearing with no guides still records its step.
  Session s;
  s.add_document(empty_doc(4, 4), std::nullopt);
  // One step even though both lists were empty already.
  run(s, "view.clearGuides");
  EXPECT_EQ(edit_last_label(s), "Clear Guides");
}

// ---- Transform Again's parameters ----

TEST(TransformAgainTest, ParametersFromTheNewestTransform) {
  // In the row with the shift, `quad` is `rect` moved 100 to the right. Applied to the bounds
  // (100, 0, 200, 100) it gives corners from 200 to 300. The one-number `matrix` there is ignored,
  // and a quad whose corners coincide can't be repeated.
  const struct {
    const char* last;  // the journaled "edit.transform" parameters, or null for none
    const char* result;  // the parameters, or the error
    bool ok;
  } cases[] = {
      {nullptr, "there is no transform to repeat", false},
      {R"({"matrix":[1,0,0,1,5,0]})", R"({"interpolation":"bicubic","matrix":[1,0,0,1,5,0]})", true},
      {R"({"matrix":[2,0,0,2,0,0],"interpolation":"nearest","rect":[0,0,1,1]})",
       R"({"interpolation":"nearest","matrix":[2,0,0,2,0,0]})", true},
      {R"({"interpolation":7})", "the last transform can't be repeated", false},
      // A shift by 100 to the right, repeated from the layer's bounds (100, 0, 200, 100).
      {R"({"rect":[0,0,100,100],"quad":[[100,0],[200,0],[200,100],[100,100]],"layer":3,"matrix":[1]})",
       R"({"interpolation":"bicubic","quad":[[200.0,0.0],[300.0,0.0],[300.0,100.0],[200.0,100.0]],"rect":[100.0,0.0,200.0,100.0]})",
       true},
      {R"({"rect":[0,0,100,100],"quad":[[100,0],[200,0],[200,100],100]})", "the last transform can't be repeated", false},
      {R"({"rect":[0,"0",100,100],"quad":[[100,0],[200,0],[200,100],[100,100]]})",
       "the last transform can't be repeated", false},
      {R"({"rect":[0,0,100,100],"quad":[[0,0],[0,0],[0,0],[0,0]]})", "the last transform can't be repeated", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last ? c.last : "none");
    Session s;
    Document d = empty_doc(300, 120);
    // These bounds differ from the `rect` in the rows, so a result built from the old rectangle
    // would not match.
    d.layers.push_back(pixel_layer("L", {100, 0, 200, 100}, {1, 0, 0, 1}));
    s.add_document(std::move(d), std::nullopt);
    // An older transform that must not be chosen: a search from the front of the journal would
    // return its factor of 9.
    s.journal.emplace_back("edit.transform", parse(R"({"matrix":[9,0,0,9,0,0]})"));
    if (c.last) s.journal.emplace_back("edit.transform", parse(c.last));
    else s.journal.clear();
    s.journal.emplace_back("view.newGuide", parse("{}"));  // later entries of other commands
    const auto r = edit_cmds::transform_again_params(s);
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << error_text(r);
      EXPECT_EQ(*r, parse(c.result));
    } else {
      EXPECT_EQ(error_text(r), c.result);
    }
  }
  // A layer with nothing to transform.
  Session s;
  s.add_document(empty_doc(50, 50), std::nullopt);
  run(s, "layer.new.layer");
  // The stored transform is well formed, but the new layer has no pixels and so no bounds to apply
  // it to. The error differs from that of an unusable transform.
  s.journal.emplace_back("edit.transform", parse(R"({"rect":[0,0,10,10],"quad":[[0,0],[10,0],[10,10],[0,10]]})"));
  EXPECT_EQ(error_text(edit_cmds::transform_again_params(s)), "nothing to transform");
}

}  // namespace
}  // namespace edit_cmds_test
}  // namespace corvanthel_engine
