// MapError: the error of the mappings between the document model and the files and records of
// the other application (pattern, shape and brush libraries, smart filter items), with the text
// the user sees.
#pragma once

#include <cstdint>

#include "corvanthel_base/error_record.hpp"

namespace corvanthel_io {

enum class MapErrorCode : std::uint8_t {
  // A file or stored record that does not read.
  Unreadable,
  // Something the other application's form cannot hold.
  Unwritable,
  // "cancelled"
  Cancelled,
  // "not enough memory"
  OutOfMemory,
};

using MapError = corvanthel_base::ErrorRecord<MapErrorCode>;

}  // namespace corvanthel_io
