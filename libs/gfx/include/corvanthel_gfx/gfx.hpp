// The GPU layer: WebGPU-shaped objects (instance, adapter, device, queue, textures, samplers,
// buffers, bind groups, render pipelines, command encoders, render passes) over OpenGL 4.5 core.
//
// Conventions are WebGPU's: texel row 0 is the top row, normalised device y points up, depth
// runs 0..1, scissor and viewport rectangles have their origin at the top left. A window's
// drawing goes to an off-screen texture that `Surface::present` flips onto the window.
//
// Shaders are GLSL 4.50 text without a `#version` line. One module holds several entry points;
// a pipeline compiles the module once per stage with `ENTRY_<name>` defined (and
// `GFX_VERTEX` or `GFX_FRAGMENT`), so each entry point's `main` sits in `#ifdef ENTRY_<name>`.
// Bindings are given by defines too: `GFX_G<group>_B<binding>` expands to the GL uniform-block
// binding or texture unit of that bind-group entry, e.g.
//   layout(std140, binding = GFX_G0_B1) uniform Op { ... };
//   layout(binding = GFX_G1_B0) uniform sampler2D tex_a;
//
// Threads: every object is used on the thread whose GL context is current (the interface
// thread), except `Device::lose_for_testing`, `Device::is_lost` and the handlers, which any
// thread may reach. Objects are reference-counted handles; the GL object goes with the last one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_gfx/types.hpp"

namespace corvanthel_gfx {

namespace detail {
struct DeviceState;
struct TextureState;
struct ViewState;
struct SamplerState;
struct BufferState;
struct BindGroupLayoutState;
struct BindGroupState;
struct PipelineLayoutState;
struct ShaderModuleState;
struct PipelineState;
struct EncoderState;
struct PassRun;
}  // namespace detail

// A GL context the layer draws with, provided by the window system (the SDL window backend, or
// a hidden window in tests). The default framebuffer is the window.
class GlContext {
 public:
  virtual ~GlContext() = default;
  // Makes the context current on the calling thread.
  [[nodiscard]] virtual bool make_current() = 0;
  virtual void swap_buffers() = 0;
  // The default framebuffer's size in pixels.
  [[nodiscard]] virtual std::array<std::uint32_t, 2> drawable_size() const = 0;
};

class Texture;

class TextureView {
 public:
  TextureView() = default;
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(s_); }
  [[nodiscard]] Texture texture() const;
  [[nodiscard]] std::uint32_t base_mip_level() const;
  std::shared_ptr<detail::ViewState> s_;
};

class Texture {
 public:
  Texture() = default;
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(s_); }
  [[nodiscard]] const TextureDescriptor& descriptor() const;
  [[nodiscard]] Extent3d size() const { return descriptor().size; }
  [[nodiscard]] TextureFormat format() const { return descriptor().format; }
  // Size of mip level `level` (halved, at least 1).
  [[nodiscard]] Extent3d mip_size(std::uint32_t level) const;
  [[nodiscard]] TextureView create_view(const TextureViewDescriptor& d = {}) const;
  std::shared_ptr<detail::TextureState> s_;
};

class Sampler {
 public:
  Sampler() = default;
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(s_); }
  std::shared_ptr<detail::SamplerState> s_;
};

class Buffer {
 public:
  Buffer() = default;
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(s_); }
  [[nodiscard]] std::uint64_t size() const;
  [[nodiscard]] std::uint32_t usage() const;
  // Reads `size` bytes at `offset` of a `MapRead` buffer once the work submitted before has
  // finished (blocks until then).
  [[nodiscard]] corvanthel_base::Expected<std::vector<std::uint8_t>, Error> read(
      std::uint64_t offset, std::uint64_t size) const;
  std::shared_ptr<detail::BufferState> s_;
};

class BindGroupLayout {
 public:
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(s_); }
  std::shared_ptr<detail::BindGroupLayoutState> s_;
};

struct BufferBinding {
  Buffer buffer;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size;  // none: to the end
};
struct BindGroupEntry {
  std::uint32_t binding = 0;
  std::variant<BufferBinding, TextureView, Sampler> resource;
};
struct BindGroupDescriptor {
  std::string label;
  BindGroupLayout layout;
  std::vector<BindGroupEntry> entries;
};

class BindGroup {
 public:
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(s_); }
  std::shared_ptr<detail::BindGroupState> s_;
};

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayout> bind_group_layouts;
};
class PipelineLayout {
 public:
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(s_); }
  std::shared_ptr<detail::PipelineLayoutState> s_;
};

struct ShaderModuleDescriptor {
  std::string label;
  std::string source;  // GLSL 4.50 without `#version`
};
class ShaderModule {
 public:
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(s_); }
  [[nodiscard]] const std::string& source() const;
  std::shared_ptr<detail::ShaderModuleState> s_;
};

struct VertexState {
  ShaderModule module;
  std::string entry_point;
  std::vector<VertexBufferLayout> buffers;
};
struct FragmentState {
  ShaderModule module;
  std::string entry_point;
  std::vector<ColorTargetState> targets;
};
struct RenderPipelineDescriptor {
  std::string label;
  PipelineLayout layout;  // empty: no bind groups
  VertexState vertex;
  std::optional<FragmentState> fragment;
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
};

// A pipeline that failed to build is still returned; it is invalid, the failure went to the
// device's error handling, and using it is a validation error.
class RenderPipeline {
 public:
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(s_); }
  [[nodiscard]] bool valid() const;
  std::shared_ptr<detail::PipelineState> s_;
};

// The text the GL layer compiles for one entry point of a module: `#version 450 core`, the stage
// and entry defines, the binding defines of `layout` and the module's source.
[[nodiscard]] std::string stage_source(const ShaderModule& module, const PipelineLayout& layout,
                                       bool vertex, const std::string& entry_point);
// The binding defines (`GFX_G<g>_B<b>` → unit) of a layout, as `#define` lines.
[[nodiscard]] std::string binding_defines(const PipelineLayout& layout);

// ---------------------------------------------------------------------------------------------
// Commands

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};
enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

struct RenderPassColorAttachment {
  TextureView view;
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value;
};
struct RenderPassDescriptor {
  std::string label;
  std::vector<RenderPassColorAttachment> color_attachments;
};

struct ImageCopyTexture {
  Texture texture;
  std::uint32_t mip_level = 0;
  Origin3d origin;
};
struct TextureDataLayout {
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row;   // needed for more than one row
  std::optional<std::uint32_t> rows_per_image;  // needed for more than one image
};
struct ImageCopyBuffer {
  Buffer buffer;
  TextureDataLayout layout;
};

class CommandBuffer {
 public:
  std::shared_ptr<detail::EncoderState> s_;
};

class RenderPass {
 public:
  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group,
                      std::span<const std::uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0);
  void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0);
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height);
  void set_viewport(float x, float y, float width, float height, float min_depth = 0.0f,
                    float max_depth = 1.0f);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1,
            std::uint32_t first_vertex = 0, std::uint32_t first_instance = 0);
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1,
                    std::uint32_t first_index = 0, std::int32_t base_vertex = 0,
                    std::uint32_t first_instance = 0);
  void end();

  std::shared_ptr<detail::EncoderState> s_;
  std::shared_ptr<detail::PassRun> run_;
};

// Records commands; they run when the finished command buffer is submitted.
class CommandEncoder {
 public:
  [[nodiscard]] RenderPass begin_render_pass(const RenderPassDescriptor& d);
  void copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset, const Buffer& dst,
                             std::uint64_t dst_offset, std::uint64_t size);
  // Buffer rows are `bytes_per_row` apart, a multiple of 256.
  void copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst,
                              Extent3d size);
  void copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst,
                              Extent3d size);
  void copy_texture_to_texture(const ImageCopyTexture& src, const ImageCopyTexture& dst,
                               Extent3d size);
  [[nodiscard]] CommandBuffer finish();

  std::shared_ptr<detail::EncoderState> s_;
};

using SubmissionIndex = std::uint64_t;

class Queue {
 public:
  SubmissionIndex submit(std::vector<CommandBuffer> buffers);
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data);
  // `data` rows are `layout.bytes_per_row` apart (any multiple of the texel size).
  void write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> data,
                     const TextureDataLayout& layout, Extent3d size);
  std::shared_ptr<detail::DeviceState> s_;
};

// ---------------------------------------------------------------------------------------------
// Device

struct DeviceDescriptor {
  std::string label;
  std::optional<Limits> required_limits;  // none: the adapter's limits
};

class Device {
 public:
  Device() = default;
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(s_); }

  [[nodiscard]] const Limits& limits() const;
  [[nodiscard]] const AdapterInfo& adapter_info() const;
  [[nodiscard]] Queue queue() const;

  [[nodiscard]] Texture create_texture(const TextureDescriptor& d);
  [[nodiscard]] Sampler create_sampler(const SamplerDescriptor& d);
  [[nodiscard]] Buffer create_buffer(const BufferDescriptor& d);
  [[nodiscard]] BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& d);
  [[nodiscard]] BindGroup create_bind_group(const BindGroupDescriptor& d);
  [[nodiscard]] PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& d);
  [[nodiscard]] ShaderModule create_shader_module(const ShaderModuleDescriptor& d);
  [[nodiscard]] RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& d);
  [[nodiscard]] CommandEncoder create_command_encoder(std::string label = {});

  // Error scopes: errors of the filtered kind raised after the push land in the innermost such
  // scope; `pop_error_scope` returns the first one it caught.
  void push_error_scope(ErrorFilter filter);
  [[nodiscard]] corvanthel_base::Expected<std::optional<GpuError>, Error> pop_error_scope();
  // Errors no scope caught. The handler runs on the thread that raised the error.
  void set_uncaptured_error_handler(std::function<void(const GpuError&)> handler);
  // Runs once, on the thread that noticed the loss (any thread).
  void set_device_lost_callback(std::function<void(DeviceLostReason, const std::string&)> cb);

  // Finishes submitted work (all of it when `wait`) and notices a GL context reset. Returns
  // false when the device is lost.
  bool poll(bool wait, std::optional<SubmissionIndex> index = std::nullopt);
  [[nodiscard]] bool is_lost() const;
  // Releases the device: it counts as lost with the reason `Destroyed`.
  void destroy();
  // Fault injection: marks the device lost with `message` from the calling thread, which runs
  // the device-lost callback. Later work is dropped.
  void lose_for_testing(DeviceLostReason reason, std::string message);
  // Fault injection: pipelines that render to `format` fail validation from now on, as on a
  // device that cannot render to it.
  void deny_render_target_for_testing(TextureFormat format);

  std::shared_ptr<detail::DeviceState> s_;
};

class Adapter {
 public:
  [[nodiscard]] const AdapterInfo& info() const { return info_; }
  [[nodiscard]] const Limits& limits() const { return limits_; }
  [[nodiscard]] TextureFormatFeatures texture_format_features(TextureFormat format) const;
  [[nodiscard]] corvanthel_base::Expected<Device, Error> request_device(
      const DeviceDescriptor& d = {}) const;

  AdapterInfo info_;
  Limits limits_;
  std::vector<TextureFormatFeatures> features_;
  std::shared_ptr<GlContext> context_;
};

// Finds adapters. `WGPU_BACKEND` unset or "gl" selects the GL backend; any other value finds
// none.
class Instance {
 public:
  // The adapters that draw with `context` (made current here), best ranked first.
  [[nodiscard]] std::vector<Adapter> enumerate_adapters(std::shared_ptr<GlContext> context) const;
  [[nodiscard]] corvanthel_base::Expected<Adapter, Error> request_adapter(
      std::shared_ptr<GlContext> context) const;
};

// A window's drawing target: an off-screen rgba8unorm texture of the drawable size, flipped onto
// the window by `present`.
class Surface {
 public:
  Surface(Device device, std::shared_ptr<GlContext> context);
  // The texture to draw this frame into (re-created when the drawable size changed).
  [[nodiscard]] Texture current_texture();
  void present();

 private:
  Device device_;
  std::shared_ptr<GlContext> context_;
  Texture target_;
};

}  // namespace corvanthel_gfx
