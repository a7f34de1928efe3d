// The page of a print: the paper table and the layout of the image on the paper, and the
// one-page PDF that holds the flattened image, the marks and the caption lines.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <zlib.h>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/print_cmds.hpp"
#include "print/print_params.hpp"

namespace corvanthel_engine::print_cmds {

namespace {

// Turns print settings into a page geometry, and that geometry into the bytes of a PDF. layout
// picks the paper size, converts the image from pixels to points, scales and places it, and
// returns either a PrintLayout or an invalid-parameter error. print_pdf takes a job that carries
// such a layout and builds the document in memory, passing the page content, the pixels and an
// optional colour profile through deflate. It uses the layout without checking it again, so the
// limits on paper size are kept in layout. Both work in points, 72 to the inch, with the origin at
// the bottom left, so a larger y is higher on the paper.
constexpr Paper kPapers[] = {
    {"letter", 612, 792},   {"legal", 612, 1008},   {"tabloid", 792, 1224}, {"a3", 841.89, 1190.55},
    {"a4", 595.28, 841.89}, {"a5", 419.53, 595.28}, {"4x6", 288, 432},      {"5x7", 360, 504}};

// Folds only A to Z by hand, so the result does not depend on the locale: "A4" matches "a4", while
// bytes beyond ASCII must be equal.
bool same_ascii_case(std::string_view a, std::string_view b) {
  // Equal lengths are needed before the loop, which indexes b with a's positions.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What the layout reads, each key as it stands.
struct LayoutArgs {
  // These raw pointers own nothing, and null stands for an absent key. The type of each value is
  // checked later, where layout uses it.
  const json::Value* paper = nullptr;
  const json::Value* orientation = nullptr;
  const json::Value* center = nullptr;
  const json::Value* top = nullptr;
  const json::Value* left = nullptr;
  const json::Value* scale = nullptr;
  const json::Value* scale_to_fit = nullptr;
  const json::Value* corner = nullptr;
  const json::Value* middle = nullptr;
  const json::Value* registration = nullptr;
};
// Ties each declared key to the member that receives it. A new layout key needs both a member and
// a row here, or layout sees null and takes its fallback.
const params::Field<LayoutArgs> kLayoutFields[] = {
    params::field<&LayoutArgs::paper>(decls::kPaper),
    params::field<&LayoutArgs::orientation>(decls::kOrientation),
    params::field<&LayoutArgs::center>(decls::kCenter),
    params::field<&LayoutArgs::top>(decls::kTop),
    params::field<&LayoutArgs::left>(decls::kLeft),
    params::field<&LayoutArgs::scale>(decls::kScale),
    params::field<&LayoutArgs::scale_to_fit>(decls::kScaleToFit),
    params::field<&LayoutArgs::corner>(decls::kCornerCropMarks),
    params::field<&LayoutArgs::middle>(decls::kCenterCropMarks),
    params::field<&LayoutArgs::registration>(decls::kRegistrationMarks),
};

// An absent key and a value that is not a boolean both count as false.
bool layout_flag(const json::Value* v) { return v != nullptr && v->is_bool() && v->as_bool(); }
// An empty result covers both an absent key and a value that is not a number, so each caller picks
// its own fallback.
std::optional<double> layout_number(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return params::number_value(*v);
}

// "{:.2}" and "{:.3}": fixed decimals, never an exponent, no negative zero.
std::string f2(double v) { return fmt::format("{:.2f}", v == 0.0 ? 0.0 : v); }
std::string f3(double v) { return fmt::format("{:.3f}", v == 0.0 ? 0.0 : v); }

void line(std::string& out, double x1, double y1, double x2, double y2) {
  out += fmt::format("{} {} m {} {} l S\n", f2(x1), f2(y1), f2(x2), f2(y2));
}

// Draws a circle of radius 5 around (px, py) as four Bézier quarters, counter-clockwise from the
// right-hand point. Each control point lies k along the tangent from its end point, which makes
// the quarters nearly round.
void target(std::string& out, double px, double py) {
  constexpr double k = 2.7615;
  out += fmt::format(
      "{} {} m {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c S\n",
      f2(px + 5), f2(py), f2(px + 5), f2(py + k), f2(px + k), f2(py + 5), f2(px), f2(py + 5),
      f2(px - k), f2(py + 5), f2(px - 5), f2(py + k), f2(px - 5), f2(py), f2(px - 5), f2(py - k),
      f2(px - k), f2(py - 5), f2(px), f2(py - 5), f2(px + k), f2(py - 5), f2(px + 5), f2(py - k),
      f2(px + 5), f2(py));
  // The cross arms reach 8 points from the centre, 3 beyond the circle.
  line(out, px - 8, py, px + 8, py);
  line(out, px, py - 8, px, py + 8);
}

void append(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

// The span views a static array, so it stays valid for the whole run of the program.
std::span<const Paper> papers() { return kPapers; }

EngineError bad(std::string_view command, std::string_view message) {
  return EngineError::invalid_params(std::string(command), std::string(message));
}

// Resolves the paper first, then the scale, then the position, since each step uses the one
// before. Parameters that are not an object leave every argument null, which gives portrait letter
// paper with the image centred at 100%.
Result<PrintLayout> layout(const Document& document, const json::Value& params,
                           std::string_view command) {
  LayoutArgs args;
  if (params.is_object()) {
    CORVANTHEL_TRY_ASSIGN(args, params::read<LayoutArgs>(command, params, kLayoutFields));
  }
  PrintLayout out;
  double w = 612.0;
  double h = 792.0;
  if (args.paper != nullptr) {
    const json::Value& paper = *args.paper;
    if (paper.is_string()) {
      const auto it = std::find_if(std::begin(kPapers), std::end(kPapers), [&](const Paper& p) {
        return same_ascii_case(p.name, paper.as_string());
      });
      // The lookup goes through kPapers, so a new paper name has to be added there and in the list
      // inside this message.
      if (it == std::end(kPapers))
        return std::unexpected(bad(command, fmt::format("unknown paper `{}` "
                                                        "(letter|legal|tabloid|a3|a4|a5|4x6|5x7)",
                                                        paper.as_string())));
      w = it->width;
      h = it->height;
    } else if (paper.is_array() && paper.as_array().size() == 2) {
      const json::Value& a = paper.as_array()[0];
      const json::Value& b = paper.as_array()[1];
      if (!b.is_number()) return std::unexpected(bad(command, "paper is too small"));
      // A width that is not a number becomes 0 and is refused by the size check below, with the
      // same message as a bad height.
      w = a.is_number() ? params::number_value(a) : 0.0;
      h = params::number_value(b);
    } else {
      return std::unexpected(bad(command, "paper is a name or [width, height] in points"));
    }
  }
  // The comparisons are negated so that NaN fails them too; infinity passes them and needs the
  // isfinite tests.
  if (!(w > 36.0) || !(h > 36.0) || !std::isfinite(w) || !std::isfinite(h))
    return std::unexpected(bad(command, "paper is too small"));
  if (args.orientation != nullptr && args.orientation->is_string() &&
      args.orientation->as_string() == "landscape") {
    // Sorting the sides instead of swapping them leaves a paper that is already wide unchanged:
    // 612 x 792 becomes 792 x 612, and [792, 612] stays as it is.
    const double lo = std::min(w, h);
    w = std::max(w, h);
    h = lo;
  }
  const double r = document.resolution_dpi;
  // NaN is handled apart because std::max(NaN, 1.0) would return NaN. Resolutions below 1 are
  // raised to 1, which keeps the divisions below away from zero.
  const double resolution = std::isnan(r) ? 1.0 : std::max(r, 1.0);
  const double natural_w = double(document.size.width) * 72.0 / resolution;
  const double natural_h = double(document.size.height) * 72.0 / resolution;
  out.corner_crop_marks = layout_flag(args.corner);
  out.center_crop_marks = layout_flag(args.middle);
  out.registration_marks = layout_flag(args.registration);
  // This is the total for both sides, so a centred image fitted to the width keeps 18 points on
  // each side, or 36 with marks. The marks reach at most 24 points from the image.
  const double margin =
      out.corner_crop_marks || out.center_crop_marks || out.registration_marks ? 72.0 : 36.0;
  if (layout_flag(args.scale_to_fit)) {
    // The smaller ratio keeps the whole image inside the margins. For 3000 x 2400 pixels at 300
    // dpi on letter paper without marks, the natural size is 720 x 576 points, the ratios are
    // 576/720 = 0.8 and 756/576 = 1.3125, and 0.8 is taken.
    out.scale = std::min((w - margin) / natural_w, (h - margin) / natural_h);
  } else {
    const auto s = layout_number(args.scale);
    // The scale is a percentage, so 50 gives 0.5. Absent, zero, negative and NaN values all give
    // 1.0.
    out.scale = s && *s > 0.0 ? *s / 100.0 : 1.0;
  }
  out.paper_width = w;
  out.paper_height = h;
  out.image_width = natural_w * out.scale;
  out.image_height = natural_h * out.scale;
  // Only an explicit false turns centring off; without it, top and left are not read.
  const bool placed = args.center != nullptr && args.center->is_bool() && !args.center->as_bool();
  if (placed) {
    const double left = layout_number(args.left).value_or(0.0) * 72.0;
    const double top = layout_number(args.top).value_or(0.0) * 72.0;
    out.image_x = left;
    // The top offset is measured down from the paper's upper edge, while y grows upwards from the
    // bottom. On letter paper, an image 460.8 points high with top at 1 inch gets y = 792 - 72 -
    // 460.8 = 259.2.
    out.image_y = h - top - out.image_height;
  } else {
    out.image_x = (w - out.image_width) / 2.0;
    out.image_y = (h - out.image_height) / 2.0;
  }
  return out;
}

// Compresses the bytes into one zlib stream, the form that /FlateDecode reads. An empty vector
// means failure, since even empty input gives a few bytes of stream.
std::vector<std::uint8_t> deflate(std::span<const std::uint8_t> bytes) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
  // The input may be larger than one call's counter: feed it in pieces.
  std::size_t in_at = 0;
  std::size_t out_at = 0;
  int rc = Z_OK;
  do {
    // Pieces of at most 2^30 bytes fit zlib's 32-bit counters. Empty input still makes one pass,
    // with last true, so the stream gets its ending.
    const std::size_t in_piece = std::min<std::size_t>(bytes.size() - in_at, 1u << 30);
    z.next_in = const_cast<Bytef*>(bytes.data() + in_at);
    z.avail_in = static_cast<uInt>(in_piece);
    const bool last = in_at + in_piece == bytes.size();
    do {
      // deflateBound normally makes the buffer large enough; growing it here keeps the loop going
      // if the space still runs out.
      if (out_at == out.size()) out.resize(out.size() * 2 + 64);
      const std::size_t out_piece = std::min<std::size_t>(out.size() - out_at, 1u << 30);
      z.next_out = out.data() + out_at;
      z.avail_out = static_cast<uInt>(out_piece);
      rc = ::deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out_at += out_piece - z.avail_out;
      if (rc == Z_STREAM_ERROR) {
        deflateEnd(&z);
        return {};
      }
    } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    in_at += in_piece;
  } while (in_at < bytes.size());
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return {};
  out.resize(out_at);
  return out;
}

// Builds a PDF literal string, parentheses included. Brackets and backslashes are escaped because
// they would otherwise end or alter the string, and control characters become "?". For example,
// a(é becomes (a\(?).
std::string pdf_string(std::string_view text) {
  std::string out = "(";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '(' || c == ')' || c == '\\') {
        out += '\\';
        out += char(c);
      } else if (c >= 0x20 && c <= 0x7E) {
        out += char(c);
      } else {
        out += '?';
      }
      ++i;
      continue;
    }
    // One "?" for each character beyond ASCII (or each malformed byte).
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::size_t k = 1;
    // Stops at the first byte that is not a continuation byte, so a cut-off sequence does not
    // swallow the character after it: E2 82 followed by "a" gives "?a".
    while (k < len && i + k < text.size() &&
           (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80)
      ++k;
    out += '?';
    i += k;
  }
  out += ')';
  return out;
}

// Writes the objects in a fixed order, because their numbers are written out in the references: 3
// is the page, 4 its content, 5 the image, 6 the font and 7 the colour profile. Adding or moving
// an object means changing those references.
std::vector<std::uint8_t> print_pdf(const PrintJob& job) {
  std::vector<std::uint8_t> out;
  std::vector<std::size_t> offsets;
  append(out, "%PDF-1.4\n%");
  // Bytes above 0x7F in a comment near the start mark the file as binary for tools that would
  // otherwise treat it as text.
  out.insert(out.end(), {0xE2, 0xE3, 0xCF, 0xD3, '\n'});
  const auto object = [&](std::string_view head, std::span<const std::uint8_t> stream,
                          std::string_view tail) {
    // The offset is stored before anything is written, as the cross-reference table must point at
    // the object's first byte. The new size of the list is also the object's number.
    offsets.push_back(out.size());
    append(out, fmt::format("{} 0 obj\n", offsets.size()));
    append(out, head);
    out.insert(out.end(), stream.begin(), stream.end());
    append(out, tail);
    append(out, "\nendobj\n");
  };
  const PrintLayout& l = job.layout;
  object("<< /Type /Catalog /Pages 2 0 R >>", {}, "");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {}, "");
  object(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /XObject "
                     "<< /Im0 5 0 R >> /Font << /F1 6 0 R >> >> /Contents 4 0 R >>",
                     f2(l.paper_width), f2(l.paper_height)),
         {}, "");
  const double x = l.image_x, y = l.image_y, w = l.image_width, h = l.image_height;
  const double cx = x + w / 2.0, cy = y + h / 2.0;
  std::string content =
      fmt::format("q 1 g 0 0 {} {} re f Q\n", f2(l.paper_width), f2(l.paper_height));
  // An image is drawn in a unit square, so this matrix stretches it to w by h and moves its lower
  // left corner to (x, y). The q and Q pair keeps the matrix from affecting the marks.
  content += fmt::format("q {} 0 0 {} {} {} cm /Im0 Do Q\n", f3(w), f3(h), f3(x), f3(y));
  content += "q 0 G 0.3 w\n";
  // Each corner gets two lines that start 6 points outside the image and end at 24, so no mark
  // touches the picture. With x = 36, the left-hand ones run from 30 to 12.
  if (l.corner_crop_marks) {
    line(content, x - 6, y, x - 24, y);
    line(content, x, y - 6, x, y - 24);
    line(content, x + w + 6, y, x + w + 24, y);
    line(content, x + w, y - 6, x + w, y - 24);
    line(content, x - 6, y + h, x - 24, y + h);
    line(content, x, y + h + 6, x, y + h + 24);
    line(content, x + w + 6, y + h, x + w + 24, y + h);
    line(content, x + w, y + h + 6, x + w, y + h + 24);
  }
  if (l.center_crop_marks) {
    line(content, cx, y - 6, cx, y - 24);
    line(content, cx, y + h + 6, cx, y + h + 24);
    line(content, x - 6, cy, x - 24, cy);
    line(content, x + w + 6, cy, x + w + 24, cy);
  }
  if (l.registration_marks) {
    target(content, cx, y - 15);
    target(content, cx, y + h + 15);
    target(content, x - 15, cy);
    target(content, x + w + 15, cy);
  }
  content += "Q\n";
  // With marks, the captions move out to 30 points, beyond the 24 that the marks reach.
  const double gap =
      l.corner_crop_marks || l.center_crop_marks || l.registration_marks ? 30.0 : 6.0;
  const auto text_line = [&](double tx, double ty, const std::string& text) {
    content += fmt::format("BT /F1 8 Tf 0 g {} {} Td {} Tj ET\n", f2(tx), f2(ty), pdf_string(text));
  };
  if (job.label && !job.label->empty()) text_line(x, y + h + gap, *job.label);
  // The extra 8 is the font size: the position sets the baseline, so the text needs its own height
  // below the gap.
  if (job.description && !job.description->empty()) text_line(x, y - gap - 8, *job.description);
  // The content is packed only once it is complete, because /Length must give the compressed size
  // and stands before the data.
  const std::vector<std::uint8_t> packed = deflate(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  object(fmt::format("<< /Length {} /Filter /FlateDecode >>\nstream\n", packed.size()), packed,
         "\nendstream");
  const std::string_view device = job.image.channels == 4   ? "/DeviceCMYK"
                                  : job.image.channels == 1 ? "/DeviceGray"
                                                            : "/DeviceRGB";
  // With a profile, the device space chosen above serves as the profile's alternate instead of as
  // the image's own space.
  const std::string space = job.image.icc ? std::string("[/ICCBased 7 0 R]") : std::string(device);
  const std::vector<std::uint8_t> pixels = deflate(job.image.pixels);
  object(fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace {} "
                     "/BitsPerComponent 8 /Filter /FlateDecode /Length {} >>\nstream\n",
                     job.image.width, job.image.height, space, pixels.size()),
         pixels, "\nendstream");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", {},
         "");
  // The profile comes last because it is optional, so leaving it out does not shift the number of
  // any other object.
  if (job.image.icc) {
    const std::vector<std::uint8_t> icc = deflate(*job.image.icc);
    object(fmt::format("<< /N {} /Alternate {} /Filter /FlateDecode /Length {} >>\nstream\n",
                       job.image.channels, device, icc.size()),
           icc, "\nendstream");
  }
  const std::size_t xref = out.size();
  // The count includes entry 0, the head of the free list, so six objects give 7.
  append(out, fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1));
  // Each entry must be exactly 20 bytes, which is why there is a space before the newline and ten
  // digits for the offset.
  for (const std::size_t at : offsets) append(out, fmt::format("{:010} 00000 n \n", at));
  append(out, fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                          offsets.size() + 1, xref));
  return out;
}

}  // namespace corvanthel_engine::print_cmds
