// Blending ranges, channel blending restrictions ("brst"), the effects switch of an unreadable
// effects block and the text fallback of a type block.
#include "corvanthel_io/blocks.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvanthel_io::blocks {
namespace {

namespace psd = corvanthel_psd;
using corvanthel_doc::BlendPair;
using corvanthel_doc::BlendRange;

// One group of two ranges, both with black at 0, 0 and white at 255, 255. It fills the groups for
// which no range is given.
constexpr std::uint8_t kFullGroup[8] = {0, 0, 255, 255, 0, 0, 255, 255};

// Two bytes of black come before two of white, the order ranges_from_blend_if writes them in.
BlendRange range_at(const std::uint8_t* p) { return BlendRange{{p[0], p[1]}, {p[2], p[3]}}; }
bool is_full(const BlendPair& pair) { return pair == BlendPair{}; }

}  // namespace

// A pair's index is its group's position, so full pairs between others stay and just those at the
// end are dropped. An incomplete last group is ignored: 20 bytes give two groups.
std::vector<BlendPair> blend_if_from_ranges(std::span<const std::uint8_t> bytes) {
  std::vector<BlendPair> out;
  for (std::size_t off = 0; off + 8 <= bytes.size(); off += 8)
    out.push_back({range_at(bytes.data() + off), range_at(bytes.data() + off + 4)});
  while (!out.empty() && is_full(out.back())) out.pop_back();
  return out;
}

std::vector<std::uint8_t> ranges_from_blend_if(std::span<const BlendPair> ranges,
                                               std::size_t channels) {
  // At least five groups are written: 3 channels give max(3, 4) + 1 = 5 groups, or 40 bytes. If
  // ranges holds more pairs than that, they are still written and no filling follows.
  const std::size_t groups = std::max<std::size_t>(channels, 4) + 1;
  std::vector<std::uint8_t> out;
  // Ranges that are all full count as none, so the output has exactly the computed number of
  // groups.
  if (std::all_of(ranges.begin(), ranges.end(), is_full)) ranges = {};
  for (const auto& pair : ranges)
    for (const auto& r : pair)
      out.insert(out.end(), {r.black[0], r.black[1], r.white[0], r.white[1]});
  for (std::size_t g = ranges.size(); g < groups; ++g)
    out.insert(out.end(), std::begin(kFullGroup), std::end(kFullGroup));
  return out;
}

// Turns each set bit into its index as a 4-byte number, most significant byte first. A mask of 5
// has bits 0 and 2 set and gives 0, 0, 0, 0, 0, 0, 0, 2.
std::optional<std::vector<std::uint8_t>> brst_data(std::uint32_t excluded) {
  if (excluded == 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < 32; ++i)
    if (excluded & (1u << i)) out.insert(out.end(), {0, 0, 0, static_cast<std::uint8_t>(i)});
  return out;
}

// Effects count as enabled unless a Boolean says otherwise, so short data, a failed read and a
// missing switch give true.
bool effects_enabled(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return true;
  psd::Reader r(bytes.subspan(4));
  auto vd = psd::VersionedDescriptor::read(r);
  if (!vd) return true;
  for (const auto& [key, value] : vd->descriptor.items) {
    // The key must be in name form as well as match, and the first such item decides. If it is not
    // a Boolean, the answer is true.
    if (key.form != psd::Id::Form::Name || !key.matches("masterFXSwitch")) continue;
    const auto* b = value.as<Value::Boolean>();
    return b ? b->value : true;
  }
  return true;
}

std::optional<std::pair<std::string, std::array<double, 6>>> parse_tysh(
    std::span<const std::uint8_t> bytes) {
  // 52 bytes cover 2 leading bytes, six 8-byte numbers from byte 2 to 49 and 2 more bytes before
  // the descriptor.
  if (bytes.size() < 52) return std::nullopt;
  std::array<double, 6> transform{};
  for (std::size_t i = 0; i < 6; ++i) {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < 8; ++k) bits = (bits << 8) | bytes[2 + 8 * i + k];
    transform[i] = std::bit_cast<double>(bits);
  }
  std::string text;
  // The transform is already complete here, so a descriptor that does not read costs the text
  // alone, which stays empty.
  if (auto parsed = psd::VersionedDescriptor::parse_prefix(bytes.subspan(52))) {
    const Value* v = get(parsed->first.descriptor.items, "Txt ");
    if (const auto* t = v ? v->as<Value::Text>() : nullptr) text = t->text.to_string_lossy();
  }
  return std::pair{std::move(text), transform};
}

}  // namespace corvanthel_io::blocks
