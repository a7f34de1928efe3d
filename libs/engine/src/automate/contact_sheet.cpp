// Contact Sheet II: small copies of many image files in a grid on new sheets, one layer per
// image with its file name as a caption beneath. Every image is prepared in a scratch session of
// its own, so the user's session sees only the finished sheets.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "automate/automate_params.hpp"
#include "automate/scripts.hpp"
#include "core/memory_budget.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "file/batch.hpp"
#include "layer/layer_cmds.hpp"
#include "type/type_cmds.hpp"

namespace corvanthel_engine::automate_cmds {

namespace {

constexpr std::string_view kContactSheet = "file.automate.contactSheetII";
// Gaps beyond this many pixels put every cell off the largest sheet; bounding them keeps every
// position a finite pixel coordinate.
constexpr double kMaxGap = 1e6;

// The units of the sizes and gaps, in the order of their words; "px" is also read as pixels.
enum class Unit : std::uint8_t { Inches, Cm, Mm, Pixels };
// How many of each unit make an inch (pixels are counted by the resolution instead).
constexpr double kPerInch[] = {1.0, 2.54, 25.4, 0.0};
static_assert(decls::kUnits[std::size_t(Unit::Pixels)] == "pixels" &&
              decls::kUnits[std::size_t(Unit::Mm)] == "mm" &&
              decls::kUnits[std::size_t(Unit::Cm)] == "cm");

std::optional<Unit> parse_unit(std::string_view word) {
  if (word == "px") return Unit::Pixels;
  for (std::size_t i = 0; i < std::size(decls::kUnits); ++i)
    if (decls::kUnits[i] == word) return static_cast<Unit>(i);
  return std::nullopt;
}

// What a run reads of its parameters. The sizes are in `units`; the gaps count only without
// automatic spacing.
struct SheetArgs {
  params::TextOrTexts input;
  Unit units = Unit::Inches;
  std::optional<double> resolution;
  std::optional<double> width;
  std::optional<double> height;
  std::string_view mode;
  std::optional<double> depth;
  std::uint32_t columns = 5;
  std::uint32_t rows = 6;
  bool across = true;
  bool auto_spacing = true;
  std::optional<double> horizontal;
  std::optional<double> vertical;
  bool rotate = false;
  bool caption = true;
  std::optional<std::string> font;
  std::optional<double> font_size;
  bool flatten = false;
};
const params::Field<SheetArgs> kSheetFields[] = {
    params::field<&SheetArgs::input>(decls::kSheetInput),
    params::field<&SheetArgs::units, parse_unit>(decls::kSheetUnits),
    params::positive<&SheetArgs::resolution>(decls::kResolution),
    params::positive<&SheetArgs::width>(decls::kSheetWidth),
    params::positive<&SheetArgs::height>(decls::kSheetHeight),
    params::field<&SheetArgs::mode>(decls::kSheetMode),
    params::field<&SheetArgs::depth>(decls::kSheetDepth),
    params::count<&SheetArgs::columns, 1, 100>(decls::kColumns),
    params::count<&SheetArgs::rows, 1, 100>(decls::kRows),
    params::field<&SheetArgs::across>(decls::kAcrossFirst),
    params::field<&SheetArgs::auto_spacing>(decls::kAutoSpacing),
    params::field<&SheetArgs::horizontal>(decls::kHorizontal),
    params::field<&SheetArgs::vertical>(decls::kVertical),
    params::field<&SheetArgs::rotate>(decls::kRotate),
    params::field<&SheetArgs::caption>(decls::kCaption),
    params::field<&SheetArgs::font>(decls::kFont),
    params::positive<&SheetArgs::font_size>(decls::kFontSize),
    params::field<&SheetArgs::flatten>(decls::kFlatten),
};

// The layout of one run: sheet size, grid and gaps, all in pixels.
struct Layout {
  double resolution = 300;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t columns = 5;
  std::uint32_t rows = 6;
  double hgap = 0;
  double vgap = 0;
  double band = 0;  // the caption band below each image
  double cell_w = 1;
  double cell_h = 1;
  double area_h = 1;
  bool across = true;
  bool rotate = false;
  bool caption = true;
  std::string font;
  double font_size = 12;
  bool flatten = false;
  std::string mode;
  double depth = 8;
};

Layout read_layout(const SheetArgs& a) {
  Layout l;
  l.resolution = std::clamp(a.resolution.value_or(decls::kResolution.fallback), 1.0, 10000.0);
  const auto px = [&](double v) {
    return a.units == Unit::Pixels ? v : v * l.resolution / kPerInch[std::size_t(a.units)];
  };
  const auto side = [&](const std::optional<double>& v, const params::Decl& d) {
    return static_cast<std::uint32_t>(
        std::clamp(std::round(px(v.value_or(d.fallback))), 16.0, 30000.0));
  };
  l.width = side(a.width, decls::kSheetWidth);
  l.height = side(a.height, decls::kSheetHeight);
  l.columns = a.columns;
  l.rows = a.rows;
  const double gap = std::max(std::min(l.width, l.height) * 0.014, 2.0);
  l.hgap = l.vgap = gap;
  if (!a.auto_spacing) {
    const auto given = [&](const std::optional<double>& v) {
      if (!v) return gap;
      const double g = px(*v);
      return std::isnan(g) ? gap : std::clamp(g, -kMaxGap, kMaxGap);
    };
    l.hgap = given(a.horizontal);
    l.vgap = given(a.vertical);
  }
  l.across = a.across;
  l.rotate = a.rotate;
  l.caption = a.caption;
  l.font = a.font.value_or("Inter");
  l.font_size = a.font_size.value_or(decls::kFontSize.fallback);
  l.flatten = a.flatten;
  l.mode = a.mode;
  l.depth = a.depth ? std::round(*a.depth) : decls::kSheetDepth.fallback;
  l.band = l.caption ? l.resolution * l.font_size / 72.0 * 1.5 : 0.0;
  // fmax passes over a NaN that an extreme gap or caption size may leave.
  l.cell_w = std::fmax((l.width - l.hgap * (l.columns + 1)) / l.columns, 1.0);
  l.cell_h = std::fmax((l.height - l.vgap * (l.rows + 1)) / l.rows, 1.0);
  l.area_h = std::fmax(l.cell_h - l.band, 1.0);
  return l;
}

// The images to place: a folder's images or the texts of an array.
Result<std::vector<std::string>> inputs(const params::TextOrTexts& input) {
  if (const auto* folder = std::get_if<std::string_view>(&input))
    return file_cmds::list_images(*folder);
  const auto& files = std::get<std::vector<std::string_view>>(input);
  return std::vector<std::string>(files.begin(), files.end());
}

// A pixel position, bounded so that a rectangle of up to 30000 pixels from it stays in range.
std::int32_t pixel_at(double v) {
  constexpr double kLimit = 1 << 30;
  return static_cast<std::int32_t>(std::clamp(std::round(v), -kLimit, kLimit));
}

// One image read, turned and scaled to fit a cell of `l` in a scratch session, and its pixels
// written centred in the image area of the cell at (x, y), in `format`.
Result<corvanthel_raster::Surface> prepare(const Session& caller, const std::string& path,
                                           const Layout& l, double x, double y,
                                           const corvanthel_color::PixelFormat& format) {
  auto bytes = file_cmds::read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto document = file_cmds::import(file_cmds::file_name(path), *bytes);
  if (!document) return std::unexpected(std::move(document.error()));
  bytes->clear();
  bytes->shrink_to_fit();
  Session scratch;
  scratch.authorize = caller.authorize;
  scratch.add_document(std::move(*document), std::nullopt);
  const auto size = [&] {
    const auto& s = scratch.active_doc()->doc->size;
    return std::array<double, 2>{static_cast<double>(s.width), static_cast<double>(s.height)};
  };
  std::array<double, 2> wh = size();
  if (l.rotate && std::min(l.cell_w / wh[1], l.area_h / wh[0]) >
                      std::min(l.cell_w / wh[0], l.area_h / wh[1]) * 1.001) {
    auto turned = scratch.execute("image.imageRotation.90cw", json::Object{});
    if (!turned) return std::unexpected(std::move(turned.error()));
    wh = size();
  }
  const auto [w, h] = wh;
  const double s = std::min(l.cell_w / w, l.area_h / h);
  const double tw = std::max(std::round(w * s), 1.0);
  const double th = std::max(std::round(h * s), 1.0);
  auto sized = scratch.execute(
      "image.imageSize", json::Object{{"height", th}, {"resample", "bicubic"}, {"width", tw}});
  if (!sized) return std::unexpected(std::move(sized.error()));
  const Document& small = *scratch.active_doc()->doc;
  const std::int32_t x0 = pixel_at(x + (l.cell_w - tw) * 0.5);
  const std::int32_t y0 = pixel_at(y + (l.area_h - th) * 0.5);
  const Rect target{x0, y0, x0 + static_cast<std::int32_t>(small.size.width),
                    y0 + static_cast<std::int32_t>(small.size.height)};
  const std::size_t per_pixel = format.samples_per_pixel();
  CORVANTHEL_TRY(
      memory::fits(target, 16.0 + 4.0 * static_cast<double>(per_pixel), "placing an image", "of"));
  const corvanthel_compose::Buffer flat = corvanthel_compose::flatten(small);
  corvanthel_raster::Surface out(format);
  if (target.is_empty() || flat.pixels.size() != memory::pixel_count(target)) return out;
  std::vector<float> values(flat.pixels.size() * per_pixel);
  for (std::size_t i = 0; i < flat.pixels.size(); ++i)
    (void)corvanthel_raster::from_rgba_into(
        format, flat.pixels[i], std::span<float>(values).subspan(i * per_pixel, per_pixel));
  out.write_region(target, values);
  return out;
}

}  // namespace

Result<json::Value> contact_sheet(Session& session, const json::Value& params, const RunCtx& run) {
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<SheetArgs>(kContactSheet, params, kSheetFields));
  auto files = inputs(args.input);
  if (!files) return std::unexpected(std::move(files.error()));
  if (files->empty()) return std::unexpected(bad(kContactSheet, "no images to place"));
  const Layout l = read_layout(args);
  // A caption size that "type.create" refuses would end the run after the first image: it is
  // refused before any sheet is made, with the same message, so that no sheet is left half made.
  if (l.caption)
    if (auto message = type_cmds::check_size_tracking(json::Object{{"size", l.font_size}}))
      return std::unexpected(type_cmds::bad("type.create", std::move(*message)));
  const std::size_t per_sheet = static_cast<std::size_t>(l.columns) * l.rows;

  json::Array documents;
  json::Array errors;
  std::uint64_t placed = 0;
  std::uint64_t pages = 0;
  for (std::size_t first = 0; first < files->size(); first += per_sheet) {
    ++pages;
    const std::string name = fmt::format("ContactSheet-{:03}", pages);
    // "file.new" takes its depth as an integer: a whole number goes as one.
    const json::Value depth = l.depth >= 0 && l.depth <= 4294967295.0
                                  ? json::Value(static_cast<std::uint64_t>(l.depth))
                                  : json::Value(l.depth);
    auto made = session.execute("file.new", json::Object{{"background", "white"},
                                                         {"depth", depth},
                                                         {"height", l.height},
                                                         {"mode", l.mode},
                                                         {"name", name},
                                                         {"width", l.width}});
    if (!made) return std::unexpected(std::move(made.error()));
    DocState* sheet = session.active_doc();
    if (!sheet) return std::unexpected(EngineError::no_document());
    auto resized = std::make_shared<Document>(*sheet->doc);
    resized->resolution_dpi = static_cast<float>(l.resolution);
    sheet->doc = std::move(resized);
    const corvanthel_color::PixelFormat format = commands::layer_pixel_format(*sheet->doc);

    const std::size_t last = std::min(files->size(), first + per_sheet);
    for (std::size_t i = 0; i < last - first; ++i) {
      const std::string& path = (*files)[first + i];
      const std::size_t c = l.across ? i % l.columns : i / l.rows;
      const std::size_t k = l.across ? i / l.columns : i % l.rows;
      const double x = l.hgap + static_cast<double>(c) * (l.hgap + l.cell_w);
      const double y = l.vgap + static_cast<double>(k) * (l.vgap + l.cell_h);
      auto pixels = prepare(session, path, l, x, y, format);
      if (!pixels) {
        errors.emplace_back(json::Object{{"error", to_string(pixels.error())}, {"file", path}});
        continue;
      }
      const std::string stem = file_cmds::stem(path);
      auto added =
          session.edit(run, "Contact Sheet",
                       [&](Document& doc, std::optional<LayerId>& slot) -> Result<json::Value> {
                         doc.layers.push_back(
                             Layer(stem, corvanthel_doc::LayerContent::raster(std::move(*pixels))));
                         slot = doc.layers.back().id;
                         return json::Value{};
                       });
      if (!added) return std::unexpected(std::move(added.error()));
      if (l.caption) {
        auto captioned =
            session.execute("type.create", json::Object{{"align", "center"},
                                                        {"color", json::Array{0.0, 0.0, 0.0}},
                                                        {"font", l.font},
                                                        {"name", stem},
                                                        {"size", l.font_size},
                                                        {"text", stem},
                                                        {"x", x + l.cell_w * 0.5},
                                                        {"y", y + l.area_h + l.band * 0.72}});
        if (!captioned) return std::unexpected(std::move(captioned.error()));
      }
      ++placed;
    }
    if (l.flatten)
      if (auto flat = session.execute("layer.flattenImage", json::Object{}); !flat)
        return std::unexpected(std::move(flat.error()));
    documents.emplace_back(static_cast<std::uint64_t>(*session.active));
  }
  return json::Object{{"documents", std::move(documents)},
                      {"errors", std::move(errors)},
                      {"height", l.height},
                      {"images", placed},
                      {"pages", pages},
                      {"width", l.width}};
}

}  // namespace corvanthel_engine::automate_cmds
