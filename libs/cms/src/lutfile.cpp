// Colour lookup files: readers, validation, the .cube writer and the built-in looks.
#include "corvanthel_cms/lutfile.hpp"

#include <corvanthel_base/utf8.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "corvanthel_base/clamp.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/transform.hpp"
#include "text.hpp"

namespace corvanthel_cms::lutfile {

using pipeline::Pipeline;
using pipeline::Stage;
using profile::ColorSpace;
using profile::Pcs;
using profile::Profile;
using profile::ProfileClass;

namespace {

std::unexpected<LutError> fail(std::string message) {
  return std::unexpected(LutError{std::move(message)});
}

// Decodes one code point of valid UTF-8 at `i`, advancing `i`.
char32_t next_cp(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three, else
  // four. The caller must make sure that i is inside the string.
  std::size_t len = b0 < 0x80 ? 1 : (b0 < 0xE0 ? 2 : (b0 < 0xF0 ? 3 : 4));
  // A sequence cut off by the end of the string is shortened, so the loop below doesn't read past
  // it.
  if (i + len > s.size()) len = s.size() - i;
  // Strips the length marker from the lead byte. For C3 A9 the mask is 0x1F, leaving 3, and the
  // next byte adds 0x29, which makes 0xE9.
  char32_t cp = len == 1 ? b0 : (b0 & (0xFF >> (len + 1)));
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

std::string_view trim(std::string_view s) { return corvanthel_base::trim_unicode_whitespace(s); }

std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  // Strips whole runs of quotes, and each end on its own, so they needn't be paired.
  return s;
}

// The white-space separated words of a line.
std::vector<std::string_view> tokens(std::string_view line) {
  // The words are views into the line, so the text behind it must outlive them.
  std::vector<std::string_view> out;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < line.size()) {
    const std::size_t at = i;
    const char32_t cp = next_cp(line, i);
    if (corvanthel_base::is_unicode_whitespace(cp)) {
      if (start != std::string_view::npos) out.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  // The last word has no white space after it to close it.
  if (start != std::string_view::npos) out.push_back(line.substr(start));
  return out;
}

// The non-empty lines: split at line feeds, a trailing carriage return dropped, cut at "#",
// trimmed.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // The <= lets an empty remainder after a final line feed go round once more; it is dropped as
  // empty, and the break ends the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    line = trim(line);
    // Callers rely on this: with no empty or blank lines, line[0] and words[0] exist.
    if (!line.empty()) out.push_back(line);
    if (end == text.size()) break;
    pos = end + 1;
  }
  return out;
}

// Only a is folded to lower case, so b must be given in lower case. Only ASCII letters are folded.
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// A decimal floating-point number: optional sign, digits with optional fraction and exponent,
// or an "inf", "infinity" or "nan" spelling. Out-of-range values become infinities or zeros.
template <class T>
std::optional<T> number(std::string_view token) {
  std::string_view body = token;
  bool negative = false;
  // The sign is taken off by hand because std::from_chars doesn't accept a leading plus. It is put
  // back at the end.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  if (ieq(body, "inf") || ieq(body, "infinity")) {
    return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
  }
  if (ieq(body, "nan")) return std::numeric_limits<T>::quiet_NaN();
  // Only digits, one point, and an exponent.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, "." doesn't.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // Trailing characters make the whole token invalid, so "12px" isn't read as 12.
  if (i != body.size()) return std::nullopt;
  T value{};
  const auto r = std::from_chars(body.data(), body.data() + body.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Past the range: infinity for large exponents, zero for tiny ones.
    const std::string copy(body);
    // std::from_chars doesn't say in which direction the value left the range, so a double
    // decides. As a float, "1e39" becomes infinity and "1e-50" becomes 0.
    const double d = std::strtod(copy.c_str(), nullptr);
    value = std::abs(d) >= 1.0 ? std::numeric_limits<T>::infinity() : T{0};
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// An unsigned decimal integer with an optional leading "+"; none when it does not fit 64 bits.
std::optional<std::uint64_t> unsigned_number(std::string_view token) {
  // Only one plus is dropped; a second one fails the digit test below.
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
  if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return std::nullopt;
  return value;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Takes the first opening tag and the first closing tag after it. Names must match exactly, so a
// tag with attributes isn't found, and nesting isn't considered.
std::optional<std::string_view> element(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t a = text.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t start = a + open.size();
  const std::size_t b = text.find(close, start);
  if (b == std::string_view::npos) return std::nullopt;
  // Trims outside the quotes, then the quotes, then inside them: the content of <size> "33"
  // </size> becomes 33.
  return trim(trim_quotes(trim(text.substr(start, b - start))));
}

using corvanthel_base::clamp01;

// A smooth S curve on 0..1 that keeps 0, 0.5 and 1 in place and steepens the middle: 0.25 becomes
// 0.15625.
float smooth(float x) {
  const float y = clamp01(x);
  return y * y * (3.0f - 2.0f * y);
}

}  // namespace

corvanthel_base::Expected<LutFile, LutError> LutFile::check(LutFile lut) {
  // The subtraction is unsigned, so sizes 0 and 1 wrap to huge values and one test admits just
  // 2..129. It must come before the cube below, which can't overflow for sizes up to 129.
  if (lut.size - 2 >= 128) return fail(fmt::format("unsupported LUT size {}", lut.size));
  const std::size_t entries = lut.size * lut.size * lut.size;
  if (lut.data.size() != 3 * entries) {
    return fail(fmt::format("expected {} entries, found {}", entries, lut.data.size() / 3));
  }
  // Infinities and NaN are refused here, which the parsers count on instead of testing each number
  // themselves.
  for (float v : lut.data) {
    if (!std::isfinite(v)) return fail("non-finite LUT value");
  }
  return lut;
}

LutFile LutFile::identity(std::size_t n) {
  LutFile lut;
  lut.title = "Identity";
  lut.size = n;
  // Treating n as at least 2 avoids a division by zero when there is a single node.
  const float d = static_cast<float>(std::max<std::size_t>(n, 2) - 1);
  lut.data.reserve(3 * n * n * n);
  for (std::size_t b = 0; b < n; ++b) {
    for (std::size_t g = 0; g < n; ++g) {
      for (std::size_t r = 0; r < n; ++r) {
        // Red is the innermost loop, so it varies fastest. The other tables built here keep the
        // same order.
        lut.data.push_back(std::min(static_cast<float>(r) / d, 1.0f));
        lut.data.push_back(std::min(static_cast<float>(g) / d, 1.0f));
        lut.data.push_back(std::min(static_cast<float>(b) / d, 1.0f));
      }
    }
  }
  return lut;
}

corvanthel_base::Expected<LutFile, LutError> parse(std::string_view name,
                                                   std::span<const std::uint8_t> bytes) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A profile is recognised by its name or by its signature at byte 36, so a misnamed one is still
  // read. The length is tested first, so the comparison stays within the bytes.
  if (ends_with(lower, ".icc") || ends_with(lower, ".icm") ||
      (bytes.size() >= 40 && std::memcmp(bytes.data() + 36, "acsp", 4) == 0)) {
    return from_icc(bytes, 33);
  }
  // Invalid UTF-8 doesn't stop the reading, since the text is converted leniently.
  const std::string text = detail::utf8_lossy(bytes);
  if (ends_with(lower, ".3dl")) return parse_3dl(text);
  if (ends_with(lower, ".look")) return parse_look(text);
  const std::string_view rest = trim(text);
  // With no telling extension the content decides: a leading "<" means the .look form, and the
  // rest is tried as .cube.
  if (!rest.empty() && rest.front() == '<') return parse_look(text);
  return parse_cube(text);
}

corvanthel_base::Expected<LutFile, LutError> parse_cube(std::string_view text) {
  std::string title;
  std::uint64_t size3 = 0, size1 = 0;
  std::vector<float> data;
  for (std::string_view line : lines(text)) {
    const auto words = tokens(line);
    const std::string_view key = words[0];
    if (key == "TITLE") {
      // Cuts the five letters of TITLE from the line itself instead of joining the words, so
      // spaces within the title survive.
      title = std::string(trim_quotes(trim(line.substr(5))));
    } else if (key == "LUT_3D_SIZE" || key == "LUT_1D_SIZE") {
      const auto v = words.size() > 1 ? unsigned_number(words[1]) : std::nullopt;
      if (!v) return fail(key == "LUT_3D_SIZE" ? "bad LUT_3D_SIZE" : "bad LUT_1D_SIZE");
      (key == "LUT_3D_SIZE" ? size3 : size1) = *v;
    } else if (key == "DOMAIN_MIN" || key == "DOMAIN_MAX") {
      std::size_t count = 0;
      for (std::size_t i = 1; i < words.size(); ++i) count += number<float>(words[i]).has_value();
      if (count != 3) return fail(fmt::format("bad line `{}`", line));
    } else if (key == "LUT_3D_INPUT_RANGE" || key == "LUT_1D_INPUT_RANGE") {
      continue;
    } else if ((key[0] >= '0' && key[0] <= '9') || key[0] == '+' || key[0] == '-' ||
               key[0] == '.') {
      if (!number<float>(key)) return fail(fmt::format("bad number in `{}`", line));
      float values[3];
      std::size_t count = 0;
      for (std::string_view w : words) {
        if (const auto v = number<float>(w)) {
          // Counts beyond three without storing, so a line with four numbers is refused below
          // rather than cut short.
          if (count < 3) values[count] = *v;
          ++count;
        }
      }
      if (count != 3) return fail(fmt::format("bad data line `{}`", line));
      data.insert(data.end(), values, values + 3);
    }
  }
  // The 3D size wins when both sizes are given. check() then compares the number of values with
  // it.
  if (size3 != 0) return LutFile::check({std::move(title), std::move(data), size3});
  const std::uint64_t n = size1;
  if (n < 2) return fail("no LUT_3D_SIZE in .cube file");
  std::uint64_t values = 0;
  // The size comes straight from the file, so the product has to be guarded before it is compared
  // with the data.
  if (__builtin_mul_overflow(n, std::uint64_t{3}, &values)) {
    return fail(fmt::format("unsupported 1D LUT size {}", n));
  }
  if (data.size() != values) return fail("no LUT_3D_SIZE in .cube file");
  // A 1D table is spread onto a 33-node cube, in which each output channel depends only on its own
  // input.
  LutFile lut{std::move(title), {}, 33};
  lut.data.reserve(3 * 33 * 33 * 33);
  const float span = static_cast<float>(n - 1);
  for (std::size_t b = 0; b < 33; ++b) {
    for (std::size_t g = 0; g < 33; ++g) {
      for (std::size_t r = 0; r < 33; ++r) {
        const std::size_t coord[3] = {r, g, b};
        for (std::size_t c = 0; c < 3; ++c) {
          // For 256 rows, coordinate 16 is 0.5 * 255 = 127.5, so rows 127 and 128 are mixed half
          // and half.
          const float x = std::min(static_cast<float>(coord[c]) / 32.0f, 1.0f) * span;
          std::uint64_t i0 = static_cast<std::uint64_t>(std::floor(x));
          // The last coordinate falls on the final row. Going back one keeps i0 + 1 within the
          // data.
          if (i0 > n - 2) i0 = n - 2;
          const float t = x - static_cast<float>(i0);
          const float v = (1.0f - t) * data[i0 * 3 + c] + t * data[(i0 + 1) * 3 + c];
          // NaN is passed on unclamped so that check() refuses the table.
          lut.data.push_back(std::isnan(v) ? v : clamp01(v));
        }
      }
    }
  }
  return LutFile::check(std::move(lut));
}

corvanthel_base::Expected<LutFile, LutError> parse_look(std::string_view text) {
  const auto size_text = element(text, "size");
  const auto size = size_text ? unsigned_number(*size_text) : std::nullopt;
  if (!size) return fail("no <size> in .look");
  // Tested here as well as in check(), because n is cubed below before check() runs.
  if (*size < 2 || *size > 129) return fail(fmt::format("unsupported LUT size {}", *size));
  const auto data_text = element(text, "data");
  if (!data_text) return fail("no <data> in .look");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(data_text->size() / 2);
  // Holds the first hex digit of a byte until its partner arrives; -1 means none is waiting. Other
  // characters are skipped, so line breaks may fall inside a byte, and an odd last digit is
  // dropped.
  int high = -1;
  for (char c : *data_text) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // One to three bytes left over at the end don't make a float and are ignored.
  std::vector<float> floats(bytes.size() / 4);
  for (std::size_t i = 0; i < floats.size(); ++i) {
    // Builds the float from its bytes, lowest first, whatever the byte order of the machine: 00 00
    // 80 3F becomes 0x3F800000, which is 1.0.
    const std::uint32_t u = static_cast<std::uint32_t>(bytes[i * 4]) |
                            (static_cast<std::uint32_t>(bytes[i * 4 + 1]) << 8) |
                            (static_cast<std::uint32_t>(bytes[i * 4 + 2]) << 16) |
                            (static_cast<std::uint32_t>(bytes[i * 4 + 3]) << 24);
    std::memcpy(&floats[i], &u, 4);
  }
  const std::size_t n = *size;
  // Tables may carry four values per entry. The fourth is dropped, since a LutFile stores three.
  if (floats.size() == 4 * n * n * n) {
    std::vector<float> rgb;
    rgb.reserve(3 * n * n * n);
    for (std::size_t i = 0; i < floats.size(); i += 4)
      rgb.insert(rgb.end(), &floats[i], &floats[i] + 3);
    floats = std::move(rgb);
  }
  const auto title = element(text, "title");
  return LutFile::check({title ? std::string(*title) : std::string(), std::move(floats), n});
}

corvanthel_base::Expected<LutFile, LutError> parse_3dl(std::string_view text) {
  std::vector<std::array<double, 3>> rows;
  for (std::string_view line : lines(text)) {
    const char c = line[0];
    // Lines that start with a letter are keywords, not data.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    std::array<double, 3> row{};
    std::size_t count = 0;
    for (std::string_view w : tokens(line)) {
      if (const auto v = number<double>(w)) {
        if (count < 3) row[count] = *v;
        ++count;
      }
    }
    // Rows with another count are left out silently, such as a header line listing grid positions.
    if (count == 3) rows.push_back(row);
  }
  const std::size_t count = rows.size();
  // The rounded cube root is multiplied out again to confirm it: 4913 rows give 17, while 5000
  // rows also round to 17 but fail the comparison.
  const auto n = static_cast<std::size_t>(std::round(std::cbrt(static_cast<double>(count))));
  if (n < 2 || n * n * n != count) return fail(fmt::format("{} rows is not a cube", count));
  double m = 0.0;
  for (const auto& row : rows) {
    for (double v : row) {
      if (v > m) m = v;  // NaN is passed over
    }
  }
  // The full scale is inferred from the largest value, as the smallest of 1, 1023, 4095, 16383 and
  // 65535 that holds it. A largest value of 1000 gives 1023, so 1000 becomes about 0.978. Beyond
  // 65535 the largest value itself maps to 1.
  double divisor = m;
  if (m <= 1.0) {
    divisor = 1.0;
  } else if (m <= 1023.0) {
    divisor = 1023.0;
  } else if (m <= 4095.0) {
    divisor = 4095.0;
  } else if (m <= 16383.0) {
    divisor = 16383.0;
  } else if (m <= 65535.0) {
    divisor = 65535.0;
  }
  LutFile lut{std::string(), std::vector<float>(3 * count), n};
  for (std::size_t k = 0; k < count; ++k) {
    // The rows run with blue fastest and the table with red fastest, so each one is moved: with n
    // = 17, row 1 is r = 0, g = 0, b = 1 and goes to entry 289.
    const std::size_t r = k / (n * n), g = (k / n) % n, b = k % n;
    float* e = &lut.data[3 * ((b * n + g) * n + r)];
    for (std::size_t c = 0; c < 3; ++c) e[c] = static_cast<float>(rows[k][c] / divisor);
  }
  return LutFile::check(std::move(lut));
}

corvanthel_base::Expected<LutFile, LutError> from_icc(std::span<const std::uint8_t> bytes,
                                                      std::size_t size) {
  auto parsed = Profile::parse(bytes);
  if (!parsed) return fail(fmt::format("not a usable ICC profile: {}", to_string(parsed.error())));
  return from_profile(*parsed, size);
}

corvanthel_base::Expected<LutFile, LutError> from_profile(const Profile& p, std::size_t size) {
  // Unsigned wrap-around again rejects 0 and 1 along with large sizes; 2..65 pass.
  if (size - 2 >= 64) return fail(fmt::format("unsupported LUT size {}", size));
  const bool link = p.class_.is<ProfileClass::DeviceLink>();
  if (!link && !p.class_.is<ProfileClass::Abstract>()) {
    return fail(fmt::format("Color Lookup takes abstract or device-link profiles, not {} profiles",
                            profile::to_string(p.class_)));
  }
  const profile::Lut* table = nullptr;
  // Takes the first slot that is filled, whichever intent it belongs to. The pointer refers into
  // p, which outlives it.
  for (const auto& slot : p.a2b) {
    if (slot) {
      table = &*slot;
      break;
    }
  }
  if (!table) return fail("the profile has no AToB table to sample");
  std::vector<Stage> stages;
  if (link) {
    if (!p.color_space.is<ColorSpace::Rgb>() || table->inputs != 3 || table->outputs != 3) {
      return fail("only RGB \u2192 RGB device links can be used as a colour lookup");
    }
    // A device link already maps RGB to RGB, so its own stages are the whole pipeline.
    stages = table->stages;
  } else {
    const bool lab = p.color_space.is<ColorSpace::Lab>();
    if (!lab && !p.color_space.is<ColorSpace::Xyz>()) {
      return fail(fmt::format("abstract profile on {} data", profile::to_string(p.color_space)));
    }
    if (table->inputs != 3 || table->outputs != 3)
      return fail("abstract profile table is not 3 \u2192 3");
    // An abstract profile maps connection space to connection space, so sRGB is put on both sides:
    // device to connection space, through the table, and back to device.
    const Profile& srgb = builtin::profile(builtin::Builtin::Srgb);
    auto in = srgb.device_to_pcs(Intent::RelativeColorimetric);
    if (!in) return fail(to_string(in.error()));
    auto out = srgb.pcs_to_device(Intent::RelativeColorimetric);
    if (!out) return fail(to_string(out.error()));
    // Adds a conversion only where the two spaces differ, so equal ones cost no stage.
    const auto change = [&](Pcs from, Pcs to) {
      if (from == Pcs::Lab && to == Pcs::Xyz) stages.emplace_back(Stage::LabToXyz{});
      if (from == Pcs::Xyz && to == Pcs::Lab) stages.emplace_back(Stage::XyzToLab{});
    };
    // Lut16 tables use the V2 encoding of Lab and the other kinds V4. Both sides of the table must
    // use the same version, or the colours would shift.
    const bool v2 = table->kind == profile::LutKind::Lut16;
    stages = std::move(in->first);
    // Only in->first has been moved from, so in->second can still be read.
    change(in->second, lab ? Pcs::Lab : Pcs::Xyz);
    if (lab) {
      stages.emplace_back(v2 ? Stage(Stage::EncodeLabV2{}) : Stage(Stage::EncodeLabV4{}));
    } else {
      stages.emplace_back(Stage::EncodeXyz{});
    }
    stages.insert(stages.end(), table->stages.begin(), table->stages.end());
    if (p.pcs == Pcs::Lab) {
      stages.emplace_back(v2 ? Stage(Stage::DecodeLabV2{}) : Stage(Stage::DecodeLabV4{}));
    } else {
      stages.emplace_back(Stage::DecodeXyz{});
    }
    change(p.pcs, out->second);
    stages.insert(stages.end(), out->first.begin(), out->first.end());
  }
  std::size_t outputs = 3;
  // Matrices and tables are the stages that set the channel count here, so the last one of them
  // decides it.
  for (const Stage& s : stages) {
    if (const auto* m = s.get_if<Stage::Matrix>()) outputs = m->rows;
    if (const auto* c = s.get_if<Stage::Clut>()) outputs = c->clut.outputs();
  }
  if (outputs > 3) return fail("only RGB \u2192 RGB device links can be used as a colour lookup");
  Pipeline pipe{std::move(stages), 3, outputs};
  const transform::Transform t =
      transform::Transform::from_pipeline(std::move(pipe), transform::kFixedOptions);
  const float last = static_cast<float>(size - 1);
  std::vector<float> grid;
  grid.reserve(3 * size * size * size);
  for (std::size_t b = 0; b < size; ++b) {
    for (std::size_t g = 0; g < size; ++g) {
      for (std::size_t r = 0; r < size; ++r) {
        grid.push_back(static_cast<float>(r) / last);
        grid.push_back(static_cast<float>(g) / last);
        grid.push_back(static_cast<float>(b) / last);
      }
    }
  }
  std::vector<float> values(grid.size());
  // Converts all nodes in one call, three channels in and three out.
  t.convert_f32(grid, 3, values, 3, false);
  // Replaces non-finite results by 0, so a few bad nodes don't make check() refuse the whole
  // table.
  for (float& v : values) v = std::isfinite(v) ? clamp01(v) : 0.0f;
  LutFile lut{p.description.empty() ? std::string("ICC profile") : p.description, std::move(values),
              size};
  return LutFile::check(std::move(lut));
}

std::string write_cube(const LutFile& lut) {
  std::string out;
  if (!lut.title.empty()) {
    // Quotes become apostrophes; line breaks (which a .look title may hold) become spaces, so
    // that the title stays on its one line and the file reads back.
    std::string title = lut.title;
    for (char& c : title) {
      if (c == '"') c = '\'';
      if (c == '\n' || c == '\r') c = ' ';
    }
    out += fmt::format("TITLE \"{}\"\n", title);
  }
  // The size stands before the data. The values follow in stored order, red fastest, which is the
  // order parse_cube() reads back.
  out += fmt::format("LUT_3D_SIZE {}\n", lut.size);
  for (std::size_t i = 0; i + 2 < lut.data.size(); i += 3) {
    out += fmt::format("{:.6f} {:.6f} {:.6f}\n", lut.data[i], lut.data[i + 1], lut.data[i + 2]);
  }
  return out;
}

// The id must match exactly, including case; an unknown one returns nothing. Each look is a
// formula without captures, so a plain function pointer can hold it, and the common loop at the
// end samples it.
std::optional<LutFile> builtin(std::string_view id) {
  using Rgb = std::array<float, 3>;
  std::string title;
  Rgb (*formula)(float, float, float) = nullptr;
  if (id == "warm") {
    title = "Warm Filter";
    formula = [](float r, float g, float b) {
      // Lifts the shadows and lowers blue: black becomes (0.08, 0.02, 0) and white (1, 0.99,
      // 0.85).
      return Rgb{0.92f * r + 0.08f, 0.97f * g + 0.02f, 0.85f * b};
    };
  } else if (id == "cool") {
    title = "Cool Filter";
    formula = [](float r, float g, float b) {
      return Rgb{0.86f * r, 0.97f * g + 0.01f, 0.9f * b + 0.1f};
    };
  } else if (id == "tealOrange") {
    title = "Teal & Orange";
    formula = [](float r, float g, float b) {
      const float e = (0.299f * r + 0.587f * g) + 0.114f * b;
      const float f = smooth(e);
      // Runs from (0, 0.5, 0.55) in the shadows to (1, 0.62, 0.3) in the highlights, steered by
      // the brightness e.
      const Rgb tint{f, 0.62f * f + 0.5f * (1.0f - f), 0.3f * f + 0.55f * (1.0f - f)};
      const Rgb in{r, g, b};
      Rgb out{};
      for (int c = 0; c < 3; ++c) {
        // Adds 30 percent of the S curve's contrast, then mixes three parts of the colour with one
        // part of the tint, which is scaled by brightness so that black stays black.
        out[c] = 0.3f * (smooth(in[c]) - in[c]) +
                 (0.75f * in[c] + 0.25f * std::min(tint[c] * e * 1.1f, 1.0f));
      }
      return out;
    };
  } else if (id == "bleachBypass") {
    title = "Bleach Bypass";
    formula = [](float r, float g, float b) {
      const float e = (0.299f * r + 0.587f * g) + 0.114f * b;
      // Draws each channel towards the brightness e, then averages it with the S curve of e. This
      // lowers saturation and raises contrast.
      const auto ch = [e](float c) { return (0.45f * c + 0.55f * e) * 0.5f + 0.5f * smooth(e); };
      return Rgb{ch(r), ch(g), ch(b)};
    };
  } else if (id == "fadedFilm") {
    title = "Faded Film";
    formula = [](float r, float g, float b) {
      // A fifth of the brightness, which with 0.8 of each channel adds up to 1 for greys. The base
      // then runs from 0.08 to 0.92, so neither black nor white is reached.
      const float e = 0.2f * ((0.299f * r + 0.587f * g) + 0.114f * b);
      const auto base = [e](float c) { return (0.8f * c + e) * 0.84f + 0.08f; };
      return Rgb{base(r) + 0.02f, 0.96f * base(g) + 0.02f, 0.88f * base(b) + 0.02f};
    };
  } else if (id == "dayForNight") {
    title = "Day for Night";
    formula = [](float r, float g, float b) {
      const float x = (0.299f * r + 0.587f * g) + 0.114f * b;
      // Built mostly from the brightness, with a little of green and blue kept. White becomes
      // about (0.35, 0.5, 0.8).
      return Rgb{0.35f * x, 0.05f * g + 0.45f * x, 0.15f * b + 0.65f * x};
    };
  } else if (id == "monoContrast") {
    title = "Mono High Contrast";
    formula = [](float r, float g, float b) {
      // Applying the S curve twice steepens it: 0.25 becomes 0.156 and then about 0.066.
      const float y = smooth(smooth((0.299f * r + 0.587f * g) + 0.114f * b));
      return Rgb{y, y, y};
    };
  } else if (id == "crossProcess") {
    title = "Cross Process";
    formula = [](float r, float g, float b) {
      // These lines leave 0..1 at the ends, for example green at -0.03 and 1.07, and depend on the
      // clamp in the loop below.
      return Rgb{1.05f * smooth(r), 1.1f * g - 0.03f, 0.7f * b + 0.15f};
    };
  } else {
    return std::nullopt;
  }
  LutFile lut{std::move(title), {}, 33};
  lut.data.reserve(3 * 33 * 33 * 33);
  for (std::size_t b = 0; b < 33; ++b) {
    for (std::size_t g = 0; g < 33; ++g) {
      for (std::size_t r = 0; r < 33; ++r) {
        // Dividing by 32 makes the 33 nodes reach exactly 0 and 1.
        const Rgb v = formula(static_cast<float>(r) / 32.0f, static_cast<float>(g) / 32.0f,
                              static_cast<float>(b) / 32.0f);
        for (float x : v) lut.data.push_back(clamp01(x));
      }
    }
  }
  return lut;
}

}  // namespace corvanthel_cms::lutfile
