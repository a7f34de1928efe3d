// Profile pipelines (device to PCS and back) and profile identity (hash, bytes, gray as RGB).
#include "corvanthel_cms/profile.hpp"

#include <fmt/format.h>

#include <cmath>

#include "corvanthel_base/siphash.hpp"
#include "corvanthel_cms/write.hpp"

namespace corvanthel_cms::profile {

using curve::Curve;
using pipeline::Stage;

namespace {

// Index into `a2b` and `b2a` for an intent. Both colorimetric intents read slot 1, and no stage
// for the media white is added in this code, so the two yield identical pipelines here.
std::size_t slot_of(Intent intent) {
  switch (intent) {
    case Intent::Perceptual: return 0;
    case Intent::RelativeColorimetric: return 1;
    case Intent::Saturation: return 2;
    case Intent::AbsoluteColorimetric: return 1;
  }
  // Reached only by a value outside the enumerators, which is then treated as perceptual.
  return 0;
}

// The lookup table serving `intent`, falling back to slot 0 only.
const Lut* choose(const std::array<std::optional<Lut>, 3>& luts, Intent intent) {
  // With only slot 1 filled, a saturation request gets null, not slot 1, and the callers go on to
  // their branches without tables. The pointer refers into the profile's own array, so it must not
  // outlive it.
  const std::size_t slot = slot_of(intent);
  if (luts[slot]) return &*luts[slot];
  if (luts[0]) return &*luts[0];
  return nullptr;
}

// A matrix stage with zero offsets. `coefficients` runs row by row and must hold rows * cols
// values; no check is made here.
Stage::Matrix matrix(std::vector<double> coefficients, std::size_t rows, std::size_t cols) {
  return Stage::Matrix{std::move(coefficients), std::vector<double>(rows, 0.0), rows, cols};
}

}  // namespace

// A table wins over matrix and curves whenever `choose` finds one. Callers must read the PCS from
// the result, since some branches return a space other than `pcs`.
corvanthel_base::Expected<PcsStages, CmsError> Profile::device_to_pcs(Intent intent) const {
  if (const Lut* lut = choose(a2b, intent)) {
    std::vector<Stage> stages;
    // Room for the copied stages plus at most two Lab re-encodings in front and one PCS decoding
    // behind.
    stages.reserve(lut->stages.size() + 3);
    // A lut16 table of a Lab device space reads the 16-bit version 2 Lab encoding on its device
    // side too; device values arrive in the version 4 encoding.
    if (lut->kind == LutKind::Lut16 && color_space.is<ColorSpace::Lab>()) {
      stages.emplace_back(Stage::DecodeLabV4{});
      stages.emplace_back(Stage::EncodeLabV2{});
    }
    stages.insert(stages.end(), lut->stages.begin(), lut->stages.end());
    if (pcs == Pcs::Lab) {
      // The same version 2 encoding applies on the PCS side of a lut16 table; the other kinds use
      // version 4.
      if (lut->kind == LutKind::Lut16) {
        stages.emplace_back(Stage::DecodeLabV2{});
      } else {
        stages.emplace_back(Stage::DecodeLabV4{});
      }
    } else {
      stages.emplace_back(Stage::DecodeXyz{});
    }
    return PcsStages{std::move(stages), pcs};
  }
  // An XYZ or Lab device space needs only decoding, and the result names that space whatever `pcs`
  // says.
  if (color_space.is<ColorSpace::Xyz>()) return PcsStages{{Stage::DecodeXyz{}}, Pcs::Xyz};
  if (color_space.is<ColorSpace::Lab>()) return PcsStages{{Stage::DecodeLabV4{}}, Pcs::Lab};
  if (color_space.is<ColorSpace::Rgb>()) {
    if (!colorant_matrix || !rgb_trc) {
      return std::unexpected(CmsError::unsupported("RGB profile without matrix/TRC or AToB tags"));
    }
    std::vector<Stage> stages;
    // The curves must come first: the colorant matrix applies to linear values.
    stages.emplace_back(Stage::Curves{{(*rgb_trc)[0], (*rgb_trc)[1], (*rgb_trc)[2]}});
    stages.emplace_back(matrix({colorant_matrix->begin(), colorant_matrix->end()}, 3, 3));
    return PcsStages{std::move(stages), Pcs::Xyz};
  }
  if (color_space.is<ColorSpace::Gray>()) {
    if (!gray_trc) return std::unexpected(CmsError::unsupported("gray profile without kTRC"));
    std::vector<Stage> stages;
    stages.emplace_back(Stage::Curves{{*gray_trc}});
    // Scales the PCS white by the curve's output: 0.5 gives L = 50, a = b = 0 in Lab, or X =
    // 0.4821, Y = 0.5, Z = 0.41245 in XYZ.
    stages.emplace_back(pcs == Pcs::Lab ? matrix({100.0, 0.0, 0.0}, 3, 1)
                                        : matrix({0.9642, 1.0, 0.8249}, 3, 1));
    return PcsStages{std::move(stages), pcs};
  }
  return std::unexpected(
      CmsError::unsupported(fmt::format("{} profile without AToB tags", to_string(color_space))));
}

// Mirrors `device_to_pcs` with the stages in reverse order, encoding the PCS before the table
// instead of decoding after it.
corvanthel_base::Expected<PcsStages, CmsError> Profile::pcs_to_device(Intent intent) const {
  if (const Lut* lut = choose(b2a, intent)) {
    std::vector<Stage> stages;
    stages.reserve(lut->stages.size() + 3);
    if (pcs == Pcs::Lab) {
      if (lut->kind == LutKind::Lut16) {
        stages.emplace_back(Stage::EncodeLabV2{});
      } else {
        stages.emplace_back(Stage::EncodeLabV4{});
      }
    } else {
      stages.emplace_back(Stage::EncodeXyz{});
    }
    stages.insert(stages.end(), lut->stages.begin(), lut->stages.end());
    // The device side of a lut16 table of a Lab device space, back to the version 4 encoding.
    if (lut->kind == LutKind::Lut16 && color_space.is<ColorSpace::Lab>()) {
      stages.emplace_back(Stage::DecodeLabV2{});
      stages.emplace_back(Stage::EncodeLabV4{});
    }
    return PcsStages{std::move(stages), pcs};
  }
  if (color_space.is<ColorSpace::Xyz>()) return PcsStages{{Stage::EncodeXyz{}}, Pcs::Xyz};
  if (color_space.is<ColorSpace::Lab>()) return PcsStages{{Stage::EncodeLabV4{}}, Pcs::Lab};
  if (color_space.is<ColorSpace::Rgb>()) {
    if (!colorant_matrix || !rgb_trc) {
      return std::unexpected(CmsError::unsupported("RGB profile without matrix/TRC or BToA tags"));
    }
    const Matrix3& m = *colorant_matrix;
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    // Rejects NaN and infinite entries as well as a determinant too near 0 to divide by.
    if (!std::isfinite(det) || std::abs(det) < 1e-12) {
      return std::unexpected(CmsError::invalid("singular colorant matrix"));
    }
    const double inv = 1.0 / det;
    // The transposed cofactors, row by row. For a diagonal of 2, 4, 5 the determinant is 40 and
    // the first entry 20, so the inverse starts with 20 / 40 = 0.5.
    const std::array<double, 9> adjugate{
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
    };
    std::array<double, 9> inverse{};
    for (std::size_t i = 0; i < 9; ++i) inverse[i] = adjugate[i] * inv;
    std::vector<Stage> stages;
    stages.push_back(Stage::matrix3(inverse));
    stages.emplace_back(Stage::InverseCurves{{(*rgb_trc)[0], (*rgb_trc)[1], (*rgb_trc)[2]}});
    return PcsStages{std::move(stages), Pcs::Xyz};
  }
  if (color_space.is<ColorSpace::Gray>()) {
    if (!gray_trc) return std::unexpected(CmsError::unsupported("gray profile without kTRC"));
    std::vector<Stage> stages;
    // Undoes the gray scaling from one channel alone: L = 50 gives 0.5, or Y is taken as it is.
    // The other two PCS channels have no effect.
    stages.emplace_back(pcs == Pcs::Lab ? matrix({0.01, 0.0, 0.0}, 1, 3)
                                        : matrix({0.0, 1.0, 0.0}, 1, 3));
    stages.emplace_back(Stage::InverseCurves{{*gray_trc}});
    return PcsStages{std::move(stages), pcs};
  }
  return std::unexpected(
      CmsError::unsupported(fmt::format("{} profile without BToA tags", to_string(color_space))));
}

// Computed once and kept in `hash_cell`, so code that changes a profile must reset the cell.
// Stored bytes take precedence over a fresh encoding.
std::uint64_t Profile::content_hash() const {
  return hash_cell.get_or_init([&] {
    const auto hash = [](std::span<const std::uint8_t> data) {
      corvanthel_base::SipHasher h(0, 0);
      h.write_u64_le(data.size());
      h.write(data);
      return h.finish();
    };
    if (bytes) return hash(*bytes);
    return hash(write::encode(*this));
  });
}

std::optional<Profile> Profile::gray_as_rgb() const {
  if (!gray_trc || pcs == Pcs::Lab) return std::nullopt;
  Profile p = *this;
  p.color_space = ColorSpace::Rgb{};
  p.description = fmt::format("{} (as RGB)", description);
  // Each colorant is a third of the white, so equal channels v add up to v times the white, as the
  // gray profile gives.
  const double x = 0.9642 / 3.0, y = 1.0 / 3.0, z = 0.8249 / 3.0;
  p.colorant_matrix = Matrix3{x, x, x, y, y, y, z, z, z};
  p.rgb_trc = std::array<Curve, 3>{*gray_trc, *gray_trc, *gray_trc};
  p.gray_trc.reset();
  // The tables must go, or `choose` would prefer them, made for one channel, to the new matrix.
  p.a2b = {};
  p.b2a = {};
  // The copied bytes describe the gray profile; left in place, `to_bytes` and `content_hash` would
  // still answer with them.
  p.bytes.reset();
  p.hash_cell.reset();
  return p;
}

Profile Profile::with_encoded_bytes() && {
  // Clears bytes and hash before encoding, so that the next `content_hash` works from the new
  // bytes.
  bytes.reset();
  hash_cell.reset();
  bytes = std::make_shared<const std::vector<std::uint8_t>>(write::encode(*this));
  return std::move(*this);
}

// Shares the stored buffer if there is one; otherwise each call encodes anew, as nothing is kept
// in the profile.
Bytes Profile::to_bytes() const {
  if (bytes) return bytes;
  return std::make_shared<const std::vector<std::uint8_t>>(write::encode(*this));
}

}  // namespace corvanthel_cms::profile
