// PDF files for the PDF tests: a small writer of hand-made objects, cairo drawings saved as PDF,
// and the pages another renderer draws of them.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <fmt/format.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../../psd/tests/peers.hpp"
#include "pdf_objects.hpp"

namespace pdf_test {

// One page per entry of `pages`: the page dictionary's extra entries and its content stream.
// Objects: 1 catalog, 2 page tree, then page and content pairs, then `extra` objects.
struct PageSpec {
  std::string entries = "/MediaBox [0 0 612 792]";
  std::string content;
};
inline Bytes pages_pdf(const std::vector<PageSpec>& pages,
                       const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::size_t page_obj = 3 + 2 * i;
    kids += fmt::format("{} 0 R ", page_obj);
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R {} /Contents {} 0 R >>",
                                  pages[i].entries, page_obj + 1));
    objects.push_back(stream("", pages[i].content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
  objects.insert(objects.end(), extra.begin(), extra.end());
  return pdf_of(objects);
}

// A PDF that cairo writes of `draw` on pages of width × height points.
inline Bytes cairo_pdf(double width, double height, int pages,
                       const std::function<void(cairo_t*, int)>& draw) {
  Bytes out;
  cairo_surface_t* s = cairo_pdf_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* b = static_cast<Bytes*>(closure);
        b->insert(b->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out, width, height);
  cairo_t* cr = cairo_create(s);
  for (int p = 0; p < pages; ++p) {
    cairo_save(cr);
    draw(cr, p);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(s);
  cairo_surface_destroy(s);
  return out;
}

// An RGB rendering read from a binary PPM.
struct Rgb {
  int width = 0, height = 0;
  Bytes data;
};

inline Rgb read_ppm(const Bytes& b) {
  Rgb out;
  std::size_t i = 0;
  std::vector<int> numbers;
  if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return out;
  i = 2;
  while (numbers.size() < 3 && i < b.size()) {
    while (i < b.size() && (b[i] == ' ' || b[i] == '\n' || b[i] == '\r' || b[i] == '\t')) ++i;
    if (i < b.size() && b[i] == '#') {
      while (i < b.size() && b[i] != '\n') ++i;
      continue;
    }
    int v = 0;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') v = v * 10 + (b[i++] - '0');
    numbers.push_back(v);
  }
  ++i;
  if (numbers.size() < 3) return out;
  out.width = numbers[0];
  out.height = numbers[1];
  if (b.size() < i + std::size_t(out.width) * out.height * 3) return Rgb{};
  out.data.assign(b.begin() + std::ptrdiff_t(i),
                  b.begin() + std::ptrdiff_t(i + std::size_t(out.width) * out.height * 3));
  return out;
}

// Straight-alpha RGBA over white, as a renderer without alpha shows it.
inline Rgb over_white(const Bytes& rgba, int width, int height) {
  Rgb out{width, height, Bytes(std::size_t(width) * height * 3)};
  for (std::size_t p = 0; p < std::size_t(width) * height; ++p) {
    const int a = rgba[p * 4 + 3];
    for (int c = 0; c < 3; ++c)
      out.data[p * 3 + c] =
          static_cast<std::uint8_t>((rgba[p * 4 + c] * a + 255 * (255 - a) + 127) / 255);
  }
  return out;
}

// How far two renderings of one page are apart: the share of pixels with a channel more than
// `tolerance` away, and the mean channel difference.
struct Difference {
  double share_off = 1;
  double mean = 255;
};
inline Difference difference(const Rgb& a, const Rgb& b, int tolerance) {
  if (a.width != b.width || a.height != b.height || a.data.size() != b.data.size()) return {};
  std::size_t off = 0;
  double sum = 0;
  for (std::size_t p = 0; p < a.data.size() / 3; ++p) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(int(a.data[p * 3 + c]) - int(b.data[p * 3 + c]));
      worst = std::max(worst, d);
      sum += d;
    }
    if (worst > tolerance) ++off;
  }
  const double n = double(a.data.size() / 3);
  return {double(off) / n, sum / (n * 3)};
}

// The first page as another renderer draws it at `ppi`, over white.
inline Rgb peer_render(const std::string& program, const Bytes& pdf, int ppi) {
  psd_test::TempDir dir;
  psd_test::write_file(dir / "in.pdf", pdf);
  const std::string out = dir / "out.ppm";
  if (program == "mutool")
    psd_test::run(fmt::format("mutool draw -q -r {} -c rgb -o {} {} 1 2>/dev/null", ppi, out,
                              dir / "in.pdf"));
  else
    psd_test::run(fmt::format("pdftoppm -r {} -f 1 -l 1 -singlefile {} {} 2>/dev/null", ppi,
                              dir / "in.pdf", dir / "out"));
  return read_ppm(psd_test::read_file(out));
}

}  // namespace pdf_test
