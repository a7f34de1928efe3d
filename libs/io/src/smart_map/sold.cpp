// Smart object records: the "SoLd" descriptor of a smart object with its placement, warp and smart
// filters, the older binary "PlLd" record of the same placement, and the content id of a source.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "corvanthel_format/store.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/smart_map.hpp"

namespace corvanthel_io::smart_map {
namespace {

namespace psd = corvanthel_psd;
using corvanthel_geom::Point;

// Passed to blocks::parse_smart in parse_sold, so that the payload is read as this kind of record.
constexpr blocks::BlockKey kSoLd = {'S', 'o', 'L', 'd'};
// Relative for large numbers and absolute near zero, because quad_kept scales it by the stored
// magnitude plus one: a stored 999 may differ by 0.001, a stored 0 by 0.000001.
constexpr double kQuadTolerance = 1e-6;

Value text_nul(std::string_view text) {
  return Value{Value::Text{psd::UnicodeString::new_nul(text)}};
}
Value integer(std::int32_t v) { return Value{Value::Integer{v}}; }

// Keeps the x, y order of quad_points, which quad_kept relies on when it compares the stored list
// slot by slot.
Value doubles(const std::array<double, 8>& values) {
  std::vector<Value> list;
  for (const double v : values) list.push_back(Value{Value::Double{v}});
  return Value{Value::List{std::move(list)}};
}

// A fraction as an object with two integer members; new_descriptor uses 0 over 600 for both of its
// time values.
Value ratio(std::int32_t numerator, std::int32_t denominator) {
  Descriptor d({}, psd::Id("null"));
  d.with("numerator", integer(numerator)).with("denominator", integer(denominator));
  return Value{Value::Object{std::move(d)}};
}

// Most significant byte first, whatever the host order: 16 is appended as 0, 0, 0, 16.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Copies the bit pattern into an integer so that the shifts put the sign and exponent byte first
// on any host.
void put_f64(Bytes& out, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// Counts from the start of the buffer, so the record must begin at offset 0 of `out`: 41 bytes
// gain three zeros, 44 gain none.
void pad4(Bytes& out) {
  while (out.size() % 4) out.push_back(0);
}

// The descriptor of a "SoLd" payload.
std::optional<Descriptor> sold_descriptor(std::span<const std::uint8_t> data) {
  // The size test has to come first: it keeps the four-byte compare in bounds and guarantees that
  // the subspan at 8 exists, though it may be empty.
  if (data.size() <= 7 || std::memcmp(data.data(), "soLD", 4) != 0) return std::nullopt;
  // Bytes 4 to 7 hold the number sold_bytes writes as 4 and are skipped unchecked; the versioned
  // descriptor starts at byte 8 with the 16.
  auto read = psd::VersionedDescriptor::parse_prefix(data.subspan(8));
  if (!read) return std::nullopt;
  return std::move(read->first.descriptor);
}

// Considers only ids in the Name form and returns the first match, or null when there is none.
const Value* first_named(Items items, std::string_view key) {
  for (const auto& [id, value] : items)
    if (id.form == psd::Id::Form::Name && id.matches(key)) return &value;
  return nullptr;
}

// Whether the stored "Trnf" holds eight numbers within the tolerance of the quad.
bool quad_kept(const Descriptor& stored, const std::array<double, 8>& quad) {
  // Entries that are not numbers are dropped before the count, so a list passes only with exactly
  // eight numeric ones. The comparison is written as a negated "within tolerance", which makes a
  // NaN on either side count as changed.
  const Value* trnf = blocks::get(stored.items, "Trnf");
  const auto* list = trnf ? trnf->as<Value::List>() : nullptr;
  if (!list) return false;
  std::vector<double> numbers;
  for (const Value& v : list->values)
    if (const auto n = blocks::num(&v)) numbers.push_back(*n);
  if (numbers.size() != 8) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (!(std::abs(numbers[i] - quad[i]) <= (std::abs(numbers[i]) + 1) * kQuadTolerance))
      return false;
  return true;
}

// Whether the stored "warp" object still says what the placement's warp says.
bool warp_kept(const Descriptor& stored, const std::optional<Warp>& warp) {
  // False makes sold_bytes write a fresh warp, so a record without the object gains one. When the
  // stored object does not read as a Warp, it is kept only as long as the placement has no warp
  // either.
  const Descriptor* object = blocks::object_value(stored.items, "warp");
  if (!object) return false;
  const blocks::WarpRead read = blocks::warp_of(*object);
  if (const auto* w = std::get_if<Warp>(&read)) return warp && *warp == *w;
  return !warp;
}

// The full descriptor for a placement that has no stored one. The quad goes in twice, as "Trnf"
// and "nonAffineTransform", and sold_bytes likewise replaces the two together.
Descriptor new_descriptor(const SmartPlacement& p, Value warp) {
  const auto quad = quad_points(p);
  Descriptor size({}, psd::Id("Pnt "));
  size.with("Wdth", Value{Value::Double{p.width}}).with("Hght", Value{Value::Double{p.height}});
  Descriptor comp({}, psd::Id("null"));
  comp.with("compID", integer(-1)).with("originalCompID", integer(-1));
  Descriptor d({}, psd::Id("null"));
  d.with("Idnt", text_nul(p.unique_id))
      .with("placed", text_nul(p.placed_id))
      .with("PgNm", integer(1))
      .with("totalPages", integer(1))
      .with("Crop", integer(1))
      .with("frameStep", ratio(0, 600))
      .with("duration", ratio(0, 600))
      .with("frameCount", integer(1))
      .with("Annt", integer(16))
      .with("Type", integer(2))
      .with("Trnf", doubles(quad))
      .with("nonAffineTransform", doubles(quad))
      .with("warp", std::move(warp))
      .with("Sz  ", Value{Value::Object{std::move(size)}})
      .with("Rslt", Value{Value::UnitFloat{psd::key_of("#Rsl"), p.resolution}});
  if (p.filter_fx) d.with("filterFX", Value{Value::Object{*p.filter_fx}});
  d.with("comp", integer(-1)).with("compInfo", Value{Value::Object{std::move(comp)}});
  return d;
}

}  // namespace

// Reads the payload twice: blocks::parse_smart supplies the id and transform, the descriptor
// supplies the rest. Returns nothing when the descriptor cannot be read; a missing or differently
// typed "placed" or "filterFX" just leaves its field at the default.
std::optional<Placed> parse_sold(std::span<const std::uint8_t> data) {
  auto descriptor = sold_descriptor(data);
  if (!descriptor) return std::nullopt;
  Placed out;
  auto [id, transform] = blocks::parse_smart(kSoLd, data);
  out.unique_id = std::move(id);
  out.transform = transform;
  if (const Value* placed = first_named(descriptor->items, "placed"))
    if (const auto* text = placed->as<Value::Text>()) out.placed_id = text->text.to_string_lossy();
  if (const Value* fx = first_named(descriptor->items, "filterFX")) {
    // The stack may be stored as a plain or a global object; both carry the same kind of item
    // list.
    if (const auto* o = fx->as<Value::Object>())
      out.filters = filter_stack(o->descriptor.items);
    else if (const auto* g = fx->as<Value::GlobalObject>())
      out.filters = filter_stack(g->descriptor.items);
  }
  // Moved last, because the lookups above point into the descriptor's items.
  out.descriptor = std::move(*descriptor);
  return out;
}

// Corners run top left, top right, bottom right, bottom left in source space, each as x then y.
// With a perspective, a 100 by 50 source maps (0,0), (100,0), (100,50) and (0,50); otherwise the
// transform is applied to the frame blocks::placed_frame gives for the warp, which need not be the
// source rectangle.
std::array<double, 8> quad_points(const SmartPlacement& p) {
  std::array<Point, 4> corners;
  if (p.perspective) {
    corners = {p.perspective->map({0, 0}), p.perspective->map({p.width, 0}),
               p.perspective->map({p.width, p.height}), p.perspective->map({0, p.height})};
  } else {
    const blocks::Frame f = blocks::placed_frame(p.warp, p.width, p.height);
    corners = {p.transform.apply({f[0], f[1]}), p.transform.apply({f[2], f[1]}),
               p.transform.apply({f[2], f[3]}), p.transform.apply({f[0], f[3]})};
  }
  std::array<double, 8> out{};
  // Corner 2, the bottom right, lands in slots 4 and 5.
  for (std::size_t i = 0; i < 4; ++i) {
    out[2 * i] = corners[i].x;
    out[2 * i + 1] = corners[i].y;
  }
  return out;
}

// Without a stored descriptor everything is built new. With one, a copy is patched, so entries not
// touched here survive as they were read.
Bytes sold_bytes(const std::optional<Descriptor>& stored, const SmartPlacement& placement,
                 std::vector<std::string>& notices) {
  Value warp = warp_desc(placement.warp, notices, placement.width, placement.height);
  Descriptor d;
  if (!stored) {
    d = new_descriptor(placement, std::move(warp));
  } else {
    d = *stored;
    set(d, "placed", text_nul(placement.placed_id));
    const auto quad = quad_points(placement);
    // A quad within tolerance keeps its stored numbers exactly, so rounding in the transform does
    // not rewrite them on every save.
    if (!quad_kept(*stored, quad)) {
      set(d, "Trnf", doubles(quad));
      set(d, "nonAffineTransform", doubles(quad));
    }
    if (!warp_kept(*stored, placement.warp)) set(d, "warp", std::move(warp));
    // No filter stack means the entry must go, or the copy would bring the old filters back. The
    // test on the id matches first_named, so parse_sold finds nothing afterwards.
    if (placement.filter_fx)
      set(d, "filterFX", Value{Value::Object{*placement.filter_fx}});
    else
      std::erase_if(d.items, [](const auto& item) {
        return item.first.form == psd::Id::Form::Name && item.first.matches("filterFX");
      });
  }
  // This header is what sold_descriptor expects: four signature bytes, the 4, then the 16 that
  // opens the versioned descriptor.
  Bytes out = {'s', 'o', 'L', 'D'};
  put_u32(out, 4);
  put_u32(out, 16);
  d.write(out);
  pad4(out);
  return out;
}

// Call it after sold_bytes and pass that result as `sold`, so that both records carry the same
// warp. An empty or unreadable `sold` is allowed and leads to a warp built from the placement.
Bytes plld_bytes(const SmartPlacement& placement, std::span<const std::uint8_t> sold,
                 std::vector<std::string>& notices) {
  Bytes out = {'p', 'l', 'c', 'L'};
  put_u32(out, 3);
  // The length is stored in one byte, so an id of 300 bytes is cut to its first 255; the count and
  // the bytes copied must both use `n`.
  const std::size_t n = std::min<std::size_t>(placement.unique_id.size(), 255);
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), placement.unique_id.begin(), placement.unique_id.begin() + n);
  for (const std::uint32_t v : {1u, 1u, 16u, 2u}) put_u32(out, v);
  for (const double v : quad_points(placement)) put_f64(out, v);
  put_u32(out, 0);
  std::optional<Descriptor> warp;
  // The warp is copied out because `d` ends with this statement.
  if (const auto d = sold_descriptor(sold))
    if (const Descriptor* w = blocks::object_value(d->items, "warp")) warp = *w;
  if (!warp) {
    Value fresh = warp_desc(placement.warp, notices, placement.width, placement.height);
    // warp_desc returns an Object on every path, so this get cannot throw.
    warp = std::move(std::get<Value::Object>(fresh.value).descriptor);
  }
  put_u32(out, 16);
  warp->write(out);
  pad4(out);
  return out;
}

// Gives the size only when both sides are numbers above zero; the negated tests also turn away
// NaN.
std::optional<std::pair<double, double>> stored_size(const Descriptor& descriptor) {
  const Descriptor* size = blocks::object_value(descriptor.items, "Sz  ");
  if (!size) return std::nullopt;
  const auto w = blocks::num(blocks::get(size->items, "Wdth"));
  const auto h = blocks::num(blocks::get(size->items, "Hght"));
  if (!w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  return std::pair{*w, *h};
}

// Depends on the content alone, so equal bytes get equal ids. The first 32 hex digits of the hash
// are grouped 8-4-4-4-12 and later ones are dropped; no version or variant digits are set.
std::string uuid_from(std::span<const std::uint8_t> bytes) {
  const std::string hex = corvanthel_format::store::hash_bytes(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

}  // namespace corvanthel_io::smart_map
