// OutOfMemory: a failed allocation that knows how many bytes it asked for.
#pragma once

#include <cstddef>
#include <new>

namespace corvanthel_base {

// Thrown by our own allocation sites in place of a plain std::bad_alloc, so that the edges of the
// engine, which turn a failed allocation into the command's error, can name the size. Anything
// that catches std::bad_alloc catches it too.
class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(std::size_t bytes) noexcept : bytes_(bytes) {}
  [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }
  [[nodiscard]] const char* what() const noexcept override { return "not enough memory"; }

 private:
  std::size_t bytes_;
};

}  // namespace corvanthel_base
