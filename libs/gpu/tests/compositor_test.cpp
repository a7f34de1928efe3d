// The compositor's creation on a device: its pipelines with the effect-map ones isolated in
// error scopes of their own, the texture sizes it derives from the device's limit, and what
// changing the limit empties.
#include "corvanthel_gpu/compositor.hpp"

#include <gtest/gtest.h>

#include "compositor_fixture.hpp"
#include "fx_fixtures.hpp"

namespace {

using corvanthel_gpu::texture_limits;
using corvanthel_gpu::TextureLimits;

// The expected rows follow one rule. The texture limit is the smaller of device and request, but
// at least 256. The chunk is that limit rounded down to a power of two and capped at 2048, and the
// draw tile is the same with a cap of 1024. A request of 1023 therefore keeps 1023 as its limit
// but gets chunks and tiles of 512, and 0 with 0 still gives 256 throughout.
TEST(TextureLimits, FromDeviceAndRequest) {
  const struct {
    std::uint32_t device, requested;
    TextureLimits want;
  } cases[] = {
      {8192, 8192, {8192, 2048, 1024}}, {300, 300, {300, 256, 256}},
      {8192, 100, {256, 256, 256}},     {16384, 1024, {1024, 1024, 1024}},
      {16384, 1023, {1023, 512, 512}},  {2048, 4096, {2048, 2048, 1024}},
      {0, 0, {256, 256, 256}},
  };
  for (const auto& c : cases) {
    const auto got = texture_limits(c.device, c.requested);
    EXPECT_EQ(got.texture_limit, c.want.texture_limit) << c.device << " " << c.requested;
    EXPECT_EQ(got.chunk, c.want.chunk) << c.device << " " << c.requested;
    EXPECT_EQ(got.draw_tile, c.want.draw_tile) << c.device << " " << c.requested;
  }
}

}  // namespace

namespace {

using namespace gpu_test;
using corvanthel_gpu::plan::Kernel;
namespace ct = corvanthel_compose::testing;

// Counts the entries that hold a usable pipeline. The tests compare this with the size of the map,
// so an invalid pipeline left in the map shows up as a difference between the two numbers.
std::size_t valid_pipelines(const Compositor& c) {
  std::size_t n = 0;
  for (const auto& [key, p] : c.kit.pipelines) n += p.valid() ? 1 : 0;
  return n;
}

// The smallest document that needs an effect map: one red square with a drop shadow at 120
// degrees, distance 4, spread 0 and size 3.
corvanthel_doc::Document shadowed() {
  auto d = ct::document(40, 30);
  auto l = ct::raster("Shadowed", Rect{5, 5, 20, 20}, {1, 0, 0, 1});
  l.effects.items.push_back(ct::drop_shadow(ct::shadow(ct::rgb(0, 0, 0), 120, 4, 0, 3)));
  d.layers.push_back(l);
  return d;
}

TEST_F(CompositorTest, BuildsEveryPipelineOnADeviceThatRendersSingleChannelFloats) {
  EXPECT_TRUE(compositor.maps_ok);
  // The 30 are the 12 that remain when R16Float targets are denied, as the next test shows, and 18
  // that need such targets. Adding or removing a kernel changes these counts in both tests.
  EXPECT_EQ(compositor.kit.pipelines.size(), 30u);
  EXPECT_EQ(valid_pipelines(compositor), 30u);
  EXPECT_TRUE(compositor.kit.pipelines.contains({Kernel::MBevelTex, gfx::TextureFormat::R16Float}));
  // The key joins a kernel with its target format, so this rules out a Clear pipeline for the
  // accumulator format only.
  EXPECT_FALSE(compositor.kit.pipelines.contains({Kernel::Clear, gfx::TextureFormat::Rgba32Float}));
  EXPECT_EQ(compositor.device_limit, device.limits().max_texture_dimension_2d);
}

TEST_F(CompositorTest, MapPipelinesThatFailLeaveTwelveAndDeclineEffectsOnly) {
  // The denial must come before the creation below. The fixture's own compositor was built in
  // SetUp with all its pipelines, so this test makes a second one and passes it to every
  // composite.
  device.deny_render_target_for_testing(gfx::TextureFormat::R16Float);
  // This scope encloses the whole creation and catches any validation error that the scopes inside
  // it let through.
  device.push_error_scope(gfx::ErrorFilter::Validation);
  auto c = Compositor::try_new_with_format(device, gfx::TextureFormat::Rgba32Float);
  const auto outer = device.pop_error_scope();
  ASSERT_TRUE(c.has_value()) << c.error();
  // The failure stayed inside the map pipelines' own scopes.
  ASSERT_TRUE(outer.has_value());
  // The outer value says that the scope could be popped, the inner one whether it caught an error.
  EXPECT_FALSE(outer->has_value());
  EXPECT_FALSE(c->maps_ok);
  EXPECT_EQ(c->kit.pipelines.size(), 12u);
  // Together with the size above, this shows that failed map pipelines are left out of the map,
  // not stored as invalid entries.
  EXPECT_EQ(valid_pipelines(*c), 12u);
  const auto declined = composite(*c, shadowed(), Rect{0, 0, 40, 30});
  ASSERT_FALSE(declined.stats.has_value());
  // The whole error is compared, code and text, so a change of wording has to be made here too.
  EXPECT_EQ(declined.stats.error(),
            (GpuError{GpuErrorCode::Declined,
                      "GPU compositor: layer effects need float effect-map render targets, which "
                      "this GPU lacks"}));
  // Without effects, the same reduced compositor must still draw, and match the CPU almost exactly
  // in its 32-bit float accumulators.
  auto plain = ct::document(40, 30);
  plain.layers.push_back(ct::raster("Plain", Rect{5, 5, 20, 20}, {0, 1, 0, 1}));
  EXPECT_EQ(differing(plain, 1e-6f, "plain", &*c), 0u);
}

TEST_F(CompositorTest, AccumulatorPipelinesThatFailRefuseTheCompositor) {
  device.deny_render_target_for_testing(gfx::TextureFormat::Rgba16Float);
  const auto c = Compositor::try_new_with_format(device, gfx::TextureFormat::Rgba16Float);
  ASSERT_FALSE(c.has_value());
  // The message names `fs_content`, so the test also depends on which pipeline's failure is the
  // one reported.
  EXPECT_EQ(c.error(),
            (GpuError{GpuErrorCode::Pipelines,
                      "couldn't build the compositor's pipelines: render pipeline `fs_content`: "
                      "target format `rgba16float` cannot be rendered to"}));
}

TEST_F(CompositorTest, HalfFloatAccumulatorsCompositeToo) {
  auto c = Compositor::try_new_with_format(device, gfx::TextureFormat::Rgba16Float);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_TRUE(c->kit.pipelines.contains({Kernel::Blend, gfx::TextureFormat::Rgba16Float}));
  auto d = ct::document(70, 50);
  d.layers.push_back(ct::raster("A", Rect{0, 0, 70, 50}, {0.2f, 0.4f, 0.6f, 1}));
  auto top = ct::raster("B", Rect{10, 5, 50, 45}, {0.9f, 0.3f, 0.1f, 0.7f});
  top.blend = corvanthel_doc::BlendMode::Multiply;
  d.layers.push_back(top);
  // Half floats just below 1 are about 0.0005 apart, so 2e-3 allows some four steps of rounding
  // and is still tighter than 1/255.
  EXPECT_EQ(differing(d, 2e-3f, "half floats", &*c), 0u);
  // Guards the call to front() below, which is undefined on an empty container.
  ASSERT_FALSE(c->accumulators.empty());
  EXPECT_EQ(c->accumulators.front().descriptor.format, gfx::TextureFormat::Rgba16Float);
}

TEST_F(CompositorTest, ANewTextureLimitEmptiesTheCachesButKeepsPatterns) {
  auto d = ct::document(600, 300);
  d.layers.push_back(ct::raster("A", Rect{0, 0, 600, 300}, {0.25f, 0.375f, 0.625f, 0.5f}));
  ASSERT_TRUE(composite(d).stats.has_value());
  EXPECT_FALSE(compositor.resident.empty());
  EXPECT_FALSE(compositor.accumulators.empty());
  // The document has no patterns or effects, so these three entries are put in by hand. Without
  // them the checks for emptied effect caches would pass on caches that never held anything, and
  // nothing would show that patterns survive.
  compositor.patterns["p"] = {1, corvanthel_gpu::Tex::create(device, "zv_pattern", 2, 2,
                                                             gfx::TextureFormat::Rgba32Float,
                                                             gfx::texture_usage::TextureBinding)};
  compositor.fx_cache[{corvanthel_doc::LayerId{1}, std::nullopt}] = {};
  compositor.fx_scratch.push_back({corvanthel_gpu::Tex{}, 1});
  // A limit of 300 lies between powers of two, so the limit itself stays 300 while chunk and draw
  // tile both drop to 256.
  compositor.set_texture_limit(300);
  EXPECT_EQ(compositor.texture_limit, 300u);
  EXPECT_EQ(compositor.chunk, 256u);
  EXPECT_EQ(compositor.draw_tile, 256u);
  EXPECT_TRUE(compositor.resident.empty());
  EXPECT_TRUE(compositor.accumulators.empty());
  EXPECT_TRUE(compositor.fx_cache.empty());
  EXPECT_TRUE(compositor.fx_scratch.empty());
  EXPECT_EQ(compositor.patterns.size(), 1u);
  // The next composite uploads everything again, in cells of the new chunk size.
  const auto again = composite(d);
  ASSERT_TRUE(again.stats.has_value());
  // With cells of 256, a width of 600 needs 3 columns and a height of 300 needs 2 rows, hence 6.
  // The equal upload count shows that no cell was reused from before.
  EXPECT_EQ(again.stats->chunks, 6u);
  EXPECT_EQ(again.stats->tiles_uploaded, 6u);
  EXPECT_EQ(differing(d, 1e-6f, "after the new limit"), 0u);
}

TEST_F(CompositorTest, DeclinesWhatItCannotDrawWithItsReason) {
  auto big = ct::document(40, 30);
  // Only the declared width exceeds the limit, by one. The surface stays empty, so the test needs
  // no memory for a huge pattern.
  big.patterns.emplace_back("Huge", ct::Surface(ct::kRgba8), compositor.device_limit + 1, 4);
  // The fill refers to its pattern by id, so the pattern has to be in the document before the id
  // can be read.
  corvanthel_vector::Fill::Pattern fill{"Huge", 1.0f, big.patterns.back().id};
  big.layers.push_back(corvanthel_doc::Layer(
      "Pattern", corvanthel_doc::LayerContent{corvanthel_vector::Fill{fill}}));
  auto knockout = ct::document(40, 30);
  knockout.layers.push_back(ct::raster("Knockout", Rect{0, 0, 4, 4}, {1, 0, 0, 1}));
  knockout.layers.mut(0).knockout = corvanthel_doc::Knockout::Deep;
  const struct {
    corvanthel_doc::Document document;
    const char* reason;
  } cases[] = {
      {big, "pattern `Huge` larger than the GPU texture limit"},
      {knockout, "knockout (composited on the CPU)"},
  };
  for (const auto& c : cases) {
    // `supports` returns the bare reason, while the composite's error puts "GPU compositor: " in
    // front of it.
    const auto reason = compositor.supports(c.document);
    ASSERT_TRUE(reason.has_value()) << c.reason;
    EXPECT_EQ(reason->reason, c.reason);
    const auto r = composite(c.document, Rect{0, 0, 40, 30});
    ASSERT_FALSE(r.stats.has_value());
    EXPECT_EQ(r.stats.error().message, std::string("GPU compositor: ") + c.reason);
  }
  // Declined documents must not count as composites, although each case above attempted one.
  EXPECT_EQ(compositor.composite_count, 0u);
}

// Lookup rows read from the uniform block give the bits they give from the texture, which a
// device whose uniform blocks are too small for the block reads them all from: tone curves, a
// gradient fill, a shadow's blur weights and a colour grid too large for the block.
TEST_F(CompositorTest, LookupRowsGiveTheSameBitsFromTheBlockAsFromTheTexture) {
  using corvanthel_doc::adjust::Adjustment;
  auto d = ct::document(48, 32);
  ct::Surface photo(ct::kRgbaF32);
  std::vector<float> values;
  for (std::int32_t y = 0; y < 32; ++y)
    for (std::int32_t x = 0; x < 48; ++x)
      values.insert(values.end(), {float(x) / 47.0f, float((x * 7 + y * 13) % 64) / 63.0f,
                                   float(y) / 31.0f, 1.0f});
  photo.write_region(Rect::from_size(0, 0, 48, 32), values);
  d.layers.push_back(ct::raster("Photo", std::move(photo)));
  Adjustment::Curves curves;
  curves.master = {{0.0f, 0.1f}, {0.4f, 0.6f}, {1.0f, 0.9f}};
  d.layers.push_back(
      corvanthel_doc::Layer("Curves", corvanthel_doc::LayerContent{Adjustment{std::move(curves)}}));
  // The grid has 18 x 18 x 18 = 5832 entries of three floats. Its outputs swap the axes and square
  // x, ending at 289/289 = 1, so a wrong axis order or interpolation changes the picture.
  std::vector<float> grid;
  for (int z = 0; z < 18; ++z)
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 18; ++x)
        grid.insert(grid.end(), {float(y) / 17.0f, float(z) / 17.0f, float(x * x) / 289.0f});
  d.layers.push_back(corvanthel_doc::Layer(
      "Grid",
      corvanthel_doc::LayerContent{Adjustment{Adjustment::ColorLookup{
          "g", std::make_shared<const std::vector<float>>(std::move(grid)), 18, true, false}}}));
  corvanthel_vector::Fill::Gradient g;
  g.stops = {{0.0f, ct::rgb(0.9f, 0.1f, 0.1f)}, {1.0f, ct::rgb(0.1f, 0.2f, 0.9f)}};
  g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.3f}};
  corvanthel_doc::Layer ramp("Ramp", corvanthel_doc::LayerContent{corvanthel_vector::Fill{g}});
  ramp.opacity = 0.5f;
  d.layers.push_back(std::move(ramp));
  auto shadowed = ct::raster("Shadowed", Rect{10, 8, 30, 24}, {1, 0.5f, 0, 1});
  shadowed.effects.items.push_back(ct::drop_shadow(ct::shadow(ct::rgb(0, 0, 0), 120, 4, 0, 5)));
  d.layers.push_back(std::move(shadowed));

  // If the first compositor did not use blocks, both runs would read the texture and the
  // comparison would prove nothing.
  ASSERT_TRUE(compositor.lut_blocks);
  // This has to run before `device` and `queue` are replaced below, because `composite` takes its
  // texture, encoder, submission and readback from those members.
  const auto from_block = composite(d);
  ASSERT_TRUE(from_block.stats.has_value()) << from_block.stats.error().message;

  auto adapter = gfx::Instance{}.request_adapter(sdl_test::shared_window());
  ASSERT_TRUE(adapter.has_value());
  gfx::Limits small = adapter->limits();
  // One byte less than the block needs is the smallest shortfall that forces every lookup into the
  // texture.
  small.max_uniform_buffer_binding_size = std::uint32_t(corvanthel_gpu::shader::kLutBlockBytes) - 1;
  auto small_device = adapter->request_device({"small uniform blocks", small});
  ASSERT_TRUE(small_device.has_value());
  // From here on the fixture's `compositor` belongs to a different device than the members, so
  // only `textures_only` may be passed to `composite`.
  device = *small_device;
  queue = device.queue();
  auto textures_only = Compositor::try_new_with_format(device, gfx::TextureFormat::Rgba32Float);
  ASSERT_TRUE(textures_only.has_value()) << textures_only.error();
  EXPECT_FALSE(textures_only->lut_blocks);
  const auto from_texture = composite(*textures_only, d, Rect::from_size(0, 0, 48, 32));
  ASSERT_TRUE(from_texture.stats.has_value()) << from_texture.stats.error().message;
  ASSERT_EQ(from_block.pixels.size(), from_texture.pixels.size());
  // The bytes are compared, not the float values: 0 and -0 count as different, and a NaN equals
  // itself if its bits match.
  for (std::size_t i = 0; i < from_block.pixels.size(); ++i)
    ASSERT_EQ(std::memcmp(from_block.pixels[i].data(), from_texture.pixels[i].data(), sizeof(Rgba)),
              0)
        << "pixel (" << i % 48 << ", " << i / 48 << ")";
}

}  // namespace
