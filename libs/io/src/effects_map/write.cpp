// Layer styles written as effects descriptors, merged over the stored effects block.
#include "corvanthel_io/effects_map.hpp"

#include <algorithm>
#include <limits>

#include "corvanthel_base/overloaded.hpp"

namespace corvanthel_io::effects_map {
namespace {

namespace psd = corvanthel_psd;
namespace fx = corvanthel_doc::effects;
using psd::Id;

// Indexed by the numeric value of BlendMode, so the order must follow the enum. Each id here also
// appears in kBlendIds, so blend_from_id can read back what is written.
constexpr std::string_view kBlendValues[28] = {"passThrough",
                                               "Nrml",
                                               "Dslv",
                                               "Drkn",
                                               "Mltp",
                                               "CBrn",
                                               "linearBurn",
                                               "darkerColor",
                                               "Lghn",
                                               "Scrn",
                                               "CDdg",
                                               "linearDodge",
                                               "lighterColor",
                                               "Ovrl",
                                               "SftL",
                                               "HrdL",
                                               "vividLight",
                                               "linearLight",
                                               "pinLight",
                                               "hardMix",
                                               "Dfrn",
                                               "Xclu",
                                               "blendSubtraction",
                                               "blendDivide",
                                               "H   ",
                                               "Strt",
                                               "Clr ",
                                               "Lmns"};

Value boolean(bool b) { return Value{Value::Boolean{b}}; }
// `v` is on a 0 to 100 scale: lfx2_descriptor passes 100 for full scale.
Value percent(float v) {
  return Value{Value::UnitFloat{psd::key_of("#Prc"), static_cast<double>(v)}};
}
Value enumv(std::string_view type, std::string_view v) {
  return Value{Value::Enum{Id(type), Id(v)}};
}
Value object(Descriptor d) { return Value{Value::Object{std::move(d)}}; }

// The gradient of an effect's paint, for the comparison that keeps a stored gradient object.
const fx::Gradient* gradient_of(const Effect& e) {
  // The result points into `e` and must not outlive it. It is null for a glow or stroke whose
  // paint is not a gradient, and for effects of other types.
  return std::visit(
      corvanthel_base::overloaded{
          [](const Effect::OuterGlow& g) { return std::get_if<fx::Gradient>(&g.paint.kind); },
          [](const Effect::InnerGlow& g) { return std::get_if<fx::Gradient>(&g.paint.kind); },
          [](const Effect::Stroke& s) { return std::get_if<fx::Gradient>(&s.paint.kind); },
          [](const Effect::GradientOverlay& g) { return &g.gradient; },
          [](const auto&) -> const fx::Gradient* { return nullptr; }},
      e.kind);
}

// Exact comparison: equal positions, components, alphas and modes.
bool same_stops(const fx::Gradient& a, const fx::Gradient& b) {
  // Only the two stop lists decide; nothing else about the gradients is compared.
  return a.stops == b.stops && a.opacity_stops == b.opacity_stops;
}

// True only for a stored boolean false. An absent key or a value of another type does not count,
// so an instance without "present" is taken as present.
bool is_false(const Descriptor& d, std::string_view key) {
  const Value* v = blocks::get(d.items, key);
  const auto* b = v ? v->as<Value::Boolean>() : nullptr;
  return b && !b->value;
}

// The output items of a kind: its multi key with the whole list when `as_list`, else its single
// key with the first instance; nothing for no instances.
std::vector<std::pair<Id, Value>> kind_items(const Kind& kind, std::vector<Descriptor> list,
                                             bool as_list) {
  std::vector<std::pair<Id, Value>> out;
  if (list.empty()) return out;
  if (as_list) {
    Value::List values;
    for (auto& d : list) values.values.push_back(object(std::move(d)));
    out.emplace_back(Id(kind.multi), Value{std::move(values)});
  } else {
    // Only the front instance is written; any further ones are dropped, as a single key can hold
    // just one object.
    out.emplace_back(Id(kind.single), object(std::move(list.front())));
  }
  return out;
}

// The instances of a kind as pointers into `items` (see `instances`), mutable when the items are.
template <typename Item>
auto collect(std::span<Item> items, std::string_view single, std::string_view multi) {
  using D = std::conditional_t<std::is_const_v<Item>, const Descriptor, Descriptor>;
  // These pointers go stale if `items` or a list inside it is resized, so callers may change or
  // empty the descriptors but must not add or remove entries.
  std::vector<D*> out;
  for (auto& [key, value] : items) {
    // Only the first item with the multi key is looked at, and list elements that are not objects
    // are passed over.
    if (multi.empty() || !key.matches(multi)) continue;
    if (auto* list = std::get_if<Value::List>(&value.value))
      for (auto& e : list->values)
        if (auto* o = std::get_if<Value::Object>(&e.value)) out.push_back(&o->descriptor);
    break;
  }
  // The single key is read in addition to the list, and its instance comes last: a list of two
  // plus a single object gives three pointers.
  for (auto& [key, value] : items) {
    if (!key.matches(single)) continue;
    if (auto* o = std::get_if<Value::Object>(&value.value))
      out.push_back(&o->descriptor);
    else if (auto* g = std::get_if<Value::GlobalObject>(&value.value))
      out.push_back(&g->descriptor);
    break;
  }
  return out;
}

bool is_effect_key(const Id& key) {
  return kind_index(
             std::string_view(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()))
      .has_value();
}

}  // namespace

Value blend_value(BlendMode mode) {
  // The remainder keeps the index inside the 28-entry table for any enum value; 28 itself would
  // wrap to the first entry.
  return enumv("BlnM", kBlendValues[static_cast<std::size_t>(mode) % 28]);
}

Value contour_value(const Contour& c) {
  // These defaults describe Linear as the points (0,0) and (1,1), written as 0 and 255, which
  // contour() recognises and turns back into Linear.
  std::string name = "Linear";
  std::vector<corvanthel_doc::adjust::CurvePoint> points = {{0, 0}, {1, 1}};
  if (const auto* custom = std::get_if<Contour::Custom>(&c.kind)) {
    name = custom->name;
    points = custom->points;
  }
  Descriptor d({}, Id("ShpC"));
  d.with("Nm  ", Value{Value::Text{psd::UnicodeString::new_nul(name)}});
  Value::List crv;
  crv.values.reserve(points.size());
  for (const auto& p : points) {
    Descriptor pt({}, Id("CrPt"));
    // Undoes the division by 255 in contour(). The value is stored as a double, so 0.5 is written
    // as 127.5 and not rounded.
    pt.with("Hrzn", Value{Value::Double{static_cast<double>(p.input * 255.0f)}});
    pt.with("Vrtc", Value{Value::Double{static_cast<double>(p.output * 255.0f)}});
    crv.values.push_back(object(std::move(pt)));
  }
  d.with("Crv ", Value{std::move(crv)});
  return object(std::move(d));
}

// The key is the kind's single key even if the descriptor later goes into a list; callers that
// build lists use only the second member.
std::pair<std::string_view, Descriptor> write_one(const Effect& effect) {
  return {kKinds[kind_of(effect)].single, form_descriptor(effect)};
}

// Effects are grouped by kind in kKinds order and keep their relative order within a kind. An
// empty span yields just the scale and the master switch, which write_lfx2_onto uses.
Descriptor lfx2_descriptor(bool enabled, std::span<const Effect> effects) {
  Descriptor d({}, Id("null"));
  d.with("Scl ", percent(100.0f));
  d.with("masterFXSwitch", boolean(enabled));
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    std::vector<Descriptor> list;
    for (const Effect& e : effects)
      if (kind_of(e) == k) list.push_back(write_one(e).second);
    // Worked out before the list is moved into kind_items, because the size could not be relied on
    // afterwards. One instance goes under the single key, two or more under the multi key if the
    // kind has one.
    const bool as_list = list.size() > 1 && !kKinds[k].multi.empty();
    for (auto& item : kind_items(kKinds[k], std::move(list), as_list))
      d.items.push_back(std::move(item));
  }
  return d;
}

// Returns copies, so the result stays valid when `items` is later changed or destroyed.
std::vector<Descriptor> instances(Items items, std::string_view single, std::string_view multi) {
  std::vector<Descriptor> out;
  for (const Descriptor* d : collect(items, single, multi)) out.push_back(*d);
  return out;
}

// Replaces the first match in place, which keeps the order of the items, and appends only when no
// item matches.
void set_key(Descriptor& d, std::string_view key, Value value) {
  for (auto& [k, v] : d.items) {
    if (k.matches(key)) {
      v = std::move(value);
      return;
    }
  }
  d.with(key, std::move(value));
}

namespace {

// `merge_kind` with the fresh instances of the kind given as a list.
// The stored instances are taken out of `stored`, which the caller owns.
std::vector<std::pair<Id, Value>> merge_lists(std::size_t kind,
                                              std::vector<std::pair<Id, Value>>& stored,
                                              std::vector<Descriptor> fresh_list,
                                              std::span<const Effect> effects) {
  const Kind& row = kKinds[kind];
  // These pointers reach into `stored`, so it must not grow or shrink until the function is done
  // with them. Their descriptors are moved from below.
  const std::vector<Descriptor*> old_ptrs =
      collect(std::span<std::pair<Id, Value>>(stored), row.single, row.multi);
  // Entry i belongs to fresh_list[i], since both follow the order of `effects`. For a kind without
  // a multi key this list can be longer than fresh_list.
  std::vector<const Effect*> mine;
  for (const Effect& e : effects)
    if (kind_of(e) == kind) mine.push_back(&e);
  // The style no longer has this kind. Stored instances are kept with their settings but marked
  // disabled and not present, so effects_from_desc skips them.
  if (fresh_list.empty()) {
    if (old_ptrs.empty()) return {};
    std::vector<Descriptor> old;
    for (Descriptor* d : old_ptrs) old.push_back(std::move(*d));
    for (auto& d : old) {
      set_key(d, "enab", boolean(false));
      set_key(d, "present", boolean(false));
    }
    // The lookup still works after the moves above, since only the descriptors inside the list
    // were emptied and the list value remains. A stored list stays a list, even with one element.
    const Value* m = row.multi.empty() ? nullptr : blocks::get(stored, row.multi);
    return kind_items(row, std::move(old), m && m->as<Value::List>());
  }
  // Instances are paired by position, and only when the counts agree. With two stored and three
  // fresh there is no pairing, and the fresh ones are used unmerged.
  if (fresh_list.size() == old_ptrs.size()) {
    for (std::size_t i = 0; i < old_ptrs.size(); ++i) {
      // `keep` is how many of these names, from the front, go to the merge: none for an instance
      // marked not present, "showInDialog" for others, and "Grad" as well when the gradient's
      // stops are unchanged. The order of the names therefore matters.
      constexpr std::string_view kKeep[] = {"showInDialog", "Grad"};
      std::size_t keep = 0;
      if (!is_false(*old_ptrs[i], "present")) {
        keep = 1;
        const fx::Gradient* b = i < mine.size() ? gradient_of(*mine[i]) : nullptr;
        // The stored descriptor is parsed only when the new effect has a gradient, so that both
        // sides are compared as document gradients.
        const auto was = b ? parse_one(row.single, *old_ptrs[i]) : std::nullopt;
        const fx::Gradient* a = was ? gradient_of(*was) : nullptr;
        if (a && b && same_stops(*a, *b)) keep = 2;
      }
      // The merge builds its result in the stored descriptor, which is then moved back into the
      // fresh list for output.
      blocks::merge_desc_into(*old_ptrs[i], std::move(fresh_list[i]), std::span(kKeep).first(keep), 0);
      fresh_list[i] = std::move(*old_ptrs[i]);
    }
  }
  const bool as_list = fresh_list.size() > 1 && !row.multi.empty();
  return kind_items(row, std::move(fresh_list), as_list);
}

}  // namespace

std::vector<std::pair<Id, Value>> merge_kind(std::size_t kind, Items stored, Items fresh,
                                             std::span<const Effect> effects) {
  // merge_lists empties the instances it is given, so it works on a copy and the caller's items
  // stay as they were.
  std::vector<std::pair<Id, Value>> own(stored.begin(), stored.end());
  return merge_lists(kind, own, instances(fresh, kKinds[kind].single, kKinds[kind].multi), effects);
}

std::vector<std::uint8_t> lfx2_data(const Descriptor& desc) {
  // Eight bytes before the descriptor: four zeros, which parse_lfx2 skips, then 16 as a big-endian
  // 32-bit number, which is left for VersionedDescriptor::read.
  std::vector<std::uint8_t> out = {0, 0, 0, 0, 0, 0, 0, 16};
  desc.write(out);
  return out;
}

// The flag in the result is true when some kind with a multi key has more than one effect. It
// depends on `effects` alone, not on the stored block.
std::pair<std::vector<std::uint8_t>, bool> write_lfx2_onto(
    std::optional<std::span<const std::uint8_t>> stored, bool enabled,
    std::span<const Effect> effects) {
  // The fresh descriptor lists every effect of a kind that has a multi key.
  std::array<std::size_t, kKinds.size()> counts{};
  for (const Effect& e : effects) ++counts[kind_of(e)];
  bool multi = false;
  for (std::size_t k = 0; k < kKinds.size(); ++k)
    if (!kKinds[k].multi.empty() && counts[k] > 1) multi = true;
  std::optional<psd::VersionedDescriptor> vd;
  if (stored && stored->size() >= 4) {
    psd::Reader r(stored->subspan(4));
    if (auto read = psd::VersionedDescriptor::read(r)) vd = std::move(*read);
  }
  // With no stored block, or one that is too short or unreadable, there is nothing to merge and
  // the block is built from the effects alone.
  if (!vd) return {lfx2_data(lfx2_descriptor(enabled, effects)), multi};
  // The fresh instances of each kind, as the fresh descriptor would hold them, and its two other
  // keys.
  std::array<std::vector<Descriptor>, kKinds.size()> lists;
  for (const Effect& e : effects) {
    auto& list = lists[kind_of(e)];
    // A kind without a multi key takes only its first effect, the same one lfx2_descriptor would
    // end up writing.
    if (list.empty() || !kKinds[kind_of(e)].multi.empty()) list.push_back(write_one(e).second);
  }
  Descriptor fresh = lfx2_descriptor(enabled, {});
  Descriptor& old = vd->descriptor;
  Descriptor out(old.name, old.class_id);
  // Marks kinds already written. The merged result takes the place of the kind's first stored key;
  // a later key of the same kind is dropped, since its instances were collected the first time.
  std::array<bool, kKinds.size()> met{};
  for (auto& [key, value] : old.items) {
    const std::string_view text(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
    if (const auto k = kind_index(text)) {
      if (!met[*k]) {
        met[*k] = true;
        // This runs while old.items is being iterated. It works because merge_lists changes the
        // contents of items but does not insert or erase any.
        for (auto& item : merge_lists(*k, old.items, std::move(lists[*k]), effects))
          out.items.push_back(std::move(item));
      }
      continue;
    }
    // The stored scale is kept; otherwise the lookup below would replace it with the fresh 100.
    if (key.matches("Scl ")) {
      out.items.emplace_back(key, std::move(value));
      continue;
    }
    const auto same = std::find_if(fresh.items.begin(), fresh.items.end(),
                                   [&](const auto& item) { return item.first == key; });
    // A key that the fresh descriptor also has takes the fresh value, as the master switch does.
    // Other stored keys pass through in their old position.
    out.items.emplace_back(key, same != fresh.items.end() ? same->second : std::move(value));
  }
  // Kinds that the stored block had no key for are appended after the stored items. With no
  // effects of such a kind, nothing is added.
  for (std::size_t k = 0; k < kKinds.size(); ++k)
    if (!met[k])
      for (auto& item : merge_lists(k, old.items, std::move(lists[k]), effects))
        out.items.push_back(std::move(item));
  for (auto& item : fresh.items) {
    if (is_effect_key(item.first)) continue;
    // Adds the scale or master switch only when the stored block lacked it, so neither is written
    // twice.
    const bool held = std::any_of(out.items.begin(), out.items.end(),
                                  [&](const auto& o) { return o.first == item.first; });
    if (!held) out.items.push_back(std::move(item));
  }
  // Recounted last, when the merged instances are final. An instance counts unless "present" or
  // "enab" is false. The key is updated where it was stored and is not added otherwise.
  for (auto& [key, value] : out.items) {
    if (!key.matches("numModifyingFX")) continue;
    std::uint64_t count = 0;
    for (const Kind& k : kKinds)
      for (const Descriptor* d : collect(Items(out.items), k.single, k.multi))
        if (!is_false(*d, "present") && !is_false(*d, "enab")) ++count;
    // Clamped before the cast, because the field is a signed 32-bit integer.
    value = Value{
        Value::Integer{static_cast<std::int32_t>(std::min<std::uint64_t>(count, 2147483647))}};
    break;
  }
  return {lfx2_data(out), multi};
}

}  // namespace corvanthel_io::effects_map
