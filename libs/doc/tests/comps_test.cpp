/*
 * Checks what a layer comp captures from a document, how it reports layers that no longer exist,
 * and what a new document starts with. capture_states walks the layer tree and yields one state
 * per layer, and a comp later compares those stored ids with a document. Most tests use the small
 * sample tree, so positions in the state list follow from its walk order.
 */
#include "corvanthel_doc/comps.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "corvanthel_doc/document.hpp"
#include "fixtures.hpp"

namespace corvanthel_doc::comps {
namespace {

using corvanthel_doc::testing::group;
using corvanthel_doc::testing::id_of;
using corvanthel_doc::testing::kRgba8;
using corvanthel_doc::testing::raster;
using corvanthel_doc::testing::sample_tree;

TEST(CompsTest, EmptyDocumentCapturesNothingAndMissesEveryLayer) {
  Document empty("empty", 10, 10, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
  EXPECT_TRUE(capture_states(empty).empty());

  Document doc = sample_tree();
  LayerComp comp;
  comp.states = capture_states(doc);
  std::vector<LayerId> all;
  for (const CompLayerState& s : comp.states) all.push_back(s.layer);
  // Every captured id is unknown to the empty document, so all are reported, in the order of the
  // states.
  EXPECT_EQ(comp.missing_layers(empty), all);
  EXPECT_TRUE(comp.missing_layers(doc).empty());
  EXPECT_TRUE(LayerComp{}.missing_layers(doc).empty());
}

TEST(CompsTest, CapturesEveryLayerInWalkOrder) {
  Document doc = sample_tree();  // [A, G{B, C}, D]
  // The changes come before the capture, so the states must show the edited values and not the
  // ones the fixture started with.
  doc.layer_mut(id_of(doc, "B"))->visible = false;
  Layer* d = doc.layer_mut(id_of(doc, "D"));
  d->blend = corvanthel_color::blend::BlendMode::Multiply;
  d->opacity = 0.5f;
  d->fill_opacity = 0.25f;
  d->effects.enabled = false;

  const std::vector<CompLayerState> states = capture_states(doc);
  ASSERT_EQ(states.size(), 5u);
  // A group comes before its children, which puts B at index 2 and D at index 4, the two layers
  // edited above.
  const char* order[] = {"A", "G", "B", "C", "D"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(states[i].layer, id_of(doc, order[i])) << order[i];
    ASSERT_TRUE(states[i].visible.has_value());
    ASSERT_TRUE(states[i].appearance.has_value());
  }
  EXPECT_FALSE(*states[2].visible);
  EXPECT_TRUE(*states[4].visible);
  const CompAppearance& look = *states[4].appearance;
  EXPECT_EQ(look.blend, corvanthel_color::blend::BlendMode::Multiply);
  EXPECT_EQ(look.opacity, 0.5f);
  EXPECT_EQ(look.fill_opacity, 0.25f);
  EXPECT_EQ(look.effects, d->effects);
}

// Each layer stands for one source of a position. A painted surface gives the upper left corner of
// its content and an artboard that of its rectangle; a text layer needs a rendered cache to have
// one. Blank pixels, a fill, a plain group and unrendered text give none, though visibility and
// appearance are still captured.
TEST(CompsTest, PositionsFromContentBounds) {
  Document doc("pos", 100, 100, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
  doc.layers.push_back(raster("blank"));
  Layer painted = raster("painted");
  const float red[] = {1, 0, 0, 1};
  painted.content.as_raster()->fill_rect({10, 20, 30, 40}, red);
  doc.layers.push_back(std::move(painted));
  doc.layers.push_back(Layer("fill", LayerContent{Fill{}}));
  Layer board = group("board", {});
  board.content.as_group()->artboard = Artboard{{5, 6, 50, 60}, {}, "Custom"};
  doc.layers.push_back(std::move(board));
  doc.layers.push_back(group("plain", {}));
  text::TextLayer unrendered;
  doc.layers.push_back(Layer("text", LayerContent{unrendered}));
  text::TextLayer rendered;
  // The cache is filled at negative x to show that a position may lie outside the canvas: the
  // result is (-3, 7).
  rendered.cache = Surface(kRgba8);
  rendered.cache->fill_rect({-3, 7, 4, 9}, red);
  doc.layers.push_back(Layer("rendered text", LayerContent{rendered}));

  const auto states = capture_states(doc);
  ASSERT_EQ(states.size(), 7u);
  using Pos = std::optional<std::pair<std::int32_t, std::int32_t>>;
  const std::vector<Pos> expected = {std::nullopt, std::pair(10, 20), std::nullopt, std::pair(5, 6),
                                     std::nullopt, std::nullopt,      std::pair(-3, 7)};
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(states[i].position, expected[i]) << i;
    EXPECT_TRUE(states[i].visible.has_value());
    EXPECT_TRUE(states[i].appearance.has_value());
  }
}

TEST(CompsTest, MissingLayersListsDeletedLayersOncePerState) {
  Document doc = sample_tree();
  LayerComp comp;
  comp.states = capture_states(doc);
  const LayerId b = id_of(doc, "B");
  // The states now run A, G, B, C, D, B, so removing B must be reported twice, once for each
  // state.
  comp.states.push_back(comp.states[2]);  // a second state for B
  ASSERT_TRUE(doc.remove(b).has_value());
  EXPECT_EQ(comp.missing_layers(doc), (std::vector<LayerId>{b, b}));
  // Removing the group removes C as well.
  const LayerId c = id_of(doc, "C");
  ASSERT_TRUE(doc.remove(id_of(doc, "G")).has_value());
  // Missing are now G, B, C and the second B, in state order, which makes four and puts C at index
  // 2.
  EXPECT_EQ(comp.missing_layers(doc).size(), 4u);
  EXPECT_EQ(comp.missing_layers(doc)[2], c);
}

TEST(CompsTest, CopiesAndEquality) {
  Document doc = sample_tree();
  LayerComp comp{1, "Comp 1", "", true, true, true, capture_states(doc)};
  LayerComp copy = comp;
  EXPECT_EQ(copy, comp);
  // The copy owns its states, so this edit must not reach the original, whose opacity is still 1.0
  // below.
  copy.states[0].appearance->opacity = 0.5f;
  EXPECT_NE(copy, comp);
  EXPECT_EQ(comp.states[0].appearance->opacity, 1.0f);
}

TEST(DocumentRecordsTest, NewDocumentDefaults) {
  Document doc("new", 10, 10, corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8);
  EXPECT_FALSE(doc.duotone.has_value());
  EXPECT_TRUE(doc.layer_comps.empty());
  EXPECT_FALSE(doc.last_document_state.has_value());
  EXPECT_TRUE(doc.measurement.scale.is_default());
  EXPECT_TRUE(doc.measurement.count_groups.empty());
  EXPECT_FALSE(doc.measurement.ruler.has_value());
  EXPECT_TRUE(doc.notes.empty());
  EXPECT_EQ(doc.text_styles, text_styles::TextStyles{});
  EXPECT_EQ(doc.text_styles.basic.name, "Basic Paragraph");
  EXPECT_TRUE(doc.slices.groupName.empty());
  EXPECT_TRUE(doc.slices.list.empty());
  EXPECT_EQ(doc.variables, variables::Variables{});

  // Adding records to the copy makes the two unequal and leaves the source's style list empty.
  Document copy = doc;
  copy.text_styles.character.push_back({1, "Character Style 1", {}});
  copy.layer_comps.push_back(LayerComp{});
  EXPECT_NE(copy, doc);
  EXPECT_TRUE(doc.text_styles.character.empty());
}

}  // namespace
}  // namespace corvanthel_doc::comps
