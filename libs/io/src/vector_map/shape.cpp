// Shape layer blocks: the outline, the "vscg" fill, the "vstk" stroke and the "vogk" live shape,
// read into a shape layer and written back over the stored blocks.
#include <algorithm>
#include <cmath>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_io/vector_map.hpp"

namespace corvanthel_io::vector_map {
namespace {

namespace psd = corvanthel_psd;
namespace vec = corvanthel_doc::vector;
using psd::Descriptor;
using psd::Value;
using Span = std::span<const std::uint8_t>;

// An outline sits in vsms or vmsk, with vsms looked up first. A fill sits in vscg or in one of the
// older fill blocks SoCo, GdFl and PtFl, whose keys also name the kind of paint inside a vscg.
constexpr BlockKey kVsms = psd::key_of("vsms"), kVmsk = psd::key_of("vmsk"), kVscg = psd::key_of("vscg"),
                   kVstk = psd::key_of("vstk"), kVogk = psd::key_of("vogk"), kSoCo = psd::key_of("SoCo"),
                   kGdFl = psd::key_of("GdFl"), kPtFl = psd::key_of("PtFl");

// vstk_bytes writes constants for these three, not values from the stroke. They form the keep list
// when a new stroke is merged into a stored block.
constexpr std::string_view kStrokeKeep[] = {"strokeStyleBlendMode", "strokeStyleScaleLock", "strokeStyleStrokeAdjust"};
// The arrow settings play the same part for live lines: vogk_bytes writes them as off or zero,
// whatever the shape is.
constexpr std::string_view kLineKeep[] = {"keyOriginLineArrowSt", "keyOriginLineArrowEnd", "keyOriginLineArrWdth",
                                          "keyOriginLineArrLngth", "keyOriginLineArrConc"};

// Opaque black. It serves as the paint of a stroke without usable content and as the stored paint
// of a shape that has no fill.
Fill default_paint() {
  return Fill{Fill::Solid{corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}}};
}

// Supplies the values vstk_bytes writes when a shape has no stroke, so that the block is complete
// even with strokeEnabled false.
ShapeStroke default_stroke() {
  ShapeStroke s;
  s.width = 3.0f;
  s.paint = default_paint();
  s.opacity = 1.0f;
  s.align = vec::StrokeAlign::Center;
  s.cap = vec::LineCap::Butt;
  s.join = vec::LineJoin::Miter;
  s.miter_limit = 100.0f;
  s.dashes.clear();
  s.dash_offset = 0.0f;
  return s;
}

Value dbl(double v) { return Value{Value::Double{v}}; }
// The array parameter accepts a literal of exactly four characters plus the terminator, which is
// the length of a unit key.
Value unit(const char (&u)[5], double v) { return Value{Value::UnitFloat{psd::key_of(u), v}}; }
Value integer(std::int32_t v) { return Value{Value::Integer{v}}; }
Value boolean(bool v) { return Value{Value::Boolean{v}}; }
Value enumv(std::string_view type, std::string_view v) { return Value{Value::Enum{psd::Id(type), psd::Id(v)}}; }
Value object(Descriptor d) { return Value{Value::Object{std::move(d)}}; }
// The counterpart of read_versioned, which the merging functions use to turn written bytes back
// into a descriptor.
Bytes versioned(const Descriptor& d) { return psd::VersionedDescriptor{16, d}.to_bytes(); }

// Parses from the front of the bytes, so data after the descriptor does not make the read fail.
std::optional<Descriptor> read_versioned(Span bytes) {
  auto d = psd::VersionedDescriptor::parse_prefix(bytes);
  if (!d) return std::nullopt;
  return std::move(d->first.descriptor);
}

bool is_legacy_fill(const BlockKey& k) { return k == kSoCo || k == kGdFl || k == kPtFl; }

// The pointer refers into the list, so shape_blocks finishes with it before adding or removing
// entries.
std::pair<BlockKey, Bytes>* first_of(BlockList& list, const BlockKey& key) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& b) { return b.first == key; });
  return it == list.end() ? nullptr : &*it;
}

bool any_key(const BlockList& list, std::initializer_list<BlockKey> keys) {
  return std::any_of(list.begin(), list.end(), [&](const auto& b) {
    return std::find(keys.begin(), keys.end(), b.first) != keys.end();
  });
}

std::optional<double> number(Items items, std::string_view key) { return blocks::num(blocks::get(items, key)); }

// The enumeration's value id under `key`, compared with the three names in order.
template <typename E>
E choice(Items items, std::string_view key, std::initializer_list<std::pair<std::string_view, E>> table, E def) {
  // A missing value and a name outside the table both give the default, which is why the tables in
  // parse_vstk leave out the default's own name.
  const auto id = blocks::enum_of(items, key);
  if (!id) return def;
  for (const auto& [name, value] : table)
    if (*id == name) return value;
  return def;
}

// The first entry of the descriptor list, or null if the list is missing or empty or its first
// entry is no object. The result points into outer, which must outlive it.
const Descriptor* origin_of(const Descriptor& outer) {
  const Value* v = blocks::get(outer.items, "keyDescriptorList");
  const auto* list = v ? v->as<Value::List>() : nullptr;
  if (!list || list->values.empty()) return nullptr;
  const auto* o = list->values.front().as<Value::Object>();
  return o ? &o->descriptor : nullptr;
}

// The outer descriptor of "vogk" bytes: a 4-byte version, then a versioned descriptor.
std::optional<Descriptor> vogk_outer(Span bytes) {
  if (bytes.size() < 4) return std::nullopt;
  return read_versioned(bytes.subspan(4));
}

// A coefficient that is absent counts as its identity value, and differences up to 1e-9 are
// ignored.
bool identity_transform(const Descriptor& t) {
  const std::pair<std::string_view, double> expected[] = {{"xx", 1}, {"xy", 0}, {"yx", 0}, {"yy", 1}, {"tx", 0}, {"ty", 0}};
  return std::all_of(std::begin(expected), std::end(expected), [&](const auto& e) {
    const auto v = number(t.items, e.first);
    return !v || std::fabs(*v - e.second) <= 1e-9;
  });
}

Descriptor quad(std::string_view cls) {
  Descriptor d({}, psd::Id(cls));
  d.with("unitValueQuadVersion", integer(1));
  return d;
}

Descriptor point_desc(const std::array<double, 2>& p) {
  Descriptor d({}, psd::Id("Pnt "));
  d.with("Hrzn", dbl(p[0])).with("Vrtc", dbl(p[1]));
  return d;
}

}  // namespace

// ---- reading ----

std::optional<Fill> fill_from_vscg(Span bytes) {
  // The first four bytes are the key that tells how to read the descriptor behind them.
  if (bytes.size() < 4) return std::nullopt;
  const auto d = read_versioned(bytes.subspan(4));
  if (!d) return std::nullopt;
  return blocks::fill_from_desc({bytes[0], bytes[1], bytes[2], bytes[3]}, *d);
}

// No result at all means unreadable bytes. A result whose first part is empty means a readable
// block with the stroke switched off. The second part is the fill switch, which callers need in
// both readable cases.
std::optional<StrokeRead> parse_vstk(Span bytes, float resolution) {
  const auto d = read_versioned(bytes);
  if (!d) return std::nullopt;
  const Items items = d->items;
  // The two switches default differently when missing: the fill counts as on, the stroke as off.
  const bool fill_enabled = blocks::bool_value(items, "fillEnabled", true);
  if (!blocks::bool_value(items, "strokeEnabled", false)) return StrokeRead{std::nullopt, fill_enabled};
  ShapeStroke s;
  s.cap = choice(items, "strokeStyleLineCapType",
                 {{"strokeStyleSquareCap", vec::LineCap::Square}, {"strokeStyleRoundCap", vec::LineCap::Round}},
                 vec::LineCap::Butt);
  s.join = choice(items, "strokeStyleLineJoinType",
                  {{"strokeStyleBevelJoin", vec::LineJoin::Bevel}, {"strokeStyleRoundJoin", vec::LineJoin::Round}},
                  vec::LineJoin::Miter);
  s.align = choice(items, "strokeStyleLineAlignment",
                   {{"strokeStyleAlignOutside", vec::StrokeAlign::Outside}, {"strokeStyleAlignInside", vec::StrokeAlign::Inside}},
                   vec::StrokeAlign::Center);
  // Entries that are not numbers are skipped.
  s.dashes.clear();
  if (const Value* v = blocks::get(items, "strokeStyleLineDashSet"))
    if (const auto* list = v->as<Value::List>())
      for (const Value& e : list->values)
        if (const auto n = blocks::num(&e)) s.dashes.push_back(static_cast<float>(*n));
  s.paint = default_paint();
  if (const Descriptor* content = blocks::object_value(items, "strokeStyleContent")) {
    const auto& cls = content->class_id;
    // The content's class decides the kind of paint; its members are consulted when the class is
    // not recognised. A "Clr " member then means a solid colour, a "Grad" member a gradient, and
    // with neither the content is tried as a pattern. If the conversion fails, the black set above
    // remains.
    BlockKey key = kPtFl;
    if (cls.matches("patternLayer"))
      key = kPtFl;
    else if (cls.matches("gradientLayer"))
      key = kGdFl;
    else if (cls.matches("solidColorLayer") || blocks::get(content->items, "Clr "))
      key = kSoCo;
    else if (blocks::get(content->items, "Grad"))
      key = kGdFl;
    if (auto paint = blocks::fill_from_desc(key, *content)) s.paint = std::move(*paint);
  }
  // Used when the width is missing or is not a number.
  s.width = 1.0f;
  if (const Value* w = blocks::get(items, "strokeStyleLineWidth")) {
    if (const auto* u = w->as<Value::UnitFloat>()) {
      const double r = resolution;
      // Millimetres and points are turned into pixels with the resolution: 1 point at 144 per inch
      // gives 2 pixels, 25.4 mm at 300 gives 300. Values in other units are taken as they are.
      if (u->unit == psd::key_of("#Mlm"))
        s.width = static_cast<float>(u->value * r / 25.4);
      else if (u->unit == psd::key_of("#Pnt"))
        s.width = static_cast<float>(u->value * r / 72.0);
      else
        s.width = static_cast<float>(u->value);
    } else if (const auto n = blocks::num(w)) {
      s.width = static_cast<float>(*n);
    }
  }
  // Stored as a percentage: 50 becomes 0.5, and a missing value means fully opaque.
  s.opacity = static_cast<float>(number(items, "strokeStyleOpacity").value_or(100.0) / 100.0);
  s.miter_limit = static_cast<float>(number(items, "strokeStyleMiterLimit").value_or(100.0));
  s.dash_offset = static_cast<float>(number(items, "strokeStyleLineDashOffset").value_or(0.0));
  return StrokeRead{std::move(s), fill_enabled};
}

// Turns stored edges into x, y, width, height: top 10, left 20, bottom 40, right 80 gives 20, 10,
// 60, 30. The box may be a plain or a global object, and a missing edge voids the whole rectangle.
std::optional<std::array<double, 4>> rect_of(Items items) {
  const Value* v = blocks::get(items, "keyOriginShapeBBox");
  if (!v) return std::nullopt;
  const Descriptor* box = nullptr;
  if (const auto* o = v->as<Value::Object>()) box = &o->descriptor;
  if (const auto* g = v->as<Value::GlobalObject>()) box = &g->descriptor;
  if (!box) return std::nullopt;
  const auto top = number(box->items, "Top "), left = number(box->items, "Left"), bottom = number(box->items, "Btom"),
             right = number(box->items, "Rght");
  if (!top || !left || !bottom || !right) return std::nullopt;
  return std::array<double, 4>{*left, *top, *right - *left, *bottom - *top};
}

std::optional<Point> point_of(Items items, std::string_view key) {
  const Descriptor* p = blocks::object_value(items, key);
  if (!p) return std::nullopt;
  const auto x = number(p->items, "Hrzn"), y = number(p->items, "Vrtc");
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

// A live shape is accepted when the list has exactly one entry that is not invalidated and not
// transformed. LiveShape is filled with plain coordinates here, so a real transform could not be
// carried over. In other cases the shape is left with just its outline.
std::optional<LiveShape> live_from_vogk(Span bytes) {
  const auto outer = vogk_outer(bytes);
  if (!outer) return std::nullopt;
  const Value* v = blocks::get(outer->items, "keyDescriptorList");
  const auto* list = v ? v->as<Value::List>() : nullptr;
  if (!list || list->values.size() != 1) return std::nullopt;
  const auto* obj = list->values.front().as<Value::Object>();
  if (!obj) return std::nullopt;
  const Items items = obj->descriptor.items;
  if (blocks::bool_value(items, "keyShapeInvalidated", false)) return std::nullopt;
  if (const Descriptor* t = blocks::object_value(items, "Trnf"); t && !identity_transform(*t)) return std::nullopt;
  const Value* type = blocks::get(items, "keyOriginType");
  const auto* code = type ? type->as<Value::Integer>() : nullptr;
  if (!code) return std::nullopt;
  // Type 1 is a rectangle, 2 a rounded rectangle, 4 a line and 5 an ellipse. vogk_bytes writes the
  // same numbers.
  switch (code->value) {
    case 1: {
      const auto r = rect_of(items);
      if (!r) return std::nullopt;
      return LiveShape{LiveShape::Rect{*r, {}}};
    }
    case 2: {
      const Descriptor* radii = blocks::object_value(items, "keyOriginRRectRadii");
      const auto r = rect_of(items);
      if (!radii || !r) return std::nullopt;
      // A corner without a radius counts as square. The order in Rect is top left, top right,
      // bottom right, bottom left.
      const auto radius = [&](std::string_view k) { return number(radii->items, k).value_or(0.0); };
      return LiveShape{LiveShape::Rect{*r, {radius("topLeft"), radius("topRight"), radius("bottomRight"), radius("bottomLeft")}}};
    }
    case 4: {
      const auto from = point_of(items, "keyOriginLineStart"), to = point_of(items, "keyOriginLineEnd");
      if (!from || !to) return std::nullopt;
      return LiveShape{LiveShape::Line{{from->x, from->y}, {to->x, to->y}, number(items, "keyOriginLineWeight").value_or(1.0)}};
    }
    case 5: {
      const auto r = rect_of(items);
      if (!r) return std::nullopt;
      return LiveShape{LiveShape::Ellipse{*r}};
    }
    default: return std::nullopt;
  }
}

// Fills the shape from its blocks. An outline or fill that is missing or unreadable leaves the
// shape's present value alone, whereas the live shape is replaced in any case.
void shape_from_blocks(ShapeLayer& shape, const BlockLookup& lookup, std::uint32_t width, std::uint32_t height,
                       float resolution) {
  // The second outline key is tried when the first block is absent, not when it is unreadable.
  auto outline = lookup(kVsms);
  if (!outline) outline = lookup(kVmsk);
  if (outline)
    if (auto read = path_from_vmsk(*outline, width, height)) shape.path = std::move(read->first);
  // Must follow the outline, since assigning the path above replaces its fill rule too.
  if (const auto rules = lookup(psd::key_of(kFillRulesKey)))
    shape.path.fill_rule = fill_rules_from_block(*rules).outline;
  if (const auto vscg = lookup(kVscg))
    if (auto fill = fill_from_vscg(*vscg)) shape.fill = std::move(*fill);
  if (const auto vstk = lookup(kVstk)) {
    if (auto read = parse_vstk(*vstk, resolution)) {
      // A readable block with the stroke switched off clears the shape's stroke.
      shape.stroke = std::move(read->first);
      // The fill switch is in the stroke block, so this has to run after the fill has been read;
      // done earlier, the fill block would bring the paint back.
      if (!read->second) shape.fill.reset();
    }
  }
  const auto vogk = lookup(kVogk);
  shape.live = vogk ? live_from_vogk(*vogk) : std::nullopt;
}

// ---- writing ----

Bytes vstk_bytes(const std::optional<ShapeStroke>& stroke, bool fill_enabled, float resolution) {
  const ShapeStroke s = stroke.value_or(default_stroke());
  // The enum value is the index into these three tables, so their names must stay in the order of
  // the enumerators.
  static constexpr std::string_view kCaps[] = {"strokeStyleButtCap", "strokeStyleRoundCap", "strokeStyleSquareCap"};
  static constexpr std::string_view kJoins[] = {"strokeStyleMiterJoin", "strokeStyleRoundJoin", "strokeStyleBevelJoin"};
  static constexpr std::string_view kAligns[] = {"strokeStyleAlignInside", "strokeStyleAlignCenter", "strokeStyleAlignOutside"};
  Value::List dashes;
  for (float d : s.dashes) dashes.values.push_back(unit("#Nne", d));
  auto [key, content] = blocks::fill_to_desc(s.paint);
  // parse_vstk looks at this class name first to tell which kind of paint it has.
  content.class_id = psd::Id(key == kSoCo ? "solidColorLayer" : (key == kGdFl ? "gradientLayer" : "patternLayer"));
  Descriptor d({}, psd::Id("strokeStyle"));
  // The width is written in pixels, so parse_vstk takes it back without scaling. Opacity goes out
  // as a percentage, 0.5 becoming 50.
  d.with("strokeStyleVersion", integer(2))
      .with("strokeEnabled", boolean(stroke.has_value()))
      .with("fillEnabled", boolean(fill_enabled))
      .with("strokeStyleLineWidth", unit("#Pxl", s.width))
      .with("strokeStyleLineDashOffset", unit("#Pnt", s.dash_offset))
      .with("strokeStyleMiterLimit", dbl(s.miter_limit))
      .with("strokeStyleLineCapType", enumv("strokeStyleLineCapType", kCaps[static_cast<std::size_t>(s.cap)]))
      .with("strokeStyleLineJoinType", enumv("strokeStyleLineJoinType", kJoins[static_cast<std::size_t>(s.join)]))
      .with("strokeStyleLineAlignment", enumv("strokeStyleLineAlignment", kAligns[static_cast<std::size_t>(s.align)]))
      .with("strokeStyleScaleLock", boolean(false))
      .with("strokeStyleStrokeAdjust", boolean(false))
      .with("strokeStyleLineDashSet", Value{std::move(dashes)})
      .with("strokeStyleBlendMode", enumv("BlnM", "Nrml"))
      .with("strokeStyleOpacity", unit("#Prc", s.opacity * 100.0f))
      .with("strokeStyleContent", object(std::move(content)))
      .with("strokeStyleResolution", dbl(resolution));
  return versioned(d);
}

// Merges the new stroke into the stored descriptor rather than replacing it. If the stored bytes
// can't be read, the new block is used whole.
Bytes vstk_bytes_onto(const std::optional<ShapeStroke>& stroke, bool fill_enabled, std::optional<Span> stored,
                      float resolution) {
  Bytes fresh = vstk_bytes(stroke, fill_enabled, resolution);
  if (!stored) return fresh;
  auto old = read_versioned(*stored);
  auto now = read_versioned(fresh);
  if (!old || !now) return fresh;
  blocks::merge_desc_into(*old, std::move(*now), kStrokeKeep, 0);
  return versioned(*old);
}

// Builds a complete live-shape block, or nothing for a polygon, which has no type number here.
std::optional<Bytes> vogk_bytes(const LiveShape& live, float resolution) {
  if (std::holds_alternative<LiveShape::Polygon>(live.kind)) return std::nullopt;
  Descriptor origin({}, psd::Id("null"));
  std::array<double, 4> box{};  // top, left, bottom, right
  // The reverse of rect_of: 20, 10, 60, 30 becomes top 10, left 20, bottom 40, right 80.
  const auto rect_box = [](const std::array<double, 4>& r) {
    return std::array<double, 4>{r[1], r[0], r[1] + r[3], r[0] + r[2]};
  };
  std::int32_t type = 0;
  const LiveShape::Rect* rounded = nullptr;
  const LiveShape::Line* line = nullptr;
  std::visit(corvanthel_base::overloaded{
                 [&](const LiveShape::Rect& r) {
                   // One nonzero corner is enough to make it a rounded rectangle; with four zero
                   // radii the type is 1 and no radii are written.
                   const bool any = std::any_of(r.radii.begin(), r.radii.end(), [](double v) { return v != 0.0; });
                   type = any ? 2 : 1;
                   if (any) rounded = &r;
                   box = rect_box(r.rect);
                 },
                 [&](const LiveShape::Ellipse& e) {
                   type = 5;
                   box = rect_box(e.rect);
                 },
                 [&](const LiveShape::Polygon&) {},
                 [&](const LiveShape::Line& l) {
                   type = 4;
                   line = &l;
                   // A line may run in either direction, so its box comes from the smaller
                   // coordinates and the distances. From (50, 10) to (20, 40) gives top 10, left
                   // 20, bottom 40, right 50.
                   const double top = std::fmin(l.from[1], l.to[1]), left = std::fmin(l.from[0], l.to[0]);
                   box = {top, left, top + std::fabs(l.from[1] - l.to[1]), left + std::fabs(l.from[0] - l.to[0])};
                 },
             },
             live.kind);
  origin.with("keyOriginType", integer(type)).with("keyOriginResolution", dbl(resolution));
  if (rounded) {
    Descriptor radii = quad("radii");
    // Radii are stored by name, so the indexes have to follow Rect's order: 0 top left, 1 top
    // right, 2 bottom right, 3 bottom left.
    radii.with("topRight", unit("#Pxl", rounded->radii[1]))
        .with("topLeft", unit("#Pxl", rounded->radii[0]))
        .with("bottomLeft", unit("#Pxl", rounded->radii[3]))
        .with("bottomRight", unit("#Pxl", rounded->radii[2]));
    origin.with("keyOriginRRectRadii", object(std::move(radii)));
  }
  Descriptor bbox = quad("unitRect");
  bbox.with("Top ", unit("#Pxl", box[0]))
      .with("Left", unit("#Pxl", box[1]))
      .with("Btom", unit("#Pxl", box[2]))
      .with("Rght", unit("#Pxl", box[3]));
  origin.with("keyOriginShapeBBox", object(std::move(bbox)));
  if (line) {
    origin.with("keyOriginLineEnd", object(point_desc(line->to)))
        .with("keyOriginLineStart", object(point_desc(line->from)))
        .with("keyOriginLineWeight", dbl(line->weight))
        .with("keyOriginLineArrowSt", boolean(false))
        .with("keyOriginLineArrowEnd", boolean(false))
        .with("keyOriginLineArrWdth", dbl(0))
        .with("keyOriginLineArrLngth", dbl(0))
        .with("keyOriginLineArrConc", integer(0));
  }
  origin.with("keyOriginIndex", integer(0));
  Descriptor outer({}, psd::Id("null"));
  // Exactly one entry, as live_from_vogk demands.
  outer.with("keyDescriptorList", Value{Value::List{{object(std::move(origin))}}});
  Bytes out;
  // The 4-byte version that vogk_outer skips before parsing the descriptor.
  psd::put_u32(out, 1);
  psd::put(out, versioned(outer));
  return out;
}

// Updates a stored live-shape block, falling back to a completely new one when either descriptor
// can't be read. A polygon gives nothing, stored block or not.
std::optional<Bytes> vogk_bytes_onto(const LiveShape& live, std::optional<Span> stored, float resolution) {
  auto fresh = vogk_bytes(live, resolution);
  if (!fresh || !stored) return fresh;
  auto old = vogk_outer(*stored);
  auto now = vogk_outer(*fresh);
  if (!old || !now) return fresh;
  const Descriptor* old_origin = origin_of(*old);
  const Descriptor* new_origin = origin_of(*now);
  const Value* old_type = old_origin ? blocks::get(old_origin->items, "keyOriginType") : nullptr;
  const Value* new_type = new_origin ? blocks::get(new_origin->items, "keyOriginType") : nullptr;
  // Merging is limited to blocks of the same type. A rectangle that gained rounded corners goes
  // from type 1 to 2 and gets a fresh block.
  if (!old_type || !new_type || !(*old_type == *new_type)) return fresh;
  // The origin and type pointers above point into old and now, so they must not be used from here
  // on.
  blocks::merge_desc_into(*old, std::move(*now), kLineKeep, 0);
  Bytes out;
  psd::put_u32(out, 1);
  psd::put(out, versioned(*old));
  return out;
}

Bytes vscg_bytes_onto(const Fill& fill, std::optional<Span> stored) {
  std::optional<std::pair<BlockKey, Span>> old;
  // Splits the stored block into its paint key and descriptor bytes. A block shorter than a key is
  // treated as if there were none.
  if (stored && stored->size() >= 4) old = std::pair{BlockKey{(*stored)[0], (*stored)[1], (*stored)[2], (*stored)[3]}, stored->subspan(4)};
  const auto [key, desc] = blocks::fill_to_desc_onto(fill, old);
  Bytes out(key.begin(), key.end());
  psd::put(out, versioned(desc));
  return out;
}

// A fill block counts when it can be parsed, not merely because it is present.
bool has_fill_block(const BlockList& list) {
  return std::any_of(list.begin(), list.end(), [](const auto& b) {
    if (is_legacy_fill(b.first)) return blocks::parse_fill(b.first, b.second).has_value();
    return b.first == kVscg && fill_from_vscg(b.second).has_value();
  });
}

// Brings the list in line with the shape, rewriting blocks whose content differs when read back so
// that matching ones keep their exact bytes. The order of the steps matters: whether the outline
// changed is used in the live-shape step, and the stroke step looks at the fill blocks as the
// second step left them.
void shape_blocks(const ShapeLayer& shape, BlockList& list, std::uint32_t width, std::uint32_t height,
                  float resolution) {
  // 1. The outline.
  const auto reads_back = [&](Span bytes) {
    const auto read = path_from_vmsk(bytes, width, height);
    return read && read->first == shape.path;
  };
  const auto replacement = [&]() -> Bytes {
    // The layer's own stored bytes are preferred while they still read as the present path;
    // otherwise the path is encoded afresh.
    if (shape.psd_raw && reads_back(*shape.psd_raw)) return *shape.psd_raw;
    return vmsk_bytes(shape.path, 0, width, height);
  };
  bool path_changed = false;
  auto* outline = first_of(list, kVsms);
  if (!outline) outline = first_of(list, kVmsk);
  if (outline) {
    path_changed = !reads_back(outline->second);
    if (path_changed) outline->second = replacement();
  } else {
    // A new outline takes the key that goes with the fill already in the list: vmsk beside an
    // older fill block, vsms otherwise.
    list.emplace_back(any_key(list, {kSoCo, kGdFl, kPtFl}) ? kVmsk : kVsms, replacement());
  }

  // 2. The fill.
  bool fill_readable = false;
  if (shape.fill) {
    if (auto* vscg = first_of(list, kVscg)) {
      // An unreadable stored fill also differs from the shape's fill and is therefore rewritten.
      if (fill_from_vscg(vscg->second) != shape.fill) vscg->second = vscg_bytes_onto(*shape.fill, vscg->second);
    } else if (!any_key(list, {kSoCo, kGdFl, kPtFl})) {
      list.emplace_back(kVscg, vscg_bytes_onto(*shape.fill, std::nullopt));
    }
  } else if (!any_key(list, {kSoCo, kGdFl, kPtFl, kVscg})) {
    // A shape without fill still gets a paint. When the list has no stroke block, the next step
    // adds one with fillEnabled false, which makes shape_from_blocks drop this paint again.
    list.emplace_back(kVscg, vscg_bytes_onto(default_paint(), std::nullopt));
    fill_readable = true;
  } else {
    fill_readable = has_fill_block(list);
  }

  // 3. The stroke.
  const bool filled = shape.fill.has_value();
  if (auto* vstk = first_of(list, kVstk)) {
    const auto read = parse_vstk(vstk->second, resolution);
    // An unreadable stroke block is rewritten as well as one whose stroke differs.
    bool rewrite = !read || read->first != shape.stroke;
    if (!rewrite) rewrite = filled ? !read->second : (read->second && !fill_readable);
    if (rewrite) vstk->second = vstk_bytes_onto(shape.stroke, filled, vstk->second, resolution);
  } else if (shape.stroke) {
    list.emplace_back(kVstk, vstk_bytes(shape.stroke, filled, resolution));
  } else if (!filled && has_fill_block(list)) {
    // With neither stroke nor fill, a readable fill block would make the shape appear filled, so a
    // stroke block is added just to switch the fill off.
    list.emplace_back(kVstk, vstk_bytes(std::nullopt, false, resolution));
  }

  // 4. The live shape.
  const auto vogk = std::find_if(list.begin(), list.end(), [](const auto& b) { return b.first == kVogk; });
  if (vogk != list.end()) {
    // The stored live shape described the old outline, so it goes even if it could not be read.
    if (!shape.live && path_changed) {
      list.erase(vogk);
      return;
    }
    const auto read = live_from_vogk(vogk->second);
    // Also holds when both are empty: with an unchanged outline, a stored block that
    // live_from_vogk does not accept stays in place byte for byte.
    if (read == shape.live) return;
    // After this test shape.live must hold a value, since both cases without one have returned.
    // The dereference below depends on that.
    if (read && !shape.live) {
      list.erase(vogk);
      return;
    }
    // No bytes come back for a polygon, and the stored block, which describes some other shape, is
    // then removed.
    if (auto bytes = vogk_bytes_onto(*shape.live, vogk->second, resolution))
      vogk->second = std::move(*bytes);
    else
      list.erase(vogk);
  } else if (shape.live) {
    // For a polygon nothing is added, leaving the outline to carry the shape.
    if (auto bytes = vogk_bytes_onto(*shape.live, std::nullopt, resolution)) list.emplace_back(kVogk, std::move(*bytes));
  }
}

}  // namespace corvanthel_io::vector_map
