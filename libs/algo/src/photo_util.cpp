#include "corvanthel_algo/photo_util.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

namespace corvanthel_algo::photo_util {

namespace {

template <typename T>
void rows_of(std::span<T> buffer, std::size_t row_len,
             const std::function<void(std::size_t, std::span<T>)>& f) {
  const std::size_t len = std::max<std::size_t>(row_len, 1);
  const std::size_t rows = (buffer.size() + len - 1) / len;
  constexpr std::size_t kTaskValues = 65536;
  par_for(
      rows,
      [&](std::size_t r) {
        const std::size_t start = r * len;
        f(r, buffer.subspan(start, std::min(len, buffer.size() - start)));
      },
      std::max<std::size_t>(1, kTaskValues / len));
}

}  // namespace

void par_for(std::size_t count, const std::function<void(std::size_t)>& f, std::size_t grain) {
  if (count == 0) return;
  if (count <= grain) {
    for (std::size_t i = 0; i < count; ++i) f(i);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, grain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) f(i);
                    });
}

void par_rows(std::span<float> buffer, std::size_t row_len,
              const std::function<void(std::size_t, std::span<float>)>& f) {
  rows_of(buffer, row_len, f);
}

void par_rows(std::span<std::uint8_t> buffer, std::size_t row_len,
              const std::function<void(std::size_t, std::span<std::uint8_t>)>& f) {
  rows_of(buffer, row_len, f);
}

}  // namespace corvanthel_algo::photo_util
