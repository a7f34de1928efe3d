/*
 * Turns the library's enum values into fixed strings, texel sizes and sort keys, and an Error into
 * a sentence for people to read. The functions keep no state and don't call one another, so they
 * can be used in any order. Values outside the listed enumerators fall through to a default result
 * instead of failing.
 */
#include "corvanthel_gfx/types.hpp"

#include <fmt/format.h>

#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_gfx {

std::string_view name(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm: return "r8unorm";
    case TextureFormat::R16Float: return "r16float";
    case TextureFormat::R32Float: return "r32float";
    case TextureFormat::Rgba8Unorm: return "rgba8unorm";
    case TextureFormat::Rgba8UnormSrgb: return "rgba8unorm-srgb";
    case TextureFormat::Rgba16Float: return "rgba16float";
    case TextureFormat::Rgba32Float: return "rgba32float";
  }
  // The switch has no default label, so a compiler that checks enum switches can point at a newly
  // added format.
  return "?";
}

std::uint32_t bytes_per_texel(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::R16Float: return 2;
    case TextureFormat::R32Float: return 4;
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Rgba8UnormSrgb: return 4;
    case TextureFormat::Rgba16Float: return 8;
    case TextureFormat::Rgba32Float: return 16;
  }
  // An unlisted value counts as four bytes, so sizes computed from it don't become zero.
  return 4;
}

std::string_view name(Backend backend) {
  switch (backend) {
    case Backend::Noop: return "noop";
    case Backend::Vulkan: return "vulkan";
    case Backend::Metal: return "metal";
    case Backend::Dx12: return "dx12";
    case Backend::Gl: return "gl";
    case Backend::BrowserWebGpu: return "webgpu";
  }
  return "?";
}

std::string_view name(DeviceType type) {
  switch (type) {
    case DeviceType::Other: return "other";
    case DeviceType::IntegratedGpu: return "integratedGpu";
    case DeviceType::DiscreteGpu: return "discreteGpu";
    case DeviceType::VirtualGpu: return "virtualGpu";
    case DeviceType::Cpu: return "cpu";
  }
  return "?";
}

// The lower key sorts first, by device type and then by backend: a CPU adapter on Gl gets 0 and 3
// and precedes a discrete one on Dx12 with 1 and 2.
AdapterRank rank(const AdapterInfo& info) {
  AdapterRank r;
  switch (info.device_type) {
    case DeviceType::Cpu: r.device_type = 0; break;
    case DeviceType::DiscreteGpu: r.device_type = 1; break;
    case DeviceType::IntegratedGpu: r.device_type = 2; break;
    case DeviceType::VirtualGpu: r.device_type = 3; break;
    case DeviceType::Other: r.device_type = 4; break;
  }
  switch (info.backend) {
    case Backend::Vulkan:
    case Backend::Metal: r.backend = 1; break;
    case Backend::Dx12: r.backend = 2; break;
    case Backend::Gl: r.backend = 3; break;
    // Takes Noop and BrowserWebGpu, which sort last within their device type.
    default: r.backend = 4; break;
  }
  return r;
}

std::string to_string(const Error& e) {
  // The visitor needs a lambda for each alternative of the variant; one left out fails to compile.
  return std::visit(
      corvanthel_base::overloaded{
          [](const Error::NoAdapter&) { return std::string("no graphics adapter found"); },
          [](const Error::DeviceLost& l) {
            // Without a message the colon is dropped too, so the sentence doesn't end in an empty
            // detail.
            return l.message.empty() ? std::string("the GPU device is lost")
                                     : fmt::format("the GPU device is lost: {}", l.message);
          },
          [](const Error::Gpu& g) { return g.error.message; },
          [](const Error::ScopeStackEmpty&) { return std::string("no error scope to pop"); }},
      e.v);
}

}  // namespace corvanthel_gfx
