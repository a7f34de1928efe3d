// Multichannel conversion: the image is laid over white, split into ink planes (cyan, magenta and
// yellow of an Rgb image, the inks of Cmyk and Duotone, black of grey, three planes of Lab) that
// become spot channels ahead of the existing alpha channels, and the layers go.
#include "select/multichannel_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::multichannel_cmds {

namespace {

namespace json = corvanthel_base::json;
using channel_cmds::Plane;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// The ink colours are Rgb components from 0 to 1 that to_multichannel copies into each channel's
// spot colour. They do not affect the plane values.
constexpr std::array<float, 3> kCyan{0.0f, 0.682f, 0.937f};
constexpr std::array<float, 3> kMagenta{0.925f, 0.0f, 0.549f};
constexpr std::array<float, 3> kYellow{1.0f, 0.949f, 0.0f};
constexpr std::array<float, 3> kBlack{0.137f, 0.122f, 0.125f};
constexpr std::array<float, 3> kNoInk{0.0f, 0.0f, 0.0f};

// One channel the conversion makes: its name, ink and plane.
struct Ink {
  std::string name;
  std::array<float, 3> color;
  // One float per canvas pixel, row by row. inks_of fills it and to_multichannel empties it once
  // the channel's surface has been made.
  Plane plane;
};

// The pixels of the only layer when reading it gives what compositing would: a visible pixel
// layer at full opacity and fill, without masks or effects, in the working colour mode.
const Surface* direct_pixels(const corvanthel_doc::Document& doc, ColorMode working) {
  // A null result sends flattened down the compositing path, so a condition added here costs speed
  // but never changes what is converted.
  if (doc.layers.size() != 1) return nullptr;
  const corvanthel_doc::Layer& layer = doc.layers[0];
  const Surface* s = layer.content.as_raster();
  // Written as !(x >= 1) so that a NaN opacity is rejected too. The mode has to match because
  // flattened reads the samples as they are, without converting them.
  if (!s || !layer.visible || !(layer.opacity >= 1.0f) || !(layer.fill_opacity >= 1.0f) ||
      layer.mask || layer.vector_mask || !layer.effects.items.empty() ||
      s->format().mode != working)
    return nullptr;
  return s;
}

// The flattened image over the canvas laid over white: one plane per colour channel of the
// working format.
std::vector<Plane> flattened(const corvanthel_doc::Document& doc, const PixelFormat& working,
                             std::size_t colors) {
  const Rect r = channel_cmds::canvas(doc);
  const std::size_t n = memory::pixel_count(r);
  const auto w = static_cast<std::size_t>(r.width());
  std::vector<Plane> planes(colors, Plane(n));
  // White in the working mode's own components, since the direct path blends there and not in Rgb.
  const std::vector<float> white = corvanthel_raster::from_rgba(working, {1, 1, 1, 1});
  // Reading the layer directly skips the trip through Rgba, so a Cmyk layer keeps its stored
  // division between the inks, black included.
  if (const Surface* s = direct_pixels(doc, working.mode)) {
    const std::size_t spp = s->format().samples_per_pixel();
    const bool alpha = s->format().alpha;
    std::vector<float> row;
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      s->read_region_into(Rect{r.x0, y, r.x1, y + 1}, row);
      const std::size_t base = static_cast<std::size_t>(y - r.y0) * w;
      for (std::size_t x = 0; x < w; ++x) {
        const float* px = row.data() + x * spp;
        const float a = alpha ? px[spp - 1] : 1.0f;
        // The blend over white: a sample of 0.4 at alpha 0.25 where white is 1 gives 0.1 + 0.75 =
        // 0.85. A plane with no matching sample stays at 0.
        for (std::size_t c = 0; c < colors && c < spp; ++c)
          planes[c][base + x] = alpha ? a * px[c] + (1.0f - a) * white[c] : px[c];
      }
    }
    return planes;
  }
  // The composite a band of tiles at a time, so only one band of it is held.
  std::vector<float> values(working.samples_per_pixel());
  for (std::int32_t y0 = r.y0; y0 < r.y1; y0 += 256) {
    const Rect band{r.x0, y0, r.x1, std::min(r.y1, y0 + 256)};
    const auto merged = corvanthel_compose::render_tiled(doc, band, 256);
    // The band spans the full canvas width, so the pixels of its first row start at (y0 - r.y0) *
    // w and the index i simply runs on from there through its rows.
    const std::size_t base = static_cast<std::size_t>(y0 - r.y0) * w;
    for (std::size_t i = 0; i < merged.pixels.size(); ++i) {
      const auto& p = merged.pixels[i];
      const float a = p[3];
      // The composite is laid over white in Rgb, before the change of mode: a component of 0.2 at
      // alpha 0.5 becomes 0.5 + 0.1 = 0.6.
      const corvanthel_raster::Rgba over{(1.0f - a) + a * p[0], (1.0f - a) + a * p[1],
                                         (1.0f - a) + a * p[2], 1.0f};
      // Overwrites the same buffer for each pixel to avoid an allocation. Its last sample is
      // alpha, which the loop over colors leaves out.
      corvanthel_raster::from_rgba_into(working, over, values);
      for (std::size_t c = 0; c < colors; ++c) planes[c][base + i] = values[c];
    }
  }
  return planes;
}

// The ink coverage a duotone ink's curve gives for the grey value.
float curve_at(const std::vector<corvanthel_doc::adjust::CurvePoint>& curve, float gray) {
  // Curves run on ink, not light: grey 1 (white) is input 0 and grey 0 (black) is input 1.
  const float e = std::clamp(1.0f - gray, 0.0f, 1.0f);
  float v = e;
  if (curve.empty()) {
    v = e;
  } else if (curve.size() == 1 || e <= curve.front().input) {
    // A single point gives a constant curve. Inputs at or below the first point take its output.
    v = curve.front().output;
  } else {
    // Stands when the input lies beyond the last point, where the loop finds no segment.
    v = curve.back().output;
    // Takes the first point at or above the input, so the points must be in ascending order of
    // input.
    for (std::size_t i = 1; i < curve.size(); ++i)
      if (e <= curve[i].input) {
        const auto& a = curve[i - 1];
        const auto& b = curve[i];
        // Linear between the two points: from (0, 0) to (0.5, 0.8), an input of 0.25 gives 0.25 *
        // 0.8 / 0.5 = 0.4. The floor keeps the divisor above zero.
        v = a.output + (e - a.input) * (b.output - a.output) / std::max(b.input - a.input, 0.000001f);
        break;
      }
  }
  return std::clamp(v, 0.0f, 1.0f);
}

// Turns light into coverage, 0.25 into 0.75. The plane comes by value, so a caller that moves it
// in reuses its memory.
Plane inverted(Plane p) {
  for (float& v : p) v = 1.0f - v;
  return p;
}

// Takes the planes over and moves most of them on into the inks. The grey modes read planes[0]
// unchecked, so at least one plane must be there.
std::vector<Ink> inks_of(const corvanthel_doc::Document& doc, std::vector<Plane> planes) {
  std::vector<Ink> out;
  switch (doc.mode) {
    case ColorMode::Cmyk: {
      const std::array<const char*, 4> names{"Cyan", "Magenta", "Yellow", "Black"};
      const std::array<std::array<float, 3>, 4> colors{kCyan, kMagenta, kYellow, kBlack};
      // Cmyk samples already are ink amounts, so these planes are the ones moved over without
      // inversion.
      for (std::size_t c = 0; c < planes.size() && c < 4; ++c)
        out.push_back({names[c], colors[c], std::move(planes[c])});
      break;
    }
    case ColorMode::Lab:
      for (std::size_t c = 0; c < planes.size(); ++c)
        out.push_back({fmt::format("Alpha {}", c + 1), kNoInk, inverted(std::move(planes[c]))});
      break;
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      if (doc.mode == ColorMode::Duotone && doc.duotone && !doc.duotone->inks.empty()) {
        // Each ink reads the same grey plane through its own curve, so that plane is not moved
        // from here.
        for (const auto& ink : doc.duotone->inks) {
          Plane p(planes[0].size());
          for (std::size_t i = 0; i < p.size(); ++i) p[i] = curve_at(ink.curve, planes[0][i]);
          out.push_back({ink.name, ink.color, std::move(p)});
        }
      } else {
        // Also reached by a Duotone document that has no inks recorded; it then converts as plain
        // grey.
        out.push_back({"Black", kNoInk, inverted(std::move(planes[0]))});
      }
      break;
    default: {
      const std::array<const char*, 3> names{"Cyan", "Magenta", "Yellow"};
      const std::array<std::array<float, 3>, 3> colors{kCyan, kMagenta, kYellow};
      for (std::size_t c = 0; c < planes.size() && c < 3; ++c)
        out.push_back({names[c], colors[c], inverted(std::move(planes[c]))});
      break;
    }
  }
  return out;
}

}  // namespace

// Returns the reason the command is unavailable, or nullopt when it can run.
std::optional<std::string> enabled(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  switch (d->doc->mode) {
    case ColorMode::Grayscale:
    case ColorMode::Rgb:
    case ColorMode::Cmyk:
    case ColorMode::Lab:
    case ColorMode::Duotone: return std::nullopt;
    default: break;
  }
  const std::string_view name = d->doc->mode == ColorMode::Bitmap    ? "Bitmap"
                                : d->doc->mode == ColorMode::Indexed ? "Indexed"
                                                                     : "Multichannel";
  return fmt::format(
      "Multichannel needs an RGB, CMYK, Lab, Grayscale or Duotone image (the document is {})",
      name);
}

// Everything happens in one session edit: flatten, make the inks, turn them into channels, then
// strip the document of what belonged to its old mode.
Result<json::Value> to_multichannel(Session& session, const json::Value&, const RunCtx& run) {
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  // Filled inside the edit and read after it for the reply.
  json::Array names;
  CORVANTHEL_TRY(session.edit(
      run, "Multichannel",
      [&](corvanthel_doc::Document& doc,
          std::optional<corvanthel_doc::LayerId>& active) -> Result<json::Value> {
        const PixelFormat working{channel_cmds::native_mode(doc.mode), doc.depth, true};
        // The working format is built with alpha, and subtracting one leaves the colour channels:
        // 3 for Rgb, 4 for Cmyk.
        const std::size_t colors = working.samples_per_pixel() - 1;
        // The budget check comes before the first plane is allocated and before the document is
        // changed. For Rgb it counts 2 * 3 + 5 = 11 floats, 44 bytes a pixel.
        const Rect r = channel_cmds::canvas(doc);
        // The colour planes, the ink planes made from them and a band of the composite.
        CORVANTHEL_TRY(memory::fits(r, static_cast<double>(2 * colors + 5) * sizeof(float),
                                    "converting to multichannel", "of"));
        // Reads the layers, the mode and the duotone inks, so it must run before these are cleared
        // below.
        std::vector<Ink> inks = inks_of(doc, flattened(doc, working, colors));
        const PixelFormat format = channel_cmds::channel_format(doc);
        std::vector<corvanthel_doc::AlphaChannel> channels;
        for (Ink& ink : inks) {
          corvanthel_doc::AlphaChannel ch = channel_cmds::blank_channel();
          ch.name = ink.name;
          ch.surface = channel_cmds::plane_surface(ink.plane, r, format);
          // Releases the float plane at once, so the planes shrink away as the surfaces build up.
          ink.plane = Plane{};
          ch.spot = std::make_pair(
              Color{ColorMode::Rgb, {ink.color[0], ink.color[1], ink.color[2], 0}, 1}, 0.0f);
          names.push_back(json::Value(ch.name));
          channels.push_back(std::move(ch));
        }
        // The existing channels keep their order behind the new ones, and are converted only if
        // their format differs so that all share one.
        for (corvanthel_doc::AlphaChannel& old : doc.channels) {
          if (!(old.surface.format() == format)) old.surface = old.surface.convert(format);
          channels.push_back(std::move(old));
        }
        doc.channels = std::move(channels);
        // From here on the document loses its layers and the data tied to its former mode. The
        // active layer is reset with them, since its id would name a layer that is gone.
        doc.layers.clear();
        doc.mode = ColorMode::Multichannel;
        doc.quick_mask.reset();
        doc.color_table.reset();
        doc.duotone.reset();
        doc.icc_profile = {};
        active.reset();
        return json::Value{};
      }));
  return json::Value(json::Object{{"channels", json::Value(std::move(names))},
                                  {"mode", json::Value("multichannel")}});
}

}  // namespace corvanthel_engine::multichannel_cmds
