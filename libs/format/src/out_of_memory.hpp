// Internal: memory exhaustion as the container's error.
#pragma once

#include <cerrno>
#include <new>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_format/error.hpp"

namespace corvanthel_format::detail {

// The result of `body`, or the I/O error of the out-of-memory kind when an allocation in it
// fails: input within its limits may still need more memory than there is.
template <typename Body>
auto or_out_of_memory(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return std::unexpected(FormatError::io(IoError::from_errno(ENOMEM)));
  }
}

}  // namespace corvanthel_format::detail
