// The lossless JPEG decoder against streams the tests' own encoder writes: every predictor,
// component count, precision, point transform and restart layout round trip exactly; hand-made
// differences give hand-computed samples; and every refusal has its text.
#include "corvanthel_raw/ljpeg.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ljpeg_writer.hpp"

namespace {

using corvanthel_raw::RawError;
using corvanthel_raw::testing::LjpegStream;
using corvanthel_raw::testing::LjpegTable;
namespace ljpeg = corvanthel_raw::ljpeg;

// A scene of smooth gradients, edges and noise, below 2^bits and a multiple of 2^shift.
std::vector<std::uint16_t> scene(std::uint32_t w, std::uint32_t h, std::uint32_t c,
                                 std::uint32_t bits, std::uint32_t shift, std::uint32_t seed) {
  std::vector<std::uint16_t> out;
  // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same scene on every run and a
  // failure can be repeated.
  std::uint32_t state = seed * 2654435761u + 1;
  // The largest sample, 65535 for 16 bits and 3 for 2 bits. Every step below keeps v between 0 and
  // top, which also makes the final cast to 16 bits lossless.
  const std::uint32_t top = (1u << bits) - 1;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t k = 0; k < c; ++k) {
        // One step of a linear congruential generator per sample. Its low bits repeat after short
        // periods, so the lines below take their randomness from higher bits.
        state = state * 1664525u + 1013904223u;
        std::uint32_t v = (x * 37 + y * 11 + k * 1000) % (top + 1);
        // Inverts whole blocks of 5 × 3 pixels, one block in four along each row of blocks, which
        // gives large differences of both signs: with 12 bits a value of 37 becomes 4058.
        if ((x / 5 + y / 3) % 4 == 0) v = top - v;       // edges
        // Happens when the top four bits are all zero, for about one sample in 16.
        if ((state >> 28) == 0) v = (state >> 8) & top;  // spikes
        // Adds 0 to 7 and clamps, since a plain sum could pass top and no longer fit the
        // precision.
        v = std::min(top, v + ((state >> 20) & 7));      // noise
        // Clears the low bits that a point transform drops: with shift 2, 1003 becomes 1000.
        // Without this the encoder's right shift would lose them and no round trip could be exact.
        out.push_back(static_cast<std::uint16_t>(v >> shift << shift));
      }
  return out;
}

TEST(Ljpeg, EveryPredictorComponentCountAndRestartLayoutRoundTrips) {
  struct Shape {
    // restart_rows counts rows, while the stream's interval counts pixels; 0 means no restarts.
    std::uint32_t w, h, c, bits, shift, restart_rows;
  };
  // The 1 × 1 shape has nothing but the initial prediction, 2^(2 − 0 − 1) = 2. The 5 × 7 shape
  // restarts on every row, so no row may look at the one above. The 3 × 64 shape restarts every 5
  // rows, which takes 12 markers and so makes their numbers wrap from D7 back to D0.
  const Shape shapes[] = {{17, 9, 1, 16, 0, 0}, {8, 12, 2, 12, 0, 2}, {5, 7, 3, 8, 2, 1},
                          {33, 4, 4, 14, 1, 3}, {1, 1, 1, 2, 0, 0},   {3, 64, 1, 10, 0, 5}};
  std::uint32_t seed = 0;
  for (const Shape& sh : shapes)
    for (std::uint32_t predictor = 1; predictor <= 7; ++predictor) {
      LjpegStream s;
      s.width = sh.w, s.height = sh.h, s.components = sh.c, s.precision = sh.bits;
      s.predictor = predictor, s.point_transform = sh.shift;
      // Multiplying by the width keeps the interval at whole rows, which the decoder insists on: 5
      // rows of 3 pixels give 15. A product of 0 makes the header leave out the DRI segment.
      s.restart_interval = sh.restart_rows * sh.w;
      // The seed moves on with each round, so the 42 combinations of shape and predictor each get
      // noise of their own.
      const std::vector<std::uint16_t> samples = scene(sh.w, sh.h, sh.c, sh.bits, sh.shift, ++seed);
      // The second argument is the most samples the caller accepts. Passing the exact count also
      // checks that a frame right at the limit is let through.
      const auto image =
          ljpeg::decode(corvanthel_raw::testing::encode_ljpeg(s, samples), samples.size());
      // An assertion rather than an expectation, because the lines below dereference image.
      ASSERT_TRUE(image.has_value()) << image.error() << " predictor " << predictor;
      EXPECT_EQ(image->width, sh.w);
      EXPECT_EQ(image->height, sh.h);
      EXPECT_EQ(image->components, sh.c);
      EXPECT_EQ(image->precision, sh.bits);
      EXPECT_EQ(image->samples, samples)
          << sh.w << "x" << sh.h << "x" << sh.c << " predictor " << predictor;
    }
}

// Both streams carry the same 96 values in the same order: in a row, pixel 3 of component 1 is
// value 3 × 2 + 1 = 7. Only the predictions differ, as with two components the left neighbour lies
// two values back, so the coded data differ while the decoded rows must not.
TEST(Ljpeg, TwoComponentsOfHalfWidthReadAsOneOfFullWidth) {
  const std::vector<std::uint16_t> samples = scene(16, 6, 1, 12, 0, 5);
  LjpegStream one;
  one.width = 16, one.height = 6, one.precision = 12, one.predictor = 1;
  // Copied before the change, so that height, precision and predictor stay equal. Width times
  // components must remain 16, or the rows would no longer line up.
  LjpegStream two = one;
  two.width = 8, two.components = 2;
  const auto a = ljpeg::decode(corvanthel_raw::testing::encode_ljpeg(one, samples), 96);
  const auto b = ljpeg::decode(corvanthel_raw::testing::encode_ljpeg(two, samples), 96);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->samples, b->samples);
  EXPECT_EQ(b->samples, samples);
}

// The samples of one component, `w` wide, decoded from the differences `diffs`.
std::vector<std::uint16_t> from_differences(std::uint32_t w, std::uint32_t h, std::uint32_t p,
                                            std::uint32_t predictor, std::uint32_t pt,
                                            const std::vector<std::int32_t>& diffs) {
  // The caller must give w × h differences in row order, as nothing here checks their number. The
  // stream ends with its last padded byte, without an EOI marker.
  LjpegStream s;
  s.width = w, s.height = h, s.precision = p, s.predictor = predictor, s.point_transform = pt;
  const auto image = ljpeg::decode(corvanthel_raw::testing::ljpeg_of_differences(s, diffs), w * h);
  // EXPECT is needed because ASSERT can only be used in functions that return void. After a
  // failure the empty vector returned below keeps the caller from reading a missing image.
  EXPECT_TRUE(image.has_value()) << image.error();
  return image ? image->samples : std::vector<std::uint16_t>{};
}

// Round trips alone would miss a prediction rule that encoder and decoder got wrong in the same
// way, so these cases bypass the encoder's prediction. In the first, P = 12 and Pt = 3 give 2^8 =
// 256, which is 2048 after the shift.
TEST(Ljpeg, PredictionsFromHandMadeDifferences) {
  // Zero differences give 2^(P − Pt − 1) everywhere, shifted left by Pt at the end.
  EXPECT_EQ(from_differences(4, 1, 12, 1, 3, {0, 0, 0, 0}),
            (std::vector<std::uint16_t>(4, std::uint16_t{(1 << 8) << 3})));
  // Predictor 6 with Ra < Rc: 3 + ((5 − 10) >> 1) = 3 − 3 = 0, the half rounded down.
  // Row 0: 128 − 118 = 10, then 3; row 1: 5 from the 10 above, then 0 + 7.
  EXPECT_EQ(from_differences(2, 2, 8, 6, 0, {-118, -7, -5, 7}),
            (std::vector<std::uint16_t>{10, 3, 5, 7}));
  // Predictor 5: Ra + ((Rb − Rc) >> 1) = 5 + ((3 − 10) >> 1) = 5 − 4 = 1.
  EXPECT_EQ(from_differences(2, 2, 8, 5, 0, {-118, -7, -5, 1}),
            (std::vector<std::uint16_t>{10, 3, 5, 2}));
  // Category 16 is exactly 32768: after 0 it gives 32768, after 40000 it wraps to 7232.
  EXPECT_EQ(from_differences(3, 1, 16, 1, 0, {-32768, 7232, -32768}),
            (std::vector<std::uint16_t>{0, 7232, 40000}));
  // The first sample is 32768 − 32768 = 0. A difference of +32768 is equal to −32768 modulo 65536,
  // so it is also written as category 16 with no extra bits, and 0 becomes 32768.
  EXPECT_EQ(from_differences(2, 1, 16, 1, 0, {-32768, 32768}),
            (std::vector<std::uint16_t>{0, 32768}));
  // Categories 14 to 16 have codes of 14 to 16 bits, decoded through the slow path.
  EXPECT_EQ(from_differences(4, 1, 16, 1, 0, {-32768 + 5000, 16000, -20000, 30000}),
            (std::vector<std::uint16_t>{5000, 21000, 1000, 31000}));
}

// Copies by iterator, so zero bytes inside the string survive. A literal that contains them has to
// be made into a std::string with an explicit length, or it would end at the first zero.
std::vector<std::uint8_t> stream(const std::string& s) { return {s.begin(), s.end()}; }

// A stream of the default 4 × 2 frame of one 8-bit component, its header parts replaceable.
std::vector<std::uint8_t> good(std::uint32_t restart_rows = 0) {
  // Every sample is 100, so the first difference is 100 − 128 = −28 and the other seven are 0.
  // With restart_rows at 0 no DRI segment is written.
  LjpegStream s;
  s.width = 4, s.height = 2, s.precision = 8, s.restart_interval = restart_rows * 4;
  return corvanthel_raw::testing::encode_ljpeg(s, std::vector<std::uint16_t>(8, 100));
}

// The cases build up from an empty stream to a full header plus scan data. What comes before the
// defect has to be well formed, or an earlier check would answer with a different text.
TEST(Ljpeg, RefusalsWithTheirTexts) {
  const std::string soi = "\xFF\xD8";
  // The length 0x14 is 20: 2 for itself, 1 for the slot, 16 counts and 1 symbol. The counts begin
  // 0, 1, so symbol 0 gets the two-bit code 00, and a zero byte decodes as four differences of 0.
  const std::string dht = std::string("\xFF\xC4\x00\x14\x00", 5) + std::string("\x00\x01", 2) +
                          std::string(14, '\0') + std::string("\x00", 1);  // one code, symbol 0
  // Height comes before width, as in the segment itself, while the error texts print width first:
  // sof(8, 0, 4, 1) is reported as 4x0.
  const auto sof = [](std::uint8_t p, std::uint16_t y, std::uint16_t x, std::uint8_t nf,
                      std::uint8_t sampling = 0x11) {
    std::string s = "\xFF\xC3";
    // Two length bytes, one of precision, four of size and one component count make 8, plus 3 per
    // component. The length is right even for five components, so that case is refused for its
    // count and not for a short segment.
    const std::size_t len = 8 + 3 * std::size_t{nf};
    s += static_cast<char>(len >> 8), s += static_cast<char>(len);
    s += static_cast<char>(p), s += static_cast<char>(y >> 8), s += static_cast<char>(y);
    s += static_cast<char>(x >> 8), s += static_cast<char>(x), s += static_cast<char>(nf);
    for (std::uint8_t c = 0; c < nf; ++c)
      s += static_cast<char>(c + 1), s += static_cast<char>(sampling), s += '\0';
    return s;
  };
  // Ss holds the predictor and Al the point transform. The high four bits of the table byte choose
  // the slot, so 0x10 asks for slot 1 and 64 for slot 4, neither of which dht fills.
  const auto sos = [](std::uint8_t ss, std::uint8_t al, std::uint8_t table = 0,
                      std::uint8_t id = 1) {
    return std::string("\xFF\xDA\x00\x08\x01", 5) + static_cast<char>(id) +
           static_cast<char>(table) + static_cast<char>(ss) + '\0' + static_cast<char>(al);
  };
  // A complete header up to the scan, for 4 × 2 = 8 samples of 8 bits using the table in slot 0.
  const std::string frame = soi + dht + sof(8, 2, 4, 1);
  // The kind of error is compared as well as its text: m stands for broken data, u for forms of
  // JPEG that the decoder does not handle, such as DCT coding or subsampling.
  const auto m = [](std::string t) { return RawError::malformed(std::move(t)); };
  const auto u = [](std::string t) { return RawError::unsupported(std::move(t)); };
  // Many cases turn on one length or count. A segment length of 1 cannot even cover its own two
  // bytes; a length of 9 promises 7 bytes where 3 follow; three codes of one bit overflow because
  // only 0 and 1 exist.
  std::vector<std::pair<std::vector<std::uint8_t>, RawError>> cases = {
      {stream(""), m("lossless JPEG: missing SOI")},
      {stream("\xFF\xD9"), m("lossless JPEG: missing SOI")},
      {stream(soi), m("lossless JPEG: expected a marker")},
      {stream(soi + "\x12"), m("lossless JPEG: expected a marker")},
      {stream(soi + "\xFF\xFF\xFF"), m("truncated lossless JPEG")},
      {stream(soi + "\xFF\xD0\xFF\x01\xFF\xD9"), m("lossless JPEG: no scan")},
      {stream(soi + "\xFF\xE0\x00"), m("truncated lossless JPEG")},
      {stream(soi + std::string("\xFF\xE0\x00\x01", 4)), m("lossless JPEG: bad segment length")},
      {stream(soi + std::string("\xFF\xE0\x00\x09", 4) + "abc"),
       m("truncated lossless JPEG segment")},
      {stream(soi + std::string("\xFF\xFE\x00\x04xy", 6)), m("lossless JPEG: expected a marker")},
      {stream(soi + std::string("\xFF\xC3\x00\x07\x08\x00\x02\x00\x04", 9)), m("short SOF3")},
      {stream(soi + sof(1, 2, 4, 1)), m("unsupported SOF3 (1-bit, 4x2, 1 components)")},
      {stream(soi + sof(17, 2, 4, 1)), m("unsupported SOF3 (17-bit, 4x2, 1 components)")},
      {stream(soi + sof(8, 0, 4, 1)), m("unsupported SOF3 (8-bit, 4x0, 1 components)")},
      {stream(soi + sof(8, 2, 0, 1)), m("unsupported SOF3 (8-bit, 0x2, 1 components)")},
      {stream(soi + sof(8, 2, 4, 5)), m("unsupported SOF3 (8-bit, 4x2, 5 components)")},
      {stream(soi + sof(8, 2, 4, 1, 0x21)), u("lossless JPEG with subsampled components")},
      {stream(soi + std::string("\xFF\xC4\x00\x0A\x00", 5) + "1234567"), m("short DHT")},
      {stream(soi + std::string("\xFF\xC4\x00\x13\x00\x05", 6) + std::string(15, '\0')),
       m("short DHT")},
      {stream(soi + std::string("\xFF\xC4\x00\x13\x00", 5) + std::string(16, '\0')),
       m("bad Huffman table")},
      {stream(soi + std::string("\xFF\xC4\x00\x16\x00\x03", 6) + std::string(15, '\0') + "abc"),
       m("Huffman code overflow")},
      {stream(soi + std::string("\xFF\xC0\x00\x02", 4)), u("lossy (DCT) JPEG compressed raw data")},
      {stream(soi + std::string("\xFF\xC2\x00\x02", 4)), u("lossy (DCT) JPEG compressed raw data")},
      {stream(soi + std::string("\xFF\xC9\x00\x02", 4)),
       u("hierarchical or arithmetic-coded JPEG")},
      {stream(soi + std::string("\xFF\xC7\x00\x02", 4)),
       u("hierarchical or arithmetic-coded JPEG")},
      {stream(soi + dht + sos(1, 0)), m("lossless JPEG: SOS before SOF3")},
      {stream(frame + std::string("\xFF\xDA\x00\x02", 4)), m("short SOS")},
      {stream(frame + std::string("\xFF\xDA\x00\x08\x02\x01\x00\x01\x00\x00", 10)),
       u("lossless JPEG with non-interleaved scans")},
      {stream(frame + sos(1, 0, 0, 2)), u("lossless JPEG scan component order")},
      {stream(frame + sos(1, 0, 0x10)), m("missing Huffman table")},
      {stream(frame + sos(1, 0, 64)), m("missing Huffman table")},
      {stream(frame + sos(0, 0)), m("lossless JPEG predictor 0")},
      {stream(frame + sos(8, 0)), m("lossless JPEG predictor 8")},
      {stream(frame + sos(1, 8)), m("lossless JPEG point transform")},
      {stream(frame + std::string("\xFF\xDD\x00\x03\x00", 5) + sos(1, 0)),
       m("truncated lossless JPEG")},
  };
  // A scan of 8 samples needs at least half a byte of data.
  cases.push_back({stream(frame + sos(1, 0)), m("lossless JPEG data is truncated")});
  // Restarts every three pixels on rows four wide.
  cases.push_back({stream(frame + std::string("\xFF\xDD\x00\x04\x00\x03", 6) + sos(1, 0) +
                          std::string(2, '\0')),
                   u("lossless JPEG restart interval that is not whole rows")});
  // Restarts every row: the marker is missing, or FF 00 stands where it should.
  cases.push_back({stream(frame + std::string("\xFF\xDD\x00\x04\x00\x04", 6) + sos(1, 0) +
                          std::string(2, '\0')),
                   m("missing restart marker")});
  // The first row uses up one of the ten zero bytes, four codes of two bits. The search for the
  // marker then meets FF 00 ahead of the real FF D0 and has to refuse it there.
  cases.push_back({stream(frame + std::string("\xFF\xDD\x00\x04\x00\x04", 6) + sos(1, 0) +
                          std::string(10, '\0') + std::string("\xFF\x00\xFF\xD0", 4)),
                   m("expected a restart marker")});
  // A code of the table of one 1-bit code (symbol 0): a 1 bit matches nothing.
  cases.push_back({stream(frame + sos(1, 0) + "\x7F"), m("bad Huffman code")});
  for (const auto& [bytes, error] : cases) {
    // The limit of 1000 is far above the samples of these frames, at most 40, so it cannot be what
    // refuses them.
    const auto r = ljpeg::decode(bytes, 1000);
    ASSERT_FALSE(r.has_value()) << error;
    EXPECT_EQ(r.error(), error);
  }
  // The stream is valid and holds 8 samples, one more than allowed, so the limit is the only
  // ground for refusal.
  const auto limits = ljpeg::decode(good(), 7);
  ASSERT_FALSE(limits.has_value());
  EXPECT_EQ(limits.error(), RawError::limits("lossless JPEG frame 4x2x1"));
}

TEST(Ljpeg, TablesEmptyOrSkippedAndCategoriesBeyondSixteen) {
  // An empty DHT segment, a table for slot 5 and a COM segment are passed over.
  std::vector<std::uint8_t> bytes = good();
  // The first DHT has length 2 and thus no payload. The second has slot byte 5, 16 counts and one
  // symbol, and the comment segment's length of 4 covers itself and two letters.
  const std::string extra = std::string("\xFF\xC4\x00\x02", 4) +
                            std::string("\xFF\xC4\x00\x14\x05\x00\x01", 7) + std::string(15, '\0') +
                            std::string("\xFF\xFE\x00\x04hi", 6);
  // Goes in right behind the two SOI bytes, ahead of the real table, so the decoder must get past
  // all three segments before it reaches anything it needs.
  bytes.insert(bytes.begin() + 2, extra.begin(), extra.end());
  const auto image = ljpeg::decode(bytes, 8);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->samples, std::vector<std::uint16_t>(8, 100));
  // A table whose only symbol is category 17.
  LjpegStream s;
  s.width = 2, s.height = 1, s.precision = 8;
  // One code of one bit, 0, stands for symbol 17. Differences modulo 65536 need no category above
  // 16, so the table can be read but its symbol cannot be used.
  s.table = LjpegTable{{1}, {17}};
  // An empty list yields the header alone, because put_difference has no way to write category 17;
  // the data byte is added by hand.
  std::vector<std::uint8_t> zeros = corvanthel_raw::testing::ljpeg_of_differences(s, {});
  zeros.push_back(0);  // the 1-bit code of category 17
  const auto r = ljpeg::decode(zeros, 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), RawError::malformed("bad difference category"));
}

// An interval of 12 pixels is two rows of 6, so markers stand before rows 2, 4 and 6. Predictor 4
// uses the row above, which makes a missed reset visible: after a marker the first sample is
// predicted as 2^11 = 2048 and the rest of that row from the left.
TEST(Ljpeg, RestartsResetThePredictionAndSkipGarbageBeforeTheirMarkers) {
  const std::vector<std::uint16_t> samples = scene(6, 8, 1, 12, 0, 9);
  LjpegStream s;
  s.width = 6, s.height = 8, s.precision = 12, s.predictor = 4, s.restart_interval = 12;
  std::vector<std::uint8_t> bytes = corvanthel_raw::testing::encode_ljpeg(s, samples);
  // Garbage bytes before every restart marker are skipped.
  std::vector<std::uint8_t> noisy;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Finds true markers only, since the encoder puts a 0 after every FF in its coded data. The
    // inserted 0x12 is a stray byte, and the two FF bytes run into the marker's own FF as fill.
    if (i + 1 < bytes.size() && bytes[i] == 0xFF && bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7)
      noisy.insert(noisy.end(), {0x12, 0xFF, 0xFF});
    noisy.push_back(bytes[i]);
  }
  // The untouched stream is decoded too, so a failure of the noisy one alone points to the
  // skipping.
  for (const auto* b : {&bytes, &noisy}) {
    const auto image = ljpeg::decode(*b, samples.size());
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->samples, samples);
  }
}

TEST(Ljpeg, DataCutShortReadsOnUntilSixtyFourBytesAreInvented) {
  LjpegStream s;
  s.width = 64, s.height = 64, s.precision = 16, s.predictor = 1;
  const std::vector<std::uint16_t> samples = scene(64, 64, 1, 16, 0, 3);
  const std::vector<std::uint8_t> whole = corvanthel_raw::testing::encode_ljpeg(s, samples);
  // The header length is needed so that the second cut halves the coded data and leaves the header
  // whole.
  const std::size_t header = corvanthel_raw::testing::ljpeg_header(s).size();
  // Cut 40 bytes before the end: the last rows read zero bits, and the image is complete.
  std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 40);
  const auto image = ljpeg::decode(cut, samples.size());
  ASSERT_TRUE(image.has_value()) << image.error();
  // Only the first 32 rows are compared, as samples past the cut are made from zero bits. The 40
  // bytes lost are 320 bits and a sample takes at least 2, so at most 160 samples are affected,
  // less than three rows at the end.
  EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + 32 * 64, image->samples.begin()));
  // Cut after half of its data: more than 64 bytes are invented.
  cut.assign(whole.begin(),
             whole.begin() + static_cast<std::ptrdiff_t>(header + (whole.size() - header) / 2));
  // The table's code 00 means a difference of 0, so invented zero bits would go on giving
  // plausible samples, four to a byte. The limit on invented bytes is what turns this into an
  // error.
  const auto half = ljpeg::decode(cut, samples.size());
  ASSERT_FALSE(half.has_value());
  EXPECT_EQ(half.error(), RawError::malformed("lossless JPEG data is truncated"));
}

}  // namespace
