/*
 * Serialises a colour profile and its parts into ICC bytes, with big-endian numbers built up in
 * growing byte buffers. encode first turns each present part of the profile into a self-contained
 * element, then lays the elements out behind the header and tag table, storing identical ones
 * once. LUTs go through encode_lut8_16 or encode_ab, which match the stage list against the fixed
 * shapes the format allows. Both signal a LUT that does not fit by an empty buffer, which encode
 * treats as "leave the tag out". Offsets inside an element count from its own first byte, so an
 * element can be placed at any multiple of four.
 */
#include "corvanthel_cms/write.hpp"

#include <algorithm>
#include <cstring>

#include "corvanthel_base/utf8.hpp"
#include "numeric.hpp"

namespace corvanthel_cms::write {

using curve::Curve;
using pipeline::Stage;
using profile::Lut;
using profile::LutKind;
using profile::Profile;

namespace {

using Buf = std::vector<std::uint8_t>;

void put_u8(Buf& b, std::uint8_t v) { b.push_back(v); }
// High byte first by shifting, so the result does not depend on the byte order of the host.
void put_u16(Buf& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}
void put_u32(Buf& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v >> 24));
  b.push_back(std::uint8_t(v >> 16));
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}
// The cast to unsigned wraps a negative encoding modulo 2^32, which gives its two's complement
// bytes.
void put_s15(Buf& b, double v) { put_u32(b, static_cast<std::uint32_t>(detail::encode_s15f16(v))); }
// The array type admits only literals of four characters plus the terminator, so a signature of
// the wrong length does not compile; shorter names are filled with spaces, as in "XYZ ".
void put_sig(Buf& b, const char (&s)[5]) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(s[i]));
}
// Overwrites four bytes already in the buffer and never grows it: at + 3 must be below b.size().
// Used to fill in offsets and sizes that become known only after later data is written.
void set_u32(Buf& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v >> 24);
  b[at + 1] = std::uint8_t(v >> 16);
  b[at + 2] = std::uint8_t(v >> 8);
  b[at + 3] = std::uint8_t(v);
}
// Pads to a multiple of four counted from the start of b, so it aligns parts within an element and
// elements within the profile alike.
void pad4(Buf& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}
// A type signature followed by four reserved zero bytes.
Buf element(const char (&type)[5]) {
  Buf b;
  put_sig(b, type);
  put_u32(b, 0);
  return b;
}

// The length a LUT table would naturally have for this curve.
std::size_t natural_length(const Curve& c) {
  if (const auto* t = std::get_if<Curve::Table>(&c.value)) return t->samples.size();
  // Two entries, 0 and 1, describe a straight line completely.
  if (std::holds_alternative<Curve::Identity>(c.value)) return 2;
  // A formula has no length of its own, so it is sampled at a fixed density.
  return 1024;
}

// All curves on one side of a lut16 share one length, so the longest decides: an identity beside a
// gamma gives max(2, 1024) = 1024. The floor of 2 keeps n - 1 in put_table above zero. A
// 5000-sample table is capped at 4096 and therefore resampled.
std::size_t table_length(const std::vector<Curve>& curves) {
  std::size_t n = 2;
  for (const auto& c : curves) n = std::max(n, natural_length(c));
  return std::min<std::size_t>(n, 4096);
}

// One lut8/lut16 table of `n` entries sampled from `c`.
void put_table(Buf& b, const Curve& c, std::size_t n, bool is16) {
  const auto* t = std::get_if<Curve::Table>(&c.value);
  for (std::size_t i = 0; i < n; ++i) {
    float v;
    // A table that already has n samples is copied entry by entry, avoiding the rounding of a
    // second interpolation.
    if (t && t->samples.size() == n) {
      v = t->samples[i];
    } else {
      // Positions run from 0 to exactly 1: with n = 256, entry 51 is sampled at 51/255 = 0.2 and
      // entry 255 at 1.
      const double x = static_cast<double>(i) / static_cast<double>(n - 1);
      v = static_cast<float>(c.eval64(x));
    }
    if (is16) {
      put_u16(b, detail::encode_u16(v));
    } else {
      put_u8(b, detail::encode_u8(v));
    }
  }
}

// The vector sizes are checked besides rows and cols because encode_ab writes both vectors whole,
// and the matrix part must be exactly 9 + 3 numbers.
bool is_matrix3x3(const Stage& s) {
  const auto* m = s.get_if<Stage::Matrix>();
  return m && m->rows == 3 && m->cols == 3 && m->coefficients.size() == 9 && m->offsets.size() == 3;
}

// An "mft1" or "mft2" element, or empty when the stages do not fit the type.
Buf encode_lut8_16(const Lut& lut) {
  const bool is16 = lut.kind == LutKind::Lut16;
  std::span<const Stage> stages = lut.stages;
  // Identity unless the stages begin with a 3x3 matrix: the element has a matrix field in either
  // case.
  std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!stages.empty()) {
    if (const auto* m = stages[0].get_if<Stage::Matrix>(); m && m->rows == 3 && m->cols == 3) {
      if (m->coefficients.size() < 9) return {};
      std::copy_n(m->coefficients.begin(), 9, matrix.begin());
      stages = stages.subspan(1);
    }
  }
  // Once a leading matrix is taken off, exactly input curves, CLUT and output curves must remain.
  if (stages.size() != 3) return {};
  const auto* in_curves = stages[0].get_if<Stage::Curves>();
  const auto* grid = stages[1].get_if<Stage::Clut>();
  const auto* out_curves = stages[2].get_if<Stage::Curves>();
  if (!in_curves || !grid || !out_curves) return {};
  const clut::Clut& c = grid->clut;
  // Must come before the read of grid()[0], which needs at least one input.
  if (c.inputs() < 1 || c.inputs() > 15 || c.outputs() < 1 || c.outputs() > 15) return {};
  // One byte holds the grid size for every axis, so a grid such as 17x17x9 cannot be expressed and
  // is refused.
  const std::size_t g = c.grid()[0];
  // The counts are bytes in the element: every table and the grid must match them, or the
  // element would not read back.
  if (g < 1 || g > 255) return {};
  for (std::size_t v : c.grid()) {
    if (v != g) return {};
  }
  if (in_curves->curves.size() != c.inputs() || out_curves->curves.size() != c.outputs()) return {};

  Buf b = element(is16 ? "mft2" : "mft1");
  put_u8(b, static_cast<std::uint8_t>(c.inputs()));
  put_u8(b, static_cast<std::uint8_t>(c.outputs()));
  put_u8(b, static_cast<std::uint8_t>(g));
  put_u8(b, 0);
  for (double v : matrix) put_s15(b, v);
  // lut8 tables have a fixed 256 entries and no stored length; lut16 writes both lengths ahead of
  // the tables, so they must be settled before any table is written.
  std::size_t n = 256, m = 256;
  if (is16) {
    n = table_length(in_curves->curves);
    m = table_length(out_curves->curves);
    put_u16(b, static_cast<std::uint16_t>(n));
    put_u16(b, static_cast<std::uint16_t>(m));
  }
  for (const auto& curve : in_curves->curves) put_table(b, curve, n, is16);
  for (float v : c.data()) {
    if (is16) {
      put_u16(b, detail::encode_u16(v));
    } else {
      put_u8(b, detail::encode_u8(v));
    }
  }
  for (const auto& curve : out_curves->curves) put_table(b, curve, m, is16);
  return b;
}

// The curves have no offsets of their own: a reader finds each one by rounding up the end of the
// previous one, hence the padding after every curve. A three-sample table takes 12 + 6 = 18 bytes
// and is padded to 20.
void put_curve_set(Buf& b, const std::vector<Curve>& curves) {
  for (const auto& c : curves) {
    const Buf e = curve_elem(c);
    b.insert(b.end(), e.begin(), e.end());
    pad4(b);
  }
}

// The stages of a LutAb sorted into their roles, as non-owning pointers into the Lut, which must
// outlive them. Null means the part is absent. After a successful match b is set, matrix and m are
// set together, and so are clut and a; encode_ab dereferences m and a on the strength of that
// pairing.
struct AbParts {
  const Stage::Curves* b = nullptr;
  const Stage::Matrix* matrix = nullptr;
  const Stage::Curves* m = nullptr;
  const clut::Clut* clut = nullptr;
  const Stage::Curves* a = nullptr;
};

// Matches the A-to-B shape [A, CLUT]? then [B] or [M, matrix, B].
bool match_a2b(std::span<const Stage> s, AbParts& p) {
  // Testing for a CLUT in second place tells leading A curves from M curves, which are followed by
  // a matrix.
  if (s.size() >= 2 && s[0].is<Stage::Curves>() && s[1].is<Stage::Clut>()) {
    p.a = s[0].get_if<Stage::Curves>();
    p.clut = &s[1].get_if<Stage::Clut>()->clut;
    s = s.subspan(2);
  }
  if (s.size() == 1 && s[0].is<Stage::Curves>()) {
    p.b = s[0].get_if<Stage::Curves>();
    return true;
  }
  if (s.size() == 3 && s[0].is<Stage::Curves>() && is_matrix3x3(s[1]) && s[2].is<Stage::Curves>()) {
    p.m = s[0].get_if<Stage::Curves>();
    p.matrix = s[1].get_if<Stage::Matrix>();
    p.b = s[2].get_if<Stage::Curves>();
    return true;
  }
  return false;
}

// Matches the B-to-A shape [B] then [matrix, M]? then [CLUT, A]?.
bool match_b2a(std::span<const Stage> s, AbParts& p) {
  // B curves are the one mandatory part, so a LUT without them cannot be written.
  if (s.empty() || !s[0].is<Stage::Curves>()) return false;
  p.b = s[0].get_if<Stage::Curves>();
  s = s.subspan(1);
  if (s.size() >= 2 && is_matrix3x3(s[0]) && s[1].is<Stage::Curves>()) {
    p.matrix = s[0].get_if<Stage::Matrix>();
    p.m = s[1].get_if<Stage::Curves>();
    s = s.subspan(2);
  }
  if (s.size() >= 2 && s[0].is<Stage::Clut>() && s[1].is<Stage::Curves>()) {
    p.clut = &s[0].get_if<Stage::Clut>()->clut;
    p.a = s[1].get_if<Stage::Curves>();
    s = s.subspan(2);
  }
  // Anything left over means the shape did not fit, for instance a matrix with no M curves after
  // it.
  return s.empty();
}

// The channel counts the reader will expect of each part must be the ones the stages have.
bool consistent(const AbParts& p, std::size_t in, std::size_t out, bool a_to_b) {
  // Curves on the device side of the CLUT (A) and on the PCS side (M, B).
  const std::size_t device = a_to_b ? in : out;
  // For a four-channel device and a three-channel PCS, A needs 4 curves and M and B need 3 in both
  // directions; only in and out swap.
  const std::size_t pcs = a_to_b ? out : in;
  if (in < 1 || in > 15 || out < 1 || out > 15) return false;
  if (p.b && p.b->curves.size() != pcs) return false;
  if (p.m && p.m->curves.size() != pcs) return false;
  if (p.a && p.a->curves.size() != device) return false;
  if (p.clut) {
    if (p.clut->inputs() != in || p.clut->outputs() != out) return false;
    for (std::size_t g : p.clut->grid()) {
      if (g < 1 || g > 255) return false;
    }
  } else if (in != out) {
    // Only a CLUT can change the number of channels.
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> xyz_type(double x, double y, double z) {
  Buf b = element("XYZ ");
  put_s15(b, x);
  put_s15(b, y);
  put_s15(b, z);
  return b;
}

std::vector<std::uint8_t> mluc(std::string_view text) {
  // UTF-8 to UTF-16 code units; each maximal malformed sequence becomes one U+FFFD and decoding
  // goes on after it, so a bad byte never swallows the characters that follow.
  std::vector<std::uint16_t> units;
  // On malformed input the loop advances by skip alone, so it ends only if utf8_sequence reports
  // at least one byte there.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t skip = 0;
    const std::size_t len = corvanthel_base::utf8_sequence(text, i, skip);
    if (len == 0) {
      units.push_back(0xFFFD);
      i += skip;
      continue;
    }
    const auto c0 = static_cast<std::uint8_t>(text[i]);
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = len == 1 ? c0 : (c0 & (0x7Fu >> len));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
    i += len;
    // Code points beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  Buf b = element("mluc");
  // One record of 12 bytes: language and country, text length in bytes (two per unit), and text
  // offset. The text starts at 8 + 4 + 4 + 12 = 28.
  put_u32(b, 1);
  put_u32(b, 12);
  put_sig(b, "enUS");
  put_u32(b, static_cast<std::uint32_t>(units.size() * 2));
  put_u32(b, 28);
  for (std::uint16_t u : units) put_u16(b, u);
  return b;
}

// Picks the element type by the curve's form, so formulas are stored as parameters and not
// sampled. The result is not padded; callers that append more data must align it.
std::vector<std::uint8_t> curve_elem(const Curve& c) {
  if (std::holds_alternative<Curve::Identity>(c.value)) {
    Buf b = element("curv");
    // A count of zero entries is how "curv" spells the identity.
    put_u32(b, 0);
    return b;
  }
  if (const auto* g = std::get_if<Curve::Gamma>(&c.value)) {
    Buf b = element("para");
    put_u16(b, 0);
    put_u16(b, 0);
    put_s15(b, g->exponent);
    return b;
  }
  if (const auto* p = std::get_if<Curve::Parametric>(&c.value)) {
    Buf b = element("para");
    // Kinds above 4 evaluate as kind 4; writing them as stored would give an element that no
    // reader accepts.
    put_u16(b, p->kind < 4 ? p->kind : 4);
    put_u16(b, 0);
    static constexpr std::size_t counts[] = {1, 3, 4, 5};
    // The reader derives the parameter count from the kind, so it must agree with the kind
    // written: kind 2 writes 4 parameters, kind 6 is written as 4 with 7.
    const std::size_t count = p->kind < 4 ? counts[p->kind] : 7;
    for (std::size_t k = 0; k < count; ++k) put_s15(b, p->params[k]);
    return b;
  }
  // Table is the last form left; a new alternative in the variant needs its own branch above, or
  // std::get throws here.
  const auto& t = std::get<Curve::Table>(c.value);
  Buf b = element("curv");
  put_u32(b, static_cast<std::uint32_t>(t.samples.size()));
  for (float v : t.samples) put_u16(b, detail::encode_u16(v));
  return b;
}

// Writes an "mAB " or "mBA " element, or returns an empty buffer when the stages or channel counts
// do not fit. Both directions use the same layout, B curves first; the order of processing is
// implied by the type.
std::vector<std::uint8_t> encode_ab(const Lut& lut, bool a_to_b) {
  AbParts p;
  if (!(a_to_b ? match_a2b(lut.stages, p) : match_b2a(lut.stages, p))) return {};
  if (!consistent(p, lut.inputs, lut.outputs, a_to_b)) return {};
  Buf b = element(a_to_b ? "mAB " : "mBA ");
  put_u8(b, static_cast<std::uint8_t>(lut.inputs));
  put_u8(b, static_cast<std::uint8_t>(lut.outputs));
  put_u16(b, 0);
  // Five zero offsets are reserved at byte 12 and filled in as each part is written, so B starts
  // at byte 32. An offset left at zero marks an absent part.
  const std::size_t offsets_at = b.size();
  for (int i = 0; i < 5; ++i) put_u32(b, 0);
  // Offsets in the order B, matrix, M, CLUT, A.
  set_u32(b, offsets_at, static_cast<std::uint32_t>(b.size()));
  put_curve_set(b, p.b->curves);
  if (p.matrix) {
    set_u32(b, offsets_at + 4, static_cast<std::uint32_t>(b.size()));
    for (double v : p.matrix->coefficients) put_s15(b, v);
    for (double v : p.matrix->offsets) put_s15(b, v);
    set_u32(b, offsets_at + 8, static_cast<std::uint32_t>(b.size()));
    put_curve_set(b, p.m->curves);
  }
  if (p.clut) {
    set_u32(b, offsets_at + 12, static_cast<std::uint32_t>(b.size()));
    // The grid field is always 16 bytes, with zeros for the axes not in use.
    for (std::size_t j = 0; j < 16; ++j) {
      put_u8(b, j < p.clut->inputs() ? static_cast<std::uint8_t>(p.clut->grid()[j]) : 0);
    }
    // Bytes per CLUT sample; it must match the put_u16 calls below.
    put_u8(b, 2);
    put_u8(b, 0);
    put_u16(b, 0);
    for (float v : p.clut->data()) put_u16(b, detail::encode_u16(v));
    // The CLUT data may end off a boundary, and the A curves must start on one.
    pad4(b);
    set_u32(b, offsets_at + 16, static_cast<std::uint32_t>(b.size()));
    put_curve_set(b, p.a->curves);
  }
  return b;
}

// Builds the elements first, because the tag count fixes where data begins, then places them, and
// fills in the header and table last, when sizes and offsets are known.
std::vector<std::uint8_t> encode(const Profile& profile) {
  struct Pending {
    std::uint32_t signature;
    Buf bytes;
  };
  std::vector<Pending> tags;
  const auto sig = [](const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
  };
  const auto add = [&](std::uint32_t s, Buf b) { tags.push_back({s, std::move(b)}); };
  add(sig("desc"), mluc(profile.description));
  add(sig("cprt"), mluc(profile.copyright));
  const auto& w = profile.white_point;
  add(sig("wtpt"), xyz_type(w[0], w[1], w[2]));
  if (const auto& k = profile.black_point) add(sig("bkpt"), xyz_type((*k)[0], (*k)[1], (*k)[2]));
  if (const auto& m = profile.chromatic_adaptation) {
    Buf b = element("sf32");
    for (double v : *m) put_s15(b, v);
    add(sig("chad"), std::move(b));
  }
  if (const auto& m = profile.colorant_matrix) {
    // The matrix is stored row by row with one colorant per column, so red is entries 0, 3 and 6.
    add(sig("rXYZ"), xyz_type((*m)[0], (*m)[3], (*m)[6]));
    add(sig("gXYZ"), xyz_type((*m)[1], (*m)[4], (*m)[7]));
    add(sig("bXYZ"), xyz_type((*m)[2], (*m)[5], (*m)[8]));
  }
  if (const auto& t = profile.rgb_trc) {
    add(sig("rTRC"), curve_elem((*t)[0]));
    add(sig("gTRC"), curve_elem((*t)[1]));
    add(sig("bTRC"), curve_elem((*t)[2]));
  }
  if (const auto& k = profile.gray_trc) add(sig("kTRC"), curve_elem(*k));
  static constexpr const char* lut_sigs[2][3] = {{"A2B0", "A2B1", "A2B2"}, {"B2A0", "B2A1", "B2A2"}};
  for (int family = 0; family < 2; ++family) {
    const auto& luts = family == 0 ? profile.a2b : profile.b2a;
    for (std::size_t slot = 0; slot < 3; ++slot) {
      if (!luts[slot]) continue;
      const Lut& lut = *luts[slot];
      Buf b = lut.kind == LutKind::LutAb ? encode_ab(lut, family == 0) : encode_lut8_16(lut);
      // A LUT that cannot be expressed is dropped without an error; the rest of the profile is
      // still written.
      if (b.empty()) continue;
      const char* s = lut_sigs[family][slot];
      add((std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
              (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3])),
          std::move(b));
    }
  }

  const std::size_t n = tags.size();
  // 128 header bytes, 4 for the count and 12 per tag: 9 tags give 240. The sum is always a
  // multiple of four, so the first element is aligned.
  const std::size_t data_start = 132 + 12 * n;
  Buf out(data_start, 0);
  struct Placed {
    std::size_t offset, size;
  };
  std::vector<Placed> placed(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Buf& e = tags[i].bytes;
    bool shared = false;
    // Tags with equal bytes point at one copy, as when the three TRC curves are the same. Copying
    // placed[j] is right even if j is itself shared, since it already holds the first copy's
    // position.
    for (std::size_t j = 0; j < i && !shared; ++j) {
      const Buf& prev = tags[j].bytes;
      if (prev.size() == e.size() && std::equal(prev.begin(), prev.end(), e.begin())) {
        placed[i] = placed[j];
        shared = true;
      }
    }
    if (shared) continue;
    // The size is recorded before padding, so the table gives the element's true length.
    placed[i] = {out.size(), e.size()};
    out.insert(out.end(), e.begin(), e.end());
    pad4(out);
  }

  // Header.
  set_u32(out, 0, static_cast<std::uint32_t>(out.size()));
  // Header fields not set here keep the zeros that out was created with.
  set_u32(out, 8, 0x04300000);
  set_u32(out, 12, profile.class_.signature());
  set_u32(out, 16, profile.color_space.signature());
  set_u32(out, 20, profile.pcs == profile::Pcs::Lab ? sig("Lab ") : sig("XYZ "));
  // A constant in place of the current time, so equal profiles encode to equal bytes.
  static constexpr std::uint8_t date[12] = {0x07, 0xEA, 0x00, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  std::memcpy(out.data() + 24, date, sizeof date);
  set_u32(out, 36, sig("acsp"));
  set_u32(out, 64, static_cast<std::uint32_t>(profile.intent));
  set_u32(out, 68, 0x0000F6D6);
  set_u32(out, 72, 0x00010000);
  set_u32(out, 76, 0x0000D32D);
  // Tag table.
  set_u32(out, 128, static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 132 + 12 * i;
    set_u32(out, at, tags[i].signature);
    set_u32(out, at + 4, static_cast<std::uint32_t>(placed[i].offset));
    set_u32(out, at + 8, static_cast<std::uint32_t>(placed[i].size));
  }
  return out;
}

}  // namespace corvanthel_cms::write
