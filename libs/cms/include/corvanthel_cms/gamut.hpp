// Gamut check: how far a source colour moves when converted into a destination profile and
// back, as a CIE 1976 colour difference in Lab, baked into a grid over the source device space
// where the channel count allows. A check is immutable once built and serves many threads.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_cms/clut.hpp"
#include "corvanthel_cms/error.hpp"
#include "corvanthel_cms/pipeline.hpp"
#include "corvanthel_cms/profile.hpp"

namespace corvanthel_cms::gamut {

struct GamutCheck {
  // Source device values to the Lab D50 identity's encoding (L/100, (a+128)/255, (b+128)/255).
  pipeline::Pipeline direct;
  // Source to destination, clamped, then destination to the same Lab encoding.
  pipeline::Pipeline via_destination;
  // Delta E baked over the source device space (one output).
  std::optional<clut::Clut> table;
  // Source channels `delta_e` reads when the table is present.
  std::size_t channels = 0;
  // The caller's delta E limit.
  float threshold = 0.0f;

  // Links source to Lab, and source through destination to Lab (relative colorimetric, no
  // compensation); the first link error is returned.
  [[nodiscard]] static corvanthel_base::Expected<GamutCheck, CmsError> create(
      const profile::Profile& source, const profile::Profile& destination, float threshold);
  // Delta E of one source colour (device values 0..1).
  [[nodiscard]] float delta_e(std::span<const float> values) const;
};

}  // namespace corvanthel_cms::gamut
