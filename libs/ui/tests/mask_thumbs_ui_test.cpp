// The mask thumbnails of a Layers row: the entries, the cursor steps and link icons of the
// painter, the modified-click table for both masks, the load parameters, the target brackets,
// and the vector mask's image against exact values.
#include "corvanthel_ui/mask_thumbs_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "widget_fixture.hpp"

namespace mask_thumbs_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace mt = corvanthel_ui::mask_thumbs_ui;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using mt::MaskKind;

// The knots run around the rectangle from (x0, y0), and every one is a corner, so the edges stay
// straight. The path has to be closed to bound an area. Nothing else on the mask is set, so the
// tests start from its default flags and change them where they need to.
corvanthel_vector::VectorMask vector_rect_mask(double x0, double y0, double x1, double y1) {
  using corvanthel_vector::Knot;
  corvanthel_vector::Subpath sp;
  sp.closed = true;
  sp.knots = {Knot::corner({x0, y0}), Knot::corner({x1, y0}), Knot::corner({x1, y1}),
              Knot::corner({x0, y1})};
  corvanthel_vector::VectorMask m;
  m.path.subpaths.push_back(sp);
  return m;
}

// Each flag adds its mask independently, so one helper gives layers with both masks, one or none.
// The 10 by 10 vector rectangle is just some shape: the tests using this layer look at flags,
// commands and positions, not at mask pixels.
Layer masked_layer(bool pixel, bool vector) {
  Layer l("Masked",
          LayerContent::raster(corvanthel_raster::Surface(corvanthel_color::PixelFormat{
              corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true})));
  if (pixel) l.mask = corvanthel_doc::LayerMask::reveal_all();
  if (vector) l.vector_mask = vector_rect_mask(0, 0, 10, 10);
  return l;
}

TEST(MaskThumbs, ModifiedClicksForBothMasks) {
  Layer both = masked_layer(true, true);
  // With the vector mask disabled and the pixel mask left enabled, the shift row below covers both
  // directions of the toggle: the pixel mask's command carries enabled false, the vector mask's
  // enabled true.
  both.vector_mask->enabled = false;
  const json::Value id(both.id.value);
  using Cmd = std::optional<corvanthel_ui::layer_row_ui::Command>;
  struct Case {
    mt::Mods mods;
    Cmd pixel, vector;
  };
  // Any combination holding command gives no click command, even with alt and shift added, because
  // those clicks belong to load_params below. Alt views exist for the pixel mask only, so the
  // vector column stays empty there.
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{.command = true}, std::nullopt, std::nullopt},
      {{.alt = true, .shift = true, .command = true}, std::nullopt, std::nullopt},
      {{.alt = true},
       Cmd{{"view.layerMask", json::Object{{"layer", id}, {"mode", "toggleGray"}}}},
       std::nullopt},
      {{.alt = true, .shift = true},
       Cmd{{"view.layerMask", json::Object{{"layer", id}, {"mode", "toggleOverlay"}}}},
       std::nullopt},
      {{.shift = true},
       Cmd{{"layer.layerMask.enabled", json::Object{{"layer", id}, {"enabled", false}}}},
       Cmd{{"layer.vectorMask.enabled", json::Object{{"layer", id}, {"enabled", true}}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mt::click_command(both, MaskKind::Layer, c.mods), c.pixel);
    EXPECT_EQ(mt::click_command(both, MaskKind::Vector, c.mods), c.vector);
  }
  // A kind the layer does not have gives nothing.
  const Layer none = masked_layer(false, false);
  EXPECT_FALSE(mt::click_command(none, MaskKind::Layer, {.alt = true}));
  EXPECT_FALSE(mt::click_command(none, MaskKind::Layer, {.shift = true}));
  EXPECT_FALSE(mt::click_command(none, MaskKind::Vector, {.shift = true}));

  struct Load {
    mt::Mods mods;
    const char* op;
  };
  // Command is held in every row; shift and alt then choose how the loaded selection combines with
  // the current one. The operation is the same for both masks and only the channel name differs.
  for (const Load l :
       {Load{{.command = true}, "new"}, Load{{.shift = true, .command = true}, "add"},
        Load{{.alt = true, .command = true}, "subtract"},
        Load{{.alt = true, .shift = true, .command = true}, "intersect"}}) {
    EXPECT_EQ(mt::load_params(both, MaskKind::Layer, l.mods),
              json::Value(json::Object{{"channel", "mask"}, {"layer", id}, {"operation", l.op}}));
    EXPECT_EQ(
        mt::load_params(both, MaskKind::Vector, l.mods),
        json::Value(json::Object{{"channel", "vectorMask"}, {"layer", id}, {"operation", l.op}}));
  }
}

TEST(MaskThumbs, CursorStepsLinksAndBrackets) {
  widget_fixture::Backend b;
  Layer both = masked_layer(true, true);
  both.mask->linked = false;
  EXPECT_EQ(mt::entries(both), (std::vector<mt::MaskEntry>{{MaskKind::Layer, true, false},
                                                           {MaskKind::Vector, true, true}}));
  const Layer none = masked_layer(false, false);
  // The actions and the painted result live outside the lambda because the same lambda serves the
  // plain frame and the later click.
  corvanthel_ui::panels::PanelActions actions;
  mt::Painted got;
  float after_both = 0, after_none = 0;
  const auto fn = widget_fixture::in_region({{0, 0}, {800, 600}}, [&](uik::Ui& ui) {
    float x = 100.0f;
    got = mt::paint(ui, both, x, actions, 216.0f, 24.0f, {});
    after_both = x;
    // Despite its name this is a horizontal cursor like x. A layer without masks must leave it
    // where it was.
    float y = 100.0f;
    (void)mt::paint(ui, none, y, actions, 300.0f, 24.0f, {});
    after_none = y;
    // The brackets go around a rectangle that paint has just returned, so this call has to come
    // after it.
    mt::paint_brackets(ui, got.thumbs[0].second, uik::Color32::white());
  });
  b.frame(fn);
  EXPECT_EQ(after_none, 100.0f);
  // Each mask advances the cursor by 10 before the thumbnail, 24 for it and 8 after: 100 becomes
  // 142, then 184. The thumbnails therefore start at 110 and 152.
  EXPECT_EQ(after_both, 100.0f + 2 * (10 + 24 + 8));
  ASSERT_EQ(got.thumbs.size(), 2u);
  // The link area begins 4 points left of the cursor, at 96, and is 12 wide. Vertically it spans
  // the row centre 216 plus and minus 12, as the thumbnail does.
  EXPECT_EQ(got.links[0], (std::pair{MaskKind::Layer, uik::Rect{{96, 204}, {108, 228}}}));
  EXPECT_EQ(got.thumbs[0], (std::pair{MaskKind::Layer, uik::Rect{{110, 204}, {134, 228}}}));
  // The second link widget begins 4 points right of the first thumbnail.
  EXPECT_EQ(got.links[1].second.min.x, got.thumbs[0].second.max.x + 4.0f);
  EXPECT_EQ(got.thumbs[1].second, (uik::Rect{{152, 204}, {176, 228}}));
  // The brackets reach 3 points beyond the thumbnail on every side, so 110 to 134 becomes 107 to
  // 137.
  EXPECT_EQ(mt::brackets(b.ctx()), (uik::Rect{{107, 201}, {137, 231}}));
  const auto kept = mt::painted(b.ctx(), both.id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->thumbs, got.thumbs);
  // A click on the unlinked layer mask's link links it.
  EXPECT_TRUE(actions.empty());
  // The point is the centre of the first link area. The click only queues an action; the layer
  // itself stays unlinked.
  b.click({102.0f, 216.0f}, fn);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], (std::pair<std::string, json::Value>{
                            "layer.layerMask.linked",
                            json::Object{{"layer", both.id.value}, {"linked", true}}}));
}

TEST(MaskThumbs, TheVectorMaskImageOfAWideDocument) {
  // 400 × 100, the mask showing the right half: a 64 × 16 box from row 24, hidden (grey)
  // left of column 32 and shown (white) from it.
  const corvanthel_doc::Document doc("d", 400, 100, corvanthel_doc::ColorMode::Rgb,
                                     corvanthel_doc::SampleType::U8);
  // The longer side sets the scale, 64 / 400 = 0.16. The height becomes 16, centred by (64 - 16) /
  // 2 = 24 rows above, and the mask's left edge at 200 lands on column 32.
  const uik::ColorImage img = mt::vector_thumb_image(doc, vector_rect_mask(200, 0, 400, 100), 64);
  ASSERT_EQ(img.width(), 64u);
  ASSERT_EQ(img.height(), 64u);
  for (std::size_t y = 0; y < 64; ++y)
    for (std::size_t x = 0; x < 64; ++x) {
      // Rows outside the document's box must stay transparent, which keeps them distinct from the
      // grey of hidden areas.
      uik::Color32 want = uik::Color32::transparent();
      if (y >= 24 && y < 40) want = uik::Color32::from_gray(x < 32 ? 128 : 255);
      ASSERT_EQ(img.pixels[y * 64 + x], want) << x << ", " << y;
    }
}

}  // namespace
}  // namespace mask_thumbs_ui_test
