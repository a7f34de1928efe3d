// Adapters, error scopes and device loss.
#include <epoxy/gl.h>

#include <cstdlib>
#include <thread>

#include "gpu_fixture.hpp"
#include "test_shaders.hpp"

namespace {

using namespace gfx_test;

// The variable's value is matched without regard to case or surrounding spaces, as the " GL " row
// shows. Values naming something other than GL leave no adapter rather than falling back to GL.
TEST(AdapterTest, WgpuBackendSelectsTheGlBackendOrNone) {
  auto window = shared_window();
  ASSERT_TRUE(window);
  const struct {
    const char* value;  // nullptr: unset
    std::size_t adapters;
  } cases[] = {{nullptr, 1}, {"gl", 1}, {" GL ", 1}, {"vulkan", 0}, {"metal", 0}, {"cpu", 0}};
  const char* saved = std::getenv("WGPU_BACKEND");
  for (const auto& c : cases) {
    if (c.value)
      setenv("WGPU_BACKEND", c.value, 1);
    else
      unsetenv("WGPU_BACKEND");
    // A new instance is made after the variable is set, so the case holds whether the value is
    // read on construction or on enumeration.
    const auto adapters = gfx::Instance{}.enumerate_adapters(window);
    EXPECT_EQ(adapters.size(), c.adapters) << (c.value ? c.value : "(unset)");
    if (!adapters.empty()) {
      const auto& info = adapters.front().info();
      EXPECT_EQ(info.backend, gfx::Backend::Gl);
      EXPECT_FALSE(info.name.empty());
      // llvmpipe under the test launcher is a software adapter.
      EXPECT_EQ(gfx::name(info.device_type), "cpu") << info.name;
      EXPECT_GE(adapters.front().limits().max_texture_dimension_2d, 8192u);
      // The render tests space their uniform slots 256 bytes apart and expect an offset of 128 to
      // be refused, which rests on this alignment.
      EXPECT_EQ(adapters.front().limits().min_uniform_buffer_offset_alignment, 256u);
      const auto f32 = adapters.front().texture_format_features(gfx::TextureFormat::Rgba32Float);
      // The usages are a bit mask, so this asks for one bit and allows others beside it.
      EXPECT_TRUE(f32.allowed_usages & gfx::texture_usage::RenderAttachment);
    }
  }
  if (saved)
    setenv("WGPU_BACKEND", saved, 1);
  else
    unsetenv("WGPU_BACKEND");
  // With a null window the result is an empty optional, not an adapter without a surface.
  EXPECT_FALSE(gfx::Instance{}.request_adapter(nullptr).has_value());
}

TEST(AdapterTest, RankPrefersSoftwareThenDiscreteThenIntegrated) {
  using T = gfx::DeviceType;
  using B = gfx::Backend;
  // The input order differs from the expected one, and the two integrated adapters stand with Gl
  // before Vulkan, so the backend has to decide between them: keys 2, 3 against 2, 1.
  std::vector<gfx::AdapterInfo> infos = {{"gl-int", "", "", "", T::IntegratedGpu, B::Gl},
                                         {"vk-int", "", "", "", T::IntegratedGpu, B::Vulkan},
                                         {"other", "", "", "", T::Other, B::Noop},
                                         {"gl-cpu", "", "", "", T::Cpu, B::Gl},
                                         {"dx-disc", "", "", "", T::DiscreteGpu, B::Dx12},
                                         {"virt", "", "", "", T::VirtualGpu, B::Gl}};
  // The projection computes the key for each comparison, and the AdapterInfo records themselves
  // are moved into order. No two keys here are equal, so the result doesn't depend on the sort
  // being stable.
  std::ranges::stable_sort(infos, {}, [](const auto& i) { return gfx::rank(i); });
  std::vector<std::string> order;
  for (const auto& i : infos) order.push_back(i.name);
  EXPECT_EQ(order,
            (std::vector<std::string>{"gl-cpu", "dx-disc", "vk-int", "gl-int", "virt", "other"}));
}

// Supplies a failure that can be repeated at will, so the tests can check where its error ends up.
class ErrorScopeTest : public GpuTest {
 protected:
  // Each call raises one Validation error, from creating the pipeline and not from creating the
  // module. It still returns a handle, which reports itself as not valid and can be recorded into
  // a pass.
  gfx::RenderPipeline bad_pipeline() {
    auto module = device.create_shader_module({"zv_test", kTestShader});
    return device.create_render_pipeline(
        {.label = "fs_bad",
         .vertex = {module, "vs", {}},
         .fragment = gfx::FragmentState{module, "fs_bad", {{gfx::TextureFormat::Rgba8Unorm}}}});
  }
};

TEST_F(ErrorScopeTest, AValidationScopeCatchesABadPipeline) {
  device.push_error_scope(gfx::ErrorFilter::Validation);
  auto pipeline = bad_pipeline();
  // The result has two layers: the outer one tells whether there was a scope to pop, the inner one
  // whether that scope caught an error.
  auto e = device.pop_error_scope();
  ASSERT_TRUE(e.has_value());
  ASSERT_TRUE(e->has_value());
  EXPECT_EQ((*e)->kind, gfx::ErrorFilter::Validation);
  EXPECT_NE((*e)->message.find("entry point `fs_bad` does not compile"), std::string::npos)
      << (*e)->message;
  EXPECT_FALSE(pipeline.valid());

  // Drawing with it is a validation error of its own, raised when the commands run.
  auto target = device.create_texture(
      {.label = "t", .size = {2, 2, 1}, .usage = gfx::texture_usage::RenderAttachment});
  device.push_error_scope(gfx::ErrorFilter::Validation);
  auto enc = device.create_command_encoder();
  auto pass = enc.begin_render_pass({"zv_pass", {{target.create_view()}}});
  pass.set_pipeline(pipeline);
  pass.draw(3);
  pass.end();
  // The recorded commands run here, so the scope must stay open until after the submit; popping it
  // after pass.end() would find nothing.
  queue.submit({enc.finish()});
  e = device.pop_error_scope();
  ASSERT_TRUE(e.has_value() && e->has_value());
  EXPECT_NE((*e)->message.find("no valid pipeline"), std::string::npos) << (*e)->message;
}

TEST_F(ErrorScopeTest, ErrorsGoToTheInnermostScopeOfTheirKindElseTheHandler) {
  std::vector<gfx::GpuError> uncaptured;
  device.set_uncaptured_error_handler([&](const gfx::GpuError& e) { uncaptured.push_back(e); });
  const struct {
    const char* what;
    std::vector<gfx::ErrorFilter> pushed;  // outermost first
    int catcher;                           // index into pushed, -1: the handler
  } cases[] = {
      {"no scope", {}, -1},
      {"other kinds only", {gfx::ErrorFilter::OutOfMemory, gfx::ErrorFilter::Internal}, -1},
      {"innermost of two", {gfx::ErrorFilter::Validation, gfx::ErrorFilter::Validation}, 1},
      {"under an inner scope of another kind",
       {gfx::ErrorFilter::Validation, gfx::ErrorFilter::OutOfMemory},
       0},
  };
  for (const auto& c : cases) {
    uncaptured.clear();
    // The last filter pushed is the innermost scope, which is why index 1 catches in the case with
    // two Validation scopes.
    for (auto f : c.pushed) device.push_error_scope(f);
    (void)bad_pipeline();
    (void)bad_pipeline();  // a scope keeps the first error
    // Pops from the innermost scope outwards, so that i stays the index of the popped scope in
    // pushed. This also leaves the stack empty for the next case.
    for (int i = static_cast<int>(c.pushed.size()) - 1; i >= 0; --i) {
      auto e = device.pop_error_scope().value();
      EXPECT_EQ(e.has_value(), i == c.catcher) << c.what << " scope " << i;
    }
    // The handler gets both errors, while a scope keeps the first and swallows the second: it goes
    // neither to an outer scope nor to the handler.
    EXPECT_EQ(uncaptured.size(), c.catcher < 0 ? 2u : 0u) << c.what;
  }
  auto empty = device.pop_error_scope();
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(gfx::to_string(empty.error()), "no error scope to pop");
}

TEST_F(ErrorScopeTest, GlErrorsArriveThroughKhrDebug) {
  // Binding a name GL never handed out fails inside the driver, past our own checks.
  device.push_error_scope(gfx::ErrorFilter::Validation);
  // The call goes straight to GL on the context the device shares, so the error can reach the
  // scope just through the debug callback.
  glBindTexture(GL_TEXTURE_2D, 987654);
  auto e = device.pop_error_scope().value();
  ASSERT_TRUE(e.has_value());
  // Searching backwards from position 0 tests for a prefix: the message must start with this text.
  EXPECT_EQ(e->message.rfind("GL: ", 0), 0u) << e->message;
}

TEST_F(GpuTest, AnInjectedLossReachesTheCallbackFromAnotherThread) {
  // Just the counter is atomic. The other variables are written by the injecting thread and read
  // after join, which orders those accesses.
  std::atomic<int> calls{0};
  std::thread::id caller;
  std::string message;
  // Starts at a value other than the injected one, so that the later check fails if the callback
  // never stores its argument.
  gfx::DeviceLostReason reason = gfx::DeviceLostReason::Destroyed;
  device.set_device_lost_callback([&](gfx::DeviceLostReason r, const std::string& m) {
    caller = std::this_thread::get_id();
    reason = r;
    message = m;
    calls.fetch_add(1);
  });
  std::thread::id injector;
  std::thread t([&] {
    injector = std::this_thread::get_id();
    device.lose_for_testing(gfx::DeviceLostReason::Unknown, "injected loss");
    // A device is lost once: this second call must not run the callback again or replace the first
    // message.
    device.lose_for_testing(gfx::DeviceLostReason::Unknown, "second loss");
  });
  t.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(caller, injector);
  EXPECT_NE(caller, std::this_thread::get_id());
  EXPECT_EQ(reason, gfx::DeviceLostReason::Unknown);
  EXPECT_EQ(message, "injected loss");

  // A lost device drops work and refuses read-back.
  EXPECT_TRUE(device.is_lost());
  // On a lost device poll returns false, where the test below sees true on a live one.
  EXPECT_FALSE(device.poll(true));
  auto buffer = device.create_buffer({"b", 16, gfx::buffer_usage::MapRead});
  // Creating the buffer still gives a handle; the loss shows up as the error of the read.
  auto bytes = buffer.read(0, 16);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_TRUE(std::holds_alternative<gfx::Error::DeviceLost>(bytes.error().v));
}

TEST_F(GpuTest, DestroyReportsTheDestroyedReason) {
  // Empty until the callback runs, so the comparison at the end also fails when no callback came.
  std::optional<gfx::DeviceLostReason> reason;
  device.set_device_lost_callback([&](gfx::DeviceLostReason r, const std::string&) { reason = r; });
  // Shows that the device was still alive, so the reported loss comes from destroy.
  EXPECT_TRUE(device.poll(true));
  device.destroy();
  EXPECT_EQ(reason, gfx::DeviceLostReason::Destroyed);
}

}  // namespace
