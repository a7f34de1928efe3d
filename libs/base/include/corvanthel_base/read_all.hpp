// The rest of a stream's bytes, for the readers of whole files (fonts, stored settings).
#pragma once

#include <cstdint>
#include <istream>
#include <vector>

namespace corvanthel_base {

// Every byte from the stream's position to its end, read from its buffer in blocks: the same
// bytes as a pair of stream iterators gives, without a call per character (a font file of
// several megabytes read that way was most of an interface test's time under the sanitizers).
// Like the iterators, it leaves the stream's state flags as they were, except that a read which
// fails (a folder opened as a file, a device's error) ends it with the bad state set, as the
// stream's own reads do.
[[nodiscard]] std::vector<std::uint8_t> read_all(std::istream& in);

}  // namespace corvanthel_base
