// The number writers of the JSON text: decimal integers and the shortest text of floats, each
// into a buffer with the room it needs. Included by the writer only; everything here has internal
// linkage, so that the writer's calls inline as within one file.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace corvanthel_base::json {
namespace {

char* put(char* p, std::string_view t) {
  std::memcpy(p, t.data(), t.size());
  return p + t.size();
}

// ---- Integers -------------------------------------------------------------------------------

constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t p = 1;
  for (std::size_t i = 0; i < t.size(); ++i, p *= 10) t[i] = p;
  return t;
}();

void put_pair(char* p, std::uint32_t v) { std::memcpy(p, kDigitPairs.data() + 2 * v, 2); }

// Writes v < 10^4 as exactly four digits, and v < 10^8 as exactly eight: the halves and
// the pairs of each half are independent, so the divisions do not wait on each other.
void put4(char* p, std::uint32_t v) {
  put_pair(p, v / 100);
  put_pair(p + 2, v % 100);
}
void put8(char* p, std::uint32_t v) {
  put4(p, v / 10000);
  put4(p + 4, v % 10000);
}

// Writes v < 10^8 without leading zeros.
char* put_small(char* p, std::uint32_t v) {
  if (v < 100) {
    if (v < 10) {
      *p = static_cast<char>('0' + v);
      return p + 1;
    }
    put_pair(p, v);
    return p + 2;
  }
  if (v < 10000) {
    const std::uint32_t hi = v / 100;
    if (hi < 10) {
      *p = static_cast<char>('0' + hi);
      put_pair(p + 1, v % 100);
      return p + 3;
    }
    put4(p, v);
    return p + 4;
  }
  p = put_small(p, v / 10000);
  put4(p, v % 10000);
  return p + 4;
}

// Writes the decimal digits of v (at most 20 bytes).
char* put_uint(char* p, std::uint64_t v) {
  constexpr std::uint64_t k8 = 100000000;
  if (v < k8) return put_small(p, static_cast<std::uint32_t>(v));
  const std::uint64_t hi = v / k8;
  const auto lo = static_cast<std::uint32_t>(v % k8);
  if (hi < k8) {
    p = put_small(p, static_cast<std::uint32_t>(hi));
  } else {
    p = put_small(p, static_cast<std::uint32_t>(hi / k8));
    put8(p, static_cast<std::uint32_t>(hi % k8));
    p += 8;
  }
  put8(p, lo);
  return p + 8;
}

char* put_int(char* p, std::int64_t v) {
  if (v >= 0) return put_uint(p, static_cast<std::uint64_t>(v));
  *p++ = '-';
  return put_uint(p, 0 - static_cast<std::uint64_t>(v));
}

// ---- Floats ---------------------------------------------------------------------------------

// The most a float's text takes: a sign, "0." and five zeros before 17 digits, or 17 digits
// with a sign, a point and a four-byte exponent; with room for the zero fills below.
constexpr std::size_t kFloatRoom = 64;

// Writes `digits` (n <= 17 of them, the first non-zero; the buffer holds 16 bytes past the
// last) times 10^exp, exp being the power of ten of the first digit: plain decimal when exp
// lies in [lo, hi], otherwise with an exponent. Runs of digits are moved 16 bytes at a time
// (the output has the room), the text ending where the digits do.
char* put_decimal(char* p, const char* digits, int n, int exp, int lo, int hi) {
  auto move16 = [](char* d, const char* s) { std::memcpy(d, s, 16); };
  const char first = digits[0];
  const char* rest = digits + 1;
  const int tail = n - 1;
  constexpr char kZeros[] = "0000000000000000";
  if (exp >= lo && exp <= hi) {
    if (exp < 0) {
      // "0." then -exp - 1 zeros (at most 5), then the digits.
      std::memcpy(p, "0.000000", 8);
      p += 2 - exp - 1;
      *p++ = first;
      move16(p, rest);
      return p + tail;
    }
    *p++ = first;
    if (exp + 1 >= n) {
      // All digits before the point, zeros up to it (at most 15), then ".0".
      move16(p, rest);
      p += tail;
      move16(p, kZeros);
      p += exp + 1 - n;
      std::memcpy(p, ".0", 2);
      return p + 2;
    }
    move16(p, rest);
    p += exp;
    *p++ = '.';
    move16(p, rest + exp);
    return p + (tail - exp);
  }
  *p++ = first;
  if (tail > 0) {
    *p++ = '.';
    move16(p, rest);
    p += tail;
  }
  *p++ = 'e';
  *p++ = exp < 0 ? '-' : '+';
  return put_uint(p, static_cast<std::uint64_t>(exp < 0 ? -exp : exp));
}

using U128 = unsigned __int128;

constexpr std::array<U128, 22> kPowersOfTen128 = [] {
  std::array<U128, 22> t{};
  U128 p = 1;
  for (std::size_t i = 0; i < t.size(); ++i, p *= 10) t[i] = p;
  return t;
}();

// The shortest digits of a double: the fewest decimal digits that read back to it (bounds
// included when its significand is even, as round-to-even reading takes them), and of
// those the closest to it, ties to even; `digits` × 10^`exponent`. These are the digits
// std::to_chars gives. Computed exactly in 128-bit integers for the normal doubles in
// [1e-4, 2^54), which take most numbers of documents; false for others.
bool shortest_digits(double value, std::uint64_t& digits, int& exponent) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  // v = 4·m·2^e2 with e2 < 0; the values that read back to v lie between (4m - 1 or 2)·2^e2
  // (the step below is half as large at a power of two) and (4m + 2)·2^e2.
  if (biased == 0 || biased > 1076) return false;
  const std::uint64_t m = fraction | (std::uint64_t{1} << 52);
  const int e2 = biased - 1075 - 2;
  const bool even = (m & 1) == 0;
  const std::uint64_t mv = 4 * m;
  const std::uint64_t mm = mv - 1 - (fraction != 0 || biased <= 1 ? 1 : 0);
  // Scaled by 10^s so that v·10^s lies in [1e17, 2e18): all digits that can matter and one
  // more, within 64 bits; floor(log10(2^k)) is (k·78913) >> 18.
  const int decimal = ((biased - 1023) * 78913) >> 18;
  const int s = 17 - decimal;
  if (s < 0 || s > 21) return false;
  const U128 scale = kPowersOfTen128[static_cast<std::size_t>(s)];
  const unsigned shift = static_cast<unsigned>(-e2);
  const U128 mask = (U128{1} << shift) - 1;
  const U128 nr = static_cast<U128>(mv) * scale;
  const U128 np = nr + 2 * scale;
  const U128 nm = nr - (mv - mm) * scale;
  auto vr = static_cast<std::uint64_t>(nr >> shift);
  auto vp = static_cast<std::uint64_t>(np >> shift);
  auto vm = static_cast<std::uint64_t>(nm >> shift);
  // Whether the digits removed from vr are all zero (but the last), whether vm is exact and
  // may be taken, and an exact upper bound that may not be taken is left out.
  bool vr_zeros = (nr & mask) == 0;
  bool vm_zeros = even && (nm & mask) == 0;
  if (!even && (np & mask) == 0) --vp;
  int removed = 0;
  unsigned last = 0;
  // Removes digits while the interval still holds a shorter number: k at a time while it
  // holds one with k fewer digits (if it does at k, it does at every smaller count).
  auto remove = [&](int k) {
    const std::uint64_t p = kPowersOfTen[static_cast<std::size_t>(k)];
    while (vp / p > vm / p) {
      const std::uint64_t r = vr % p;
      const std::uint64_t below = p / 10;
      vm_zeros = vm_zeros && vm % p == 0;
      vr_zeros = vr_zeros && last == 0 && r % below == 0;
      last = static_cast<unsigned>(r / below);
      vr /= p;
      vp /= p;
      vm /= p;
      removed += k;
    }
  };
  remove(8);
  remove(4);
  remove(2);
  remove(1);
  // An exact lower bound that may be taken allows dropping its trailing zeros too.
  if (vm_zeros) {
    while (vm % 10 == 0) {
      vr_zeros = vr_zeros && last == 0;
      last = static_cast<unsigned>(vr % 10);
      vr /= 10;
      vp /= 10;
      vm /= 10;
      ++removed;
    }
  }
  if (vr_zeros && last == 5 && vr % 2 == 0) last = 4;  // an exact half rounds to even
  digits = vr + (((vr == vm && !vm_zeros) || last >= 5) ? 1 : 0);
  exponent = removed - s;
  return true;
}

// Writes the JSON number text of `value` with the fixed-notation range [lo, hi] for the power
// of ten of its first digit.
template <typename T>
char* put_float(char* p, T value, int lo, int hi) {
  if (!std::isfinite(value)) return put(p, "null");
  if (value == 0) return put(p, std::signbit(value) ? std::string_view("-0.0") : std::string_view("0.0"));
  if (std::signbit(value)) {
    *p++ = '-';
    value = -value;
  }
  char digits[48] = {};
  if constexpr (std::is_same_v<T, double>) {
    std::uint64_t d;
    int e;
    if (shortest_digits(value, d, e)) {
      const int n = static_cast<int>(put_uint(digits, d) - digits);
      return put_decimal(p, digits, n, e + n - 1, lo, hi);
    }
  }
  char buf[48];
  // Scientific without a precision gives the shortest digits that read back exactly:
  // "d.ddde+XX" or "de-XX".
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  int n = 0;
  const char* e = buf;
  for (; *e != 'e'; ++e)
    if (*e != '.') digits[n++] = *e;
  // The exponent: a sign, then two or three digits.
  int exp = 0;
  for (const char* d = e + 2; d < res.ptr; ++d) exp = exp * 10 + (*d - '0');
  if (e[1] == '-') exp = -exp;
  return put_decimal(p, digits, n, exp, lo, hi);
}

}  // namespace
}  // namespace corvanthel_base::json
