// Profile comparison: by content hash, else by sampling both profiles' colours in Lab.
#include <cmath>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"

namespace corvanthel_cms::profile {

// Two profiles match when each grid sample differs by at most 0.5 in Lab. A transform that can't
// be built counts as a difference, not as an error.
bool Profile::same_colors(const Profile& b) const {
  if (content_hash() == b.content_hash()) return true;
  if (!(color_space == b.color_space)) return false;
  const std::size_t n = color_space.channels();
  if (n < 1 || n > 4) return false;
  const Profile& lab = builtin::profile(builtin::Builtin::LabD50);
  auto ta = transform::Transform::with_options(*this, lab, transform::Options{Intent::RelativeColorimetric, false, true});
  if (!ta) return false;
  auto tb = transform::Transform::with_options(b, lab, transform::Options{Intent::RelativeColorimetric, false, true});
  if (!tb) return false;
  // Makes 17^3 = 4913 samples for three channels and 9^4 = 6561 for four, where 17 steps would
  // need 83521.
  const std::size_t g = n < 4 ? 17 : 9;
  std::size_t samples = 1;
  for (std::size_t c = 0; c < n; ++c) samples *= g;
  std::array<float, 16> in{};
  std::array<float, 16> oa{};
  std::array<float, 16> ob{};
  for (std::size_t i = 0; i < samples; ++i) {
    // The digits of i in base g are the channel steps, channel 0 first: with g = 17, i = 18 puts
    // both of the first two channels at 1/16.
    std::size_t r = i;
    for (std::size_t c = 0; c < n; ++c) {
      in[c] = static_cast<float>(r % g) / static_cast<float>(g - 1);
      r /= g;
    }
    ta->pipeline().eval(in, oa);
    tb->pipeline().eval(in, ob);
    // Undoes the 0..1 encoding so that the distance below is in Lab units: L spans 0..100, a and b
    // span -128..127.
    const auto to_lab = [](const std::array<float, 16>& v) {
      return std::array<double, 3>{static_cast<double>(v[0]) * 100.0,
                                   static_cast<double>(v[1]) * 255.0 - 128.0,
                                   static_cast<double>(v[2]) * 255.0 - 128.0};
    };
    const auto la = to_lab(oa), lb = to_lab(ob);
    const double dl = la[0] - lb[0], da = la[1] - lb[1], db = la[2] - lb[2];
    if (std::sqrt(dl * dl + da * da + db * db) > 0.5) return false;
  }
  return true;
}

}  // namespace corvanthel_cms::profile
