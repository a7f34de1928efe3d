// Small files that declare huge sensor planes: every decoder refuses them with its usual error
// and without allocating anything of the size the file declares, since the file holds far too
// few bytes to fill such a plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocation_watch.hpp"
#include "corvanthel_raw/raw.hpp"
#include "hostile_writer.hpp"

namespace hostile_test {

namespace {

using corvanthel_raw::RawError;
using namespace corvanthel_raw::testing::hostile;

// Kept as std::size_t, the type that the allocation sizes are compared in; the bound of 4 * kMiB
// used below is 4,194,304 bytes.
constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(HostilePlanes, SmallFilesDeclaringHugePlanesAreRefusedBeforeTheyAllocateThem) {
  const auto m = [](std::string t) { return RawError::malformed(std::move(t)); };
  // A well-formed 64 × 64 frame of 4096 samples. Used as it stands, its frame is too small for the
  // strip or tile; passed through declaring(), only the frame's size changes, so the frame fits
  // and the data run out instead.
  const std::vector<std::uint8_t> small = stream_of(64);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    RawError error;
  };
  // In hostile_tiff the arguments are bits, compression (1 uncompressed, 7 lossless JPEG) and tile
  // side, 0 meaning one strip. With tiles of 256 the plane is 118 across, so 13,924 segments share
  // one blob, and their offsets and counts alone take 111,392 bytes.
  const std::vector<Case> cases = {
      {"DNG, one 16-bit strip", hostile_tiff(16, 1, 0, std::vector<std::uint8_t>(8192, 9)),
       m("uncompressed raw data is truncated")},
      {"DNG, one 12-bit packed strip", hostile_tiff(12, 1, 0, std::vector<std::uint8_t>(8192, 9)),
       m("uncompressed raw data is truncated")},
      {"DNG, one 8-bit strip", hostile_tiff(8, 1, 0, std::vector<std::uint8_t>(8192, 9)),
       m("uncompressed raw data is truncated")},
      {"DNG, 16-bit tiles", hostile_tiff(16, 1, 256, std::vector<std::uint8_t>(8192, 9)),
       m("uncompressed raw data is truncated")},
      {"DNG, one lossless JPEG strip of a small frame", hostile_tiff(12, 7, 0, small),
       m("lossless JPEG tile is smaller than its tile")},
      {"DNG, one lossless JPEG strip declaring the whole frame",
       hostile_tiff(12, 7, 0, declaring(small, kSide, kSide)),
       m("lossless JPEG data is truncated")},
      {"DNG, lossless JPEG tiles of a small frame", hostile_tiff(12, 7, 256, small),
       m("lossless JPEG tile is smaller than its tile")},
      {"DNG, lossless JPEG tiles declaring whole tiles",
       hostile_tiff(12, 7, 256, declaring(small, 256, 256)), m("lossless JPEG data is truncated")},
      {"NEF, one 16-bit strip",
       hostile_tiff(16, 1, 0, std::vector<std::uint8_t>(8192, 9), "NIKON CORPORATION"),
       m("uncompressed raw data is truncated")},
      {"PEF, one 14-bit packed strip",
       hostile_tiff(14, 1, 0, std::vector<std::uint8_t>(8192, 9), "PENTAX"),
       m("uncompressed raw data is truncated")},
      {"ORF, one 16-bit strip running past the end", hostile_orf(),
       m("raw data lies outside the file")},
      {"CR2, a frame declaring the whole sensor", hostile_cr2(),
       m("lossless JPEG data is truncated")},
      {"RW2, sensor tags declaring the whole sensor", hostile_rw2(),
       m("RW2 raw data is truncated")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the allocation bound meaningful: a large input could justify large buffers. The limit
    // leaves room for the tiled files' offset tables.
    ASSERT_LT(c.bytes.size(), 256 * 1024u);
    // The watch encloses the decode call alone, so building the cases and the trace does not
    // count. No assertion stands between start and stop, because an early return would leave the
    // watch running.
    raw_test::start_allocation_watch();
    const auto sensor = corvanthel_raw::decode(c.bytes, corvanthel_raw::kImportLimits);
    const std::size_t largest = raw_test::stop_allocation_watch();
    // Must stop the test here on a success, since the next line reads error().
    ASSERT_FALSE(sensor.has_value());
    EXPECT_EQ(sensor.error(), c.error);
    // Nothing larger than a few times the file: a plane of the declared size is 1.8 GB.
    EXPECT_LT(largest, 4 * kMiB) << largest;
  }
}

}  // namespace

}  // namespace hostile_test
