#include "corvanthel_base/read_all.hpp"

#include <cstddef>
#include <streambuf>

namespace corvanthel_base {

std::vector<std::uint8_t> read_all(std::istream& in) {
  std::vector<std::uint8_t> out;
  std::streambuf* const buf = in.rdbuf();
  if (!buf) return out;
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  for (;;) {
    const std::size_t at = out.size();
    out.resize(at + kBlock);
    const std::streamsize got =
        buf->sgetn(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(kBlock));
    const std::size_t kept = got > 0 ? static_cast<std::size_t>(got) : 0;
    out.resize(at + kept);
    if (kept < kBlock) break;
  }
  return out;
}

}  // namespace corvanthel_base
