// Early return of the error of a std::expected, for the parsers of this library.
#pragma once

#include <expected>
#include <utility>

#define PSD_CAT_(a, b) a##b
#define PSD_CAT(a, b) PSD_CAT_(a, b)

// PSD_TRY(const auto x, r.u32()); or PSD_TRY(field, r.u8()); returns the error, else assigns.
#define PSD_TRY(target, expr)                                               \
  auto PSD_CAT(psd_try_, __LINE__) = (expr);                                \
  if (!PSD_CAT(psd_try_, __LINE__))                                         \
    return std::unexpected(std::move(PSD_CAT(psd_try_, __LINE__).error())); \
  target = std::move(*PSD_CAT(psd_try_, __LINE__))

// PSD_CHECK(r.skip(2)); for results without a value.
#define PSD_CHECK(expr)                                                     \
  do {                                                                      \
    auto psd_check_ = (expr);                                               \
    if (!psd_check_) return std::unexpected(std::move(psd_check_.error())); \
  } while (false)
