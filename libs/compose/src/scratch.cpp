#include "scratch.hpp"

namespace corvanthel_compose::detail {
namespace {

constexpr std::size_t kKeep = 8;  // storages kept per thread
thread_local std::vector<std::vector<Rgba>> t_free;

}  // namespace

std::vector<Rgba> take_pixels(std::size_t count) {
  for (auto it = t_free.rbegin(); it != t_free.rend(); ++it) {
    if (it->capacity() >= count) {
      std::vector<Rgba> v = std::move(*it);
      t_free.erase(std::next(it).base());
      // Only growth writes values; shrinking keeps the storage.
      v.resize(count);
      return v;
    }
  }
  std::vector<Rgba> v;
  v.resize(count);
  return v;
}

void give_pixels(std::vector<Rgba>&& pixels) {
  if (pixels.capacity() == 0) return;
  if (t_free.size() >= kKeep) t_free.erase(t_free.begin());
  t_free.push_back(std::move(pixels));
}

}  // namespace corvanthel_compose::detail
