// The Import PDF dialog's page thumbnail: one Letter page of text, filled curves and strokes
// rendered to 112 and 224 pixels on its longer side (the thumbnail box at one and two pixels a
// point), against MuPDF's own draw device, which `mutool draw` renders with, on the same page at
// the same size in the same run. Both load the page from a file opened once, as the dialog
// does.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
}

#include "../../libs/io/tests/pdf_objects.hpp"
#include "../common/peer_reporter.hpp"
#include "corvanthel_io/pdf.hpp"

namespace {

using pdf_test::Bytes;

// Forty lines of text, 1,500 filled curves in many colours and 300 stroked lines.
Bytes letter_page() {
  std::string content = "BT /F1 10 Tf\n";
  // Tm sets an absolute position, so the lines do not add up their offsets: baselines run from 740
  // for the first line down to 740 - 12 * 39 = 272 for the last.
  for (int line = 0; line < 40; ++line)
    content +=
        fmt::format("1 0 0 1 54 {} Tm (Line {} of a page set in Helvetica, with words.) Tj\n",
                    740 - 12 * line, line + 1);
  // The text object has to end before the path operators that follow, which are not allowed inside
  // it.
  content += "ET\n";
  // A fixed seed repeats the sequence from run to run. The unsigned product wraps around, and the
  // shift drops the low bits, which vary least in such a generator; the result lies in 0 to 999.
  unsigned seed = 7;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 1000;
  };
  for (int i = 0; i < 1500; ++i) {
    // x falls between 40 and about 569.5 and y between 40 and about 339.7, so a draw of 500 for
    // both gives (305, 190). Each curve is closed and filled in its own colour.
    const double x = 40 + double(next()) * 0.53, y = 40 + double(next()) * 0.3;
    content += fmt::format(
        "{:.3f} {:.3f} {:.3f} rg {:.1f} {:.1f} m {:.1f} {:.1f} {:.1f} {:.1f} {:.1f} {:.1f} c h f\n",
        next() / 1000.0, next() / 1000.0, next() / 1000.0, x, y, x + 30, y + 40, x + 50, y - 20,
        x + 10, y - 10);
  }
  content += "0 0 0 RG 0.5 w\n";
  // The lines start along y = 360 and fan down across the curves and the lowest text lines. For i
  // = 10 the line goes from (50, 360) to (70, 140), as 10 % 7 = 3 and 20 + 3 * 40 = 140.
  for (int i = 0; i < 300; ++i)
    content += fmt::format("{} {} m {} {} l S\n", 30 + i * 2, 360, 60 + i, 20 + (i % 7) * 40);
  // The references count on the order of this list: 2 is the page tree, 3 the page, 4 its content
  // and 5 the font. Moving an entry means renumbering them. Helvetica is a standard PDF font, so
  // no font file is embedded.
  return pdf_test::pdf_of(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       pdf_test::stream("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// Built on the first call and kept until the program ends, so both renderers read the same bytes.
// MuPDF's memory stream does not copy them and needs them to stay in place.
const Bytes& page_bytes() {
  static const Bytes bytes = letter_page();
  return bytes;
}

void ours(benchmark::State& state) {
  auto pages = corvanthel_io::pdf::Pages::open(page_bytes());
  if (!pages) {
    state.SkipWithError("the page does not open");
    return;
  }
  const auto side = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    // A new cookie for each thumbnail, so that the state of one render does not carry over into
    // the next.
    corvanthel_io::pdf::RenderCookie cookie;
    cookie.work_limit = 200'000;
    auto thumb = pages->thumbnail(0, side, &cookie);
    if (!thumb || cookie.stopped) state.SkipWithError("no thumbnail");
    benchmark::DoNotOptimize(thumb->rgba.data());
  }
}

void mupdf_draw(benchmark::State& state) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  // The handlers must be registered before the open call below, which finds the PDF one by its
  // MIME type.
  fz_register_document_handlers(ctx);
  const Bytes& bytes = page_bytes();
  fz_stream* stream = fz_open_memory(ctx, bytes.data(), bytes.size());
  fz_document* doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
  const auto side = float(state.range(0));
  for (auto _ : state) {
    // The page is loaded and dropped in each pass, so its loading is part of the time, while
    // opening the document is not.
    fz_page* page = fz_load_page(ctx, doc, 0);
    const fz_rect bounds = fz_bound_page(ctx, page);
    // The longer side decides the scale: for the 612 × 792 page and a side of 112 the zoom is 112
    // / 792, about 0.141, which makes the page about 87 pixels wide.
    const float zoom = side / std::max(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);
    // The last argument asks for an alpha channel, so the pixmap has four bytes a pixel.
    fz_pixmap* pix =
        fz_new_pixmap_from_page(ctx, page, fz_scale(zoom, zoom), fz_device_rgb(ctx), 1);
    benchmark::DoNotOptimize(fz_pixmap_samples(ctx, pix));
    fz_drop_pixmap(ctx, pix);
    fz_drop_page(ctx, page);
  }
  // The context goes last, because the other drops still use it.
  fz_drop_document(ctx, doc);
  fz_drop_stream(ctx, stream);
  fz_drop_context(ctx);
}

void print_ratios(const corvanthel_bench::PeerReporter::Values& v) {
  std::printf(
      "\nRatios (our CPU time / MuPDF's draw device; goal at most 1.11x, 0.9 of its speed)\n");
  for (const char* side : {"112", "224"})
    corvanthel_bench::print_ratio(v, fmt::format("pdfThumbnail/{}", side),
                                  fmt::format("mupdfDraw/{}", side),
                                  fmt::format("Letter page thumbnail, {} px", side), "1.11x");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Benchmarks run in the order they are registered, so the two renderers follow each other at
  // each size. The library copies the name, so the temporary string may go.
  for (const int side : {112, 224}) {
    benchmark::RegisterBenchmark(fmt::format("pdfThumbnail/{}", side).c_str(), ours)
        ->Arg(side)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("mupdfDraw/{}", side).c_str(), mupdf_draw)
        ->Arg(side)
        ->Unit(benchmark::kMillisecond);
  }
  corvanthel_bench::PeerReporter reporter(corvanthel_bench::cpu_time, print_ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
