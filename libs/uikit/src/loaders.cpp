// The PNG loader (through the codecs) and the SVG loader.
#include "corvanthel_uikit/loaders.hpp"

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/error.hpp"

namespace corvanthel_uikit {

namespace {

bool has_extension(std::string_view uri, std::string_view ext) {
  if (uri.size() < ext.size()) return false;
  std::string_view tail = uri.substr(uri.size() - ext.size());
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}

// Straight-alpha pixels to premultiplied RGBA8.
ColorImage to_color_image(const corvanthel_codecs::Image& img) {
  corvanthel_codecs::Bytes rgba = img.to_rgba8();
  ColorImage out(img.width, img.height);
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const std::uint8_t* p = rgba.data() + 4 * i;
    out.pixels[i] = Color32::from_rgba_unmultiplied(p[0], p[1], p[2], p[3]);
  }
  return out;
}

class PngLoader : public ImageLoader {
 public:
  std::string id() const override { return "corvanthel.png"; }
  std::optional<corvanthel_base::Expected<ColorImage, UikitError>> load(
      std::string_view uri, const std::vector<std::uint8_t>& bytes,
      std::optional<std::array<std::size_t, 2>>) override {
    if (!has_extension(uri, ".png")) return std::nullopt;
    auto img = corvanthel_codecs::decode_as_with(corvanthel_codecs::Format::Png, bytes,
                                                 corvanthel_codecs::Limits{});
    if (!img)
      return std::unexpected(
          UikitError{UikitErrorCode::Undecodable, corvanthel_codecs::to_string(img.error())});
    return to_color_image(*img);
  }
};

class SvgLoader : public ImageLoader {
 public:
  std::string id() const override { return "corvanthel.svg"; }
  std::optional<corvanthel_base::Expected<ColorImage, UikitError>> load(
      std::string_view uri, const std::vector<std::uint8_t>& bytes,
      std::optional<std::array<std::size_t, 2>> size) override {
    if (!has_extension(uri, ".svg")) return std::nullopt;
    return rasterize_svg(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), size);
  }
};

}  // namespace

void install_image_loaders(Context& ctx) {
  ctx.add_image_loader(std::make_shared<PngLoader>());
  ctx.add_image_loader(std::make_shared<SvgLoader>());
}

}  // namespace corvanthel_uikit
