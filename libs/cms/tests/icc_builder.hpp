// Builds small ICC profiles in tests: a header, a tag table and tag elements assembled by hand,
// so that each test can break exactly one thing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanthel_cms::test {

using Bytes = std::vector<std::uint8_t>;

// ICC data is big-endian, so the high byte goes first whatever the byte order of the host.
inline void be16(Bytes& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}
inline void be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}
inline void put(Bytes& b, const std::string& four) { b.insert(b.end(), four.begin(), four.end()); }
// Signed 16.16 fixed point, cut toward zero. The step through int32 is needed for negative values,
// since converting a negative double straight to unsigned is undefined: -0.5 becomes -32768 and is
// stored as 0xFFFF8000.
inline void s15(Bytes& b, double v) { be32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0))); }
inline void pad(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}
// Packs four characters into the number that be32 would write for them: "RGB " gives 0x52474220.
// The string must have four characters, and the uint8 casts stop a negative char from spilling
// into the higher bytes.
inline std::uint32_t sig(const std::string& s) {
  return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
         (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint8_t(s[3]);
}

// A type signature and four reserved bytes.
inline Bytes elem(const std::string& type) {
  Bytes b;
  put(b, type);
  be32(b, 0);
  return b;
}
inline Bytes xyz(double x, double y, double z, const std::string& type = "XYZ ") {
  Bytes b = elem(type);
  s15(b, x), s15(b, y), s15(b, z);
  return b;
}
// The entry count decides the meaning: none is the identity, one is a gamma in 8.8 fixed point
// (0x0233 is about 2.2), and more are table samples.
inline Bytes curv(const std::vector<std::uint16_t>& entries) {
  Bytes b = elem("curv");
  be32(b, static_cast<std::uint32_t>(entries.size()));
  for (auto e : entries) be16(b, e);
  return b;
}
// The parameter count is not checked against the kind, so a test can write an element that is too
// short for its kind.
inline Bytes para(std::uint16_t kind, const std::vector<double>& params) {
  Bytes b = elem("para");
  be16(b, kind);
  be16(b, 0);
  for (double p : params) s15(b, p);
  return b;
}
inline Bytes desc(const std::string& text) {
  Bytes b = elem("desc");
  // The count includes the closing zero, so a text of four characters is stored with 5.
  be32(b, static_cast<std::uint32_t>(text.size() + 1));
  put(b, text);
  b.push_back(0);
  return b;
}
// An mluc element with (language, UTF-16 text as ASCII) records of 12 bytes.
inline Bytes mluc(const std::vector<std::pair<std::string, std::string>>& records) {
  Bytes b = elem("mluc");
  be32(b, static_cast<std::uint32_t>(records.size()));
  be32(b, 12);
  // Text offsets count from the start of the element: 8 bytes from elem, 4 for the record count
  // and 4 for the record size, then the records. With two records the first text is at 16 + 24 =
  // 40.
  std::uint32_t at = 16 + 12 * static_cast<std::uint32_t>(records.size());
  for (const auto& [lang, text] : records) {
    // The language must be two letters; with "US" and two 32-bit numbers that fills the 12 bytes
    // declared above.
    put(b, lang + "US");
    be32(b, static_cast<std::uint32_t>(text.size() * 2));
    be32(b, at);
    at += static_cast<std::uint32_t>(text.size() * 2);
  }
  // Texts must follow in the same order as the records, because the offsets were summed in that
  // order.
  for (const auto& r : records) {
    for (char c : r.second) be16(b, static_cast<std::uint16_t>(static_cast<unsigned char>(c)));
  }
  return b;
}

// A lut16 ("mft2") or lut8 ("mft1") element: identity tables of n entries, grid g per input,
// grid values from `value(node, output)`.
template <class F>
Bytes mft(bool is16, int inputs, int outputs, int grid, const std::vector<double>& matrix, int n, F value) {
  Bytes b = elem(is16 ? "mft2" : "mft1");
  b.push_back(std::uint8_t(inputs));
  b.push_back(std::uint8_t(outputs));
  b.push_back(std::uint8_t(grid));
  b.push_back(0);
  for (double m : matrix) s15(b, m);
  if (is16) {
    be16(b, std::uint16_t(n));
    be16(b, std::uint16_t(n));
  } else {
    // A lut8 element has no entry counts and its tables have 256 entries by definition, so the
    // caller's n is ignored.
    n = 256;
  }
  const auto table = [&] {
    for (int i = 0; i < n; ++i) {
      if (is16) {
        // Spreads the entries over 0..65535: n = 256 gives steps of 257. A single entry is written
        // as 0, which avoids dividing by zero.
        be16(b, std::uint16_t(n > 1 ? i * 65535 / (n - 1) : 0));
      } else {
        b.push_back(std::uint8_t(i));
      }
    }
  };
  for (int i = 0; i < inputs; ++i) table();
  std::size_t nodes = 1;
  for (int i = 0; i < inputs; ++i) nodes *= std::size_t(grid);
  for (std::size_t node = 0; node < nodes; ++node) {
    for (int k = 0; k < outputs; ++k) {
      // The callback gets the flat node index, in which the last input varies fastest: with three
      // inputs and grid 2, node 1 has only the third input at its top. Values must lie in 0..1, as
      // they are rounded but not clamped.
      const double v = value(node, k);
      if (is16) {
        be16(b, std::uint16_t(v * 65535 + 0.5));
      } else {
        b.push_back(std::uint8_t(v * 255 + 0.5));
      }
    }
  }
  for (int i = 0; i < outputs; ++i) table();
  return b;
}

inline const std::vector<double> kIdentity3{1, 0, 0, 0, 1, 0, 0, 0, 1};

// The signature must have exactly four characters, since it is written unpadded and would
// otherwise shift the rest of the tag table.
struct Tag {
  std::string signature;
  Bytes data{};
  // Overrides for the table entry (to point outside the data).
  std::optional<std::uint32_t> offset{}, size{};
};

// The defaults describe a version 4 RGB display profile, so a test sets just the field it is
// about. A declared_size replaces the true length in the header.
struct Header {
  std::string device_class = "mntr";
  std::string color_space = "RGB ";
  std::string pcs = "XYZ ";
  std::uint8_t version_major = 4;
  std::uint32_t intent = 0;
  std::optional<std::uint32_t> declared_size{};
  std::string magic = "acsp";
};

// The profile bytes: header, tag table, then each tag's data in order (4-byte aligned).
inline Bytes build(const Header& h, const std::vector<Tag>& tags) {
  Bytes out(128, 0);
  const auto set32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (24 - 8 * i));
  };
  const auto set4 = [&](std::size_t at, const std::string& s) {
    for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(s[i]);
  };
  out[8] = h.version_major;
  set4(12, h.device_class);
  set4(16, h.color_space);
  set4(20, h.pcs);
  set4(36, h.magic);
  set32(64, h.intent);
  be32(out, static_cast<std::uint32_t>(tags.size()));
  // Data starts after the 128-byte header, the 4-byte tag count and 12 bytes per entry: 156 for
  // two tags. Offsets are worked out first because the table comes before the data it points to.
  std::size_t at = 132 + 12 * tags.size();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> placed;
  for (const auto& t : tags) {
    placed.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(t.data.size())});
    // Rounds up to a multiple of four, 14 to 16 for example. This must match the pad call below,
    // or later offsets would miss their data.
    at += (t.data.size() + 3) & ~std::size_t{3};
  }
  for (std::size_t i = 0; i < tags.size(); ++i) {
    put(out, tags[i].signature);
    be32(out, tags[i].offset.value_or(placed[i].first));
    be32(out, tags[i].size.value_or(placed[i].second));
  }
  for (const auto& t : tags) {
    out.insert(out.end(), t.data.begin(), t.data.end());
    pad(out);
  }
  // Written last, when the full length is known.
  set32(0, h.declared_size.value_or(static_cast<std::uint32_t>(out.size())));
  return out;
}

}  // namespace corvanthel_cms::test
