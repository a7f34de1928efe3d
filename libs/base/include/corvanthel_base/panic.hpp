// Panic: the exception thrown when an internal invariant is broken.
#pragma once

#include <stdexcept>
#include <string>

namespace corvanthel_base {

// Thrown for our own bugs (a broken invariant), never for anything a file or a user can cause.
// The edges of the engine (command dispatch, jobs, worker threads, import and export) catch it
// and report their fixed internal-error message.
class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& message) : std::runtime_error(message) {}
};

// Throws Panic with `message`.
[[noreturn]] void panic(const std::string& message);

}  // namespace corvanthel_base
