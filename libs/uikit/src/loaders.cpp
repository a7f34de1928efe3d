// The PNG loader (through the codecs) and the SVG loader.
#include "corvanthel_uikit/loaders.hpp"

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/error.hpp"

namespace corvanthel_uikit {

namespace {

// Decodes PNG and SVG bytes into premultiplied images, picking the decoder by the end of the uri
// and not by looking at the bytes. The two loader classes offer this to a context, while
// decode_image makes the same choice without one; both routes end in decode_png or decode_svg. An
// empty optional means that the uri has neither ending a route handles, whereas an error inside
// the optional means that the decoder ran and failed.
bool has_extension(std::string_view uri, std::string_view ext) {
  if (uri.size() < ext.size()) return false;
  std::string_view tail = uri.substr(uri.size() - ext.size());
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = tail[i];
    // Only the uri's ASCII letters are lowered, so `ext` must be given in lower case: "ICON.PNG"
    // matches ".png", but no uri would match ".PNG".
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

// The loaders report these ids and has_image_loaders asks for them, so both sides must use the
// same constants.
constexpr std::string_view kPngLoader = "corvanthel.png";
constexpr std::string_view kSvgLoader = "corvanthel.svg";

corvanthel_base::Expected<ColorImage, UikitError> decode_png(
    const std::vector<std::uint8_t>& bytes) {
  auto img = corvanthel_codecs::decode_as_with(corvanthel_codecs::Format::Png, bytes,
                                               corvanthel_codecs::Limits{});
  if (!img)
    return std::unexpected(
        UikitError{UikitErrorCode::Undecodable, corvanthel_codecs::to_string(img.error())});
  return to_color_image(*img);
}

corvanthel_base::Expected<ColorImage, UikitError> decode_svg(
    const std::vector<std::uint8_t>& bytes, std::optional<std::array<std::size_t, 2>> size) {
  // The view borrows the bytes without a copy or a closing zero; its end is known from the size
  // alone.
  return rasterize_svg(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       size);
}

class PngLoader : public ImageLoader {
 public:
  std::string id() const override { return std::string(kPngLoader); }
  std::optional<corvanthel_base::Expected<ColorImage, UikitError>> load(
      std::string_view uri, const std::vector<std::uint8_t>& bytes,
      std::optional<std::array<std::size_t, 2>>) override {
    if (!has_extension(uri, ".png")) return std::nullopt;
    // The requested size is dropped here: a PNG comes out at its own pixel size, and only an SVG
    // is rasterized to a size.
    return decode_png(bytes);
  }
};

class SvgLoader : public ImageLoader {
 public:
  std::string id() const override { return std::string(kSvgLoader); }
  std::optional<corvanthel_base::Expected<ColorImage, UikitError>> load(
      std::string_view uri, const std::vector<std::uint8_t>& bytes,
      std::optional<std::array<std::size_t, 2>> size) override {
    if (!has_extension(uri, ".svg")) return std::nullopt;
    return decode_svg(bytes, size);
  }
};

}  // namespace

void install_image_loaders(Context& ctx) {
  ctx.add_image_loader(std::make_shared<PngLoader>());
  ctx.add_image_loader(std::make_shared<SvgLoader>());
}

bool has_image_loaders(const Context& ctx) {
  // One loader alone is not enough: with just the PNG loader installed this is false.
  return ctx.is_loader_installed(kPngLoader) && ctx.is_loader_installed(kSvgLoader);
}

std::optional<corvanthel_base::Expected<ColorImage, UikitError>> decode_image(
    std::string_view uri, const std::vector<std::uint8_t>& bytes,
    std::optional<std::array<std::size_t, 2>> size) {
  if (has_extension(uri, ".png")) return decode_png(bytes);
  if (has_extension(uri, ".svg")) return decode_svg(bytes, size);
  return std::nullopt;
}

}  // namespace corvanthel_uikit
