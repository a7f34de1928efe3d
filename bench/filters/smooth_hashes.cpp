// Hashes of the smoothing primitives' outputs (box mean, the two three-box Gaussians, guided
// filter and its subsampled form), of Shadows/Highlights and HDR Toning and of trapping, one line
// per case, so that a faster version can show
// that it gives the same bits: run it before and after a change and compare the listings
// (`diff`); the second hash takes every NaN as one value. Planes hold texture, steps, tiny and huge
// values, −0 and a few non-finite values.
#include <tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_algo/camera_raw.hpp"
#include "corvanthel_algo/fxutil.hpp"
#include "corvanthel_algo/tone.hpp"
#include "corvanthel_algo/trap.hpp"
#include "output_hash.hpp"

namespace {

namespace raw = corvanthel_algo::camera_raw;

using corvanthel_bench::mix;

// With `any_nan`, every NaN counts as one value whatever its sign and payload, which the order
// of an addition's operands (a compiler's choice) decides.
std::uint64_t hash(std::span<const float> v, bool any_nan) {
  std::uint64_t h = 0x243F6A8885A308D3ull;
  for (float f : v) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    if (any_nan && std::isnan(f)) b = 0x7FC00000u;
    h = mix(h ^ b);
  }
  return mix(h ^ v.size());
}

// kind 0: texture and steps in 0..1; 1: values over many magnitudes, signs and −0; 2: the
// first with a NaN and an infinity.
std::vector<float> plane(std::size_t w, std::size_t h, int kind, std::uint64_t seed) {
  std::vector<float> v(w * h);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::uint64_t r = mix(i * 7919 + seed);
    const float u = float(r >> 40) / float(1u << 24);
    const std::size_t x = i % w, y = i / w;
    float f = 0.5f * u + ((x / 13 + y / 7) % 2 ? 0.4f : 0.05f);
    if (kind == 1) {
      const int e = int((r >> 8) % 60) - 30;
      f = std::ldexp(u, e) * ((r & 1) ? -1.0f : 1.0f);
      if ((r >> 4) % 97 == 0) f = -0.0f;
    }
    v[i] = f;
  }
  if (kind == 2 && v.size() > 40) {
    v[v.size() / 3] = std::numeric_limits<float>::quiet_NaN();
    v[v.size() / 2 + 5] = std::numeric_limits<float>::infinity();
  }
  return v;
}

void line(const std::string& name, std::span<const float> v) {
  std::printf("%-40s %016llx %016llx\n", name.c_str(),
              static_cast<unsigned long long>(hash(v, false)),
              static_cast<unsigned long long>(hash(v, true)));
}

void run(int threads) {
  tbb::global_control gc(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
  const std::string t = " t" + std::to_string(threads);
  const struct { std::size_t w, h; } sizes[] = {{1, 1}, {7, 3}, {300, 5}, {513, 700}, {1000, 37}};
  for (const auto& s : sizes)
    for (int kind = 0; kind < 3; ++kind) {
      const auto p = plane(s.w, s.h, kind, 11);
      const auto g = plane(s.w, s.h, 0, 23);
      const std::string id =
          std::to_string(s.w) + "x" + std::to_string(s.h) + " k" + std::to_string(kind);
      for (std::size_t r : {1, 2, 5, 20, 64, 5000})
        line("box " + id + " r" + std::to_string(r) + t, raw::box_mean(p, s.w, s.h, r));
      for (float sigma : {0.5f, 3.0f, 17.0f})
        line("gauss " + id + " s" + std::to_string(sigma) + t, raw::gauss(p, s.w, s.h, sigma));
      // The filter kit's Gaussian of interleaved buffers: one to four channels, a band of
      // columns, a sigma whose box is wider than the plane.
      for (std::size_t c : {1, 2, 3, 4})
        for (float sigma : {0.3f, 2.0f, 15.0f, 400.0f}) {
          auto b = plane(s.w * c, s.h, kind, 41 + c);
          corvanthel_algo::fxutil::gauss_blur_n(b, s.w, s.h, c, sigma);
          line("kit gauss " + id + " c" + std::to_string(c) + " s" + std::to_string(sigma) + t, b);
        }
      {
        auto b = plane(s.w * 3, s.h, kind, 47);
        corvanthel_algo::fxutil::gauss_blur_n(b, s.w, s.h, 3, 6.0f, s.w / 3, s.w / 3 + 5);
        line("kit gauss band " + id + t, b);
      }
      for (std::size_t r : {0, 3, 20})
        line("guided " + id + " r" + std::to_string(r) + t, raw::guided(g, p, s.w, s.h, r, 0.01f));
      line("guided_fast " + id + t, raw::guided_fast(g, p, s.w, s.h, 40, 0.01f));
      {
        // Pixels in 0..1 with alpha 1, 0 and between; the defaults and unequal radii.
        auto px = plane(s.w * 4, s.h, 0, 53);
        for (std::size_t i = 3; i < px.size(); i += 4) px[i] = float(mix(i) % 3) * 0.5f;
        namespace tone = corvanthel_algo::tone;
        auto sh = px;
        tone::shadows_highlights(sh, s.w, s.h, tone::ShadowsHighlightsParams{});
        line("shadowsHighlights " + id + t, sh);
        sh = px;
        tone::ShadowsHighlightsParams q;
        q.highlight_amount = 40.0f;
        q.highlight_radius = 7.0f;
        q.midtone = 30.0f;
        tone::shadows_highlights(sh, s.w, s.h, q);
        line("shadowsHighlights both " + id + t, sh);
        tone::hdr_toning(px, s.w, s.h, tone::HdrToningParams{});
        line("hdrToning " + id + t, px);
      }
      for (std::size_t r : {1, 2, 5}) {
        auto px = plane(s.w * 4, s.h, kind, 31);
        for (std::size_t i = 0; i < px.size(); ++i)
          if (mix(i + 99) % 3 == 0) px[i] = 0.0f;
        corvanthel_algo::trap::trap(px, s.w, s.h, 4, r);
        line("trap " + id + " r" + std::to_string(r) + t, px);
      }
    }
}

}  // namespace

int main() {
  run(1);
  run(8);
  return 0;
}
