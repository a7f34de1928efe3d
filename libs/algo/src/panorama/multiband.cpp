// Multi-band blending of placed images with push-pull filling of each image's padded region.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/huge_vector.hpp"
#include "corvanthel_algo/panorama.hpp"
#include "corvanthel_algo/photo_util.hpp"

namespace corvanthel_algo::panorama {

// Blends placed images into one canvas by splitting each into Laplacian bands and averaging every
// band under its own blurred weights. For each image multiband cuts a padded region, lets
// push_pull fill the unknown pixels, and builds the pyramids with reduce and expand_into. The
// weighted bands are summed into the canvas, divided by the summed weights and collapsed from
// coarsest to finest. Region origins are multiples of the coarsest pixel size, which lines up the
// levels of different images. Sums are taken in image order, so thread timing does not change
// them.
Halved reduce(std::size_t width, std::size_t height, std::size_t channels,
              std::span<const float> values) {
  Halved out;
  out.width = (width + 1) / 2;
  out.height = (height + 1) / 2;
  // Returns before the filters because clampi on a length of 0 would have an upper bound below its
  // lower one.
  if (width == 0 || height == 0 || channels == 0) {
    out.values.assign(out.width * out.height * channels, 0.0f);
    return out;
  }
  // The taps add up to 16, hence the factor 1/16 in both passes: a flat area keeps its value.
  constexpr std::array<float, 5> kTaps{1.0f, 4.0f, 6.0f, 4.0f, 1.0f};
  const auto clampi = [](std::ptrdiff_t i, std::size_t n) {
    return static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1));
  };
  // Rows are independent in both passes: each runs on whichever thread takes it. Each sum takes
  // its five taps in order from 0, whichever way the pass walks the row.
  const auto tap_x = [&](std::size_t i, std::size_t t) {
    // The taps cover columns 2i-2 to 2i+2, and positions outside the row repeat its edge pixel: i
    // = 0 reads columns 0, 0, 0, 1, 2.
    return clampi(static_cast<std::ptrdiff_t>(2 * i + t) - 2, width);
  };
  // Halved in width only; the second pass needs the full height to take its five rows from.
  std::vector<float> horiz = huge_vector<float>(out.width * height * channels);
  photo_util::par_for(
      height,
      [&](std::size_t y) {
        const float* line = values.data() + y * width * channels;
        float* dst = horiz.data() + y * out.width * channels;
        for (std::size_t i = 0; i < out.width; ++i) {
          const std::size_t x[5] = {tap_x(i, 0), tap_x(i, 1), tap_x(i, 2), tap_x(i, 3),
                                    tap_x(i, 4)};
          for (std::size_t c = 0; c < channels; ++c) {
            float s = 0.0f;
            for (std::size_t t = 0; t < 5; ++t) s += kTaps[t] * line[x[t] * channels + c];
            dst[i * channels + c] = s * (1.0f / 16.0f);
          }
        }
      },
      8);
  out.values = huge_vector<float>(out.width * out.height * channels);
  using Lanes = float __attribute__((vector_size(16)));
  const std::size_t row = out.width * channels;
  photo_util::par_for(
      out.height,
      [&](std::size_t j) {
        const float* r[5];
        for (std::size_t t = 0; t < 5; ++t)
          r[t] = horiz.data() + clampi(static_cast<std::ptrdiff_t>(2 * j + t) - 2, height) * row;
        float* dst = out.values.data() + j * row;
        std::size_t e = 0;
        // Four floats at a time, across pixel and channel borders, since each float depends only
        // on the same offset in the five rows. memcpy lets the rows start at any float without an
        // alignment rule.
        for (; e + 4 <= row; e += 4) {
          Lanes s = {0.0f, 0.0f, 0.0f, 0.0f};
          for (std::size_t t = 0; t < 5; ++t) {
            Lanes v;
            std::memcpy(&v, r[t] + e, sizeof v);
            s += kTaps[t] * v;
          }
          s = s * (1.0f / 16.0f);
          std::memcpy(dst + e, &s, sizeof s);
        }
        // The last one to three floats of a row, with the taps in the same order as above.
        for (; e < row; ++e) {
          float s = 0.0f;
          for (std::size_t t = 0; t < 5; ++t) s += kTaps[t] * r[t][e];
          dst[e] = s * (1.0f / 16.0f);
        }
      },
      8);
  return out;
}

namespace {

// How an expanded value meets the plane it lands in.
enum class Land : std::uint8_t { Store, Add, Subtract };

// The centre-aligned bilinear upsampling of `values` (width × height) to out_width ×
// out_height, stored into `out` or added to or taken from what it holds; rows run on the pool.
void expand_into(std::size_t width, std::size_t height, std::size_t channels,
                 std::span<const float> values, std::size_t out_width, std::size_t out_height,
                 std::span<float> out, Land land) {
  // Two neighbouring source positions and the fraction of the way from i0 to i1.
  struct Tap {
    std::size_t i0, i1;
    float f;
  };
  auto taps = [](std::size_t n_out, std::size_t n_in) {
    std::vector<Tap> t(n_out);
    for (std::size_t j = 0; j < n_out; ++j) {
      // Maps an output pixel's centre to half scale: j = 1, 2, 3 give 0.25, 0.75, 1.25, while j =
      // 0 gives -0.25 and is clamped to 0. The scale is fixed at one half, so the output should be
      // about twice the input. n_in must not be 0.
      const float s = std::clamp((static_cast<float>(j) + 0.5f) * 0.5f - 0.5f, 0.0f,
                                 static_cast<float>(n_in - 1));
      const float fl = std::floor(s);
      const auto i0 = static_cast<std::size_t>(fl);
      // At the far edge i1 stays on the last sample, so it is blended with itself instead of
      // reading past the end.
      t[j] = {i0, std::min(i0 + 1, n_in - 1), s - fl};
    }
    return t;
  };
  const std::vector<Tap> tx = taps(out_width, width), ty = taps(out_height, height);
  // Each task writes one output row. Source rows are read by several tasks, so `values` and `out`
  // must not overlap.
  photo_util::par_for(out_height, [&](std::size_t j) {
    const Tap& y = ty[j];
    for (std::size_t i = 0; i < out_width; ++i) {
      const Tap& x = tx[i];
      for (std::size_t c = 0; c < channels; ++c) {
        const float a = values[(y.i0 * width + x.i0) * channels + c];
        const float b = values[(y.i0 * width + x.i1) * channels + c];
        const float cc = values[(y.i1 * width + x.i0) * channels + c];
        const float d = values[(y.i1 * width + x.i1) * channels + c];
        const float top = a + x.f * (b - a);
        const float bottom = cc + x.f * (d - cc);
        const float v = top + y.f * (bottom - top);
        float& o = out[(j * out_width + i) * channels + c];
        switch (land) {
          case Land::Store: o = v; break;
          case Land::Add: o += v; break;
          case Land::Subtract: o -= v; break;
        }
      }
    }
  }, 8);
}

}  // namespace

std::vector<float> expand(std::size_t width, std::size_t height, std::size_t channels,
                          std::span<const float> values, std::size_t out_width,
                          std::size_t out_height) {
  std::vector<float> out = huge_vector<float>(out_width * out_height * channels);
  // expand_into needs at least one source row and column, so an empty input returns the buffer as
  // allocated.
  if (channels == 0 || out.empty() || width == 0 || height == 0) return out;
  expand_into(width, height, channels, values, out_width, out_height, out, Land::Store);
  return out;
}

// Fills pixels of weight below 1, in place, from ever coarser averages. On the way down, each cell
// averages the known pixels of its 2 by 2 block; on the way back, the unknown ones take their
// cell's colour. The weights given by the caller stay unchanged.
void push_pull(std::size_t w, std::size_t h, std::size_t channels, std::span<float> values,
               std::span<const float> weights) {
  // A single pixel has no coarser level; this ends the recursion.
  if (w < 2 && h < 2) return;
  // Rounds up, so a width of 5 gives three cells and the last one covers a single column.
  const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<float> cv = huge_vector<float>(cw * ch * channels), cwt = huge_vector<float>(cw * ch);
  // Each row of cells takes its two rows of pixels in order on whichever thread runs it, so every
  // cell's sums are those of one pass over the image.
  std::vector<std::uint8_t> row_empty(ch, 0), row_known(ch, 0);
  photo_util::par_for(
      ch,
      [&](std::size_t py) {
        for (std::size_t y = 2 * py; y < std::min(h, 2 * py + 2); ++y)
          for (std::size_t x = 0; x < w; ++x) {
            const std::size_t p = py * cw + x / 2;
            const float wt = weights[y * w + x];
            cwt[p] += wt;
            for (std::size_t c = 0; c < channels; ++c)
              cv[p * channels + c] += wt * values[(y * w + x) * channels + c];
          }
        for (std::size_t p = py * cw; p < (py + 1) * cw; ++p) {
          if (cwt[p] > 0.0f) {
            // Divides by the weight found, so unknown pixels do not darken the average: weights 1,
            // 1, 0, 0 with values 0.2 and 0.4 give 0.3. The cell then counts as fully known on the
            // next level.
            for (std::size_t c = 0; c < channels; ++c) cv[p * channels + c] /= cwt[p];
            cwt[p] = 1.0f;
            row_known[py] = 1;
          } else if (cwt[p] == 0.0f) {
            row_empty[py] = 1;
          }
        }
      },
      8);
  // Threads keep one flag per row, as a shared flag would be a data race; they are joined here.
  bool empty = false, known = false;
  for (std::size_t py = 0; py < ch; ++py) {
    empty = empty || row_empty[py] != 0;
    known = known || row_known[py] != 0;
  }
  // Goes coarser only if some cells are empty and others known. Without empty cells nothing needs
  // filling, and without known ones there is no colour to spread. cv must be complete before the
  // loop below reads it.
  if (empty && known) push_pull(cw, ch, channels, cv, cwt);
  photo_util::par_for(
      h,
      [&](std::size_t y) {
        for (std::size_t x = 0; x < w; ++x) {
          const float wt = weights[y * w + x];
          if (!(wt < 1.0f)) continue;
          const std::size_t p = (y / 2) * cw + x / 2;
          for (std::size_t c = 0; c < channels; ++c) {
            float& v = values[(y * w + x) * channels + c];
            // Weight 0 takes the cell's colour whole, and 0.25 takes three quarters of it.
            v = wt * v + (1.0f - wt) * cv[p * channels + c];
          }
        }
      },
      16);
}

namespace {

// One pyramid level, with the channels of a pixel stored side by side.
struct Band {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<float> values;
};

// The origin is in full-size canvas pixels. bands[l] and weights[l] cover the same pixels, one
// weight for each.
struct ImagePyramid {
  std::int32_t bx = 0;
  std::int32_t by = 0;
  std::vector<Band> bands;
  std::vector<std::vector<float>> weights;
};

}  // namespace

// Each seam map holds one weight per pixel of the image with the same index. The channel count
// comes from the first image, so the others must share it.
Blend multiband(std::size_t width, std::size_t height, std::span<const RoiImage> images,
                std::span<const std::vector<float>> seams, std::size_t levels) {
  const std::size_t c = images.empty() ? 1 : images[0].channels;
  const std::size_t lv = std::max<std::size_t>(levels, 1);
  // The width of a coarsest pixel in canvas pixels: five levels give 16 and a margin of 64. The
  // shift is capped at 20 so that pad fits in 32 bits.
  const auto unit = static_cast<std::int32_t>(std::size_t{1} << std::min<std::size_t>(lv - 1, 20));
  const std::int32_t pad = 4 * unit;
  // Canvas levels round up just as reduce does, so both agree on sizes.
  std::vector<std::size_t> lw{width}, lh{height};
  for (std::size_t l = 1; l < lv; ++l) {
    lw.push_back((lw.back() + 1) / 2);
    lh.push_back((lh.back() + 1) / 2);
  }
  std::vector<std::vector<float>> acc(lv), wsum(lv);
  const auto cw = static_cast<std::int32_t>(width), chh = static_cast<std::int32_t>(height);
  // One image's Laplacian bands and weight pyramid over its padded region.
  const auto build = [&](std::size_t i) {
    const RoiImage& im = images[i];
    const auto iw = static_cast<std::int32_t>(im.width), ih = static_cast<std::int32_t>(im.height);
    // Rounds the padded corner down to a multiple of unit: x = 150 with pad 64 and unit 16 gives
    // 86, then 80. Clamping to 0 first matters because division of a negative number would round
    // upwards.
    const std::int32_t bx = std::max(im.x - pad, 0) / unit * unit;
    const std::int32_t by = std::max(im.y - pad, 0) / unit * unit;
    const std::int32_t ex = std::min(im.x + iw + pad, cw), ey = std::min(im.y + ih + pad, chh);
    // An image wholly outside the canvas would give a negative size; it gets a region one pixel
    // wide or high instead.
    const auto rw = static_cast<std::size_t>(std::max(ex - bx, 1));
    const auto rh = static_cast<std::size_t>(std::max(ey - by, 1));
    std::vector<float> colour = huge_vector<float>(rw * rh * c),
                       known = huge_vector<float>(rw * rh), b = huge_vector<float>(rw * rh);
    // The image's columns that land inside the region.
    const std::int64_t shift = static_cast<std::int64_t>(im.x) - bx;
    // Skips columns left of the region: an image at x = -10 has bx 0 and shift -10, so copying
    // starts at its column 10.
    const std::int64_t k0 = std::max<std::int64_t>(0, -shift);
    const std::int64_t k1 = std::min<std::int64_t>(iw, static_cast<std::int64_t>(rw) - shift);
    for (std::int32_t j = 0; j < ih; ++j) {
      const std::int64_t ry = static_cast<std::int64_t>(im.y) + j - by;
      if (ry < 0 || ry >= static_cast<std::int64_t>(rh) || k0 >= k1) continue;
      const std::size_t src0 = static_cast<std::size_t>(j) * im.width;
      const std::size_t dst0 = static_cast<std::size_t>(ry) * rw;
      const auto from = static_cast<std::size_t>(k0), to = static_cast<std::size_t>(k1);
      const auto at = static_cast<std::size_t>(k0 + shift);
      std::copy(im.pixels.data() + (src0 + from) * c, im.pixels.data() + (src0 + to) * c,
                colour.data() + (dst0 + at) * c);
      for (std::size_t k = from; k < to; ++k) {
        const std::size_t src = src0 + k;
        const std::size_t dst = dst0 + at + (k - from);
        const float m = im.mask[src];
        known[dst] = m > 0.5f ? 1.0f : 0.0f;
        // The blend weight keeps the soft mask, while `known` is a hard 0 or 1: a mask of 0.4
        // under a seam of 1 weighs 0.4, yet its colour comes from the fill.
        b[dst] = (std::isnan(m) ? 1.0f : std::min(m, 1.0f)) * seams[i][src];
      }
    }
    // Must come before the pyramid is built, or the blur would draw the unfilled surroundings into
    // the image's edges.
    push_pull(rw, rh, c, colour, known);
    known = {};
    ImagePyramid out;
    out.bx = bx;
    out.by = by;
    std::size_t w = rw, h = rh;
    std::vector<float> cur = std::move(colour);
    for (std::size_t l = 1; l < lv; ++l) {
      Halved r = panorama::reduce(w, h, c, cur);
      // Leaves in cur only the detail that the halved image cannot reproduce. It has to be done
      // while r still holds its values, which move to cur below.
      if (r.width > 0 && r.height > 0 && c > 0)
        expand_into(r.width, r.height, c, r.values, w, h, cur, Land::Subtract);
      out.bands.push_back({w, h, std::move(cur)});
      // Weights are only blurred, not split into differences, so coarser bands blend over a wider
      // strip than fine ones.
      Halved rb = panorama::reduce(w, h, 1, b);
      out.weights.push_back(std::move(b));
      b = std::move(rb.values);
      cur = std::move(r.values);
      w = r.width;
      h = r.height;
    }
    // The coarsest band is the remaining blurred image, not a difference. With one level this is
    // the whole image.
    out.bands.push_back({w, h, std::move(cur)});
    out.weights.push_back(std::move(b));
    return out;
  };
  // One image's weighted bands added into the canvas's sums, each canvas row on whichever thread
  // takes it.
  const auto add = [&](const ImagePyramid& p) {
    for (std::size_t l = 0; l < lv; ++l) {
      // A region at 80 with unit 16 starts at 80, 40, 20, 10 and 5 on the five levels, with no
      // fraction lost.
      const auto ox = static_cast<std::size_t>(p.bx >> l),
                 oy = static_cast<std::size_t>(p.by >> l);
      const Band& band = p.bands[l];
      const std::vector<float>& wt = p.weights[l];
      if (ox >= lw[l] || oy >= lh[l]) continue;
      const std::size_t kw = std::min(band.width, lw[l] - ox),
                        kh = std::min(band.height, lh[l] - oy);
      photo_util::par_for(kh, [&](std::size_t j) {
        const std::size_t row = oy + j;
        for (std::size_t k = 0; k < kw; ++k) {
          const float w = wt[j * band.width + k];
          // Pixels without weight add nothing; the negated test skips NaN too.
          if (!(w > 0.0f)) continue;
          const std::size_t q = row * lw[l] + ox + k;
          wsum[l][q] += w;
          for (std::size_t ch = 0; ch < c; ++ch)
            acc[l][q * c + ch] += w * band.values[(j * band.width + k) * c + ch];
        }
      }, 4);
    }
  };
  // The images are built a few at a time, side by side, and each wave is added in image order
  // and let go before the next is built: every canvas sum takes the images in image order, as
  // one pass image by image gives, while only a wave's pyramids are held at once rather than
  // every image's. The first wave clears the canvas's sums meanwhile.
  constexpr std::size_t kWave = 2;
  bool cleared = false;
  // The second condition forces one pass even without images, since the sums must be allocated
  // before they are read below.
  for (std::size_t first = 0; first < images.size() || !cleared; first += kWave) {
    const std::size_t count = first < images.size() ? std::min(kWave, images.size() - first) : 0;
    std::vector<ImagePyramid> wave(count);
    photo_util::par_for(count + (cleared ? 0 : 1), [&](std::size_t k) {
      // The extra task of the first wave allocates the sums. par_for ends before add runs, so no
      // band is added to missing storage.
      if (k == count) {
        for (std::size_t l = 0; l < lv; ++l) {
          acc[l] = huge_vector<float>(lw[l] * lh[l] * c);
          wsum[l] = huge_vector<float>(lw[l] * lh[l]);
        }
        return;
      }
      wave[k] = build(first + k);
    });
    cleared = true;
    for (ImagePyramid& p : wave) {
      add(p);
      // Releases this pyramid's bands as soon as they are in the sums.
      p = {};
    }
  }
  for (std::size_t l = 0; l < lv; ++l) {
    photo_util::par_for(lh[l], [&](std::size_t row) {
      for (std::size_t q = row * lw[l]; q < (row + 1) * lw[l]; ++q)
        for (std::size_t ch = 0; ch < c; ++ch) {
          float& v = acc[l][q * c + ch];
          // Each band is normalised by its own weights. Where almost no weight fell the value
          // becomes 0, which avoids a division by zero.
          v = wsum[l][q] > 1e-8f ? v / wsum[l][q] : 0.0f;
        }
    }, 4);
  }
  std::vector<float> cur = std::move(acc[lv - 1]);
  // Runs from the second coarsest level down to 0, adding the enlarged result so far to each band.
  // With one level the body is skipped.
  for (std::size_t l = lv - 1; l-- > 0;) {
    std::vector<float> next = std::move(acc[l]);
    if (lw[l + 1] > 0 && lh[l + 1] > 0 && c > 0)
      expand_into(lw[l + 1], lh[l + 1], c, cur, lw[l], lh[l], next, Land::Add);
    cur = std::move(next);
  }
  Blend out;
  out.image = std::move(cur);
  out.coverage = huge_vector<float>(width * height);
  // Coverage comes from the masks alone, without seams or blur. Splitting by canvas row lets
  // overlapping images update it without two threads meeting on a pixel.
  photo_util::par_for(height, [&](std::size_t row) {
    for (const RoiImage& im : images) {
      const std::int64_t y = static_cast<std::int64_t>(row);
      const std::int64_t j = y - im.y;
      if (j < 0 || j >= static_cast<std::int64_t>(im.height)) continue;
      for (std::size_t k = 0; k < im.width; ++k) {
        const std::int64_t x = im.x + static_cast<std::int64_t>(k);
        if (x < 0 || x >= static_cast<std::int64_t>(width)) continue;
        const float m = im.mask[static_cast<std::size_t>(j) * im.width + k];
        float& cov =
            out.coverage[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
        // Takes the largest mask and not the sum: 0.5 over 0.7 gives 0.7.
        if (m > cov) cov = m;
      }
    }
  }, 16);
  return out;
}

}  // namespace corvanthel_algo::panorama
