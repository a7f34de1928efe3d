// The building blocks of the ICC profile parser, for the library's sources and tests. Every
// function takes untrusted bytes: every fault is a `CmsError` (or the empty text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_cms/curve.hpp"
#include "corvanthel_cms/error.hpp"
#include "corvanthel_cms/profile.hpp"

namespace corvanthel_cms::profile {

// A text tag ("text", "desc", "mluc"); every fault gives the empty text.
[[nodiscard]] std::string parse_text(std::span<const std::uint8_t> tag);
// One curve element from its start to the end of its tag, with the bytes it occupies.
[[nodiscard]] corvanthel_base::Expected<std::pair<curve::Curve, std::size_t>, CmsError> parse_curve(
    std::span<const std::uint8_t> data);
// `count` curve elements read one after another from `offset`, each 4-byte aligned.
[[nodiscard]] corvanthel_base::Expected<std::vector<curve::Curve>, CmsError> parse_curves_at(
    std::span<const std::uint8_t> tag, std::size_t offset, std::size_t count);
// A lookup tag ("mft1", "mft2", "mAB ", "mBA ").
[[nodiscard]] corvanthel_base::Expected<Lut, CmsError> parse_lut(std::span<const std::uint8_t> tag,
                                                                 bool is_a2b);
// The whole profile.
[[nodiscard]] corvanthel_base::Expected<Profile, CmsError> parse_profile(
    std::span<const std::uint8_t> data);

}  // namespace corvanthel_cms::profile
