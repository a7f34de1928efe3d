// The flat export: duotone documents through a gradient map, indexed documents as palette PNGs,
// and every other document flattened and adapted step by step to what the format holds.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/codecs/png.hpp"
#include "corvanthel_codecs/fidelity.hpp"
#include "corvanthel_codecs/format.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/ctx.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_io/flat.hpp"
#include "io_internal.hpp"

namespace corvanthel_io::flat {

namespace codecs = corvanthel_codecs;
using codecs::Format;
using corvanthel_color::ColorMode;
using corvanthel_doc::Document;

namespace {

// Adds a gradient map layer to a copy of the document, turns the copy into an RGB document and
// hands it back to export_flat. Needs document.duotone to be set, which export_flat checks before
// it calls.
corvanthel_base::Expected<ExportResult, IoError> export_duotone(const Document& document,
                                                                Format format,
                                                                const ExportOptions& options) {
  // Refers to the caller's document, not to the copy, so it is still valid for the ink count after
  // copy.duotone is reset.
  const auto& duotone = *document.duotone;
  // The ramp as ordinary stops: the compositor of RGB documents maps gray through them.
  corvanthel_doc::adjust::Adjustment::GradientMap map;
  // Both ends are included, which gives 33 stops: k = 8 lands at 0.25 and k = 32 at exactly 1.
  for (int k = 0; k <= 32; ++k) {
    const float t = static_cast<float>(k) / 32.0f;
    map.stops.emplace_back(t, duotone.render(t));
  }
  Document copy = document;
  corvanthel_doc::Layer layer(
      "Duotone", corvanthel_doc::LayerContent{corvanthel_doc::adjust::Adjustment{std::move(map)}});
  copy.layers.push_back(std::move(layer));
  // This also ends the recursion: export_flat sends only Duotone documents here, so the inner call
  // takes the general path.
  copy.mode = ColorMode::Rgb;
  copy.icc_profile = nullptr;
  copy.duotone.reset();
  auto inner = export_flat(copy, format, options);
  if (!inner) return inner;
  // The inner export reports on the copy, which has one layer more than the document. The match is
  // on the text, so a notice without the word "flattened" stays.
  std::erase_if(inner->notices,
                [](const std::string& n) { return n.find("flattened") != std::string::npos; });
  inner->notices.push_back(fmt::format("Duotone ({} inks) written as RGB", duotone.inks.size()));
  return inner;
}

// Renders the document band by band and stores for each pixel the index of a palette entry. The
// caller ensures a colour table of 1 to 256 entries, so an index always fits in a byte.
corvanthel_base::Expected<ExportResult, IoError> export_indexed_png(const Document& document) {
  const auto& table = *document.color_table;
  const std::size_t width = document.size.width, height = document.size.height;
  // The size is checked and the index memory reserved before any rendering, so an image that is
  // too large comes back as an error early.
  auto size = detail::checked_size({width, height});
  if (!size) return std::unexpected(size.error());
  std::vector<std::uint8_t> indices;
  if (auto r = detail::reserve(indices, *size); !r) return std::unexpected(r.error());
  // The palette is scaled to 0..1 because nearest compares it with the float pixels of the render;
  // 255 becomes 1.0.
  std::vector<std::array<float, 3>> palette;
  for (const auto& c : table.colors)
    palette.push_back({static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f,
                       static_cast<float>(c[2]) / 255.0f});
  // Prepared once and shared by every band through ctx, so it has to stay alive until the loop
  // ends.
  const corvanthel_compose::pattern::PreparedPatterns patterns(
      document.patterns, corvanthel_compose::pattern::PreparedPatterns::kRenderBudget);
  const corvanthel_compose::Ctx ctx = corvanthel_compose::Ctx::for_doc(document, patterns);
  const std::size_t band =
      static_cast<std::size_t>(corvanthel_compose::band_rows(static_cast<std::int64_t>(width)));
  // Only one band of float pixels is held at a time. The last band may be shorter: with a height
  // of 1000 and bands of 256 rows, the heights are 256, 256, 256 and 232. Indices are appended, so
  // the bands must run from top to bottom.
  for (std::size_t y = 0; y < height; y += band) {
    const std::size_t n = std::min(band, height - y);
    const auto buffer = corvanthel_compose::render_tiled_with(
        document,
        corvanthel_geom::Rect::from_size(0, static_cast<std::int32_t>(y), document.size.width,
                                         static_cast<std::uint32_t>(n)),
        256, ctx);
    for (const auto& px : buffer.pixels) {
      // A palette image has no partial alpha here: below 0.5 a pixel takes the transparent entry,
      // and from 0.5 up it is matched by colour alone. Without a transparent entry alpha is
      // ignored.
      if (table.transparent && px[3] < 0.5f) {
        indices.push_back(*table.transparent);
        continue;
      }
      indices.push_back(
          static_cast<std::uint8_t>(flat_modes::nearest(palette, {px[0], px[1], px[2]})));
    }
  }
  // The written palette takes the table's own bytes, not the scaled floats, so its colours are
  // exact.
  std::vector<codecs::png::Rgb8> entries(table.colors.begin(), table.colors.end());
  auto bytes =
      codecs::png::encode_indexed(document.size.width, document.size.height, indices, entries,
                                  table.transparent.has_value(), table.transparent.value_or(0));
  if (!bytes) return std::unexpected(IoError::codec(std::move(bytes.error())));
  return ExportResult{
      std::move(*bytes),
      {fmt::format("written as an 8-bit palette PNG ({} colours)", table.colors.size())}};
}

}  // namespace

// Picks one of three routes, and the general one changes the image in a fixed order: alpha, CMYK,
// profile, warnings, encoding. Each change the user should know of is added to the notices; the
// first error ends the export.
corvanthel_base::Expected<ExportResult, IoError> export_flat(const Document& document,
                                                             Format format,
                                                             const ExportOptions& options) {
  if (document.mode == ColorMode::Duotone && document.duotone)
    return export_duotone(document, format, options);
  // A table with no entries or more than 256 can't be indexed by a byte, so such a document takes
  // the general path, as does an indexed document in any other format.
  if (document.mode == ColorMode::Indexed && format == Format::Png && document.color_table &&
      !document.color_table->colors.empty() && document.color_table->colors.size() <= 256)
    return export_indexed_png(document);

  std::vector<std::string> notices;
  auto image = document_to_image(document, notices);
  if (!image) return std::unexpected(image.error());
  const auto caps = codecs::format::caps(format);
  const std::string_view format_name = codecs::variant_name(format);
  // Comes before the colour conversions, so for a format without alpha they work on an image that
  // is already opaque.
  if (codecs::has_alpha(image->layout) && !caps.alpha) {
    auto matted = matte_over_white(*image);
    if (!matted) return std::unexpected(matted.error());
    *image = std::move(*matted);
    notices.push_back(fmt::format("transparency composited over white for {}", format_name));
  }
  // Converts only when none of the format's layouts is CMYK; a format with at least one keeps the
  // inks.
  if (codecs::colour_model(image->layout) == codecs::ColourModel::Cmyk &&
      std::none_of(caps.layouts.begin(), caps.layouts.end(), [](codecs::ChannelLayout l) {
        return codecs::colour_model(l) == codecs::ColourModel::Cmyk;
      })) {
    auto rgb = cmyk_image_to_srgb(*image);
    if (!rgb) return std::unexpected(rgb.error());
    *image = std::move(*rgb);
    notices.push_back(fmt::format(
        "CMYK converted to sRGB for {} through the document's colour profile", format_name));
  }
  using corvanthel_cms::builtin::Builtin;
  // Scene-linear formats get linear sRGB in 32-bit floats. They never reach the sRGB branch below,
  // even if they can't hold a profile.
  if (codecs::format::scene_linear(format)) {
    auto linear =
        convert_rgb(*image, corvanthel_cms::builtin::profile(Builtin::LinearSrgb),
                    corvanthel_cms::Intent::RelativeColorimetric, false, codecs::SampleType::F32);
    if (!linear) return std::unexpected(linear.error());
    // An empty result without an error means there was nothing to replace, so the image stays as
    // it is.
    if (*linear) *image = std::move(**linear);
  } else if (!caps.icc) {
    auto srgb = convert_rgb(*image, corvanthel_cms::builtin::profile(Builtin::Srgb),
                            corvanthel_cms::Intent::Perceptual, true, image->sample_type);
    if (!srgb) return std::unexpected(srgb.error());
    if (*srgb) {
      *image = std::move(**srgb);
      notices.push_back(fmt::format(
          "colours converted to sRGB; {} can't embed the document's colour profile", format_name));
    }
  }
  // Runs on the adapted image, so losses already dealt with above aren't judged on the old layout.
  // Two kinds of warning stop the export before encoding; the others become notices.
  for (const auto& warning :
       codecs::fidelity::fidelity_warnings_with(*image, format, options.encode)) {
    if (warning.kind == codecs::FidelityWarning::Kind::CannotWrite ||
        warning.kind == codecs::FidelityWarning::Kind::ExceedsMaximum)
      return std::unexpected(IoError::unsupported(codecs::to_string(warning)));
    notices.push_back(codecs::to_string(warning));
  }
  auto bytes = codecs::encode(*image, format, options.encode);
  if (!bytes) return std::unexpected(IoError::codec(std::move(bytes.error())));
  return ExportResult{std::move(*bytes), std::move(notices)};
}

}  // namespace corvanthel_io::flat

namespace corvanthel_io::flat_modes {

// Compares squared distances, which order the entries as true distances would. An empty palette
// gives 0, so a caller that indexes with the result must have at least one entry.
std::size_t nearest(std::span<const std::array<float, 3>> palette,
                    const std::array<float, 3>& color, std::optional<std::size_t> skip) {
  std::size_t best = 0;
  bool found = false;
  float best_distance = 0.0f;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    if (skip && *skip == i) continue;
    float d = 0.0f;
    for (std::size_t c = 0; c < 3; ++c)
      d += (color[c] - palette[i][c]) * (color[c] - palette[i][c]);
    // The strict comparison keeps the earlier entry on a tie: mid gray (0.5, 0.5, 0.5) is 0.75
    // from both black and white and takes whichever comes first. The found flag is needed because
    // the initial distance of 0 would beat every entry.
    if (!found || d < best_distance) {
      best = i;
      best_distance = d;
      found = true;
    }
  }
  return best;
}

// Copies the resources whose id isn't in the list, in their old order and with repeated ids kept.
std::vector<corvanthel_doc::PsdResource> kept_resources(
    std::span<const corvanthel_doc::PsdResource> resources) {
  static constexpr std::uint16_t kDropped[] = {1006, 1024, 1026, 1045, 1046,
                                               1047, 1053, 1069, 1072, 1077};
  std::vector<corvanthel_doc::PsdResource> out;
  for (const auto& r : resources)
    if (std::find(std::begin(kDropped), std::end(kDropped), r.id) == std::end(kDropped))
      out.push_back(r);
  return out;
}

}  // namespace corvanthel_io::flat_modes
