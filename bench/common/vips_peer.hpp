// libvips as a benchmark peer: results written out to memory as a program would use them, and
// the Gaussian blur of a float plane.
#pragma once

#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstddef>

namespace corvanthel_bench {

// Computes `out` by writing it to memory, then releases it.
inline void vips_write_out(VipsImage* out) {
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(out, &size);
  benchmark::DoNotOptimize(mem);
  g_free(mem);
  g_object_unref(out);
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
