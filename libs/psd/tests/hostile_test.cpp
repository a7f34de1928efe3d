// Hostile inputs end with the error their reader gives them, or output cut at the expected size,
// and allocate nothing past the limits on the way.
#include "allocation_watch.hpp"
#include "corvanthel_psd/descriptor.hpp"
#include "corvanthel_psd/file.hpp"
#include "corvanthel_psd/filter_effects.hpp"
#include "corvanthel_psd/metadata.hpp"
#include "corvanthel_psd/patterns.hpp"
#include "corvanthel_psd/slices.hpp"
#include "test_util.hpp"

#include <zlib.h>

#include <functional>

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

// Height comes before width here, while the layouts given to decode_planes below list channels,
// width, height and depth.
Bytes hostile_header(std::uint16_t version, std::uint16_t channels, std::uint32_t h,
                     std::uint32_t w, std::uint16_t depth) {
  Bytes out = hex("'8BPS'");
  put_u16(out, version);
  put(out, Bytes(6, 0));
  put_u16(out, channels);
  put_u32(out, h);
  put_u32(out, w);
  put_u16(out, depth);
  put_u16(out, 3);
  return out;
}

// The largest PSB there is, with empty sections and the given image data.
Bytes largest_psb(const Bytes& image) {
  // The first eight zero bytes are two 4-byte lengths, for color mode data and image resources.
  // The second eight are the single layer section length, which is 8 bytes wide in a PSB.
  return cat({hostile_header(2, 56, 300000, 300000, 32), Bytes(8, 0), Bytes(8, 0), image});
}

// The first kilobyte of a zlib stream of zeros, which would inflate to a megabyte and more.
Bytes bomb_kilobyte() {
  const Bytes zeros(16u << 20, 0);
  uLongf n = compressBound(static_cast<uLong>(zeros.size()));
  Bytes z(n);
  compress2(z.data(), &n, zeros.data(), static_cast<uLong>(zeros.size()), 9);
  // 16 MiB of zeros deflate to roughly 16 KB, so this cuts the stream long before its end marker
  // and checksum.
  z.resize(1024);
  return z;
}

// Starts from an empty list and wraps it depth - 1 times in a list of one, so depth counts the
// innermost list too. A depth of 2 gives one list holding an empty one.
Bytes nested_lists(int depth) {
  Bytes list = hex("00000000");
  for (int i = 1; i < depth; ++i) list = cat({hex("00000001 'VlLs'"), list});
  return cat({hex("00000000 00000000 'null' 00000001 00000000 'list' 'VlLs'"), list});
}

template <typename T>
std::string outcome(const Result<T>& r) {
  return err(r);
}

}  // namespace

// Each case runs between the start and stop of the allocation watch, then both its text and its
// largest allocation are checked. Inputs built inside a lambda count towards that case's limit, so
// they have to stay small.
TEST(Hostile, EndsAsTheReaderSaysWithinTheLimits) {
  struct Case {
    std::string name;
    // Returning text lets readers with different result types share one table.
    std::function<std::string()> run;
    std::string expect;  // the error text, or "ok"
    std::size_t most;    // the largest allocation allowed
  };
  // Built before any watch starts, because making it allocates 16 MiB. The lambdas refer to it, so
  // it must outlive the cases.
  const Bytes kb = bomb_kilobyte();
  constexpr std::size_t MiB = 1u << 20;
  // The shortages follow from the header. Raw data needs 56 x 300000 x 300000 x 4 bytes and has 1;
  // the row table needs 4 bytes for each row of each channel, 67,200,000 in all, and has 2.
  const std::vector<Case> cases = {
      {"PSB of 300000 x 300000 x 56 channels at 32 bits, raw",
       [] { return outcome(PsdFile::from_bytes(largest_psb(hex("0000 01")))); },
       eof(1, 56ull * 300000 * 300000 * 4 - 1), MiB},
      {"the same with a row table",
       [] { return outcome(PsdFile::from_bytes(largest_psb(hex("0001 0000")))); },
       eof(0, 56ull * 300000 * 4 - 2), MiB},
      {"the same composited",
       [] {
         // The RGBA output alone would take 300000 x 300000 x 4 = 360,000,000,000 bytes.
         const auto f = PsdFile::from_bytes(largest_psb(hex("0002 789C")));
         return f ? outcome(f->composite_rgba8()) : outcome(f);
       },
       "limit exceeded: RGBA output exceeds MAX_DECODED_BYTES", MiB},
      {"its planes decoded",
       [] {
         // The data is empty, yet the limit error is expected, so the output size must be checked
         // before the data.
         return outcome(decode_planes(Compression::Rle, {}, {56, 300000, 300000, 32, true}));
       },
       "limit exceeded: decoded channel data exceeds MAX_DECODED_BYTES", MiB},
      {"RLE rows promising over 64 times their data",
       [] {
         // 65536 x 4096 is 256 MiB from 9192 bytes. PackBits turns 2 bytes into at most 128, a
         // factor of 64, so the rows cannot be filled.
         return outcome(decode_planes(Compression::Rle, cat({Bytes(2 * 4096, 0), Bytes(1000, 0)}),
                                      {1, 65536, 4096, 8, false}));
       },
       "decompression failed: RLE data too short for declared size", MiB},
      {"a kilobyte of zlib asked for 4 GiB",
       [&] {
         // The message goes on to give byte counts, so only its beginning is compared and the rest
         // is folded into one word.
         const std::string e = outcome(zip_decompress(kb, 4ull << 30));
         return e.starts_with("decompression failed: zlib stream produced ") ? std::string("short")
                                                                             : e;
       },
       "short", 4 * MiB},
      {"a kilobyte of zlib asked for 1000 bytes",
       [&] {
         // Output stops at the size asked for, so the missing end of the stream does not matter
         // here.
         auto out = zip_decompress(kb, 1000);
         return out && out->size() == 1000 ? std::string("ok") : outcome(out);
       },
       "ok", 2 * MiB},
      {"a kilobyte of zlib as the merged image of a 4 GiB file",
       [&] {
         Bytes file = cat(
             {hostile_header(2, 1, 65536, 65536, 8), Bytes(8, 0), Bytes(8, 0), hex("0002"), kb});
         const std::string e = outcome(PsdFile::from_bytes(file));
         return e.starts_with("decompression failed: zlib stream produced ") ? std::string("short")
                                                                             : e;
       },
       "short", 2 * MiB},
      {"1,000,000 descriptor items in 100 bytes",
       [] {
         // The item count sits at offset 12, leaving 84 of the 100 bytes. The expected shortage
         // charges 10 bytes for each promised item, so the count is refused before room is made
         // for it.
         Bytes d = hex("00000000 00000000 'null' 000F4240");
         d.resize(100, 0);
         return outcome(Descriptor::from_bytes(d));
       },
       eof(16, 10000000 - 84), MiB},
      {"lists nested 65 deep", [] { return outcome(Descriptor::from_bytes(nested_lists(65))); },
       "limit exceeded: descriptor nesting too deep", MiB},
      {"a UTF-16 count of 2^31",
       [] {
         // 2^31 units of 2 bytes need 2^32 bytes, and 4 follow the count.
         const Bytes b = hex("80000000 0041 0042");
         Reader r(b);
         return outcome(read_unicode_units(r));
       },
       eof(4, (1ull << 32) - 4), MiB},
      {"65 channels in a layer",
       [] {
         // All 65 channel entries of 6 bytes are present, with 100 bytes to spare, so the limit is
         // what ends the read and not a lack of data.
         Bytes body = hex("0001 00000000 00000000 00000001 00000001 0041");
         for (int i = 0; i < 65; ++i) put(body, hex("0000 00000000"));
         body.resize(body.size() + 100, 0);
         return outcome(LayerInfo::read_body(body, false));
       },
       "limit exceeded: too many channels in layer", MiB},
      {"32767 records in a tiny body",
       [] {
         // The check charges 34 bytes for each record: 34 x 32767 - 64 = 1,114,014 bytes are
         // lacking after the count.
         return outcome(LayerInfo::read_body(cat({hex("7FFF"), Bytes(64, 0)}), false));
       },
       eof(2, 34 * 32767 - 64), MiB},
      {"a 30000 x 30000 pattern of ten PackBits bytes",
       [] {
         Bytes rec = hex("00000001 00000001 0000 0000 00000000 00 00000003");
         Bytes list = hex("00000000 00000000 00007530 00007530 00000001 00000001");
         // 23 is the size of the fields appended next (4 + 16 + 2 + 1) and 10 that of the data.
         // The two must stay in step, or the channel would end in the wrong place.
         put_u32(list, 23 + 10);
         put(list, hex("00000008 00000000 00000000 00007530 00007530 0008 01"));
         put(list, Bytes(10, 0));
         put_u32(rec, static_cast<std::uint32_t>(list.size()));
         put(rec, list);
         Reader r(rec);
         return outcome(read_pattern(r));
       },
       "limit exceeded: pattern channel exceeds its input-derived size limit", MiB},
      {"a filter-effects plane of 300000 x 300000 from two bytes",
       [] {
         // At 8 bits this would be 90,000,000,000 bytes.
         return outcome(EffectsPlane{hex("FF 00"), Compression::Rle}.decode(300000, 300000, 8));
       },
       "invalid data: filter effects: plane larger than its data can hold", MiB},
      {"4 billion metadata items in 8 bytes",
       [] { return outcome(parse_shmd(hex("FFFFFFFF 00000000"))); }, eof(4, 16ull * 0xFFFFFFFF - 4),
       MiB},
      {"4 billion slices in 40 bytes",
       [] {
         // The slice count is the last field, 4,294,967,295, with only 40 bytes behind it.
         Bytes s = hex("00000006 00000000 00000000 00000000 00000000 00000000 FFFFFFFF");
         s.resize(s.size() + 40, 0);
         return outcome(SlicesResource::from_bytes(s));
       },
       "invalid data: slice count exceeds the resource size", MiB},
  };
  // The watch sees a legitimate large decode.
  start_allocation_watch();
  EXPECT_EQ(
      decode_planes(Compression::Zip, zip_compress(Bytes(8 * MiB, 1)), {1, 8 * MiB, 1, 8, false})
          ->size(),
      8 * MiB);
  // Without this check, a watch that recorded nothing would let every upper bound below pass.
  EXPECT_GE(stop_allocation_watch(), 8 * MiB);
  for (const Case& c : cases) {
    start_allocation_watch();
    const std::string got = c.run();
    // The watch stops before the expectations, so that allocations made by the test framework are
    // not charged to the case.
    const std::size_t most = stop_allocation_watch();
    EXPECT_EQ(got, c.expect) << c.name;
    EXPECT_LE(most, c.most) << c.name;
  }
}
