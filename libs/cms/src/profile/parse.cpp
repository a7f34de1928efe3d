// The ICC profile model (classes and colour spaces with their signatures) and the parser.
#include "corvanthel_cms/profile.hpp"

#include <fmt/format.h>
#include <corvanthel_base/try.hpp>
#include <corvanthel_base/utf8.hpp>

#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "profile/parse.hpp"
#include "text.hpp"

namespace corvanthel_cms::profile {

using curve::Curve;
using pipeline::Stage;

namespace {

using Span = std::span<const std::uint8_t>;

// Grid values one lookup tag may claim; 1-D tables and curv entries have their own limits.
constexpr std::uint64_t kMaxGridValues = 16'777'216;
constexpr std::uint64_t kMaxCurveEntries = 1'048'576;
constexpr std::uint32_t kMaxTags = 1024;

// Takes a literal of exactly four characters plus its terminator, so short signatures need their
// trailing blank: "RGB " gives 0x52474220. The casts through uint8_t keep a negative char from
// spreading sign bits over the other bytes, and constexpr lets the results serve as case labels.
constexpr std::uint32_t sig(const char (&s)[5]) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// Readers; callers have checked that the bytes are there.
std::uint16_t u16(Span d, std::size_t at) { return std::uint16_t((d[at] << 8) | d[at + 1]); }
std::uint32_t u32(Span d, std::size_t at) {
  return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) |
         (std::uint32_t(d[at + 2]) << 8) | std::uint32_t(d[at + 3]);
}
// Signed 16.16 fixed point: 0x00010000 reads as 1.0, and 0xFFFF8000 becomes -32768 as int32_t and
// so -0.5. The cast to int32_t must come before the division, or negative values would turn into
// large positive ones.
double s15f16(Span d, std::size_t at) {
  return static_cast<double>(static_cast<std::int32_t>(u32(d, at))) / 65536.0;
}
// True when `count` bytes starting at `at` lie within `d`.
bool fits(Span d, std::uint64_t at, std::uint64_t count) {
  // Subtracting instead of adding keeps a huge `at` or `count` from wrapping round. The first test
  // guards the subtraction. With 100 bytes, (96, 4) and (100, 0) fit, while (96, 5) and (101, 0)
  // do not.
  return at <= d.size() && count <= d.size() - at;
}

// The four bytes may come straight from the profile and need not be ASCII, hence the lossy
// decoding before they go into a message.
std::string sig_text(std::uint32_t s) {
  const std::uint8_t b[4] = {std::uint8_t(s >> 24), std::uint8_t(s >> 16), std::uint8_t(s >> 8),
                             std::uint8_t(s)};
  return detail::utf8_lossy(b);
}

CmsError truncated() { return CmsError::truncated(); }
CmsError invalid(std::string m) { return CmsError::invalid(std::move(m)); }
CmsError unsupported(std::string m) { return CmsError::unsupported(std::move(m)); }

// The sample tables of a lut8/lut16 element: `count` tables of `entries` values of `width` bytes.
corvanthel_base::Expected<std::vector<Curve>, CmsError> read_tables(Span tag, std::size_t& at,
                                                                    std::size_t count,
                                                                    std::size_t entries,
                                                                    std::size_t width) {
  std::vector<Curve> curves;
  curves.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    // The bytes are checked before the samples are allocated, so the memory taken stays in
    // proportion to the data present.
    if (!fits(tag, at, std::uint64_t(entries) * width)) return std::unexpected(truncated());
    std::vector<float> samples(entries);
    for (std::size_t i = 0; i < entries; ++i) {
      samples[i] = width == 1 ? static_cast<float>(tag[at + i]) / 255.0f
                              : static_cast<float>(u16(tag, at + 2 * i)) / 65535.0f;
    }
    // `at` belongs to the caller and moves past each table read, which is how parse_lut8_16 finds
    // the grid and then the output tables, none of which have stored offsets.
    at += entries * width;
    curves.push_back(Curve::table(std::move(samples)));
  }
  return curves;
}

// Does no range check of its own: the caller must have shown that `count * width` bytes lie at
// `at`. Width 1 maps 255 to 1.0; any other width is read as 16 bits, with 65535 as 1.0.
std::vector<float> read_values(Span tag, std::size_t at, std::size_t count, std::size_t width) {
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = width == 1 ? static_cast<float>(tag[at + i]) / 255.0f
                           : static_cast<float>(u16(tag, at + 2 * i)) / 65535.0f;
  }
  return values;
}

// Reads the layout in which everything follows in sequence: matrix at 12, then input tables, grid
// and output tables. An 8-bit element with 3 inputs, 3 outputs and 33 grid points has input tables
// at 48 to 815, 35,937 * 3 = 107,811 grid bytes from 816, and output tables from 108,627 to
// 109,394.
corvanthel_base::Expected<Lut, CmsError> parse_lut8_16(Span tag, bool is_a2b, bool is16) {
  // Eleven bytes are enough for the three dimensions, so bad dimensions are reported as invalid
  // even when the rest of the element is cut short.
  if (tag.size() < 11) return std::unexpected(truncated());
  const std::size_t in = tag[8], out = tag[9], g = tag[10];
  if (in < 1 || in > 15 || out < 1 || out > 15 || g < 1)
    return std::unexpected(invalid("bad lut dimensions"));
  if (!fits(tag, 12, 36)) return std::unexpected(truncated());
  std::array<double, 9> matrix{};
  for (std::size_t k = 0; k < 9; ++k) matrix[k] = s15f16(tag, 12 + 4 * k);
  // The 8-bit form has fixed tables of 256 one-byte entries starting at 48. The 16-bit form stores
  // both table lengths at 48 and 50, which pushes its data to 52.
  std::size_t n = 256, m = 256, width = 1, at = 48;
  if (is16) {
    if (tag.size() < 52) return std::unexpected(truncated());
    n = u16(tag, 48);
    m = u16(tag, 50);
    if (n < 2 || n > 4096 || m < 2 || m > 4096)
      return std::unexpected(invalid("bad lut16 table size"));
    width = 2;
    at = 52;
  }
  auto input_tables = read_tables(tag, at, in, n, width);
  if (!input_tables) return std::unexpected(input_tables.error());
  // The number of grid values is out * g^in, checked after each factor so that the product never
  // grows far past the limit. Four inputs, three outputs and g = 33 give 3,557,763, which passes;
  // three inputs, three outputs and g = 255 give 49,744,125, which is refused.
  std::uint64_t values = out;
  for (std::size_t j = 0; j < in; ++j) {
    if (__builtin_mul_overflow(values, std::uint64_t(g), &values) || values > kMaxGridValues) {
      return std::unexpected(invalid("CLUT too large"));
    }
  }
  if (!fits(tag, at, values * width)) return std::unexpected(truncated());
  std::vector<float> grid_values = read_values(tag, at, values, width);
  at += values * width;
  auto output_tables = read_tables(tag, at, out, m, width);
  if (!output_tables) return std::unexpected(output_tables.error());

  Lut lut;
  lut.kind = is16 ? LutKind::Lut16 : LutKind::Lut8;
  lut.inputs = in;
  lut.outputs = out;
  // The matrix becomes a stage only for a three-input element read from a B2A tag; in the other
  // cases its values are read and dropped.
  if (in == 3 && !is_a2b) {
    bool identity = true;
    for (std::size_t k = 0; k < 9; ++k) {
      const double id = (k == 0 || k == 4 || k == 8) ? 1.0 : 0.0;
      // One step of the fixed-point format is about 0.000015, more than this tolerance, so only an
      // exact identity matrix is left out.
      if (!(std::abs(matrix[k] - id) < 1e-6)) identity = false;
    }
    if (!identity) lut.stages.push_back(Stage::matrix3(matrix));
  }
  // Stages are stored in the order they are to be applied: optional matrix, input curves, grid,
  // output curves.
  lut.stages.push_back(Stage::Curves{std::move(*input_tables)});
  lut.stages.push_back(
      Stage::Clut{clut::Clut(std::vector<std::size_t>(in, g), out, std::move(grid_values))});
  lut.stages.push_back(Stage::Curves{std::move(*output_tables)});
  return lut;
}

// Forty-eight bytes: nine coefficients followed by three offsets, which start 36 bytes in.
corvanthel_base::Expected<Stage, CmsError> read_matrix_element(Span tag, std::size_t at) {
  if (!fits(tag, at, 48)) return std::unexpected(truncated());
  Stage::Matrix m{std::vector<double>(9), std::vector<double>(3), 3, 3};
  for (std::size_t k = 0; k < 9; ++k) m.coefficients[k] = s15f16(tag, at + 4 * k);
  for (std::size_t k = 0; k < 3; ++k) m.offsets[k] = s15f16(tag, at + 36 + 4 * k);
  return Stage(std::move(m));
}

// The element starts with one grid size per input, has its precision byte at 16 and its samples
// from 20. Since the caller limits `in` to 15, the sizes cannot reach the precision byte.
corvanthel_base::Expected<Stage, CmsError> read_clut_element(Span tag, std::size_t at,
                                                             std::size_t in, std::size_t out) {
  std::vector<std::size_t> grid(in);
  for (std::size_t j = 0; j < in; ++j) {
    if (!fits(tag, std::uint64_t(at) + j, 1)) return std::unexpected(truncated());
    grid[j] = tag[at + j];
    // A zero would make the product below zero, so the size limit would let an empty grid through.
    if (grid[j] == 0) return std::unexpected(invalid("zero grid points"));
  }
  if (!fits(tag, std::uint64_t(at) + 16, 1)) return std::unexpected(truncated());
  const std::size_t precision = tag[at + 16];
  std::uint64_t values = out;
  for (std::size_t j = 0; j < in; ++j) {
    if (__builtin_mul_overflow(values, std::uint64_t(grid[j]), &values) ||
        values > kMaxGridValues) {
      return std::unexpected(invalid("CLUT too large"));
    }
  }
  if (precision != 1 && precision != 2) {
    return std::unexpected(invalid(fmt::format("CLUT precision {}", precision)));
  }
  // `values` is at most 16,777,216 and precision at most 2 by now, so the product cannot overflow.
  if (!fits(tag, std::uint64_t(at) + 20, values * precision)) return std::unexpected(truncated());
  return Stage(
      Stage::Clut{clut::Clut(std::move(grid), out, read_values(tag, at + 20, values, precision))});
}

// Unlike the lut8/lut16 form, the parts are found through offsets counted from the start of the
// tag, and 0 means the part is absent. The two directions run through the parts in opposite order:
// A, CLUT, M, matrix, B for AToB and B, matrix, M, CLUT, A for BToA. Each part is pushed as it is
// read, so the order of the calls is the order of the stages.
corvanthel_base::Expected<Lut, CmsError> parse_lut_ab(Span tag, bool a_to_b) {
  if (tag.size() < 10) return std::unexpected(truncated());
  const std::size_t in = tag[8], out = tag[9];
  if (in < 1 || in > 15 || out < 1 || out > 15)
    return std::unexpected(invalid("bad lutAB dimensions"));
  if (tag.size() < 32) return std::unexpected(truncated());
  const std::size_t off_b = u32(tag, 12), off_matrix = u32(tag, 16), off_m = u32(tag, 20),
                    off_clut = u32(tag, 24), off_a = u32(tag, 28);
  Lut lut;
  lut.kind = LutKind::LutAb;
  lut.inputs = in;
  lut.outputs = out;
  auto& stages = lut.stages;
  // Appends one stage holding `n` curves. `n` must be the channel count at that point of the
  // pipeline, which only the CLUT can change: before it there are `in` channels, after it `out`.
  const auto curves = [&](std::size_t at,
                          std::size_t n) -> corvanthel_base::Expected<void, CmsError> {
    auto c = parse_curves_at(tag, at, n);
    if (!c) return std::unexpected(c.error());
    stages.push_back(Stage::Curves{std::move(*c)});
    return {};
  };
  // Takes the result of a reader as it is, so a failed read becomes the error of the whole element
  // and a good one the next stage.
  const auto element = [&](corvanthel_base::Expected<Stage, CmsError> s)
      -> corvanthel_base::Expected<void, CmsError> {
    if (!s) return std::unexpected(s.error());
    stages.push_back(std::move(*s));
    return {};
  };
  if (a_to_b) {
    if (off_clut == 0) {
      // Curves and the 3x3 matrix keep the number of channels, so without a CLUT nothing could
      // turn `in` channels into `out`. A curves are not read in this case, even if their offset is
      // set.
      if (in != out) return std::unexpected(invalid("lutAtoB without CLUT changes channel count"));
    } else if (off_a == 0) {
      return std::unexpected(invalid("lutAtoB with CLUT but no A curves"));
    } else {
      CORVANTHEL_TRY(curves(off_a, in));
      CORVANTHEL_TRY(element(read_clut_element(tag, off_clut, in, out)));
    }
    // M curves are read only together with a matrix; an M offset without a matrix offset has no
    // effect.
    if (off_matrix != 0) {
      CORVANTHEL_TRY(curves(off_m, out));
      CORVANTHEL_TRY(element(read_matrix_element(tag, off_matrix)));
    }
    if (off_b == 0) return std::unexpected(invalid("lutAtoB without B curves"));
    CORVANTHEL_TRY(curves(off_b, out));
  } else {
    if (off_b == 0) return std::unexpected(invalid("lutBtoA without B curves"));
    CORVANTHEL_TRY(curves(off_b, in));
    if (off_matrix != 0) {
      CORVANTHEL_TRY(element(read_matrix_element(tag, off_matrix)));
      CORVANTHEL_TRY(curves(off_m, in));
    }
    if (off_clut == 0) {
      if (in != out) return std::unexpected(invalid("lutBtoA without CLUT changes channel count"));
    } else if (off_a == 0) {
      return std::unexpected(invalid("lutBtoA with CLUT but no A curves"));
    } else {
      CORVANTHEL_TRY(element(read_clut_element(tag, off_clut, in, out)));
      CORVANTHEL_TRY(curves(off_a, out));
    }
  }
  return lut;
}

struct TagEntry {
  std::uint32_t signature, offset, size;
};

// Looks up tags in the profile data. It holds a view, not a copy, so the bytes given to the
// constructor must outlive the table and the spans that get() returns.
class TagTable {
 public:
  TagTable(Span data, std::vector<TagEntry> entries) : data_(data), entries_(std::move(entries)) {}

  const TagEntry* find(std::uint32_t signature) const {
    // A linear search, bounded by kMaxTags; when a signature occurs twice, the first entry wins.
    for (const auto& e : entries_) {
      if (e.signature == signature) return &e;
    }
    return nullptr;
  }
  // The bytes of the first tag with `signature`: absent when there is none, Truncated when it
  // lies beyond the data.
  corvanthel_base::Expected<std::optional<Span>, CmsError> get(std::uint32_t signature) const {
    const TagEntry* e = find(signature);
    if (!e) return std::optional<Span>{};
    // Ranges are checked here, on lookup, and not when the table is built, so a bad entry that is
    // not asked for does not make the profile fail.
    if (!fits(data_, e->offset, e->size)) return std::unexpected(truncated());
    return std::optional<Span>(data_.subspan(e->offset, e->size));
  }

 private:
  Span data_;
  std::vector<TagEntry> entries_;
};

// Gives three outcomes that callers must keep apart: an error for a tag that is out of range, too
// short or of another type, an empty optional for a missing tag, and otherwise the value.
corvanthel_base::Expected<std::optional<Xyz>, CmsError> read_xyz(const TagTable& tags,
                                                                 std::uint32_t signature) {
  auto tag = tags.get(signature);
  if (!tag) return std::unexpected(tag.error());
  if (!*tag) return std::optional<Xyz>{};
  const Span t = **tag;
  // Eight bytes come before the three numbers of four bytes each, which makes 20; further bytes
  // are ignored.
  if (t.size() < 20 || u32(t, 0) != sig("XYZ ")) {
    return std::unexpected(invalid(fmt::format("tag {} is not XYZType", sig_text(signature))));
  }
  return std::optional<Xyz>(Xyz{s15f16(t, 8), s15f16(t, 12), s15f16(t, 16)});
}

// Has the same three outcomes as read_xyz. The size that parse_curve also returns is dropped,
// because here the curve has the tag to itself.
corvanthel_base::Expected<std::optional<Curve>, CmsError> read_trc(const TagTable& tags,
                                                                   std::uint32_t signature) {
  auto tag = tags.get(signature);
  if (!tag) return std::unexpected(tag.error());
  if (!*tag) return std::optional<Curve>{};
  auto c = parse_curve(**tag);
  if (!c) return std::unexpected(c.error());
  return std::optional<Curve>(std::move(c->first));
}

std::string trim(const std::string& s) {
  return std::string(corvanthel_base::trim_unicode_whitespace(s));
}

// Bytes cut at the first zero, decoded as UTF-8 with replacement, trimmed.
std::string c_text(Span bytes) {
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  return trim(detail::utf8_lossy(bytes.first(end)));
}

// Picks one record of a multi-language text, preferring the first one whose language is "en" and
// falling back on the first record. Malformed content gives an empty string, not an error.
std::string mluc_text(Span t) {
  if (t.size() < 12) return {};
  const std::uint32_t count = u32(t, 8);
  // The first record takes bytes 16 to 27, so 28 bytes make both the language test at 16 and the
  // length and offset reads on the fallback path valid.
  if (count == 0 || t.size() < 16 || t.size() < 28) return {};
  const std::uint64_t record_size = u32(t, 12);
  const auto is_en = [&](std::uint64_t at) { return t[at] == 'e' && t[at + 1] == 'n'; };
  std::uint64_t chosen = 16;
  if (count != 1 && !is_en(16)) {
    // Looks at no more than 256 records, which bounds the work however large the stored count is.
    // The spacing of the records also comes from the data: with a record size of 12, record 1 is
    // at 28.
    const std::uint64_t k = count < 256 ? count : 256;
    for (std::uint64_t i = 1; i < k; ++i) {
      const std::uint64_t at = 16 + i * record_size;
      if (!fits(t, at, 12)) break;
      if (is_en(at)) {
        chosen = at;
        break;
      }
    }
  }
  const std::uint64_t length = u32(t, chosen + 4);
  const std::uint64_t offset = u32(t, chosen + 8);
  // The text offset counts from the start of the tag, not from the record.
  if (!fits(t, offset, length)) return {};
  // UTF-16 units take two bytes, so an odd length is rounded down: 7 becomes 6.
  std::string text = detail::utf16be_lossy(t.subspan(offset, length & ~std::uint64_t{1}));
  // Trailing U+0000 characters go, then the blanks; zeros the trimming leaves at the end go too,
  // and the blanks before them, so that the text read is the one its writing reads back as.
  for (;;) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::string trimmed = trim(text);
    // A pass that changes nothing ends the loop, and any other pass shortens the text, so it
    // terminates. "Hi" followed by blank, zero, blank, zero needs two shortening passes before
    // "Hi" comes back unchanged.
    if (trimmed == text) return text;
    text = std::move(trimmed);
  }
}

// Fails only when the tag lies outside the data; a missing tag and text that cannot be read both
// give an empty string.
corvanthel_base::Expected<std::string, CmsError> read_text(const TagTable& tags,
                                                           std::uint32_t signature) {
  auto tag = tags.get(signature);
  if (!tag) return std::unexpected(tag.error());
  if (!*tag) return std::string{};
  return parse_text(**tag);
}

}  // namespace

// ---- ProfileClass and ColorSpace ---------------------------------------------------------------

namespace {

// One header signature: its four characters, the variant name used in messages and, for data
// colour spaces, the device channel count.
struct SignatureEntry {
  std::uint32_t signature;
  std::string_view name;
  std::size_t channels;
};

// Indexed by the variant index of ProfileClass::Value (Unknown excluded).
constexpr SignatureEntry kClasses[] = {
    {sig("scnr"), "Input", 0},      {sig("mntr"), "Display", 0},    {sig("prtr"), "Output", 0},
    {sig("link"), "DeviceLink", 0}, {sig("spac"), "ColorSpace", 0}, {sig("abst"), "Abstract", 0},
    {sig("nmcl"), "NamedColor", 0},
};
// The extra one stands for Unknown. This checks the number of entries but not their order: two
// swapped rows would still compile and map signatures to the wrong alternatives.
static_assert(std::size(kClasses) + 1 == std::variant_size_v<ProfileClass::Value>);

// Indexed by the variant index of ColorSpace::Value (Color and Unknown excluded).
constexpr SignatureEntry kColorSpaces[] = {
    {sig("XYZ "), "Xyz", 3},   {sig("Lab "), "Lab", 3}, {sig("Luv "), "Luv", 3},
    {sig("YCbr"), "YCbCr", 3}, {sig("Yxy "), "Yxy", 3}, {sig("RGB "), "Rgb", 3},
    {sig("GRAY"), "Gray", 1},  {sig("HSV "), "Hsv", 3}, {sig("HLS "), "Hls", 3},
    {sig("CMYK"), "Cmyk", 4},  {sig("CMY "), "Cmy", 3},
};
// The extra two stand for Color and Unknown, which must come after the alternatives listed in the
// table so that the table and variant indices agree.
static_assert(std::size(kColorSpaces) + 2 == std::variant_size_v<ColorSpace::Value>);

// The unit alternative number `i` of a variant.
template <class V, std::size_t... I>
V alternative(std::size_t i, std::index_sequence<I...>) {
  // in_place_index needs a compile-time index, so this builds one small function per index and
  // picks among them at run time. `i` must be below the length of the index sequence; callers pass
  // an index just found in a table of that length.
  static constexpr V (*kMake[])() = {+[]() -> V { return V(std::in_place_index<I>); }...};
  return kMake[i]();
}

// The table index of `s`, or none.
template <std::size_t N>
std::optional<std::size_t> find_signature(const SignatureEntry (&table)[N], std::uint32_t s) {
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i].signature == s) return i;
  }
  return std::nullopt;
}

}  // namespace

ProfileClass ProfileClass::from_sig(std::uint32_t s) {
  if (const auto i = find_signature(kClasses, s)) {
    return alternative<Value>(*i, std::make_index_sequence<std::size(kClasses)>{});
  }
  // Unknown keeps the raw value, so signature() gives back exactly what was read.
  return Unknown{s};
}

std::uint32_t ProfileClass::signature() const {
  if (const auto* u = std::get_if<Unknown>(&value)) return u->signature;
  return kClasses[value.index()].signature;
}

ColorSpace ColorSpace::from_sig(std::uint32_t s) {
  if (const auto i = find_signature(kColorSpaces, s)) {
    return alternative<Value>(*i, std::make_index_sequence<std::size(kColorSpaces)>{});
  }
  // The low three bytes must spell "CLR"; the first character is then the channel count as a
  // hexadecimal digit. "6CLR" gives 6 channels and "FCLR" 15, while "1CLR" and lower-case digits
  // end up as Unknown.
  if ((s & 0x00FFFFFF) == (sig("xCLR") & 0x00FFFFFF)) {
    const char c = static_cast<char>(s >> 24);
    if (c >= '2' && c <= '9') return Color{static_cast<std::uint8_t>(c - '0')};
    if (c >= 'A' && c <= 'F') return Color{static_cast<std::uint8_t>(c - 'A' + 10)};
  }
  return Unknown{s};
}

std::size_t ColorSpace::channels() const {
  if (const auto* c = std::get_if<Color>(&value)) return c->channels;
  // Zero means that the count is not known; parse_profile then skips the comparison with the
  // device side of the lookup tables. Unknown must be handled before the table is indexed, as its
  // index lies past the end.
  if (is<Unknown>()) return 0;
  return kColorSpaces[value.index()].channels;
}

std::uint32_t ColorSpace::signature() const {
  if (const auto* u = std::get_if<Unknown>(&value)) return u->signature;
  if (const auto* c = std::get_if<Color>(&value)) {
    const std::uint32_t n = c->channels;
    // The reverse of from_sig: 6 gives '6', and 12 gives 'A' + 2 = 'C', hence "CCLR".
    const std::uint32_t first = n < 10 ? '0' + n : 'A' + (n - 10);
    return (first << 24) | (sig("xCLR") & 0x00FFFFFF);
  }
  return kColorSpaces[value.index()].signature;
}

std::string to_string(const ProfileClass& c) {
  if (const auto* u = std::get_if<ProfileClass::Unknown>(&c.value)) {
    return fmt::format("Unknown({})", u->signature);
  }
  return std::string(kClasses[c.value.index()].name);
}

std::string to_string(const ColorSpace& c) {
  if (const auto* u = std::get_if<ColorSpace::Unknown>(&c.value)) {
    return fmt::format("Unknown({})", u->signature);
  }
  if (const auto* col = std::get_if<ColorSpace::Color>(&c.value)) {
    return fmt::format("Color({})", col->channels);
  }
  return std::string(kColorSpaces[c.value.index()].name);
}

// ---- Parsing
// -------------------------------------------------------------------------------------

std::string parse_text(std::span<const std::uint8_t> t) {
  // Text problems are not errors here: an unknown type, a short tag or a bad length all yield an
  // empty string, so they cannot make a profile unreadable.
  if (t.size() < 4) return {};
  switch (u32(t, 0)) {
    case sig("text"): return t.size() > 8 ? c_text(t.subspan(8)) : std::string{};
    case sig("desc"): {
      if (t.size() < 12) return {};
      // Only the first string of a "desc" element is read: its byte count is at 8 and its
      // characters start at 12. A count that runs past the tag gives no text at all, not a
      // shortened one.
      const std::uint64_t count = u32(t, 8);
      if (!fits(t, 12, count)) return {};
      return c_text(t.subspan(12, count));
    }
    case sig("mluc"): return mluc_text(t);
    default: return {};
  }
}

// Returns the curve with the number of bytes it takes up, not counting padding. `d` may run on
// beyond the curve, and parse_curves_at relies on that size to find the next one.
corvanthel_base::Expected<std::pair<Curve, std::size_t>, CmsError> parse_curve(
    std::span<const std::uint8_t> d) {
  if (d.size() < 4) return std::unexpected(truncated());
  const std::uint32_t type = u32(d, 0);
  if (type == sig("curv")) {
    if (d.size() < 12) return std::unexpected(truncated());
    const std::uint64_t n = u32(d, 8);
    const std::size_t size = static_cast<std::size_t>(12 + 2 * n);
    // The entry count also selects the meaning: none is the identity, one is a gamma in 8.8 fixed
    // point, and two or more form a sampled table. A single entry of 0x0233 is 563 / 256, about
    // 2.2.
    if (n == 0) return std::pair{Curve::identity(), size};
    if (n == 1) {
      if (d.size() < 14) return std::unexpected(truncated());
      return std::pair{Curve::gamma(static_cast<double>(u16(d, 12)) / 256.0), size};
    }
    // Checked before the samples are allocated, since the count is taken directly from the data.
    if (n > kMaxCurveEntries) return std::unexpected(invalid("curve too long"));
    if (!fits(d, 12, 2 * n)) return std::unexpected(truncated());
    std::vector<float> samples(n);
    for (std::size_t i = 0; i < n; ++i)
      samples[i] = static_cast<float>(u16(d, 12 + 2 * i)) / 65535.0f;
    return std::pair{Curve::table(std::move(samples)), size};
  }
  if (type == sig("para")) {
    if (d.size() < 10) return std::unexpected(truncated());
    const std::uint16_t kind = u16(d, 8);
    if (kind > 4)
      return std::unexpected(unsupported(fmt::format("parametric curve type {}", kind)));
    // Number of parameters for each function type 0 to 4; the check on `kind` above keeps the
    // index in range. Type 3 has five, so it takes 12 + 20 = 32 bytes.
    static constexpr std::size_t counts[] = {1, 3, 4, 5, 7};
    const std::size_t count = counts[kind];
    // Starts from zeros, so parameters that the type does not store stay 0.
    curve::Params params{};
    for (std::size_t k = 0; k < count; ++k) {
      if (!fits(d, 12 + 4 * k, 4)) return std::unexpected(truncated());
      params[k] = s15f16(d, 12 + 4 * k);
    }
    const std::size_t size = 12 + 4 * count;
    if (kind == 0) return std::pair{Curve::gamma(params[0]), size};
    return std::pair{Curve::parametric(kind, params), size};
  }
  return std::unexpected(unsupported("curve type " + detail::quoted(sig_text(type))));
}

// Reads `count` curves stored one after another. None has an offset of its own, so each position
// depends on the size of the curve before it, and one bad curve fails the whole set.
corvanthel_base::Expected<std::vector<Curve>, CmsError> parse_curves_at(
    std::span<const std::uint8_t> tag, std::size_t offset, std::size_t count) {
  std::vector<Curve> curves;
  curves.reserve(count);
  std::uint64_t at = offset;
  for (std::size_t i = 0; i < count; ++i) {
    // subspan() requires an offset within the span. An offset equal to the size passes, and
    // parse_curve then reports the empty rest as truncated.
    if (at > tag.size()) return std::unexpected(truncated());
    auto c = parse_curve(tag.subspan(static_cast<std::size_t>(at)));
    if (!c) return std::unexpected(c.error());
    curves.push_back(std::move(c->first));
    // Rounds each size up to a multiple of four: a single-entry curve of 14 bytes puts the next
    // one 16 bytes on. Padding after the last curve may be absent, as `at` is not checked again.
    at += (std::uint64_t(c->second) + 3) & ~std::uint64_t{3};
  }
  return curves;
}

// The type signature selects the reader. For "mAB " and "mBA " it also fixes the direction, so
// `is_a2b` matters only for the two older types.
corvanthel_base::Expected<Lut, CmsError> parse_lut(std::span<const std::uint8_t> tag, bool is_a2b) {
  if (tag.size() < 4) return std::unexpected(truncated());
  switch (u32(tag, 0)) {
    case sig("mft1"): return parse_lut8_16(tag, is_a2b, false);
    case sig("mft2"): return parse_lut8_16(tag, is_a2b, true);
    case sig("mAB "): return parse_lut_ab(tag, true);
    case sig("mBA "): return parse_lut_ab(tag, false);
    default:
      return std::unexpected(unsupported("LUT type " + detail::quoted(sig_text(u32(tag, 0)))));
  }
}

corvanthel_base::Expected<Profile, CmsError> parse_profile(std::span<const std::uint8_t> input) {
  // The 128-byte header and the four-byte tag count must be there; the fixed header reads below
  // depend on it.
  if (input.size() < 132) return std::unexpected(truncated());
  if (u32(input, 36) != sig("acsp")) return std::unexpected(CmsError::not_icc());
  std::size_t length = input.size();
  const std::uint32_t declared = u32(input, 0);
  // The stored length can only shrink the view, and only if it still covers those 132 bytes. With
  // 5000 bytes and a stored length of 4096, tags may not reach past 4096; a stored 0 or 9000
  // leaves all 5000 in use.
  if (declared > 131 && declared < length) length = declared;
  const Span data = input.first(length);

  Profile p;
  p.version_major = data[8];
  p.version_minor = data[9];
  p.class_ = ProfileClass::from_sig(u32(data, 12));
  p.color_space = ColorSpace::from_sig(u32(data, 16));
  // Every signature other than "Lab " is taken as XYZ.
  p.pcs = u32(data, 20) == sig("Lab ") ? Pcs::Lab : Pcs::Xyz;
  const std::uint32_t intent = u32(data, 64);
  // Only the low 16 bits count, and they must be 0 to 3: 0x00010001 gives intent 1, while 5 falls
  // back to Perceptual.
  p.intent = (intent & 0xFFFC) == 0 ? static_cast<Intent>(intent & 3) : Intent::Perceptual;

  const std::uint32_t count = u32(data, 128);
  // Limits the table to 12,288 bytes and keeps each search through it short.
  if (count > kMaxTags) return std::unexpected(invalid(fmt::format("{} tags", count)));
  if (!fits(data, 132, std::uint64_t(12) * count)) return std::unexpected(truncated());
  std::vector<TagEntry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 132 + 12 * i;
    entries[i] = {u32(data, at), u32(data, at + 4), u32(data, at + 8)};
  }
  const TagTable tags(data, std::move(entries));

  std::optional<Xyz> white;
  // A missing white point leaves the field as it was, but a malformed one fails the parse.
  CORVANTHEL_TRY_ASSIGN(white, read_xyz(tags, sig("wtpt")));
  if (white) p.white_point = *white;
  // Here a malformed or out-of-range tag is treated like a missing one, unlike the white point.
  if (auto black = read_xyz(tags, sig("bkpt")); black) p.black_point = *black;

  {
    auto chad = tags.get(sig("chad"));
    if (!chad) return std::unexpected(chad.error());
    // Eight bytes of type header and nine numbers make 44. A tag of another type or a shorter one
    // is ignored; only one reaching outside the data is an error.
    if (*chad && (*chad)->size() >= 44 && u32(**chad, 0) == sig("sf32")) {
      Matrix3 m{};
      for (std::size_t k = 0; k < 9; ++k) m[k] = s15f16(**chad, 8 + 4 * k);
      p.chromatic_adaptation = m;
    }
  }

  std::optional<Xyz> r, g, b;
  CORVANTHEL_TRY_ASSIGN(r, read_xyz(tags, sig("rXYZ")));
  CORVANTHEL_TRY_ASSIGN(g, read_xyz(tags, sig("gXYZ")));
  CORVANTHEL_TRY_ASSIGN(b, read_xyz(tags, sig("bXYZ")));
  // The matrix is set only when all three colorants are present. They become its columns, with the
  // values row by row, so the first row holds the first component of red, green and blue.
  if (r && g && b) {
    p.colorant_matrix =
        Matrix3{(*r)[0], (*g)[0], (*b)[0], (*r)[1], (*g)[1], (*b)[1], (*r)[2], (*g)[2], (*b)[2]};
  }

  std::optional<Curve> rt, gt, bt, kt;
  CORVANTHEL_TRY_ASSIGN(rt, read_trc(tags, sig("rTRC")));
  CORVANTHEL_TRY_ASSIGN(gt, read_trc(tags, sig("gTRC")));
  CORVANTHEL_TRY_ASSIGN(bt, read_trc(tags, sig("bTRC")));
  CORVANTHEL_TRY_ASSIGN(kt, read_trc(tags, sig("kTRC")));
  // All three curves or none, but a damaged curve fails the parse even when the others are
  // missing.
  if (rt && gt && bt)
    p.rgb_trc = std::array<Curve, 3>{std::move(*rt), std::move(*gt), std::move(*bt)};
  // Set whenever the tag exists, without looking at the colour space.
  p.gray_trc = std::move(kt);

  // Row 0 holds the AToB tags and row 1 the BToA tags; the column is the slot in p.a2b or p.b2a,
  // so the order here must match those arrays.
  static constexpr std::uint32_t lut_sigs[2][3] = {{sig("A2B0"), sig("A2B1"), sig("A2B2")},
                                                   {sig("B2A0"), sig("B2A1"), sig("B2A2")}};
  for (int family = 0; family < 2; ++family) {
    for (std::size_t slot = 0; slot < 3; ++slot) {
      auto tag = tags.get(lut_sigs[family][slot]);
      if (!tag) return std::unexpected(tag.error());
      if (!*tag) continue;
      auto lut = parse_lut(**tag, family == 0);
      if (!lut) return std::unexpected(lut.error());
      (family == 0 ? p.a2b : p.b2a)[slot] = std::move(*lut);
    }
  }

  CORVANTHEL_TRY_ASSIGN(p.description, read_text(tags, sig("desc")));
  CORVANTHEL_TRY_ASSIGN(p.copyright, read_text(tags, sig("cprt")));

  const std::size_t c = p.color_space.channels();
  for (int family = 0; family < 2; ++family) {
    for (const auto& lut : family == 0 ? p.a2b : p.b2a) {
      if (!lut) continue;
      // The side facing the connection space must have three channels and the other must match the
      // header's colour space: a CMYK profile needs 4 to 3 in AToB and 3 to 4 in BToA. A count of
      // 0 leaves the device side unchecked.
      const bool ok = family == 0 ? (lut->outputs == 3 && (c == 0 || lut->inputs == c))
                                  : (lut->inputs == 3 && (c == 0 || lut->outputs == c));
      if (!ok) {
        return std::unexpected(invalid(fmt::format(
            "{} tag has {}\u2192{} channels for a {} profile", family == 0 ? "AToB" : "BToA",
            lut->inputs, lut->outputs, to_string(p.color_space))));
      }
    }
  }

  // Copies the whole input, including bytes past the stored length that parsing left out. The
  // profile therefore does not depend on the caller's buffer, and copies of this pointer share one
  // block.
  p.bytes = std::make_shared<const std::vector<std::uint8_t>>(input.begin(), input.end());
  return p;
}

corvanthel_base::Expected<Profile, CmsError> Profile::parse(std::span<const std::uint8_t> data) {
  return parse_profile(data);
}

}  // namespace corvanthel_cms::profile
