// Indexed Color, Color Table, Bitmap and Duotone, the document rebuilt around one layer, colour
// parameters, named colour tables, default inks, the duotone display copy and the module's table.
#include "image/mode_cmds.hpp"

#include <fmt/format.h>
#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "core/memory_budget.hpp"
#include "core/registry.hpp"
#include "corvanthel_algo/quantize.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::mode_cmds {

namespace {

namespace quantize = corvanthel_algo::quantize;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
using Rgb8 = std::array<std::uint8_t, 3>;
using Pixel = std::array<float, 4>;

// These ids serve twice: specs() registers the commands under them, and bad() puts them into the
// parameter errors, so both places must go on using the same constant.
constexpr std::string_view kIndexedId = "image.mode.indexedColor";
constexpr std::string_view kTableId = "image.mode.colorTable";
constexpr std::string_view kBitmapId = "image.mode.bitmap";
constexpr std::string_view kDuotoneId = "image.mode.duotone";

constexpr std::string_view kPalettes[] = {"selective", "perceptual",    "adaptive", "exact",
                                          "systemMac", "systemWindows", "web",      "uniform"};
constexpr std::string_view kForced[] = {"blackWhite", "none", "primaries", "web"};
constexpr std::string_view kDithers[] = {"diffusion", "none", "pattern", "noise"};
constexpr std::string_view kTables[] = {"custom",    "blackBody",     "grayscale", "spectrum",
                                        "systemMac", "systemWindows", "web"};
constexpr std::string_view kMethods[] = {"diffusion", "threshold", "pattern", "halftone"};
// The order matters here: bitmap() casts a name's position in this list straight to
// quantize::HalftoneShape, so a new or moved shape has to match that enumeration.
constexpr std::string_view kShapes[] = {"round", "ellipse", "line", "square", "diamond", "cross"};
constexpr std::string_view kTypes[] = {"duotone", "monotone", "tritone", "quadtone"};

// indexed_color unpacks this array by position with a structured binding, so adding, removing or
// reordering a declaration means changing the binding too. The numbers are lowest, highest and
// fallback value: "colors" runs from 2 to 256 and falls back to 256.
constexpr params::Decl kIndexedParams[] = {
    params::choice("palette", kPalettes, "selective"), params::number("colors", 2, 256, 256),
    params::choice("forced", kForced, "blackWhite"),   params::flag("transparency", true),
    params::choice("dither", kDithers, "diffusion"),   params::number("amount", 0, 100, 75)};
// color_table reads these by index, 0 to 3, and applies them in that same order.
constexpr params::Decl kTableParams[] = {params::choice("table", kTables, "custom"),
                                         params::json("colors"), params::json("entries"),
                                         params::json("transparent")};
// Unpacked by position in bitmap(), like the indexed parameters. Frequency, angle and shape are
// read there only for the halftone method.
constexpr params::Decl kBitmapParams[] = {
    params::choice("method", kMethods, "diffusion"), params::number("frequency", 1, 999, 53),
    params::number("angle", -180, 180, 45), params::choice("shape", kShapes, "round")};
constexpr params::Decl kDuotoneParams[] = {params::choice("type", kTypes, "duotone"),
                                           params::json("inks")};
// The keys of one ink of "inks", which the refusal of a bad list shows.
constexpr params::Decl kInkName = params::text("name");
// The ink keys are not part of kDuotoneParams because they are looked up inside the objects of the
// "inks" list, not in the command's own parameters.
constexpr params::Decl kInkColor = params::color("color");
constexpr params::Decl kInkCurve = params::json("curve");

// The number under d's key, or none when absent or not a number (NaN included: no clamp bounds
// it).
std::optional<double> number_param(const json::Value& params, const params::Decl& d) {
  const json::Value* v = params::value_of(params, d);
  // A NaN let through would come back out of std::clamp as NaN, and the conversion to unsigned in
  // indexed_color would then be undefined. Infinities do pass, since a clamp can bound them.
  if (!v || !v->is_number() || std::isnan(commands::number_of(*v))) return std::nullopt;
  return commands::number_of(*v);
}

// The refusal of a mode rule: the reason, then the document's mode.
std::optional<std::string> mode_rule(const Session& session,
                                     std::initializer_list<ColorMode> accepted,
                                     std::string_view reason) {
  // No value means the command may run; a text is the reason it may not. The check for an open
  // document comes first because the mode is read through the same pointer.
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (std::find(accepted.begin(), accepted.end(), d->doc->mode) != accepted.end())
    return std::nullopt;
  return fmt::format("{} (the document is {})", reason, corvanthel_color::name(d->doc->mode));
}

// Indexed is itself accepted, so an indexed document can be reduced again with another palette or
// fewer colours.
std::optional<std::string> indexed_rule(const Session& session) {
  return mode_rule(session,
                   {ColorMode::Grayscale, ColorMode::Indexed, ColorMode::Rgb, ColorMode::Cmyk,
                    ColorMode::Lab, ColorMode::Duotone},
                   "Indexed Color needs an RGB or Grayscale image");
}
std::optional<std::string> table_rule(const Session& session) {
  return mode_rule(session, {ColorMode::Indexed}, "Color Table needs an Indexed Color image");
}
std::optional<std::string> bitmap_rule(const Session& session) {
  return mode_rule(session, {ColorMode::Grayscale},
                   "Bitmap needs a Grayscale image (Image › Mode › Grayscale first)");
}
// Duotone is accepted as well as Grayscale, so the inks of an existing duotone can be replaced;
// duotone() leaves the layers as they are, which makes that repeatable.
std::optional<std::string> duotone_rule(const Session& session) {
  return mode_rule(session, {ColorMode::Grayscale, ColorMode::Duotone},
                   "Duotone needs a Grayscale image (Image › Mode › Grayscale first)");
}

Rect canvas_of(const Document& doc) {
  return Rect::from_size(0, 0, doc.size.width, doc.size.height);
}

// The whole canvas composited: straight RGBA floats, one per canvas pixel, after checking that
// the machine can hold `bytes_per_pixel` for every pixel of it.
Result<std::vector<Pixel>> composite(const Document& doc, double bytes_per_pixel,
                                     std::string_view what) {
  const Rect r = canvas_of(doc);
  // Fails before anything large is allocated. A Pixel is four floats, 16 bytes, and callers add
  // their own needs: Indexed Color asks for 16 + 1 for the index + 4 for the RGBA layer = 21, and
  // 16 more, 37, when transparency is dropped.
  CORVANTHEL_TRY(memory::fits(r, bytes_per_pixel, what, "of"));
  // The pixels come row by row from the top left corner, so pixel (x, y) is at y * width + x;
  // single_layer and the dithering calls depend on that layout.
  return corvanthel_compose::render_tiled(doc, r, 256).pixels;
}

std::string hex_of(const Rgb8& c) { return fmt::format("#{:02x}{:02x}{:02x}", c[0], c[1], c[2]); }

// The keys and the colour texts have the shape that color_table accepts as parameters, so a result
// can be passed back in. A table without a transparent entry reports null.
json::Value table_result(const corvanthel_doc::ColorTable& table) {
  json::Array colors;
  for (const Rgb8& c : table.colors) colors.push_back(json::Value(hex_of(c)));
  return json::Value(json::Object{
      {"colors", json::Value(std::move(colors))},
      {"transparent", table.transparent ? json::Value(*table.transparent) : json::Value()}});
}

// The index of the entry of `colors` nearest to (r, g, b) by squared distance, the lower index
// on ties; 0 for an empty list.
std::size_t nearest_entry(const std::vector<Rgb8>& colors, const Pixel& p) {
  float best = std::numeric_limits<float>::max();
  std::size_t at = 0;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    // Alpha takes no part in the distance; the table's bytes are brought to the 0 to 1 range of
    // the pixel first.
    float d = 0.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      const float e = p[c] - static_cast<float>(colors[i][c]) / 255.0f;
      d += e * e;
    }
    // The strict comparison is what gives ties to the lower index: mid grey 0.5 is 0.75 away from
    // both black and white, and in a table {black, white} it gets index 0.
    if (d < best) best = d, at = i;
  }
  return at;
}

// Recolours the pixels of one layer surface from the old table to the new one: each visible
// pixel keeps its index in the old table (taking the nearest new entry when the new list is
// shorter) and becomes transparent when the new table marks its old index.
void recolour(Surface& surface, const corvanthel_doc::ColorTable& old_table,
              const corvanthel_doc::ColorTable& table) {
  const Rect r = surface.content_bounds();
  if (r.is_empty()) return;
  const PixelFormat& format = surface.format();
  const std::size_t spp = format.samples_per_pixel();
  // Pixels of an indexed layer repeat a few colours: the answer for each distinct colour is kept.
  struct Key {
    // The exact bits of the three floats are compared, not their values, so equality and hash
    // agree for every input. Two encodings of zero make two entries with the same answer, which
    // costs one extra search.
    std::array<std::uint32_t, 3> bits;
    bool operator==(const Key&) const = default;
  };
  // A different multiplier for each channel keeps colours with swapped channels apart; with a bare
  // xor, (1, 0, 0) and (0, 1, 0) would hash alike.
  struct Hash {
    std::size_t operator()(const Key& k) const {
      return (std::size_t{k.bits[0]} * 0x9e3779b97f4a7c15ull) ^
             (std::size_t{k.bits[1]} * 0xc2b2ae3d27d4eb4full) ^
             (std::size_t{k.bits[2]} * 0x165667b19e3779f9ull);
    }
  };
  // Holds both the old and the new index for a colour, because the new index picks the colour
  // while transparency is decided by the old one. The entries are valid for this pair of tables
  // only, hence a map local to the call.
  std::unordered_map<Key, std::pair<std::size_t, std::size_t>, Hash> known;
  std::vector<float> values;
  std::vector<float> out(spp);
  // Row bands keep the working copy small whatever the layer's size.
  constexpr std::int32_t kBand = 256;
  // Content from row 0 to row 600 is handled as rows 0 to 256, 256 to 512 and 512 to 600, the end
  // of each band being exclusive.
  for (std::int32_t y0 = r.y0; y0 < r.y1; y0 += kBand) {
    const Rect band{r.x0, y0, r.x1, std::min(r.y1, y0 + kBand)};
    surface.read_region_into(band, values);
    for (std::size_t i = 0; i + spp <= values.size(); i += spp) {
      Pixel p = corvanthel_raster::to_rgba(format, std::span<const float>(values.data() + i, spp));
      // Written as a negation so that a NaN alpha is skipped too. A skipped pixel keeps the
      // samples just read, and the band's write puts them back unchanged.
      if (!(p[3] > 0.0f)) continue;
      const Key key{{std::bit_cast<std::uint32_t>(p[0]), std::bit_cast<std::uint32_t>(p[1]),
                     std::bit_cast<std::uint32_t>(p[2])}};
      auto it = known.find(key);
      if (it == known.end()) {
        // The layer stores colours and no indices, so the index is recovered by searching the
        // table that was in force until now. When that table holds the same colour twice, pixels
        // of both entries are taken for the lower one.
        const std::size_t old_index = nearest_entry(old_table.colors, p);
        // Going from {black, white, red} to {blue, yellow}, a red pixel has old index 2, which the
        // new table lacks. Its squared distance is 2 to blue and 1 to yellow, so it becomes
        // yellow.
        const std::size_t index =
            old_index < table.colors.size() ? old_index : nearest_entry(table.colors, p);
        it = known.emplace(key, std::make_pair(old_index, index)).first;
      }
      const auto [old_index, index] = it->second;
      for (std::size_t c = 0; c < 3; ++c)
        p[c] = static_cast<float>(table.colors[index][c]) / 255.0f;
      // The colour is replaced even when the pixel turns transparent; only the alpha drops to 0.
      // Later calls skip such a pixel, so clearing the transparent index afterwards does not bring
      // it back.
      if (table.transparent && *table.transparent == old_index) p[3] = 0.0f;
      corvanthel_raster::from_rgba_into(format, p, out);
      std::copy(out.begin(), out.end(), values.begin() + static_cast<std::ptrdiff_t>(i));
    }
    surface.write_region(band, values);
  }
  surface.prune();
}

// A text of digits (optionally after one "+") as a table index, the digits without leading
// zeros; none for any other text.
std::optional<std::string> index_digits(std::string_view key) {
  // "+07" gives "7" and "000" gives "0"; "-1", "++1" and the empty text give none.
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty() ||
      !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // A text of zeros has no other digit to start from. Without the npos case the result would have
  // to be empty, and std::stoul in index_below throws on an empty text.
  const std::size_t first = key.find_first_not_of('0');
  return std::string(first == std::string_view::npos ? std::string_view("0") : key.substr(first));
}

// The index that `digits` names when it is below `limit`.
std::optional<std::size_t> index_below(const std::string& digits, std::size_t limit) {
  // The limit is a table size, so a longer number is out of range anyway, and refusing it here
  // keeps std::stoul from throwing on a value too large for its type. Leading zeros must already
  // be gone, or "0000012" would be refused.
  if (digits.size() > 6) return std::nullopt;
  const std::size_t v = std::stoul(digits);
  return v < limit ? std::optional<std::size_t>(v) : std::nullopt;
}

}  // namespace

EngineError bad(std::string_view command, std::string message) {
  return EngineError::invalid_params(std::string(command), std::move(message));
}

// Turns the document into an 8-bit one of the given mode whose single raster layer holds `pixels`,
// laid out by rows of the document's width. The canvas size stays as it is. A caller that needs a
// colour table or duotone must set it after this call, since both are cleared here.
void single_layer(Document& doc, std::optional<corvanthel_doc::LayerId>& active, ColorMode mode,
                  std::span<const std::array<float, 4>> pixels, std::string name, bool background) {
  doc.mode = mode;
  doc.depth = SampleType::U8;
  // An indexed layer is stored as RGB and a bitmap layer as grey; the document's mode alone tells
  // them apart from ordinary ones. That is why recolour has to search for indices.
  const ColorMode storage = mode == ColorMode::Indexed  ? ColorMode::Rgb
                            : mode == ColorMode::Bitmap ? ColorMode::Grayscale
                                                        : mode;
  const PixelFormat format{storage, SampleType::U8, true};
  Surface surface(format);
  const std::size_t spp = format.samples_per_pixel();
  const auto width = static_cast<std::size_t>(doc.size.width);
  // Counts complete rows only: 35 pixels at width 10 fill 3 rows, and the last 5 are not read. A
  // width of 0 gives 0 rows and avoids the division.
  const auto rows = std::min<std::size_t>(doc.size.height, width ? pixels.size() / width : 0);
  // Tile by tile on the pool: each tile's pixels are converted and written into a surface of
  // their own, whose one tile then goes into place, as the write of the whole canvas would leave
  // it.
  const Rect canvas = Rect::from_size(0, 0, doc.size.width, static_cast<std::uint32_t>(rows));
  std::vector<corvanthel_geom::TileCoord> coords;
  if (!canvas.is_empty())
    for (const corvanthel_geom::TileCoord t : canvas.tiles()) coords.push_back(t);
  // One slot per tile, sized beforehand, lets each task store its result in its own element
  // without a lock.
  std::vector<std::shared_ptr<corvanthel_raster::Tile>> tiles(coords.size());
  // Each pool thread reuses one buffer for all the tiles it converts; the assign below resizes and
  // zeroes it for the tile at hand.
  tbb::enumerable_thread_specific<std::vector<float>> scratch;
  corvanthel_base::pool_for(std::size_t{0}, coords.size(), [&](std::size_t i) {
    // Tiles at the right and bottom edge are cut to the canvas, so no pixel beyond the end of
    // `pixels` is read.
    const Rect r = corvanthel_geom::tile_rect(coords[i]).intersect(canvas);
    std::vector<float>& values = scratch.local();
    const auto w = static_cast<std::size_t>(r.width());
    values.assign(w * static_cast<std::size_t>(r.height()) * spp, 0.0f);
    // The source index counts over the whole canvas, the target index over the tile. With width
    // 300 and a tile starting at (256, 0), the pixel at y = 2, x = 3 is read from 2 * 300 + 256 +
    // 3 = 859.
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::size_t x = 0; x < w; ++x)
        corvanthel_raster::from_rgba_into(
            format,
            pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(r.x0) + x],
            std::span<float>(values.data() + (static_cast<std::size_t>(y - r.y0) * w + x) * spp,
                             spp));
    Surface tile(format);
    tile.write_region(r, values);
    // The rectangle lies inside one tile, so the temporary surface can hold no second one; begin()
    // relies on write_region having created it.
    tiles[i] = tile.tiles().begin()->second;
  });
  // Done on the calling thread after the parallel loop, because all the tiles go into the same
  // surface.
  for (std::size_t i = 0; i < coords.size(); ++i) surface.set_tile(coords[i], std::move(tiles[i]));
  Layer layer(std::move(name), LayerContent::raster(std::move(surface)));
  // A background layer gets its transparency and position locked; an indexed result with a
  // transparent entry is passed in without this.
  if (background) {
    layer.locks.transparency = true;
    layer.locks.position = true;
  }
  // The id is read before the layer is moved into the list. The previous layers are dropped, so an
  // id kept from before would no longer name one of them.
  active = layer.id;
  doc.layers.clear();
  doc.layers.push_back(std::move(layer));
  // The alpha channels follow the document to 8 bits. Each keeps its own alpha setting in the
  // target format, and one already in that format is not converted.
  for (corvanthel_doc::AlphaChannel& ch : doc.channels) {
    const PixelFormat gray{ColorMode::Grayscale, SampleType::U8, ch.surface.format().alpha};
    if (!(ch.surface.format() == gray)) ch.surface = ch.surface.convert(gray);
  }
  // The quick mask and the data of the former mode go with the old layers. indexed_color therefore
  // stores its new table after this call.
  doc.quick_mask.reset();
  doc.color_table.reset();
  doc.duotone.reset();
}

// Reads a list of at least three numbers on the 0 to 255 scale, or a text of six hexadecimal
// digits with or without "#". Further list elements are ignored; anything else gives none.
std::optional<Rgb8> parse_color(const json::Value& value) {
  if (value.is_array()) {
    const json::Array& a = value.as_array();
    if (a.size() < 3 || !a[0].is_number() || !a[1].is_number() || !a[2].is_number())
      return std::nullopt;
    Rgb8 out{};
    for (std::size_t c = 0; c < 3; ++c) {
      const json::Value& v = a[c];
      if (v.kind() == json::Kind::UInt) {
        // Limited before narrowing: 300 becomes 255, where a plain cast would wrap to 44.
        out[c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(v.as_uint(), 255));
      } else if (v.kind() == json::Kind::Float) {
        const double r = std::round(v.as_float());
        // The comparison is false for NaN as well as for negatives, so both give 0 and the cast
        // sees only 1 to 255. 127.5 rounds to 128.
        out[c] = r > 0.0 ? static_cast<std::uint8_t>(std::min(r, 255.0)) : 0;
      }  // a negative integer gives 0
    }
    return out;
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view s = value.as_string();
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  // Six characters are needed for the pair lookups below, so the short form "#fff" is refused.
  // Characters after the sixth are ignored: "#ff8000cc" reads as (255, 128, 0).
  if (s.size() < 6) return std::nullopt;
  const auto nibble = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  Rgb8 out{};
  for (std::size_t c = 0; c < 3; ++c) {
    const int hi = nibble(s[2 * c]), lo = nibble(s[2 * c + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "c8" gives 12 * 16 + 8 = 200.
    out[c] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

// Gives none for a name it does not know, "custom" included; color_table filters that one out
// before calling.
std::optional<std::vector<Rgb8>> preset_table(std::string_view name) {
  if (name == "web") return quantize::web_palette();
  if (name == "systemMac" || name == "system") return quantize::mac_palette();
  if (name == "systemWindows") return quantize::windows_palette();
  // The computed tables differ only in this rule from a position 0 to 1 to a colour; the lambdas
  // capture nothing, so they convert to a plain function pointer.
  std::array<float, 3> (*rule)(float) = nullptr;
  if (name == "grayscale") {
    rule = [](float x) { return std::array<float, 3>{x, x, x}; };
  } else if (name == "blackBody") {
    // Red, green and blue rise one after another, each over a third of the range: x = 0.5 gives
    // (1, 0.5, 0), and x = 1 gives white.
    rule = [](float x) {
      return std::array<float, 3>{std::min(3.0f * x, 1.0f), std::clamp(3.0f * x - 1.0f, 0.0f, 1.0f),
                                  std::clamp(3.0f * x - 2.0f, 0.0f, 1.0f)};
    };
  } else if (name == "spectrum") {
    // Full hues from red (0°) to magenta (300°).
    rule = [](float x) {
      // h is the hue in sectors of 60 degrees, 0 to 5, and f is the channel that rises or falls
      // inside a sector. At x = 0.5, h is 2.5, the sector is 2 and f is 0.5, which gives (0, 1,
      // 0.5).
      const float h = x * 300.0f / 60.0f;
      const auto sector = static_cast<int>(h);
      const float f = 1.0f - std::abs((h - 2.0f * std::trunc(h / 2.0f)) - 1.0f);
      switch (sector) {
        case 0: return std::array<float, 3>{1, f, 0};
        case 1: return std::array<float, 3>{f, 1, 0};
        case 2: return std::array<float, 3>{0, 1, f};
        case 3: return std::array<float, 3>{0, f, 1};
        // Takes sector 4 and also the very last entry, where x = 1 makes h exactly 5 and f = 1,
        // the full magenta (1, 0, 1).
        default: return std::array<float, 3>{f, 0, 1};
      }
    };
  } else {
    return std::nullopt;
  }
  std::vector<Rgb8> out;
  // Dividing by 255 makes the first entry exactly 0 and the last exactly 1, so both ends of a ramp
  // are reached.
  for (int i = 0; i < 256; ++i) {
    const auto v = rule(static_cast<float>(i) / 255.0f);
    out.push_back({corvanthel_base::encode_u8(v[0]), corvanthel_base::encode_u8(v[1]),
                   corvanthel_base::encode_u8(v[2])});
  }
  return out;
}

// Gives the first n inks, four at most, each with a straight curve from (0, 0) to (1, 1). A caller
// may index the result only below min(n, 4).
std::vector<corvanthel_doc::mode::DuotoneInk> default_inks(std::size_t n) {
  static const std::pair<const char*, std::array<float, 3>> kInks[] = {
      {"Black", {0.0f, 0.0f, 0.0f}},
      {"Warm Brown", {0.62f, 0.38f, 0.18f}},
      {"Gold", {0.86f, 0.68f, 0.18f}},
      {"Slate Blue", {0.27f, 0.38f, 0.58f}}};
  std::vector<corvanthel_doc::mode::DuotoneInk> out;
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 4); ++i)
    out.push_back({kInks[i].first, kInks[i].second, {{0.0f, 0.0f}, {1.0f, 1.0f}}});
  return out;
}

// The layers of a duotone document do not hold the ink colours. This builds a copy with a gradient
// map added that turns tones into the inked colours, leaving `doc` unchanged; none means there is
// no duotone to apply.
std::optional<Document> display_document(const Document& doc) {
  if (doc.mode != ColorMode::Duotone || !doc.duotone) return std::nullopt;
  Document copy = doc;
  corvanthel_doc::adjust::Adjustment::GradientMap map;
  // Samples the inks at 33 evenly spaced tones, both ends included: k = 8 stands for tone 0.25.
  for (int k = 0; k <= 32; ++k) {
    const float t = static_cast<float>(k) / 32.0f;
    map.stops.push_back({t, doc.duotone->render(t)});
  }
  // The map goes after all the existing layers, so that it acts on their combined result.
  copy.layers.push_back(
      Layer("Duotone", LayerContent(corvanthel_doc::adjust::Adjustment{std::move(map)})));
  return copy;
}

// All parameters are read and checked before the edit begins, so a bad one is refused without
// touching the document. The edit composites, builds the palette, maps the pixels to it, rebuilds
// the document around one layer and finally stores the table.
Result<json::Value> indexed_color(Session& session, const json::Value& p, const RunCtx& run) {
  const auto& [palette_d, colors_d, forced_d, transparency_d, dither_d, amount_d] = kIndexedParams;
  quantize::PaletteKind kind = quantize::PaletteKind::Selective;
  if (auto t = params::read_text(p, palette_d)) {
    // An absent palette keeps Selective, whereas an unknown name is an error and does not fall
    // back to it.
    auto k = quantize::palette_kind_from_id(*t);
    if (!k)
      return std::unexpected(
          bad(kIndexedId,
              "palette: exact|systemMac|systemWindows|web|uniform|perceptual|selective|adaptive"));
    kind = *k;
  }
  quantize::ForcedColors forced = quantize::ForcedColors::BlackWhite;
  if (auto t = params::read_text(p, forced_d)) {
    if (*t == "none")
      forced = quantize::ForcedColors::None;
    else if (*t == "blackWhite" || *t == "blackAndWhite")
      forced = quantize::ForcedColors::BlackWhite;
    else if (*t == "primaries")
      forced = quantize::ForcedColors::Primaries;
    else if (*t == "web")
      forced = quantize::ForcedColors::Web;
    else
      return std::unexpected(bad(kIndexedId, "forced: none|blackWhite|primaries|web"));
  }
  quantize::DitherKind dither = quantize::DitherKind::Diffusion;
  if (auto t = params::read_text(p, dither_d)) {
    if (*t == "none")
      dither = quantize::DitherKind::None;
    else if (*t == "diffusion")
      dither = quantize::DitherKind::Diffusion;
    else if (*t == "pattern")
      dither = quantize::DitherKind::Pattern;
    else if (*t == "noise")
      dither = quantize::DitherKind::Noise;
    else
      return std::unexpected(bad(kIndexedId, "dither: none|diffusion|pattern|noise"));
  }
  // Clamped first, then cut to a whole number: 300 gives 256, 15.9 gives 15 and 1 gives 2. Later
  // steps rely on at least 2 colours, as one may be subtracted.
  const auto colors = static_cast<unsigned>(
      std::trunc(std::clamp(number_param(p, colors_d).value_or(colors_d.fallback),
                            static_cast<double>(colors_d.lo), static_cast<double>(colors_d.hi))));
  const bool keep_transparency = params::read_flag(p, transparency_d);
  // From percent to a fraction: the fallback of 75 becomes 0.75.
  const auto amount = static_cast<float>(
      std::clamp(number_param(p, amount_d).value_or(amount_d.fallback), 0.0, 100.0) / 100.0);
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  return session.edit(
      run, "Indexed Color",
      [&](Document& doc, std::optional<corvanthel_doc::LayerId>& active) -> Result<json::Value> {
        // The composite (twice without transparency), the indices and the layer's bytes.
        CORVANTHEL_TRY_ASSIGN(auto pixels, composite(doc, keep_transparency ? 21.0 : 37.0,
                                                     "converting to Indexed Color"));
        // Both passes by blocks of pixels on the pool.
        const auto by_blocks = [&](auto f) {
          // The block count is rounded up and the last block is cut to what remains: 100000 pixels
          // make two blocks, of 65536 and 34464. No pixels make no blocks.
          constexpr std::size_t kBlock = 65536;
          corvanthel_base::pool_for(
              std::size_t{0}, (pixels.size() + kBlock - 1) / kBlock, [&](std::size_t b) {
                const auto first = pixels.begin() + static_cast<std::ptrdiff_t>(b * kBlock);
                f(first, first + static_cast<std::ptrdiff_t>(
                                     std::min(kBlock, pixels.size() - b * kBlock)));
              });
        };
        // Lays the image over white and makes it opaque before the palette is built, so the
        // palette includes the blended colours. A channel of 0.2 at alpha 0.5 becomes 0.1 + 0.5 =
        // 0.6.
        if (!keep_transparency)
          by_blocks([](auto first, auto end) {
            for (auto px = first; px != end; ++px) {
              for (std::size_t c = 0; c < 3; ++c)
                (*px)[c] = (*px)[c] * (*px)[3] + (1.0f - (*px)[3]);
              (*px)[3] = 1.0f;
            }
          });
        // Several blocks may set this at once, hence the atomic. Relaxed order is enough: the flag
        // carries no other data and is read for the decision after the loop has ended.
        std::atomic<bool> seen_transparent{false};
        if (keep_transparency)
          by_blocks([&](auto first, auto end) {
            // Once one block has found a transparent pixel, blocks starting later skip their
            // search. Alpha below one half counts as transparent, so 0.4 does and 0.5 does not.
            if (!seen_transparent.load(std::memory_order_relaxed) &&
                std::any_of(first, end, [](const Pixel& px) { return px[3] < 0.5f; }))
              seen_transparent.store(true, std::memory_order_relaxed);
          });
        const bool has_transparent = seen_transparent.load();
        // Keeps one place free for the transparent entry: of 256 colours asked, 255 go to the
        // image. At least 2 are still requested, so asking for 2 can end in a table of 3.
        const unsigned asked = has_transparent ? std::max(colors - 1, 2u) : colors;
        auto palette = quantize::build_palette(pixels, kind, asked, forced);
        if (!palette) return std::unexpected(bad(kIndexedId, palette.error().message));
        std::optional<std::uint8_t> transparent;
        // The new entry's index equals the present size and must fit in a byte; with 256 entries
        // it would wrap to 0. In that case no transparent entry is made and the layer becomes a
        // background.
        if (has_transparent && palette->size() < 256) {
          transparent = static_cast<std::uint8_t>(palette->size());
          palette->push_back({255, 255, 255});
        }
        (void)quantize::quantize(pixels, doc.size.width, *palette, dither, transparent, amount);
        single_layer(doc, active, ColorMode::Indexed, pixels, transparent ? "Index" : "Background",
                     !transparent);
        // Has to follow single_layer, which clears the table.
        doc.color_table = corvanthel_doc::ColorTable{*palette, transparent};
        return json::Value(json::Object{
            {"colors", json::Value(palette->size())},
            {"transparentIndex", transparent ? json::Value(*transparent) : json::Value()}});
      });
}

// Changes the table in steps, each working on the result of the one before: a named preset, a
// whole list of colours, single entries, then the transparent index. The document is edited only
// if the outcome differs.
Result<json::Value> color_table(Session& session, const json::Value& p, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  if (!d->doc->color_table)
    return std::unexpected(EngineError::failed("the document has no color table"));
  // A copy, not a reference: recolour needs the former table to find indices while the edit
  // replaces the one in the document.
  const corvanthel_doc::ColorTable old_table = *d->doc->color_table;
  corvanthel_doc::ColorTable table = old_table;
  // "custom" or no name starts from the document's present colours.
  if (auto name = params::read_text(p, kTableParams[0]); name && *name != "custom") {
    auto preset = preset_table(*name);
    if (!preset) return std::unexpected(bad(kTableId, fmt::format("unknown table `{}`", *name)));
    table.colors = std::move(*preset);
  }
  // A given list replaces the preset's colours entirely. A value that is not a list is ignored,
  // but one bad colour inside a list refuses the command.
  if (const json::Value* list = params::value_of(p, kTableParams[1]); list && list->is_array()) {
    std::vector<Rgb8> colors;
    for (const json::Value& v : list->as_array()) {
      auto c = parse_color(v);
      if (!c) return std::unexpected(bad(kTableId, R"(colors: ["#rrggbb" | [r, g, b], …])"));
      colors.push_back(*c);
    }
    // The upper bound keeps every index within the byte that holds the transparent index; the
    // lower one guarantees recolour an entry to pick.
    if (colors.empty() || colors.size() > 256)
      return std::unexpected(bad(kTableId, "a color table has 1 to 256 entries"));
    table.colors = std::move(colors);
  }
  if (const json::Value* entries = params::value_of(p, kTableParams[2]);
      entries && entries->is_object()) {
    for (const auto& [key, v] : entries->as_object()) {
      auto digits = index_digits(key);
      if (!digits) return std::unexpected(bad(kTableId, fmt::format("entry index `{}`", key)));
      auto c = parse_color(v);
      if (!c) return std::unexpected(bad(kTableId, fmt::format("entry {}: bad colour", *digits)));
      // Checked against the table as it stands after the preset and the list: with 4 colours
      // given, "3" is accepted and "4" refused. Entries can replace colours but not lengthen the
      // table.
      auto index = index_below(*digits, table.colors.size());
      if (!index)
        return std::unexpected(bad(kTableId, fmt::format("entry {} is past the table ({} entries)",
                                                         *digits, table.colors.size())));
      table.colors[*index] = *c;
    }
  }
  // An absent key leaves the transparent index alone, null removes it, and a number sets it.
  if (const json::Value* t = params::value_of(p, kTableParams[3])) {
    if (t->is_null()) {
      table.transparent.reset();
    } else if (t->is_number()) {
      const double v = commands::number_of(*t);
      // Accepts whole numbers inside the table only; -1, 12.5 and NaN are ignored without an
      // error. The size limit of 256 makes the cast to a byte exact.
      if (v >= 0.0 && v == std::trunc(v) && v < static_cast<double>(table.colors.size()))
        table.transparent = static_cast<std::uint8_t>(v);
    }
  }
  // An unchanged table returns the same kind of result without starting an edit.
  if (table == old_table) return table_result(table);
  return session.edit(
      run, "Color Table",
      [&](Document& doc, std::optional<corvanthel_doc::LayerId>&) -> Result<json::Value> {
        for (std::size_t i = 0; i < doc.layers.size(); ++i) {
          // Layers without pixels of their own are passed over, and the check uses read access, so
          // mut() is called just for the layers that are recoloured.
          if (!doc.layers[i].content.as_raster()) continue;
          recolour(*doc.layers.mut(i).content.as_raster(), old_table, table);
        }
        doc.color_table = table;
        return table_result(table);
      });
}

Result<json::Value> bitmap(Session& session, const json::Value& p, const RunCtx& run) {
  const auto& [method_d, frequency_d, angle_d, shape_d] = kBitmapParams;
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  quantize::BitmapSettings settings;
  if (auto t = params::read_text(p, method_d)) {
    if (*t == "threshold" || *t == "threshold50")
      settings.method = quantize::BitmapMethod::Threshold;
    else if (*t == "pattern")
      settings.method = quantize::BitmapMethod::Pattern;
    else if (*t == "diffusion")
      settings.method = quantize::BitmapMethod::Diffusion;
    else if (*t == "halftone")
      settings.method = quantize::BitmapMethod::Halftone;
    else
      return std::unexpected(
          bad(kBitmapId, fmt::format("method `{}` (threshold|pattern|diffusion|halftone)", *t)));
  }
  // For the other methods this fallback stays in use, so cell_size still gets a defined value from
  // it.
  float frequency = frequency_d.fallback;
  if (settings.method == quantize::BitmapMethod::Halftone) {
    frequency =
        std::clamp(static_cast<float>(number_param(p, frequency_d).value_or(frequency_d.fallback)),
                   frequency_d.lo, frequency_d.hi);
    settings.angle = static_cast<float>(number_param(p, angle_d).value_or(angle_d.fallback));
    if (auto t = params::read_text(p, shape_d)) {
      // The position found becomes the enumerator. An unknown shape leaves the setting's initial
      // one in place, unlike an unknown method, which is refused.
      const auto* at = std::find(std::begin(kShapes), std::end(kShapes), *t);
      if (at != std::end(kShapes))
        settings.shape = static_cast<quantize::HalftoneShape>(at - std::begin(kShapes));
    }
  }
  return session.edit(
      run, "Bitmap",
      [&](Document& doc, std::optional<corvanthel_doc::LayerId>& active) -> Result<json::Value> {
        // Pixels per inch over lines per inch gives the cell's width in pixels: 300 / 53 is about
        // 5.7, while 72 / 53, about 1.4, is raised to 2. Computed inside the edit because the
        // resolution comes from the document.
        settings.cell_size = std::max(std::max(doc.resolution_dpi, 1.0f) / frequency, 2.0f);
        // The composite, the grey values and the layer's bytes.
        CORVANTHEL_TRY_ASSIGN(auto pixels, composite(doc, 22.0, "converting to Bitmap"));
        std::vector<float> grey(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i) {
          Pixel& px = pixels[i];
          // Laid over white, so fully transparent areas turn white: black at alpha 0.5 gives 0.5.
          // The weights below add up to 1, which keeps white at 1.
          for (std::size_t c = 0; c < 3; ++c) px[c] = (1.0f - px[3]) + px[3] * px[c];
          grey[i] = 0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2];
        }
        // The result is written over the grey values, which are then copied back into all three
        // colour channels with full alpha for single_layer.
        quantize::to_bitmap(grey, doc.size.width, settings);
        for (std::size_t i = 0; i < pixels.size(); ++i)
          pixels[i] = {grey[i], grey[i], grey[i], 1.0f};
        single_layer(doc, active, ColorMode::Bitmap, pixels, "Background", true);
        return json::Value{};
      });
}

// Works out the inks first, then stores them with the new mode. The layers are neither composited
// nor flattened; display_document supplies the colour when the image is shown.
Result<json::Value> duotone(Session& session, const json::Value& p, const RunCtx& run) {
  std::size_t n = 2;
  if (auto t = params::read_text(p, kDuotoneParams[0])) {
    static constexpr std::pair<std::string_view, std::size_t> kCounts[] = {
        {"monotone", 1}, {"duotone", 2}, {"tritone", 3}, {"quadtone", 4}};
    const auto* at = std::find_if(std::begin(kCounts), std::end(kCounts),
                                  [&](const auto& e) { return e.first == *t; });
    if (at == std::end(kCounts))
      return std::unexpected(
          bad(kDuotoneId, fmt::format("type `{}` (monotone|duotone|tritone|quadtone)", *t)));
    n = at->second;
  }
  std::vector<corvanthel_doc::mode::DuotoneInk> inks;
  if (const json::Value* given = params::value_of(p, kDuotoneParams[1])) {
    if (!given->is_array())
      return std::unexpected(bad(
          kDuotoneId, R"(inks: [{"name","color":"#rrggbb","curve":[[in,out],…] (0..100)}, …])"));
    const json::Array& list = given->as_array();
    // Sized by the longer of the ink count and the list, up to 4, so that defaults[i] exists for
    // every list element read below, even in a monotone given three inks.
    const auto defaults = default_inks(std::min<std::size_t>(std::max(n, list.size()), 4));
    for (std::size_t i = 0; i < std::min<std::size_t>(list.size(), 4); ++i) {
      // Each ink starts as the default for its position and takes over the keys it can read. An
      // element that is no object, or a colour that cannot be parsed, leaves the default standing.
      corvanthel_doc::mode::DuotoneInk ink = defaults[i];
      if (list[i].is_object()) {
        if (const json::Value* name = params::value_of(list[i], kInkName);
            name && name->is_string())
          ink.name = name->as_string();
        if (const json::Value* color = params::value_of(list[i], kInkColor))
          if (auto c = parse_color(*color))
            ink.color = {static_cast<float>((*c)[0]) / 255.0f, static_cast<float>((*c)[1]) / 255.0f,
                         static_cast<float>((*c)[2]) / 255.0f};
        if (const json::Value* curve = params::value_of(list[i], kInkCurve);
            curve && curve->is_array()) {
          std::vector<corvanthel_doc::adjust::CurvePoint> points;
          // Points come as percentages and are stored as 0 to 1, so [50, 80] becomes (0.5, 0.8).
          // Malformed points are dropped one by one; if fewer than two remain, the default
          // straight curve is kept.
          for (const json::Value& pt : curve->as_array()) {
            if (!pt.is_array() || pt.as_array().size() < 2 || !pt.as_array()[0].is_number() ||
                !pt.as_array()[1].is_number())
              continue;
            points.push_back({static_cast<float>(commands::number_of(pt.as_array()[0]) / 100.0),
                              static_cast<float>(commands::number_of(pt.as_array()[1]) / 100.0)});
          }
          if (points.size() >= 2) {
            // Maps the float's bits to an integer that orders the same way, flipping the lower
            // bits of negatives because their magnitude runs backwards. This gives NaN a fixed
            // place too, where a plain < would break the strict ordering that std::stable_sort
            // requires.
            const auto order = [](float v) {
              const auto bits = std::bit_cast<std::int32_t>(v);
              return bits < 0 ? bits ^ 0x7fffffff : bits;
            };
            // Stable, so points with equal input keep the order in which they were given.
            std::stable_sort(points.begin(), points.end(), [&](const auto& a, const auto& b) {
              return order(a.input) < order(b.input);
            });
            ink.curve = std::move(points);
          }
        }
      }
      inks.push_back(std::move(ink));
    }
  }
  // Fits the list to the type: a tritone with one ink given is filled up with Warm Brown and Gold,
  // and a monotone with three keeps the first. Here n is 1 to 4, so all[i] exists.
  const auto all = default_inks(n);
  if (inks.size() > n) inks.resize(n);
  for (std::size_t i = inks.size(); i < n; ++i) inks.push_back(all[i]);
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  json::Array names;
  // The names are collected before the edit, because the inks are moved into the document there.
  for (const auto& ink : inks) names.push_back(json::Value(ink.name));
  return session.edit(
      run, "Duotone",
      [&](Document& doc, std::optional<corvanthel_doc::LayerId>&) -> Result<json::Value> {
        doc.mode = ColorMode::Duotone;
        // Inks and names are both moved out of the enclosing function, so this callback can do its
        // work just once.
        doc.duotone = corvanthel_doc::mode::Duotone{std::move(inks), std::nullopt};
        doc.color_table.reset();
        return json::Value(json::Object{{"inks", json::Value(std::move(names))}});
      });
}

// The mode restrictions are attached here through the rule functions. The handlers do not repeat
// them: indexed_color, bitmap and duotone check only for an open document, and color_table also
// for a table. A new command therefore needs its own rule.
std::vector<CommandSpec> specs() {
  static constexpr std::string_view kRotationMenu[] = {"Image", "Image Rotation"};
  static constexpr std::string_view kModeMenu[] = {"Image", "Mode"};
  return with_grammars({
      {"image.rotation.arbitrary", "Arbitrary…", kRotationMenu, kDeclared, color_cmds::has_doc,
       rotate_arbitrary, std::nullopt, true, decls::kRotate},
      {kIndexedId, "Indexed Color…", kModeMenu, kDeclared, indexed_rule, indexed_color,
       std::nullopt, true, kIndexedParams, "(flattens)"},
      {kTableId, "Color Table…", kModeMenu, kDeclared, table_rule, color_table, std::nullopt, true,
       kTableParams,
       R"((colors: ["#rrggbb", …]; entries: {"index": "#rrggbb"}; transparent: index|null))"},
      {kBitmapId, "Bitmap…", kModeMenu, kDeclared, bitmap_rule, bitmap, std::nullopt, true,
       kBitmapParams, "(halftone frequency in lines/inch; flattens)"},
      {kDuotoneId, "Duotone…", kModeMenu, kDeclared, duotone_rule, duotone, std::nullopt, true,
       kDuotoneParams, R"((inks: [{"name","color":"#rrggbb","curve":[[in,out],…] in 0..100}, …]))"},
  });
}

}  // namespace corvanthel_engine::mode_cmds
