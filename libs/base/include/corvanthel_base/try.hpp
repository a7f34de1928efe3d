// Early return of `std::expected` failures, in place of the monadic members that libstdc++ 12
// lacks. The enclosing function returns a `std::expected` whose error type can be made from the
// failed expression's error.
#pragma once

#include <utility>
#include "corvanthel_base/expected.hpp"

// Evaluates `expr`, a `std::expected`; when it holds an error, returns that error.
#define CORVANTHEL_TRY(expr)                                      \
  do {                                                            \
    if (auto corvanthel_try_ = (expr); !corvanthel_try_)          \
      return std::unexpected(std::move(corvanthel_try_.error())); \
  } while (0)

// Evaluates `expr`, a `std::expected`; when it holds an error, returns that error, else moves its
// value into `lhs`, which either declares a variable (`CORVANTHEL_TRY_ASSIGN(auto x, f())`) or
// names one. One use per line: the temporary is named after the line.
#define CORVANTHEL_TRY_ASSIGN(lhs, expr) \
  CORVANTHEL_TRY_ASSIGN_IMPL_(CORVANTHEL_TRY_CONCAT_(corvanthel_try_, __LINE__), lhs, expr)

#define CORVANTHEL_TRY_CONCAT_INNER_(a, b) a##b
#define CORVANTHEL_TRY_CONCAT_(a, b) CORVANTHEL_TRY_CONCAT_INNER_(a, b)
#define CORVANTHEL_TRY_ASSIGN_IMPL_(tmp, lhs, expr)         \
  auto tmp = (expr);                                        \
  if (!tmp) return std::unexpected(std::move(tmp.error())); \
  lhs = std::move(*tmp)
