// Hashes of filtered resize outputs, one line per case, so that a faster resize can show that it
// gives the same bits: run it before and after a change and compare the two listings (`diff`).
// Each case resizes a surface of texture, edges and varying alpha (or an opaque one) in one colour
// mode and depth with each filter, down and up, evenly and unevenly, clamped to the canvas and
// not, on one thread and on eight.
#include <tbb/global_control.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "corvanthel_algo/resample.hpp"
#include "hash_picture.hpp"
#include "output_hash.hpp"

namespace {

using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace resample = corvanthel_algo::resample;

using corvanthel_bench::surface_hash;

}  // namespace

int main() {
  const Rect rect{-37, 11, 700, 530};
  const struct {
    double sx, sy;
  } scales[] = {{0.5, 0.5}, {1.37, 1.37}, {0.25, 0.25}, {2.0, 2.0}, {0.7, 1.3}, {0.123, 3.1}};
  const std::optional<Rect> clamps[] = {std::nullopt, rect, Rect{0, 0, 640, 480}};
  int index = 0;
  for (const auto& source : corvanthel_bench::kHashSources) {
    const Surface src = corvanthel_bench::hash_picture(source.format, rect, source.opaque);
    for (const std::size_t threads : {1, 8}) {
      const tbb::global_control control(tbb::global_control::max_allowed_parallelism, threads);
      for (std::size_t s = 0; s < std::size(scales); ++s)
        for (std::size_t c = 0; c < std::size(clamps); ++c)
          for (const auto filter :
               {resample::ResizeFilter::Nearest, resample::ResizeFilter::Bilinear,
                resample::ResizeFilter::Bicubic, resample::ResizeFilter::Lanczos,
                resample::ResizeFilter::PreserveDetails}) {
            const Surface out =
                resample::resize(src, filter, clamps[c], scales[s].sx, scales[s].sy);
            std::printf("%4d resize source %d threads %zu scale %zu clamp %zu filter %d: %016llx\n",
                        index++, int(&source - corvanthel_bench::kHashSources), threads, s, c,
                        int(filter), static_cast<unsigned long long>(surface_hash(out)));
          }
    }
  }
  return 0;
}
