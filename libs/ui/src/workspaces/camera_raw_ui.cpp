// The Camera Raw workspace: the proxy and its development, the white-balance picker, the window
// with its preview, histogram, side panel and bottom bar, the raw-open mode, automation, commit
// and cancel.
#include "corvanthel_ui/camera_raw_ui.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <tbb/enumerable_thread_specific.h>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/records/camera_raw.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/layer_pixels.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::camera_raw_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace cr = corvanthel_algo::camera_raw;
namespace records = corvanthel_engine::records;
using CrRect = corvanthel_geom::Rect;

// This text finds the command, runs it on commit, is matched against menu requests and is the key
// of the dialog's slot, so all of these must go on using the same one.
constexpr std::string_view kCrCommand = "filter.cameraRaw";
// The base id of the window. The preview and the scroll area derive their own ids from it.
const uik::Id kCrWindow = uik::Id::from("camera-raw-window");
// Key of the window's offset from the centre of the placement area. An offset stays meaningful
// when the screen size changes, where an absolute position would not.
const uik::Id kCrOffset = uik::Id::from("camera-raw-window-offset");

// JSON has no form for NaN or infinity, so such values are written as null.
json::Value cr_finite_or_null(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

// The button chosen in this frame. cr_body only records it and show acts on it after the window is
// drawn, because commit and cancel empty the slot that holds the dialog still in use.
enum class CrAction : std::uint8_t { None, Ok, Cancel };

// The source rectangle: the pixels' content within the document, or the whole document.
CrRect cr_source_rect(const corvanthel_raster::Surface& surface, std::int64_t w, std::int64_t h) {
  // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
  // unsigned numbers.
  const CrRect doc = CrRect::from_size(0, 0, static_cast<std::uint32_t>(std::max<std::int64_t>(w, 0)),
                                       static_cast<std::uint32_t>(std::max<std::int64_t>(h, 0)));
  const CrRect clipped = surface.content_bounds().intersect(doc);
  // Content lying wholly outside the document, or no content at all, falls back to the document's
  // rectangle.
  return clipped.is_empty() ? doc : clipped;
}

// The length from a to b, or 0 for a reversed pair, so the unsigned result cannot wrap round.
std::uint64_t cr_span(std::int64_t a, std::int64_t b) {
  return b > a ? static_cast<std::uint64_t>(b - a) : 0;
}

}  // namespace

// ---- pieces ----

bool is_raw_name(std::string_view name) {
  // The last dot decides, so "photo.dng.jpg" is judged by "jpg" and is not raw. A name without a
  // dot, or ending in one, is refused.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 >= name.size()) return false;
  std::string ext(name.substr(dot + 1));
  // Every extension in the list has three characters, so other lengths can leave early. A longer
  // or shorter extension added to the list would need this test changed too.
  if (ext.size() != 3) return false;
  // Lowers ASCII letters by hand on a copy, so the result does not depend on the locale.
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  static constexpr std::array<std::string_view, 10> kRaw = {"dng", "cr2", "cr3", "nef", "nrw",
                                                            "arw", "pef", "orf", "rw2", "raf"};
  return std::ranges::find(kRaw, ext) != kRaw.end();
}

// Each side takes the area less a margin, limited by a largest and then a smallest size, and last
// by the area itself. 1920 by 1080 gives 1400 by 900. A width of 500 gives 480, and a width of 400
// stays at 400 because the area overrides the minimum.
uik::Vec2 window_size(uik::Vec2 area) {
  const auto side = [](float a, float margin, float most, float least) {
    return std::min(std::max(std::min(a - margin, most), least), a);
  };
  return {side(area.x, 64.0f, 1400.0f, 480.0f), side(area.y, 48.0f, 900.0f, 360.0f)};
}

std::uint64_t preview_side(uik::Vec2 window, float pixels_per_point, std::uint64_t width,
                           std::uint64_t height) {
  // 330 and 48 are the widths that cr_body gives to the side panel and the bottom bar, and 32 is
  // its two margins of 16. If that layout changes, these numbers must follow, or the proxy no
  // longer fits the preview.
  const double aw = std::max(double(window.x) - 330.0 - 32.0, 64.0);
  const double ah = std::max(double(window.y) - 30.0 - 48.0 - 32.0, 64.0);
  const double fit = std::min(aw / double(std::max<std::uint64_t>(width, 1)),
                              ah / double(std::max<std::uint64_t>(height, 1)));
  const double longer = double(std::max(width, height));
  const double side = std::round(longer * fit * double(pixels_per_point));
  // A side that is not positive, or is NaN, becomes 0 and is raised to 256 below. The cap comes
  // before the cast because converting a double too large for the integer type is undefined.
  const std::uint64_t wanted = side > 0.0 ? static_cast<std::uint64_t>(std::min(side, 1e18)) : 0;
  // At least 256, but not more than the source's longer side, so nothing is enlarged, and at most
  // 4096. At one pixel per point, a 1400 by 900 window gives 1038 for a source of 6000 by 4000,
  // and 100 for one of 100 by 80.
  return std::min<std::uint64_t>(
      4096, std::min(std::max<std::uint64_t>(wanted, 256),
                     std::max<std::uint64_t>(std::max(width, height), 1)));
}

// Uses the same placement area and window size as show, so the proxy is built for the window that
// will be drawn.
std::uint64_t preview_side(uik::Context& ctx, std::uint64_t width, std::uint64_t height) {
  const uik::Rect area = dialogs::placement_area(ctx.screen_rect());
  return preview_side(window_size(area.size()), ctx.pixels_per_point(), width, height);
}

// Shrinks the rectangle by averaging: each source pixel is added to the one output cell it falls
// in. It reads a single source row at a time, so a large layer needs no second full-size buffer.
Proxy build_proxy(const corvanthel_raster::Surface& surface, const CrRect& rect,
                  std::uint64_t side) {
  const std::uint64_t w = std::max<std::uint64_t>(cr_span(rect.x0, rect.x1), 1);
  const std::uint64_t h = std::max<std::uint64_t>(cr_span(rect.y0, rect.y1), 1);
  // The reduction factor is at least 1, so a small source is copied at its own size. A source of
  // 4000 by 3000 with a side of 1000 gives 4 and a proxy of 1000 by 750.
  const double f =
      std::max(double(std::max(w, h)) / double(std::max<std::uint64_t>(side, 1)), 1.0);
  Proxy out;
  out.width = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(double(w) / f)), 1);
  out.height = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(double(h) / f)), 1);
  out.pixels.assign(out.width * out.height, {0.0f, 0.0f, 0.0f, 0.0f});
  // The running sums of one output cell: colours weighted by alpha, the alpha itself and the
  // number of source pixels. One row of these is enough because source rows arrive from top to
  // bottom.
  struct Acc {
    double r = 0, g = 0, b = 0, a = 0;
    std::uint64_t n = 0;
  };
  std::vector<Acc> acc(out.width);
  std::vector<corvanthel_raster::Rgba> row(w);
  // With a factor of 4, source positions 0 to 3 fall in cell 0 and 4 to 7 in cell 1. The limit
  // keeps the last positions inside the output whatever the rounding of the division.
  const auto out_of = [&](std::uint64_t i, std::uint64_t count) {
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(double(i) / f)),
                                   count - 1);
  };
  const auto flush = [&](std::uint64_t oy) {
    for (std::uint64_t ox = 0; ox < out.width; ++ox) {
      Acc& s = acc[ox];
      // Colour is divided by the summed alpha and alpha by the pixel count, so transparent pixels
      // thin a cell without darkening it: one opaque red and one transparent pixel give pure red
      // at alpha 0.5. A cell without alpha keeps the zeros it was created with.
      if (s.a > 0.0)
        out.pixels[oy * out.width + ox] = {
            static_cast<float>(s.r / s.a), static_cast<float>(s.g / s.a),
            static_cast<float>(s.b / s.a),
            static_cast<float>(s.a / double(std::max<std::uint64_t>(s.n, 1)))};
      // The sums are cleared here because the next output row uses the same accumulators.
      s = Acc{};
    }
  };
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::int64_t sy = rect.y0 + static_cast<std::int64_t>(y);
    surface.read_rgba_with(CrRect::from_size(rect.x0, static_cast<std::int32_t>(sy),
                                             static_cast<std::uint32_t>(w), 1),
                           row, corvanthel_raster::to_rgba);
    const std::uint64_t oy = out_of(y, out.height);
    for (std::uint64_t x = 0; x < w; ++x) {
      const auto& p = row[x];
      Acc& s = acc[out_of(x, out.width)];
      s.r += double(p[0]) * p[3];
      s.g += double(p[1]) * p[3];
      s.b += double(p[2]) * p[3];
      s.a += p[3];
      ++s.n;
    }
    // An output row is written once the next source row belongs to another one, or when there is
    // no next row. Without the first test the last output row would be lost.
    if (y + 1 == h || out_of(y + 1, out.height) != oy) flush(oy);
  }
  return out;
}

std::optional<std::pair<double, double>> point_pair(const json::Value& value) {
  // Anything but an array of exactly two numbers is refused. The range is not checked here, and
  // menu limits both values itself.
  if (!value.is_array() || value.as_array().size() != 2) return std::nullopt;
  const auto u = widgets::json_number(&value.as_array()[0]);
  const auto v = widgets::json_number(&value.as_array()[1]);
  if (!u || !v) return std::nullopt;
  return std::pair{*u, *v};
}

// ---- the dialog ----

namespace {

// Straight float RGBA, four floats a pixel, as a premultiplied 8-bit image.
std::uint8_t cr_pre(unsigned c, unsigned a) {
  // Multiplies by a / 255 with rounding but without a division. For c = 200 and a = 128, t is
  // 25728, and (25728 + 100) >> 8 gives 100, where the exact value is about 100.4.
  const unsigned t = c * a + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

unsigned cr_byte(float v) {
  // NaN is replaced first, because std::clamp would pass it on and converting it to an integer is
  // undefined. Adding a half rounds to the nearest code, so 0.5 becomes 128.
  const float c = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
  return std::min(static_cast<unsigned>(c * 255.0f + 0.5f), 255u);
}

// Converts one pixel. The two early returns give what the general formula would give for alpha 0
// and 255 and just save the multiplications. The vector loop in cr_image must produce the same
// bytes.
uik::Color32 cr_pixel(const float* p) {
  const unsigned a = cr_byte(p[3]);
  if (a == 0) return uik::Color32::transparent();
  const unsigned r = cr_byte(p[0]), g = cr_byte(p[1]), b = cr_byte(p[2]);
  if (a == 255)
    return uik::Color32::from_rgba_premultiplied(static_cast<std::uint8_t>(r),
                                                 static_cast<std::uint8_t>(g),
                                                 static_cast<std::uint8_t>(b), 255);
  return uik::Color32::from_rgba_premultiplied(cr_pre(r, a), cr_pre(g, a), cr_pre(b, a),
                                               static_cast<std::uint8_t>(a));
}

// Straight float RGBA, four floats a pixel, as a premultiplied 8-bit image; with `histogram`,
// the alpha-weighted counts of the three colour channels as well. Rows go in parallel blocks,
// each with counts of its own added up at the end.
uik::ColorImage cr_image(const float* rgba, std::size_t count, std::uint64_t width,
                         std::uint64_t height,
                         std::array<std::array<float, 256>, 3>* histogram = nullptr) {
  uik::ColorImage out(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
  // The smaller of the two counts rules, so neither the source nor the image is overrun. With a
  // count of 0 the source pointer is not read and may be null.
  const std::size_t n = std::min<std::size_t>(count, out.pixels.size());
  using Bins = std::array<std::array<float, 256>, 3>;
  // Each thread's counts start at zero when the thread first asks for them, so the blocks can
  // count without locks.
  tbb::enumerable_thread_specific<Bins> local([] { return Bins{}; });
  // A pixel's histogram counts: its colour codes (those of cr_byte) weighted by its alpha.
  const auto count_in = [](Bins& bins, const float* p, const std::uint32_t* codes) {
    const float a = std::clamp(p[3], 0.0f, 1.0f);
    // Written as a negated comparison so that a NaN alpha is skipped as well as a zero one.
    if (!(a > 0.0f)) return;
    for (std::size_t c = 0; c < 3; ++c) bins[c][codes[c]] += a;
  };
  corvanthel_base::pool_for_runs(0, n, 16384, [&](std::size_t first, std::size_t last) {
    // The thread's counts are fetched once for a run of pixels and not for each pixel. Without a
    // histogram the pointer stays null and the counting is left out.
    Bins* bins = histogram != nullptr ? &local.local() : nullptr;
    std::size_t i = first;
#if defined(__SSE2__)
    // Four pixels at a time: the codes of cr_byte, premultiplied as cr_pre
    // does (which keeps every colour of an opaque pixel and clears a
    // transparent one).
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), k255 = _mm_set1_ps(255.0f),
                 half = _mm_set1_ps(0.5f);
    const __m128i round = _mm_set1_epi32(128);
    const __m128i alpha_lane = _mm_set_epi32(-1, 0, 0, 0);
    auto* dst = reinterpret_cast<unsigned char*>(out.pixels.data());
    alignas(16) std::uint32_t codes[16];
    for (; i + 4 <= last; i += 4) {
      __m128i px[4];
      for (std::size_t k = 0; k < 4; ++k) {
        // The operand order matters: when one operand is NaN, _mm_max_ps returns the second, so
        // NaN becomes 0 just as in cr_byte.
        const __m128 c = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(rgba + 4 * (i + k)), zero), one);
        const __m128i t = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, k255), half));
        // The codes are stored before premultiplying, because the histogram counts the straight
        // colours and weights them by alpha separately.
        _mm_store_si128(reinterpret_cast<__m128i*>(codes + 4 * k), t);
        // The shuffle spreads the alpha code over all four lanes. A product is at most 255 * 255 =
        // 65025, which fits the low 16 bits of a lane, so the 16-bit multiplication loses nothing.
        const __m128i y = _mm_add_epi32(_mm_mullo_epi16(t, _mm_shuffle_epi32(t, 0xFF)), round);
        const __m128i q = _mm_srli_epi32(_mm_add_epi32(y, _mm_srli_epi32(y, 8)), 8);
        // The colour lanes take the premultiplied values, while the alpha lane keeps its own code,
        // which would otherwise be multiplied by itself.
        px[k] = _mm_or_si128(_mm_and_si128(alpha_lane, t), _mm_andnot_si128(alpha_lane, q));
      }
      // Every lane holds 0 to 255, so the saturating packs change no value and just narrow sixteen
      // lanes to the sixteen bytes of four pixels.
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(dst + 4 * i),
          _mm_packus_epi16(_mm_packs_epi32(px[0], px[1]), _mm_packs_epi32(px[2], px[3])));
      if (bins != nullptr)
        for (std::size_t k = 0; k < 4; ++k) count_in(*bins, rgba + 4 * (i + k), codes + 4 * k);
    }
#endif
    // Finishes the up to three pixels left over by the vector loop, or does the whole run where
    // SSE2 is not available.
    for (; i != last; ++i) {
      const float* p = rgba + i * 4;
      out.pixels[i] = cr_pixel(p);
      if (bins == nullptr) continue;
      const std::uint32_t codes1[3] = {cr_byte(p[0]), cr_byte(p[1]), cr_byte(p[2])};
      count_in(*bins, p, codes1);
    }
  });
  if (histogram != nullptr) {
    // The caller passes the same arrays on each render, so the old counts are cleared before the
    // threads' counts are added.
    for (auto& channel : *histogram) channel.fill(0.0f);
    for (const Bins& bins : local)
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t k = 0; k < 256; ++k) (*histogram)[c][k] += bins[c][k];
  }
  return out;
}

}  // namespace

uik::ColorImage CameraRawDialog::image(std::span<const std::array<float, 4>> pixels,
                                       std::uint64_t width, std::uint64_t height) {
  // An empty span has no first element to take an address from, so a null pointer goes with the
  // count of 0.
  return cr_image(pixels.empty() ? nullptr : pixels.front().data(), pixels.size(), width, height);
}

// Develops a copy of the proxy with the current settings, then refreshes the histogram, the
// texture and the timing from it. The proxy itself stays undeveloped, since the before view and
// neutralise read it.
void CameraRawDialog::render(uik::Context& ctx) {
  const auto started = std::chrono::steady_clock::now();
  // The proxy's pixels are four contiguous floats each: one copy feeds the development, into
  // the storage of the last one (every value is overwritten), in parallel blocks.
  developed.resize(proxy.size() * 4);
  if (!proxy.empty()) {
    const float* from = proxy.front().data();
    float* to = developed.data();
    corvanthel_base::pool_for_runs(
        0, developed.size(), 1 << 18, [from, to](std::size_t first, std::size_t last) {
          std::memcpy(to + first, from + first, (last - first) * sizeof(float));
        });
  }
  // A copy, so the scale set for the preview does not get into the dialog's own settings, which
  // are compared and committed later.
  CameraRaw s = settings;
  // The ratio of proxy width to source width: 1000 for a source of 4000 gives 0.25. It is limited
  // to 1, and the divisor is at least 1.
  s.pixel_scale = static_cast<float>(
      std::min(double(proxy_width) / double(std::max<std::uint64_t>(source_width, 1)), 1.0));
  // Kept unclamped: the image below clamps every value to 0..1 itself (NaN as 0), as the last
  // pass of an 8-bit development would, so that pass is not run twice.
  cr::develop(developed, static_cast<std::size_t>(proxy_width),
              static_cast<std::size_t>(proxy_height), s, true);
  uik::ColorImage after =
      cr_image(developed.data(), proxy.size(), proxy_width, proxy_height, &histogram);
  // An existing texture gets new contents in place. It is loaded just the first time.
  if (after_texture) {
    after_texture.set(std::move(after));
  } else {
    after_texture = ctx.load_texture("camera-raw-after", std::move(after));
  }
  // The before view does not depend on the settings, so it is made once and kept. Code that
  // replaces the proxy must clear this handle, as show does, or the old picture stays.
  if (!before_texture)
    before_texture = ctx.load_texture("camera-raw-before", image(proxy, proxy_width, proxy_height));
  render_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  dirty = false;
}

// Averages the proxy's colours, weighted by alpha, and sets temperature and tint to the values
// that cr::neutral_white_balance gives for that average. Without a position it takes the whole
// proxy, with one the pixels around it.
void CameraRawDialog::neutralise(std::optional<std::pair<std::uint64_t, std::uint64_t>> at) {
  double sum[3] = {0, 0, 0};
  double weight = 0.0;
  for (std::uint64_t y = 0; y < proxy_height; ++y) {
    for (std::uint64_t x = 0; x < proxy_width; ++x) {
      if (at) {
        // Accepts a distance of 0 or 1, so the sample is a block of 3 by 3, or 2 by 2 in a corner.
        // The larger value goes first because the difference is unsigned.
        const auto near = [](std::uint64_t a, std::uint64_t b) { return (a > b ? a - b : b - a) < 2; };
        if (!near(x, at->first) || !near(y, at->second)) continue;
      }
      const auto& p = proxy[y * proxy_width + x];
      if (!(p[3] > 0.0f)) continue;
      for (std::size_t c = 0; c < 3; ++c) sum[c] += double(p[3]) * p[c];
      weight += p[3];
    }
  }
  // If nothing visible was sampled there is no average, and the settings stay as they are.
  if (!(weight > 0.0)) return;
  const auto [temperature, tint] = cr::neutral_white_balance(
      {static_cast<float>(sum[0] / weight), static_cast<float>(sum[1] / weight),
       static_cast<float>(sum[2] / weight)});
  settings.temperature = temperature;
  settings.tint = tint;
  // Nothing is developed here. The flag leaves it to the next place that checks it, cr_body or the
  // end of menu's edits.
  dirty = true;
}

// Gives just the settings that differ from a default CameraRaw, unlike describe, which lists them
// all. Untouched settings give an empty object.
json::Value CameraRawDialog::command_params() const {
  const json::Value now = records::to_json(settings);
  const json::Value defaults = records::to_json(CameraRaw{});
  json::Object out;
  if (!now.is_object() || !defaults.is_object()) return out;
  for (const auto& [key, value] : now.as_object()) {
    // This value belongs to the preview's reduced size, so it is kept out of the command's
    // parameters.
    if (key == "pixelScale") continue;
    const json::Value* base = defaults.find(key);
    if (base == nullptr || !(*base == value)) out.insert_or_assign(key, value);
  }
  return out;
}

json::Value CameraRawDialog::describe() const {
  return json::Object{
      {"before", before},
      {"histogramChannel", histogram_channel},
      {"layer", layer.value},
      {"openSection", open_section ? json::Value(*open_section) : json::Value()},
      {"params", records::to_json(settings)},
      {"proxy", json::Array{json::Value(proxy_width), json::Value(proxy_height)}},
      {"renderMs", cr_finite_or_null(render_ms)}};
}

// ---- the workspace ----

std::optional<std::string> open(const EditContext& c, uik::Context& ctx) {
  // Returns the reason as text when the dialog cannot be opened, and nothing on success.
  // Everything is prepared in a local dialog, so a refusal leaves the slot as it was.
  const auto* spec = corvanthel_engine::commands::find(kCrCommand);
  if (spec == nullptr) return std::string("unknown command");
  if (spec->enabled != nullptr) {
    if (auto refused = spec->enabled(c.docs.engine)) return refused;
  }
  auto pixels = layer_pixels::active_pixels(c);
  if (!pixels) return std::move(pixels.error());
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) return std::string("no document");
  const corvanthel_doc::Document& doc = *state->doc;
  CameraRawDialog d;
  if (const auto path = doc.path_of(pixels->layer)) {
    if (const corvanthel_doc::Layer* layer = doc.layer_at(*path)) d.title_name = layer->name;
  }
  // The source's size is kept with the dialog because show needs it in every frame to work out the
  // wanted proxy side.
  const CrRect source = cr_source_rect(pixels->surface, doc.size.width, doc.size.height);
  d.source_width = cr_span(source.x0, source.x1);
  d.source_height = cr_span(source.y0, source.y1);
  Proxy proxy = build_proxy(pixels->surface, source,
                            preview_side(ctx, d.source_width, d.source_height));
  d.proxy = std::move(proxy.pixels);
  d.proxy_width = proxy.width;
  d.proxy_height = proxy.height;
  d.layer = pixels->layer;
  // Stored translated, because sections compares it with the translated titles.
  d.open_section = std::string(i18n::t("Basic"));
  // The first render happens before the dialog goes into its slot, so the first frame has both
  // textures and a histogram.
  d.render(ctx);
  camera_raw_ui::dialog(c.ui).emplace(std::move(d));
  return std::nullopt;
}

// Closes the dialog and runs the command on the real layer. The preview's pixels are not used for
// it, just the settings.
corvanthel_base::Expected<json::Value, std::string> commit(const EditContext& c) {
  // The slot is emptied before the command runs, so the dialog is closed even when the command
  // then fails.
  auto taken = std::exchange(camera_raw_ui::dialog(c.ui), std::nullopt);
  if (!taken) return std::unexpected(std::string(i18n::t("Camera Raw isn't open")));
  // Settings that change nothing skip the command, and the caller is told that the layer is
  // unchanged.
  if (taken->settings.is_identity()) return json::Value(json::Object{{"unchanged", true}});
  json::Value params = taken->command_params();
  // Names the layer that the dialog was opened on, so the command does not depend on which layer
  // is active by now.
  params.as_object().insert_or_assign("layer", json::Value(taken->layer.value));
  auto result = c.door.run(kCrCommand, params);
  if (!result) return std::unexpected(std::move(result.error().message));
  return std::move(*result);
}

void cancel(const MenuEditContext& c, uik::Context& ctx) {
  auto taken = std::exchange(camera_raw_ui::dialog(c.ui), std::nullopt);
  // For the plain filter, dropping the dialog is enough, since the preview worked on a copy. In
  // raw-open mode the document that was opened for it has to go too.
  if (!taken || !taken->raw_open) return;
  const auto& docs = c.docs.engine.documents;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    // The document is found by its id, because its position in the list may have changed while the
    // dialog was open. If it is no longer there, nothing more happens.
    if (docs[i].doc->id != taken->raw_open->document) continue;
    if (auto closed = c.invoke(ctx, "file.close", json::Object{{"document", std::uint64_t{i}}});
        !closed) {
      c.ui.ui_state.status = std::move(closed.error().message);
      c.ui.ui_state.status_error = true;
    }
    // Closing changes the list being walked, so the loop must not go on after it.
    return;
  }
}

namespace {

namespace pd = corvanthel_engine::params;

// An automation request to the open dialog, the "ui" object of its command: settings to merge,
// the section to open (a name, anything else closes it), an automatic white balance or one
// sampled at [u, v] of the preview, the before view, then cancel or commit.
constexpr pd::Decl kRequestDecls[] = {pd::json("set"),
                                      pd::json("openSection"),
                                      pd::flag("autoWhiteBalance"),
                                      pd::typed("whiteBalanceAt", "[u,v]"),
                                      pd::flag("before"),
                                      pd::flag("cancel"),
                                      pd::flag("commit")};
// The pointers are null when a key is absent and otherwise point into the request's JSON, so this
// must not outlive it.
struct CameraRawRequest {
  const json::Value* set = nullptr;
  const json::Value* open_section = nullptr;
  bool auto_white_balance = false;
  const json::Value* white_balance_at = nullptr;
  // Optional, so that a request without the key leaves the view alone while an explicit false
  // switches it back.
  std::optional<bool> before;
  bool cancel = false;
  bool commit = false;
};
// The fields refer to the declarations by position, so the two tables must be reordered together.
constexpr pd::Field<CameraRawRequest> kRequestFields[] = {
    pd::field<&CameraRawRequest::set>(kRequestDecls[0]),
    pd::field<&CameraRawRequest::open_section>(kRequestDecls[1]),
    pd::field<&CameraRawRequest::auto_white_balance>(kRequestDecls[2]),
    pd::field<&CameraRawRequest::white_balance_at>(kRequestDecls[3]),
    pd::field<&CameraRawRequest::before>(kRequestDecls[4]),
    pd::field<&CameraRawRequest::cancel>(kRequestDecls[5]),
    pd::field<&CameraRawRequest::commit>(kRequestDecls[6])};

}  // namespace

std::optional<corvanthel_base::Expected<json::Value, std::string>> menu(const MenuEditContext& c,
                                                                        uik::Context& ctx,
                                                                        std::string_view id,
                                                                        const json::Value& params) {
  // An empty result means that this function has not dealt with the command and the caller must go
  // on with it.
  if (id != kCrCommand) return std::nullopt;
  const bool given = params.is_object() && !params.as_object().empty();
  if (!given) {
    if (auto refused = open(c, ctx)) return std::unexpected(std::move(*refused));
    return camera_raw_ui::dialog(c.ui) ? camera_raw_ui::dialog(c.ui)->describe() : json::Value();
  }
  const json::Value* request = widgets::read_request(params, widgets::kUiFields).ui;
  // Parameters without a "ui" entry, such as those that commit sends, are not meant for the dialog
  // and are passed over.
  if (request == nullptr) return std::nullopt;
  // A request may come while the dialog is closed. It is then opened first, and the request
  // applies to the fresh dialog.
  if (!camera_raw_ui::dialog(c.ui)) {
    if (auto refused = open(c, ctx)) return std::unexpected(std::move(*refused));
    if (!camera_raw_ui::dialog(c.ui)) return std::nullopt;
  }
  CameraRawDialog& d = *camera_raw_ui::dialog(c.ui);
  if (!request->is_object()) return d.describe();
  const CameraRawRequest r = widgets::read_request(*request, kRequestFields);
  // The given keys are laid over the complete current settings, so a request can name a single
  // slider and keep the rest.
  if (const json::Value* set = r.set) {
    json::Value merged = records::to_json(d.settings);
    if (set->is_object())
      for (const auto& [key, value] : set->as_object())
        merged.as_object().insert_or_assign(key, value);
    // Read into a separate object, so a value that cannot be read returns an error and leaves the
    // dialog's settings untouched.
    CameraRaw read;
    if (auto status = records::from_json(merged, json::Source::Tree, read); !status)
      return std::unexpected("bad Camera Raw settings: " + json::to_string(status.error()));
    d.settings = std::move(read);
    d.render(ctx);
  }
  if (const json::Value* section = r.open_section) {
    d.open_section =
        section->is_string() ? std::optional<std::string>(section->as_string()) : std::nullopt;
  }
  if (r.auto_white_balance) d.neutralise(std::nullopt);
  if (const json::Value* at = r.white_balance_at) {
    const auto uv = point_pair(*at);
    if (!uv) return std::unexpected(std::string("whiteBalanceAt is [u, v] in 0..=1"));
    // Maps 0..1 to a pixel index: with 1000 pixels 0.5 gives 500, while 1 would give 1000 and is
    // limited to 999. NaN counts as 0.
    const auto pick = [](double t, std::uint64_t n) {
      const double c = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0);
      return std::min(static_cast<std::uint64_t>(std::floor(c * double(n))),
                      std::max<std::uint64_t>(n, 1) - 1);
    };
    d.neutralise(std::pair{pick(uv->first, d.proxy_width), pick(uv->second, d.proxy_height)});
  }
  // Renders now when the white balance changed something, so the answer below describes the
  // developed state and not the one before it.
  if (d.dirty) d.render(ctx);
  if (r.before) d.before = *r.before;
  // Tested before commit, so a request with both cancels. Either one empties the slot, so the
  // dialog reference must not be used after it.
  if (r.cancel) {
    cancel(c, ctx);
    return json::Value(json::Object{{"cancelled", true}});
  }
  if (r.commit) return commit(c);
  return d.describe();
}

namespace {

void cr_body(uik::Ui& ui, CameraRawDialog& d, CrAction& action) {
  uik::Context ctx = ui.ctx();
  // Edits made during a frame only mark the dialog, and they are developed here at the start of
  // the next one. Several changes in one frame thus cost one render.
  if (d.dirty) d.render(ctx);
  const Tokens t = paint_util::tokens_of(ui);
  const uik::Rect r = ui.available_rect_before_wrap();
  (void)ui.allocate_rect(r, uik::Sense::hover());

  // The side panel's fill goes first so that the preview and the rules lie above it.
  const uik::Rect column =
      uik::Rect::from_min_max({r.max.x - 330.0f, r.min.y}, {r.max.x, r.max.y - 48.0f});
  ui.painter().rect_filled(column, {}, t.panel_bg);
  ui.painter().vline(r.max.x - 330.0f, r.min.y, r.max.y - 48.0f, uik::Stroke{1.0f, t.hairline});

  // The preview area lies 16 inside the space left by the panel and the bar: 346 is 330 + 16 and
  // 64 is 48 + 16.
  const uik::Rect area = uik::Rect::from_min_max({r.min.x + 16.0f, r.min.y + 16.0f},
                                                 {r.max.x - 346.0f, r.max.y - 64.0f});
  ui.painter().rect_filled(area, {}, t.backdrop);
  const double pw = double(std::max<std::uint64_t>(d.proxy_width, 1));
  const double ph = double(std::max<std::uint64_t>(d.proxy_height, 1));
  // The smaller of the two ratios shows the whole proxy without distortion, centred in the area.
  const double s = std::min(double(area.width()) / pw, double(area.height()) / ph);
  const uik::Rect image = uik::Rect::from_center_size(
      area.center(), {static_cast<float>(pw * s), static_cast<float>(ph * s)});
  const uik::TextureHandle& shown = d.before ? d.before_texture : d.after_texture;
  if (shown) {
    const uik::Painter painter = ui.painter().with_clip_rect(area);
    // Drawn first, so that transparent parts of the picture show the checker pattern.
    widgets::checker(painter, image.intersect(area), 8.0f);
    painter.image(shown.id(), image, uik::Rect::from_min_max({0.0f, 0.0f}, {1.0f, 1.0f}),
                  uik::Color32::white());
  }
  const uik::Response resp = ui.interact(area, kCrWindow.with("preview"), uik::Sense::click_());
  if (d.eyedropper) {
    const auto pointer = ctx.input().pointer.pos;
    // Clicks beside the picture are ignored, and a scale of 0, which occurs when the area has no
    // size, is kept out of the division below.
    if (pointer && image.contains(*pointer) && s > 0.0) {
      ctx.set_cursor_icon(uik::CursorIcon::Crosshair);
      if (resp.clicked()) {
        // Turns a screen coordinate into a proxy pixel: at a scale of 0.5, a click 100 points from
        // the picture's left edge is pixel 200. The limit catches a click on the far edge.
        const auto cell = [&](float at, float from, std::uint64_t n) {
          const double v = std::max((double(at) - double(from)) / s, 0.0);
          return std::min(static_cast<std::uint64_t>(v), std::max<std::uint64_t>(n, 1) - 1);
        };
        d.neutralise(std::pair{cell(pointer->x, image.min.x, d.proxy_width),
                               cell(pointer->y, image.min.y, d.proxy_height)});
      }
    }
  }

  uik::Ui hist = ui.child_ui(uik::Rect::from_min_max({r.max.x - 316.0f, r.min.y + 10.0f},
                                                     {r.max.x - 14.0f, r.min.y + 142.0f}),
                             uik::Layout::top_down(uik::Align::Min));
  histogram(hist, d);
  ui.painter().hline(r.max.x - 330.0f, r.max.x, r.min.y + 147.0f, uik::Stroke{1.0f, t.hairline});
  uik::Ui panel = ui.child_ui(uik::Rect::from_min_max({r.max.x - 316.0f, r.min.y + 154.0f},
                                                      {r.max.x - 14.0f, r.max.y - 58.0f}),
                              uik::Layout::top_down(uik::Align::Min));
  bool changed = false;
  bool auto_wb = false;
  uik::ScrollArea(kCrWindow.with("panel"))
      .with_auto_shrink(false)
      .show(panel, [&](uik::Ui& inner) { sections(inner, d, changed, auto_wb); });
  // Combined with the old value, because the eyedropper may already have set the flag earlier in
  // this frame.
  d.dirty = d.dirty || changed;
  // Runs after the sections, so that the automatic values replace whatever the sliders wrote in
  // the same frame.
  if (auto_wb) d.neutralise(std::nullopt);

  const uik::Rect bar = uik::Rect::from_min_max({r.min.x, r.max.y - 48.0f}, r.max);
  ui.painter().rect_filled(bar, {}, t.panel_bg);
  ui.painter().hline(bar.min.x, bar.max.x, bar.min.y, uik::Stroke{1.0f, t.hairline});
  uik::Ui row = ui.child_ui(uik::Rect::from_min_max({r.min.x + 16.0f, r.max.y - 39.0f},
                                                    {r.max.x - 16.0f, r.max.y - 9.0f}),
                            uik::Layout::left_to_right(uik::Align::Center));
  const widgets::DialogButton kButtons[] = {
      {d.raw_open ? "Open" : "OK", 90.0f, widgets::ButtonRole::Primary, true},
      {"Cancel", 90.0f, widgets::ButtonRole::Cancel, true}};
  // Any button other than the primary one counts as Cancel.
  if (const auto clicked = widgets::dialog_buttons(row, kButtons))
    action = *clicked == widgets::ButtonRole::Primary ? CrAction::Ok : CrAction::Cancel;
  row.add_space(12.0f);
  (void)widgets::checkbox(row, d.before, "Before (Y)");
  auto galley = ctx.layout(fmt::format("{:.0f} ms", d.render_ms),
                           {13.0f, uik::FontFamily::proportional()}, t.text_muted, 200.0f);
  const auto [at, placed] = row.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)placed;
  row.painter().galley(at.min, std::move(galley), t.text_muted);
}

}  // namespace

void show(const MenuEditContext& c, uik::Context& ctx) {
  auto& slot = camera_raw_ui::dialog(c.ui);
  // The request is taken out whether or not it can be met, so one that arrives while a dialog is
  // open, or for a document that is not active, is dropped and not tried again in each frame.
  if (const auto request = std::exchange(c.ui.raw_open_request, std::nullopt)) {
    const auto* state = c.docs.engine.active_doc();
    if (!slot && state != nullptr && state->doc->id == *request) {
      if (auto refused = open(c, ctx)) {
        c.ui.ui_state.status = std::move(*refused);
        c.ui.ui_state.status_error = true;
      } else {
        // Marks the dialog so that cancel closes this document as well. It can be set only after
        // open has filled the slot.
        slot->raw_open = RawOpenMode{*request};
        slot->title_name = state->doc->name;
      }
    }
  }
  if (!slot) return;
  CameraRawDialog& d = *slot;

  // The proxy follows the window when the wanted side moves by 15 % or more.
  const std::uint64_t side = preview_side(ctx, d.source_width, d.source_height);
  const std::uint64_t longer = std::max(d.proxy_width, d.proxy_height);
  // Both numbers are unsigned, so the smaller is subtracted from the larger.
  const std::uint64_t moved = side > longer ? side - longer : longer - side;
  // For a proxy of 1000, a wanted side of 1150 rebuilds it and 1149 does not. The threshold keeps
  // a slow resize from rebuilding it in every frame.
  if (double(moved) >= 0.15 * double(longer)) {
    auto pixels = layer_pixels::active_pixels(c);
    const auto* state = c.docs.engine.active_doc();
    // The proxy is rebuilt just while the dialog's own layer is the active one. Otherwise the
    // existing proxy stays in use, as the pixels at hand would belong to another layer.
    if (pixels && pixels->layer == d.layer && state != nullptr) {
      const CrRect source =
          cr_source_rect(pixels->surface, state->doc->size.width, state->doc->size.height);
      d.source_width = cr_span(source.x0, source.x1);
      d.source_height = cr_span(source.y0, source.y1);
      Proxy proxy = build_proxy(pixels->surface, source,
                                preview_side(ctx, d.source_width, d.source_height));
      d.proxy = std::move(proxy.pixels);
      d.proxy_width = proxy.width;
      d.proxy_height = proxy.height;
      // Clearing the handle makes the next render build the before view from the new proxy.
      d.before_texture = {};
      d.dirty = true;
    }
  }

  const std::string heading =
      d.raw_open ? fmt::format("{} ({})", i18n::t("Camera Raw"), d.title_name)
                 : fmt::format("{} ({})", i18n::t("Camera Raw Filter"), d.title_name);
  const uik::Rect area = dialogs::placement_area(ctx.screen_rect());
  const uik::Vec2 size = window_size(area.size());
  const uik::Vec2 offset = ctx.data().get_temp<uik::Vec2>(kCrOffset).value_or(uik::Vec2{});
  const uik::Vec2 centre = area.center() + offset;
  CrAction action = CrAction::None;
  uik::Vec2 drag;
  uik::Modal modal(kCrWindow);
  modal.with_pos(dialogs::keep_inside(area, centre, size).min, uik::Align2::left_top());
  (void)modal.show(ctx, [&](uik::Ui& window) {
    (void)dialogs::frame(window, kCrWindow, heading, dialogs::Fixed{size.x, size.y}, drag,
                         [&](uik::Ui& inner) { cr_body(inner, d, action); });
  });
  // The offset is stored after the window has been held inside the area, so dragging beyond an
  // edge does not build up a distance that must be dragged back first.
  if (drag != uik::Vec2{}) {
    const uik::Rect placed = dialogs::keep_inside(area, centre + drag, size);
    ctx.data().insert_temp(kCrOffset, placed.center() - area.center());
  }
  // The keys are read after the window has run, so a widget in it that consumes Y or Escape gets
  // it first.
  if (ctx.input_mut().consume_key({}, uik::Key::Y)) d.before = !d.before;
  if (action == CrAction::None && ctx.input_mut().consume_key({}, uik::Key::Escape))
    action = CrAction::Cancel;
  // This must stay the last step, because cancel and commit empty the slot and the reference d is
  // invalid from then on.
  if (action == CrAction::Cancel) {
    cancel(c, ctx);
  } else if (action == CrAction::Ok) {
    // By the time an error arrives the dialog is already closed, so the reason goes to the status
    // line.
    if (auto done = commit(c); !done) {
      c.ui.ui_state.status = std::move(done.error());
      c.ui.ui_state.status_error = true;
    }
  }
}

// The dialog's one home in the interface state. An empty optional means that Camera Raw is closed,
// and the functions here open and close it through this slot.
std::optional<CameraRawDialog>& dialog(AppInterface& ui) {
  return ui.open_rows.slot<CameraRawDialog>(kCrCommand);
}
const std::optional<CameraRawDialog>& dialog(const AppInterface& ui) {
  return ui.open_rows.slot<CameraRawDialog>(kCrCommand);
}

}  // namespace corvanthel_ui::camera_raw_ui
