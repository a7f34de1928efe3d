#include "corvanthel_base/read_all.hpp"

#include <cstddef>
#include <cstdint>
#include <ios>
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
    // A length no buffer can hold (a folder's end offset on some file systems is the largest
    // offset there is) is taken as unknown: the bytes that are there are read in blocks.
    if (end != std::streampos(-1) && end > here) {
      const auto rest = static_cast<std::uintmax_t>(end - here);
      if (rest < out.max_size()) out.reserve(static_cast<std::size_t>(rest) + 1);
    }
  }
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  for (;;) {
    const std::size_t at = out.size();
    const std::size_t want = out.capacity() > at ? out.capacity() - at : kBlock;
    out.resize(at + want);
    std::streamsize got = 0;
    try {
      got =
          buf->sgetn(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(want));
    } catch (const std::ios_base::failure&) {
      // A file's buffer reports a failing read (a folder's, for one) by throwing, as a stream's
      // own reads report it by the bad state.
      out.resize(at);
      in.setstate(std::ios::badbit);
      break;
    }
    const std::size_t kept = got > 0 ? static_cast<std::size_t>(got) : 0;
    out.resize(at + kept);
    if (kept < want) break;
  }
  return out;
}

}  // namespace corvanthel_base
