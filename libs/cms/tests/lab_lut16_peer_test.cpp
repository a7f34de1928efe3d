// Profiles whose device space is Lab and whose tables are lut16 (version 2 Lab encoding on both
// sides of the table), converted both ways against the Lab D50 identity and compared with Little
// CMS on the same files.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corvanthel_cms/builtin.hpp"
#include "transform/core.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"

namespace corvanthel_cms::transform {
namespace {

using profile::Profile;

constexpr const char* kProfiles[] = {"/usr/share/color/icc/ITULab.icc", "/usr/share/color/icc/LCMSLABI.ICM"};

// A file that cannot be opened gives an empty vector, not an error, which is why the test checks
// that the path exists first.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Lab in real units to the version 4 device encoding and back.
std::array<float, 3> encode(const std::array<double, 3>& lab) {
  // L runs over 0..100 and a and b over -128..127, each mapped to 0..1: L 50 becomes 0.5, and a
  // neutral a of 0 becomes 128 / 255, about 0.502.
  return {static_cast<float>(lab[0] / 100.0), static_cast<float>((lab[1] + 128.0) / 255.0),
          static_cast<float>((lab[2] + 128.0) / 255.0)};
}
std::array<double, 3> decode(const std::array<float, 3>& v) {
  return {100.0 * v[0], 255.0 * v[1] - 128.0, 255.0 * v[2] - 128.0};
}
// The plain Euclidean distance in Lab, in real units, so both arguments must be decoded first.
double delta_e(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Gives 6 * 5 * 5 = 150 points, with the ends of L, the neutral axis and uneven values such as
// 12.5 and -21 among them.
std::vector<std::array<double, 3>> lab_points() {
  std::vector<std::array<double, 3>> out;
  for (double l : {0.0, 12.5, 37.0, 50.0, 81.0, 100.0}) {
    for (double a : {-60.0, -21.0, 0.0, 17.0, 55.0}) {
      for (double b : {-60.0, -13.0, 0.0, 29.0, 90.0}) out.push_back({l, a, b});
    }
  }
  return out;
}

// Owns two profiles and two transforms of Little CMS. A failed open or link leaves a null handle,
// which the test asserts on before use and the destructor skips. Copying is deleted because two
// owners would release the same handles twice.
struct Peer {
  cmsHPROFILE file = nullptr, lab = nullptr;
  cmsHTRANSFORM to_lab = nullptr, from_lab = nullptr;
  explicit Peer(const std::string& path)
      : file(cmsOpenProfileFromFile(path.c_str(), "r")), lab(cmsCreateLab4Profile(nullptr)) {
    // Without these flags Little CMS may replace the chain of stages with a resampled table, or
    // reuse the last pixel's result; the reference should come from the profile's own tables.
    const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    // The double format takes and returns Lab in real units, so points go to the peer without
    // encode and its results are compared without decode.
    to_lab = cmsCreateTransform(file, TYPE_Lab_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    from_lab = cmsCreateTransform(lab, TYPE_Lab_DBL, file, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
  }
  ~Peer() {
    if (to_lab) cmsDeleteTransform(to_lab);
    if (from_lab) cmsDeleteTransform(from_lab);
    if (file) cmsCloseProfile(file);
    if (lab) cmsCloseProfile(lab);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  static std::array<double, 3> run(cmsHTRANSFORM t, const std::array<double, 3>& in) {
    cmsCIELab a{in[0], in[1], in[2]}, b{};
    cmsDoTransform(t, &a, &b, 1);
    return {b.L, b.a, b.b};
  }
};

TEST(LabLut16, BothDirectionsAgreeWithPeer) {
  const Profile& lab = builtin::profile(builtin::Builtin::LabD50);
  for (const std::string path : kProfiles) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(std::filesystem::exists(path));
    const auto parsed = Profile::parse(read_file(path));
    ASSERT_TRUE(parsed) << to_string(parsed.error());
    const Peer peer(path);
    ASSERT_NE(peer.to_lab, nullptr);
    ASSERT_NE(peer.from_lab, nullptr);
    // The intent must be the one the peer's transforms were created with, or the two sides would
    // be computing different conversions.
    const auto options = transform::Options{Intent::RelativeColorimetric, false, true};
    const auto to_lab = Transform::with_options(*parsed, lab, options);
    const auto from_lab = Transform::with_options(lab, *parsed, options);
    ASSERT_TRUE(to_lab && from_lab);
    double worst_exact = 0.0, worst_fast = 0.0;
    for (const auto& point : lab_points()) {
      // Each point is run in both directions. The address of the current transform selects the
      // peer transform of the same direction.
      for (const auto* t : {&*to_lab, &*from_lab}) {
        const auto expected = Peer::run(t == &*to_lab ? peer.to_lab : peer.from_lab, point);
        const std::array<float, 3> in = encode(point);
        std::array<float, 3> exact{}, fast{};
        // The same input goes through run_f32 and eval_fast, and each keeps its own worst error,
        // so a failure shows which of the two paths drifted.
        t->run_f32(in, 3, exact, 3, 0);
        t->eval_fast(in, fast);
        worst_exact = std::max(worst_exact, delta_e(decode(exact), expected));
        worst_fast = std::max(worst_fast, delta_e(decode(fast), expected));
      }
    }
    // Checking the maximum, not a mean, means that one bad point in either direction is enough to
    // fail the profile.
    EXPECT_LT(worst_exact, 0.01);
    EXPECT_LT(worst_fast, 0.01);
  }
}

}  // namespace
}  // namespace corvanthel_cms::transform
