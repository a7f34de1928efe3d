// Hashes of projective and mesh warp outputs, one line per case, so that a faster warp can show
// that it gives the same bits: run it before and after a change and compare the two listings
// (`diff`). Each case warps a surface of texture, edges and varying alpha (or an opaque one) in
// one colour mode and depth through a turn, a scale, a shear or a perspective with each kernel,
// on one thread and on eight; the mesh cases bend it through a two-plane perspective map, and the
// forward-warp field cases push and twirl it at two node scales and push it far with one wide
// brush.
#include <tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "corvanthel_algo/homography.hpp"
#include "corvanthel_algo/mesh_warp.hpp"
#include "corvanthel_algo/perspective.hpp"
#include "corvanthel_algo/transform.hpp"
#include "corvanthel_algo/zuruvov.hpp"
#include "hash_picture.hpp"
#include "output_hash.hpp"

namespace {

using corvanthel_algo::Homography;
using corvanthel_geom::Point;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;
namespace transform = corvanthel_algo::transform;

using corvanthel_bench::surface_hash;

Homography turn(double degrees, double scale, double tx, double ty) {
  const double t = degrees * std::numbers::pi / 180.0;
  Homography m;
  m.h = {scale * std::cos(t),
         -scale * std::sin(t),
         tx,
         scale * std::sin(t),
         scale * std::cos(t),
         ty,
         0,
         0,
         1};
  return m;
}

}  // namespace

int main() {
  const Rect rect{-37, 11, 700, 530};
  Homography shear, perspective, steep;
  shear.h = {1.1, 0.37, -13.25, -0.2, 0.9, 40.5, 0, 0, 1};
  perspective.h = {1.0, 0.1, 5.0, -0.05, 0.95, 12.0, 0.0004, -0.0003, 1.0};
  steep.h = {0.9, -0.2, 40.0, 0.1, 1.2, -30.0, -0.0009, 0.0011, 1.0};
  const Homography maps[] = {Homography{},
                             turn(30, 1, 150.3, -20.7),
                             turn(-117.5, 1.7, 9, 600),
                             turn(12, 0.3, 0, 0),
                             turn(45, 0.8, -0.5, 0.25),
                             shear,
                             perspective,
                             steep};
  const Rect clips[] = {Rect{-(1 << 21), -(1 << 21), 1 << 21, 1 << 21}, Rect{100, 50, 611, 389}};
  namespace pw = corvanthel_algo::perspective;
  const pw::PerspectiveMap planes =
      *pw::PerspectiveMap::create({{{{{-37, 11}, {330, 11}, {330, 530}, {-37, 530}}},
                                    {{{-10, 40}, {330, -5}, {340, 520}, {-40, 500}}}},
                                   {{{{330, 11}, {700, 11}, {700, 530}, {330, 530}}},
                                    {{{330, -5}, {680, 60}, {690, 470}, {340, 520}}}}});
  const corvanthel_algo::warp::PointMap through = [&](Point p) { return planes.map(p); };
  namespace zur = corvanthel_algo::zuruvov;
  const auto stroke = [](zur::ZuruvovTool tool, double size, double rate,
                         std::vector<std::vector<double>> points) {
    zur::ZuruvovStroke s;
    s.tool = tool;
    s.size = size;
    s.rate = rate;
    s.points = std::move(points);
    return s;
  };
  const std::vector<zur::ZuruvovStroke> strokes[] = {
      {stroke(zur::ZuruvovTool::ForwardWarp, 120, 80, {{100, 200}, {160, 230}, {230, 300}}),
       stroke(zur::ZuruvovTool::ForwardWarp, 300, 80, {{500, 100}, {420, 160}}),
       stroke(zur::ZuruvovTool::TwirlCw, 200, 80, {{330, 300}, {331, 301}, {332, 300}})},
      {stroke(zur::ZuruvovTool::ForwardWarp, 1500, 100,
              {{-30, 20}, {400, 20}, {690, 500}, {-20, 520}, {300, 260}})},
  };
  const zur::ZuruvovField fields[] = {
      zur::ZuruvovField::from_strokes(rect, strokes[0], 4),
      zur::ZuruvovField::from_strokes(rect, strokes[0], 1),
      zur::ZuruvovField::from_strokes(rect, strokes[1], 4),
  };
  int index = 0;
  for (const auto& source : corvanthel_bench::kHashSources) {
    const Surface src = corvanthel_bench::hash_picture(source.format, rect, source.opaque);
    for (const std::size_t threads : {1, 8}) {
      const tbb::global_control control(tbb::global_control::max_allowed_parallelism, threads);
      for (std::size_t m = 0; m < std::size(maps); ++m)
        for (std::size_t c = 0; c < std::size(clips); ++c)
          for (const auto interp : {transform::Interp::Nearest, transform::Interp::Bilinear,
                                    transform::Interp::Bicubic}) {
            const Surface out = transform::warp_surface(src, rect, maps[m], interp, clips[c]);
            std::printf("%3d warp source %d threads %zu map %zu clip %zu kernel %d: %016llx\n",
                        index++, int(&source - corvanthel_bench::kHashSources), threads, m, c,
                        int(interp), static_cast<unsigned long long>(surface_hash(out)));
          }
      for (const auto interp :
           {transform::Interp::Nearest, transform::Interp::Bilinear, transform::Interp::Bicubic}) {
        const Surface out = corvanthel_algo::warp::warp_mesh_surface(
            src, rect, through, static_cast<std::uint32_t>(interp));
        std::printf("%3d mesh source %d threads %zu kernel %d: %016llx\n", index++,
                    int(&source - corvanthel_bench::kHashSources), threads, int(interp),
                    static_cast<unsigned long long>(surface_hash(out)));
      }
      for (std::size_t f = 0; f < std::size(fields); ++f) {
        const Surface out = zur::apply_zuruvov(src, fields[f]);
        std::printf("%3d field source %d threads %zu field %zu: %016llx\n", index++,
                    int(&source - corvanthel_bench::kHashSources), threads, f,
                    static_cast<unsigned long long>(surface_hash(out)));
      }
    }
  }
  return 0;
}
