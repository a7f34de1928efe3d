// Motion Blur and Radial Blur's zoom of a four-channel image eight pixels at a time, each pixel in
// a lane of its own, with AVX2 (zoom_rows_avx2.cpp), chosen at run time. Every lane runs the
// operations of the one-by-one sums in their order, so both give the same values. The unit reads
// only this header, so that no inline function of the library is compiled there for AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvanthel_algo::blur::detail {

// The image eight pixels' points are read from.
struct LaneImage {
  // The image's samples, four a pixel, row by row over x0..x1 × y0..y1 (its positions and
  // offsets fit 32-bit lanes).
  const float* samples = nullptr;
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Colours weighted by alpha, the last channel.
  bool alpha = false;
  // Adds the sample at (x, y), one that does not lie wholly on the image, to the four sums.
  void (*sampled)(void* context, float x, float y, float* sums) = nullptr;
  void* context = nullptr;
};

// What the rays of a zoom read.
struct ZoomJob {
  LaneImage image;
  float cx = 0.0f, cy = 0.0f;
  // The scales of a ray of n + 1 points at scales + n × stride, for every n the pixels ask for.
  const float* scales = nullptr;
  std::int32_t stride = 0;
};

// The sums of the rays of eight pixels: pixel l at offset dx[l], dy from the centre with n[l] + 1
// points (n[l] < 0: no pixel in that lane), its four sums at sums[4 l ..]. The points lie at
// (cx + dx × s, cy + dy × s) for the ray's scales s.
void zoom_sums_avx2(const ZoomJob& job, const float* dx, float dy, const std::int32_t* n,
                    float* sums);

// The sums of the streaks of eight pixels of a row: pixel l at (px[l], py) takes points first[l]
// to last[l] (none where last[l] < first[l]), point i at (px[l] + along[2 i], py − along[2 i + 1]),
// its four sums at sums[4 l ..].
void motion_sums_avx2(const LaneImage& image, const float* along, const float* px, float py,
                      const std::int32_t* first, const std::int32_t* last, float* sums);

// The means of streaks whose points all lie on pixel centres, `count` floats of an output run at
// once: out[k] = (0 + rows[0][k] + rows[1][k] + … + rows[points − 1][k]) × inv, added in that
// order. With `divide_four` each four floats are a pixel whose colours are then divided by its
// alpha, the last, and become 0 where that is at most 1e-7.
void centre_means_avx2(const float* const* rows, std::int32_t points, std::size_t count, float inv,
                       bool divide_four, float* out);

// Clears on[k] for each of `count` positions p = first + k (all of them and their points within
// ±2^29) whose point at (p + 0.5 + along) − 0.5, or (p + 0.5 − along) − 0.5 when `down`, is not
// the whole number p + offset.
void centre_points_avx2(std::int32_t first, std::int32_t count, float along, bool down,
                        std::int32_t offset, std::uint8_t* on);

[[nodiscard]] bool zoom_has_avx2();

}  // namespace corvanthel_algo::blur::detail
