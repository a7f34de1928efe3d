// Path records to and from document paths, vector mask blocks and path resources.
#include <algorithm>

#include "corvanthel_io/vector_map.hpp"

namespace corvanthel_io::vector_map {
namespace {

namespace psd = corvanthel_psd;
using corvanthel_doc::vector::Knot;
using corvanthel_doc::vector::PathOp;
using corvanthel_doc::vector::Subpath;

// A record is a 2-byte selector followed by 24 bytes of data.
constexpr std::size_t kRecord = 26;
// The largest size accepted, inclusive: after the 8-byte header it leaves 104,000,025 bytes, room
// for 4,000,000 whole records.
constexpr std::size_t kMaxBlock = 104'000'033;
// The first size refused. The largest one accepted, 104,000,025 bytes, also holds 4,000,000 whole
// records.
constexpr std::size_t kResourceLimit = 104'000'026;

// The counterpart of op_of; the two tables must be changed together, or operations would not
// survive being written and read.
std::int16_t op_code(PathOp op) {
  switch (op) {
    case PathOp::Combine: return 1;
    case PathOp::Subtract: return 2;
    case PathOp::Intersect: return 3;
    case PathOp::Exclude: return 0;
    case PathOp::Join: return -1;
  }
  return 1;
}

// Codes outside the table are read as Combine.
PathOp op_of(std::int16_t code) {
  switch (code) {
    case 2: return PathOp::Subtract;
    case 3: return PathOp::Intersect;
    case 0: return PathOp::Exclude;
    case -1: return PathOp::Join;
    default: return PathOp::Combine;
  }
}

// Stores coordinates as fractions of the canvas: x = 50 on a width of 200 becomes 0.25. A side of
// 0 is taken as 1 so that the division stays finite.
psd::PathData psd_data(const Path& path, std::uint32_t width, std::uint32_t height) {
  const double w = std::max<std::uint32_t>(width, 1), h = std::max<std::uint32_t>(height, 1);
  const auto frac = [&](const Point& p) { return psd::PsdPoint{p.x / w, p.y / h}; };
  std::vector<psd::PsdSubpath> subpaths;
  subpaths.reserve(path.subpaths.size());
  for (const Subpath& s : path.subpaths) {
    psd::PsdSubpath out;
    out.knots.reserve(s.knots.size());
    // The stored knot order is incoming control, anchor, outgoing control, whereas Knot puts the
    // anchor first. path_of swaps them back.
    for (const Knot& k : s.knots) out.knots.push_back({frac(k.in_ctrl), frac(k.anchor), frac(k.out_ctrl), k.smooth});
    out.operation = op_code(s.op);
    out.closed = s.closed;
    subpaths.push_back(std::move(out));
  }
  return psd::PathData::from_subpaths(subpaths, path.inverted);
}

// Scales the stored fractions back to document units, so width and height must be those used for
// writing if the points are to come back in place. The fill rule is not part of the records and
// keeps its default.
Path path_of(const psd::PathData& data, std::uint32_t width, std::uint32_t height) {
  const double w = width, h = height;
  const auto doc = [&](const psd::PsdPoint& p) { return Point{p.x * w, p.y * h}; };
  Path path;
  auto subpaths = data.subpaths();
  path.subpaths.reserve(subpaths.size());
  for (const psd::PsdSubpath& s : subpaths) {
    Subpath out;
    out.closed = s.closed;
    out.op = op_of(s.operation);
    out.knots.reserve(s.knots.size());
    for (const psd::PsdKnot& k : s.knots) out.knots.push_back({doc(k.anchor), doc(k.preceding), doc(k.leaving), k.linked});
    path.subpaths.push_back(std::move(out));
  }
  // The first record with selector 8 holds the initial fill. A nonzero value in its first two
  // bytes means the path starts filled; without such a record it does not.
  const auto fill = std::find_if(data.records.begin(), data.records.end(),
                                 [](const psd::PathRecord& r) { return r.selector == 8; });
  path.inverted = fill != data.records.end() && (fill->data[0] != 0 || fill->data[1] != 0);
  return path;
}

// The whole 26-byte records of the bytes, at most kMaxRecords.
psd::PathData records_of(std::span<const std::uint8_t> bytes) {
  psd::PathData data;
  // An incomplete record at the end is ignored: 60 bytes give 2 records.
  const std::size_t count = std::min(bytes.size() / kRecord, kMaxRecords);
  data.records.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes.data() + i * kRecord;
    data.records[i].selector = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    std::copy(p + 2, p + kRecord, data.records[i].data.begin());
  }
  return data;
}

}  // namespace

// Bare records without the version and flags header that vmsk_bytes puts in front.
Bytes path_to_records(const Path& path, std::uint32_t width, std::uint32_t height) {
  return psd_data(path, width, height).to_bytes();
}

Path path_from_records(std::span<const psd::PathRecord> records, std::uint32_t width, std::uint32_t height) {
  return path_of(psd::PathData{{records.begin(), records.end()}}, width, height);
}

// Reads a vector mask block: 4 bytes of version, which are not examined, 4 bytes of big-endian
// flags, then records. Flag bit 0 inverts, bit 1 means unlinked and bit 2 disabled. The flags are
// returned untouched beside the path, so the caller can read the last two.
std::optional<std::pair<Path, std::uint32_t>> path_from_vmsk(std::span<const std::uint8_t> bytes,
                                                             std::uint32_t width, std::uint32_t height) {
  if (bytes.size() < 8 || bytes.size() > kMaxBlock) return std::nullopt;
  const std::uint32_t flags = (std::uint32_t{bytes[4]} << 24) | (std::uint32_t{bytes[5]} << 16) |
                              (std::uint32_t{bytes[6]} << 8) | std::uint32_t{bytes[7]};
  // 34 bytes is the header plus one record; a shorter block reads as an empty path.
  Path path = path_of(bytes.size() >= 34 ? records_of(bytes.subspan(8)) : psd::PathData{}, width, height);
  bool flip = path.inverted;
  // With subpaths present, the first operation decides the flip and the initial fill record no
  // longer counts. A leading Subtract carves from a filled canvas, which equals the inverse of a
  // path that starts with Combine, so Combine and Subtract trade places. Subtract A, Combine B
  // becomes Combine A, Subtract B, inverted.
  if (!path.subpaths.empty()) {
    flip = path.subpaths.front().op == PathOp::Subtract;
    if (flip) {
      path.subpaths.front().op = PathOp::Combine;
      for (std::size_t i = 1; i < path.subpaths.size(); ++i) {
        PathOp& op = path.subpaths[i].op;
        if (op == PathOp::Combine)
          op = PathOp::Subtract;
        else if (op == PathOp::Subtract)
          op = PathOp::Combine;
      }
    }
  }
  // The flag and the flip cancel each other: a block with bit 0 set and a leading Subtract comes
  // out not inverted.
  path.inverted = ((flags & 1u) != 0) != flip;
  return std::pair{std::move(path), flags};
}

// For records without a header. Inversion comes straight from the initial fill record, and a
// leading Subtract stays as it is, unlike in path_from_vmsk.
std::optional<Path> path_from_resource(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                       std::uint32_t height) {
  if (bytes.size() >= kResourceLimit) return std::nullopt;
  return path_of(records_of(bytes), width, height);
}

Bytes vmsk_bytes(const Path& path, std::uint32_t flags, std::uint32_t width, std::uint32_t height) {
  Path copy = path;
  // Bit 0 is derived from the path, so whatever the caller passed in it is dropped.
  flags &= ~1u;
  // With subpaths, inversion travels in the flag, because path_from_vmsk ignores the fill record
  // then. An empty path keeps its inversion in the fill record, which is where the reader looks
  // for it.
  if (copy.inverted && !copy.subpaths.empty()) {
    flags |= 1u;
    copy.inverted = false;
  }
  // path_from_vmsk would take a leading Subtract for an inversion of the whole path, so the first
  // subpath is written as Combine.
  if (!copy.subpaths.empty() && copy.subpaths.front().op == PathOp::Subtract) copy.subpaths.front().op = PathOp::Combine;
  return psd::VectorMaskBlock{psd_data(copy, width, height), 3, flags}.to_bytes();
}

Bytes vector_mask_bytes(const VectorMask& mask, std::uint32_t width, std::uint32_t height) {
  // The flags hold the negated states: an enabled, linked mask gives 0, a disabled and unlinked
  // one gives 6.
  const std::uint32_t flags = (mask.enabled ? 0u : 4u) | (mask.linked ? 0u : 2u);
  if (!mask.path.subpaths.empty()) return vmsk_bytes(mask.path, flags, width, height);
  // An empty mask path is stored with the opposite inversion: a mask that is not inverted gets a
  // filled start. vector_mask_block_matches undoes this when comparing.
  Path path = mask.path;
  path.inverted = !path.inverted;
  return vmsk_bytes(path, flags, width, height);
}

// Tells whether the stored block already says what the mask says, by reading it and comparing the
// results instead of the bytes.
bool vector_mask_block_matches(std::span<const std::uint8_t> bytes, const VectorMask& mask, std::uint32_t width,
                               std::uint32_t height) {
  const auto read = path_from_vmsk(bytes, width, height);
  if (!read) return false;
  const auto& [path, flags] = *read;
  // For an empty path the comparison turns the inversion round, matching vector_mask_bytes: an
  // empty mask that is not inverted is read as inverted, and true != true gives false again.
  return (path.inverted != path.subpaths.empty()) == mask.path.inverted && path.subpaths == mask.path.subpaths &&
         path.fill_rule == mask.path.fill_rule && mask.enabled == ((flags & 4u) == 0) &&
         mask.linked == ((flags & 2u) == 0);
}

FillRules fill_rules_from_block(std::span<const std::uint8_t> bytes) {
  using corvanthel_doc::vector::FillRule;
  // A missing byte and a value other than 1 both read as NonZero, so a short or empty block is
  // accepted.
  const auto rule = [&](std::size_t i) {
    return i < bytes.size() && bytes[i] == 1 ? FillRule::EvenOdd : FillRule::NonZero;
  };
  return {rule(0), rule(1)};
}

std::optional<Bytes> fill_rules_block(const FillRules& rules) {
  using corvanthel_doc::vector::FillRule;
  // Default rules need no block.
  if (rules == FillRules{}) return std::nullopt;
  const auto byte = [](FillRule r) -> std::uint8_t { return r == FillRule::EvenOdd ? 1 : 0; };
  // Outline first, then mask, as fill_rules_from_block expects, followed by two zero bytes.
  return Bytes{byte(rules.outline), byte(rules.mask), 0, 0};
}

// The resource is a key text followed by one byte per path. A resource without the key gives
// nothing, while the key alone gives an empty list.
std::optional<std::vector<corvanthel_doc::vector::FillRule>> path_fill_rules_from_resource(
    std::span<const std::uint8_t> bytes) {
  using corvanthel_doc::vector::FillRule;
  const std::string_view key(kFillRulesKey);
  // The size test has to come first, since the comparison reads as many bytes as the key has.
  if (bytes.size() < key.size() || !std::equal(key.begin(), key.end(), bytes.begin()))
    return std::nullopt;
  std::vector<FillRule> rules;
  rules.reserve(bytes.size() - key.size());
  for (const std::uint8_t b : bytes.subspan(key.size()))
    rules.push_back(b == 1 ? FillRule::EvenOdd : FillRule::NonZero);
  return rules;
}

std::optional<Bytes> path_fill_rules_resource(
    std::span<const corvanthel_doc::vector::FillRule> rules) {
  using corvanthel_doc::vector::FillRule;
  // An empty list, or one without an EvenOdd entry, needs no resource. Otherwise the whole list is
  // written so that positions still match the paths: NonZero, EvenOdd gives the key, 0, 1.
  if (std::find(rules.begin(), rules.end(), FillRule::EvenOdd) == rules.end()) return std::nullopt;
  const std::string_view key(kFillRulesKey);
  Bytes out(key.begin(), key.end());
  for (const FillRule r : rules) out.push_back(r == FillRule::EvenOdd ? 1 : 0);
  return out;
}

}  // namespace corvanthel_io::vector_map
