// The save routine's export options, and what its file cannot hold.
#include "corvanthel_ui/save_losses.hpp"

#include <algorithm>

#include "corvanthel_color/pixel_format.hpp"

namespace corvanthel_ui {

// Turns the save settings into the exporter's options. A quality that is not set leaves the
// exporter's default in place.
corvanthel_io::ExportOptions export_options(const ExportSettings& settings) {
  corvanthel_io::ExportOptions options;
  options.selected_layers = settings.selection;
  if (settings.jpeg_quality) options.encode.jpeg_quality = *settings.jpeg_quality;
  // Giving a WebP quality also switches lossless encoding off.
  if (settings.webp_quality) {
    options.encode.webp_lossless = false;
    options.encode.webp_quality = *settings.webp_quality;
  }
  options.tiff_layers = settings.layers;
  options.omit_pdf_editing = !settings.web_flag;
  return options;
}

// Goes through export_options, so the losses reported follow the same settings as the options
// built for saving.
std::vector<corvanthel_io::Loss> save_losses(const corvanthel_doc::Document& document,
                                             std::string_view path,
                                             const ExportSettings& settings) {
  return corvanthel_io::losses(document, path, export_options(settings));
}

// The losses of a web export, reckoned with the colour profile and metadata left out. Extensions
// are compared in lower case, so "A.WBMP" takes the one-bit path below.
std::vector<corvanthel_io::Loss> web_losses(const corvanthel_doc::Document& document,
                                            std::string_view path) {
  corvanthel_io::ExportOptions options;
  options.encode.embed_icc = false;
  options.encode.keep_metadata = false;
  const auto dot = path.rfind('.');
  std::string ext =
      dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
  std::ranges::transform(
      ext, ext.begin(), [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; });
  if (ext != "wbmp") return corvanthel_io::losses(document, path, options);
  // One bit a pixel: PNG's losses of everything but the image, and the image's tones.
  std::vector<corvanthel_io::Loss> out = corvanthel_io::losses(document, "x.png", options);
  // PNG's answers about the image itself do not apply to one bit a pixel, so they are taken out
  // before the right ones are added.
  std::erase_if(out, [](corvanthel_io::Loss l) {
    return l == corvanthel_io::Loss::BitDepth || l == corvanthel_io::Loss::ColorMode ||
           l == corvanthel_io::Loss::Transparency;
  });
  // A document in Bitmap mode gets ColorMode here but not BitDepth; one in another mode gets both.
  out.push_back(corvanthel_io::Loss::ColorMode);
  if (document.mode != corvanthel_color::ColorMode::Bitmap)
    out.push_back(corvanthel_io::Loss::BitDepth);
  // std::unique drops only neighbouring duplicates, so the list has to be sorted first.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace corvanthel_ui
