/*
 * Sends the replaced operator new forms through one malloc-based function that checks each request
 * against an atomic ceiling shared by all threads, with the deletes going to free; an
 * AllocationCap lowers that ceiling while it lives.
 */
#include "allocation_cap.hpp"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<std::size_t> allocation_ceiling{std::numeric_limits<std::size_t>::max()};

}  // namespace

void* operator new(std::size_t n) {
  // Each request is compared alone, with no running total; one of exactly the ceiling passes.
  if (n > allocation_ceiling.load(std::memory_order_relaxed)) throw std::bad_alloc();
  // malloc(0) may return null, which would look like a failure, so one byte is requested.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// Every other unaligned form goes through the same pair, so that no block is allocated by one
// allocator and freed by another.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return ::operator new(n, t);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace algo_test {

AllocationCap::AllocationCap(std::size_t largest) { allocation_ceiling = largest; }
// Goes back to no limit, not to an enclosing cap's value.
AllocationCap::~AllocationCap() { allocation_ceiling = std::numeric_limits<std::size_t>::max(); }

}  // namespace algo_test
