// Stroke, the fixed transforms, Paste Into and Paste Outside, Reselect and Reveal All, each
// through the dispatch.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace extra_edit_cmds_test {
namespace {

using namespace testing;

// A session with one w × h RGB document holding one pixel layer "L" whose pixels over `r` are
// `rgba`; "L" is active.
Session one_layer(std::uint32_t w, std::uint32_t h, const Rect& r, std::vector<float> rgba) {
  // An empty `r` with no colour values, as many tests pass, gives a layer without any pixels.
  return holding(w, h, {pixel_layer("L", r, std::move(rgba))});
}

// Reads the last layer of the list, whichever layer is active, and that layer must hold pixels
// because the raster pointer is dereferenced unchecked. The reference points into the current
// document, so a test that compares across a command copies the surface first.
const Surface& pixels_of(const Session& s) { return *current(s).layers.back().content.as_raster(); }
corvanthel_raster::Rgba at(const Session& s, std::int32_t x, std::int32_t y) {
  return pixels_of(s).rgba(x, y);
}

// Turns corners into position and size: (10, 10)–(30, 50) is sent as x 10, y 10, width 20, height
// 40. The right and bottom edges are therefore exclusive.
void select_rect(Session& s, const Rect& r) {
  run(s, "select.rect",
      fmt::format(R"({{"x":{},"y":{},"width":{},"height":{}}})", r.x0, r.y0, r.x1 - r.x0,
                  r.y1 - r.y0));
}

// The parameters of the newest journal entry of `id`.
json::Value journaled(const Session& s, std::string_view id) {
  // Walks backwards so that the latest dispatch wins. Commands built on another command, such as
  // Paste Into on `edit.paste`, journal the inner one under its own id, which is how the tests see
  // what was passed on.
  for (auto it = s.journal.rbegin(); it != s.journal.rend(); ++it)
    if (it->first == id) return it->second;
  // Marks the test as failed but lets it go on, so the caller gets an empty value whose members
  // cannot be found.
  ADD_FAILURE() << id << " was not dispatched";
  return {};
}

// ---- Stroke ----

// An inside stroke of the selection (50, 50)–(650, 650) on a transparent layer paints the pixels
// whose distance to the first pixel outside is at most the width: on row 300, x from 50 to
// 50 + width − 1.
TEST(StrokeTest, WidthIsClampedAndReadLeniently) {
  // Widths below 1 become 1 and 900 becomes 250; a number given as a string is not parsed and also
  // ends as 1. The selection has to be this large for the 250 case: row 300 lies 251 rows from the
  // first unselected row, 49, so the stroke along the top edge stops at row 299 and cannot paint
  // the pixels checked here.
  const struct {
    std::string_view width;
    std::int32_t expected;
  } cases[] = {{"0", 1}, {"-5", 1}, {"0.2", 1}, {"900", 250}, {R"("10")", 1}, {"12", 12}};
  for (const auto& c : cases) {
    Session s = one_layer(700, 700, {}, {});
    select_rect(s, {50, 50, 650, 650});
    run(s, "edit.stroke",
        fmt::format(R"({{"width":{},"location":"inside","color":"#ff0000"}})", c.width));
    EXPECT_FLOAT_EQ(at(s, 50, 300)[3], 1.0f) << c.width;
    // For width 12 the last painted pixel is x = 61, which is 12 away from the unselected x = 49.
    // The next check looks at x = 63 and leaves x = 62 open.
    EXPECT_FLOAT_EQ(at(s, 50 + c.expected - 1, 300)[3], 1.0f) << c.width;
    EXPECT_FLOAT_EQ(at(s, 50 + c.expected + 1, 300)[3], 0.0f) << c.width;
    EXPECT_FLOAT_EQ(at(s, 49, 300)[3], 0.0f) << c.width;
  }
}

// The names are matched by exact case, and an unknown name or a value that is not a string falls
// back to the centred stroke, as the last two rows show.
TEST(StrokeTest, LocationsAroundTheSelectionEdge) {
  const struct {
    std::string_view location;
    bool inside, outside;
  } cases[] = {{R"("inside")", true, false},
               {R"("outside")", false, true},
               {R"("center")", true, true},
               {R"("Inside")", true, true},
               {"3", true, true}};
  for (const auto& c : cases) {
    Session s = one_layer(40, 40, {}, {});
    select_rect(s, {10, 10, 30, 30});
    run(s, "edit.stroke", fmt::format(R"({{"width":4,"location":{}}})", c.location));
    // A centred stroke of width 4 puts two pixels on each side of the edge at x = 10: 8 and 9
    // outside, 10 and 11 inside. The checks at 11 and 8 therefore look at the outermost pixels it
    // must reach.
    EXPECT_EQ(at(s, 11, 20)[3] > 0, c.inside) << c.location;
    EXPECT_EQ(at(s, 8, 20)[3] > 0, c.outside) << c.location;
    EXPECT_FLOAT_EQ(at(s, 20, 20)[3], 0.0f) << c.location;  // the middle of the selection
  }
}

// The alpha of the colour and the opacity in percent multiply: 0.5 × 50 / 100 = 0.25. A colour
// without an alpha counts as opaque, and the opacity is clamped, so 150 acts as 100 and −20 as 0.
TEST(StrokeTest, ColourAndOpacity) {
  const struct {
    std::string_view params;
    float alpha;
  } cases[] = {
      {R"({"color":[1,0,0,0.5],"opacity":50,"location":"inside","width":4})", 0.25f},
      {R"({"color":[1,0,0],"opacity":150,"location":"inside","width":4})", 1.0f},
      {R"({"color":"#ff0000","location":"inside","width":4})", 1.0f},
      {R"({"color":[1,0,0],"opacity":-20,"location":"inside","width":4})", 0.0f},
  };
  for (const auto& c : cases) {
    Session s = one_layer(40, 40, {}, {});
    select_rect(s, {10, 10, 30, 30});
    run(s, "edit.stroke", c.params);
    EXPECT_EQ(label(s), "Stroke");
    const auto px = at(s, 10, 20);
    // The tolerance is half a step of an 8-bit channel, since 0.25 has no exact 8-bit value.
    EXPECT_NEAR(px[3], c.alpha, 0.5 / 255) << c.params;
    // A fully transparent pixel has no meaningful colour, so the channels are compared only where
    // something was painted.
    if (c.alpha > 0) {
      EXPECT_FLOAT_EQ(px[0], 1.0f) << c.params;
      EXPECT_FLOAT_EQ(px[1], 0.0f) << c.params;
    }
  }
}

TEST(StrokeTest, UsesTheForegroundAndTheLayersOwnEdge) {
  // No selection: the edge of the opaque square (10, 10)–(20, 20).
  Session s = one_layer(40, 40, {10, 10, 20, 20}, {0, 0, 1, 1});
  // The parameters below name no colour, so the stroke has to take this one.
  s.tool.foreground = {0, 1, 0, 1};
  // The session holds its document through a shared pointer and a command puts a new document in
  // its place, so keeping the pointer keeps the old state for the comparison after undo.
  const auto before = s.active_doc()->doc;
  run(s, "edit.stroke", R"({"width":2,"location":"outside"})");
  // An outside stroke of width 2 covers x = 8 and 9 beside the square: 9 turns green, 10 keeps the
  // square's blue, and 5 is out of reach.
  EXPECT_EQ(at(s, 9, 15), (corvanthel_raster::Rgba{0, 1, 0, 1}));
  EXPECT_EQ(at(s, 10, 15), (corvanthel_raster::Rgba{0, 0, 1, 1}));
  EXPECT_EQ(at(s, 5, 15)[3], 0.0f);
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(*s.active_doc()->doc == *before);
}

TEST(StrokeTest, NothingToPaintStillRecordsTheStep) {
  // A whole-canvas selection stroked outside, and a transparent layer without a selection.
  Session whole = one_layer(20, 20, {2, 2, 6, 6}, {0, 0, 1, 1});
  // With the whole canvas selected, an outside stroke has no canvas pixel left to paint.
  run(whole, "select.all");
  const Surface before_whole = pixels_of(whole);
  run(whole, "edit.stroke", R"({"location":"outside","width":5})");
  EXPECT_EQ(label(whole), "Stroke");
  EXPECT_EQ(pixels_of(whole), before_whole);

  // No selection and no pixels means there is no edge to follow. The command still succeeds and
  // adds its step, unlike the fixed transforms below, which refuse an empty layer.
  Session empty = one_layer(20, 20, {}, {});
  EXPECT_EQ(run(empty, "edit.stroke"), json::Value{});
  EXPECT_EQ(label(empty), "Stroke");
  EXPECT_TRUE(pixels_of(empty).content_bounds().is_empty());
}

TEST(StrokeTest, TransparencyLockKeepsAlpha) {
  // The left half of the canvas holds half-transparent blue; a centred stroke of the selection
  // (10, 10)–(30, 30) paints red only there, at the pixels' own alpha.
  Session s = one_layer(40, 40, {0, 0, 20, 40}, {0, 0, 1, 0.5});
  {
    // Documents in the session are const, so a test that needs a special state copies the current
    // one, edits the copy and swaps it in with the id of the layer to make active. The swap adds
    // no undo step, which lets other tests still expect an empty history afterwards.
    Document d = current(s);
    d.layers.mut_back().locks.transparency = true;
    const LayerId id = d.layers.back().id;
    s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), id);
  }
  select_rect(s, {10, 10, 30, 30});
  run(s, "edit.stroke", R"({"width":4,"color":"#ff0000"})");
  // x = 10 is on the selection's left edge and over the blue half: its colour becomes fully red
  // while its alpha stays 0.5. x = 29 is on the right edge, where the layer is empty, so the lock
  // keeps it clear.
  const auto left = at(s, 10, 20);
  EXPECT_NEAR(left[3], 0.5f, 1.0 / 255);
  EXPECT_FLOAT_EQ(left[0], 1.0f);
  EXPECT_EQ(at(s, 29, 20)[3], 0.0f);
}

TEST(StrokeTest, Refusals) {
  Session s = one_layer(20, 20, {2, 2, 6, 6}, {0, 0, 1, 1});
  {
    // The list becomes the locked "L", made active, followed by the group "G". The first refusal
    // names the group by its id; the second names no layer and so meets the lock on the active
    // one.
    Document d = current(s);
    d.layers.push_back(Layer("G", LayerContent::group({})));
    d.layers.mut_front().locks.pixels = true;
    const LayerId id = d.layers.front().id;
    s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), id);
  }
  const auto before = s.active_doc()->doc;
  EXPECT_EQ(run_error(s, "edit.stroke",
                      fmt::format(R"({{"layer":{}}})", current(s).layers.back().id.value)),
            "not a pixel layer");
  EXPECT_EQ(run_error(s, "edit.stroke"),
            R"(Could not complete your request because the layer "L" is locked)");
  // Compares pointers, not contents: a refused command must leave the very same document in place,
  // not an equal copy.
  EXPECT_EQ(s.active_doc()->doc, before);
  EXPECT_TRUE(s.active_doc()->history.past().empty());
}

// ---- Paste Into and Paste Outside ----

// A 64 × 64 document whose layer "L" holds a copied 8 × 8 opaque blue square; the clipboard
// holds it.
Session with_clipboard() {
  Session s = one_layer(64, 64, {0, 0, 8, 8}, {0, 0, 1, 1});
  select_rect(s, {0, 0, 8, 8});
  run(s, "edit.copy");
  return s;
}

TEST(PasteIntoTest, CentresOnTheSelectionAndIsOneUndoStep) {
  Session s = with_clipboard();
  select_rect(s, {10, 10, 30, 50});
  // Taken after the selection is made, because it also supplies the selection that the new mask
  // must equal.
  const auto before = s.active_doc()->doc;
  const std::size_t steps = s.active_doc()->history.past().size();
  const json::Value result = run(s, "edit.pasteSpecial.pasteInto");
  // The paste is sent to the middle of the selection: (10 + 30) / 2 = 20 and (10 + 50) / 2 = 30.
  EXPECT_EQ(*journaled(s, "edit.paste").find("center"), parse("[20.0, 30.0]"));
  const Layer& pasted = current(s).layers.back();
  ASSERT_TRUE(result.find("layer") != nullptr);
  EXPECT_EQ(commands::number_of(*result.find("layer")), static_cast<double>(pasted.id.value));
  ASSERT_TRUE(pasted.mask.has_value());
  EXPECT_EQ(pasted.mask->surface, *before->selection);
  EXPECT_TRUE(pasted.mask->enabled && pasted.mask->linked && pasted.mask->density == 1.0f);
  // Pasting and adding the mask must land in a single step under the label of the paste, so that
  // one undo takes back both.
  EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1);
  EXPECT_EQ(label(s), "Paste");
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(*s.active_doc()->doc == *before);
}

TEST(PasteIntoTest, PassesTheCallersCentreOn) {
  // The second value is not a pair of numbers. Paste Into does not judge it but hands it to
  // `edit.paste` as it came, and neither value is replaced by the selection's own centre (20, 30).
  for (std::string_view centre : {"[5,5]", R"("middle")"}) {
    Session s = with_clipboard();
    select_rect(s, {10, 10, 30, 50});
    (void)s.execute("edit.pasteSpecial.pasteInto",
                    parse(fmt::format(R"({{"center":{}}})", centre)));
    EXPECT_EQ(*journaled(s, "edit.paste").find("center"), parse(centre));
  }
}

TEST(PasteIntoTest, OutsideMasksTheInverseWithinTheCanvas) {
  Session s = with_clipboard();
  select_rect(s, {40, 40, 64, 64});
  {
    // A selection reaching past the right and bottom edges.
    Document d = current(s);
    // The point (70, 70) is now selected although it lies past the 64 × 64 canvas. The mask must
    // still hold 1 there, because the selection is inverted within the canvas and the mask keeps
    // its revealing value everywhere else.
    d.selection->fill_rect({64, 40, 80, 80}, std::vector<float>{1.0f});
    s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)),
                                s.active_doc()->active_layer());
  }
  run(s, "edit.pasteSpecial.pasteOutside");
  const auto& mask = current(s).layers.back().mask;
  ASSERT_TRUE(mask.has_value());
  EXPECT_EQ(value_at(mask->surface, 50, 50), 0.0f);  // inside the selection
  EXPECT_EQ(value_at(mask->surface, 10, 10), 1.0f);  // outside the selection's bounds
  EXPECT_EQ(value_at(mask->surface, 70, 70), 1.0f);  // past the canvas
  EXPECT_EQ(label(s), "Paste");
}

TEST(PasteIntoTest, Refusals) {
  // This session has neither a filled clipboard nor a selection, and the clipboard is the reason
  // reported.
  Session s = one_layer(20, 20, {}, {});
  EXPECT_EQ(run_error(s, "edit.pasteSpecial.pasteOutside"),
            "command `edit.pasteSpecial.pasteOutside` is not available right now: the clipboard is "
            "empty");
  Session clip = with_clipboard();
  // The clipboard stays filled after the deselect, so the refusal now names the selection.
  run(clip, "select.deselect");
  EXPECT_EQ(run_error(clip, "edit.pasteSpecial.pasteInto"),
            "command `edit.pasteSpecial.pasteInto` is not available right now: Paste Into needs a "
            "selection");
}

// ---- Reselect ----

TEST(ReselectTest, BringsBackTheNewestSelection) {
  Session s = one_layer(20, 20, {}, {});
  run(s, "select.all");
  const Surface all = *current(s).selection;
  // While a selection stands, Reselect is refused, even though there is one it could name.
  EXPECT_EQ(
      run_error(s, "select.reselect"),
      "command `select.reselect` is not available right now: there is no selection to restore");
  run(s, "select.deselect");
  EXPECT_EQ(run(s, "select.reselect"), parse(R"({"selected":true})"));
  EXPECT_EQ(*current(s).selection, all);
  EXPECT_EQ(label(s), "Reselect");

  // Two selections have been dropped by the time of the next Reselect, the whole canvas and this
  // rectangle; the later one must win.
  select_rect(s, {2, 2, 5, 5});
  const Surface newer = *current(s).selection;
  run(s, "select.deselect");
  run(s, "select.reselect");
  EXPECT_EQ(*current(s).selection, newer);
}

// ---- Reveal All ----

TEST(RevealAllTest, GrowsTheCanvasOverEveryLayersPixels) {
  // The pixels reach past all four edges of the canvas. The new canvas starts at (−30, −10) and
  // measures 120 + 30 = 150 by 90 + 10 = 100. The work is done by `image.crop` with a rectangle
  // larger than the canvas, told to keep cropped pixels.
  Session s = one_layer(100, 80, {-30, -10, 120, 90}, {1, 0, 0, 1});
  EXPECT_EQ(run(s, "image.revealAll"), parse(R"({"changed":true})"));
  EXPECT_EQ(journaled(s, "image.crop"),
            parse(R"({"x":-30,"y":-10,"width":150,"height":100,"deleteCroppedPixels":false})"));
  EXPECT_EQ(current(s).size.width, 150u);
  EXPECT_EQ(current(s).size.height, 100u);
}

TEST(RevealAllTest, HiddenLayersCountMasksDoNot) {
  Session inside = one_layer(100, 80, {10, 10, 20, 20}, {1, 0, 0, 1});
  {
    Document d = current(inside);
    Layer& l = d.layers.mut_back();
    l.mask = corvanthel_doc::LayerMask::hide_all();
    // The painted mask reaches past every edge of the 100 × 80 canvas while the layer's own pixels
    // stay inside it, so any growth here would come from counting the mask.
    l.mask->surface.fill_rect({-50, -50, 200, 200}, std::vector<float>{1.0f});
    const LayerId id = l.id;
    inside.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), id);
  }
  // The layer covers just 10 × 10 pixels, yet the canvas does not shrink to it, and a run that
  // changes nothing adds no undo step.
  EXPECT_EQ(run(inside, "image.revealAll"), parse(R"({"changed":false})"));
  EXPECT_TRUE(inside.active_doc()->history.past().empty());

  // The layer is ten pixels wider than the canvas, so the width has to become 110 even though the
  // layer is switched off below.
  Session hidden = one_layer(100, 80, {0, 0, 110, 80}, {1, 0, 0, 1});
  {
    Document d = current(hidden);
    d.layers.mut_back().visible = false;
    const LayerId id = d.layers.back().id;
    hidden.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), id);
  }
  EXPECT_EQ(run(hidden, "image.revealAll"), parse(R"({"changed":true})"));
  EXPECT_EQ(current(hidden).size.width, 110u);
}

// ---- The fixed transforms ----

// Each runs Free Transform of the active layer with its matrix about the transform rectangle
// and nearest-neighbour sampling; a quarter turn of a box with a half-pixel centre rounds its
// translation to whole pixels.
TEST(FixedTransformTest, MatricesFollowTheTransformRectangle) {
  // A matrix [a, b, c, d, e, f] sends (x, y) to (a·x + c·y + e, b·x + d·y + f). The box (10,
  // 20)–(50, 40) has its centre at (30, 30), so a half turn is x → 60 − x, y → 60 − y. The last
  // box has its centre at (2.5, 1): a clockwise quarter turn needs the translation 2.5 + 1 = 3.5
  // and 1 − 2.5 = −1.5, which is sent as 4 and −2.
  const struct {
    Rect content;
    const char* id;
    const char* matrix;
  } cases[] = {
      {{10, 20, 50, 40}, "edit.transform.rotate180", "[-1.0,0.0,0.0,-1.0,60.0,60.0]"},
      {{10, 20, 50, 40}, "edit.transform.flipHorizontal", "[-1.0,0.0,0.0,1.0,60.0,0.0]"},
      {{10, 20, 50, 40}, "edit.transform.flipVertical", "[1.0,0.0,0.0,-1.0,0.0,60.0]"},
      {{10, 20, 50, 40}, "edit.transform.rotate90Cw", "[0.0,1.0,-1.0,0.0,60.0,0.0]"},
      {{10, 20, 50, 40}, "edit.transform.rotate90Ccw", "[0.0,-1.0,1.0,0.0,0.0,60.0]"},
      {{0, 0, 5, 2}, "edit.transform.rotate90Cw", "[0.0,1.0,-1.0,0.0,4.0,-2.0]"},
  };
  for (const auto& c : cases) {
    Session s = one_layer(100, 80, c.content, {1, 0, 0, 1});
    const std::size_t steps = s.active_doc()->history.past().size();
    run(s, c.id, "{}");
    // The fixed transforms do their work through `edit.transform`, so its journaled parameters
    // show the matrix they built, and that they name the layer outright rather than leave it to a
    // default.
    const json::Value sent = journaled(s, "edit.transform");
    EXPECT_EQ(json::write_compact(*sent.find("matrix")), c.matrix) << c.id;
    EXPECT_EQ(*sent.find("interpolation"), json::Value("nearest")) << c.id;
    EXPECT_EQ(sent.find("layer")->as_uint(), current(s).layers.back().id.value) << c.id;
    EXPECT_EQ(s.active_doc()->history.past().size(), steps + 1) << c.id;
  }
}

// A half turn puts the corner pixel of the content at the opposite corner, pixel for pixel.
TEST(FixedTransformTest, AHalfTurnMovesEveryPixelToItsOpposite) {
  Session s = one_layer(100, 80, {10, 20, 50, 40}, {1, 0, 0, 1});
  {
    Document d = current(s);
    Layer& l = d.layers.mut_back();
    // Marks two pixels in a row, not one, so that the checks can also see the order of the pixels
    // reversed.
    l.content.as_raster()->fill_rect({10, 20, 12, 21}, std::vector<float>{0, 0, 1, 1});
    const LayerId id = l.id;
    s.active_doc()->replace_doc(std::make_shared<const Document>(std::move(d)), id);
  }
  run(s, "edit.transform.rotate180", "{}");
  // Pixel x lands on 59 − x and row y on 59 − y, because the edges map by 60 − x: the blue pixels
  // 10 and 11 of row 20 arrive at 49 and 48 of row 39, and the red pixel 12 at 47. The bounds must
  // come out the same, with no fringe at x = 9.
  EXPECT_EQ(at(s, 49, 39), (corvanthel_raster::Rgba{0, 0, 1, 1}));
  EXPECT_EQ(at(s, 48, 39), (corvanthel_raster::Rgba{0, 0, 1, 1}));
  EXPECT_EQ(at(s, 47, 39), (corvanthel_raster::Rgba{1, 0, 0, 1}));
  EXPECT_EQ(at(s, 10, 20), (corvanthel_raster::Rgba{1, 0, 0, 1}));
  EXPECT_EQ(at(s, 9, 20)[3], 0.0f);
  EXPECT_EQ(pixels_of(s).content_bounds(), (Rect{10, 20, 50, 40}));
}

TEST(FixedTransformTest, NothingToTransformRecordsNothing) {
  // The rectangle is empty, so the layer holds no pixels in spite of the colour given.
  Session s = one_layer(100, 80, {0, 0, 0, 0}, {1, 0, 0, 1});
  EXPECT_EQ(run_error(s, "edit.transform.flipHorizontal", "{}"), "nothing to transform");
  EXPECT_TRUE(s.active_doc()->history.past().empty());
}

}  // namespace
}  // namespace extra_edit_cmds_test
}  // namespace corvanthel_engine
