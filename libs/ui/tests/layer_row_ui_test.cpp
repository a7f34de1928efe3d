// A Layers row's badges (which show, their order and gaps, the 64-point rule of the blend
// badge), the elided name, and the rename's start, commit and cancel rules, the field's keys
// and the end of a rename whose row was not drawn.
#include "corvanthel_ui/layer_row_ui.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widget_fixture.hpp"

namespace layer_row_ui_test {
namespace {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace row_ui = corvanthel_ui::layer_row_ui;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::LayerId;
using row_ui::Indicator;

Layer row_pixel(std::string name) {
  return Layer(std::move(name),
               LayerContent::raster(corvanthel_raster::Surface(corvanthel_color::PixelFormat{
                   corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true})));
}

TEST(LayerRowBadges, OrderGapsAndTheBlendBadgeKeepsSixtyFourPointsForTheName) {
  const uik::Rect row{{0, 0}, {300, 32}};
  const std::pair<Indicator, float> all[] = {{Indicator::Lock, 14},
                                             {Indicator::EffectsDisclosure, 10},
                                             {Indicator::FxLabel, 11},
                                             {Indicator::Link, 14},
                                             {Indicator::BlendMode, 40}};
  const row_ui::Layout wide = row_ui::layout(row, all, 40.0f);
  // From the right: 10 points of margin, lock, 4, triangle, 1, "fx", 4, link, 4, the badge.
  const std::vector<row_ui::PlacedIndicator> expected = {
      {Indicator::Lock, {{276, 0}, {290, 32}}},
      {Indicator::EffectsDisclosure, {{262, 0}, {272, 32}}},
      {Indicator::FxLabel, {{250, 0}, {261, 32}}},
      {Indicator::Link, {{232, 0}, {246, 32}}},
      {Indicator::BlendMode, {{188, 0}, {228, 32}}}};
  EXPECT_EQ(wide.placed, expected);
  EXPECT_EQ(wide.name_right, 184.0f);
  // The badge would begin at 188: with the name from 120 only 64 remain, still enough; from
  // 121 the badge goes and the others stay.
  EXPECT_EQ(row_ui::layout(row, all, 120.0f).placed.size(), 5u);
  const row_ui::Layout narrow = row_ui::layout(row, all, 121.0f);
  ASSERT_EQ(narrow.placed.size(), 4u);
  EXPECT_EQ(narrow.placed.back().kind, Indicator::Link);
  EXPECT_EQ(narrow.name_right, 228.0f);
  // Nothing placed: the name runs to 10 points from the edge; widths that are not numbers or
  // negative take no room.
  EXPECT_EQ(row_ui::layout(row, {}, 40.0f).name_right, 290.0f);
  const std::pair<Indicator, float> odd[] = {{Indicator::Lock, std::nanf("")},
                                             {Indicator::Link, -5}};
  const row_ui::Layout o = row_ui::layout(row, odd, 40.0f);
  ASSERT_EQ(o.placed.size(), 2u);
  EXPECT_EQ(o.placed[1].rect, (uik::Rect{{286, 0}, {286, 32}}));
}

TEST(LayerRowBadges, WhichBadgesALayerShows) {
  widget_fixture::Backend b;
  struct Case {
    const char* what;
    void (*set)(Layer&);
    std::vector<Indicator> kinds;
  };
  const Case cases[] = {
      {"plain", [](Layer&) {}, {}},
      {"pixels lock only", [](Layer& l) { l.locks.pixels = true; }, {}},
      {"artboard lock only", [](Layer& l) { l.locks.artboard = true; }, {}},
      {"transparency lock", [](Layer& l) { l.locks.transparency = true; }, {Indicator::Lock}},
      {"position lock", [](Layer& l) { l.locks.position = true; }, {Indicator::Lock}},
      {"everything",
       [](Layer& l) {
         l.locks.all = true;
         l.effects.items.emplace_back();
         l.link_group = 7;
         l.blend = corvanthel_color::blend::BlendMode::Multiply;
       },
       {Indicator::Lock, Indicator::EffectsDisclosure, Indicator::FxLabel, Indicator::Link,
        Indicator::BlendMode}},
      {"pass through",
       [](Layer& l) { l.blend = corvanthel_color::blend::BlendMode::PassThrough; },
       {}},
  };
  b.frame(widget_fixture::in_region({{0, 0}, {800, 600}}, [&](uik::Ui& ui) {
    for (const Case& c : cases) {
      Layer l = row_pixel("L");
      c.set(l);
      std::vector<Indicator> kinds;
      for (const auto& [k, w] : row_ui::indicator_list(ui.painter(), l)) {
        kinds.push_back(k);
        EXPECT_GT(w, 0.0f) << c.what;
      }
      EXPECT_EQ(kinds, c.kinds) << c.what;
    }
  }));
}

TEST(LayerRowBadges, AltClickOnTheEffectsTriangleSendsAll) {
  widget_fixture::Backend b;
  Layer l = row_pixel("L");
  l.effects.items.emplace_back();
  for (const bool expanded : {true, false}) {
    corvanthel_ui::panels::PanelActions actions;
    bool clicked = false;
    const auto fn = widget_fixture::in_region({{0, 0}, {800, 600}}, [&](uik::Ui& ui) {
      clicked = row_ui::indicators(ui, {{0, 100}, {300, 132}}, l, expanded, actions, 40.0f)
                    .disclosure_clicked ||
                clicked;
    });
    b.frame(fn);
    b.set_modifiers({.alt = true});
    b.click({285.0f, 116.0f}, fn);  // the triangle's slot: 280 … 290
    b.set_modifiers({});
    EXPECT_TRUE(clicked);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0],
              (std::pair<std::string, json::Value>{
                  "layer.setEffectsExpanded",
                  json::Object{{"layer", l.id.value}, {"expanded", !expanded}, {"all", true}}}));
  }
}

TEST(LayerRowNames, UnderEightPointsNoNameAndALongNameEndsInAnEllipsis) {
  widget_fixture::Backend b;
  b.frame(widget_fixture::in_region({{0, 0}, {800, 600}}, [&](uik::Ui& ui) {
    const uik::FontId font{12.0f, uik::FontFamily::proportional()};
    EXPECT_EQ(row_ui::truncated(ui, "Name", font, uik::Color32::white(), 7.9f), nullptr);
    EXPECT_EQ(row_ui::truncated(ui, "Name", font, uik::Color32::white(), std::nanf("")), nullptr);
    const auto short_name = row_ui::truncated(ui, "Name", font, uik::Color32::white(), 200.0f);
    ASSERT_NE(short_name, nullptr);
    EXPECT_EQ(short_name->text, "Name");
    const auto cut = row_ui::truncated(ui, "A layer name far too long for the little room it has",
                                       font, uik::Color32::white(), 80.0f);
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(cut->text.ends_with("\u2026"));
    EXPECT_LE(cut->size().x, 80.0f);
  }));
}

TEST(LayerRowRename, CommitRulesAndStartingAnotherCommitsTheFirst) {
  const LayerId id{41};
  struct Case {
    std::string typed;
    std::optional<std::string> sent;
  };
  for (const Case& c :
       {Case{"Name", std::nullopt}, Case{"  Name \t", std::nullopt}, Case{"", std::nullopt},
        Case{"   ", std::nullopt}, Case{"  New name ", "New name"}, Case{"name", "name"}}) {
    const row_ui::Rename r{"Name", c.typed, id, 0, true};
    const auto got = r.commit_action();
    if (!c.sent) {
      EXPECT_FALSE(got) << c.typed;
      continue;
    }
    ASSERT_TRUE(got) << c.typed;
    EXPECT_EQ(*got, (row_ui::Command{"layer.setProps",
                                     json::Object{{"layer", id.value}, {"name", *c.sent}}}));
  }

  uik::NullBackend b;
  b.frame([&](uik::Context& ctx) {
    EXPECT_FALSE(row_ui::rename_active(ctx));
    EXPECT_FALSE(row_ui::start_rename(ctx, LayerId{1}, "One"));
    EXPECT_TRUE(row_ui::rename_active(ctx));
    auto r = *row_ui::rename(ctx);
    EXPECT_EQ(r, (row_ui::Rename{"One", "One", LayerId{1}, ctx.frame_nr(), false}));
    r.text = "Uno";
    row_ui::store(ctx, r);
    // The same layer again changes nothing.
    EXPECT_FALSE(row_ui::start_rename(ctx, LayerId{1}, "One"));
    EXPECT_EQ(row_ui::rename(ctx)->text, "Uno");
    // Another layer: the first rename is committed.
    const auto first = row_ui::start_rename(ctx, LayerId{2}, "Two");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first,
              (row_ui::Command{"layer.setProps", json::Object{{"layer", 1u}, {"name", "Uno"}}}));
    EXPECT_EQ(row_ui::rename(ctx)->layer, LayerId{2});
    EXPECT_FALSE(row_ui::end_rename(ctx, true));  // unchanged: nothing to send
    EXPECT_FALSE(row_ui::rename(ctx));
  });
  // Active until one frame after the field was last drawn.
  b.frame([&](uik::Context& ctx) { (void)row_ui::start_rename(ctx, LayerId{3}, "Three"); });
  b.frame([&](uik::Context& ctx) { EXPECT_TRUE(row_ui::rename_active(ctx)); });
  b.frame([&](uik::Context& ctx) { EXPECT_FALSE(row_ui::rename_active(ctx)); });
}

// A rename of layer 9 drawn in a field for frames; the commands the field returned.
struct FieldRun {
  widget_fixture::Backend b;
  std::vector<row_ui::Command> sent;
  bool draw = true;
  uik::NullBackend::UiFn fn() {
    return widget_fixture::in_region({{0, 0}, {800, 600}}, [this](uik::Ui& ui) {
      if (!draw) return;
      if (auto c = row_ui::rename_field(ui, LayerId{9}, {{100, 100}, {300, 122}}))
        sent.push_back(*c);
      // Another row's field draws nothing.
      EXPECT_FALSE(row_ui::rename_field(ui, LayerId{10}, {{100, 140}, {300, 162}}));
    });
  }
  FieldRun() {
    b.frame([](uik::Context& ctx) { (void)row_ui::start_rename(ctx, LayerId{9}, "Old"); });
    b.frame(fn());  // takes the focus with the whole text selected
    b.frame(fn());
  }
};

TEST(LayerRowRename, TheFieldsKeys) {
  {
    FieldRun r;  // typing replaces the selected text; Enter commits
    r.b.text("New");
    r.b.frame(r.fn());
    EXPECT_TRUE(r.sent.empty());
    EXPECT_EQ(row_ui::rename(r.b.ctx())->text, "New");
    r.b.key(uik::Key::Enter);
    r.b.frame(r.fn());
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0],
              (row_ui::Command{"layer.setProps", json::Object{{"layer", 9u}, {"name", "New"}}}));
    EXPECT_FALSE(row_ui::rename(r.b.ctx()));
  }
  {
    FieldRun r;  // Escape and Enter in one frame cancel
    r.b.text("New");
    r.b.frame(r.fn());
    r.b.key(uik::Key::Escape);
    r.b.key(uik::Key::Enter);
    r.b.frame(r.fn());
    EXPECT_TRUE(r.sent.empty());
    EXPECT_FALSE(row_ui::rename(r.b.ctx()));
  }
  {
    FieldRun r;  // a click elsewhere takes the focus away: committed
    r.b.text("Else");
    r.b.frame(r.fn());
    r.b.click({600.0f, 500.0f}, r.fn());
    r.b.frame(r.fn());
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0],
              (row_ui::Command{"layer.setProps", json::Object{{"layer", 9u}, {"name", "Else"}}}));
  }
  {
    FieldRun r;  // the row is no longer drawn (collapsed away or deleted): the list commits
    r.b.text("Gone");
    r.b.frame(r.fn());
    r.draw = false;
    std::optional<row_ui::Command> ended;
    r.b.frame([&](uik::Context& ctx) {
      row_ui::begin(ctx);
      row_ui::record(ctx, {{}, LayerId{10}, {}, {}});
      EXPECT_EQ(row_ui::recorded(ctx).size(), 1u);
      ended = row_ui::end_undrawn_rename(ctx);
    });
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended,
              (row_ui::Command{"layer.setProps", json::Object{{"layer", 9u}, {"name", "Gone"}}}));
    EXPECT_FALSE(row_ui::rename(r.b.ctx()));
  }
}

}  // namespace
}  // namespace layer_row_ui_test
