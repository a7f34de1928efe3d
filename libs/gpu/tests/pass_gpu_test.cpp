// The compositing program's layer passes run on the GPU (llvmpipe under scripts/gpu-test) and
// agree with the CPU compositor's arithmetic for the same pixels: every blend mode at three
// opacities, Dissolve's noise, and the adjustment programs; the programs built for one pass's
// mode, kind and flags give the general program's bits for each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "corvanthel_compose/adjust.hpp"
#include "corvanthel_compose/gradient_fill.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_compose/stack.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_gpu/compositor.hpp"
#include "corvanthel_gpu/plan.hpp"
#include "corvanthel_gpu/shader.hpp"
#include "gpu_fixture.hpp"

namespace {

using namespace gfx_test;
namespace sh = corvanthel_gpu::shader;
using corvanthel_compose::Buffer;
using corvanthel_compose::Rgba;
using corvanthel_doc::adjust::Adjustment;
using corvanthel_gpu::plan::Kernel;
using corvanthel_gpu::plan::Pass;

// Fixture that runs one layer pass as a single draw and reads the result back. `SetUp` builds the
// general modules and the bind group layouts shared by all draws, `draw` renders with a given
// program, and `run` draws with three programs and requires the same bits from each. Tests then
// compare what `run` returns with the CPU's arithmetic.
class PassTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // Without a device nothing below can be created, so the members stay empty.
    if (!device) return;
    module = device.create_shader_module({"zv_compose", std::string(sh::compose_source())});
    // The prefix goes in front of the source so that it is in force for all of it. The rest of the
    // text is the same as in `module`, so a difference in output comes from where the lookup rows
    // are read.
    texture_luts = device.create_shader_module(
        {"zv_compose_lut_tex", std::string(sh::kLutInTexture) + std::string(sh::compose_source())});
    // Group 0 holds the two uniform records, the chunk at binding 0 and the pass's `Op` at binding
    // 1. `draw` fills them in the same order.
    uniforms = device.create_bind_group_layout(
        {"zv_compose_u",
         {{0, gfx::shader_stage::Fragment, gfx::BufferBindingLayout{false, sh::kChunkBytes}},
          {1, gfx::shader_stage::Fragment, gfx::BufferBindingLayout{false, sh::kOpBytes}}}});
    std::vector<gfx::BindGroupLayoutEntry> entries;
    // Group 1 has eight textures and then the uniform block of lookup rows at binding 8. The
    // textures are declared unfilterable because most inputs here are 32-bit float formats, and an
    // 8-bit layer fits the same entries.
    for (std::uint32_t b = 0; b < 8; ++b)
      entries.push_back({b, gfx::shader_stage::Fragment,
                         gfx::TextureBindingLayout{gfx::TextureSampleType::UnfilterableFloat}});
    entries.push_back(
        {8, gfx::shader_stage::Fragment, gfx::BufferBindingLayout{false, sh::kLutBlockBytes}});
    textures = device.create_bind_group_layout({"zv_compose_t", entries});
    layout = device.create_pipeline_layout({"zv_compose", {uniforms, textures}});
  }

  // Uploads float values as they are, so `values` must hold width × height × channels numbers, row
  // by row. It serves the 32-bit float formats: anything but `R32Float` is taken to have four
  // channels. The 8-bit layer in the byte test is therefore uploaded by hand.
  gfx::Texture texture(std::uint32_t w, std::uint32_t h, gfx::TextureFormat format,
                       const std::vector<float>& values) {
    auto t = device.create_texture(
        {.label = "zv_input",
         .size = {w, h, 1},
         .format = format,
         .usage = gfx::texture_usage::TextureBinding | gfx::texture_usage::CopyDst});
    const std::uint32_t channels = format == gfx::TextureFormat::R32Float ? 1 : 4;
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    // Rows are packed without padding: a 256-pixel row of four floats is 256 × 4 × 4 = 4096 bytes.
    queue.write_texture({t, 0, {}}, bytes, {.bytes_per_row = w * channels * 4}, {w, h, 1});
    return t;
  }

  static std::vector<float> flat(const std::vector<Rgba>& px) {
    std::vector<float> out;
    for (const Rgba& p : px) out.insert(out.end(), p.begin(), p.end());
    return out;
  }

  // A layer's texture and a mask's, each with its place in the document.
  struct Sources {
    // A place is x, y, width and height in document pixels, so {-1, 6, 256, 2} puts texel (0, 0)
    // at document pixel (-1, 6).
    gfx::Texture layer, mask;
    sh::TexPlace layer_place, mask_place;
  };

  // Runs `entry` over a target of `height` rows whose pixel (0, 0) is document pixel `origin`,
  // with A and B as accumulators of the same size (and the layer and mask of `sources`, when
  // given); returns the target's pixels row by row. The program built for the pass's mode, kind
  // and flags, and the program that reads every lookup row from the texture, must give the
  // general program's bits.
  std::vector<Rgba> run(const std::string& entry, const Pass& pass, const std::vector<Rgba>& a,
                        const std::vector<Rgba>& b, std::array<std::int32_t, 2> origin,
                        std::uint32_t h = 1, const Sources* sources = nullptr) {
    // The general program is the reference for both comparisons and the one whose pixels the tests
    // see.
    const auto general = draw(module, entry, pass, a, b, origin, h, sources);
    const bool with = sources != nullptr;
    // The flags come from `op_flags` rather than straight from the pass, since they also depend on
    // whether a layer and a mask are bound. Both are present or both absent here.
    const auto special = device.create_shader_module(
        {"zv_compose_special",
         sh::specialised_source(pass.mode, pass.kind, sh::op_flags(pass, with, with))});
    const auto same = [&](const std::vector<Rgba>& other, std::string_view what) {
      EXPECT_EQ(other.size(), general.size());
      for (std::size_t i = 0; i < std::min(other.size(), general.size()); ++i) {
        // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different,
        // while equal NaN bits count as equal. The loop stops at the first difference, so one
        // broken program gives one message and not one for each pixel.
        if (std::memcmp(other[i].data(), general[i].data(), sizeof(Rgba)) != 0) {
          ADD_FAILURE() << entry << " mode " << int(pass.mode) << " kind " << pass.kind << " flags "
                        << pass.flags << ": " << what << " differs at pixel " << i << " ("
                        << other[i][0] << " " << other[i][1] << " " << other[i][2] << " "
                        << other[i][3] << " against " << general[i][0] << " " << general[i][1]
                        << " " << general[i][2] << " " << general[i][3] << ")";
          break;
        }
      }
    };
    same(draw(special, entry, pass, a, b, origin, h, sources), "the specialised program");
    same(draw(texture_luts, entry, pass, a, b, origin, h, sources), "the program reading lut_tex");
    return general;
  }

  // Renders one pass with `program` and returns the target's pixels. All resources are made anew
  // for each call, so no draw can see the state of another.
  std::vector<Rgba> draw(const gfx::ShaderModule& program, const std::string& entry,
                         const Pass& pass, const std::vector<Rgba>& a, const std::vector<Rgba>& b,
                         std::array<std::int32_t, 2> origin, std::uint32_t h,
                         const Sources* sources) {
    // The width follows from the accumulator, so `a` must hold whole rows: 391 pixels over 17 rows
    // give 23.
    const auto w = static_cast<std::uint32_t>(a.size()) / h;
    // The pipeline has no vertex buffers, so `vs` has to derive its positions from the vertex
    // index. The float target keeps results unrounded and unclamped for the comparisons.
    auto pipeline = device.create_render_pipeline(
        {.label = entry,
         .layout = layout,
         .vertex = {program, "vs", {}},
         .fragment = gfx::FragmentState{program, entry, {{gfx::TextureFormat::Rgba32Float}}}});
    EXPECT_TRUE(pipeline.valid()) << entry;
    auto chunk = device.create_buffer(
        {"zv_chunk", 256, gfx::buffer_usage::Uniform | gfx::buffer_usage::CopyDst});
    auto op = device.create_buffer(
        {"zv_op", 256, gfx::buffer_usage::Uniform | gfx::buffer_usage::CopyDst});
    // These four words match the record's layout: the origin at byte 0 and the size at byte 8, 16
    // bytes in all.
    const std::int32_t chunk_words[4] = {origin[0], origin[1], std::int32_t(w), std::int32_t(h)};
    queue.write_buffer(chunk, 0, {reinterpret_cast<const std::uint8_t*>(chunk_words), 16});
    // The places are passed just when textures are bound for them, so the record and the bindings
    // of group 1 agree.
    const auto words =
        sources ? sh::op_words(pass, sources->layer_place, sources->mask_place, std::nullopt)
                : sh::op_words(pass, std::nullopt, std::nullopt, std::nullopt);
    queue.write_buffer(op, 0, words);
    auto ta = texture(w, h, gfx::TextureFormat::Rgba32Float, flat(a));
    // An entry point that needs no B still has to have a texture at binding 1, so A is bound a
    // second time.
    auto tb = texture(w, h, gfx::TextureFormat::Rgba32Float, flat(b.empty() ? a : b));
    // One transparent texel fills the bindings the pass does not use, because a bind group must
    // supply every entry of its layout.
    auto none = texture(1, 1, gfx::TextureFormat::Rgba32Float, {0, 0, 0, 0});
    // A pass without lookup rows gets a single row of zeros, so that the lookup texture has an
    // area.
    const std::vector<corvanthel_gpu::plan::LutRow> no_rows(
        1, corvanthel_gpu::plan::LutRow(4096, 0.0f));
    const auto lut =
        corvanthel_gpu::lut_texture(device, queue, pass.luts.empty() ? no_rows : pass.luts);
    // When there are more rows than the block holds, the block gets none of them and the rows
    // reach the program through the texture alone. The buffer is bound either way, as the layout
    // demands it.
    const auto block = corvanthel_gpu::lut_block(
        device, queue,
        pass.luts.size() > sh::kLutBlockRows ? std::span<const corvanthel_gpu::plan::LutRow>{}
                                             : std::span(pass.luts));
    auto g0 = device.create_bind_group({"zv_u",
                                        uniforms,
                                        {{0, gfx::BufferBinding{chunk, 0, sh::kChunkBytes}},
                                         {1, gfx::BufferBinding{op, 0, 176}}}});
    auto g1 =
        device.create_bind_group({"zv_t",
                                  textures,
                                  {{0, ta.create_view()},
                                   {1, tb.create_view()},
                                   {2, sources ? sources->layer.create_view() : none.create_view()},
                                   {3, sources ? sources->mask.create_view() : none.create_view()},
                                   {4, lut.view},
                                   {5, none.create_view()},
                                   {6, none.create_view()},
                                   {7, none.create_view()},
                                   {8, gfx::BufferBinding{block, 0, sh::kLutBlockBytes}}}});
    auto target = device.create_texture(
        {.label = "zv_compose",
         .size = {w, h, 1},
         .format = gfx::TextureFormat::Rgba32Float,
         .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
    // The scope has to open before the encoder is made and close after the submit, so that errors
    // from recording and from submission both land in it.
    device.push_error_scope(gfx::ErrorFilter::Validation);
    auto enc = device.create_command_encoder("zv_compose");
    auto rp = enc.begin_render_pass({"zv_compose_chunk", {{target.create_view()}}});
    rp.set_pipeline(pipeline);
    rp.set_bind_group(0, g0);
    rp.set_bind_group(1, g1);
    // Three vertices make one triangle, which has to cover the whole target for every pixel to be
    // written.
    rp.draw(3);
    rp.end();
    queue.submit({enc.finish()});
    const auto error = device.pop_error_scope();
    // Two things are checked: that the scope gave an answer at all, and that the answer holds no
    // error.
    EXPECT_TRUE(error && !error->has_value()) << entry;
    const auto bytes = read_texture(target, 0, {}, {w, h, 1});
    std::vector<Rgba> out(std::size_t(w) * h);
    // The size check keeps a short or failed read from overrunning `out`. The pixels then stay
    // zero, and the failure shows in the caller's comparisons.
    if (bytes.size() == out.size() * 16) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }

  // `module` is the general program. `texture_luts` is the same program with each lookup row read
  // from the texture.
  gfx::ShaderModule module, texture_luts;
  gfx::BindGroupLayout uniforms, textures;
  gfx::PipelineLayout layout;
};

// Backdrop and source pairs that reach the corner cases of the blend formulas.
std::pair<std::vector<Rgba>, std::vector<Rgba>> blend_pixels() {
  std::vector<Rgba> b, s;
  // The values next to 0 and 1 sit close to where divisions in formulas such as the dodge and burn
  // modes change branch.
  const float levels[] = {0.0f, 0.00005f, 0.2f, 0.5f, 0.75f, 0.9998f, 0.99995f, 1.0f};
  for (std::size_t i = 0; i < 64; ++i) {
    // The remainder and the quotient by 8 run through all 64 pairs of levels. For i = 20, x is
    // `levels[4]` = 0.75 and y is `levels[2]` = 0.2.
    const float x = levels[i % 8], y = levels[i / 8];
    // The alphas repeat with periods 5, 7 and 3, so opaque, partial and empty coverage meet in
    // many combinations. At i = 20 the backdrop is {0.75, 0.2, 0.25, 1} and the source {0.2, 0.25,
    // 0.75, 0}: 20 % 7 is 6, which makes the source transparent.
    b.push_back({x, y, 1.0f - x, i % 5 == 4 ? 0.4f : 1.0f});
    s.push_back({y, 1.0f - x, x, i % 7 == 6 ? 0.0f : (i % 3 == 0 ? 0.6f : 1.0f)});
  }
  return {b, s};
}

TEST_F(PassTest, BlendAgreesWithTheCpuInEveryModeAndOpacity) {
  const auto [backdrop, source] = blend_pixels();
  // The origin is off zero and negative in y, and the CPU buffer below covers the same document
  // rectangle. A result that depends on position, such as Dissolve's noise, matches just when both
  // sides use document coordinates.
  const std::array<std::int32_t, 2> origin{37, -11};
  for (std::uint8_t mode = 0; mode < corvanthel_color::blend::kBlendModeCount; ++mode) {
    for (float opacity : {0.0f, 0.5f, 1.0f}) {
      Pass pass;
      pass.kernel = Kernel::Blend;
      pass.mode = mode;
      pass.opacity = opacity;
      const auto gpu = run("fs_blend", pass, backdrop, source, origin);
      // The CPU blends in place, so each mode and opacity starts from a new copy of the backdrop.
      Buffer cpu{backdrop,
                 corvanthel_geom::Rect{origin[0], origin[1], origin[0] + 64, origin[1] + 1}};
      corvanthel_compose::blend_into_g(
          cpu, source, static_cast<corvanthel_color::blend::BlendMode>(mode), opacity, 1.0f);
      for (std::size_t i = 0; i < gpu.size(); ++i)
        for (std::size_t c = 0; c < 4; ++c)
          ASSERT_NEAR(gpu[i][c], cpu.pixels[i][c], 1e-4f)
              << "mode " << int(mode) << " opacity " << opacity << " pixel " << i << " channel "
              << c;
    }
  }
}

TEST_F(PassTest, AtopAdjMixAndLerpAgreeWithTheCpu) {
  using corvanthel_color::blend::BlendMode;
  namespace psb = corvanthel_compose::psblend;
  const auto [a, b] = blend_pixels();
  const std::array<std::int32_t, 2> origin{5, 9};
  for (auto mode :
       {BlendMode::Normal, BlendMode::Multiply, BlendMode::ColorDodge, BlendMode::Hue}) {
    Pass pass;
    pass.mode = static_cast<std::uint8_t>(mode);
    pass.opacity = 0.6f;
    const auto atop = run("fs_atop", pass, a, b, origin);
    const auto adjmix = run("fs_adjmix", pass, a, b, origin);
    for (std::size_t i = 0; i < a.size(); ++i) {
      // A transparent backdrop pixel is expected to stay as it is. Elsewhere the source is
      // composited over the backdrop taken as opaque, and the backdrop's own alpha is put back: a
      // pixel of alpha 0.4 gets the colour it would have at alpha 1 and keeps 0.4.
      Rgba want_atop = a[i];
      if (a[i][3] > 0.0f) {
        want_atop = psb::composite(mode, Rgba{a[i][0], a[i][1], a[i][2], 1.0f}, b[i], 0.6f);
        want_atop[3] = a[i][3];
      }
      const auto bl =
          psb::blend_rgb(mode, {a[i][0], a[i][1], a[i][2]}, {b[i][0], b[i][1], b[i][2]});
      for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(atop[i][c], want_atop[c], 1e-4f) << "atop mode " << int(mode) << " pixel " << i;
        // The blended colour is mixed in by opacity, and the source's alpha plays no part. With a
        // backdrop of 0.2 and a blend result of 0.5, the mix is 0.2 + 0.3 × 0.6 = 0.38. Alpha is
        // the backdrop's.
        const float want_mix = c < 3 ? a[i][c] + (bl[c] - a[i][c]) * 0.6f : a[i][3];
        EXPECT_NEAR(adjmix[i][c], want_mix, 1e-4f) << "adjmix mode " << int(mode) << " pixel " << i;
      }
    }
  }
  // One `Pass` is reused for three runs, each replacing the flags and `p0` of the run before. The
  // opacity of 0.3 stays set, but the expected values use it in the plain mix alone.
  Pass lerp;
  lerp.opacity = 0.3f;
  const auto mixed = run("fs_lerp", lerp, a, b, origin);
  // With this flag the result is A rounded to steps of 1 / `p0[0]`, whatever B holds. For 0.5 that
  // is floor(127.5 + 0.5) / 255 = 128 / 255. The check below is exact, so the shader has to round
  // halves up as `floor(x + 0.5)` does.
  lerp.flags = sh::F_QUANT;
  lerp.p0[0] = 255.0f;
  const auto quant = run("fs_lerp", lerp, a, b, origin);
  lerp.flags = sh::F_CHANNELS;
  // `p0` now weighs each channel, 1 taking B and 0 keeping A. Green is the one channel that stays,
  // so swapped channels would show.
  lerp.p0 = {1, 0, 1, 1};
  const auto channels = run("fs_lerp", lerp, a, b, origin);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Rgba m = corvanthel_compose::mix(a[i], b[i], 0.3f);
    for (std::size_t c = 0; c < 4; ++c) {
      EXPECT_NEAR(mixed[i][c], m[c], 1e-5f) << "lerp pixel " << i;
      EXPECT_EQ(quant[i][c], std::floor(a[i][c] * 255.0f + 0.5f) / 255.0f) << "quant pixel " << i;
      // A + (B − A) × 1 is B up to one rounding.
      EXPECT_NEAR(channels[i][c], c == 1 ? a[i][c] : b[i][c], 1e-6f) << "channels pixel " << i;
    }
  }
}

TEST_F(PassTest, TextGammaAndLabMixingAgreeWithTheCpu) {
  const auto [backdrop, source] = blend_pixels();
  const std::array<std::int32_t, 2> origin{0, 0};
  for (auto mode :
       {corvanthel_color::blend::BlendMode::Normal, corvanthel_color::blend::BlendMode::Multiply,
        corvanthel_color::blend::BlendMode::Screen, corvanthel_color::blend::BlendMode::Color}) {
    for (float opacity : {0.5f, 1.0f}) {
      Pass pass;
      pass.kernel = Kernel::Blend;
      pass.mode = static_cast<std::uint8_t>(mode);
      pass.opacity = opacity;
      // The exponent travels in `p4[3]` and must equal the 1.45 given to the CPU function below.
      pass.flags = sh::F_TEXT_GAMMA;
      pass.p4[3] = 1.45f;
      const auto gamma = run("fs_blend", pass, backdrop, source, origin);
      // This assignment replaces the text gamma flag rather than adding to it. The exponent stays
      // in `p4`, and the Lab result is expected not to depend on it.
      pass.flags = sh::F_LAB;
      const auto lab = run("fs_blend", pass, backdrop, source, origin);
      // This switch is state outside the test, read by the CPU's `composite`. The loop below uses
      // `EXPECT` and not `ASSERT`, because an early return would skip the reset and leave Lab
      // mixing on for later tests.
      corvanthel_compose::psblend::set_lab_mix(true);
      for (std::size_t i = 0; i < backdrop.size(); ++i) {
        const Rgba g = corvanthel_compose::psblend::composite_gamma(mode, backdrop[i], source[i],
                                                                    opacity, 1.45f);
        const Rgba l =
            corvanthel_compose::psblend::composite(mode, backdrop[i], source[i], opacity);
        for (std::size_t c = 0; c < 4; ++c) {
          EXPECT_NEAR(gamma[i][c], g[c], 1e-4f) << "gamma, mode " << int(mode) << " pixel " << i;
          EXPECT_NEAR(lab[i][c], l[c], 1e-4f) << "Lab, mode " << int(mode) << " pixel " << i;
        }
      }
      corvanthel_compose::psblend::set_lab_mix(false);
    }
  }
}

TEST_F(PassTest, GradientContentAgreesWithTheCpuFill) {
  using corvanthel_vector::Fill;
  using corvanthel_vector::GradientStyle;
  // The end colours differ in every channel that varies, red falling while green and blue rise, so
  // a reversed gradient cannot pass for the right one.
  const corvanthel_color::Color red{corvanthel_color::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};
  const corvanthel_color::Color blue{corvanthel_color::ColorMode::Rgb, {0, 0.2f, 1, 0}, 1.0f};
  const std::uint32_t w = 23, h = 17;  // asymmetric, so a flipped row order shows
  for (auto style : {GradientStyle::Linear, GradientStyle::Radial, GradientStyle::Angle,
                     GradientStyle::Reflected, GradientStyle::Diamond}) {
    for (bool reverse : {false, true}) {
      Fill::Gradient g;
      g.stops = {{0.0f, red}, {1.0f, blue}};
      // Opacity has its own stops, from 1 to 0.5, so alpha has to be interpolated separately from
      // colour.
      g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.5f}};
      g.style = style;
      g.angle = 30.0f;
      g.scale = 0.8f;
      g.reverse = reverse;
      // Dithering is tied to the reversed case, which covers both settings without doubling the
      // loop. The tolerance of 1/255 below has to cover the dither as well.
      g.dither = reverse;
      corvanthel_doc::Document d("g", w, h, corvanthel_color::ColorMode::Rgb,
                                 corvanthel_color::SampleType::F32);
      corvanthel_doc::Layer layer("G", corvanthel_doc::LayerContent{Fill{g}});
      layer.opacity = 0.5f;  // not occluding, so the layer is planned as content
      d.layers.push_back(layer);
      // The pass comes from the planner, not from values set by hand, so the test covers the
      // planner's gradient parameters together with the shader that reads them.
      const auto plan = corvanthel_gpu::plan::plan(d);
      ASSERT_TRUE(plan.has_value());
      // `at` throws if the plan has fewer than two passes, where an index would read past the end.
      // The next check makes sure that this pass is the gradient.
      const Pass& content = plan->passes.at(1);
      ASSERT_TRUE(content.gradient);
      // The accumulators are transparent and fix the target's size: 23 × 17 = 391 pixels, which
      // `draw` divides by `h` to get the width back.
      const std::vector<Rgba> none(std::size_t(w) * h, Rgba{0, 0, 0, 0});
      const auto gpu = run("fs_content", content, none, {}, {0, 0}, h);
      const corvanthel_geom::Rect canvas{0, 0, std::int32_t(w), std::int32_t(h)};
      const auto cpu = corvanthel_compose::gradient_fill::render(Fill{g}, canvas, canvas);
      // The pixel left out below is index 8 × 23 + 11 = 195, column 11 of row 8, the middle of the
      // 23 by 17 canvas. It moves if the size changes.
      for (std::size_t i = 0; i < gpu.size(); ++i) {
        // The pixel on an angle gradient's centre has no direction: its value depends on the
        // last rounding of a vector of length near 0 and differs between the two paths.
        if (style == GradientStyle::Angle && i == 8 * w + 11) continue;
        for (std::size_t c = 0; c < 4; ++c)
          ASSERT_NEAR(gpu[i][c], cpu[i][c], 1.0f / 255.0f)
              << "style " << int(style) << " reverse " << reverse << " pixel " << i % w << ","
              << i / w;
      }
    }
  }
}

TEST_F(PassTest, AdjustmentsAgreeWithTheCpu) {
  Adjustment::Curves curves;
  curves.master = {{0.0f, 0.1f}, {0.4f, 0.6f}, {1.0f, 0.9f}};
  Adjustment::HueSaturation hue{30.0f, 25.0f, -10.0f};
  // Two colour ranges get changes of their own on top of the master values, so the weighting of
  // pixels between ranges is tested too.
  hue.ranges[0].saturation = 40.0f;
  hue.ranges[2].hue = -20.0f;
  Adjustment::HueSaturation colorize{200.0f, 50.0f, 10.0f, true};
  Adjustment::ChannelMixer mixer;
  mixer.matrix = {{{0.5f, 0.3f, 0.2f, 0.05f}, {0.1f, 0.8f, 0.1f, 0.0f}, {0.0f, 0.4f, 0.7f, -0.1f}}};
  Adjustment::GradientMap map;
  map.stops = {{0.0f, {0.1f, 0.0f, 0.4f}}, {0.6f, {1.0f, 0.5f, 0.0f}}, {1.0f, {1.0f, 1.0f, 0.8f}}};
  Adjustment::SelectiveColor selective;
  selective.adjustments[0] = {-30, 20, 10, 0};
  selective.adjustments[7] = {10, -10, 5, 20};
  selective.relative = true;
  Adjustment::BlackWhite bw{{40, 60, 40, 60, 20, 80}, std::array<float, 3>{0.9f, 0.7f, 0.4f}};
  // Builds an n × n × n cube of RGB values with x running fastest. Red follows y, green z and blue
  // the square of x, so a wrong axis order or a wrong interpolation changes the result. For n = 3,
  // the entry at x = 1, y = 2, z = 0 is {1, 0, 0.25}.
  const auto grid = [](int n) {
    std::vector<float> cube;
    const float last = float(n - 1);
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
          cube.insert(cube.end(), {float(y) / last, float(z) / last, float(x * x) / (last * last)});
    return std::make_shared<const std::vector<float>>(std::move(cube));
  };
  const auto cube = grid(3);
  // The sizes of the last two cubes straddle a limit: 17³ × 3 = 14739 floats fit in four rows of
  // 4096 (16384), while 18³ × 3 = 17496 need a fifth. That also takes `draw` through its branch
  // for more rows than the block holds.
  const Adjustment cases[] = {
      Adjustment{Adjustment::Invert{}},
      Adjustment{Adjustment::Posterize{3}},
      Adjustment{Adjustment::Threshold{0.5f}},
      Adjustment{Adjustment::Exposure{0.7f, 0.02f, 1.3f}},
      Adjustment{curves},
      Adjustment{Adjustment::BrightnessContrast{20.0f, 30.0f, false}},
      Adjustment{Adjustment::ColorBalance{{10, 0, -10}, {0, 20, 0}, {-5, 0, 15}, true}},
      Adjustment{hue},
      Adjustment{colorize},
      Adjustment{Adjustment::Vibrance{40.0f, 10.0f}},
      Adjustment{mixer},
      Adjustment{Adjustment::PhotoFilter{{1.0f, 0.6f, 0.1f}, 0.5f, true}},
      Adjustment{Adjustment::PhotoFilter{{0.2f, 0.6f, 1.0f}, 0.3f, false}},
      Adjustment{bw},
      Adjustment{map},
      Adjustment{selective},
      Adjustment{Adjustment::ColorLookup{"c", cube, 3, true, false}},
      Adjustment{Adjustment::ColorLookup{"c", cube, 3, false, false}},
      // Grids over four lookup rows, the largest the uniform block holds, and over five.
      Adjustment{Adjustment::ColorLookup{"c", grid(17), 17, true, false}},
      Adjustment{Adjustment::ColorLookup{"c", grid(18), 18, false, false}},
  };
  std::vector<Rgba> pixels;
  // Red and green run through all 20 pairs of their levels three times, and blue has period 7, so
  // it differs between the rounds. The last pixel is transparent, to show what an adjustment does
  // where there is no coverage.
  for (int i = 0; i < 60; ++i)
    pixels.push_back({float(i % 5) / 4.0f, float((i / 5) % 4) / 3.0f, float(i % 7) / 6.0f,
                      i == 59 ? 0.0f : 1.0f});
  for (const auto& adjustment : cases) {
    // The sample type given here has to match the one passed to `apply_depth` below, since both
    // sides work for the same depth.
    const auto program = corvanthel_gpu::plan::adjustment_program(
        adjustment, false, corvanthel_color::SampleType::U8, 1.732f);
    // The pass is filled by hand from the planned program: its kind, four parameter vectors and
    // lookup rows. Mode, flags and opacity keep their defaults.
    Pass pass;
    pass.kernel = Kernel::Adjust;
    pass.kind = program.kind;
    pass.p0 = program.p0;
    pass.p1 = program.p1;
    pass.p2 = program.p2;
    pass.p3 = program.p3;
    pass.luts = program.luts;
    const auto gpu = run("fs_adjust", pass, pixels, {}, {3, 5});
    // The rectangle is the run's origin (3, 5) extended by 60 columns and one row, one column for
    // each pixel.
    Buffer cpu{pixels, corvanthel_geom::Rect{3, 5, 63, 6}};
    corvanthel_compose::adjust::apply_depth(adjustment, cpu, std::nullopt,
                                            corvanthel_color::SampleType::U8);
    // `EXPECT` lets the loop go on, so one run reports every adjustment that is off. A difference
    // of up to one 8-bit step is accepted.
    for (std::size_t i = 0; i < gpu.size(); ++i)
      for (std::size_t c = 0; c < 4; ++c)
        EXPECT_NEAR(gpu[i][c], cpu.pixels[i][c], 1.0f / 255.0f)
            << corvanthel_gpu::plan::adjustment_label(adjustment) << " pixel " << i << " channel "
            << c;
  }
}

// A lookup interpolates between the two entries round its position in the row: rows whose
// neighbouring entries differ by up to 1 (which the tables of adjustments, changing by 1/4096 an
// entry, never show), a row shorter than the texture (zeros after it), and positions between
// entries, on them and at both ends, against the formula in float.
TEST_F(PassTest, LookupRowsInterpolateBetweenTheirNeighbouringEntries) {
  corvanthel_gpu::plan::LutRow zigzag(4096), ramp(4096), shorter(3000);
  for (std::size_t i = 0; i < 4096; ++i) {
    zigzag[i] = float(i % 2);
    // 4095² = 16769025 is below 2²⁴, so a float holds it exactly and the last entry is exactly 1.
    ramp[i] = float(i * i) / (4095.0f * 4095.0f);
  }
  for (std::size_t i = 0; i < shorter.size(); ++i) shorter[i] = 1.0f - float(i % 3) / 2.0f;
  Pass pass;
  pass.kernel = Kernel::Adjust;
  pass.kind = 7;  // each colour channel through its own row
  pass.luts = {zigzag, ramp, shorter};
  // Multiplied by 4095, these give positions such as 0.3, 1.5 and 4094.5. At 1.5 the zigzag row
  // lies halfway between entry 1 (1.0) and entry 2 (0.0), so 0.5 is expected. The final 1.2 is out
  // of range and must read like 1.0.
  const float at[] = {0.0f,   0.3f / 4095.0f,    1.5f / 4095.0f, 0.25f, 0.7331f, 2999.5f / 4095.0f,
                      0.999f, 4094.5f / 4095.0f, 1.0f,           1.2f};
  std::vector<Rgba> pixels;
  for (const float v : at) pixels.push_back({v, v, v, 1.0f});
  const auto gpu = run("fs_adjust", pass, pixels, {}, {0, 0});
  // The reference formula. Entries past the end of a row count as 0, like the texture's fill after
  // a shorter row.
  const auto expected = [&](const corvanthel_gpu::plan::LutRow& row, float v) {
    const auto entry = [&](int i) {
      return std::size_t(i) < row.size() ? row[std::size_t(i)] : 0.0f;
    };
    // The clamp comes before the scaling, so the index stays within 0..4095. At v = 1, i is 4095
    // and the `min` makes j the same entry, where i + 1 would leave the row.
    const float x = std::clamp(v, 0.0f, 1.0f) * 4095.0f;
    const int i = int(std::floor(x)), j = std::min(i + 1, 4095);
    const float f = x - float(i);
    return entry(i) * (1.0f - f) + entry(j) * f;
  };
  ASSERT_EQ(gpu.size(), pixels.size());
  for (std::size_t k = 0; k < pixels.size(); ++k)
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(gpu[k][c], expected(pass.luts[c], at[k]), 1e-5f)
          << "row " << c << " at " << at[k];
}

// The fused pass of an adjustment over a layer reads the layer and its mask at their places in
// the document, the colour of the pass outside the layer, and the pass's opacity and mask density:
// every value an 8-bit channel takes goes through its own lookup row to the bit the formula in
// float gives, over rows whose neighbouring entries differ by a step of an 8-bit table, by all
// of 0..1 and by less than an entry.
TEST_F(PassTest, FusedLookupOfEveryEightBitValueGivesTheFormulasBits) {
  corvanthel_gpu::plan::LutRow steps(4096), zigzag(4096), ramp(4096);
  for (std::size_t i = 0; i < 4096; ++i) {
    // The integer division gives 256 plateaus of 16 entries each, from 0 up to 255 / 255 = 1 in
    // the last.
    steps[i] = float(i / 16) / 255.0f;
    zigzag[i] = float(i % 2);
    ramp[i] = float(i * i) / (4095.0f * 4095.0f);
  }
  Pass pass;
  pass.kernel = Kernel::AdjMix;
  pass.kind = 7;
  // The two flags together select the fused path, in which the pass reads the layer itself and
  // adjusts it in the same draw.
  pass.flags = sh::F_FUSED | sh::F_ADJUST_HERE;
  pass.luts = {steps, zigzag, ramp};
  pass.opacity = 0.8f;
  // Green is negative zero. The comparison at the end treats it as equal to 0, but `run` compares
  // bytes, so the programs also have to agree on the sign of the result.
  pass.color = {0.3f, -0.0f, 0.7f, 1.0f};
  pass.mask = corvanthel_gpu::plan::MaskUse{.density = 0.75f, .default_value = 0.25f};
  // The target's pixel (0, 0) is document pixel (-3, 7); the layer's texel (0, 0) is document
  // pixel (-1, 6), its second row holding value k at texel k in red, 255 - k in green and a
  // stride through all 256 in blue; the mask covers document columns 0..99 of row 7.
  const std::array<std::int32_t, 2> origin{-3, 7};
  std::vector<float> texels, coverage;
  for (int row = 0; row < 2; ++row)
    for (int k = 0; k < 256; ++k) {
      // The first row is a flat 0.5 in red and green, so reading the wrong row shows. The stride
      // of 97 is odd, so multiples of it modulo 256 reach each of the 256 values once.
      const float v = row == 0 ? 0.5f : float(k) / 255.0f;
      texels.insert(texels.end(), {v, 1.0f - v, float((k * 97) % 256) / 255.0f, 1.0f});
    }
  for (int x = 0; x < 100; ++x) coverage.push_back(float(x % 5) / 4.0f);
  Sources sources{texture(256, 2, gfx::TextureFormat::Rgba32Float, texels),
                  texture(100, 1, gfx::TextureFormat::R32Float, coverage),
                  {-1, 6, 256, 2},
                  {0, 7, 100, 1}};
  // The 260 pixels cover document columns -3..256 and the layer columns -1..254, so two pixels on
  // either side fall outside it and take the pass's colour. The zeros matter just for their count:
  // none of the expected values below uses the accumulators.
  std::vector<Rgba> accumulators(260, Rgba{0.0f, 0.0f, 0.0f, 0.0f});
  const auto gpu = run("fs_adjmix", pass, accumulators, {}, origin, 1, &sources);
  ASSERT_EQ(gpu.size(), accumulators.size());
  const auto lookup = [](const corvanthel_gpu::plan::LutRow& row, float v) {
    const float x = std::clamp(v, 0.0f, 1.0f) * 4095.0f;
    const int i = int(std::floor(x)), j = std::min(i + 1, 4095);
    const float f = x - float(i);
    return row[std::size_t(i)] * (1.0f - f) + row[std::size_t(j)] * f;
  };
  for (std::size_t px = 0; px < gpu.size(); ++px) {
    const int doc_x = origin[0] + int(px);
    // The layer starts at document column -1, so its texel is the column plus 1. Row 7 is the
    // layer's second row, hence the 256 texels skipped in the index below.
    const int texel = doc_x + 1;
    Rgba a = pass.color;
    if (texel >= 0 && texel < 256)
      for (std::size_t c = 0; c < 4; ++c) a[c] = texels[(256 + std::size_t(texel)) * 4 + c];
    // Outside the mask's columns its default value applies, the 0.25 set in `pass.mask`.
    const float m = doc_x >= 0 && doc_x < 100 ? coverage[std::size_t(doc_x)] : 0.25f;
    // Density pulls the mask towards full coverage before the opacity is applied. Outside the
    // mask, k = 0.8 × (1 - 0.75 × 0.75) = 0.35. Where the mask is 0, k is still 0.2, so the
    // adjustment does not vanish there.
    const float k = 0.8f * (1.0f - 0.75f * (1.0f - m));
    for (std::size_t c = 0; c < 3; ++c) {
      const float adjusted = lookup(pass.luts[c], a[c]);
      // The comparison is exact, so the order of operations matters: the form a × (1 - k) +
      // adjusted × k could round differently and fail.
      EXPECT_EQ(gpu[px][c], a[c] + (adjusted - a[c]) * k)
          << "pixel " << px << " channel " << c << " of value " << a[c];
    }
    EXPECT_EQ(gpu[px][3], a[3]) << "pixel " << px;
  }
}

// The program that looks an 8-bit layer's bytes up in the results per byte gives the bits of the
// program that interpolates the rows, for every value of each channel and for rows whose
// neighbouring entries differ, where looking up one step off would show.
TEST_F(PassTest, LevelsOfEightBitBytesGiveTheInterpolatedBits) {
  corvanthel_gpu::plan::LutRow steps(4096), zigzag(4096), ramp(4096);
  for (std::size_t i = 0; i < 4096; ++i) {
    steps[i] = float(i / 16) / 255.0f;
    // The slope makes entries two apart differ by 1/4096. A bare zigzag repeats every second entry
    // and would hide a lookup that is off by two.
    zigzag[i] = float(i % 2) * 0.75f + float(i) / 8192.0f;
    ramp[i] = 1.0f - float(i * i) / (4095.0f * 4095.0f);
  }
  // Row 0 holds byte k in red, 255 - k in green and a stride through all 256 in blue, opaque;
  // row 1 the same colours at alpha k (transparent at k = 0).
  constexpr std::uint32_t kWidth = 256, kHeight = 2;
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t row = 0; row < kHeight; ++row)
    for (std::uint32_t k = 0; k < kWidth; ++k)
      bytes.insert(bytes.end(), {std::uint8_t(k), std::uint8_t(255 - k),
                                 std::uint8_t((k * 97) % 256), std::uint8_t(row == 0 ? 255 : k)});
  // Made by hand because the `texture` helper uploads floats, and this test needs a layer that
  // really stores bytes.
  auto layer = device.create_texture(
      {.label = "zv_input",
       .size = {kWidth, kHeight, 1},
       .format = gfx::TextureFormat::Rgba8Unorm,
       .usage = gfx::texture_usage::TextureBinding | gfx::texture_usage::CopyDst});
  queue.write_texture({layer, 0, {}}, bytes, {.bytes_per_row = kWidth * 4}, {kWidth, kHeight, 1});
  // Binding 3 needs a texture even though the pass has no mask. Its place stays empty, and
  // `op_flags` below is told that there is no mask.
  auto no_mask = texture(1, 1, gfx::TextureFormat::R32Float, {1.0f});
  // The layer covers the target exactly: its texel (0, 0) is the target's pixel (0, 0).
  const std::array<std::int32_t, 2> origin{-40, 12};
  const Sources sources{layer, no_mask, {origin[0], origin[1], kWidth, kHeight}, {}};
  const std::vector<Rgba> accumulators(kWidth * kHeight, Rgba{0.0f, 0.0f, 0.0f, 0.0f});
  // The three orders rotate the rows, so each channel goes through each row once.
  const std::vector<std::vector<corvanthel_gpu::plan::LutRow>> tables = {
      {steps, zigzag, ramp}, {zigzag, ramp, steps}, {ramp, steps, zigzag}};
  for (const float opacity : {1.0f, 0.8f})
    for (const auto& rows : tables) {
      Pass pass;
      pass.kernel = Kernel::AdjMix;
      pass.kind = 7;
      pass.flags = sh::F_FUSED | sh::F_ADJUST_HERE;
      pass.luts = rows;
      // The row of results per byte is computed from the three channel rows and appended after
      // them, so it must come last, at index 3. Both programs get the same four rows.
      pass.luts.push_back(sh::byte_levels_row(rows));
      pass.opacity = opacity;
      pass.color = {0.3f, -0.0f, 0.7f, 1.0f};
      const std::uint32_t flags = sh::op_flags(pass, true, false);
      // Builds the specialised program for the given flags. The two programs compared differ in
      // `F_BYTE_LUT` alone, so a difference in the pixels comes from the way the rows are read.
      const auto program = [&](std::uint32_t f) {
        return device.create_shader_module(
            {"zv_compose_special", sh::specialised_source(pass.mode, pass.kind, f)});
      };
      // `draw` is called directly, since `run` would choose its own programs and never add the
      // byte flag.
      const auto interpolated =
          draw(program(flags), "fs_adjmix", pass, accumulators, {}, origin, kHeight, &sources);
      const auto looked_up = draw(program(flags | sh::F_BYTE_LUT), "fs_adjmix", pass, accumulators,
                                  {}, origin, kHeight, &sources);
      ASSERT_EQ(looked_up.size(), interpolated.size());
      // Comparing the bits as integers tells 0.0 from -0.0, which comparing floats would not. The
      // first difference ends the test.
      for (std::size_t px = 0; px < looked_up.size(); ++px)
        for (std::size_t c = 0; c < 4; ++c)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(looked_up[px][c]),
                    std::bit_cast<std::uint32_t>(interpolated[px][c]))
              << "opacity " << opacity << " pixel " << px << " channel " << c << ": "
              << looked_up[px][c] << " against " << interpolated[px][c];
    }
}

}  // namespace

namespace {

TEST_F(PassTest, MapValuesLandAtTheirDocumentPosition) {
  namespace tu = gfx::texture_usage;
  // `CopySrc` is there for the read back below, and `CopyDst` for the writes.
  auto tex = corvanthel_gpu::Tex::create(device, "zv_fx_map", 5, 4, gfx::TextureFormat::R32Float,
                                         tu::CopyDst | tu::CopySrc | tu::TextureBinding);
  // The texture's texel (0, 0) is document pixel (-10, 20); the values cover (-8, 21, -5, 23).
  const float values[6] = {1, 2, 3, 4, 5, 6};
  // The block's place in the texture is its corner minus the texture's origin: -8 - (-10) = 2
  // columns and 21 - 20 = 1 row. It is 3 wide and 2 high, which takes the six values.
  corvanthel_gpu::Tex::write_r32(queue, tex, -10, 20, corvanthel_geom::Rect{-8, 21, -5, 23},
                                 values);
  // Writing an empty rectangle with no values has to leave the texture as it is. The origin also
  // lies outside that rectangle, so an offset computed from it would point past the texels.
  corvanthel_gpu::Tex::write_r32(queue, tex, -10, 20, corvanthel_geom::Rect{0, 0, 0, 0}, {});
  const auto bytes = read_texture(tex.texture, 0, {}, {5, 4, 1});
  // 5 × 4 texels of 4 bytes make 80. The check has to stop the test here, because the copy below
  // reads that many bytes.
  ASSERT_EQ(bytes.size(), 80u);
  std::vector<float> got(20);
  std::memcpy(got.data(), bytes.data(), 80);
  // The first column, the last row and the other zeros are texels that no write touched, so the
  // comparison also relies on a new texture reading as zero.
  const std::vector<float> want = {0, 0, 0, 0, 0,  //
                                   0, 0, 1, 2, 3,  //
                                   0, 0, 4, 5, 6,  //
                                   0, 0, 0, 0, 0};
  EXPECT_EQ(got, want);
  // A texture asked for with no area still exists, one texel large.
  const auto empty = corvanthel_gpu::Tex::create(device, "zv_fx_map", 0, 0,
                                                 gfx::TextureFormat::R32Float, tu::TextureBinding);
  EXPECT_EQ(empty.texture.size().width, 1u);
  EXPECT_EQ(empty.texture.size().height, 1u);
}

}  // namespace
