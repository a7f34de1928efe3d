// The GL objects behind the handles of gfx.hpp, and the device's error routing. Private: only
// the sources of this library include GL headers.
#pragma once

#include <epoxy/gl.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "corvanthel_gfx/gfx.hpp"

namespace corvanthel_gfx::detail {

struct GlFormat {
  GLenum internal;
  GLenum format;
  GLenum type;
};
[[nodiscard]] GlFormat gl_format(TextureFormat f);

// One device per GL context: the context's KHR_debug callback reports to the device requested
// last on it.
struct DeviceState {
  ~DeviceState();
  std::shared_ptr<GlContext> context;
  AdapterInfo info;
  Limits limits;
  // What each texture format (by `TextureFormat` value) allows on this device.
  std::vector<TextureFormatFeatures> features;

  std::atomic<bool> lost{false};
  // Set while the layer checks a result itself (shader compiles), so that the driver's debug
  // message does not report the same failure twice.
  bool debug_muted = false;
  std::atomic<SubmissionIndex> submitted{0};
  // A software rasteriser copies and uploads on the calling thread while its own threads may
  // still be drawing earlier render passes, and does not always wait for a pass that draws into
  // the copy's texture (not when an earlier pass still in flight reads that texture): on such a
  // device a copy or upload that touches a texture drawn into since the last wait first waits
  // for all of them. Render passes count `rendered`; `settled` is the count at the last wait.
  bool settle_copies = false;
  std::uint64_t rendered = 0, settled = 0;

  // Routes an error to the innermost scope of its kind, else to the uncaptured handler.
  void raise(ErrorFilter kind, std::string message);
  // Marks the device lost once and runs the callback on the calling thread.
  void mark_lost(DeviceLostReason reason, const std::string& message);

  struct Scope {
    ErrorFilter filter;
    std::optional<GpuError> error;
  };
  std::mutex mutex;  // guards the members below
  std::vector<Scope> scopes;
  std::function<void(const GpuError&)> uncaptured;
  std::function<void(DeviceLostReason, const std::string&)> lost_callback;
};

// Waits, on a device that settles copies, until the render passes that drew into `texture` have
// been drawn.
void settle(DeviceState& device, const TextureState& texture);

// Labels a GL object for debugging tools (KHR_debug), when a label is given.
void label_object(GLenum identifier, GLuint name, const std::string& label);

struct TextureState {
  std::shared_ptr<DeviceState> device;
  TextureDescriptor desc;
  GLenum target = GL_TEXTURE_2D;
  GLuint name = 0;  // 0: invalid (creation failed)
  std::uint64_t rendered_at = 0;  // the device's `rendered` when a render pass last drew into it
  ~TextureState();
};

struct ViewState {
  std::shared_ptr<TextureState> texture;
  std::uint32_t base_mip = 0;
  std::uint32_t mip_count = 1;
  GLuint name = 0;  // the texture itself, or a GL texture view of a mip range
  bool owns = false;
  ~ViewState();
};

struct SamplerState {
  std::shared_ptr<DeviceState> device;
  GLuint name = 0;
  ~SamplerState();
};

struct BufferState {
  std::shared_ptr<DeviceState> device;
  BufferDescriptor desc;
  GLuint name = 0;
  ~BufferState();
};

struct BindGroupLayoutState {
  BindGroupLayoutDescriptor desc;
  [[nodiscard]] const BindGroupLayoutEntry* entry(std::uint32_t binding) const;
  [[nodiscard]] std::size_t dynamic_count() const;
};

struct BindGroupState {
  std::shared_ptr<BindGroupLayoutState> layout;
  std::vector<BindGroupEntry> entries;  // sorted by binding
  bool valid = true;
};

struct PipelineLayoutState {
  PipelineLayoutDescriptor desc;
  // (group, binding) → uniform-block binding or texture unit.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> units;
};

struct ShaderModuleState {
  ShaderModuleDescriptor desc;
};

struct PipelineState {
  std::shared_ptr<DeviceState> device;
  RenderPipelineDescriptor desc;
  GLuint program = 0;  // 0: invalid
  GLuint vao = 0;
  ~PipelineState();
};

// Recorded commands: each runs against the device when the buffer is submitted.
struct EncoderState {
  std::shared_ptr<DeviceState> device;
  std::string label;
  std::vector<std::function<void()>> commands;
  bool finished = false;
  bool pass_open = false;
};

}  // namespace corvanthel_gfx::detail
