// Per-image features, robust motion fits and the matching of every image pair.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/splitmix.hpp"
#include "corvanthel_algo/panorama.hpp"
#include "corvanthel_algo/photo_util.hpp"

namespace corvanthel_algo::panorama {

// Finds corner points with descriptors in grey images and works out, for each pair of images, the
// projective motion that carries the later image's points onto the earlier one's. The results of
// detect_many feed match_pairs, which matches descriptors, hands the matched points to
// ransac_motion and keeps the pairs with enough support. ransac_motion draws samples of
// minimal_sample size, fits them with fit_motion and scores them with Inlier. Points and
// descriptors share one index, so neither list may be reordered alone. Parallel tasks write to
// slots chosen by index, which keeps results independent of thread timing.
ImageFeatures detect(std::size_t width, std::size_t height, std::span<const float> gray,
                     std::optional<std::span<const std::uint8_t>> mask, std::size_t max) {
  // Corner spacing grows with the longer side: 700 pixels give 10, sides up to 210 stay at 3, and
  // from 1400 on it stays at 20.
  const float spacing =
      std::clamp(static_cast<float>(std::max(width, height)) / 70.0f, 3.0f, 20.0f);
  const std::vector<features::Corner> corners =
      features::harris(width, height, gray, max, mask, spacing);
  ImageFeatures out;
  out.descriptors = features::describe(width, height, gray, corners, false);
  out.points.reserve(corners.size());
  for (const features::Corner& c : corners)
    out.points.push_back({static_cast<double>(c.x), static_cast<double>(c.y)});
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  return out;
}

std::vector<ImageFeatures> detect_many(std::span<const GreyImage> images, std::size_t max) {
  // Sized before the parallel loop so that each task assigns only its own element, which needs no
  // lock and keeps the input order.
  std::vector<ImageFeatures> out(images.size());
  photo_util::par_for(images.size(), [&](std::size_t i) {
    const GreyImage& g = images[i];
    out[i] = detect(g.width, g.height, g.gray, g.mask, max);
  });
  return out;
}

// The enum's value is the table index, so reordering MotionModel means reordering kSizes. Values
// above 3 are read as 3 and ask for four points.
std::size_t minimal_sample(MotionModel model) {
  static constexpr std::array<std::size_t, 4> kSizes{1, 2, 2, 4};
  return kSizes[std::min<std::size_t>(static_cast<std::size_t>(model), 3)];
}

// Rigid motion is solved here in closed form from the two centroids and one angle; the other
// models go to features::fit. An empty result means that no motion could be fitted.
std::optional<Homography> fit_motion(MotionModel model, std::span<const Point> src,
                                     std::span<const Point> dst) {
  switch (model) {
    case MotionModel::Translation: return features::fit(features::FitModel::Translation, src, dst);
    case MotionModel::Rigid: {
      if (src.size() < 2) return std::nullopt;
      // Both means divide by the src count, so src and dst must be equally long. ransac_motion
      // gathers both through one index list, which ensures it.
      const auto len = static_cast<double>(src.size());
      const std::size_t n = std::min(src.size(), dst.size());
      Point ms, md;
      for (const Point& p : src) {
        ms.x += p.x / len;
        ms.y += p.y / len;
      }
      for (const Point& p : dst) {
        md.x += p.x / len;
        md.y += p.y / len;
      }
      double sc = 0.0, sd = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        const double px = src[k].x - ms.x, py = src[k].y - ms.y;
        const double qx = dst[k].x - md.x, qy = dst[k].y - md.y;
        // Sums of cross and dot products about the means; their atan2 is the least-squares angle.
        // A centred point (1, 0) matched to (0, 1) adds 1 to sc and 0 to sd, a quarter turn.
        sc += px * qy - py * qx;
        sd += px * qx + py * qy;
      }
      const double theta = std::atan2(sc, sd);
      const double c = std::cos(theta), s = std::sin(theta);
      // The translation is what remains after rotating the source mean, so that mean lands exactly
      // on the destination mean. If the points coincide, both sums are 0, theta is 0 and the fit
      // is a pure shift.
      return Homography{
          {c, -s, md.x - (ms.x * c - ms.y * s), s, c, md.y - (ms.x * s + ms.y * c), 0.0, 0.0, 1.0}};
    }
    case MotionModel::Similarity: return features::fit(features::FitModel::Similarity, src, dst);
    case MotionModel::Projective:
    default: return features::fit(features::FitModel::Projective, src, dst);
  }
}

namespace {

// Whether m maps src within `threshold` of dst, as `std::hypot` of the difference against the
// threshold. The squared length decides wherever it is clear by far more than the rounding of
// either; only the rare pairs at the threshold itself need the exact length.
struct Inlier {
  // With threshold 2 the undecided strip around 4 is only 4e-9 wide on each side. A threshold of 0
  // or less sets low to -1, which turns the squared test off.
  Inlier(const Homography& m, double threshold)
      : h(m.h),
        t(threshold),
        low(threshold > 0.0 ? threshold * threshold * (1.0 - 1e-9) : -1.0),
        high(threshold > 0.0 ? threshold * threshold * (1.0 + 1e-9) : -1.0) {}

  bool operator()(const Point& s, const Point& d) const {
    // As `Homography::map`.
    const double w = h[6] * s.x + h[7] * s.y + h[8];
    const double x = (h[0] * s.x + h[1] * s.y + h[2]) / w;
    const double y = (h[3] * s.x + h[4] * s.y + h[5]) / w;
    // A zero w makes x infinite or NaN, so testing x covers that case. A NaN y fails each
    // comparison below and also ends as false.
    if (!std::isfinite(x)) return false;
    const double dx = x - d.x, dy = y - d.y;
    if (low >= 0.0) {
      const double q = dx * dx + dy * dy;
      if (q < low) return true;
      if (q > high) return false;
    }
    return std::hypot(dx, dy) <= t;
  }

  std::array<double, 9> h;
  double t, low, high;
};

// Counts without building a list, since it runs for each fitted sample. dst must be at least as
// long as src.
std::size_t inlier_count(const Homography& m, std::span<const Point> src,
                         std::span<const Point> dst, double threshold) {
  const Inlier inside(m, threshold);
  std::size_t count = 0;
  for (std::size_t k = 0; k < src.size(); ++k) count += inside(src[k], dst[k]) ? 1 : 0;
  return count;
}

// Uses the same test as inlier_count, so the list's length equals that count. Indices come out
// ascending.
std::vector<std::size_t> count_inliers(const Homography& m, std::span<const Point> src,
                                       std::span<const Point> dst, double threshold) {
  const Inlier inside(m, threshold);
  std::vector<std::size_t> in;
  for (std::size_t k = 0; k < src.size(); ++k)
    if (inside(src[k], dst[k])) in.push_back(k);
  return in;
}

std::vector<Point> gather(std::span<const Point> pts, std::span<const std::size_t> idx) {
  std::vector<Point> out;
  out.reserve(idx.size());
  for (std::size_t i : idx) out.push_back(pts[i]);
  return out;
}

}  // namespace

// Returns the motion with the indices of its inliers, or nothing when there are too few points or
// no fit gathers m inliers. The same seed and input give the same samples.
std::optional<RansacResult> ransac_motion(MotionModel model, std::span<const Point> src,
                                          std::span<const Point> dst, std::uint64_t iterations,
                                          std::uint64_t seed, double threshold) {
  const std::size_t m = minimal_sample(model);
  if (src.size() < m || dst.size() < src.size()) return std::nullopt;
  SplitMix64 rng(seed ^ 0x5EED0FA1ULL);
  std::optional<RansacResult> best;
  const std::uint64_t runs = std::max<std::uint64_t>(iterations, 1);
  // A block of samples is drawn in order from the one stream, their fits and inlier counts are
  // worked out side by side, and then taken in order: a fit replaces the best only with more
  // inliers than it, as one loop over the samples would choose.
  constexpr std::uint64_t kBlock = 256;
  std::vector<std::size_t> samples;
  std::vector<std::optional<Homography>> fits;
  std::vector<std::size_t> counts;
  for (std::uint64_t first = 0; first < runs; first += kBlock) {
    // The last block may be short: 1200 runs make four blocks of 256 and one of 176.
    const auto block = static_cast<std::size_t>(std::min(kBlock, runs - first));
    samples.clear();
    for (std::size_t it = 0; it < block; ++it) {
      const std::size_t at = samples.size();
      // With exactly m points there is one possible sample, so it is taken in order without
      // touching the generator.
      if (src.size() == m) {
        for (std::size_t i = 0; i < m; ++i) samples.push_back(i);
      } else {
        while (samples.size() - at < m) {
          // A repeated index is redrawn, searching only from `at`, where this sample starts. The
          // loop can end because src holds more than m points here.
          const auto idx = static_cast<std::size_t>(rng.next() % src.size());
          if (std::find(samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end(), idx) ==
              samples.end())
            samples.push_back(idx);
        }
      }
    }
    // Clears what the previous block left, so a failed fit reads as empty with count 0.
    fits.assign(block, std::nullopt);
    counts.assign(block, 0);
    photo_util::par_for(
        block,
        [&](std::size_t it) {
          const std::span<const std::size_t> sample(samples.data() + it * m, m);
          fits[it] = fit_motion(model, gather(src, sample), gather(dst, sample));
          if (fits[it]) counts[it] = inlier_count(*fits[it], src, dst, threshold);
        },
        16);
    for (std::size_t it = 0; it < block; ++it) {
      if (!fits[it]) continue;
      if (best && counts[it] <= best->inliers.size()) continue;
      best = RansacResult{*fits[it], count_inliers(*fits[it], src, dst, threshold)};
    }
  }
  if (!best || best->inliers.size() < m) return std::nullopt;
  // Refitting to the whole inlier set uses more points than the minimal sample did. The refit can
  // lose inliers, so it is kept only if it has at least as many as the sampled motion.
  const auto refit = fit_motion(model, gather(src, best->inliers), gather(dst, best->inliers));
  const Homography motion = refit ? *refit : best->motion;
  std::vector<std::size_t> recount = count_inliers(motion, src, dst, threshold);
  if (recount.size() < best->inliers.size()) return best;
  return RansacResult{motion, std::move(recount)};
}

std::string_view name(Layout layout) {
  return kLayoutNames[std::min<std::size_t>(static_cast<std::size_t>(layout), 5)];
}

// Needs an exact match, case included. The position found becomes the enum value, so kLayoutNames
// must follow the order of Layout.
std::optional<Layout> parse_layout(std::string_view text) {
  for (std::size_t i = 0; i < kLayoutNames.size(); ++i)
    if (kLayoutNames[i] == text) return static_cast<Layout>(i);
  return std::nullopt;
}

std::vector<PairMatch> match_pairs(std::span<const ImageFeatures> features) {
  const std::size_t n = features.size();
  if (n < 2) return {};
  std::vector<std::pair<std::size_t, std::size_t>> list;
  // Lists each pair once with a < b: three images give (0,1), (0,2), (1,2). The output keeps this
  // order, minus rejected pairs.
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b) list.emplace_back(a, b);
  std::vector<std::optional<PairMatch>> slots(list.size());
  photo_util::par_for(list.size(), [&](std::size_t i) {
    const auto [a, b] = list[i];
    const ImageFeatures& fa = features[a];
    const ImageFeatures& fb = features[b];
    if (fa.points.size() < 6 || fb.points.size() < 6) return;
    // Image b goes first, so k indexes its points and l those of a; swapping the arguments would
    // reverse the motion.
    const auto matches = features::match_descriptors(fb.descriptors, fa.descriptors, 0.8f);
    if (matches.size() < 8) return;
    std::vector<Point> src, dst;
    src.reserve(matches.size());
    dst.reserve(matches.size());
    for (const auto& [k, l] : matches) {
      src.push_back(fb.points[k]);
      dst.push_back(fa.points[l]);
    }
    // Measured in pixels of image a, where the mapped points land: a longer side of 900 gives 3.
    const double threshold =
        std::clamp(static_cast<double>(std::max(fa.width, fa.height)) / 300.0, 1.5, 4.0);
    // The seed comes from the pair alone, so a rerun draws the same samples whichever thread takes
    // it.
    const auto fitres =
        ransac_motion(MotionModel::Projective, src, dst, 1200, 131 * a + b, threshold);
    if (!fitres) return;
    const auto count = static_cast<double>(fitres->inliers.size());
    // The required support grows with the matches: 40 matches need 20 inliers. With fewer than 12
    // matches the demand exceeds what they can supply.
    if (fitres->inliers.size() < 10 || count < 0.3 * static_cast<double>(matches.size()) + 8.0)
      return;
    PairMatch pm;
    pm.a = a;
    pm.b = b;
    pm.b_to_a = fitres->motion;
    pm.b_points = gather(src, fitres->inliers);
    pm.a_points = gather(dst, fitres->inliers);
    slots[i] = std::move(pm);
  });
  std::vector<PairMatch> out;
  for (auto& s : slots)
    if (s) out.push_back(std::move(*s));
  return out;
}

}  // namespace corvanthel_algo::panorama
