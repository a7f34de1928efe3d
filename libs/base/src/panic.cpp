/*
 * Reports a failure by throwing its message as a Panic.
 */
#include "corvanthel_base/panic.hpp"

namespace corvanthel_base {

void panic(const std::string& message) { throw Panic(message); }

}  // namespace corvanthel_base
