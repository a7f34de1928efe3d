// The incremental update writer: trailers read from hand-written and cairo-written files, keys
// taken from dictionary texts, the cross-reference runs, the dates, and updated files as qpdf
// checks them and as MuPDF reads the new page back.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>
#include <zlib.h>

#include "corvanthel_io/pdf.hpp"
#include "pdf/update.hpp"
#include "pdf_files.hpp"

namespace pdf_update_test {
namespace {

namespace dz = corvanthel_io::pdf::duruzuvaz;
using Bytes = std::vector<std::uint8_t>;

Bytes update_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string update_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The file an update of a one-object base writes for one stream of `content`, compressed by
// `Update::stream` or given already packed.
Bytes one_stream_file(const Bytes& content, const Bytes* packed) {
  const std::string base =
      "%PDF-1.4\n1 0 obj\n<< >>\nendobj\nxref\n0 2\n0000000000 65535 f \n"
      "0000000009 00000 n \ntrailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n30\n%%EOF\n";
  auto u = dz::Update::create(update_bytes(base));
  EXPECT_TRUE(u.has_value());
  if (!u) return {};
  if (packed)
    u->packed_stream("/Kind /Test", *packed);
  else
    u->stream("/Kind /Test", content);
  return std::move(*u).finish();
}

// A stream compressed while its content is made, in steps of every kind (all at once, one byte
// then the rest, steps of a prime size, steps far past the end), writes the file that the stream
// compressed at once writes, whole or in pieces, and inflates to the content; on one thread the
// maker deflates the pieces itself. Flat content, whose pieces repeat one another, inflates the
// same whether its last piece is whole or cut short, whatever its unit and the unit's phase at
// each piece, and when a flat piece follows bytes that are not flat. Content not all made gives
// nothing.
TEST(PdfUpdate, PendingStreamsWriteTheStreamOfTheirContent) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  const std::size_t large = dz::kPiecesFrom + (std::size_t{300} << 10) + 7;
  const struct {
    const char* name;
    std::vector<std::size_t> sizes;
    std::uint8_t (*byte)(std::size_t i, std::size_t size);
  } contents[] = {
      {"sparse text",
       {0, 1000, dz::kPiecesFrom - 1, dz::kPiecesFrom, large},
       [](std::size_t i, std::size_t) {
         return std::uint8_t((i * 2654435761u >> 13) % 5 == 0 ? 'a' + i % 26 : ' ');
       }},
      {"one flat colour",
       {dz::kPiecesFrom, large},
       [](std::size_t, std::size_t) { return std::uint8_t{0}; }},
      {"a flat colour, then a colour of three samples",
       {dz::kPiecesFrom, large},
       [](std::size_t i, std::size_t size) {
         return i < size / 2 ? std::uint8_t{0} : std::uint8_t(10 * (i % 3) + 5);
       }},
      // The fourth piece's bytes are flat like the second's, but the bytes before it are not.
      {"a flat colour broken by a line of text",
       {large},
       [](std::size_t i, std::size_t) {
         return i + 1000 >= 3 * kPiece && i < 3 * kPiece ? std::uint8_t('a' + i % 26)
                                                         : std::uint8_t{0};
       }},
  };
  const std::size_t steps[] = {std::size_t{1} << 40, 1, 100003};
  for (const int threads : {8, 1}) {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    for (const auto& kind : contents) {
      for (const std::size_t size : kind.sizes) {
        Bytes content(size);
        for (std::size_t i = 0; i < size; ++i) content[i] = kind.byte(i, size);
        const Bytes expected = one_stream_file(content, nullptr);
        for (const std::size_t step : steps) {
          SCOPED_TRACE(fmt::format("{} threads, {}: {} bytes in steps of {}", threads, kind.name,
                                   size, step));
          dz::PendingStream pending(size);
          const dz::Fill fill = [&](std::size_t offset, std::span<std::uint8_t> out) {
            ASSERT_LE(offset + out.size(), size);
            std::copy_n(content.begin() + offset, out.size(), out.begin());
          };
          std::size_t upto = std::min(step, size);
          pending.advance(upto, fill);
          while (upto < size)
            pending.advance(upto = std::min(size, upto + (step == 1 ? size : step)), fill);
          EXPECT_EQ(pending.made(), size);
          const Bytes packed = pending.finish();
          EXPECT_TRUE(one_stream_file(content, &packed) == expected);
          Bytes inflated(size + 1);
          uLongf got = inflated.size();
          ASSERT_EQ(uncompress(inflated.data(), &got, packed.data(), packed.size()), Z_OK);
          inflated.resize(got);
          EXPECT_TRUE(inflated == content);
        }
      }
    }
  }
  dz::PendingStream part(dz::kPiecesFrom * 2);
  part.advance(dz::kPiecesFrom, [](std::size_t, std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{7});
  });
  EXPECT_TRUE(part.finish().empty());
}

// The Adler-32 of the pieces is zlib's, continued from any value: lengths about the 16-byte steps
// and the 5552 bytes between reductions, bytes of 255 that make the sums largest, and mixed ones.
TEST(PdfUpdate, Adler32IsZlibs) {
  Bytes mixed(70000), full(70000, 255);
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = std::uint8_t(i * 2654435761u >> 11);
  for (const Bytes* bytes : {&mixed, &full})
    for (const std::size_t size : {0, 1, 15, 16, 17, 31, 5551, 5552, 5553, 5567, 11104, 70000})
      for (const std::uint32_t from : {1u, 0xfff0fff0u, 0x12345678u % 65521 << 16 | 65520}) {
        SCOPED_TRACE(fmt::format("{} bytes of {}, from {:x}", size, (*bytes)[1], from));
        const auto part = std::span<const std::uint8_t>(*bytes).first(size);
        EXPECT_EQ(dz::adler32_of(from, part),
                  adler32(from, part.data(), static_cast<uInt>(part.size())));
      }
}

TEST(PdfUpdate, TakeNumber) {
  const struct {
    std::string_view text, key;
    std::optional<std::uint64_t> number;
    std::string_view rest;
  } cases[] = {
      {"/Size 12 /Root 1 0 R", "/Size", 12, "  /Root 1 0 R"},
      {"/Root 1 0 R /Size\n 7", "/Size", 7, "/Root 1 0 R  "},
      {"/Info (a /Size 3) /Size 4", "/Size", 4, "/Info (a /Size 3)  "},
      {"/Info (a \\) /Size 3) /Root 2 0 R", "/Size", std::nullopt,
       "/Info (a \\) /Size 3) /Root 2 0 R"},
      {"/SizeX 3 /Size 5", "/Size", 5, "/SizeX 3  "},
      {"/SizeX 3", "/Size", std::nullopt, "/SizeX 3"},
      {"/Size -3", "/Size", std::nullopt, "/Size -3"},
      {"/Size /Name", "/Size", std::nullopt, "/Size /Name"},
      {"/Size 99999999999999999999", "/Size", std::nullopt, "/Size 99999999999999999999"},
      {"/Size 18446744073709551615", "/Size", 18446744073709551615ull, " "},
      {"/Prev 3456 /Root 1 0 R", "/Prev", 3456, "  /Root 1 0 R"},
      {"", "/Size", std::nullopt, ""},
      {"))) /Size 2", "/Size", 2, ")))  "},
  };
  for (const auto& c : cases) {
    const auto got = dz::take_number(c.text, c.key);
    EXPECT_EQ(got.number, c.number) << c.text;
    EXPECT_EQ(got.text, c.rest) << c.text;
  }
}

TEST(PdfUpdate, Dates) {
  const struct {
    std::int64_t seconds;
    std::string_view text;
  } cases[] = {
      {1706693405, "D:20240131093005Z"},  // 2024-01-31 09:30:05
      {0, "D:19700101000000Z"},          {-5, "D:19700101000000Z"},
      {951782400, "D:20000229000000Z"},  // a leap day
      {4102444799, "D:20991231235959Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(dz::pdf_date(c.seconds), c.text) << c.seconds;
  EXPECT_TRUE(std::regex_match(dz::pdf_date(), std::regex("D:[0-9]{14}Z")));
}

// A base file's trailer and what the update writes after it, byte for byte.
TEST(PdfUpdate, TrailerAndCrossReferenceRuns) {
  const std::string base =
      "%PDF-1.4\n...objects...\nxref\n0 1\n0000000000 65535 f \n"
      "trailer\n<< /Size 12 /Root 1 0 R /Info 2 0 R /Prev 99 >>\nstartxref\n3456\n%%EOF";
  auto u = dz::Update::create(update_bytes(base));
  ASSERT_TRUE(u.has_value());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(u->object(fmt::format("<< /N {} >>", i)), 12u + i);
  ASSERT_TRUE(u->replace_page(3, "<< /Type /Page >>", "/LastModified (D:1)").has_value());
  EXPECT_EQ(corvanthel_io::to_string(u->replace_page(3, "<< /Type /Page", "").error()),
            "unsupported: PDF: the page dictionary is malformed");
  const std::string out = update_text(std::move(*u).finish());
  // The base stays as it was, with one line feed added.
  ASSERT_TRUE(out.starts_with(base + "\n12 0 obj\n<< /N 0 >>\nendobj\n13 0 obj\n"));
  const std::size_t first = base.size() + 1;
  const std::size_t page = out.find("3 0 obj\n<< /Type /Page  /LastModified (D:1) >>\nendobj\n");
  ASSERT_NE(page, std::string::npos);
  const std::size_t xref = out.find("xref\n", base.size());
  std::string expected =
      fmt::format("xref\n0 1\n0000000000 65535 f \n3 1\n{:010} 00000 n \n12 6\n", page);
  // Each object "1N 0 obj\n<< /N i >>\nendobj\n" is 27 bytes long.
  for (std::size_t i = 0; i < 6; ++i) expected += fmt::format("{:010} 00000 n \n", first + 27 * i);
  expected += fmt::format(
      "trailer\n<< /Size 18 /Prev 3456 /Root 1 0 R /Info 2 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
  EXPECT_EQ(out.substr(xref), expected);
  // A base that ends with a line feed gets no second one.
  auto v = dz::Update::create(update_bytes("trailer <</Size 3>> startxref +17\n"));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(update_text(std::move(*v).finish()),
            "trailer <</Size 3>> startxref +17\nxref\n0 1\n0000000000 65535 f \n"
            "trailer\n<< /Size 3 /Prev 17  >>\nstartxref\n34\n%%EOF\n");
}

TEST(PdfUpdate, FilesThatCannotTakeAnUpdate) {
  const std::string_view cases[] = {
      "",
      "%PDF-1.7 no end",
      "trailer << /Size 3 >> startxref",
      "trailer << /Size 3 >> startxref x12",
      "trailer << /Size 3 >> startxref 12x",
      "trailer << /Size 3 >> startxref -12",
      "trailer <<>> startxref 12",
      "trailer << /Root 1 0 R >> startxref 12",
      "trailer /Size 3 startxref 12",
      "<< /Size 3 >> startxref 12",
      "trailer << /Size 3 >> startxref 99999999999999999999999",
  };
  for (const auto c : cases) {
    auto u = dz::Update::create(update_bytes(c));
    ASSERT_FALSE(u.has_value()) << c;
    EXPECT_EQ(corvanthel_io::to_string(u.error()),
              "unsupported: PDF: can't add the Duruzuvaz editing data to this file")
        << c;
  }
}

// A page drawn by cairo, a stream and a new page version appended: qpdf finds the file clean with
// two cross-reference sections, and MuPDF reads the new page's entry and the stream.
TEST(PdfUpdate, CairoFilesTakeAnUpdateThatPeersRead) {
  const Bytes base = pdf_test::cairo_pdf(100, 80, 1, [](cairo_t* cr, int) {
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_rectangle(cr, 10, 10, 50, 40);
    cairo_fill(cr);
  });
  const std::string text = update_text(base);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      text, m, std::regex(R"((\d+) 0 obj\s*(<<\s*/Type /Page\b[^]*?>>)\s*endobj)")))
      << text.substr(0, 400);
  auto u = dz::Update::create(base);
  ASSERT_TRUE(u.has_value());
  std::string payload(5000, 'x');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = char('a' + i % 23);
  const auto stream = u->stream("/Kind /Test", update_bytes(payload));
  // Past 1 MiB the stream is compressed in pieces: still one zlib stream of the same bytes.
  std::string large(5 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = char((i * 2654435761u >> 13) % 7 == 0 ? 'a' + i % 26 : ' ');
  const auto large_stream = u->stream("/Kind /Large", update_bytes(large));
  const auto priv = u->object(fmt::format("<< /Data {} 0 R /Large {} 0 R >>", stream, large_stream));
  ASSERT_TRUE(u->replace_page(std::stoull(m[1]), m[2].str(),
                              fmt::format("/PieceInfo << /TestData << /Private {} 0 R >> >>", priv))
                  .has_value());
  const Bytes out = std::move(*u).finish();
  ASSERT_TRUE(std::equal(base.begin(), base.end(), out.begin()));
  psd_test::TempDir dir;
  psd_test::write_file(dir / "updated.pdf", out);
  if (psd_test::have_program("qpdf")) {
    const std::string check =
        psd_test::run(fmt::format("qpdf --check {} 2>&1", dir / "updated.pdf"));
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    const std::string xref =
        psd_test::run(fmt::format("qpdf --show-xref {} 2>&1", dir / "updated.pdf"));
    EXPECT_NE(xref.find(fmt::format("{}/0: uncompressed", priv)), std::string::npos) << xref;
  }
  if (psd_test::have_program("mutool")) {
    const std::string shown =
        psd_test::run(fmt::format("mutool show -b {} {} 2>&1", dir / "updated.pdf", stream));
    EXPECT_EQ(shown, payload);
    const std::string shown_large = psd_test::run(
        fmt::format("mutool show -b {} {} 2>&1", dir / "updated.pdf", large_stream));
    EXPECT_TRUE(shown_large == large) << shown_large.size();
    const std::string page =
        psd_test::run(fmt::format("mutool show {} {} 2>&1", dir / "updated.pdf", m[1].str()));
    EXPECT_NE(page.find("/PieceInfo"), std::string::npos) << page;
  }
  // The page still opens and draws.
  auto pages = corvanthel_io::pdf::Pages::open(out);
  ASSERT_TRUE(pages.has_value());
  EXPECT_EQ(pages->count(), 1u);
}

}  // namespace
}  // namespace pdf_update_test
