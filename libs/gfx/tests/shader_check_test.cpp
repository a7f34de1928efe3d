// Every entry point of the interface renderer's module and of the test module compiles in
// glslangValidator as the GL layer assembles it; the deliberately broken one does not (the check
// can fail).
#include "corvanthel_uikit_sdl/renderer.hpp"
#include "glslang_check.hpp"
#include "gpu_fixture.hpp"
#include "test_shaders.hpp"

namespace {

using namespace gfx_test;

// Acceptance is read from the text that `glslang_check` returns: an empty string means the stage
// compiled, anything else is the diagnostic.
TEST_F(GpuTest, TestModuleEntryPointsPassGlslang) {
  auto module = device.create_shader_module({"zv_test", kTestShader});
  auto uniforms = device.create_pipeline_layout(
      {"u",
       {device.create_bind_group_layout(
           {"u", {{0, gfx::shader_stage::Fragment, gfx::BufferBindingLayout{true, 16}}}})}});
  auto textures = device.create_pipeline_layout(
      {"t",
       {device.create_bind_group_layout(
           {"t", {{0, gfx::shader_stage::Fragment, gfx::TextureBindingLayout{}}}})}});
  // Each entry is paired with a layout whose only binding has the type the entry declares at
  // `GFX_G0_B0`: a uniform buffer for `fs_solid`, a texture for `fs_texel` and `fs_sample`. `vs`
  // and `fs_bad` declare no bindings, so a default `PipelineLayout` does for them.
  const struct {
    const char* entry;
    bool vertex;
    gfx::PipelineLayout layout;
    bool compiles;
  } cases[] = {{"vs", true, {}, true},
               {"fs_solid", false, uniforms, true},
               {"fs_texel", false, textures, true},
               {"fs_sample", false, textures, true},
               {"fs_bad", false, {}, false}};
  for (const auto& c : cases) {
    const std::string out = glslang_check(module, c.layout, c.vertex, c.entry);
    // The comparison works both ways: `fs_bad` must produce output just as the others must not, so
    // a checker that never reports anything fails here.
    EXPECT_EQ(out.empty(), c.compiles) << c.entry << ": " << out;
  }
}

TEST_F(GpuTest, InterfaceRendererEntryPointsPassGlslang) {
  auto module = device.create_shader_module(
      {"zv_ui", std::string(corvanthel_uikit_sdl::renderer_shader_source())});
  // Both stages are checked against the one layout the renderer itself supplies, so a binding that
  // disagrees with it shows up here.
  const auto layout = corvanthel_uikit_sdl::renderer_pipeline_layout(device);
  for (const auto& [entry, vertex] : {std::pair{"vs", true}, std::pair{"fs", false}}) {
    const std::string out = glslang_check(module, layout, vertex, entry);
    EXPECT_TRUE(out.empty()) << entry << ": " << out;
  }
}

}  // namespace
