#include "canvas_window/canvas_view.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/dock_column.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/panels.hpp"
#include "corvanthel_ui/rulers.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace canvas_view_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
namespace uik = corvanthel_uikit;
// The title bar takes the top of the window.
constexpr float kBar = panels::kTitleBarHeight;
// The right edge of what the dock's icon rail leaves.
constexpr float kRight = 800.0f - panels::kRailWidth;

// The application's frames on an 800 × 600 screen (the null backend's), with drawing on.
struct Area {
  Harness h;
  Area() {
    app_fixture::without_chrome(h.app);
    h.frame();  // the first frame only sets the toolkit up
  }
  void frame() { h.frame(); }
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
    };
  }
  void click(uik::Vec2 p) { h.backend.click(p, draw()); }
  // Draws a frame and gives the canvas's texture of the first view with its scale, as drawn.
  std::optional<std::pair<uik::TextureId, float>> drawn_texture() {
    std::optional<std::pair<uik::TextureId, float>> tex;
    h.backend.frame([&](uik::Context& c) {
      h.app.logic(c);
      h.app.ui(c);
      tex = canvas::document_texture(h.app, c, 0);
    });
    return tex;
  }
};

TEST(CanvasView, TheEmptyAreaHasNoTabsAndNoCanvas) {
  Area a;
  a.frame();
  EXPECT_FALSE(a.h.app.tab_drop_zone);
  EXPECT_FALSE(a.h.app.canvas_rect);
  // With the home screen up over the open documents the area stays empty too.
  a.h.add_document("one");
  a.h.app.ui_state.home_requested = 1;
  a.frame();
  EXPECT_FALSE(a.h.app.canvas_rect);
  a.h.app.ui_state.home_requested.reset();
  a.frame();
  ASSERT_TRUE(a.h.app.tab_drop_zone);
  ASSERT_TRUE(a.h.app.canvas_rect);
  // The canvas takes the area below the 26-point strip.
  EXPECT_EQ(a.h.app.tab_drop_zone->first, uik::Rect::from_min_size({0, kBar}, {kRight, 26}));
  EXPECT_EQ(*a.h.app.canvas_rect, uik::Rect::from_min_max({0, kBar + 26}, {kRight, 600}));
  // Full-screen modes have no strip.
  a.h.app.ui_state.view_options.screen_mode = "fullScreen";
  a.frame();
  EXPECT_FALSE(a.h.app.tab_drop_zone);
  EXPECT_EQ(*a.h.app.canvas_rect, uik::Rect::from_min_max({0, 0}, {800, 600}));
}

TEST(CanvasView, NewDocumentsFitTheCanvasLess40Points) {
  // The canvas is 800 × 542 below the title bar and the strip.
  const struct {
    std::uint32_t w, h;
    float zoom;
  } rows[] = {{400, 300, 1.0f},
              {4000, 3000, std::min(760.0f / 4000.0f, (534.0f - kBar) / 3000.0f)},
              {100000, 10, 0.01f}};
  for (const auto& r : rows) {
    Area a;
    a.h.add_document("doc", r.w, r.h);
    a.frame();
    const View& v = a.h.app.ui_state.views[0];
    EXPECT_FLOAT_EQ(v.zoom, r.zoom) << r.w;
    EXPECT_FALSE(v.fit_pending);
    EXPECT_EQ(v.center, (std::array<float, 2>{float(r.w) / 2, float(r.h) / 2}));
  }
}

TEST(CanvasView, UnchangedFramesRenderNothingAgain) {
  Area a;
  a.h.add_document("doc", 10000, 3000);
  a.frame();
  const auto& doc = *a.h.app.engine.documents[0].doc;
  const canvas::CanvasCache* e = a.h.app.cpu_canvas.entry(doc.id.value, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_FLOAT_EQ(e->scale, 1.0f / 3.0f);
  EXPECT_EQ(e->texture.size(), (std::array<std::size_t, 2>{3333, 1000}));
  const std::uint64_t refreshes = a.h.app.cpu_canvas.counters().refreshes;
  EXPECT_EQ(refreshes, 1u);
  a.frame();
  a.frame();
  EXPECT_EQ(a.h.app.cpu_canvas.counters().refreshes, refreshes);
}

TEST(CanvasView, TheTextureIsInTheMonitorsColours) {
  // A document tagged Display P3 whose background is P3's pure green: on the default sRGB
  // monitor that colour lies outside the screen's gamut and shows as sRGB's full green; on a
  // Display P3 monitor it is shown as stored, and changing the monitor redraws the texture.
  namespace builtin = corvanthel_cms::builtin;
  Area a;
  auto doc = corvanthel_doc::Document::with_background(
      "p3", 16, 8, corvanthel_doc::ColorMode::Rgb, corvanthel_doc::SampleType::U8,
      corvanthel_color::Color{corvanthel_doc::ColorMode::Rgb, {0.2f, 0.6f, 0.2f, 0}, 1});
  doc.icc_profile = builtin::profile(builtin::Builtin::DisplayP3).to_bytes();
  a.h.app.engine.add_document(std::move(doc), std::nullopt);
  a.h.app.sync_views();
  const auto pixel = [&] {
    const auto tex = a.drawn_texture();
    EXPECT_TRUE(tex);
    return a.h.backend.textures().at(tex->first)->at(3, 3);
  };
  // P3 (0.2, 0.6, 0.2) is a green more saturated than sRGB holds: red and blue drop.
  const uik::Color32 on_srgb = pixel();
  EXPECT_LT(on_srgb.r, 51 - 10);
  EXPECT_GT(on_srgb.g, 153);
  const std::uint64_t refreshes = a.h.app.cpu_canvas.counters().refreshes;
  a.h.app.engine.color.settings.monitor_profile = "display-p3";
  const uik::Color32 on_p3 = pixel();
  EXPECT_EQ(a.h.app.cpu_canvas.counters().refreshes, refreshes + 1);
  EXPECT_EQ(on_p3, uik::Color32::from_rgb(51, 153, 51));
  (void)pixel();
  EXPECT_EQ(a.h.app.cpu_canvas.counters().refreshes, refreshes + 1);
}

TEST(CanvasView, RulersTakeTheirBandAndGuidesSnap) {
  Area a;
  a.h.add_document("doc", 400, 300);
  a.h.app.ui_state.rulers = true;
  a.frame();
  a.frame();
  auto xf = canvas::ViewXform::active(a.h.app);
  ASSERT_TRUE(xf);
  EXPECT_EQ(xf->rect.min, (uik::Vec2{16, kBar + 42}));
  // Zoom 1 over a canvas centred on the document: document y = screen y − top.
  const float top = xf->to_screen({0, 0}).y;
  struct Case {
    bool snap;
    float y;
    std::optional<double> guide;  // the horizontal guide made, none when none
  } cases[] = {
      {false, 147.0f, 147.0},  // exactly where released
      {true, 147.0f, 150.0},   // within 8 points of the centre line
      {true, 130.0f, 130.0},   // nothing within reach
      {true, 4.0f, 0.0},       // pulled onto the top edge
      {true, -20.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    Area b;
    b.h.add_document("doc", 400, 300);
    b.h.app.ui_state.rulers = true;
    b.h.app.ui_state.guides = false;
    b.h.app.ui_state.snap = c.snap;
    b.frame();
    b.frame();
    // Press in the top ruler, drag down into the canvas: the guide follows, snapped.
    b.h.backend.move_to({300.0f, kBar + 34.0f});
    b.frame();
    b.h.backend.press();
    b.frame();
    b.h.backend.move_to({300.0f, top + c.y});
    b.frame();
    ASSERT_TRUE(b.h.app.guide_drag) << c.y;
    EXPECT_EQ(b.h.app.guide_drag->kind, rulers::GuideDrag::Kind::New);
    EXPECT_EQ(b.h.app.guide_drag->orientation, rulers::Orientation::Horizontal);
    EXPECT_NEAR(b.h.app.guide_drag->position, c.guide.value_or(c.y), 1e-3) << c.y;
    // The release ends the drag; a guide inside the document shows the guides.
    b.h.backend.release();
    b.frame();
    EXPECT_FALSE(b.h.app.guide_drag);
    EXPECT_EQ(b.h.app.ui_state.guides, c.guide.has_value()) << c.y;
  }
}

TEST(CanvasView, ClickingAnInactiveCellMakesItsDocumentActive) {
  Area a;
  for (int i = 0; i < 5; ++i) a.h.add_document("doc " + std::to_string(i));
  a.h.app.engine.active = 0;
  a.h.app.ui_state.view_options.arrangement = "fourUp";
  a.frame();
  // Document 0 takes the first cell (top left); document 1 the second (top right).
  a.click({600, 150});
  EXPECT_EQ(a.h.app.engine.active, 1u);
  a.frame();
  // The accent outline now goes round the cell of document 1, the first one.
  const uik::Color32 accent = Tokens::get(a.h.backend.ctx()).accent;
  std::vector<uik::Rect> accented;
  for (const auto& s : a.h.backend.last_output().shapes)
    if (const auto* r = std::get_if<uik::shape::RectShape>(&s.shape.v);
        r && r->stroke.color == accent && r->stroke.width == 1.5f)
      accented.push_back(r->rect);
  ASSERT_EQ(accented.size(), 1u);
  EXPECT_LT(accented[0].min.x, 400.0f);
  EXPECT_LT(accented[0].min.y, 100.0f);
}

// A command dialog's live preview reaches the canvas's texture, on a document small enough to
// preview at full size and on one above 5,000,000 pixels, which previews on a reduced copy.
TEST(CanvasView, TheFilterPreviewShowsOnTheCanvas) {
  for (const auto& [w, h] : {std::pair{600u, 400u}, std::pair{2600u, 2000u}}) {
    SCOPED_TRACE(w);
    Area a;
    a.h.add_document("doc", w, h);
    {
      // The right half black, the left half white.
      auto& st = *a.h.app.engine.active_doc();
      auto doc = std::make_shared<corvanthel_doc::Document>(*st.doc);
      corvanthel_raster::Surface* px = doc->layer_mut(*st.active_layer())->content.as_raster();
      ASSERT_NE(px, nullptr);
      const float black[] = {0.0f, 0.0f, 0.0f, 1.0f};
      px->fill_rect(corvanthel_geom::Rect{std::int32_t(w / 2), 0, std::int32_t(w), std::int32_t(h)},
                    black);
      st.doc = doc;
      ++st.revision;
    }
    // The pixel 2 to the left of the edge, as the canvas's texture shows it.
    const auto near_edge = [&] {
      const auto tex = a.drawn_texture();
      EXPECT_TRUE(tex);
      if (!tex) return uik::Color32{};
      const float s = tex->second;
      return a.h.backend.textures().at(tex->first)->at(std::size_t(float(w / 2 - 2) * s),
                                                       std::size_t(float(h / 2) * s));
    };
    EXPECT_EQ(near_edge(), uik::Color32::white());
    ASSERT_TRUE(filter_dialog::open(a.h.app, "filter.blur.gaussianBlur"));
    a.h.app.ui_state.dialogs.back().fields.insert_or_assign("radius", 8.0);
    a.frame();
    const uik::Color32 blurred = near_edge();
    EXPECT_LT(blurred.r, 250);
    EXPECT_GT(blurred.r, 5);
    EXPECT_EQ(a.h.app.engine.active_doc()->doc->layers.size(), 1u) << "the document is untouched";
  }
}

}  // namespace

namespace {

// Edge panels shown before the interface's central panel: the document area, its canvas and the
// view transform take what the panels leave, and a click at a document point lands on it.
TEST(CanvasView, TheCanvasFollowsTheCentralPanel) {
  struct Row {
    float left, top, right;
  } rows[] = {{0, 0, 0}, {220, 0, 0}, {0, 40, 0}, {180, 30, 240}};
  for (const Row& row : rows) {
    Area a;
    a.h.add_document("doc", 400, 300);
    const auto with_panels = [&](uik::Context& c) {
      a.h.app.logic(c);
      const auto none = [](uik::Ui&) {};
      if (row.top > 0)
        (void)uik::TopBottomPanel::top(uik::Id::from("t")).with_default_size(row.top).show(c, none);
      if (row.left > 0)
        (void)uik::SidePanel::left(uik::Id::from("l")).with_default_size(row.left).show(c, none);
      if (row.right > 0)
        (void)uik::SidePanel::right(uik::Id::from("r")).with_default_size(row.right).show(c, none);
      a.h.app.ui(c);
    };
    a.h.backend.frame(with_panels);
    ASSERT_TRUE(a.h.app.canvas_rect) << row.left;
    const float top = row.top + kBar;  // the title bar is cut from what the panels leave
    const uik::Rect expected =
        uik::Rect::from_min_max({row.left, top + 26}, {kRight - row.right, 600});
    EXPECT_EQ(*a.h.app.canvas_rect, expected) << row.left;
    EXPECT_EQ(a.h.app.tab_drop_zone->first,
              uik::Rect::from_min_max({row.left, top}, {kRight - row.right, top + 26}));
    const auto xf = canvas::ViewXform::active(a.h.app);
    ASSERT_TRUE(xf);
    EXPECT_EQ(xf->rect, expected);
    // The document's centre sits at the centre of what the panels left.
    const uik::Vec2 centre = xf->to_screen({200, 150});
    EXPECT_FLOAT_EQ(centre.x, expected.center().x);
    EXPECT_FLOAT_EQ(centre.y, expected.center().y);
  }
}

}  // namespace
}  // namespace canvas_view_test
