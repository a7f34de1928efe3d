// Identification of camera raw files by kind, the kinds' names, the error texts, the size guard
// and the row bands, against files the tests lay out and numbers computed by hand.
#include "corvanthel_raw/raw.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "corvanthel_raw/par.hpp"
#include "tiff_writer.hpp"

namespace {

using corvanthel_raw::Limits;
using corvanthel_raw::RawError;
using corvanthel_raw::RawKind;
using corvanthel_raw::testing::Field;
using corvanthel_raw::testing::TiffWriter;

// The view's length decides what is copied, so zero bytes inside a signature survive when the
// caller builds the string with an explicit length.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(RawKind, CodesAndNames) {
  // Rows stand in the order of the enumerators, since the loop compares each row's index with the
  // kind's numeric code; reordering the enumeration fails here.
  const std::pair<RawKind, std::string_view> table[] = {
      {RawKind::Dng, "DNG"},           {RawKind::Cr2, "CR2"}, {RawKind::Cr3, "CR3"},
      {RawKind::Nef, "NEF"},           {RawKind::Arw, "ARW"}, {RawKind::Pef, "PEF"},
      {RawKind::Orf, "ORF"},           {RawKind::Rw2, "RW2"}, {RawKind::Raf, "RAF"},
      {RawKind::TiffEp, "TIFF/EP raw"}};
  for (std::size_t code = 0; code < std::size(table); ++code) {
    EXPECT_EQ(static_cast<std::size_t>(table[code].first), code);
    EXPECT_EQ(corvanthel_raw::name(table[code].first), table[code].second);
  }
  EXPECT_EQ(corvanthel_raw::kNoRawKindName, "camera raw");
}

TEST(RawError, DisplayTexts) {
  // The detail follows a prefix chosen by the error's code, and not_raw carries no detail. Each
  // text is checked through to_string and through fmt.
  const std::pair<RawError, std::string_view> table[] = {
      {RawError::not_raw(), "not a camera raw file"},
      {RawError::unsupported("Nikon compressed NEF"),
       "unsupported camera raw: Nikon compressed NEF"},
      {RawError::malformed("CR2 has no IFD0"), "malformed camera raw: CR2 has no IFD0"},
      {RawError::limits("5 pixels exceed 4"), "camera raw exceeds limits: 5 pixels exceed 4"}};
  for (const auto& [error, text] : table) {
    EXPECT_EQ(corvanthel_raw::to_string(error), text);
    EXPECT_EQ(fmt::format("{}", error), text);
  }
  EXPECT_EQ(RawError::unsupported("x").code, RawError::Code::Unsupported);
}

// A TIFF in the given byte order whose first directory holds `fields`, and whose SubIFD, when
// `sub` is not empty, holds `sub`.
std::vector<std::uint8_t> tiff_file(bool le, const std::vector<Field>& fields,
                                    const std::vector<Field>& sub = {}) {
  TiffWriter w(le);
  std::vector<Field> first = fields;
  // The SubIFD is written first because tag 330 in the parent holds its offset, which w.ifd
  // returns only once the directory is laid out.
  if (!sub.empty()) first.push_back(w.longs(330, {w.ifd(sub)}));
  w.set_first(w.ifd(first));
  return w.bytes;
}

TEST(Identify, KindsByTheFirstRuleThatApplies) {
  // The first n bytes of an ISO media header: a four-byte box size, then "ftyp" and the brand "crx
  // ". Cutting at 11 loses only the brand's trailing space, and that is enough to lose the kind.
  const auto crx = [](std::size_t n) {
    std::string s = std::string("\0\0\0\x18", 4) + "ftypcrx ";
    return bytes_of(s.substr(0, n));
  };
  const std::string fuji = "FUJIFILMCCD-RAW";
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::optional<RawKind> kind;
  };
  // Signatures alone, without a usable directory: the first CR2 case points at offset 16 in a file
  // of 12 bytes and still counts. Lengths are explicit because a literal would end at its first
  // zero. The big-endian CR2 literal is split after \x10, as the hex escape would otherwise take
  // the C as another digit.
  std::vector<Case> cases = {
      {"crx in 11 bytes", crx(11), std::nullopt},
      {"crx in 12 bytes", crx(12), RawKind::Cr3},
      {"fuji 15 bytes", bytes_of(fuji), RawKind::Raf},
      {"fuji 14 bytes", bytes_of(fuji.substr(0, 14)), std::nullopt},
      {"cr2 without a directory", bytes_of(std::string("II*\0\x10\0\0\0CR\x02\0", 12)),
       RawKind::Cr2},
      {"cr2 big-endian",
       bytes_of(std::string("MM\0*\0\0\0\x10"
                            "CR\x02\0",
                            12)),
       RawKind::Cr2},
      {"MMOR and four bytes", bytes_of(std::string("MMOR\0\0\0\0", 8)), RawKind::Orf},
      {"IIRS", bytes_of(std::string("IIRS\x08\0\0\0", 8)), RawKind::Orf},
      {"IIU", bytes_of(std::string("IIU\0\x08\0\0\0", 8)), RawKind::Rw2},
      {"seven bytes", bytes_of(std::string("II*\0\x08\0\0", 7)), std::nullopt},
      {"no signature", bytes_of("GIF89a-not-a-raw-file"), std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const bool le : {true, false}) {
    // Used only to encode field values; tiff_file makes its own writer, so both must be given the
    // same byte order.
    TiffWriter w(le);
    const std::string suffix = le ? " (II)" : " (MM)";
    cases.push_back({"dng made by Canon" + suffix,
                     tiff_file(le, {TiffWriter::text(271, "Canon"), {50706, 1, 4, {1, 4, 0, 0}}}),
                     RawKind::Dng});
    // The version tag counts in a SubIFD too, even with no make and a plain RGB photometric value
    // in the first directory.
    cases.push_back({"dng version in a SubIFD" + suffix,
                     tiff_file(le, {w.shorts(262, {2})}, {{50706, 1, 4, {1, 6, 0, 0}}}),
                     RawKind::Dng});
    // The make is matched without regard to case, and the colour filter array photometric value
    // (32803) may sit in a SubIFD while the make is in the first directory.
    cases.push_back(
        {"lower-case nikon" + suffix,
         tiff_file(le, {TiffWriter::text(271, "nikon corporation")}, {w.shorts(262, {32803})}),
         RawKind::Nef});
    // With a raw photometric value present, the make picks the kind; one that matches no listed
    // maker, or is blank, falls back to TiffEp.
    for (const auto& [make, kind] : {std::pair{"SONY", RawKind::Arw},
                                     {"PENTAX Corporation", RawKind::Pef},
                                     {"RICOH IMAGING", RawKind::Pef},
                                     {"OLYMPUS CORPORATION", RawKind::Orf},
                                     {"OM Digital Solutions", RawKind::Orf},
                                     {"Leica Camera AG", RawKind::TiffEp},
                                     {"   ", RawKind::TiffEp}})
      cases.push_back({std::string(make) + suffix,
                       tiff_file(le, {TiffWriter::text(271, make), w.shorts(262, {34892})}), kind});
    cases.push_back(
        {"cfa without make" + suffix, tiff_file(le, {w.shorts(262, {32803})}), RawKind::TiffEp});
    // A known maker is not enough: photometric 2 is RGB, as in an ordinary TIFF from the same
    // camera.
    cases.push_back({"plain rgb" + suffix,
                     tiff_file(le, {TiffWriter::text(271, "NIKON"), w.shorts(262, {2})}),
                     std::nullopt});
    // Tag 0x7000 stands in for the raw photometric value, but only beside a Sony make, as the next
    // case shows.
    cases.push_back({"sony without cfa" + suffix,
                     tiff_file(le, {TiffWriter::text(271, "SONY"), w.shorts(262, {2})},
                               {w.shorts(0x7000, {1})}),
                     RawKind::Arw});
    cases.push_back({"tag 0x7000 without sony" + suffix,
                     tiff_file(le, {TiffWriter::text(271, "Canon"), w.shorts(0x7000, {1})}),
                     std::nullopt});
  }
  // A CR2 header wins over a DNG version tag (which alone makes the file a DNG).
  for (const bool cr2 : {true, false}) {
    TiffWriter w(true);
    // The writer's header takes 8 bytes, so these four land at offsets 8 to 11, where the CR2
    // signature is looked for. The two files differ in the one byte at offset 8.
    w.bytes.insert(w.bytes.end(), {cr2 ? std::uint8_t{'C'} : std::uint8_t{'X'}, 'R', 2, 0});
    w.set_first(w.ifd({{50706, 1, 4, {1, 4, 0, 0}}}));
    cases.push_back({cr2 ? "cr2 with dng version" : "dng after four bytes", w.bytes,
                     cr2 ? RawKind::Cr2 : RawKind::Dng});
  }
  for (const Case& c : cases) EXPECT_EQ(corvanthel_raw::identify(c.bytes), c.kind) << c.name;
}

TEST(Limits, ChecksInOrderWithTheirTexts) {
  // In order: pixels, bytes, width, height.
  const Limits small{1000, 5000, 100, 50};
  // A value equal to its limit passes: 100 x 10 at 5 bytes a pixel is exactly 5000. In the case
  // with 0xFFFFFFFF on both sides the pixel count still fits 64 bits, but doubling it does not.
  // The byte count must stop at 2^64 - 1, one above the limit; a wrapped product would be 2^64 -
  // 2^34 + 2 and would pass.
  const struct {
    Limits limits;
    std::uint64_t width, height, bpp;
    std::optional<RawError> error;
  } cases[] = {
      {corvanthel_raw::kImportLimits, 0, 3000, 2, RawError::malformed("zero-sized image 0x3000")},
      {corvanthel_raw::kImportLimits, 300000, 10, 2,
       RawError::limits("dimensions 300000x10 exceed 262144x262144")},
      {small, 0, 0, 2, RawError::malformed("zero-sized image 0x0")},
      {small, 101, 1, 2, RawError::limits("dimensions 101x1 exceed 100x50")},
      {small, 100, 11, 2, RawError::limits("1100 pixels exceed 1000")},
      {small, 100, 10, 6, RawError::limits("6000 bytes exceed 5000")},
      {small, 100, 10, 5, std::nullopt},
      {{~0ull, ~0ull - 1, 0xFFFFFFFF, 0xFFFFFFFF},
       0xFFFFFFFF,
       0xFFFFFFFF,
       2,
       RawError::limits("18446744073709551615 bytes exceed 18446744073709551614")},
      {corvanthel_raw::kImportLimits, 6000, 4000, 6, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = c.limits.check(c.width, c.height, c.bpp);
    if (!c.error) {
      EXPECT_TRUE(r.has_value()) << c.width << "x" << c.height;
      continue;
    }
    // This must be an ASSERT, because error() may not be read from a result that holds a value.
    ASSERT_FALSE(r.has_value()) << c.width << "x" << c.height;
    EXPECT_EQ(r.error(), *c.error);
  }
  // The byte limit is the pixel limit at 8 bytes a pixel: 1073741824 x 8 = 8589934592.
  EXPECT_EQ(corvanthel_raw::kImportLimits, (Limits{1073741824, 8589934592, 262144, 262144}));
}

TEST(Par, BandsOfRowsAndChunksCoverEverySampleOnce) {
  // The expected values are 65536 divided by the argument, rounded down and held between 1 and
  // 256: 65536 / 6000 gives 10, 65536 / 100 gives 655 and is cut to 256, and 70000 gives 0 and is
  // raised to 1. Zero yields 256 instead of a division by zero.
  EXPECT_EQ(corvanthel_raw::par::band_rows(6000), 10u);
  EXPECT_EQ(corvanthel_raw::par::band_rows(100), 256u);
  EXPECT_EQ(corvanthel_raw::par::band_rows(70000), 1u);
  EXPECT_EQ(corvanthel_raw::par::band_rows(65536), 1u);
  EXPECT_EQ(corvanthel_raw::par::band_rows(0), 256u);
  // A chunk length of 0 acts as 1. The 100003 samples leave a short last chunk for 7 (14286 full
  // chunks and one sample) and for 60000 (40003 samples), and 200000 gives a single chunk of them
  // all.
  for (const std::size_t chunk : {0u, 1u, 7u, 60000u, 200000u}) {
    std::vector<std::uint16_t> data(100003, 0);
    // Atomic, so the count holds even if callbacks run at the same time.
    std::atomic<std::size_t> calls{0};
    corvanthel_raw::par::chunks_mut(data, chunk, [&](std::size_t k, std::span<std::uint16_t> c) {
      const std::size_t len = std::max<std::size_t>(chunk, 1);
      // The start follows from the index k alone, so the check does not depend on the order in
      // which chunks are handed out.
      EXPECT_EQ(c.data(), data.data() + k * len);
      EXPECT_EQ(c.size(), std::min(len, data.size() - k * len));
      for (std::uint16_t& v : c) ++v;
      ++calls;
    });
    const std::size_t len = std::max<std::size_t>(chunk, 1);
    EXPECT_EQ(calls.load(), (data.size() + len - 1) / len) << chunk;
    // A sample missed stays 0 and one visited twice becomes 2; either lowers the count of ones.
    EXPECT_EQ(std::count(data.begin(), data.end(), 1), static_cast<std::ptrdiff_t>(data.size()));
  }
}

}  // namespace
