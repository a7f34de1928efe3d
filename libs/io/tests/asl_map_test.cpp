/*
 * Checks how read_asl turns the bytes of a style library into styles and patterns, or into an
 * error. Descriptors are built in memory, packed into a library by the asl_build helpers and read
 * back, so no sample file is needed. The tests of style contents go through styles_of, which
 * returns an empty vector when the library is refused, so they assert the number of styles before
 * they index.
 */
#include "corvanthel_io/asl_map.hpp"

#include <gtest/gtest.h>

#include "../../psd/tests/abr_builder.hpp"
#include "../../psd/tests/asl_builder.hpp"
#include "corvanthel_psd/patterns.hpp"
#include "desc_builders.hpp"

namespace asl_map_test {
namespace {

using namespace corvanthel_io::asl_map;
using namespace desc_builders;
using corvanthel_doc::effects::BlendMode;
using corvanthel_doc::effects::Effect;

// The identifier is the same for each style, so the tests can tell styles apart only by name and
// position.
Descriptor head(std::string_view name) {
  Descriptor d = desc("null");
  d.with("Nm  ", text(name)).with("Idnt", text("id"));
  return d;
}

Descriptor with_options(Descriptor options) {
  Descriptor style = desc("null");
  style.with("blendOptions", obj(std::move(options)));
  return style;
}

Descriptor fill_opacity(Value v) {
  Descriptor o = desc("blendOptions");
  o.with("fillOpacity", std::move(v));
  return o;
}

std::vector<Style> styles_of(const std::vector<std::pair<std::string, Descriptor>>& styles) {
  std::vector<psd::Bytes> blocks;
  for (const auto& [name, d] : styles) blocks.push_back(asl_build::style_block(head(name), d));
  // The style count is taken from the blocks, so the header and the contents agree.
  const auto read = read_asl(asl_build::library(2, 3, {}, static_cast<std::uint32_t>(blocks.size()), blocks));
  // The streamed error() is evaluated only when the check fails, which is when the result holds an
  // error.
  EXPECT_TRUE(read.has_value()) << read.error();
  return read ? read->first : std::vector<Style>{};
}

TEST(AslMap, RefusedLibrariesNameTheParserError) {
  psd::Bytes file = asl_build::library(2, 3, {}, 0, {});
  // Byte 2 lies within the signature, so this one change is enough to have the library refused.
  file[2] = 'X';
  const auto r = read_asl(file);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            (corvanthel_io::MapError{corvanthel_io::MapErrorCode::Unreadable,
                                     "not a readable Duruzuvaz style library: invalid data: not a "
                                     "Duruzuvaz style library (no 8BSL signature)"}));
}

TEST(AslMap, NamesAndBlendingOptions) {
  Descriptor blend = desc("blendOptions");
  // Opacity is a percentage clamped to 0..1: 150 gives 1.0 here, and the plain integer -5 below
  // gives 0.0.
  blend.with("Md  ", enumv("BlnM", "Scrn")).with("fillOpacity", unit("#Prc", 150));
  Descriptor unknown_blend = desc("blendOptions");
  // An unknown blend mode leaves only the mode unset; the opacity beside it is still read.
  unknown_blend.with("Md  ", enumv("BlnM", "nope")).with("fillOpacity", integer(-5));
  Descriptor global_options = desc("null");
  global_options.with("blendOptions", global(fill_opacity(dbl(50))));
  // A blank name becomes "Style" and outer spaces are trimmed. Options of the wrong type, such as
  // a text opacity or a global object, are left unset without refusing the style.
  const auto styles = styles_of({{"   ", with_options(blend)},
                                 {" Glow ", with_options(unknown_blend)},
                                 {"Text", with_options(fill_opacity(text("x")))},
                                 {"Global", global_options},
                                 {"Empty", with_options(desc("blendOptions"))}});
  ASSERT_EQ(styles.size(), 5u);
  EXPECT_EQ(styles[0], (Style{"Style", {}, BlendMode::Screen, 1.0f}));
  EXPECT_EQ(styles[1], (Style{"Glow", {}, std::nullopt, 0.0f}));
  EXPECT_EQ(styles[2], (Style{"Text", {}, std::nullopt, std::nullopt}));
  EXPECT_EQ(styles[3], (Style{"Global", {}, std::nullopt, std::nullopt}));
  EXPECT_EQ(styles[4], (Style{"Empty", {}, std::nullopt, std::nullopt}));
}

TEST(AslMap, EffectsAreReadWhateverTheMasterSwitch) {
  Descriptor ds1 = desc("DrSh"), ds2 = desc("DrSh");
  ds1.with("Dstn", unit("#Pxl", 3));
  ds2.with("Dstn", unit("#Pxl", 8));
  Descriptor lefx = desc("null");
  lefx.with("masterFXSwitch", boolean(false)).with("dropShadowMulti", list({obj(ds1), obj(ds2)}));
  Descriptor style = desc("null");
  style.with("Lefx", obj(lefx));
  Descriptor not_object = desc("null");
  not_object.with("Lefx", global(lefx));
  const auto styles = styles_of({{"Two", style}, {"Global", not_object}});
  ASSERT_EQ(styles.size(), 2u);
  ASSERT_EQ(styles[0].effects.size(), 2u);
  // The second shadow has distance 8, so both entries of the list are kept in their order.
  EXPECT_EQ(std::get<Effect::DropShadow>(styles[0].effects[1].kind).distance, 8.0f);
  EXPECT_TRUE(styles[1].effects.empty());
}

TEST(AslMap, PatternsKeepFileOrder) {
  const auto block = psd::write_pattern_block({abr_build::grey_pattern("dots", "p1", {0, 255}), abr_build::grey_pattern("bars", "p2", {9})});
  ASSERT_TRUE(block.has_value());
  const auto read = read_asl(asl_build::library(2, 3, *block, 0, {}));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_TRUE(read->first.empty());
  ASSERT_EQ(read->second.size(), 2u);
  EXPECT_EQ(read->second[0].name, "dots");
  // Two grey bytes were given for "dots", hence a width of 2.
  EXPECT_EQ(read->second[0].width, 2u);
  EXPECT_EQ(read->second[1].id, "p2");
}

}  // namespace
}  // namespace asl_map_test
