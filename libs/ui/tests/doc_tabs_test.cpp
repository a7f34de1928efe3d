/*
 * Checks the text of document tabs and the behaviour of the strip that holds them. The label tests
 * call the text functions directly on a small hand-built document. The strip tests draw through a
 * null backend, keep the layout each frame returns, and aim synthetic clicks at the rectangles in
 * it. That layout describes the frame last drawn, so a test has to draw once before it reads a
 * tab's place, and draw again before it checks how a click changed the picture.
 */
#include "shell/doc_tabs.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widget_fixture.hpp"

namespace doc_tabs_test {
namespace {

using namespace corvanthel_ui;
using app_fixture::Harness;
namespace uik = corvanthel_uikit;
namespace doc = corvanthel_doc;
using corvanthel_color::Color;

TEST(DocTabs, ZoomText) {
  const struct {
    std::optional<float> zoom;
    const char* text;
  } rows[] = {{1.0f, "100"},    {0.3333f, "33.3"}, {0.0667f, "6.7"},     {0.9996f, "100"},
              {0.999f, "99.9"}, {0.6667f, "66.7"}, {2.0f, "200"},        {0.01f, "1"},
              {0.125f, "12.5"}, {64.0f, "6400"},   {std::nullopt, "100"}};
  for (const auto& r : rows) {
    // In a failure message -1 stands for the row without a zoom.
    EXPECT_EQ(canvas::zoom_text(r.zoom), r.text) << (r.zoom ? *r.zoom : -1.0f);
  }
}

// A document with a locked Background and, above it, group "Set" holding "Layer 1" with a mask.
struct Fixture {
  corvanthel_engine::DocState state;
  doc::LayerId background, set, layer1;
  Fixture(doc::ColorMode mode, doc::SampleType depth)
      : state(doc::Document::with_background("poster", 8, 8, mode, depth,
                                             Color{mode, {1, 1, 1, 0}, 1}),
              std::nullopt) {
    // The tree is built on a copy of the document, which replaces state.doc only once it is
    // complete.
    auto d = std::make_shared<doc::Document>(*state.doc);
    doc::Layer inner("Layer 1", doc::LayerContent::group());
    inner.mask = doc::LayerMask::reveal_all();
    doc::Layer group("Set", doc::LayerContent::group());
    group.children()->push_back(inner);
    d->layers.push_back(group);
    // The ids are read from the finished tree rather than from the local layers, so they are those
    // of the layers the document really holds.
    background = d->layers[0].id;
    set = d->layers[1].id;
    layer1 = (*d->layers[1].children())[0].id;
    state.doc = d;
  }
};

TEST(DocTabs, LabelsNameZoomLayerModeDepthAndUnsavedChanges) {
  Fixture rgb(doc::ColorMode::Rgb, doc::SampleType::U8);
  rgb.state.select_only(rgb.layer1);
  // A revision that differs from the saved one is what puts the "*" at the end of the label.
  rgb.state.revision = rgb.state.saved_revision + 1;
  EXPECT_EQ(canvas::tab_label(rgb.state, 0.3333f, false, "Layer Mask"),
            "poster @ 33.3% (Layer 1, RGB/8)*");
  // The mask is named only when asked for and the layer has one.
  EXPECT_EQ(canvas::tab_label(rgb.state, 1.0f, true, "Ebenenmaske"),
            "poster @ 100% (Ebenenmaske, RGB/8)*");
  // The group has no mask, so its own name stays even though the mask is asked for.
  rgb.state.select_only(rgb.set);
  EXPECT_EQ(canvas::tab_label(rgb.state, 2.0f, true, "Layer Mask"), "poster @ 200% (Set, RGB/8)*");
  // After a save the mark is gone.
  rgb.state.saved_revision = rgb.state.revision;
  EXPECT_EQ(canvas::tab_label(rgb.state, 2.0f, false, "Layer Mask"), "poster @ 200% (Set, RGB/8)");

  // The Background layer is not named; nor is a layer no longer in the tree.
  Fixture gray(doc::ColorMode::Grayscale, doc::SampleType::U16);
  gray.state.select_only(gray.background);
  EXPECT_EQ(canvas::tab_label(gray.state, std::nullopt, false, ""), "poster @ 100% (Gray/16)");
  gray.state.select_only(gray.layer1);
  // The selection still holds the inner layer's id while the new tree keeps only the emptied
  // group, so looking the id up finds nothing and the label falls back to mode and depth.
  auto pruned = std::make_shared<doc::Document>(*gray.state.doc);
  pruned->layers.mut(1).children()->clear();
  gray.state.doc = pruned;
  EXPECT_EQ(canvas::tab_label(gray.state, 1.0f, false, ""), "poster @ 100% (Gray/16)");

  // Every mode and depth by its name.
  const struct {
    doc::ColorMode mode;
    doc::SampleType depth;
    const char* tail;
  } modes[] = {{doc::ColorMode::Bitmap, doc::SampleType::U8, "(Bitmap/8)"},
               {doc::ColorMode::Indexed, doc::SampleType::U8, "(Indexed/8)"},
               {doc::ColorMode::Cmyk, doc::SampleType::U16, "(CMYK/16)"},
               {doc::ColorMode::Lab, doc::SampleType::F32, "(Lab/32)"},
               {doc::ColorMode::Multichannel, doc::SampleType::U8, "(Multichannel/8)"},
               {doc::ColorMode::Duotone, doc::SampleType::U16, "(Duotone/16)"},
               {doc::ColorMode::Rgb, doc::SampleType::F32, "(RGB/32)"}};
  for (const auto& m : modes) {
    Fixture f(m.mode, m.depth);
    // With the Background selected no layer name enters the label, so the rows differ only in
    // their tail.
    f.state.select_only(f.background);
    EXPECT_EQ(canvas::tab_label(f.state, 1.0f, false, ""), std::string("poster @ 100% ") + m.tail);
  }
  EXPECT_EQ(canvas::opening_label("poster.psd", 0.42f, "Opening\u2026"),
            "poster.psd (Opening\u2026 42%)");
}

// The strip drawn at the top of a region `width` points wide.
struct Strip {
  Harness h;
  // What the strip returned for the latest frame; empty of tabs until one is drawn.
  canvas::TabStrip last;
  float width = 800.0f;

  // The closure holds `this` and reads `width` when it runs, so a test may change the width before
  // any frame. The app's logic runs first, so the strip shows the state it leaves.
  uik::NullBackend::UiFn draw() {
    return [this](uik::Context& ctx) {
      h.app.logic(ctx);
      const uik::Rect region = uik::Rect::from_min_size({0, 30}, {width, 400});
      uik::Ui root(ctx, uik::LayerId::background(), uik::Id::from("area"), region, region);
      last = canvas::pro_tabs(h.app, root);
    };
  }
  void frame() { h.backend.frame(draw()); }
  // The click is given the strip's own drawing function, so the frames it runs also renew `last`.
  void click(uik::Vec2 p, uik::PointerButton b = uik::PointerButton::Primary) {
    h.backend.click(p, draw(), b);
  }
  // Fills drawn exactly over `r`.
  std::size_t fills_over(uik::Rect r, uik::Color32 c) const {
    std::size_t n = 0;
    // Only shapes at the top level of the output are looked at, and both rectangle and colour must
    // match exactly; a fill even slightly inset is not counted.
    for (const auto& s : h.backend.last_output().shapes)
      if (const auto* rs = std::get_if<uik::shape::RectShape>(&s.shape.v);
          rs && rs->rect == r && rs->fill == c)
        ++n;
    return n;
  }
};

TEST(DocTabs, TabsSitSideBySideAndTheActiveOneIsFilled) {
  Strip s;
  s.h.add_document("one");
  s.h.add_document("two");
  s.frame();
  ASSERT_EQ(s.last.tabs.size(), 2u);
  EXPECT_EQ(s.last.strip, uik::Rect::from_min_size({0, 30}, {800, 26}));
  EXPECT_EQ(s.last.tabs[0].min.x, 0.0f);
  EXPECT_EQ(s.last.tabs[1].min.x, s.last.tabs[0].max.x);
  EXPECT_EQ(s.last.tabs[0].height(), 26.0f);
  // Each tab is its label's width plus 42 points.
  const auto texts = widget_fixture::texts(s.h.backend.last_output());
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0].first, "one @ 100% (RGB/8)");
  // Of the 42 points around the label 26 stand before it, which leaves 16 after it.
  EXPECT_FLOAT_EQ(texts[0].second.x, 26.0f);
  const float label_width =
      s.h.backend.ctx()
          .layout(texts[0].first, {11.5f, uik::FontFamily::proportional()}, {})
          ->size()
          .x;
  EXPECT_FLOAT_EQ(s.last.tabs[0].width(), label_width + 42.0f);

  const Tokens t = Tokens::get(s.h.backend.ctx());
  ASSERT_EQ(s.h.app.engine.active, 1u);
  EXPECT_EQ(s.fills_over(s.last.tabs[1], t.surface_bg), 1u);
  EXPECT_EQ(s.fills_over(s.last.tabs[0], t.surface_bg), 0u);

  // Clicking the first tab activates it; a selected opening leaves no document tab active.
  s.click(s.last.tabs[0].center());
  EXPECT_EQ(s.h.app.engine.active, 0u);
  s.frame();
  EXPECT_EQ(s.fills_over(s.last.tabs[0], t.surface_bg), 1u);
  corvanthel_ui::jobs_ui::jobs(s.h.app).openings.push_back(
      {std::nullopt, "later.psd", std::nullopt, 99});
  // The focus is the id of the opening, the last value in the entry pushed above.
  corvanthel_ui::jobs_ui::jobs(s.h.app).focus = 99;
  s.frame();
  EXPECT_EQ(s.fills_over(s.last.tabs[0], t.surface_bg), 0u);
  s.click(s.last.tabs[1].center());
  EXPECT_EQ(s.h.app.engine.active, 1u);
  // Choosing a document tab also drops the focus on the opening.
  EXPECT_FALSE(corvanthel_ui::jobs_ui::jobs(s.h.app).focus);
}

TEST(DocTabs, TheCloseButtonClosesWithoutActivating) {
  Strip s;
  s.h.add_document("one");
  s.h.add_document("two");
  s.h.add_document("three");
  s.h.app.engine.active = 2;
  s.frame();
  const uik::Rect second = s.last.tabs[1];
  // The button lies in the 26 points before the label, 13 from the tab's left edge.
  s.click({second.min.x + 13.0f, second.center().y});
  ASSERT_EQ(s.h.app.engine.documents.size(), 2u);
  EXPECT_EQ(s.h.app.engine.documents[0].doc->name, "one");
  EXPECT_EQ(s.h.app.engine.documents[1].doc->name, "three");
  // The active index moves from 2 to 1 because a tab before it is gone; it still means "three".
  EXPECT_EQ(s.h.app.engine.active, 1u);
}

TEST(DocTabs, TabsPastTheWidthAreCutNotSqueezed) {
  Strip s;
  s.width = 300.0f;
  // Equal names give equal labels, so the first tab's width serves for all six.
  for (int i = 0; i < 6; ++i) s.h.add_document("document");
  s.h.app.engine.active = 0;
  s.frame();
  ASSERT_EQ(s.last.tabs.size(), 6u);
  const float natural = s.last.tabs[0].width();
  for (const uik::Rect& r : s.last.tabs) EXPECT_FLOAT_EQ(r.width(), natural);
  // Tabs wholly outside the region are still listed, with their full rectangles.
  EXPECT_GT(s.last.tabs[5].min.x, 300.0f);
  // A tab partly past the edge answers only on its visible part; a hidden one not at all.
  std::size_t cut = 0;
  while (s.last.tabs[cut].max.x <= 300.0f) ++cut;
  // The tab must straddle the edge at 300, or the two clicks below would not test its hidden and
  // its visible part.
  ASSERT_LT(s.last.tabs[cut].min.x, 300.0f);
  s.click({s.last.tabs[cut].max.x - 2.0f, s.last.tabs[cut].center().y});
  EXPECT_EQ(s.h.app.engine.active, 0u);
  // The middle of the part between the tab's left edge and the region's edge.
  s.click({(s.last.tabs[cut].min.x + 300.0f) / 2.0f, s.last.tabs[cut].center().y});
  EXPECT_EQ(s.h.app.engine.active, cut);
}

TEST(DocTabs, PlaceholdersShowProgressAndSelectOrCancelTheirOpening) {
  Strip s;
  s.h.add_document("one");
  corvanthel_ui::jobs_ui::jobs(s.h.app).openings.push_back(
      {std::nullopt, "poster.psd", std::nullopt, 7});
  s.frame();
  ASSERT_EQ(s.last.tabs.size(), 1u);  // placeholders are not listed
  bool found = false;
  for (const auto& [text, pos] : widget_fixture::texts(s.h.backend.last_output())) {
    if (text == "poster.psd (Opening\u2026 0%)") {
      found = true;
      // The placeholder starts where the last document tab ends and indents its label by the same
      // 26 points.
      EXPECT_FLOAT_EQ(pos.x, s.last.tabs[0].max.x + 26.0f);
    }
  }
  EXPECT_TRUE(found);
  // Clicking the placeholder selects its opening.
  s.click({s.last.tabs[0].max.x + 60.0f, s.last.strip.center().y});
  EXPECT_EQ(corvanthel_ui::jobs_ui::jobs(s.h.app).focus, 7u);
}

TEST(DocTabs, TheContextMenuRunsItsCommand) {
  Strip s;
  s.h.add_document("one");
  s.h.add_document("two");
  s.frame();
  s.click(s.last.tabs[0].center(), uik::PointerButton::Secondary);
  // The menu's entries are looked up in the output of a frame drawn after the secondary click.
  s.frame();
  const auto texts = widget_fixture::texts(s.h.backend.last_output());
  std::optional<uik::Vec2> close_others;
  for (const auto& [text, pos] : texts)
    if (text == "Close Others") close_others = pos;
  ASSERT_TRUE(close_others);
  // The text's position is its top left corner, so the click goes a little inside it.
  s.click(*close_others + uik::Vec2{4.0f, 4.0f});
  ASSERT_EQ(s.h.app.engine.documents.size(), 1u);
  // "two", added last, was the active document; that "one" remains shows the command works on the
  // tab clicked, not on the active one.
  EXPECT_EQ(s.h.app.engine.documents[0].doc->name, "one");
}

}  // namespace
}  // namespace doc_tabs_test
