// Render passes: dynamic uniform offsets select per-draw records, scissors confine draws, and
// texel row 0 stays the top row from upload through drawing to read-back.
#include <algorithm>
#include <optional>

#include "gpu_fixture.hpp"
#include "test_shaders.hpp"

namespace {

using namespace gfx_test;

using Rgba = std::array<std::uint8_t, 4>;

// Holds what the render tests share. The vertex stage takes no buffers, so draw(3) makes its
// triangle without vertex data, and the fragment entry point chosen for a pipeline decides what is
// drawn.
class RenderTest : public GpuTest {
 protected:
  // CopySrc is there for read_texture, which copies the target into a buffer.
  gfx::Texture make_target(std::uint32_t w, std::uint32_t h) {
    return device.create_texture(
        {.label = "zv_target",
         .size = {w, h, 1},
         .format = gfx::TextureFormat::Rgba8Unorm,
         .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
  }
  // The colour format is the one make_target uses; the two have to change together. The layout
  // must describe the bindings that the entry point reads.
  gfx::RenderPipeline make_pipeline(const std::string& entry, gfx::PipelineLayout layout) {
    return device.create_render_pipeline(
        {.label = entry,
         .layout = layout,
         .vertex = {module, "vs", {}},
         .fragment = gfx::FragmentState{module, entry, {{gfx::TextureFormat::Rgba8Unorm}}}});
  }
  // The group of `fs_texel`: one texture read by texel.
  gfx::BindGroupLayout make_texel_layout() {
    // The type is unfilterable because the group has no sampler: the shader fetches single texels.
    return device.create_bind_group_layout(
        {"zv_texel",
         {{0, gfx::shader_stage::Fragment,
           gfx::TextureBindingLayout{gfx::TextureSampleType::UnfilterableFloat}}}});
  }
  // One full-target triangle with `group` as group 0, into `target` cleared to transparent.
  void draw_once(const gfx::RenderPipeline& pipeline, const gfx::BindGroup& group,
                 const gfx::Texture& target) {
    auto enc = device.create_command_encoder();
    auto pass = enc.begin_render_pass({"zv_pass", {{target.create_view()}}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
    pass.end();
    // The draw runs at this point, so a caller that wants its errors must hold a scope open around
    // the whole call.
    queue.submit({enc.finish()});
  }
  // The image must have rows of w texels without padding, as read_texture returns them. For w = 8,
  // texel (3, 2) starts at byte (2 * 8 + 3) * 4 = 76.
  Rgba pixel(const std::vector<std::uint8_t>& img, std::uint32_t w, std::uint32_t x,
             std::uint32_t y) {
    const auto* p = img.data() + (std::size_t{y} * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  void SetUp() override {
    // The base creates the device, so it has to run before the module is made.
    GpuTest::SetUp();
    module = device.create_shader_module({"zv_test", kTestShader});
  }

  gfx::ShaderModule module;
};

// One pipeline and one bind group serve all three draws, which differ just in dynamic offset and
// scissor. The picture they leave is then the reference for the draws that must be refused.
TEST_F(RenderTest, DynamicOffsetsAndScissorsPickEachDrawsRecord) {
  // The binding takes a dynamic offset and spans 16 bytes, one colour of four floats.
  auto group_layout = device.create_bind_group_layout(
      {"zv_solid", {{0, gfx::shader_stage::Fragment, gfx::BufferBindingLayout{true, 16}}}});
  auto layout = device.create_pipeline_layout({"zv_solid", {group_layout}});
  auto pipeline = make_pipeline("fs_solid", layout);
  ASSERT_TRUE(pipeline.valid());

  // Three 256-byte slots: red, green, blue.
  auto uniforms = device.create_buffer(
      {"zv_solid", 768, gfx::buffer_usage::Uniform | gfx::buffer_usage::CopyDst});
  // 192 floats are 768 bytes, and a slot begins every 64 floats.
  std::vector<float> slots(192, 0.0f);
  for (int i = 0; i < 3; ++i) {
    // Slot i gets its own colour channel: for i = 1, floats 65 and 67 become 1, which is opaque
    // green.
    slots[static_cast<std::size_t>(i) * 64 + static_cast<std::size_t>(i)] = 1.0f;
    slots[static_cast<std::size_t>(i) * 64 + 3] = 1.0f;
  }
  // The queue takes bytes, so the float count is multiplied by 4.
  queue.write_buffer(uniforms, 0,
                     {reinterpret_cast<const std::uint8_t*>(slots.data()), slots.size() * 4});
  // The binding covers just the first 16 bytes; a draw's dynamic offset moves that window, so 512
  // selects bytes 512 to 527, the blue slot.
  auto group = device.create_bind_group(
      {"zv_solid", group_layout, {{0, gfx::BufferBinding{uniforms, 0, 16}}}});

  const std::uint32_t w = 8, h = 6;
  auto target = make_target(w, h);
  struct Draw {
    std::uint32_t x, y, w, h, offset;
  };
  // Red fills the top left, green the top right and blue rows 3 and 4, with y counted from the
  // top. A flipped scissor would show, since the uncovered row would be the first instead of the
  // last.
  const Draw draws[] = {{0, 0, 4, 3, 0}, {4, 0, 4, 3, 256}, {0, 3, 8, 2, 512}};
  device.push_error_scope(gfx::ErrorFilter::Validation);
  auto enc = device.create_command_encoder("zv_test");
  auto pass = enc.begin_render_pass(
      {"zv_pass", {{target.create_view(), gfx::LoadOp::Clear, gfx::StoreOp::Store, {0, 0, 0, 1}}}});
  pass.set_pipeline(pipeline);
  for (const Draw& d : draws) {
    pass.set_scissor_rect(d.x, d.y, d.w, d.h);
    // The group has one dynamic binding, so it takes one offset.
    const std::uint32_t offsets[] = {d.offset};
    pass.set_bind_group(0, group, offsets);
    pass.draw(3);
  }
  pass.end();
  queue.submit({enc.finish()});
  // Popping after the submit covers recording and execution alike; the inner optional must be
  // empty.
  EXPECT_FALSE(device.pop_error_scope().value().has_value());

  const auto img = read_texture(target, 0, {}, {w, h, 1});
  // Stops the test here when the read-back failed and returned nothing, since pixel doesn't check
  // its index.
  ASSERT_EQ(img.size(), std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      Rgba want{0, 0, 0, 255};  // the clear colour outside every scissor (the last row)
      if (y < 3)
        want = x < 4 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
      else if (y < 5)
        want = Rgba{0, 0, 255, 255};
      EXPECT_EQ(pixel(img, w, x, y), want) << x << "," << y;
    }
  }

  // An offset that is not a multiple of 256, or one past the buffer, drops the draw.
  for (std::uint32_t bad : {128u, 768u}) {
    // Each offset breaks one rule alone: 128 lies within the buffer but isn't aligned, while 768
    // is aligned but begins at the buffer's end.
    device.push_error_scope(gfx::ErrorFilter::Validation);
    enc = device.create_command_encoder();
    // Loading keeps the earlier picture, so a dropped draw leaves it unchanged. No scissor is set,
    // so a draw that did run would recolour the target.
    pass = enc.begin_render_pass({"zv_pass", {{target.create_view(), gfx::LoadOp::Load}}});
    pass.set_pipeline(pipeline);
    const std::uint32_t offsets[] = {bad};
    pass.set_bind_group(0, group, offsets);
    pass.draw(3);
    pass.end();
    queue.submit({enc.finish()});
    auto e = device.pop_error_scope().value();
    ASSERT_TRUE(e.has_value()) << bad;
    EXPECT_NE(e->message.find("dynamic offset"), std::string::npos) << e->message;
    // Comparing the whole image shows that the draw was dropped, not merely reported.
    EXPECT_EQ(read_texture(target, 0, {}, {w, h, 1}), img);
  }
}

// A pass binds for each draw only what differs from the draw before: a new group or offset
// under the same program, a return to a program after another layout's draw, and a draw after
// a refused one must still each draw with their own records.
TEST_F(RenderTest, EachDrawOfAPassDrawsWithItsOwnBindings) {
  // The two pipelines put different kinds of resource at binding 0 of group 0, a uniform buffer
  // here and a texture below, so switching between them changes the program and what is bound.
  auto solid_layout = device.create_bind_group_layout(
      {"zv_solid", {{0, gfx::shader_stage::Fragment, gfx::BufferBindingLayout{true, 16}}}});
  auto solid =
      make_pipeline("fs_solid", device.create_pipeline_layout({"zv_solid", {solid_layout}}));
  auto texel_layout = make_texel_layout();
  auto texel =
      make_pipeline("fs_texel", device.create_pipeline_layout({"zv_texel", {texel_layout}}));
  ASSERT_TRUE(solid.valid() && texel.valid());

  // Two buffers of two 256-byte colour slots each: A red, green; B blue, yellow.
  const auto colours = [&](std::array<float, 4> first, std::array<float, 4> second) {
    // 128 floats make 512 bytes; the second colour starts at float 64, which is byte 256.
    std::vector<float> slots(128, 0.0f);
    std::ranges::copy(first, slots.begin());
    std::ranges::copy(second, slots.begin() + 64);
    auto buffer = device.create_buffer(
        {"zv_solid", 512, gfx::buffer_usage::Uniform | gfx::buffer_usage::CopyDst});
    queue.write_buffer(buffer, 0,
                       {reinterpret_cast<const std::uint8_t*>(slots.data()), slots.size() * 4});
    return device.create_bind_group(
        {"zv_solid", solid_layout, {{0, gfx::BufferBinding{buffer, 0, 16}}}});
  };
  auto a = colours({1, 0, 0, 1}, {0, 1, 0, 1});
  auto b = colours({0, 0, 1, 1}, {1, 1, 0, 1});
  const std::uint32_t w = 16;
  auto source = device.create_texture(
      {.label = "zv_source",
       .size = {w, 1, 1},
       .format = gfx::TextureFormat::Rgba8Unorm,
       .usage = gfx::texture_usage::TextureBinding | gfx::texture_usage::CopyDst});
  std::vector<std::uint8_t> texels;
  // The red values run from 0 to 195 in steps of 13, so every column is distinct and a shifted one
  // is noticed.
  for (std::uint32_t i = 0; i < w; ++i)
    texels.insert(texels.end(), {static_cast<std::uint8_t>(i * 13), 7, 200, 255});
  queue.write_texture({source, 0, {}}, texels, {}, {w, 1, 1});
  auto t = device.create_bind_group({"zv_texel", texel_layout, {{0, source.create_view()}}});

  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255},
      yellow{255, 255, 0, 255}, clear{0, 0, 0, 255};
  // Each row tests a step from the one before. The second is refused, the third repeats the first
  // after that refusal, the fourth changes the group and the offset stays 0, and the fifth changes
  // just the offset. The sixth switches program, the seventh returns to the bindings of the fifth,
  // and the last changes the group alone.
  const struct {
    const gfx::RenderPipeline* pipeline;
    const gfx::BindGroup* group;
    std::uint32_t offset;
    std::optional<Rgba> want;  // none: the source's texels
  } draws[] = {
      {&solid, &a, 0, red},      {&solid, &a, 128, clear},  {&solid, &a, 0, red},
      {&solid, &b, 0, blue},     {&solid, &b, 256, yellow}, {&texel, &t, 0, std::nullopt},
      {&solid, &b, 256, yellow}, {&solid, &a, 256, green},
  };
  auto target = make_target(w, 1);
  device.push_error_scope(gfx::ErrorFilter::Validation);
  auto enc = device.create_command_encoder("zv_test");
  auto pass = enc.begin_render_pass(
      {"zv_pass", {{target.create_view(), gfx::LoadOp::Clear, gfx::StoreOp::Store, {0, 0, 0, 1}}}});
  for (std::uint32_t i = 0; i < std::size(draws); ++i) {
    // Draw i owns columns 2i and 2i + 1, so eight draws fill the 16 columns and none hides
    // another's result.
    pass.set_scissor_rect(2 * i, 0, 2, 1);
    pass.set_pipeline(*draws[i].pipeline);
    const std::uint32_t offsets[] = {draws[i].offset};
    // The texture group has no dynamic binding, so it is set without offsets.
    if (draws[i].pipeline == &solid)
      pass.set_bind_group(0, *draws[i].group, offsets);
    else
      pass.set_bind_group(0, *draws[i].group);
    pass.draw(3);
  }
  pass.end();
  queue.submit({enc.finish()});
  // The offset of 128 is not aligned: that draw alone is refused.
  const auto e = device.pop_error_scope().value();
  // The scope keeps the first error, so this proves that 128 was refused; that the other draws
  // went through is shown by the pixels below.
  ASSERT_TRUE(e.has_value());
  EXPECT_NE(e->message.find("dynamic offset 128"), std::string::npos) << e->message;

  const auto img = read_texture(target, 0, {}, {w, 1, 1});
  ASSERT_EQ(img.size(), std::size_t{w} * 4);
  for (std::uint32_t x = 0; x < w; ++x) {
    // Columns 2 and 3 must keep the clear colour of the refused draw. For the texture draw,
    // columns 10 and 11 must hold the source's own texels there, with red 130 and 143. The
    // fallback is evaluated for every x, which is in range because the source is also w wide.
    const Rgba want = draws[x / 2].want.value_or(pixel(texels, w, x, 0));
    EXPECT_EQ(pixel(img, w, x, 0), want) << "texel " << x << " of draw " << x / 2;
  }
}

TEST_F(RenderTest, TexelRowsKeepTheirOrderThroughADraw) {
  // The sides differ, so swapped axes show up as well as a flip. A row is 20 bytes, which
  // read_texture pads to 256 for the copy and strips again.
  const std::uint32_t w = 5, h = 4;
  auto source = device.create_texture(
      {.label = "zv_source",
       .size = {w, h, 1},
       .format = gfx::TextureFormat::Rgba8Unorm,
       .usage = gfx::texture_usage::TextureBinding | gfx::texture_usage::CopyDst});
  std::vector<std::uint8_t> texels;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    // Green is the texel's index, which makes every texel unique; the largest red is 19 * 11 =
    // 209, so nothing wraps.
    texels.insert(texels.end(), {static_cast<std::uint8_t>(i * 11), static_cast<std::uint8_t>(i),
                                 static_cast<std::uint8_t>(255 - i), 255});
  }
  // The rows are tightly packed at 20 bytes: the upload is given that pitch without padding to
  // 256.
  queue.write_texture({source, 0, {}}, texels, {.bytes_per_row = w * 4}, {w, h, 1});
  auto group_layout = make_texel_layout();
  auto pipeline =
      make_pipeline("fs_texel", device.create_pipeline_layout({"zv_texel", {group_layout}}));
  auto group = device.create_bind_group({"zv_texel", group_layout, {{0, source.create_view()}}});
  auto target = make_target(w, h);
  device.push_error_scope(gfx::ErrorFilter::Validation);
  draw_once(pipeline, group, target);
  EXPECT_FALSE(device.pop_error_scope().value().has_value());
  // Source and target have the same size and format, so the draw must reproduce the upload byte
  // for byte. Two flips that cancel out would pass here; the scissor test pins the top row on its
  // own.
  EXPECT_EQ(read_texture(target, 0, {}, {w, h, 1}), texels);
}

TEST_F(RenderTest, ARenderPassDrawsIntoOneMipLevel) {
  // Four levels of 8, 4, 2 and 1 texels a side, so level 2 has a larger neighbour that can be
  // checked for stray writes.
  auto target = device.create_texture(
      {.label = "zv_mips",
       .size = {8, 8, 1},
       .mip_level_count = 4,
       .format = gfx::TextureFormat::Rgba16Float,
       .usage = gfx::texture_usage::RenderAttachment | gfx::texture_usage::CopySrc});
  auto enc = device.create_command_encoder();
  auto pass =
      enc.begin_render_pass({"zv_mip",
                             {{target.create_view({.base_mip_level = 2, .mip_level_count = 1}),
                               gfx::LoadOp::Clear,
                               gfx::StoreOp::Store,
                               {1.0, 0.5, 0.25, 1.0}}}});
  // No draw is recorded: the clear belongs to the pass itself and must happen even when the pass
  // is empty.
  pass.end();
  queue.submit({enc.finish()});
  // Level 2 is 2 × 2 of (1, 0.5, 0.25, 1) in half floats; level 1 stays zero.
  const std::vector<std::uint8_t> texel = {0x00, 0x3C, 0x00, 0x38, 0x00, 0x34, 0x00, 0x3C};
  // The half floats are stored low byte first: 0x3C00 is 1, 0x3800 is 0.5 and 0x3400 is 0.25. Four
  // texels of 8 bytes make the 32 bytes of the level.
  std::vector<std::uint8_t> want;
  for (int i = 0; i < 4; ++i) want.insert(want.end(), texel.begin(), texel.end());
  EXPECT_EQ(read_texture(target, 2, {}, {2, 2, 1}), want);
  // Nothing was uploaded to this level, so the check also relies on a new texture reading as
  // zeros.
  EXPECT_EQ(read_texture(target, 1, {}, {4, 4, 1}), std::vector<std::uint8_t>(4 * 4 * 8, 0));
}

TEST_F(RenderTest, SamplersFilterAsAsked) {
  // A 2 × 1 texture (black, white) drawn into 4 × 2: target texel x samples u = (x + 0.5) / 4.
  auto source = device.create_texture(
      {.label = "zv_ramp",
       .size = {2, 1, 1},
       .format = gfx::TextureFormat::Rgba8Unorm,
       .usage = gfx::texture_usage::TextureBinding | gfx::texture_usage::CopyDst});
  const std::vector<std::uint8_t> texels = {0, 0, 0, 255, 255, 255, 255, 255};
  queue.write_texture({source, 0, {}}, texels, {}, {2, 1, 1});
  // The sample type is Float, not the unfilterable kind of make_texel_layout, because the linear
  // case blends texels.
  auto group_layout = device.create_bind_group_layout(
      {"zv_sample",
       {{0, gfx::shader_stage::Fragment,
         gfx::TextureBindingLayout{gfx::TextureSampleType::Float, gfx::TextureDimension::D2, 1}},
        {1, gfx::shader_stage::Fragment, gfx::SamplerBindingLayout{}}}});
  auto pipeline =
      make_pipeline("fs_sample", device.create_pipeline_layout({"zv_sample", {group_layout}}));
  // Linear, x = 1: u = 0.375 lies at 0.375 * 2 - 0.5 = 0.25 between the texel centres, and 0.25 *
  // 255 rounds to 64. Nearest takes texel 0, since 0.375 * 2 is below 1. The end values 0 and 255
  // need addressing that clamps to the edge; repeating would mix in the opposite texel.
  const struct {
    gfx::FilterMode filter;
    int want[4];  // red of texels 0..3: linear filtering weighs the two texels 0, ¼, ¾, 1
  } cases[] = {{gfx::FilterMode::Nearest, {0, 0, 255, 255}},
               {gfx::FilterMode::Linear, {0, 64, 191, 255}}};
  for (const auto& c : cases) {
    // Both filters are set alike, so the result doesn't depend on whether GL treats the draw as
    // magnifying or minifying.
    auto sampler =
        device.create_sampler({.label = "s", .mag_filter = c.filter, .min_filter = c.filter});
    auto group = device.create_bind_group(
        {"zv_sample", group_layout, {{0, source.create_view()}, {1, sampler}}});
    auto target = make_target(4, 2);
    draw_once(pipeline, group, target);
    const auto img = read_texture(target, 0, {}, {4, 2, 1});
    ASSERT_EQ(img.size(), 32u);
    for (std::uint32_t x = 0; x < 4; ++x) {
      // A difference of 1 is allowed for the precision of the filter weights and the rounding to 8
      // bits.
      EXPECT_NEAR(pixel(img, 4, x, 0)[0], c.want[x], 1) << "texel " << x;
    }
  }
}

// A copy of a texture that a render pass has read and a later one has drawn into, recorded after
// further passes, copies what the later pass drew, pass after pass: a software rasteriser may
// still be drawing that pass when the copy comes.
TEST_F(RenderTest, ACopyCopiesWhatTheLastPassDrewIntoItsSource) {
  auto solid_layout = device.create_bind_group_layout(
      {"zv_solid", {{0, gfx::shader_stage::Fragment, gfx::BufferBindingLayout{true, 16}}}});
  auto solid =
      make_pipeline("fs_solid", device.create_pipeline_layout({"zv_solid", {solid_layout}}));
  auto texel_layout = make_texel_layout();
  auto texel =
      make_pipeline("fs_texel", device.create_pipeline_layout({"zv_texel", {texel_layout}}));
  ASSERT_TRUE(solid.valid() && texel.valid());
  // Two 256-byte colour slots: red, then blue.
  std::vector<float> slots(128, 0.0f);
  // Floats 0 and 3 make the first slot opaque red; 66 and 67 are blue and alpha of the second,
  // which starts at float 64.
  slots[0] = slots[3] = slots[66] = slots[67] = 1.0f;
  auto uniforms = device.create_buffer(
      {"zv_solid", 512, gfx::buffer_usage::Uniform | gfx::buffer_usage::CopyDst});
  queue.write_buffer(uniforms, 0,
                     {reinterpret_cast<const std::uint8_t*>(slots.data()), slots.size() * 4});
  auto colour = device.create_bind_group(
      {"zv_solid", solid_layout, {{0, gfx::BufferBinding{uniforms, 0, 16}}}});
  const std::uint32_t w = 256, h = 256;
  const auto texture = [&](const char* label, std::uint32_t usage) {
    return device.create_texture({.label = label,
                                  .size = {w, h, 1},
                                  .format = gfx::TextureFormat::Rgba8Unorm,
                                  .usage = usage});
  };
  namespace use = gfx::texture_usage;
  // This texture plays three parts in a round: a pass samples it, a later pass draws into it, and
  // the copy reads it.
  auto drawn = texture("zv_drawn", use::RenderAttachment | use::TextureBinding | use::CopySrc);
  auto other = make_target(w, h);
  auto copy = texture("zv_copy", use::CopySrc | use::CopyDst);
  auto read = device.create_bind_group({"zv_texel", texel_layout, {{0, drawn.create_view()}}});
  // Records one pass. With a null pipeline it draws nothing and just clears or loads its target;
  // otherwise the group must be given too, with one offset for each dynamic binding.
  const auto pass_into = [&](gfx::CommandEncoder& enc, const gfx::Texture& target, bool clear,
                             const gfx::RenderPipeline* pipeline, const gfx::BindGroup* group,
                             std::span<const std::uint32_t> offsets) {
    auto pass = enc.begin_render_pass({"zv_pass",
                                       {{target.create_view(),
                                         clear ? gfx::LoadOp::Clear : gfx::LoadOp::Load,
                                         gfx::StoreOp::Store,
                                         {}}}});
    if (pipeline) {
      pass.set_pipeline(*pipeline);
      pass.set_bind_group(0, *group, offsets);
      // Covers columns 3 to 250 and rows 2 to 251, leaving a border undrawn. The check below
      // samples the first and last of those columns.
      pass.set_scissor_rect(3, 2, w - 8, h - 6);
      pass.draw(3);
    }
    pass.end();
  };
  int wrong = 0;
  for (std::uint32_t round = 0; round < 48; ++round) {
    auto enc = device.create_command_encoder("zv_test");
    // Zero to three extra passes go first, so the amount of work queued ahead of the copy varies
    // between rounds.
    for (std::uint32_t k = 0; k < round % 4; ++k) pass_into(enc, other, true, nullptr, nullptr, {});
    // This pass reads the texture that the next one draws into. A rasteriser may still have it in
    // flight at the copy, the case for which the device has settle_copies.
    pass_into(enc, other, false, &texel, &read, {});
    // Even rounds draw red and odd ones blue, so a copy made too early holds the colour of the
    // round before, or zeros in the first round, and can't pass by luck.
    const std::uint32_t offsets[] = {256 * (round % 2)};
    pass_into(enc, drawn, false, &solid, &colour, offsets);
    // Puts an unrelated pass between the draw and the copy, so waiting for a texture must not
    // depend on its being the target of the latest pass.
    pass_into(enc, other, true, nullptr, nullptr, {});
    enc.copy_texture_to_texture({drawn, 0, {}}, {copy, 0, {}}, {w, h, 1});
    queue.submit({enc.finish()});
    // Reads the copy and not the drawn texture, since this later submit could find the drawing
    // finished and hide a stale copy.
    const auto img = read_texture(copy, 0, {}, {w, h, 1});
    const Rgba want = round % 2 ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 255};
    // Samples every seventh row inside the scissor, from 2 up to at most 251, at columns 250 and
    // 3.
    for (std::uint32_t y = 2; y < h - 4; y += 7)
      if (pixel(img, w, w - 6, y) != want || pixel(img, w, 3, y) != want) {
        // Leaves the row loop at the first mismatch, so the total counts rounds and not texels.
        ++wrong;
        break;
      }
  }
  EXPECT_EQ(wrong, 0) << "rounds whose copy was not what the pass drew";
}

}  // namespace
