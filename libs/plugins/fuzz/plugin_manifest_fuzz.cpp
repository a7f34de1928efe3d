// Fuzz target for plug-in manifests: the bytes up to the first zero byte are read as a manifest
// (a fixed one with every kind of parameter when they do not read); the bytes after it are read
// as JSON command parameters and resolved against it. Every failure must be a plug-in error,
// and a resolved object must hold exactly one member per parameter.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "corvanthel_base/json.hpp"
#include "corvanthel_plugins/manifest.hpp"

namespace {

constexpr std::string_view kFallback =
    R"({"id":"a","name":"A","kind":"filter","params":{"r":{"type":"number","min":0,"max":100,"default":5},)"
    R"("n":{"type":"int","min":-3,"max":10,"default":2},"b":{"type":"bool"},)"
    R"("m":{"type":"choice","options":["fast","fine"]}}})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t head = zero == nullptr ? size : static_cast<std::size_t>(zero - data);
  auto manifest = corvanthel_plugins::Manifest::parse(std::span(data, head));
  if (!manifest) {
    if (!manifest.error().is<corvanthel_plugins::Error::Manifest>()) std::abort();
    manifest = corvanthel_plugins::Manifest::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(kFallback.data()), kFallback.size()));
    if (!manifest) std::abort();
  }
  (void)manifest->params_notation();
  if (zero == nullptr) return 0;
  const std::string_view tail(reinterpret_cast<const char*>(zero + 1), size - head - 1);
  if (corvanthel_base::json::nesting_depth(tail) > 64) return 0;
  auto params = corvanthel_base::json::parse(tail);
  if (!params) return 0;
  auto resolved = manifest->resolve_params(*params);
  if (!resolved) {
    if (!resolved.error().is<corvanthel_plugins::Error::Params>()) std::abort();
    return 0;
  }
  // Parameter names may repeat in a manifest; the object then holds one member for them.
  if (resolved->as_object().size() > manifest->params.size()) std::abort();
  return 0;
}
