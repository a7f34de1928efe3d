// UikitError: the error of the interface kit's image loading, with the text the user sees.
#pragma once

#include <cstdint>

#include "corvanthel_base/error_record.hpp"

namespace corvanthel_uikit {

enum class UikitErrorCode : std::uint8_t {
  // No bytes are registered under the address, or no loader takes them.
  NotFound,
  // The bytes do not decode as the loader's image format.
  Undecodable,
};

using UikitError = corvanthel_base::ErrorRecord<UikitErrorCode>;

}  // namespace corvanthel_uikit
