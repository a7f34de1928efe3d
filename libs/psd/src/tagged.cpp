/*
 * Reads and writes runs of tagged blocks, each made of a signature, a key, a length, a payload and
 * optional padding. read_blocks records padding only where it differs from what write_blocks would
 * add unasked, so blocks plus the returned tail can be written back byte for byte. Payloads stay
 * raw bytes; TaggedBlock::parsed decodes the ones it knows on request. The builders at the end
 * produce payloads in the layouts that parsed reads.
 */
#include "corvanthel_psd/tagged.hpp"

#include "corvanthel_base/try.hpp"

#include <algorithm>
#include <limits>

namespace corvanthel_psd {

namespace {

using corvanthel_color::blend::BlendMode;

// The position in this table is the numeric value of the BlendMode: BlendKey::of indexes with the
// mode and BlendKey::mode casts the position back. The order must therefore follow the enum.
constexpr std::array<Key, corvanthel_color::blend::kBlendModeCount> kBlendKeys = {
    key_of("pass"), key_of("norm"), key_of("diss"), key_of("dark"), key_of("mul "), key_of("idiv"),
    key_of("lbrn"), key_of("dkCl"), key_of("lite"), key_of("scrn"), key_of("div "), key_of("lddg"),
    key_of("lgCl"), key_of("over"), key_of("sLit"), key_of("hLit"), key_of("vLit"), key_of("lLit"),
    key_of("pLit"), key_of("hMix"), key_of("diff"), key_of("smud"), key_of("fsub"), key_of("fdiv"),
    key_of("hue "), key_of("sat "), key_of("colr"), key_of("lum "),
};

constexpr std::array<Key, 21> kLongLengthKeys = {
    key_of("LMsk"), key_of("Lr16"), key_of("Lr32"), key_of("Layr"), key_of("Mt16"), key_of("Mt32"),
    key_of("Mtrn"), key_of("Alph"), key_of("FMsk"), key_of("lnk2"), key_of("FEid"), key_of("FXid"),
    key_of("PxSD"), key_of("lnkE"), key_of("FELS"), key_of("extd"), key_of("cinf"), key_of("artd"),
    key_of("extn"), key_of("lnk3"), key_of("pths"),
};

// Input shorter than four bytes gives false, so callers may probe near the end of the data.
bool is_signature(std::span<const std::uint8_t> at) {
  if (at.size() < 4) return false;
  const Key k{at[0], at[1], at[2], at[3]};
  return k == key_of("8BIM") || k == key_of("8B64");
}

}  // namespace

BlendKey BlendKey::of(BlendMode mode) { return {kBlendKeys[static_cast<std::size_t>(mode)]}; }

// An unlisted key gives no mode instead of an error; its bytes remain available in the BlendKey.
std::optional<BlendMode> BlendKey::mode() const {
  const auto it = std::find(kBlendKeys.begin(), kBlendKeys.end(), bytes);
  if (it == kBlendKeys.end()) return std::nullopt;
  return static_cast<BlendMode>(it - kBlendKeys.begin());
}

// read_blocks, write_blocks and the byte-order transcoder all take the width of the length field
// from here, which keeps them in agreement.
bool uses_long_length(bool psb, const Key& key) {
  return psb &&
         std::find(kLongLengthKeys.begin(), kLongLengthKeys.end(), key) != kLongLengthKeys.end();
}

Result<std::pair<std::vector<TaggedBlock>, Bytes>> read_blocks(Reader& r, bool psb) {
  std::vector<TaggedBlock> blocks;
  while (!r.at_end()) {
    // Twelve bytes are a signature, a key and a 4-byte length. Whatever cannot start a block ends
    // the run and is returned as the tail, not as an error.
    if (r.remaining() < 12 || !is_signature(r.rest())) {
      const auto rest = r.rest();
      r.skip_to_end();
      return std::pair{std::move(blocks), Bytes(rest.begin(), rest.end())};
    }
    TaggedBlock b;
    CORVANTHEL_TRY_ASSIGN(b.signature, r.array<4>());
    CORVANTHEL_TRY_ASSIGN(b.key, r.array<4>());
    CORVANTHEL_TRY_ASSIGN(const std::uint64_t len, r.len_field(uses_long_length(psb, b.key)));
    CORVANTHEL_TRY_ASSIGN(b.data, r.copy(len));
    // One to three bytes at the end of the data cannot hold a block, so they all count as padding.
    // Otherwise the next signature is looked for one to three bytes ahead; if none is found there,
    // pad stays 0 and the next turn of the loop either reads a block or takes the tail.
    std::size_t pad = 0;
    if (r.remaining() >= 1 && r.remaining() <= 3) {
      pad = r.remaining();
    } else if (r.remaining() > 3) {
      const auto rest = r.rest();
      for (std::size_t k = 1; k <= 3; ++k)
        if (is_signature(rest.subspan(k))) {
          pad = k;
          break;
        }
    }
    CORVANTHEL_TRY_ASSIGN(const auto padding, r.bytes_u64(pad));
    // An odd payload implies one zero byte and an even one implies none. A 5-byte payload followed
    // by one zero thus records nothing, while three zeros are recorded. An odd payload with no
    // padding records an empty value, which is different from no value.
    const bool implied = (len % 2 == 1) ? (pad == 1 && padding[0] == 0) : pad == 0;
    if (!implied) b.padding = Bytes(padding.begin(), padding.end());
    blocks.push_back(std::move(b));
  }
  return std::pair{std::move(blocks), Bytes{}};
}

// If a payload is too long for a 32-bit length the call fails, and `out` keeps what was appended
// before that.
Result<void> write_blocks(Bytes& out, const std::vector<TaggedBlock>& blocks, bool psb) {
  for (const TaggedBlock& b : blocks) {
    put(out, b.signature);
    put(out, b.key);
    if (uses_long_length(psb, b.key)) {
      put_u64(out, b.data.size());
    } else {
      if (b.data.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(PsdError::limit(kTooLargeFor32));
      put_u32(out, static_cast<std::uint32_t>(b.data.size()));
    }
    put(out, b.data);
    // Recorded padding is written as it is, even when empty; the zero byte after an odd payload is
    // added only when nothing was recorded.
    if (b.padding)
      put(out, *b.padding);
    else if (b.data.size() % 2 == 1)
      out.push_back(0);
  }
  return {};
}

// The optional parts depend on the size alone: 4 bytes give the kind, 12 add the blend key and 16
// add the sub-type. With 8 bytes only the kind is read.
Result<SectionDivider> parse_section(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return std::unexpected(PsdError::eof(0, 4 - data.size()));
  Reader r(data);
  SectionDivider d;
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t kind, r.u32());
  d.kind = SectionKind::from_value(kind);
  if (data.size() >= 12) {
    CORVANTHEL_TRY_ASSIGN(const Key sig, r.array<4>());
    if (sig != key_of("8BIM")) return std::unexpected(PsdError::bad_signature(sig, "8BIM"));
    CORVANTHEL_TRY_ASSIGN(const Key blend, r.array<4>());
    d.blend = BlendKey{blend};
  }
  if (data.size() >= 16) {
    CORVANTHEL_TRY_ASSIGN(d.sub_type, r.u32());
  }
  return d;
}

// An empty optional means the key is not decoded here, while an error means a known key whose
// payload could not be read. Bytes after the fields that are read are ignored.
Result<std::optional<ParsedBlock>> TaggedBlock::parsed() const {
  using PB = ParsedBlock;
  Reader r(data);
  if (key == key_of("luni")) {
    CORVANTHEL_TRY_ASSIGN(const auto units, read_unicode_units(r));
    return PB{PB::UnicodeName{utf16_lossy_trimmed(units)}};
  }
  if (key == key_of("lsct") || key == key_of("lsdk")) {
    CORVANTHEL_TRY_ASSIGN(auto d, parse_section(data));
    return PB{PB::Section{std::move(d)}};
  }
  if (key == key_of("lyid")) {
    CORVANTHEL_TRY_ASSIGN(const auto v, r.u32());
    return PB{PB::LayerId{v}};
  }
  if (key == key_of("lnsr")) {
    CORVANTHEL_TRY_ASSIGN(const auto v, r.array<4>());
    return PB{PB::NameSource{v}};
  }
  if (key == key_of("clbl")) {
    CORVANTHEL_TRY_ASSIGN(const auto v, r.u8());
    return PB{PB::BlendClipping{v != 0}};
  }
  if (key == key_of("infx")) {
    CORVANTHEL_TRY_ASSIGN(const auto v, r.u8());
    return PB{PB::BlendInterior{v != 0}};
  }
  if (key == key_of("knko")) {
    CORVANTHEL_TRY_ASSIGN(const auto v, r.u8());
    return PB{PB::Knockout{v}};
  }
  if (key == key_of("lspf")) {
    CORVANTHEL_TRY_ASSIGN(const auto v, r.u32());
    return PB{PB::Protection{v}};
  }
  if (key == key_of("lclr")) {
    CORVANTHEL_TRY_ASSIGN(const auto v, r.u16());
    return PB{PB::SheetColor{v}};
  }
  if (key == key_of("iOpa")) {
    CORVANTHEL_TRY_ASSIGN(const auto v, r.u8());
    return PB{PB::FillOpacity{v}};
  }
  if (key == key_of("shmd")) return PB{PB::Metadata{data}};
  return std::nullopt;
}

// The sub-type sits after the blend key, so it is written only together with one. The payload is
// 4, 12 or 16 bytes, the sizes at which parse_section reads each part.
TaggedBlock TaggedBlock::section_divider(SectionKind kind, std::optional<BlendKey> blend,
                                         std::optional<std::uint32_t> sub_type) {
  TaggedBlock b;
  b.key = key_of("lsct");
  put_u32(b.data, kind.value);
  if (blend) {
    put(b.data, key_of("8BIM"));
    put(b.data, blend->bytes);
    if (sub_type) put_u32(b.data, *sub_type);
  }
  return b;
}

TaggedBlock TaggedBlock::unicode_name(std::string_view text) {
  TaggedBlock b;
  b.key = key_of("luni");
  const auto units = utf16_units(text);
  // The count covers the UTF-16 units but not the zeros added below: three units give 4 + 6 = 10
  // bytes, filled up to 12.
  put_u32(b.data, static_cast<std::uint32_t>(units.size()));
  for (const std::uint16_t u : units) put_u16(b.data, u);
  while (b.data.size() % 4 != 0) b.data.push_back(0);
  return b;
}

TaggedBlock TaggedBlock::sheet_color(std::uint16_t code) {
  TaggedBlock b;
  b.key = key_of("lclr");
  put_u16(b.data, code);
  // Six zeros bring the payload to 8 bytes; parsed reads only the first two.
  b.data.insert(b.data.end(), 6, 0);
  return b;
}

}  // namespace corvanthel_psd
