#include "corvanthel_base/read_all.hpp"

#include <cstddef>
#include <streambuf>

namespace corvanthel_base {

std::vector<std::uint8_t> read_all(std::istream& in) {
  std::vector<std::uint8_t> out;
  std::streambuf* const buf = in.rdbuf();
  if (!buf) return out;
  // Where the stream can tell its length (a file, a string), the room for the rest is taken at
  // once, and read in one call that a file's buffer passes straight to the system: growing by
  // blocks copied a large file about twice over. One byte more, so that the read which finds the
  // end needs no more room.
  const std::streampos here = buf->pubseekoff(0, std::ios::cur, std::ios::in);
  if (here != std::streampos(-1)) {
    const std::streampos end = buf->pubseekoff(0, std::ios::end, std::ios::in);
    buf->pubseekpos(here, std::ios::in);
    if (end != std::streampos(-1) && end > here)
      out.reserve(static_cast<std::size_t>(end - here) + 1);
  }
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  for (;;) {
    const std::size_t at = out.size();
    const std::size_t want = out.capacity() > at ? out.capacity() - at : kBlock;
    out.resize(at + want);
    const std::streamsize got =
        buf->sgetn(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(want));
    const std::size_t kept = got > 0 ? static_cast<std::size_t>(got) : 0;
    out.resize(at + kept);
    if (kept < want) break;
  }
  return out;
}

}  // namespace corvanthel_base
