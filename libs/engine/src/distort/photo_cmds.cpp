#include "distort/photo_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "core/band_write.hpp"
#include "corvanthel_algo/photo_util.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "distort/proxy_rows.hpp"

namespace corvanthel_engine::photo_cmds {

namespace pano = corvanthel_algo::panorama;
using corvanthel_algo::photo_util::par_for;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;

namespace {

// The luminance proxy of one image: alpha-weighted mean luminance per cell of f × f pixels,
// with a mask where some cell is less than half covered.
struct Proxy {
  std::vector<float> luminance;
  std::size_t width = 1;
  std::size_t height = 1;
  std::optional<std::vector<std::uint8_t>> mask;
};

// One thread's buffers for the rows of cells it sums.
struct ProxyScratch {
  std::vector<double> lum, alpha, count, weighted;
  std::vector<float> opacity, band;
};

std::size_t rect_side(std::int64_t v) { return v > 0 ? static_cast<std::size_t>(v) : 0; }

Proxy make_proxy(const RegisterImage& image, std::size_t f) {
  const std::size_t w = rect_side(image.rect.width()), h = rect_side(image.rect.height());
  Proxy p;
  p.width = std::max<std::size_t>(1, (w + f - 1) / f);
  p.height = std::max<std::size_t>(1, (h + f - 1) / f);
  const std::size_t pw = p.width, cells = pw * p.height;
  const Surface& s = *image.surface;
  const PixelFormat& format = s.format();
  const std::size_t spp = format.samples_per_pixel();
  // RGB and grey read their colour straight from the samples, as `to_rgba` gives them; 8-bit
  // ones read their bytes where the tiles store them.
  const bool rgb = format.mode == ColorMode::Rgb, grey = format.mode == ColorMode::Grayscale;
  const bool bytes = (rgb || grey) && format.sample == SampleType::U8;
  p.luminance.resize(cells);
  std::vector<std::uint8_t> mask(cells);
  std::vector<std::uint8_t> partial_row(p.height, 0);
  const std::size_t whole = w / f;  // cells of f columns; one more holds the rest
  // Each row of cells sums its own f rows of pixels, row by row and left to right within a cell,
  // so the rows of cells run on any threads and every sum is the one a single pass gives. A row
  // of pixels first gets each pixel's alpha and alpha-weighted luminance; then the cells add the
  // pixels at one offset inside them, offset after offset, so that the cells' sums do not wait on
  // each other and each cell still adds its pixels in order. Rows of bytes are read from the
  // tiles where they are stored; an absent tile's pixels are the default pixel, a tile's width
  // of them kept here.
  std::vector<std::uint8_t> default_run;
  if (bytes)
    for (std::int32_t i = 0; i < corvanthel_geom::kTileSize; ++i)
      default_run.insert(default_run.end(), s.default_bytes().begin(), s.default_bytes().end());
  par_for(
      h == 0 ? 0 : p.height,
      [&](std::size_t cy) {
        const std::size_t y0 = cy * f, y1 = std::min(h, y0 + f);
        // Kept by each thread from one row of cells to the next: fresh buffers of this size
        // would be given back to the system and faulted in again every time.
        thread_local ProxyScratch scratch;
        std::vector<double>& lum = scratch.lum;
        std::vector<double>& alpha = scratch.alpha;
        std::vector<double>& count = scratch.count;
        std::vector<double>& weighted = scratch.weighted;
        std::vector<float>& opacity = scratch.opacity;
        std::vector<float>& band = scratch.band;
        lum.assign(pw, 0.0);
        alpha.assign(pw, 0.0);
        count.assign(pw, 0.0);
        weighted.resize(w);
        opacity.resize(w);
        const Rect rows{image.rect.x0,
                        static_cast<std::int32_t>(image.rect.y0 + static_cast<std::int64_t>(y0)),
                        image.rect.x1,
                        static_cast<std::int32_t>(image.rect.y0 + static_cast<std::int64_t>(y1))};
        if (!bytes) s.read_region_into(rows, band);
        // Each pixel's alpha and alpha × luminance of one row of samples; `Kind` 0 reads RGB
        // samples, 1 grey ones and 2 any format through `to_rgba`.
        const auto weigh_row = [&]<int Kind, bool Alpha>(const float* row) {
          for (std::size_t x = 0; x < w; ++x) {
            const float* px = row + x * spp;
            float r, g, b, al = 1.0f;
            if constexpr (Kind == 0) {
              r = px[0];
              g = px[1];
              b = px[2];
              if constexpr (Alpha) al = px[3];
            } else if constexpr (Kind == 1) {
              r = g = b = px[0];
              if constexpr (Alpha) al = px[1];
            } else {
              const auto rgba = corvanthel_raster::to_rgba(format, std::span<const float>(px, spp));
              r = rgba[0];
              g = rgba[1];
              b = rgba[2];
              al = rgba[3];
            }
            const double lumin = detail::kLumaWeights[0] * r + detail::kLumaWeights[1] * g +
                                 detail::kLumaWeights[2] * b;
            weighted[x] = al * lumin;
            opacity[x] = al;
          }
        };
        const auto weigh = [&]<int Kind>(const float* row) {
          if (format.alpha)
            weigh_row.template operator()<Kind, true>(row);
          else
            weigh_row.template operator()<Kind, false>(row);
        };
        for (std::size_t y = y0; y < y1; ++y) {
          if (bytes) {
            const std::int32_t py =
                static_cast<std::int32_t>(image.rect.y0 + static_cast<std::int64_t>(y));
            for (std::int64_t x = image.rect.x0; x < image.rect.x1;) {
              const auto t = corvanthel_geom::TileCoord::of_pixel(static_cast<std::int32_t>(x), py);
              const Rect tr = corvanthel_geom::tile_rect(t);
              const std::int64_t x1 = std::min<std::int64_t>(image.rect.x1, tr.x1);
              const auto found = s.tiles().find(t);
              const std::uint8_t* row =
                  found == s.tiles().end()
                      ? default_run.data()
                      : found->second->data.data() +
                            (static_cast<std::size_t>(py - tr.y0) * corvanthel_geom::kTileSize +
                             static_cast<std::size_t>(x - tr.x0)) *
                                spp;
              const std::size_t from = static_cast<std::size_t>(x - image.rect.x0);
              const std::size_t n = static_cast<std::size_t>(x1 - x);
              detail::weigh_bytes({row, n, spp, format.alpha}, weighted.data() + from,
                                  opacity.data() + from);
              x = x1;
            }
          } else {
            const float* row = band.data() + (y - y0) * w * spp;
            if (rgb)
              weigh.template operator()<0>(row);
            else if (grey)
              weigh.template operator()<1>(row);
            else
              weigh_row.template operator()<2, true>(row);
          }
          detail::add_cells({weighted.data(), opacity.data(), whole, f, lum.data(), alpha.data()});
          for (std::size_t x = whole * f; x < w; ++x) {
            lum[whole] += weighted[x];
            alpha[whole] += opacity[x];
          }
        }
        // Each row added its cell's width to the count, whole numbers that add exactly.
        for (std::size_t cx = 0; cx < pw; ++cx) {
          const std::size_t x1 = std::min(w, (cx + 1) * f);
          count[cx] = static_cast<double>((y1 - y0) * (x1 - std::min(x1, cx * f)));
        }
        for (std::size_t cx = 0; cx < pw; ++cx) {
          const std::size_t c = cy * pw + cx;
          p.luminance[c] = alpha[cx] > 0.0 ? static_cast<float>(lum[cx] / alpha[cx]) : 0.0f;
          const double coverage = alpha[cx] / std::max(count[cx], 1.0);
          if (coverage < 0.5) partial_row[cy] = 1;
          mask[c] = coverage > 0.5 ? 1 : 0;
        }
      },
      4);
  bool partial = h == 0 || w == 0;
  for (std::uint8_t v : partial_row) partial = partial || v != 0;
  if (partial) p.mask = std::move(mask);
  return p;
}

}  // namespace

std::optional<pano::Alignment> register_(std::span<const RegisterImage> images, pano::Layout layout,
                                         std::optional<std::size_t> reference,
                                         bool geometric_correction,
                                         std::optional<double> focal_mm) {
  std::size_t longest = 0;
  for (const RegisterImage& im : images)
    longest = std::max({longest, rect_side(im.rect.width()), rect_side(im.rect.height())});
  if (images.empty()) longest = 1;
  const std::size_t f = std::max<std::size_t>(1, (longest + 1199) / 1200);
  // Each photograph's features are found as soon as its proxy is summed, the photographs side
  // by side: the features `detect_many` gives for the proxies together.
  std::vector<pano::ImageFeatures> features(images.size());
  par_for(images.size(), [&](std::size_t i) {
    const Proxy p = make_proxy(images[i], f);
    pano::GreyImage g{p.width, p.height, p.luminance, std::nullopt};
    if (p.mask) g.mask = std::span<const std::uint8_t>(*p.mask);
    features[i] = std::move(pano::detect_many(std::span(&g, 1), 800).front());
  });
  const std::vector<pano::PairMatch> pairs = pano::match_pairs(features);
  pano::AlignOptions options;
  if (focal_mm)
    options.focal = *focal_mm * (static_cast<double>(longest) / 36.0) / static_cast<double>(f);
  options.reference = reference;
  options.geometric_correction = geometric_correction;
  options.layout = layout;
  const auto alignment = pano::align(features, pairs, options);
  if (!alignment) return std::nullopt;
  return alignment->scaled(static_cast<double>(f));
}

std::vector<std::size_t> seam_order(std::span<const Surface> surfaces, std::size_t reference) {
  std::vector<std::pair<double, double>> centres;
  for (const Surface& s : surfaces) {
    const Rect b = s.content_bounds();
    centres.emplace_back((static_cast<double>(b.x0) + b.x1) / 2.0,
                         (static_cast<double>(b.y0) + b.y1) / 2.0);
  }
  std::vector<std::size_t> order(surfaces.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (reference >= surfaces.size()) return order;
  const auto [rx, ry] = centres[reference];
  auto dist = [&](std::size_t i) {
    return std::hypot(centres[i].first - rx, centres[i].second - ry);
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (a == reference || b == reference) return a == reference && b != reference;
    return std::strong_order(dist(a), dist(b)) < 0;
  });
  return order;
}

namespace {

// The depth of the multi-band blend for a canvas whose smaller side is m.
std::size_t pyramid_depth(std::int64_t m) {
  constexpr std::int64_t kBounds[] = {17, 34, 68, 136, 272, 544};
  std::size_t levels = 1;
  for (std::int64_t b : kBounds)
    if (m >= b) ++levels;
  return levels;
}

bool is_float(const PixelFormat& f) { return f.sample == SampleType::F32; }

// `blank` (a surface without tiles) with the pixels of `rect` written and pruned, a band of whole
// tile rows at a time on the pool: `fill(band, values)` gives a band's pixels row by row. The
// same tiles as one `write_region` of the whole rectangle and a `prune`.
Surface written_in_bands(const Surface& blank, const Rect& rect,
                         const std::function<void(const Rect&, std::span<float>)>& fill) {
  Surface out = blank;
  const std::size_t spp = blank.format().samples_per_pixel();
  bands::write_in_bands(out, rect, [&](Surface& part, const Rect& band) {
    // Every value is written by `fill`, so the buffer starts uncleared.
    const std::size_t count =
        static_cast<std::size_t>(band.width()) * static_cast<std::size_t>(band.height()) * spp;
    const std::unique_ptr<float[]> values(new float[std::max<std::size_t>(count, 1)]);
    corvanthel_base::advise_huge_pages(values.get(), count * sizeof(float));
    fill(band, std::span<float>(values.get(), count));
    part.write_region(band, std::span<const float>(values.get(), count));
    part.prune();
  });
  return out;
}

float clamp_unless_float(float v, bool keep) { return keep ? v : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

namespace {

// The seam blend of `surfaces`; when `owned` holds them, they are let go as soon as their pixels
// are read, before the blend's own buffers are made.
Blended seam_blend_of(std::span<const Surface> surfaces, std::vector<Surface>* owned,
                      const Rect& canvas, std::span<const std::size_t> order, bool multiband,
                      bool gain, const std::optional<VignetteInput>& vignette) {
  const std::size_t n = surfaces.size();
  const PixelFormat format =
      surfaces.empty() ? PixelFormat{ColorMode::Rgb, SampleType::U8, true} : surfaces[0].format();
  const std::size_t cc = corvanthel_color::channels(format.mode);
  const std::size_t spp = format.samples_per_pixel();
  const bool cmyk = format.mode == ColorMode::Cmyk;
  const bool keep_range = is_float(format);
  const auto W = std::max<std::int64_t>(1, canvas.width());
  const auto H = std::max<std::int64_t>(1, canvas.height());
  // 1. Regions in canvas (surface) coordinates.
  // Each step below works image by image or row by row, every result in a place of its own, so
  // the images and rows run on whichever threads take them.
  std::vector<pano::RoiImage> regions(n);
  std::vector<Rect> boxes(n);
  par_for(n, [&](std::size_t i) {
    const Rect box = surfaces[i].content_bounds().intersect(canvas);
    boxes[i] = box;
    pano::RoiImage& r = regions[i];
    r.channels = cc;
    if (box.is_empty()) return;
    r.width = static_cast<std::uint64_t>(box.width());
    r.height = static_cast<std::uint64_t>(box.height());
    r.x = box.x0;
    r.y = box.y0;
    corvanthel_base::resize_on_huge_pages(r.pixels, r.width * r.height * cc);
    corvanthel_base::resize_on_huge_pages(r.mask, r.width * r.height);
  });
  // Then every image's pixels, read a band of tile rows at a time.
  std::vector<std::pair<std::size_t, Rect>> reads;
  for (std::size_t i = 0; i < n; ++i)
    if (!boxes[i].is_empty())
      for (const Rect& band : bands::tile_row_bands(boxes[i])) reads.emplace_back(i, band);
  par_for(reads.size(), [&](std::size_t k) {
    const std::size_t i = reads[k].first;
    const Rect& band = reads[k].second;
    pano::RoiImage& r = regions[i];
    std::vector<float> values;
    surfaces[i].read_region_into(band, values);
    const std::size_t first = static_cast<std::size_t>(band.y0 - boxes[i].y0) * r.width;
    const std::size_t px = static_cast<std::size_t>(band.height()) * r.width;
    for (std::size_t p = 0; p < px; ++p) {
      for (std::size_t c = 0; c < cc; ++c) r.pixels[(first + p) * cc + c] = values[p * spp + c];
      r.mask[first + p] = format.alpha ? values[p * spp + spp - 1] : 1.0f;
    }
  });
  if (owned) *owned = {};
  // 2. Placements shifted into canvas coordinates.
  std::optional<pano::PhotometricGeometry> geometry;
  if (vignette) {
    pano::PhotometricGeometry g;
    for (pano::Placement p : vignette->placements) {
      auto& m = p.matrix.h;
      for (std::size_t k = 0; k < 3; ++k) {
        m[k] = m[k] + vignette->offset.first * m[6 + k];
        m[3 + k] = m[3 + k] + vignette->offset.second * m[6 + k];
      }
      g.placements.push_back(p);
    }
    g.sizes = vignette->sizes;
    geometry = std::move(g);
  }
  // 3. Photometric estimate.
  const bool geometry_complete =
      geometry && geometry->placements.size() >= n && geometry->sizes.size() >= n;
  const pano::Photometric ph = pano::photometric(
      regions, geometry_complete ? geometry : std::nullopt, multiband && gain, geometry_complete);
  const double v1 = ph.vignette_r2, v2 = ph.vignette_r4;
  // 4. Correction in place.
  for (std::size_t i = 0; i < n; ++i) {
    pano::RoiImage& r = regions[i];
    if (r.width == 0) continue;
    const std::vector<float>& g = ph.gains[i];
    bool unit = v1 == 0.0 && v2 == 0.0;
    for (float v : g)
      if (std::abs(v - 1.0f) > 1e-6f) unit = false;
    if (unit) continue;
    par_for(r.height, [&](std::size_t y) {
      for (std::size_t x = 0; x < r.width; ++x) {
        double r2 = 0.0;
        if ((v1 != 0.0 || v2 != 0.0) && geometry_complete) {
          const double cx = r.x + static_cast<double>(x) + 0.5,
                       cy = r.y + static_cast<double>(y) + 0.5;
          if (const auto src = geometry->placements[i].inverse(cx, cy)) {
            const double w = static_cast<double>(geometry->sizes[i].width);
            const double h = static_cast<double>(geometry->sizes[i].height);
            const double du = src->x - w / 2.0, dv = src->y - h / 2.0;
            r2 = (du * du + dv * dv) / ((w * w + h * h) / 4.0);
          }
        }
        const double m = std::exp(v1 * r2 + v2 * r2 * r2);
        for (std::size_t c = 0; c < cc; ++c) {
          float& v = r.pixels[(y * r.width + x) * cc + c];
          const double div = m * static_cast<double>(c < g.size() ? g[c] : 1.0f);
          const double out = cmyk ? 1.0 - (1.0 - v) / div : v / div;
          v = clamp_unless_float(static_cast<float>(out), keep_range);
        }
      }
    }, 8);
  }
  // 5. Seam grid.
  const std::int64_t s = std::max<std::int64_t>(1, (std::max(W, H) + 999) / 1000);
  const auto gw = static_cast<std::size_t>((W + s - 1) / s),
             gh = static_cast<std::size_t>((H + s - 1) / s);
  auto cell_of = [&](std::int64_t cx, std::int64_t cy) {
    const auto gx = std::min<std::int64_t>((cx - canvas.x0) / s, static_cast<std::int64_t>(gw) - 1);
    const auto gy = std::min<std::int64_t>((cy - canvas.y0) / s, static_cast<std::int64_t>(gh) - 1);
    return static_cast<std::size_t>(gy) * gw + static_cast<std::size_t>(gx);
  };
  std::vector<std::vector<float>> lums(n, std::vector<float>(gw * gh, 0.0f));
  std::vector<std::vector<std::uint8_t>> covers(n, std::vector<std::uint8_t>(gw * gh, 0));
  par_for(n, [&](std::size_t i) {
    const pano::RoiImage& r = regions[i];
    std::vector<double> sum(gw * gh, 0.0), cnt(gw * gh, 0.0), asum(gw * gh, 0.0);
    for (std::size_t y = 0; y < r.height; ++y)
      for (std::size_t x = 0; x < r.width; ++x) {
        const std::size_t cell =
            cell_of(r.x + static_cast<std::int64_t>(x), r.y + static_cast<std::int64_t>(y));
        double mean = 0.0;
        for (std::size_t c = 0; c < cc; ++c) mean += r.pixels[(y * r.width + x) * cc + c];
        sum[cell] += mean / static_cast<double>(std::max<std::size_t>(cc, 1));
        cnt[cell] += 1.0;
        asum[cell] += r.mask[y * r.width + x];
      }
    for (std::size_t c = 0; c < gw * gh; ++c) {
      lums[i][c] = cnt[c] > 0.0 ? static_cast<float>(sum[c] / cnt[c]) : 0.0f;
      covers[i][c] = asum[c] / static_cast<double>(s * s) > 0.98 ? 1 : 0;
    }
  });
  // 6. and 7. Labels and ranks.
  const std::vector<std::int32_t> labels = pano::seam_labels(gw, gh, lums, covers, order);
  std::vector<std::size_t> rank(n, std::numeric_limits<std::size_t>::max());
  for (std::size_t k = 0; k < order.size(); ++k)
    if (order[k] < n) rank[order[k]] = k;
  // 8. Full-resolution masks.
  auto covers_pixel = [&](std::size_t j, std::int64_t cx, std::int64_t cy) {
    const pano::RoiImage& r = regions[j];
    const std::int64_t lx = cx - r.x, ly = cy - r.y;
    if (r.width == 0 || lx < 0 || ly < 0 || lx >= static_cast<std::int64_t>(r.width) ||
        ly >= static_cast<std::int64_t>(r.height))
      return false;
    return r.mask[static_cast<std::size_t>(ly) * r.width + static_cast<std::size_t>(lx)] >= 0.5f;
  };
  std::vector<std::vector<float>> masks(n);
  for (std::size_t i = 0; i < n; ++i) {
    const pano::RoiImage& r = regions[i];
    corvanthel_base::resize_on_huge_pages(masks[i], r.width * r.height);
    par_for(r.height, [&](std::size_t y) {
      for (std::size_t x = 0; x < r.width; ++x) {
        if (!(r.mask[y * r.width + x] >= 0.5f)) continue;
        const std::int64_t cx = r.x + static_cast<std::int64_t>(x),
                           cy = r.y + static_cast<std::int64_t>(y);
        const std::int32_t label = labels[cell_of(cx, cy)];
        float m = 0.0f;
        if (label >= 0 && static_cast<std::size_t>(label) == i) {
          m = 1.0f;
        } else if (label >= 0 && static_cast<std::size_t>(label) < n &&
                   covers_pixel(static_cast<std::size_t>(label), cx, cy)) {
          m = 0.0f;
        } else {
          std::size_t best = n;
          for (std::size_t j = 0; j < n; ++j)
            if (covers_pixel(j, cx, cy) && (best == n || rank[j] < rank[best])) best = j;
          m = best == i ? 1.0f : 0.0f;
        }
        masks[i][y * r.width + x] = m;
      }
    }, 8);
  }
  // 9. and 10. Composite.
  const std::size_t depth = multiband ? pyramid_depth(std::min(W, H)) : 1;
  // The blend takes the regions relative to the canvas, moved there and back in place.
  for (pano::RoiImage& r : regions) {
    r.x -= canvas.x0;
    r.y -= canvas.y0;
  }
  const pano::Blend blend = pano::multiband(static_cast<std::size_t>(W),
                                            static_cast<std::size_t>(H), regions, masks, depth);
  for (pano::RoiImage& r : regions) {
    r.x += canvas.x0;
    r.y += canvas.y0;
  }
  Blended out{{}, ph.gains, Surface(format), {v1, v2}};
  out.composite =
      written_in_bands(out.composite,
                       Rect{canvas.x0, canvas.y0, static_cast<std::int32_t>(canvas.x0 + W),
                            static_cast<std::int32_t>(canvas.y0 + H)},
                       [&](const Rect& band, std::span<float> values) {
                         const auto w = static_cast<std::size_t>(W);
                         const std::size_t p0 = static_cast<std::size_t>(band.y0 - canvas.y0) * w;
                         const std::size_t p1 = static_cast<std::size_t>(band.y1 - canvas.y0) * w;
                         for (std::size_t p = p0; p < p1; ++p) {
                           float* v = values.data() + (p - p0) * spp;
                           for (std::size_t c = 0; c < cc; ++c)
                             v[c] = clamp_unless_float(blend.image[p * cc + c], keep_range);
                           if (format.alpha) v[spp - 1] = blend.coverage[p];
                         }
                       });
  // 11. Layers.
  const PixelFormat mask_format{ColorMode::Grayscale, SampleType::U8, false};
  const float hidden = 0.0f;
  std::vector<std::optional<std::pair<Surface, Surface>>> layers(n);
  par_for(n, [&](std::size_t i) {
    const pano::RoiImage& r = regions[i];
    Surface pixels(format);
    Surface mask = Surface::with_default(mask_format, {&hidden, 1});
    if (r.width > 0) {
      pixels = written_in_bands(pixels, boxes[i], [&](const Rect& band, std::span<float> values) {
        for (std::int32_t by = band.y0; by < band.y1; ++by) {
          const auto y = static_cast<std::size_t>(by - boxes[i].y0);
          float* row = values.data() + static_cast<std::size_t>(by - band.y0) * r.width * spp;
          for (std::size_t x = 0; x < r.width; ++x) {
            const std::size_t p = y * r.width + x;
            const bool mine = masks[i][p] > 0.5f;
            const std::size_t q =
                (static_cast<std::size_t>(r.y - canvas.y0) + y) * static_cast<std::size_t>(W) +
                static_cast<std::size_t>(r.x - canvas.x0) + x;
            for (std::size_t c = 0; c < cc; ++c)
              row[x * spp + c] = multiband && mine
                                     ? clamp_unless_float(blend.image[q * cc + c], keep_range)
                                     : r.pixels[p * cc + c];
            if (format.alpha) row[x * spp + spp - 1] = r.mask[p];
          }
        }
      });
      mask = written_in_bands(mask, boxes[i], [&](const Rect& band, std::span<float> values) {
        const std::size_t p0 = static_cast<std::size_t>(band.y0 - boxes[i].y0) * r.width;
        std::copy_n(masks[i].begin() + static_cast<std::ptrdiff_t>(p0), values.size(),
                    values.begin());
      });
    }
    layers[i].emplace(std::move(pixels), std::move(mask));
  });
  for (auto& layer : layers) out.layers.push_back(std::move(*layer));
  return out;
}

}  // namespace

Blended seam_blend(std::span<const Surface> surfaces, const Rect& canvas,
                   std::span<const std::size_t> order, bool multiband, bool gain,
                   const std::optional<VignetteInput>& vignette) {
  return seam_blend_of(surfaces, nullptr, canvas, order, multiband, gain, vignette);
}

Blended seam_blend(std::vector<Surface>&& surfaces, const Rect& canvas,
                   std::span<const std::size_t> order, bool multiband, bool gain,
                   const std::optional<VignetteInput>& vignette) {
  std::vector<Surface> owned = std::move(surfaces);
  return seam_blend_of(owned, &owned, canvas, order, multiband, gain, vignette);
}

}  // namespace corvanthel_engine::photo_cmds
