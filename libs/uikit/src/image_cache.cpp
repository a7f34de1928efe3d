// Bytes registered under URIs, the image loaders that decode them, and the per-size texture
// cache.
#include <algorithm>

#include "context_impl.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel_uikit {

namespace {

// True when a texture-cache key belongs to `uri`: the URI itself or the URI at a size ("@WxH").
bool key_of_uri(std::string_view key, std::string_view uri) {
  return key == uri || (key.size() > uri.size() && key.starts_with(uri) && key[uri.size()] == '@');
}

}  // namespace

void Context::include_bytes(std::string uri, std::vector<std::uint8_t> bytes) {
  // A load that found no bytes (or bytes no loader took) is remembered as an error; new bytes
  // for the address make it worth trying again.
  std::erase_if(impl_->texture_cache, [&](const auto& kv) {
    return std::holds_alternative<UikitError>(kv.second) && key_of_uri(kv.first, uri);
  });
  impl_->bytes[std::move(uri)] =
      std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

void Context::add_image_loader(std::shared_ptr<ImageLoader> loader) {
  if (is_loader_installed(loader->id())) return;
  impl_->loaders.push_back(std::move(loader));
}

bool Context::is_loader_installed(std::string_view id) const {
  return std::any_of(impl_->loaders.begin(), impl_->loaders.end(),
                     [&](const auto& l) { return l->id() == id; });
}

corvanthel_base::Expected<TexturePoll, UikitError> Context::try_load_texture(
    std::string_view uri, std::optional<std::array<std::size_t, 2>> size_hint) {
  std::string key(uri);
  if (size_hint)
    key += "@" + std::to_string((*size_hint)[0]) + "x" + std::to_string((*size_hint)[1]);
  float ppp = impl_->input.pixels_per_point;
  auto it = impl_->texture_cache.find(key);
  if (it == impl_->texture_cache.end()) {
    std::variant<CachedTexture, UikitError> entry = UikitError{
        UikitErrorCode::NotFound, std::string("no image loader takes `") + std::string(uri) + "`"};
    auto b = impl_->bytes.find(uri);
    if (b == impl_->bytes.end()) {
      entry = UikitError{UikitErrorCode::NotFound,
                         std::string("no bytes registered for `") + std::string(uri) + "`"};
    } else {
      for (const auto& loader : impl_->loaders) {
        auto res = loader->load(uri, *b->second, size_hint);
        if (!res) continue;
        if (*res) {
          Vec2 px{float((**res).width()), float((**res).height())};
          entry = CachedTexture{load_texture(key, std::move(**res)), px};
        } else {
          entry = res->error();
        }
        break;
      }
    }
    it = impl_->texture_cache.emplace(key, std::move(entry)).first;
  }
  if (auto* err = std::get_if<UikitError>(&it->second)) return std::unexpected(*err);
  const auto& t = std::get<CachedTexture>(it->second);
  return TexturePoll{t.handle.id(), t.size_px / ppp};
}

void Context::forget_image(std::string_view uri) {
  std::erase_if(impl_->texture_cache, [&](const auto& kv) { return key_of_uri(kv.first, uri); });
}

}  // namespace corvanthel_uikit
