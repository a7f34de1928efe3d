// AlgoError: the error of the image algorithms that can refuse their input, with the text the
// user sees.
#pragma once

#include <cstdint>

#include "corvanthel_base/error_record.hpp"

namespace corvanthel_algo {

enum class AlgoErrorCode : std::uint8_t {
  // An exact palette asked of an image with more colours than a palette holds.
  TooManyColours,
};

using AlgoError = corvanthel_base::ErrorRecord<AlgoErrorCode>;

}  // namespace corvanthel_algo
