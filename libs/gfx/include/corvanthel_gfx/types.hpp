// Plain values of the GPU layer: formats, usages, limits, adapter information, errors and the
// descriptors that create GPU objects. No GPU state lives here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvanthel_gfx {

// Texture formats by their WebGPU names. Float formats hold linear values; `Rgba8UnormSrgb`
// encodes on write and decodes on read.
enum class TextureFormat : std::uint8_t {
  R8Unorm,
  R16Float,
  R32Float,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Rgba16Float,
  Rgba32Float,
};
inline constexpr TextureFormat kAllTextureFormats[] = {
    TextureFormat::R8Unorm,    TextureFormat::R16Float,       TextureFormat::R32Float,
    TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba16Float,
    TextureFormat::Rgba32Float};
// "rgba8unorm", "rgba16float", ...
[[nodiscard]] std::string_view name(TextureFormat format);
[[nodiscard]] std::uint32_t bytes_per_texel(TextureFormat format);

enum class TextureDimension : std::uint8_t { D2, D3 };

// Usage flags of textures and buffers (bit sets).
namespace texture_usage {
inline constexpr std::uint32_t CopySrc = 1u << 0;
inline constexpr std::uint32_t CopyDst = 1u << 1;
inline constexpr std::uint32_t TextureBinding = 1u << 2;
inline constexpr std::uint32_t RenderAttachment = 1u << 4;
}  // namespace texture_usage
namespace buffer_usage {
inline constexpr std::uint32_t MapRead = 1u << 0;
inline constexpr std::uint32_t MapWrite = 1u << 1;
inline constexpr std::uint32_t CopySrc = 1u << 2;
inline constexpr std::uint32_t CopyDst = 1u << 3;
inline constexpr std::uint32_t Index = 1u << 4;
inline constexpr std::uint32_t Vertex = 1u << 5;
inline constexpr std::uint32_t Uniform = 1u << 6;
}  // namespace buffer_usage

struct Extent3d {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
  friend bool operator==(const Extent3d&, const Extent3d&) = default;
};
struct Origin3d {
  std::uint32_t x = 0, y = 0, z = 0;
};

// ---------------------------------------------------------------------------------------------
// Adapters and devices

enum class Backend : std::uint8_t { Noop, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };
// "noop", "vulkan", "metal", "dx12", "gl", "webgpu"
[[nodiscard]] std::string_view name(Backend backend);

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
// "other", "integratedGpu", "discreteGpu", "virtualGpu", "cpu"
[[nodiscard]] std::string_view name(DeviceType type);

struct AdapterInfo {
  std::string name;
  std::string vendor;
  std::string driver;
  std::string driver_info;
  DeviceType device_type = DeviceType::Other;
  Backend backend = Backend::Gl;
};

struct Limits {
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_dimension_3d = 2048;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint32_t max_uniform_buffer_binding_size = 65536;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t max_color_attachments = 8;
  std::uint32_t max_vertex_buffers = 8;
  std::uint32_t max_vertex_attributes = 16;
};

struct TextureFormatFeatures {
  std::uint32_t allowed_usages = 0;  // texture_usage bits
  bool filterable = false;
  bool blendable = false;
};

// What a start-up prefers among several adapters: lower ranks first (a software adapter before
// a discrete one before an integrated one; Vulkan or Metal before DX12 before GL).
struct AdapterRank {
  int device_type = 4;
  int backend = 4;
  friend auto operator<=>(const AdapterRank&, const AdapterRank&) = default;
};
[[nodiscard]] AdapterRank rank(const AdapterInfo& info);

enum class DeviceLostReason : std::uint8_t { Unknown, Destroyed };

// ---------------------------------------------------------------------------------------------
// Errors

enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };

// An error the device reports: to an error scope that filters its kind, else to the
// uncaptured-error handler.
struct GpuError {
  ErrorFilter kind = ErrorFilter::Validation;
  std::string message;
  friend bool operator==(const GpuError&, const GpuError&) = default;
};

// Failures of the calls that return an error value.
struct Error {
  struct NoAdapter {};  // no adapter for the backends asked for
  struct DeviceLost {
    std::string message;
  };
  struct Gpu {
    GpuError error;
  };
  struct ScopeStackEmpty {};
  std::variant<NoAdapter, DeviceLost, Gpu, ScopeStackEmpty> v;
};
[[nodiscard]] std::string to_string(const Error& e);

// ---------------------------------------------------------------------------------------------
// Descriptors

struct TextureDescriptor {
  std::string label;
  Extent3d size;
  std::uint32_t mip_level_count = 1;
  TextureDimension dimension = TextureDimension::D2;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t usage = 0;
};

struct TextureViewDescriptor {
  std::string label;
  std::uint32_t base_mip_level = 0;
  std::optional<std::uint32_t> mip_level_count;  // none: to the last level
};

enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
};

struct BufferDescriptor {
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
};

// Stages that see a binding (bit set).
namespace shader_stage {
inline constexpr std::uint32_t Vertex = 1u << 0;
inline constexpr std::uint32_t Fragment = 1u << 1;
}  // namespace shader_stage

enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat };

struct BufferBindingLayout {
  bool has_dynamic_offset = false;
  std::uint64_t min_binding_size = 0;
};
struct TextureBindingLayout {
  TextureSampleType sample_type = TextureSampleType::Float;
  TextureDimension view_dimension = TextureDimension::D2;
  // GLSL samples through combined samplers: the binding (same group) of the sampler the GL
  // layer pairs with this texture; none for textures read with `texelFetch` only.
  std::optional<std::uint32_t> sampler;
  // The group of that sampler when it is not this texture's own group (a sampler shared by the
  // textures of several groups); it must be bound when drawing.
  std::optional<std::uint32_t> sampler_group;
};
struct SamplerBindingLayout {
  bool filtering = true;
};

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::uint32_t visibility = shader_stage::Fragment;
  std::variant<BufferBindingLayout, TextureBindingLayout, SamplerBindingLayout> type;
};

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

// ---------------------------------------------------------------------------------------------
// Pipelines

enum class VertexFormat : std::uint8_t { Float32x2, Float32x3, Float32x4, Unorm8x4, Uint32 };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x2;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};
struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  bool per_instance = false;
  std::vector<VertexAttribute> attributes;
};

enum class BlendFactor : std::uint8_t {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};
struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
  // colour = src + dst × (1 − src alpha), alpha likewise.
  static constexpr BlendState premultiplied() {
    return {{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
  }
};

namespace color_writes {
inline constexpr std::uint32_t Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15;
}

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;
  std::uint32_t write_mask = color_writes::All;
};

enum class PrimitiveTopology : std::uint8_t { TriangleList, TriangleStrip, LineList, PointList };
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };

}  // namespace corvanthel_gfx
