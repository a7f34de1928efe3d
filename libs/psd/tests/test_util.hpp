// Small helpers of the PSD tests: bytes from hexadecimal text, and error texts of results.
#pragma once

#include "corvanthel_psd/error.hpp"
#include "corvanthel_psd/io.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace psd_test {

using corvanthel_psd::Bytes;

// "03 61 'abc'" style: hexadecimal byte pairs, and text in single quotes taken as its bytes.
inline Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\'') {
      const std::size_t end = text.find('\'', i + 1);
      for (std::size_t k = i + 1; k < end; ++k) out.push_back(static_cast<std::uint8_t>(text[k]));
      i = end + 1;
    } else {
      out.push_back(
          static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The error text of a failed result, or "ok".
template <typename T>
std::string err(const corvanthel_psd::Result<T>& r) {
  return r ? std::string("ok") : corvanthel_psd::to_string(r.error());
}

inline std::string eof(std::uint64_t offset, std::uint64_t needed) {
  return corvanthel_psd::to_string(corvanthel_psd::PsdError::eof(offset, needed));
}

}  // namespace psd_test
