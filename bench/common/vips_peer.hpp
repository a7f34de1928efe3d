// libvips as a benchmark peer: results written out to memory as a program would use them, and
// the Gaussian blur of a float plane.
#pragma once

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvanthel_bench {

// Computes `out` by writing it to memory, then releases it.
inline void vips_write_out(VipsImage* out) {
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(out, &size);
  benchmark::DoNotOptimize(mem);
  g_free(mem);
  g_object_unref(out);
}

// Computes `out` into `buffer`, whose bytes it overwrites, then releases it; false when libvips
// fails or `buffer` does not hold exactly the image. A buffer kept between runs (and written once
// before the first) spares the peer the fresh pages that `vips_write_out` asks of the allocator
// for every run, which it gets back warm or not depending on what ran before in the process.
inline bool vips_write_into(VipsImage* out, std::vector<std::uint8_t>& buffer) {
  bool ok = VIPS_IMAGE_SIZEOF_IMAGE(out) == buffer.size();
  if (ok) {
    VipsImage* to = vips_image_new_from_memory(buffer.data(), buffer.size(), out->Xsize, out->Ysize,
                                               out->Bands, out->BandFmt);
    ok = to && vips_image_write(out, to) == 0;
    if (to) g_object_unref(to);
    benchmark::DoNotOptimize(buffer.data());
  }
  g_object_unref(out);
  return ok;
}

// Blurs the w × h float plane at `data` with σ = `sigma` in single precision, the kernel cut where
// it falls below `min_ampl` (libvips's own default is 0.2), and writes the result to memory;
// false when libvips fails.
inline bool vips_gaussblur_to_memory(const float* data, int w, int h, double sigma,
                                     double min_ampl = 0.2) {
  VipsImage* in = vips_image_new_from_memory(data, std::size_t(w) * std::size_t(h) * 4, w, h, 1,
                                             VIPS_FORMAT_FLOAT);
  VipsImage* out = nullptr;
  const bool ok = vips_gaussblur(in, &out, sigma, "precision", VIPS_PRECISION_FLOAT, "min_ampl",
                                 min_ampl, nullptr) == 0;
  if (ok) vips_write_out(out);
  g_object_unref(in);
  return ok;
}

}  // namespace corvanthel_bench
