// The Channels panel's view, the layer-mask view and the edit targeting around every command.
#include <gtest/gtest.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/masks.hpp"
#include "fixture.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine {
namespace channel_view_test {
namespace {

using namespace testing;
using channel_cmds::ChannelRef;
using channel_cmds::MaskViewMode;
using channel_cmds::ParamTarget;
using channel_cmds::ViewTarget;
using corvanthel_doc::AlphaChannel;
using K = ChannelRef::Kind;

// The initialiser goes by position, so its values must follow the order of the members. No pixels
// are written, so the channel starts out empty.
AlphaChannel alpha(std::string name) {
  return AlphaChannel{std::move(name),
                      Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}),
                      std::nullopt,
                      corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1},
                      0.5f,
                      corvanthel_doc::ColorIndicates::MaskedAreas};
}

// An RGB document with alpha channels "Alpha 1" and "Selection".
Document with_alphas() {
  // The order fixes the indices the tests use: "Alpha 1" is 0 and "Selection" is 1. The second
  // name is also one of the fixed words parse_ref knows.
  Document doc = small_document();
  doc.channels.push_back(alpha("Alpha 1"));
  doc.channels.push_back(alpha("Selection"));
  return doc;
}

class ChannelViewTest : public ::testing::Test {
 protected:
  Session s;
  void SetUp() override { s.add_document(with_alphas(), std::nullopt); }
  DocState& doc() { return *s.active_doc(); }
  channel_cmds::ChannelView& view() { return doc().channel_view; }
  // Replaces the snapshot without an undo step.
  void change(const std::function<void(Document&)>& f) {
    // The edit is made on a copy, which then takes the place of the current snapshot while the
    // active layer stays the same. Tests that remove something the view refers to call fix_view
    // afterwards.
    auto next = std::make_shared<Document>(*doc().doc);
    f(*next);
    doc().replace_doc(next, doc().active_layer());
  }
};

TEST(ChannelRefTest, ReadsEveryJsonForm) {
  const Document rgb = with_alphas();
  // The copy differs in its mode alone, which is enough to change the words that name a colour or
  // the composite.
  Document gray = rgb;
  gray.mode = ColorMode::Grayscale;
  const struct {
    const char* json;
    const Document* doc;
    std::optional<ChannelRef> want;
  } cases[] = {
      {"3", &rgb, ChannelRef{K::Alpha, 3}},
      {"-1", &rgb, std::nullopt},
      {"1.5", &rgb, std::nullopt},
      {R"({"color":2})", &rgb, ChannelRef{K::Color, 2}},
      {R"({"alpha":0})", &rgb, ChannelRef{K::Alpha, 0}},
      {R"({"color":-1,"alpha":1})", &rgb, ChannelRef{K::Alpha, 1}},
      {R"({"x":1})", &rgb, std::nullopt},
      {R"("Merged")", &rgb, ChannelRef{K::Composite, 0}},
      {R"("quick mask")", &rgb, ChannelRef{K::QuickMask, 0}},
      {R"("QuickMask")", &rgb, ChannelRef{K::QuickMask, 0}},
      // The fixed word wins over an alpha channel of that name.
      {R"("Selection")", &rgb, ChannelRef{K::Selection, 0}},
      {R"("transparency")", &rgb, ChannelRef{K::Transparency, 0}},
      {R"("layerMask")", &rgb, ChannelRef{K::LayerMask, 0}},
      {R"("Vector Mask")", &rgb, ChannelRef{K::VectorMask, 0}},
      {R"("rgb")", &rgb, ChannelRef{K::Composite, 0}},
      {R"("GREEN")", &rgb, ChannelRef{K::Color, 1}},
      {R"("gray")", &gray, ChannelRef{K::Composite, 0}},
      {R"("red")", &gray, std::nullopt},
      {R"("Alpha 1")", &rgb, ChannelRef{K::Alpha, 0}},
      {R"("alpha 1")", &rgb, std::nullopt},
      {"null", &rgb, std::nullopt},
      {"true", &rgb, std::nullopt},
      {"[0]", &rgb, std::nullopt},
  };
  // A bare number is an alpha index, and 3 is accepted although the document has two alphas, so
  // the range is left to whoever uses the reference. A bad colour index falls through to the alpha
  // key. Fixed words ignore case, but an alpha channel's name must match exactly.
  for (const auto& c : cases)
    EXPECT_EQ(channel_cmds::parse_ref(parse(c.json), *c.doc), c.want) << c.json;
}

TEST(ChannelRefTest, TargetParameterAndIndicates) {
  const struct {
    const char* json;
    ParamTarget want;
  } targets[] = {
      {"null", {}},
      {"{}", {}},
      {R"({"target":"mask"})", {ParamTarget::Kind::Mask, 0}},
      {R"({"target":"Mask"})", {}},
      {R"({"target":"quickMask"})", {ParamTarget::Kind::QuickMask, 0}},
      {R"({"target":"pixels"})", {}},
      {R"({"target":{"channel":7}})", {ParamTarget::Kind::Channel, 7}},
      {R"({"target":{"channel":-1}})", {}},
      {R"({"target":{"channel":1.5}})", {}},
  };
  // Whatever is not recognised gives the default target instead of an error, including "Mask" with
  // a capital. No document is passed in, so channel 7 cannot be checked against a channel count
  // here.
  for (const auto& t : targets) EXPECT_EQ(channel_cmds::target_of(parse(t.json)), t.want) << t.json;
  using corvanthel_doc::ColorIndicates;
  const struct {
    const char* json;
    std::optional<ColorIndicates> want;
  } words[] = {{R"("masked")", ColorIndicates::MaskedAreas},
               {R"("maskedAreas")", ColorIndicates::MaskedAreas},
               {R"("selected")", ColorIndicates::SelectedAreas},
               {R"("selectedAreas")", ColorIndicates::SelectedAreas},
               {R"("Masked")", std::nullopt},
               {"1", std::nullopt}};
  for (const auto& w : words) {
    // The value needs a name because the function takes a pointer, which must stay valid during
    // the call.
    const json::Value v = parse(w.json);
    EXPECT_EQ(channel_cmds::indicates_param(&v), w.want) << w.json;
  }
  // A null pointer stands for a parameter that was not given and reads the same as an unknown
  // word.
  EXPECT_EQ(channel_cmds::indicates_param(nullptr), std::nullopt);
}

TEST_F(ChannelViewTest, TargetingSetsVisibilityWithoutMarkingChanges) {
  ASSERT_FALSE(doc().dirty());
  channel_cmds::target(s, ChannelRef{K::Color, 1});
  EXPECT_EQ(view().target, (ViewTarget{ViewTarget::Kind::Color, 1}));
  // True means hidden here, so targeting green leaves index 1 as the one colour shown.
  EXPECT_EQ(view().hidden_colors, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(view().visible_alphas.empty());
  EXPECT_FALSE(doc().dirty());
  channel_cmds::target(s, ChannelRef{K::Alpha, 1});
  EXPECT_EQ(view().hidden_colors, (std::vector<bool>{true, true, true}));
  // This list has the opposite sense: true means shown. Targeting an alpha channel hides the three
  // colours and shows that channel alone.
  EXPECT_EQ(view().visible_alphas, (std::vector<bool>{false, true}));
  EXPECT_FALSE(view().is_plain(*doc().doc));
  // The composite shows every colour again and keeps the alpha shown.
  channel_cmds::target(s, ChannelRef{});
  // An empty list means that no colour is hidden, the same as a list of three false values.
  EXPECT_TRUE(view().hidden_colors.empty());
  EXPECT_EQ(view().visible_alphas, (std::vector<bool>{false, true}));
  EXPECT_FALSE(doc().dirty());
  // Targeting changes the panel and not the document, so there is nothing to undo or to save.
  EXPECT_TRUE(doc().history.past().empty());
}

TEST_F(ChannelViewTest, RepairAfterTheTargetedChannelGoes) {
  // Targeting the alpha channel also hides the three colours, so removing it next leaves the view
  // with nothing to show.
  channel_cmds::target(s, ChannelRef{K::Alpha, 1});
  change([](Document& d) { d.channels.pop_back(); });
  channel_cmds::fix_view(doc());
  EXPECT_EQ(view().target, ViewTarget{});
  // Nothing would be shown: the colours come back.
  EXPECT_TRUE(view().hidden_colors.empty());
  // The list shrinks to the one channel left, which was not shown before and stays that way.
  EXPECT_EQ(view().visible_alphas, std::vector<bool>{false});
  // A colour target does not survive a change to a single-channel mode.
  channel_cmds::target(s, ChannelRef{K::Color, 2});
  change([](Document& d) { d.mode = ColorMode::Grayscale; });
  channel_cmds::fix_view(doc());
  EXPECT_EQ(view().target, ViewTarget{});
}

TEST_F(ChannelViewTest, PlainViewAndQuickMaskOverlay) {
  EXPECT_TRUE(view().is_plain(*doc().doc));
  // Adding a quick mask ends the plain view without any change to the view itself, because its
  // overlay is shown unless hidden.
  change([](Document& d) { d.quick_mask = alpha("Quick Mask"); });
  EXPECT_FALSE(view().is_plain(*doc().doc));
  view().quick_mask_hidden = true;
  EXPECT_TRUE(view().is_plain(*doc().doc));
  // A mask view whose layer lost its mask does not count, and the repair clears it.
  view().mask_view = std::make_pair(*doc().active_layer(), MaskViewMode::Gray);
  // is_plain gets the document and can see that the mask is missing, so the answer is right even
  // before fix_view has run.
  EXPECT_TRUE(view().is_plain(*doc().doc));
  channel_cmds::fix_view(doc());
  EXPECT_EQ(view().mask_view, std::nullopt);
  // Setting index 4 grows the list to five, and the gap is filled with false, which means not
  // shown.
  view().set_alpha_visible(4, true);
  EXPECT_EQ(view().visible_alphas, (std::vector<bool>{false, false, false, false, true}));
  view().set_color_visible(1, false);
  // Colours are stored as hidden flags, so false for visible is kept as true. The list grows to
  // two entries, and the filler at index 0 leaves red shown.
  EXPECT_EQ(view().hidden_colors, (std::vector<bool>{false, true}));
}

TEST_F(ChannelViewTest, LayerMaskViewCommand) {
  const LayerId top = *doc().active_layer();
  const LayerId bottom = doc().doc->layers[0].id;
  // Both layers get a mask because the command refuses a layer without one.
  change([&](Document& d) {
    d.layers.mut(0).mask = corvanthel_doc::LayerMask::reveal_all();
    d.layers.mut(1).mask = corvanthel_doc::LayerMask::reveal_all();
  });
  const std::string top_id = std::to_string(top.value);
  const auto reply = [](const json::Value& v) { return json::write_compact(v); };
  // Without parameters the command takes the active layer and the gray mode.
  EXPECT_EQ(reply(run(s, "view.layerMask")), R"({"layer":)" + top_id + R"(,"mode":"gray"})");
  // The revision is kept to show that asking for the view already in place does not count as a
  // change.
  const auto revision = doc().revision;
  EXPECT_EQ(reply(run(s, "view.layerMask", R"({"mode":"gray"})")),
            R"({"layer":)" + top_id + R"(,"mode":"gray"})");
  EXPECT_EQ(doc().revision, revision);  // nothing changed the second time
  // Toggling the overlay from the gray view switches to the overlay; toggling it again turns the
  // view off.
  EXPECT_EQ(reply(run(s, "view.layerMask", R"({"mode":"toggleOverlay"})")),
            R"({"layer":)" + top_id + R"(,"mode":"overlay"})");
  EXPECT_EQ(reply(run(s, "view.layerMask", R"({"mode":"toggleOverlay"})")),
            R"({"layer":)" + top_id + R"(,"mode":"off"})");
  EXPECT_FALSE(doc().dirty());
  // Another layer becomes active first; an edit keeps the view while it stays active.
  run(s, "view.layerMask", R"({"mode":"gray","layer":)" + std::to_string(bottom.value) + "}");
  // Naming a layer in the parameters also makes it the active one.
  EXPECT_EQ(doc().active_layer(), bottom);
  run(s, "select.all");
  // This stops the test if there is no mask view, since the next line dereferences the result.
  ASSERT_TRUE(mask_view_cmds::current(doc()));
  EXPECT_EQ(mask_view_cmds::current(doc())->first, bottom);
  // Routed commands write the shown mask.
  EXPECT_EQ(channel_cmds::run_target(s, "paint.stroke", json::Value{}).kind,
            ParamTarget::Kind::Mask);

  const struct {
    const char* params;
    const char* error;
  } errors[] = {
      {R"({"mode":1})", "invalid parameters for `view.layerMask`: `mode` must be a string"},
      {R"({"mode":"Gray"})",
       "invalid parameters for `view.layerMask`: unknown mode `Gray` "
       "(off|gray|overlay|toggleGray|toggleOverlay)"},
      {R"({"layer":"x"})", "invalid parameters for `view.layerMask`: `layer` must be a layer id"},
      {R"({"layer":123456789})", "no such layer LayerId(123456789)"},
  };
  // Modes are case-sensitive too. An id of the wrong type is a parameter error, while a
  // well-formed id that matches no layer gets its own message.
  for (const auto& e : errors)
    EXPECT_EQ(run_error(s, "view.layerMask", e.params), e.error) << e.params;
  // Layer 1 of the list is the one whose id is in top_id, and it loses its mask here while the
  // bottom layer stays active.
  change([&](Document& d) { d.layers.mut(1).mask.reset(); });
  EXPECT_EQ(run_error(s, "view.layerMask", R"({"mode":"gray","layer":)" + top_id + "}"),
            "invalid parameters for `view.layerMask`: layer \"Layer 1\" has no layer mask");
  EXPECT_EQ(doc().active_layer(), bottom);  // a failing command leaves the active layer
}

TEST_F(ChannelViewTest, InjectionFollowsThePanel) {
  // The parameters the command runs with: the given ones when nothing joins them.
  const auto inject = [&](std::string_view id, const char* params) {
    const json::Value given = parse(params);
    const auto injected = channel_cmds::inject_target(s, id, given);
    // An empty result means that nothing was added, so the command would run with the parameters
    // it was given.
    return json::write_compact(injected ? *injected : given);
  };
  channel_cmds::target(s, ChannelRef{K::Alpha, 0});
  // The targeted alpha channel is written into the parameters of a command that edits pixels. Null
  // parameters are treated like an empty object.
  EXPECT_EQ(inject("filter.blur.gaussianBlur", "{}"), R"({"target":{"channel":0}})");
  EXPECT_EQ(inject("filter.blur.gaussianBlur", "null"), R"({"target":{"channel":0}})");
  // Flattening works on the whole document, so the panel's target is not added.
  EXPECT_EQ(inject("layer.flattenImage", "{}"), "{}");
  // A target given by the caller wins over the one in the panel.
  EXPECT_EQ(inject("paint.stroke", R"({"target":"pixels"})"), R"({"target":"pixels"})");
  // A colour target is a restriction, not a target, and an explicit pixel target keeps it.
  channel_cmds::target(s, ChannelRef{K::Color, 1});
  EXPECT_EQ(inject("paint.stroke", "{}"), "{}");
  // The colour index is reported apart from the parameters. It applies when pixels are the target
  // but not when a mask is, as a mask has no green of its own.
  EXPECT_EQ(channel_cmds::color_restriction(s, "paint.stroke", ParamTarget{}), 1u);
  EXPECT_EQ(
      channel_cmds::color_restriction(s, "paint.stroke", ParamTarget{ParamTarget::Kind::Mask, 0}),
      std::nullopt);
  EXPECT_EQ(channel_cmds::color_restriction(s, "layer.flattenImage", ParamTarget{}), std::nullopt);
  // The target goes back to the composite, so what is injected next comes from the quick mask.
  channel_cmds::target(s, ChannelRef{});
  change([](Document& d) { d.quick_mask = alpha("Quick Mask"); });
  EXPECT_EQ(inject("paint.stroke", "{}"), R"({"target":"quickMask"})");
}

TEST_F(ChannelViewTest, GreenTargetRestrictsAnAdjustmentToGreen) {
  channel_cmds::target(s, ChannelRef{K::Color, 1});
  // This goes through dispatch, so the restriction is applied around the command and not by the
  // command itself.
  run(s, "image.adjustments.invert", "{}");
  const LayerId layer = *doc().active_layer();
  // The red square inverted is (0, 1, 1); only its green is kept.
  EXPECT_EQ(doc().doc->layer(layer)->content.as_raster()->rgba(5, 5),
            (corvanthel_raster::Rgba{1, 1, 0, 1}));
}

TEST(RestrictionTest, RestoresTilesTheEditDropped) {
  // The canvas is larger than in the other tests; the red square still covers (5, 5), where the
  // pixel is read.
  const Document before = small_document(300, 300);
  const LayerId layer = before.layers[1].id;
  for (std::uint32_t index : {1u, 9u}) {
    // Each round starts from a fresh copy, and clearing the copy's tiles must leave before intact,
    // since the lost values are taken from it.
    Document after = before;
    // This stands for an edit that erases the whole layer. Going through the remaining tiles of
    // after would find nothing to restore, so the tiles of before have to be visited as well.
    after.layer_mut(layer)->content.as_raster()->clear_tiles();
    channel_cmds::restrict_to_color(before, after, layer, index);
    // Green is 0 both in the red square and in a dropped tile, so the two indices lead to the same
    // expected pixel.
    const auto px = after.layer(layer)->content.as_raster()->rgba(5, 5);
    // Green took the edit's value (a dropped tile reads as the transparent default); red, blue
    // and alpha came back. An index beyond the components restores everything.
    EXPECT_EQ(px, (corvanthel_raster::Rgba{1, 0, 0, 1})) << index;
    EXPECT_TRUE(after.layer(layer)->content.as_raster()->tiles().contains({0, 0}));
  }
  // Another layer kind or another format is left alone.
  Document after = before;
  // A group has no raster, so the restriction has nothing to restore and must leave the new
  // content in place.
  after.layer_mut(layer)->content = LayerContent::group();
  channel_cmds::restrict_to_color(before, after, layer, 1);
  EXPECT_EQ(after.layer(layer)->content.as_raster(), nullptr);
}

TEST_F(ChannelViewTest, FilterSurfaceOfAChannelCoversTheCanvas) {
  auto copy = *doc().doc;
  auto surface = channel_cmds::channel_surface_for_filter(
      copy, std::nullopt, ParamTarget{ParamTarget::Kind::Channel, 0});
  // Two checks are needed: the first is for an error, the second for a null surface, which is a
  // valid result with another meaning.
  ASSERT_TRUE(surface);
  ASSERT_NE(*surface, nullptr);
  // The channel was created without pixels, so this tile was added by the call. Without it, a
  // filter going by stored tiles would skip the empty area.
  EXPECT_TRUE((*surface)->tiles().contains({0, 0}));
  // For the pixel target the call succeeds with a null pointer, meaning that no channel surface is
  // involved.
  EXPECT_EQ(*channel_cmds::channel_surface_for_filter(copy, std::nullopt, ParamTarget{}), nullptr);
  EXPECT_EQ(error_text(channel_cmds::channel_surface_for_filter(
                copy, std::nullopt, ParamTarget{ParamTarget::Kind::Channel, 5})),
            "no alpha channel 5 (document has 2)");
  // The document has no quick mask, so this target is refused instead of one being created.
  EXPECT_EQ(error_text(channel_cmds::target_surface(copy, std::nullopt,
                                                    ParamTarget{ParamTarget::Kind::QuickMask, 0})),
            "not in Quick Mask mode");
  // Pixels belong to a layer, so the default target needs an active layer, and none is passed
  // here.
  EXPECT_EQ(error_text(channel_cmds::target_surface(copy, std::nullopt, ParamTarget{})),
            "no active layer");
}

}  // namespace
}  // namespace channel_view_test
}  // namespace corvanthel_engine
