// Row-parallel helpers of the image algorithms, over the shared data-parallel pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace corvanthel_algo::photo_util {

// Cuts `buffer` into consecutive rows of `row_len` values (0 counts as 1; the last row may be
// shorter) and calls f(row index, row) for every row in parallel; returns when all are done.
// Rows are disjoint, so f may write its row freely; which thread runs a row never matters. Short
// rows are handed out several at a time so that each task has some 64K values of work.
void par_rows(std::span<float> buffer, std::size_t row_len,
              const std::function<void(std::size_t, std::span<float>)>& f);
void par_rows(std::span<std::uint8_t> buffer, std::size_t row_len,
              const std::function<void(std::size_t, std::span<std::uint8_t>)>& f);

// Calls f(i) for every i in 0..count − 1 in parallel, at least `grain` consecutive indices per
// task; returns when all are done.
void par_for(std::size_t count, const std::function<void(std::size_t)>& f, std::size_t grain = 1);

}  // namespace corvanthel_algo::photo_util
