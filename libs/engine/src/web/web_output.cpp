// Save for Web: the estimate, the whole image written to one file, or one image per slice with
// the HTML page whose table puts them back together; and the small text functions it shares
// with the file-info writer and image asset generation.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <fmt/format.h>

#include "automate/automate_cmds.hpp"
#include "core/memory_budget.hpp"
#include "core/unicode_case.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_codecs/web.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/slices.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/web_cmds.hpp"
#include "file/file_cmds.hpp"
#include "file/file_info.hpp"
#include "image/geom_params.hpp"
#include "web/web_output.hpp"
#include "web/web_params.hpp"

namespace corvanthel_engine::web_cmds {

namespace {

namespace slices = corvanthel_doc::slices;

// The code point of the well-formed sequence of `len` bytes at text[i].
char32_t code_point(std::string_view text, std::size_t i, std::size_t len) {
  // Read as unsigned, because a plain `char` may be signed and bytes above 127 would then smear
  // their sign over the code point.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  switch (len) {
    case 1: return b(0);
    // The first byte gives its low bits and each following byte six more: C3 A9 becomes 3 × 64 +
    // 41 = 233, the letter é. The caller must have checked that the sequence is well formed.
    case 2: return char32_t(b(0) & 0x1F) << 6 | char32_t(b(1) & 0x3F);
    case 3: return char32_t(b(0) & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | char32_t(b(2) & 0x3F);
    default:
      return char32_t(b(0) & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 |
             char32_t(b(2) & 0x3F) << 6 | char32_t(b(3) & 0x3F);
  }
}

// Changes A to Z only. The bytes of longer UTF-8 sequences lie outside that range and pass
// unchanged.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Edges are scaled, not widths, so two slices that share an edge still share it afterwards. At
// factor 0.5 an edge at 101 becomes 50.5 and rounds to 51 for both, leaving no gap or overlap.
std::int32_t scaled_edge(double factor, std::int32_t edge) {
  return static_cast<std::int32_t>(std::round(factor * double(edge)));
}

// What Save for Web reads besides the settings and the size keys.
struct OutputArgs {
  std::optional<std::string> path;
  std::optional<std::string> dir;
  bool html = false;
  // Kept as raw JSON because only the string "user" has a meaning here; without `numbers`, any
  // other value selects every slice.
  const json::Value* slices = nullptr;
  // When given, these slice numbers decide the selection alone and `slices` is not consulted for
  // it.
  std::optional<std::vector<std::uint64_t>> numbers;
  // A missing value or one that is not a string means "images"; an empty string puts the image
  // files beside the page.
  const json::Value* images_folder = nullptr;
};
const params::Field<OutputArgs> kOutputFields[] = {
    params::field<&OutputArgs::path>(decls::kPath),
    params::field<&OutputArgs::dir>(decls::kDir),
    params::field<&OutputArgs::html>(decls::kHtml),
    params::field<&OutputArgs::slices>(decls::kSlices),
    params::field<&OutputArgs::numbers>(decls::kNumbers),
    params::field<&OutputArgs::images_folder>(decls::kImagesFolder),
};

// Null for formats without a palette, where `optimize` leaves the count unset.
json::Value colors_json(const Optimized& o) {
  return o.colors ? json::Value(std::uint64_t(*o.colors)) : json::Value();
}

// The 1 × 1 transparent GIF of the page's spacer cells.
Result<std::vector<std::uint8_t>> spacer_gif() {
  // The only pixel uses index 0, and index 0 is passed as the transparent one, so the black
  // palette colour does not show.
  const std::uint8_t index[] = {0};
  const std::array<std::uint8_t, 3> palette[] = {{0, 0, 0}};
  auto bytes = corvanthel_codecs::web::encode_gif_indexed(1, 1, index, palette, 0, false);
  if (!bytes) return std::unexpected(other(bytes.error()));
  return std::move(*bytes);
}

}  // namespace

// Goes through the text once, so the ampersands it writes are not escaped again. Single quotes are
// left alone, so an attribute that holds the result has to be enclosed in double quotes, as the
// markup here does.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Turns a slice name into a file stem, without an extension. Different names can give the same
// stem, so `save_for_web` resolves clashes afterwards.
std::string slice_file(std::string_view name) {
  if (name.empty()) return "slice";
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t skip = 0;
    const std::size_t len = corvanthel_base::utf8_sequence(name, i, skip);
    if (len == 0) {
      out += '_';
      // Moves on by at least one byte, so malformed text cannot hold the loop in place; each
      // malformed stretch becomes one underscore.
      i += std::max<std::size_t>(skip, 1);
      continue;
    }
    const char32_t c = code_point(name, i, len);
    // Accepted characters are copied with their original bytes, so letters outside ASCII can stay.
    // An underscore fails the test but is written as an underscore all the same.
    if (c == U'-' || (c != U'_' && unicode_case::is_word_char(c)))
      out.append(name.substr(i, len));
    else
      out += '_';
    i += len;
  }
  return out;
}

// Lays the cells on a grid whose lines are the cells' own edges, then writes it row by row. Cells
// come in order of preference, since a later one that overlaps an earlier one is dropped. With
// `spacer`, an extra column and an extra row hold the grid to its pixel sizes.
std::string html_table(std::string_view title, std::uint32_t width, std::uint32_t height,
                       std::span<const Cell> cells, std::optional<std::string_view> spacer) {
  std::vector<std::int32_t> xs, ys;
  for (const Cell& c : cells) {
    xs.push_back(c.rect.x0);
    xs.push_back(c.rect.x1);
    ys.push_back(c.rect.y0);
    ys.push_back(c.rect.y1);
  }
  std::sort(xs.begin(), xs.end());
  // Only distinct edges count. Cells spanning 0 to 100 and 100 to 300 give the edges 0, 100, 300
  // and therefore two columns.
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // Fewer than two edges enclose nothing; testing first also keeps the unsigned subtraction from
  // wrapping when there are no cells.
  const std::size_t cols = xs.size() < 2 ? 0 : xs.size() - 1;
  const std::size_t rows = ys.size() < 2 ? 0 : ys.size() - 1;
  // Grid squares row after row, so the square in row r and column k is at r × cols + k.
  std::vector<bool> taken(cols * rows, false);
  // The markup of each row's cells with their first column.
  std::vector<std::vector<std::pair<std::size_t, std::string>>> by_row(rows);
  // Every edge asked for was put into the list above, so the lower bound is an exact match and its
  // position is the grid line.
  const auto edge = [](const std::vector<std::int32_t>& edges, std::int32_t v) {
    return static_cast<std::size_t>(std::lower_bound(edges.begin(), edges.end(), v) -
                                    edges.begin());
  };
  for (const Cell& c : cells) {
    const std::size_t c0 = edge(xs, c.rect.x0), c1 = edge(xs, c.rect.x1);
    const std::size_t r0 = edge(ys, c.rect.y0), r1 = edge(ys, c.rect.y1);
    // An empty or inverted rectangle covers no square and would give a span of zero or less.
    if (c1 <= c0 || r1 <= r0) continue;
    // An HTML table cannot show overlapping cells, so a cell is taken only if all its squares are
    // still free.
    bool free = true;
    for (std::size_t r = r0; r < r1 && free; ++r)
      for (std::size_t k = c0; k < c1 && free; ++k) free = !taken[r * cols + k];
    if (!free) continue;
    for (std::size_t r = r0; r < r1; ++r)
      for (std::size_t k = c0; k < c1; ++k) taken[r * cols + k] = true;
    std::string td = "\t\t<td";
    if (c1 - c0 > 1) td += fmt::format(" colspan=\"{}\"", c1 - c0);
    if (r1 - r0 > 1) td += fmt::format(" rowspan=\"{}\"", r1 - r0);
    // Attributes and content go in as they are: the caller escapes them, and the attributes bring
    // their own leading space.
    td += c.attributes;
    td += '>';
    td += c.content;
    td += "</td>\n";
    // A cell that spans several rows is written in its top row alone, as HTML expects; the rows
    // below leave it out.
    by_row[r0].emplace_back(c0, std::move(td));
  }
  const std::string t = html_escape(title);
  std::string out = fmt::format("<html>\n<head>\n<title>{}</title>\n", t);
  out += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n</head>\n";
  out +=
      "<body bgcolor=\"#FFFFFF\" leftmargin=\"0\" topmargin=\"0\" marginwidth=\"0\" "
      "marginheight=\"0\">\n";
  out += fmt::format("<!-- Save for Web Slices ({}) -->\n", t);
  out += fmt::format(
      "<table id=\"Table_01\" width=\"{}\" height=\"{}\" border=\"0\" cellpadding=\"0\" "
      "cellspacing=\"0\">\n",
      width, height);
  for (std::size_t r = 0; r < rows; ++r) {
    out += "\t<tr>\n";
    // HTML places cells by their order in the row, while the input may come in slice order, so
    // they are sorted by first column.
    std::stable_sort(by_row[r].begin(), by_row[r].end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [col, td] : by_row[r]) out += td;
    // The extra cell at the right end has an image as tall as the row, which keeps the row from
    // collapsing or stretching.
    if (spacer)
      out +=
          fmt::format("\t\t<td>\n\t\t\t<img src=\"{}\" width=\"1\" height=\"{}\" alt=\"\"></td>\n",
                      *spacer, ys[r + 1] - ys[r]);
    out += "\t</tr>\n";
  }
  // The closing row does the same for the columns. With edges 0, 100 and 300 its images are 100
  // and 200 wide; the empty cell at the end sits under the column of height spacers.
  if (spacer) {
    out += "\t<tr>\n";
    for (std::size_t k = 0; k < cols; ++k)
      out +=
          fmt::format("\t\t<td>\n\t\t\t<img src=\"{}\" width=\"{}\" height=\"1\" alt=\"\"></td>\n",
                      *spacer, xs[k + 1] - xs[k]);
    out += "\t\t<td></td>\n\t</tr>\n";
  }
  out += "</table>\n<!-- End Save for Web Slices -->\n</body>\n</html>\n";
  return out;
}

// Picks what metadata goes into the web files. None is returned when the document has no packet,
// when metadata is switched off, or when no wanted field has content.
std::optional<std::string> web_xmp(const Document& document, WebMetadata metadata) {
  const auto& packet = document.metadata.xmp;
  if (!packet || metadata == WebMetadata::None) return std::nullopt;
  // The packet is passed on unchanged, including fields this code does not know.
  if (metadata == WebMetadata::All) return packet;
  const json::Value info = file_cmds::read_file_info(packet);
  std::vector<std::string_view> keys = {"copyright", "copyrightStatus", "copyrightUrl"};
  if (metadata == WebMetadata::CopyrightAndContact) {
    keys.push_back("author");
    keys.push_back("authorTitle");
  }
  json::Object kept;
  for (std::string_view key : keys) {
    const json::Value* v = info.find(key);
    if (v == nullptr) continue;
    // Empty strings are left out as if missing, whereas an array is kept even when it is empty.
    if (v->is_array() || (v->is_string() && !v->as_string().empty()))
      kept.insert_or_assign(std::string(key), *v);
  }
  if (kept.empty()) return std::nullopt;
  // Starts from no packet instead of editing the old one, so fields that were not chosen cannot be
  // carried along.
  return file_cmds::write_file_info(std::nullopt, json::Value(std::move(kept)));
}

// Reads a length as pixels. A bare number counts as pixels, and inches, centimetres and
// millimetres are converted through the resolution: "2in" at 72 gives 144.
UnitPx unit_px(std::string_view text, double resolution) {
  if (text == "?") return {UnitPx::Kind::NotGiven, 0.0};
  double factor = 1.0;
  if (text.size() >= 2) {
    const std::string_view unit = text.substr(text.size() - 2);
    // Zero marks an ending that is not a unit. The text then keeps its letters, so "5em" fails in
    // `read_decimal` and comes back as invalid.
    const double f = unit == "px"   ? 1.0
                     : unit == "in" ? resolution
                     : unit == "cm" ? resolution / 2.54
                     : unit == "mm" ? resolution / 25.4
                                    : 0.0;
    if (f != 0.0) {
      factor = f;
      text.remove_suffix(2);
    }
  }
  // Trimmed after the unit is removed, so a space between number and unit is allowed, as in "10
  // px".
  const std::string_view number = corvanthel_base::trim_unicode_whitespace(text);
  const auto n = read_decimal(number);
  // Zero and negative lengths are refused as well.
  if (!n || !(*n > 0.0)) return {UnitPx::Kind::Invalid, 0.0};
  return {UnitPx::Kind::Length, *n * factor};
}

// The shape is checked by hand first because `strtod` accepts more than is wanted here, such as
// leading spaces, hexadecimal and "inf". "1." and ".5" pass, while "." and "1e" do not.
std::optional<double> read_decimal(std::string_view text) {
  // Digits with an optional sign, point and exponent; nothing else.
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // Digits before and after the point are counted together, so one on either side is enough.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is scanned with its own index, and `i` moves on only after at least one
    // exponent digit was found.
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
    i = j;
  }
  if (i != text.size()) return std::nullopt;
  // `strtod` needs a terminated string, which a view does not promise, hence the copy.
  const double v = std::strtod(std::string(text).c_str(), nullptr);
  // A well-formed number can still be too large: "1e999" becomes infinity and is refused.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Counts 3 buffers × 4 channels × 4 bytes, or 48 bytes for each pixel. The sides are cut to the
// largest signed 32-bit value before the cast, because the rectangle's coordinates are signed.
Result<void> fits_for_web(const Document& document, std::string_view what) {
  const Rect canvas{
      0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(document.size.width, INT32_MAX)),
      static_cast<std::int32_t>(std::min<std::uint32_t>(document.size.height, INT32_MAX))};
  // The composite's floats, the region copy and the encoder's bytes.
  return memory::fits(canvas, 3.0 * 4.0 * sizeof(float), what, "of");
}

// Checks the arguments, prepares and renders the document once, then takes one of three ways: an
// estimate when neither path nor folder is given, one file for the whole image, or a file per
// slice with an optional page. Failing steps return at once, and files already written by then
// remain.
Result<json::Value> save_for_web(Session& session, const json::Value& params) {
  constexpr std::string_view kId = "file.export.saveForWebLegacy";
  CORVANTHEL_TRY_ASSIGN(const WebSettings settings, WebSettings::from_params(params, kId));
  // A resampling word that names no method is refused as Image Size refuses it, also when the
  // size does not change and Image Size is not run.
  if (const auto resample = params::read_text(params, decls::kResample);
      resample && !image_cmds::decls::resample_index(*resample))
    return std::unexpected(EngineError::invalid_params(
        std::string(kId), image_cmds::decls::unknown_resample(*resample)));
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  // Holds the original document for the whole call. Slices and metadata are read from it, and
  // pixels, profile and resolution from the prepared copy.
  const std::shared_ptr<const Document> active = state->doc;
  CORVANTHEL_TRY_ASSIGN(const OutputArgs args,
                        params.is_object() ? params::read<OutputArgs>(kId, params, kOutputFields)
                                           : Result<OutputArgs>(OutputArgs{}));
  // Asked before the preparation and the rendering, which are the steps that take the memory.
  CORVANTHEL_TRY(fits_for_web(*active, "exporting for the web"));
  CORVANTHEL_TRY_ASSIGN(const WebDocument prepared, web_document(*active, params, settings));
  const Document& doc = *prepared.document;
  const auto W = static_cast<std::int32_t>(doc.size.width);
  const auto H = static_cast<std::int32_t>(doc.size.height);
  // Rendered once; each slice below is cut out of this one buffer.
  const corvanthel_compose::Buffer composite =
      corvanthel_compose::render_tiled(doc, Rect{0, 0, W, H}, 256);
  const std::size_t stride = std::size_t(W);
  std::optional<std::span<const std::uint8_t>> icc;
  if (doc.icc_profile) icc = std::span<const std::uint8_t>(*doc.icc_profile);
  // `xmp` below only points into this string, just as `icc` points into the prepared document, so
  // both owners have to live until the last `optimize` call.
  const std::optional<std::string> xmp_text = web_xmp(*active, settings.metadata);
  std::optional<std::span<const std::uint8_t>> xmp;
  if (xmp_text)
    xmp = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(xmp_text->data()),
                                        xmp_text->size());
  const float resolution = doc.resolution_dpi;

  // Resolved on the original document, so the rectangles are in its pixels and go through
  // `scale_rect` before use.
  const std::vector<slices::ResolvedSlice> resolved = slices::resolve(*active);
  // Points into `resolved`, which must therefore stay unchanged from here on.
  std::vector<const slices::ResolvedSlice*> selected;
  const bool user_only =
      args.slices != nullptr && args.slices->is_string() && args.slices->as_string() == "user";
  for (const slices::ResolvedSlice& s : resolved) {
    // The selection keeps the order of `resolved`, not that of the numbers given, and a number
    // that matches no slice is ignored.
    if (args.numbers) {
      if (std::find(args.numbers->begin(), args.numbers->end(), s.number) != args.numbers->end())
        selected.push_back(&s);
    } else if (!user_only || s.origin != slices::SliceOrigin::auto_) {
      selected.push_back(&s);
    }
  }
  // Remembered before anything is encoded or written, so an estimate or a failed write also leaves
  // the settings behind, while arguments refused above do not.
  session.last_web_params = params;

  // An empty string counts as not given, for the path and the folder alike.
  const std::optional<std::string> path =
      args.path && !args.path->empty() ? args.path : std::nullopt;
  const std::optional<std::string> dir = args.dir && !args.dir->empty() ? args.dir : std::nullopt;
  const json::Value* slices_key = params::value_of(params, decls::kSlices);
  const Rect whole{0, 0, W, H};
  const auto size_json = [&](json::Object& out) {
    out.insert_or_assign("width", json::Value(std::uint64_t(W)));
    out.insert_or_assign("height", json::Value(std::uint64_t(H)));
  };
  // The estimate encodes the whole image to learn its true size, but writes no file and fires no
  // export event.
  if (!path && !dir) {
    CORVANTHEL_TRY_ASSIGN(const Optimized o, optimize(composite.pixels, stride, whole, settings,
                                                      icc, xmp, resolution, false));
    json::Object out;
    out.insert_or_assign("format", json::Value(o.extension));
    out.insert_or_assign("bytes", json::Value(std::uint64_t(o.bytes.size())));
    out.insert_or_assign("colors", colors_json(o));
    size_json(out);
    return json::Value(std::move(out));
  }
  // A path alone means one file when slices are not mentioned or the document has just one.
  // Otherwise the path supplies the folder and the base name of the output below.
  if (path && !dir && (resolved.size() == 1 || slices_key == nullptr)) {
    CORVANTHEL_TRY_ASSIGN(const Optimized o, optimize(composite.pixels, stride, whole, settings,
                                                      icc, xmp, resolution, false));
    CORVANTHEL_TRY(file_cmds::write_file(*path, o.bytes));
    (void)automate_cmds::fire_event(session, "export");
    json::Object out;
    out.insert_or_assign("file", json::Value(*path));
    out.insert_or_assign("bytes", json::Value(std::uint64_t(o.bytes.size())));
    out.insert_or_assign("colors", colors_json(o));
    size_json(out);
    return json::Value(std::move(out));
  }

  // Folder output.
  const std::string folder = dir ? *dir : parent_text(*path);
  const std::string base = path ? file_cmds::stem(*path) : slices::base_name(*active);
  const std::string images = args.images_folder != nullptr && args.images_folder->is_string()
                                 ? args.images_folder->as_string()
                                 : std::string("images");
  // Names are compared in lower case, since some file systems treat "Logo.png" and "logo.png" as
  // one file. The spacer is entered first because it goes into the same folder as the images.
  std::set<std::string> used;
  if (args.html) used.insert("spacer.gif");
  const auto& list = active->slices.list;
  // The position in the document's list serves as the stacking order below. A slice without an id
  // has no record and so no position.
  const auto record_index = [&](std::optional<std::uint32_t> id) -> std::optional<std::size_t> {
    if (!id) return std::nullopt;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].id == *id) return i;
    return std::nullopt;
  };
  // Rounding may push an edge past the canvas, so the result is cut to it; a slice wholly outside
  // comes out empty and is skipped.
  const auto scale_rect = [&](const Rect& r) {
    return Rect{
        std::max(0, scaled_edge(prepared.sx, r.x0)), std::max(0, scaled_edge(prepared.sy, r.y0)),
        std::min(W, scaled_edge(prepared.sx, r.x1)), std::min(H, scaled_edge(prepared.sy, r.y1))};
  };
  std::vector<Cell> cells;
  json::Array files;
  std::uint64_t total = 0;
  for (const slices::ResolvedSlice* s : selected) {
    const Rect scaled = scale_rect(s->rect);
    if (scaled.is_empty()) continue;
    const std::optional<std::size_t> own = record_index(s->id);
    std::vector<Rect> pieces;
    // Without a page, overlapping slices are written in full. With one they must not overlap,
    // since `html_table` would drop the later cell entirely.
    if (!args.html) {
      pieces.push_back(scaled);
    } else {
      std::vector<Rect> above;
      for (const slices::ResolvedSlice* o : selected) {
        // Automatic slices do not cover others; only slices with a record can cut a piece away.
        if (o == s || o->origin == slices::SliceOrigin::auto_) continue;
        const std::optional<std::size_t> other_index = record_index(o->id);
        if (!other_index) continue;
        // Only slices later in the list lie above this one. A slice without a record has no
        // position, so every selected one with a record counts as above it.
        if (own && *other_index <= *own) continue;
        const Rect r = scale_rect(o->rect);
        if (!r.is_empty()) above.push_back(r);
      }
      pieces = slices::auto_slices(scaled, above);
    }
    const slices::Slice* record = own ? &list[*own] : nullptr;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const Rect& piece = pieces[p];
      Cell cell{piece, {}, {}};
      // Such a slice becomes a table cell and no file. Each of its pieces gets the background, but
      // only the first gets the text, so that it appears once.
      if (s->kind == slices::SliceKind::noImage) {
        if (record != nullptr && record->background) {
          // Entries 1 to 3 are red, green and blue: 255, 0, 16 gives #FF0010.
          const auto& bg = *record->background;
          cell.attributes = fmt::format(" bgcolor=\"#{:02X}{:02X}{:02X}\"", bg[1], bg[2], bg[3]);
        }
        // Text marked as HTML is placed unescaped, so its tags take effect in the page.
        if (p == 0 && record != nullptr)
          cell.content = record->cellTextIsHtml ? record->cellText : html_escape(record->cellText);
        cells.push_back(std::move(cell));
        continue;
      }
      CORVANTHEL_TRY_ASSIGN(const Optimized o, optimize(composite.pixels, stride, piece, settings,
                                                        icc, xmp, resolution, false));
      std::string stem = slice_file(s->name);
      // Pieces of a divided slice are numbered from one: "hero" gives "hero_01", "hero_02" and so
      // on.
      if (pieces.size() > 1) stem += fmt::format("_{:02}", p + 1);
      std::string file = stem + "." + o.extension;
      // A second "logo.png" becomes "logo_2.png" and a third "logo_3.png", counting up until the
      // name is free.
      for (std::size_t counter = 2; used.contains(lower_ascii(file)); ++counter)
        file = fmt::format("{}_{}.{}", stem, counter, o.extension);
      used.insert(lower_ascii(file));
      // The same relative name serves the file's path and the page's `src`, so the page finds its
      // images wherever the folder is moved.
      const std::string relative = images.empty() ? file : images + "/" + file;
      const std::string target = file_cmds::join(folder, relative);
      CORVANTHEL_TRY(file_cmds::write_file(target, o.bytes));
      files.emplace_back(target);
      total += o.bytes.size();
      // A slice without a record has no description, and its image gets an empty `alt`.
      const std::string alt = record != nullptr ? html_escape(record->alt) : std::string();
      const std::string img =
          fmt::format("\n\t\t\t<img src=\"{}\" width=\"{}\" height=\"{}\" alt=\"{}\">",
                      html_escape(relative), piece.width(), piece.height(), alt);
      if (record != nullptr && !record->url.empty()) {
        const std::string target_attr =
            record->target.empty() ? std::string()
                                   : fmt::format(" target=\"{}\"", html_escape(record->target));
        cell.content = fmt::format("\n\t\t\t<a href=\"{}\"{}>{}</a>", html_escape(record->url),
                                   target_attr, img);
      } else {
        cell.content = img;
      }
      cells.push_back(std::move(cell));
    }
  }
  json::Value html_path;
  if (args.html) {
    std::optional<std::string> spacer;
    // A single cell needs nothing to hold a grid in place, so neither the spacer file nor its
    // cells are made.
    if (cells.size() >= 2) {
      spacer = images.empty() ? std::string("spacer.gif") : images + "/spacer.gif";
      CORVANTHEL_TRY_ASSIGN(const std::vector<std::uint8_t> gif, spacer_gif());
      CORVANTHEL_TRY(file_cmds::write_file(file_cmds::join(folder, *spacer), gif));
    }
    const std::string page =
        html_table(base, doc.size.width, doc.size.height, cells,
                   spacer ? std::optional<std::string_view>(*spacer) : std::nullopt);
    // The page goes into the folder itself, because the image names in it are relative to that
    // place.
    const std::string page_path = file_cmds::join(folder, base + ".html");
    CORVANTHEL_TRY(file_cmds::write_file(
        page_path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(page.data()),
                                                 page.size())));
    html_path = json::Value(page_path);
  }
  (void)automate_cmds::fire_event(session, "export");
  json::Object out;
  out.insert_or_assign("files", json::Value(std::move(files)));
  out.insert_or_assign("html", std::move(html_path));
  out.insert_or_assign("bytes", json::Value(total));
  // Counts the selected slices, which may differ from the number of files: a slice without an
  // image writes none and a divided one several.
  out.insert_or_assign("slices", json::Value(std::uint64_t(selected.size())));
  size_json(out);
  return json::Value(std::move(out));
}

// Accepts both kinds of separator. "out/a.png" gives "out", a bare file name gives an empty text,
// and "/a.png" keeps the separator so that the root is not lost.
std::string parent_text(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return {};
  return corvanthel_base::utf8_lossy(path.substr(0, cut == 0 ? 1 : cut));
}

}  // namespace corvanthel_engine::web_cmds
