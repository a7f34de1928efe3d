/*
 * Reads and writes the Netpbm formats P1 to P7 and the float formats Pf and PF. Decoding picks a
 * routine from the second magic byte; that routine moves a shared read position through the header
 * tokens, checks the size against the limits, and only then allocates and reads the raster.
 * Integer samples are rescaled from the file's maxval to the full 8- or 16-bit range and kept in
 * host byte order. Encoding converts the image if needed and writes binary variants only, with
 * big-endian 16-bit samples and little-endian floats.
 */
#include "codecs/pnm.hpp"

#include "corvanthel_base/utf8.hpp"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel_codecs::pnm {

namespace {

using S = std::span<const std::uint8_t>;

// Returns the error already wrapped in std::unexpected, so functions with different Expected types
// can return it directly.
std::unexpected<CodecError> bad(std::string message) {
  return std::unexpected(CodecError::malformed(Format::Pnm, std::move(message)));
}

// Tab, line feed, form feed, carriage return and space; the vertical tab 0x0B is not accepted.
bool is_ws(std::uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// A read position over the file bytes; it starts after the two magic bytes.
struct Reader {
  // The bytes are borrowed, not copied; tokens and rest() are views into them and must not outlive
  // the file data.
  S bytes;
  std::size_t pos = 2;

  // A comment runs up to the end of its line but leaves the line break, which the next round skips
  // as whitespace. Several comments and blank lines in a row are therefore handled by the one
  // loop.
  void skip_ws_and_comments() {
    while (pos < bytes.size()) {
      if (is_ws(bytes[pos])) {
        ++pos;
      } else if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != 0x0A && bytes[pos] != 0x0D) ++pos;
      } else {
        break;
      }
    }
  }

  // Returns the next word of the header. It cannot be empty, because the skip stops at a byte that
  // is neither whitespace nor '#'. The delimiter after the word stays unread, which single_ws
  // relies on.
  corvanthel_base::Expected<std::string_view, CodecError> token() {
    skip_ws_and_comments();
    if (pos >= bytes.size()) return bad("unexpected end of header");
    const std::size_t start = pos;
    while (pos < bytes.size() && !is_ws(bytes[pos]) && bytes[pos] != '#') ++pos;
    return std::string_view(reinterpret_cast<const char*>(bytes.data() + start), pos - start);
  }

  // Parses a decimal token that fits in 32 bits. One leading '+' is allowed, so "+12" is 12, while
  // "-1", "++1", "12a" and values above 4294967295 are errors.
  corvanthel_base::Expected<std::uint32_t, CodecError> uint() {
    auto t = token();
    if (!t) return std::unexpected(t.error());
    std::string_view s = *t;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::uint32_t v = 0;
    if (s.empty() || s.front() < '0' || s.front() > '9') return bad("invalid integer in header");
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return bad("invalid integer in header");
    return v;
  }

  // Consumes exactly one byte between header and binary raster. Skipping more would swallow pixels
  // whose value happens to be that of a space or line feed.
  corvanthel_base::Expected<void, CodecError> single_ws() {
    if (pos >= bytes.size() || !is_ws(bytes[pos])) return bad("missing whitespace after header");
    ++pos;
    return {};
  }

  // The clamp keeps subspan within its precondition; at the end of the file the result is an empty
  // span.
  [[nodiscard]] S rest() const { return bytes.subspan(std::min(pos, bytes.size())); }
};

// Rescales a sample of 0..=maxval to the full range of its sample type.
struct Scale {
  std::uint32_t maxval;
  std::uint32_t full;
  [[nodiscard]] std::uint32_t operator()(std::uint32_t v) const {
    if (maxval == full) return v;
    // Adding half of maxval rounds to the nearest value: 50 of 100 becomes (12750 + 50) / 100 =
    // 128. The maxval must not be 0, which sample_for_maxval ensures for every caller.
    return static_cast<std::uint32_t>((std::uint64_t{v} * full + maxval / 2) / maxval);
  }
};

// Appends one sample value (already checked against maxval) to the pixel bytes.
void put_sample(Bytes& out, SampleType type, std::uint32_t v) {
  if (type == SampleType::U8) {
    out.push_back(static_cast<std::uint8_t>(v));
  } else {
    // 16-bit samples are stored in host byte order, whatever the order in the file.
    const auto h = static_cast<std::uint16_t>(v);
    std::uint8_t b[2];
    std::memcpy(b, &h, 2);
    out.insert(out.end(), b, b + 2);
  }
}

// Reads P1 and P4 into 8-bit grey. A set bit means black in these formats, so 1 becomes 0 and 0
// becomes 255.
corvanthel_base::Expected<Image, CodecError> bitmap(Reader& r, bool plain, const Limits& limits) {
  auto w = r.uint();
  if (!w) return std::unexpected(w.error());
  auto h = r.uint();
  if (!h) return std::unexpected(h.error());
  // Checked before any buffer is sized from the header, so that a small file cannot ask for an
  // allocation beyond the limits.
  if (auto ok = limits.check(*w, *h, ChannelLayout::Gray, SampleType::U8); !ok)
    return std::unexpected(ok.error());
  const std::size_t width = *w, height = *h;
  Bytes pixels;
  if (plain) {
    pixels.reserve(width * height);
    for (std::size_t i = 0; i < width * height; ++i) {
      // Digits are taken one character at a time, not through uint(), because plain bitmaps may
      // run them together: "0110" is four pixels.
      r.skip_ws_and_comments();
      if (r.pos >= r.bytes.size()) return bad("truncated raster");
      const std::uint8_t c = r.bytes[r.pos++];
      if (c != '0' && c != '1') return bad("invalid PBM digit");
      pixels.push_back(c == '1' ? 0 : 255);
    }
  } else {
    if (auto ok = r.single_ws(); !ok) return std::unexpected(ok.error());
    // Each packed row is padded to a whole byte, so a width of 10 takes 2 bytes.
    const std::size_t row = (width + 7) / 8;
    const S rest = r.rest();
    // Dividing the available bytes avoids a product of row and height that could overflow; bytes
    // left over after the raster are ignored.
    if (rest.size() / row < height) return bad("truncated raster");
    pixels.resize(width * height);
    for (std::size_t y = 0; y < height; ++y) {
      const std::uint8_t* src = rest.data() + y * row;
      std::uint8_t* dst = pixels.data() + y * width;
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x80 >> 2 = 0x20.
      for (std::size_t x = 0; x < width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
    }
  }
  return Image::from_raw(*w, *h, ChannelLayout::Gray, SampleType::U8, std::move(pixels));
}

// Reads `count` raw samples (one byte each up to maxval 255, else two bytes big-endian), checks
// them against maxval and rescales them into the pixel bytes.
corvanthel_base::Expected<Bytes, CodecError> raw_samples(S rest, std::size_t count,
                                                         std::uint32_t maxval, SampleType type) {
  // The callers derive type from the same maxval through sample_for_maxval, so one-byte samples go
  // with U8 and two-byte samples with U16. The one-byte loop depends on that when it pushes single
  // bytes.
  const std::size_t width = maxval <= 255 ? 1 : 2;
  if (rest.size() / width < count) return bad("truncated raster");
  const Scale scale{maxval, type == SampleType::U8 ? 255u : 65535u};
  Bytes out;
  out.reserve(count * bytes_per_sample(type));
  if (width == 1) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t v = rest[i];
      if (v > maxval) return bad("sample exceeds maxval");
      out.push_back(static_cast<std::uint8_t>(scale(v)));
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      // The bytes 01 2C give 300; with maxval 1023 this is rescaled to (300 * 65535 + 511) / 1023
      // = 19218.
      const std::uint32_t v = (std::uint32_t{rest[2 * i]} << 8) | rest[2 * i + 1];
      if (v > maxval) return bad("sample exceeds maxval");
      put_sample(out, type, scale(v));
    }
  }
  return out;
}

// Reads samples as decimal tokens, so comments may also stand between them. Running out of tokens
// is reported by uint() itself, and no partial image is returned.
corvanthel_base::Expected<Bytes, CodecError> plain_samples(Reader& r, std::size_t count,
                                                           std::uint32_t maxval, SampleType type) {
  const Scale scale{maxval, type == SampleType::U8 ? 255u : 65535u};
  Bytes out;
  out.reserve(count * bytes_per_sample(type));
  for (std::size_t i = 0; i < count; ++i) {
    auto v = r.uint();
    if (!v) return std::unexpected(v.error());
    if (*v > maxval) return bad("sample exceeds maxval");
    put_sample(out, type, scale(*v));
  }
  return out;
}

// Serves grey maps and colour maps alike (P2, P5, P3, P6), which differ here only in the number of
// channels that layout gives.
corvanthel_base::Expected<Image, CodecError> graymap(Reader& r, bool plain, ChannelLayout layout,
                                                     const Limits& limits) {
  auto w = r.uint();
  if (!w) return std::unexpected(w.error());
  auto h = r.uint();
  if (!h) return std::unexpected(h.error());
  auto maxval = r.uint();
  if (!maxval) return std::unexpected(maxval.error());
  auto type = sample_for_maxval(*maxval);
  if (!type) return std::unexpected(type.error());
  if (auto ok = limits.check(*w, *h, layout, *type); !ok) return std::unexpected(ok.error());
  // The cast comes first so that the whole product is computed in size_t and not in 32 bits.
  const std::size_t count = std::size_t{*w} * *h * channels(layout);
  corvanthel_base::Expected<Bytes, CodecError> samples = Bytes{};
  if (plain) {
    samples = plain_samples(r, count, *maxval, *type);
  } else {
    // Only the binary form needs the single separator; in the plain form the tokeniser skips
    // whatever whitespace precedes the first sample.
    if (auto ok = r.single_ws(); !ok) return std::unexpected(ok.error());
    samples = raw_samples(r.rest(), count, *maxval, *type);
  }
  if (!samples) return std::unexpected(samples.error());
  return Image::from_raw(*w, *h, layout, *type, std::move(*samples));
}

// Matches depth and tuple type to a layout; a mismatch such as depth 3 with "GRAYSCALE" gives
// nothing. Without a tuple type, depths 1 to 4 fall back to grey, grey with alpha, RGB and RGBA.
// Both CMYK layouts must be named, since depth 4 alone means RGBA.
std::optional<ChannelLayout> pam_layout(std::uint32_t depth, std::string_view tuple) {
  const bool none = tuple.empty();
  switch (depth) {
    case 1:
      if (none || tuple == "GRAYSCALE" || tuple == "BLACKANDWHITE") return ChannelLayout::Gray;
      break;
    case 2:
      if (none || tuple == "GRAYSCALE_ALPHA" || tuple == "BLACKANDWHITE_ALPHA")
        return ChannelLayout::GrayA;
      break;
    case 3:
      if (none || tuple == "RGB") return ChannelLayout::Rgb;
      break;
    case 4:
      if (none || tuple == "RGB_ALPHA") return ChannelLayout::Rgba;
      if (tuple == "CMYK") return ChannelLayout::Cmyk;
      break;
    case 5:
      if (tuple == "CMYK_ALPHA") return ChannelLayout::CmykA;
      break;
    default: break;
  }
  return std::nullopt;
}

// A string in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Reads a P7 file, whose header is a list of keys and values in any order up to ENDHDR. Its raster
// is always binary.
corvanthel_base::Expected<Image, CodecError> pam(Reader& r, const Limits& limits) {
  std::optional<std::uint32_t> width, height, depth, maxval;
  std::optional<std::string> tuple;
  // The loop also ends when the data runs out, because token() then returns an error.
  for (;;) {
    auto t = r.token();
    if (!t) return std::unexpected(t.error());
    const std::string_view key = *t;
    if (key == "ENDHDR") break;
    // Selects the variable for a numeric key; when a key is repeated, the later value replaces the
    // earlier one.
    std::optional<std::uint32_t>* field = key == "WIDTH"    ? &width
                                          : key == "HEIGHT" ? &height
                                          : key == "DEPTH"  ? &depth
                                          : key == "MAXVAL" ? &maxval
                                                            : nullptr;
    if (field) {
      auto v = r.uint();
      if (!v) return std::unexpected(v.error());
      *field = *v;
    } else if (key == "TUPLTYPE") {
      auto v = r.token();
      if (!v) return std::unexpected(v.error());
      // Checked here because the text may later be quoted in an error message.
      if (!corvanthel_base::is_valid_utf8(*v)) return bad("bad TUPLTYPE");
      // Repeated TUPLTYPE fields are joined with a space, so "RGB" followed by "X" becomes "RGB
      // X", which matches no layout.
      if (tuple)
        *tuple += " " + std::string(*v);
      else
        tuple = std::string(*v);
    } else {
      return bad("unknown PAM header field");
    }
  }
  if (auto ok = r.single_ws(); !ok) return std::unexpected(ok.error());
  // All four numbers are required, and optionals are used to tell a missing field from a zero;
  // only the tuple type may be left out.
  if (!width || !height || !depth || !maxval) return bad("incomplete PAM header");
  const std::string tuple_type = tuple.value_or("");
  const auto layout = pam_layout(*depth, tuple_type);
  if (!layout)
    return std::unexpected(CodecError::unsupported(
        Format::Pnm, fmt::format("PAM tuple type {} with depth {}", quoted(tuple_type), *depth)));
  auto type = sample_for_maxval(*maxval);
  if (!type) return std::unexpected(type.error());
  if (auto ok = limits.check(*width, *height, *layout, *type); !ok)
    return std::unexpected(ok.error());
  auto samples =
      raw_samples(r.rest(), std::size_t{*width} * *height * channels(*layout), *maxval, *type);
  if (!samples) return std::unexpected(samples.error());
  return Image::from_raw(*width, *height, *layout, *type, std::move(*samples));
}

// Reads a float map with one or three channels into 32-bit floats. The sign of the scale gives the
// byte order; its size is validated but not applied to the samples.
corvanthel_base::Expected<Image, CodecError> pfm(Reader& r, ChannelLayout layout,
                                                 const Limits& limits) {
  auto w = r.uint();
  if (!w) return std::unexpected(w.error());
  auto h = r.uint();
  if (!h) return std::unexpected(h.error());
  auto t = r.token();
  if (!t) return std::unexpected(t.error());
  std::string_view s = *t;
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double scale = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), scale);
  // The scale must also survive narrowing to float: 1e-50 is a valid double but becomes 0 as a
  // float and is refused. The words "inf" and "nan" parse as numbers, hence the finiteness test.
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(scale) ||
      scale == 0 || static_cast<float>(scale) == 0 || !std::isfinite(static_cast<float>(scale)))
    return bad("invalid PFM scale");
  if (auto ok = r.single_ws(); !ok) return std::unexpected(ok.error());
  if (auto ok = limits.check(*w, *h, layout, SampleType::F32); !ok)
    return std::unexpected(ok.error());
  const std::size_t row = std::size_t{*w} * channels(layout) * 4;
  const S rest = r.rest();
  if (rest.size() / row < *h) return bad("truncated raster");
  // A negative scale marks little-endian samples, a positive one big-endian.
  const bool little = scale < 0;
  Bytes pixels(row * *h);
  for (std::size_t y = 0; y < *h; ++y) {
    const std::uint8_t* src = rest.data() + y * row;
    // PFM stores the bottom row first, so rows are placed in reverse: with three rows, file row 0
    // lands in image row 2.
    std::uint8_t* dst = pixels.data() + (*h - 1 - y) * row;
    // True when file and host agree on byte order, whichever it is; otherwise the four bytes of
    // every float are reversed.
    if (little == (std::endian::native == std::endian::little)) {
      std::memcpy(dst, src, row);
    } else {
      for (std::size_t i = 0; i < row; i += 4) {
        dst[i] = src[i + 3];
        dst[i + 1] = src[i + 2];
        dst[i + 2] = src[i + 1];
        dst[i + 3] = src[i];
      }
    }
  }
  return Image::from_raw(*w, *h, layout, SampleType::F32, std::move(pixels));
}

void append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace

// Chooses the smallest sample type that holds maxval: 255 gives 8 bits, 256 already 16. Refusing 0
// here also protects the division in Scale.
corvanthel_base::Expected<SampleType, CodecError> sample_for_maxval(std::uint32_t maxval) {
  if (maxval >= 1 && maxval <= 255) return SampleType::U8;
  if (maxval >= 256 && maxval <= 65535) return SampleType::U16;
  return bad(fmt::format("invalid maxval {}", maxval));
}

corvanthel_base::Expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes,
                                                    const Limits& limits) {
  // Both magic bytes must be present before the second is examined below and before Reader starts
  // at position 2.
  if (bytes.size() < 2 || bytes[0] != 'P') return bad("not a Netpbm file");
  Reader r{bytes};
  switch (bytes[1]) {
    case '1': return bitmap(r, true, limits);
    case '4': return bitmap(r, false, limits);
    case '2': return graymap(r, true, ChannelLayout::Gray, limits);
    case '5': return graymap(r, false, ChannelLayout::Gray, limits);
    case '3': return graymap(r, true, ChannelLayout::Rgb, limits);
    case '6': return graymap(r, false, ChannelLayout::Rgb, limits);
    case '7': return pam(r, limits);
    case 'f': return pfm(r, ChannelLayout::Gray, limits);
    case 'F': return pfm(r, ChannelLayout::Rgb, limits);
    default: return bad("unknown Netpbm subtype");
  }
}

// Picks the format from the target: floats become Pf or PF, grey and RGB integers P5 or P6, and
// the remaining layouts P7. Combinations that cannot be stored are refused before any conversion
// work is done.
corvanthel_base::Expected<Bytes, CodecError> encode(const Image& source, SampleType target_type,
                                                    ChannelLayout target_layout) {
  if (target_type == SampleType::F16)
    return std::unexpected(CodecError::encode(
        Format::Pnm, fmt::format("unsupported sample {}", name(SampleType::F16))));
  if (target_type == SampleType::F32 && target_layout != ChannelLayout::Gray &&
      target_layout != ChannelLayout::Rgb)
    return std::unexpected(
        CodecError::encode(Format::Pnm, fmt::format("PFM cannot store {}", name(target_layout))));
  std::optional<Image> converted;
  if (source.layout != target_layout || source.sample_type != target_type)
    converted = source.convert(target_layout, target_type);
  // From here on the image has the target layout and type, so the header and the raster size can
  // be taken from the target values.
  const Image& image = converted ? *converted : source;
  const std::size_t samples = image.sample_count();
  Bytes out;
  if (target_type == SampleType::F32) {
    // The scale -1.0 announces little-endian floats, and the loop below keeps to that on any host.
    append(out, fmt::format("{}\n{} {}\n-1.0\n", target_layout == ChannelLayout::Gray ? "Pf" : "PF",
                            image.width, image.height));
    const std::size_t row = std::size_t{image.width} * channels(target_layout) * 4;
    out.reserve(out.size() + image.data.size());
    // Bottom row first, as the decoder expects. Testing before decrementing lets the unsigned
    // counter reach row 0 and stop there, and a height of 0 writes no rows.
    for (std::size_t y = image.height; y-- > 0;) {
      const std::uint8_t* src = image.data.data() + y * row;
      if constexpr (std::endian::native == std::endian::little) {
        out.insert(out.end(), src, src + row);
      } else {
        for (std::size_t i = 0; i < row; i += 4)
          out.insert(out.end(), {src[i + 3], src[i + 2], src[i + 1], src[i]});
      }
    }
    return out;
  }
  // The full range is always declared, so samples are written without rescaling and this module's
  // decoder returns them unchanged.
  const unsigned maxval = target_type == SampleType::U8 ? 255 : 65535;
  switch (target_layout) {
    case ChannelLayout::Gray:
      append(out, fmt::format("P5\n{} {}\n{}\n", image.width, image.height, maxval));
      break;
    case ChannelLayout::Rgb:
      append(out, fmt::format("P6\n{} {}\n{}\n", image.width, image.height, maxval));
      break;
    default: {
      // The names must match those pam_layout accepts for the same depth, or the file could not be
      // read back.
      const char* tuple = target_layout == ChannelLayout::GrayA  ? "GRAYSCALE_ALPHA"
                          : target_layout == ChannelLayout::Rgba ? "RGB_ALPHA"
                          : target_layout == ChannelLayout::Cmyk ? "CMYK"
                                                                 : "CMYK_ALPHA";
      append(out, fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH {}\nMAXVAL {}\nTUPLTYPE {}\nENDHDR\n",
                              image.width, image.height, channels(target_layout), maxval, tuple));
    }
  }
  if (target_type == SampleType::U8) {
    out.insert(out.end(), image.data.begin(), image.data.end());
  } else {
    const std::size_t head = out.size();
    out.resize(head + samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
      std::uint16_t v;
      // Copied through memcpy because the pixel data is a plain byte buffer, which need not be
      // accessed as 16-bit values.
      std::memcpy(&v, image.data.data() + 2 * i, 2);
      // Shifting the value puts the high byte first on any host: 0x1234 is written as 12 34.
      out[head + 2 * i] = static_cast<std::uint8_t>(v >> 8);
      out[head + 2 * i + 1] = static_cast<std::uint8_t>(v);
    }
  }
  return out;
}

}  // namespace corvanthel_codecs::pnm
