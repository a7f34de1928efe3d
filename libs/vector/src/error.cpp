/*
 * Turns a VectorError into a one-line message that quotes the stored indices unchanged, so they
 * count from zero.
 */
#include "corvanthel_vector/error.hpp"

#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_vector {

// The visitor needs a lambda for each alternative, so a new kind of error also needs its message
// here.
std::string to_string(const VectorError& error) {
  return std::visit(
      corvanthel_base::overloaded{
          [](const VectorError::NoSubpath& e) { return fmt::format("no subpath {}", e.subpath); },
          [](const VectorError::NoKnot& e) {
            return fmt::format("no knot {} in subpath {}", e.knot, e.subpath);
          },
          [](const VectorError::NoSegment& e) {
            return fmt::format("no segment leaves knot {} of subpath {}", e.knot, e.subpath);
          },
      },
      error.value);
}

}  // namespace corvanthel_vector
