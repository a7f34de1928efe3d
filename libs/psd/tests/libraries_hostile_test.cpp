// Hostile brush, style and gradient libraries and hostile data for the byte-order transcoder end
// with the readers' error or note, within small allocations.
#include "abr_builder.hpp"
#include "allocation_watch.hpp"
#include "corvanthel_psd/abr.hpp"
#include "corvanthel_psd/asl.hpp"
#include "corvanthel_psd/grd.hpp"
#include "corvanthel_psd/transcode.hpp"
#include "test_util.hpp"

#include <functional>

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

// Turns the differing result types of the three library parsers into one string, so that all cases
// fit the same table.
template <typename T>
std::string library_outcome(const Result<T>& r) {
  return err(r);
}

// The notes of a conversion to little-endian order, or its error.
std::string notes(const Bytes& blocks) {
  // A damaged block is normally dropped with a note while the conversion goes on; damage to the
  // block framing itself fails the whole call. Both end up as text here.
  const auto r = tiff::transcode_blocks(blocks, false, false, true);
  if (!r) return err(r);
  std::string out;
  // The notes are joined without a separator, so a second, unexpected note would break the
  // comparison.
  for (const std::string& n : r->notes) out += n;
  return out;
}

// The array type admits only four-letter keys, the fifth element being the terminating zero, which
// is not copied. No padding follows the payload.
Bytes block(const char (&key)[5], const Bytes& payload) {
  Bytes out = cat({hex("'8BIM'"), Bytes(key, key + 4)});
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  put(out, payload);
  return out;
}

// A versioned descriptor of `depth` objects, each the one item of the one above.
Bytes nested(int depth) {
  // The innermost object has no items and takes 18 bytes. Each level around it adds 30, and the
  // version is written once in front, so nested(100) is 4 + 18 + 99 * 30 = 2992 bytes.
  Bytes inner = hex("00000001 0000 00000000 'null' 00000000");
  for (int i = 1; i < depth; ++i)
    inner = cat({hex("00000001 0000 00000000 'null' 00000001 00000000 'Itm ' 'Objc'"), inner});
  return cat({hex("00000010"), inner});
}

TEST(Hostile, LibrariesAndTranscoderEndWithinTheLimits) {
  using namespace abr_build;
  struct Case {
    std::string name;
    std::function<std::string()> run;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"ABR claiming 65535 brushes", [] { return library_outcome(abr::parse(hex("0001 FFFF"))); },
       "invalid data: the brush file holds no readable brushes (file ends after 0 of 65535 "
       "brushes)"},
      {"ABR sample 8193 pixels wide",
       [] {
         // One pixel over the edge limit of 8192. The tip is skipped with a note, and as it was
         // the only one the whole file fails.
         return library_outcome(
             abr::parse(sectioned(6, 1, {section("samp", tip(1, "w", body(8193, 1, 8, {})))})));
       },
       "invalid data: the brush file holds no readable brushes (sampled tip 1: limit exceeded: "
       "brush sample larger than MAX_EDGE; skipped)"},
      {"five 16-bit 8192 x 8192 samples",
       [] {
         // Each sample claims 8192 * 8192 * 2 bytes, 128 MiB, so the total must be refused from
         // the sizes alone.
         Bytes samp;
         for (int i = 0; i < 5; ++i) put(samp, tip(2, "big", body(8192, 8192, 16, {}, true)));
         return library_outcome(abr::parse(sectioned(6, 2, {section("samp", samp)})));
       },
       "limit exceeded: abr samples exceed MAX_TOTAL_BYTES"},
      {"ASL claiming 4 million styles",
       [] {
         return library_outcome(asl::parse(hex("0002 '8BSL' 0003 00000000 003D0900 00000000")));
       },
       "invalid data: ASL: 4000000 styles can't fit in the file"},
      {"GRD list claiming 4 million gradients",
       [] {
         // The input ends right after the item count, at offset 44. Each item needs at least 4
         // bytes, so 4000000 items ask for 16000000.
         return library_outcome(grd::parse(hex(
             "'8BGR' 0005 00000010 00000001 0000 00000000 'null' 00000001 00000000 'GrdL' 'VlLs' "
             "003D0900")));
       },
       "unexpected end of data at offset 44 (needed 16000000 more bytes)"},
      {"3 layers over 100 bytes",
       [] {
         // Three records of at least 34 bytes need 102; 100 follow the count.
         return notes(block("Layr", cat({hex("0003"), Bytes(100, 0)})));
       },
       "Layr block (102 bytes) dropped: " + eof(2, 2)},
      {"descriptor of 1000 items over 50 bytes",
       [] {
         // The item count ends at offset 26. At 10 bytes or more each, 1000 items need 10000, of
         // which 50 are there.
         return notes(block(
             "lfx2",
             cat({hex("00000000 00000010 00000001 0000 00000000 'null' 000003E8"), Bytes(50, 0)})));
       },
       "lfx2 block (76 bytes) dropped: " + eof(26, 9950)},
      {"metadata claiming 4 million items",
       [] { return notes(block("shmd", hex("003D0900 00000000"))); },
       "shmd block (8 bytes) dropped: " + eof(4, 64000000 - 4)},
      {"descriptors nested 100 levels in a block",
       [] {
         return notes(block("lfx2", cat({hex("00000000"), nested(100)})));
       },
       fmt::format("lfx2 block ({} bytes) dropped: limit exceeded: descriptor nesting too deep",
                   4 + nested(100).size())},
      {"annotation length shorter than its own field",
       [] { return notes(block("Anno", hex("0002 0001 00000001 00000003 00000000"))); },
       "Anno block (16 bytes) dropped: invalid data: length shorter than its own field"},
      {"block length past the end", [] { return notes(hex("'8BIM' 'lyid' 7FFFFFFF 00000000")); },
       eof(12, 0x7FFFFFFF - 4)},
  };
  for (const Case& c : cases) {
    // The watch covers only the run, including the building of its input, and ends before the
    // checks, whose messages allocate too.
    start_allocation_watch();
    const std::string got = c.run();
    const std::size_t most = stop_allocation_watch();
    EXPECT_EQ(got, c.expect) << c.name;
    // The bound is 4 MiB. Reserving even four bytes for each of 4 million claimed entries would
    // exceed it.
    EXPECT_LE(most, 4u << 20) << c.name;
  }
}

}  // namespace
