// Layer comps (resource 1065 and the "cmls" items of the layers' "shmd" blocks) and artboards.
#include "comps_map.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/effects_map.hpp"
#include "corvanthel_psd/metadata.hpp"

namespace corvanthel_io::comps_map {
namespace {

namespace psd = corvanthel_psd;
using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::comps::ArtboardBackground;
using corvanthel_doc::comps::CompAppearance;
using psd::Descriptor;
using psd::Value;

const Value* item(const Descriptor& d, std::string_view key) { return d.get(key); }

// Rounds halves away from zero and saturates at the 64-bit ends. The limit 9.2e18 sits just below
// 2^63, so a cast is made only where the value fits; NaN gives 0.
std::int64_t round_i64(double v) {
  const double r = std::round(v);
  if (std::isnan(r)) return 0;
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// An integer, large integer, or a double or unit float rounded halves away from zero.
std::optional<std::int64_t> whole(const Value* v) {
  if (!v) return std::nullopt;
  if (const auto* i = v->as<Value::Integer>()) return i->value;
  if (const auto* l = v->as<Value::LargeInteger>()) return l->value;
  if (const auto* d = v->as<Value::Double>()) return round_i64(d->value);
  if (const auto* u = v->as<Value::UnitFloat>()) return round_i64(u->value);
  return std::nullopt;
}

// The pointer leads into v itself and is valid only as long as the descriptor that holds v.
const Descriptor* object(const Value* v) {
  if (!v) return nullptr;
  if (const auto* o = v->as<Value::Object>()) return &o->descriptor;
  if (const auto* g = v->as<Value::GlobalObject>()) return &g->descriptor;
  return nullptr;
}

std::string text_of(const Value* v) {
  if (v)
    if (const auto* t = v->as<Value::Text>()) return t->text.to_string_lossy();
  return {};
}

// A missing or non-numeric value counts as 100 percent, so setting_value can leave out full
// opacities. A stored 50 gives 0.5, and 250 is clamped to 1.
float percent(const Value* v) {
  if (v) {
    std::optional<double> n;
    if (const auto* d = v->as<Value::Double>()) n = d->value;
    if (const auto* u = v->as<Value::UnitFloat>()) n = u->value;
    if (const auto* i = v->as<Value::Integer>()) n = i->value;
    if (n) return std::clamp(static_cast<float>(*n / 100.0), 0.0f, 1.0f);
  }
  return 1.0f;
}

// A name of one zero unit, as opposed to the psd::UnicodeString{} without units that the outer
// descriptors carry.
psd::UnicodeString nul_name() { return psd::UnicodeString{{0}}; }

Value integer(std::int32_t v) { return Value{Value::Integer{v}}; }
Value dbl(double v) { return Value{Value::Double{v}}; }
Value obj(Descriptor d) { return Value{Value::Object{std::move(d)}}; }
Value txt(std::string_view s) { return Value{Value::Text{psd::UnicodeString::new_nul(s)}}; }
// Rounds to a whole percent, so 0.504 is written as 50 and read back by percent() as 0.5.
Value unit_percent(float v) {
  return Value{Value::UnitFloat{psd::key_of("#Prc"), static_cast<double>(std::round(v * 100.0f))}};
}

// One parsed entry of a layer's "layerSettings" list. comps holds the ids the entry applies to, 0
// being the last document state; an empty optional means the entry does not record that aspect.
struct Setting {
  std::vector<std::int32_t> comps;
  std::optional<bool> visible;
  std::optional<std::pair<std::int64_t, std::int64_t>> offset;
  std::optional<CompAppearance> appearance;
};

std::optional<Setting> read_setting(const Descriptor& d) {
  Setting s;
  if (const auto* list = item(d, "compList"))
    if (const auto* l = list->as<Value::List>())
      for (const auto& v : l->values)
        if (const auto* i = v.as<Value::Integer>()) s.comps.push_back(i->value);
  if (const auto* e = item(d, "enab"))
    if (const auto* b = e->as<Value::Boolean>()) s.visible = b->value;
  if (const auto* o = object(item(d, "Ofst"))) {
    const auto h = whole(item(*o, "Hrzn")), v = whole(item(*o, "Vrtc"));
    if (h && v) s.offset = std::pair{*h, *v};
  }
  const auto* lefx = object(item(d, "Lefx"));
  const auto* blend = object(item(d, "blendOptions"));
  // Either object is enough to give the entry an appearance; whatever the absent one would have
  // supplied keeps its CompAppearance default.
  if (lefx || blend) {
    CompAppearance a;
    if (lefx) {
      auto [enabled, items] = effects_map::effects_from_desc(lefx->items);
      a.effects.enabled = enabled;
      a.effects.items = std::move(items);
    }
    if (blend) {
      a.blend = BlendMode::Normal;
      if (const auto* m = item(*blend, "Md  "))
        if (const auto* e = m->as<Value::Enum>()) {
          const std::string id(e->value.bytes.begin(), e->value.bytes.end());
          if (auto mode = effects_map::blend_from_id(id)) a.blend = *mode;
        }
      a.opacity = percent(item(*blend, "Opct"));
      a.fill_opacity = percent(item(*blend, "fillOpacity"));
    }
    s.appearance = std::move(a);
  }
  // An entry that only lists comps carries no state. setting_value writes such entries for layers
  // a comp has no state for, and this test makes them vanish again on reading.
  if (!s.offset && !s.visible && !s.appearance) return std::nullopt;
  return s;
}

// The "cmls" descriptor of a layer's first "shmd" block.
std::optional<Descriptor> layer_cmls(const Layer& layer) {
  const auto shmd = psd::key_of("shmd");
  for (const auto& b : layer.psd_blocks) {
    // Only the first "shmd" block counts: if it has no data, cannot be parsed or lacks a "cmls"
    // item, later blocks are not tried.
    if (b.key != shmd) continue;
    if (!b.data) return std::nullopt;
    auto items = psd::parse_shmd(*b.data);
    if (!items) return std::nullopt;
    for (const auto& it : *items) {
      if (it.key != psd::key_of("cmls")) continue;
      auto vd = psd::VersionedDescriptor::parse_prefix(it.data);
      if (!vd) return std::nullopt;
      return std::move(vd->first.descriptor);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Compares each field that comps_from_psd fills in. A field added there has to be added here too,
// or comps_unchanged would miss changes to it.
bool same_comp(const LayerComp& a, const LayerComp& b) {
  return a.id == b.id && a.apply_visibility == b.apply_visibility &&
         a.apply_position == b.apply_position && a.apply_appearance == b.apply_appearance &&
         a.name == b.name && a.comment == b.comment && a.states == b.states;
}

Bytes padded(Bytes b) {
  if (b.size() % 2 != 0) b.push_back(0);
  return b;
}

}  // namespace

// A group has a corner only through its artboard, and other layers only through pixel content.
// Reading and writing both call this, so an offset is taken from and added to the same kind of
// corner; an empty rectangle gives nothing.
std::optional<std::pair<std::int32_t, std::int32_t>> layer_top_left(const Layer& layer) {
  std::optional<corvanthel_geom::Rect> r;
  if (const auto* g = layer.content.as_group()) {
    if (g->artboard) r = g->artboard->rect;
  } else if (const auto* px = layer.content.pixels()) {
    r = px->content_bounds();
  }
  if (!r || !(r->x0 < r->x1 && r->y0 < r->y1)) return std::nullopt;
  return std::pair{r->x0, r->y0};
}

// Works in two passes: the resource gives the comps and their flags, then the walk over the layers
// adds each layer's state to the comps its settings name. Without a readable resource the result
// is empty and the layers are not looked at.
CompsRead comps_from_psd(std::optional<std::span<const std::uint8_t>> resource,
                         const Document& document) {
  CompsRead out;
  if (!resource) return out;
  auto vd = psd::VersionedDescriptor::parse_prefix(*resource);
  if (!vd) return out;
  const Descriptor& root = vd->first.descriptor;
  if (const auto* list = item(root, "list"))
    if (const auto* l = list->as<Value::List>())
      for (const auto& v : l->values) {
        const auto* o = v.as<Value::Object>();
        if (!o) continue;
        const auto id = whole(item(o->descriptor, "compID"));
        if (!id) continue;
        LayerComp comp;
        // Narrowing through unsigned types wraps instead of failing: a stored -1 becomes
        // 4294967295, which write_comps_resource casts back to -1.
        comp.id = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*id));
        comp.name = text_of(item(o->descriptor, "Nm  "));
        comp.comment = text_of(item(o->descriptor, "comment"));
        // Bit flags: 1 for visibility, 2 for position, 4 for appearance. A stored 5 sets
        // visibility and appearance; a missing value sets none.
        const std::int64_t info = whole(item(o->descriptor, "capturedInfo")).value_or(0);
        comp.apply_visibility = (info & 1) != 0;
        comp.apply_position = (info & 2) != 0;
        comp.apply_appearance = (info & 4) != 0;
        out.comps.push_back(std::move(comp));
      }
  if (const auto last = whole(item(root, "lastAppliedComp"))) {
    const auto id = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*last));
    if (std::any_of(out.comps.begin(), out.comps.end(), [&](const auto& c) { return c.id == id; }))
      out.last_applied = id;
  }
  // Settings with comp id 0 are gathered here, outside out.comps and under a fixed name. The
  // result is reported only if some layer supplied such a state.
  LayerComp last_state;
  last_state.id = 0;
  last_state.name = "Last Document State";
  last_state.apply_visibility = true;
  last_state.apply_position = true;
  for (const auto& entry : document.walk()) {
    const Layer& layer = *entry.layer;
    const auto cmls = layer_cmls(layer);
    if (!cmls) continue;
    const auto* settings = item(*cmls, "layerSettings");
    const auto* list = settings ? settings->as<Value::List>() : nullptr;
    if (!list) continue;
    const auto top_left = layer_top_left(layer);
    for (const auto& v : list->values) {
      const auto* o = v.as<Value::Object>();
      if (!o) continue;
      auto setting = read_setting(o->descriptor);
      if (!setting) continue;
      CompLayerState state;
      state.layer = layer.id;
      state.visible = setting->visible;
      state.appearance = setting->appearance;
      // Stored offsets are relative to the layer's current corner: corner (100, 50) with offset
      // (-20, 5) gives position (80, 55). A layer without a corner keeps its visibility and
      // appearance but gets no position.
      if (top_left && setting->offset) {
        std::int64_t x = 0, y = 0;
        const auto fits = [](std::int64_t n) {
          return n >= std::numeric_limits<std::int32_t>::min() &&
                 n <= std::numeric_limits<std::int32_t>::max();
        };
        // The 64-bit sum may itself overflow, as whole() can return the extreme values, so that is
        // checked before the 32-bit range; a sum that fails either test leaves the position empty.
        if (!__builtin_add_overflow(std::int64_t{top_left->first}, setting->offset->first, &x) &&
            !__builtin_add_overflow(std::int64_t{top_left->second}, setting->offset->second, &y) &&
            fits(x) && fits(y))
          state.position = std::pair{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
      }
      // One entry may name several comps, and each receives its own copy of the state. Ids that
      // match no comp are ignored. The target pointer stays valid because out.comps no longer
      // grows at this stage.
      for (const std::int32_t id : setting->comps) {
        LayerComp* target = nullptr;
        if (id == 0) {
          target = &last_state;
        } else {
          auto it = std::find_if(out.comps.begin(), out.comps.end(), [&](const auto& c) {
            return c.id == static_cast<std::uint32_t>(id);
          });
          if (it != out.comps.end()) target = &*it;
        }
        if (target) target->states.push_back(state);
      }
    }
  }
  if (!last_state.states.empty()) out.last_document_state = std::move(last_state);
  return out;
}

std::optional<Bytes> write_comps_resource(const Document& document) {
  if (document.layer_comps.empty()) return std::nullopt;
  std::vector<Value> list;
  for (const auto& c : document.layer_comps) {
    Descriptor d(psd::UnicodeString{}, psd::Id("Comp"));
    d.with("Nm  ", txt(c.name));
    // Left out when empty, as text_of returns an empty string for a missing key.
    if (!c.comment.empty()) d.with("comment", txt(c.comment));
    d.with("compID", integer(static_cast<std::int32_t>(c.id)));
    d.with("capturedInfo", integer((c.apply_visibility ? 1 : 0) + (c.apply_position ? 2 : 0) +
                                   (c.apply_appearance ? 4 : 0)));
    list.push_back(obj(std::move(d)));
  }
  psd::VersionedDescriptor vd;
  vd.descriptor = Descriptor(psd::UnicodeString{}, psd::Id("CompList"));
  vd.descriptor.with("list", Value{Value::List{std::move(list)}});
  if (document.last_applied_comp)
    vd.descriptor.with("lastAppliedComp",
                       integer(static_cast<std::int32_t>(*document.last_applied_comp)));
  return vd.to_bytes();
}

bool comps_unchanged(const Document& document) {
  std::optional<std::span<const std::uint8_t>> resource;
  for (const auto& r : document.metadata.psd_resources)
    if (r.id == 1065) {
      // A first 1065 entry without data is treated like no resource at all, and later ones are not
      // tried.
      if (r.data) resource = std::span<const std::uint8_t>(*r.data);
      break;
    }
  // Reading uses the layers' present corners, so moving a layer shifts the positions read from its
  // stored offsets; comps that still hold the old positions then count as changed.
  const CompsRead read = comps_from_psd(resource, document);
  if (read.comps.size() != document.layer_comps.size()) return false;
  for (std::size_t i = 0; i < read.comps.size(); ++i)
    if (!same_comp(read.comps[i], document.layer_comps[i])) return false;
  if (read.last_applied != document.last_applied_comp) return false;
  if (read.last_document_state.has_value() != document.last_document_state.has_value())
    return false;
  // Both sides are present or both absent by now, so a value on the read side guarantees one in
  // the document.
  return !read.last_document_state ||
         same_comp(*read.last_document_state, *document.last_document_state);
}

// Counterpart of read_setting. With a null state the entry holds nothing but the comp id.
Value setting_value(std::int32_t comp_id, const CompLayerState* state,
                    std::optional<std::pair<std::int32_t, std::int32_t>> top_left) {
  Descriptor d(nul_name(), psd::Id("null"));
  if (state) {
    if (state->visible) d.with("enab", Value{Value::Boolean{*state->visible}});
    // An offset needs a corner to be measured from, so without one the position is not written.
    if (state->position && top_left) {
      Descriptor o(nul_name(), psd::Id("null"));
      // Subtracts in unsigned arithmetic because a signed overflow would be undefined. Position 80
      // with corner 100 gives -20; a difference too large for 32 bits wraps.
      const auto wrap = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) -
                                         static_cast<std::uint32_t>(b));
      };
      o.with("Hrzn", integer(wrap(state->position->first, top_left->first)));
      o.with("Vrtc", integer(wrap(state->position->second, top_left->second)));
      d.with("Ofst", obj(std::move(o)));
    }
    if (state->appearance) {
      const auto& a = *state->appearance;
      Descriptor b(nul_name(), psd::Id("null"));
      b.with("Md  ", effects_map::blend_value(a.blend));
      // Full opacity is omitted here and below, since percent() takes a missing value as 1.
      if (a.opacity < 1.0f) b.with("Opct", unit_percent(a.opacity));
      if (a.fill_opacity < 1.0f) b.with("fillOpacity", unit_percent(a.fill_opacity));
      d.with("blendOptions", obj(std::move(b)));
      if (!a.effects.items.empty())
        d.with("Lefx", obj(effects_map::lfx2_descriptor(a.effects.enabled, a.effects.items)));
    }
  }
  d.with("compList", Value{Value::List{{integer(comp_id)}}});
  return obj(std::move(d));
}

std::optional<Bytes> write_cmls(std::span<const LayerComp> comps,
                                const std::optional<LayerComp>& last_state, const Layer& layer,
                                std::int32_t psd_layer_id) {
  if (comps.empty()) return std::nullopt;
  const auto top_left = layer_top_left(layer);
  // Finds the comp's state for this layer by document id. The first match wins, and the pointer
  // leads into the comp, so the comp must outlive its use.
  const auto state_in = [&](const LayerComp& c) -> const CompLayerState* {
    for (const auto& s : c.states)
      if (s.layer == layer.id) return &s;
    return nullptr;
  };
  std::vector<Value> settings;
  // Every comp gets an entry, with or without a state for this layer, and id 0 follows at the end:
  // two comps give three entries.
  for (const auto& c : comps)
    settings.push_back(setting_value(static_cast<std::int32_t>(c.id), state_in(c), top_left));
  settings.push_back(setting_value(0, last_state ? state_in(*last_state) : nullptr, top_left));
  psd::VersionedDescriptor vd;
  vd.descriptor = Descriptor(psd::UnicodeString{}, psd::Id("null"));
  Descriptor ref(nul_name(), psd::Id("null"));
  ref.with("Hrzn", dbl(0.0));
  ref.with("Vrtc", dbl(0.0));
  vd.descriptor.with("origFXRefPoint", obj(std::move(ref)));
  vd.descriptor.with("LyrI", integer(psd_layer_id));
  vd.descriptor.with("layerSettings", Value{Value::List{std::move(settings)}});
  return vd.to_bytes();
}

void set_cmls(std::vector<corvanthel_doc::KeptBlock>& blocks, const std::optional<Bytes>& cmls) {
  const auto shmd = psd::key_of("shmd");
  const auto cmls_key = psd::key_of("cmls");
  // Dereferences cmls, so it may be called only where cmls is known to hold data.
  const auto new_item = [&] {
    psd::MetadataItem it;
    it.key = cmls_key;
    it.data = padded(*cmls);
    return it;
  };
  auto block =
      std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.key == shmd; });
  if (block == blocks.end()) {
    if (cmls) blocks.push_back({shmd, corvanthel_doc::share_bytes(psd::write_shmd({new_item()}))});
    return;
  }
  auto items = block->data
                   ? psd::parse_shmd(*block->data)
                   : psd::Result<std::vector<psd::MetadataItem>>(std::vector<psd::MetadataItem>{});
  // An unreadable block is replaced as a whole when there is something to store, and left
  // untouched when the request is to remove.
  if (!items) {
    if (cmls) block->data = corvanthel_doc::share_bytes(psd::write_shmd({new_item()}));
    return;
  }
  auto it =
      std::find_if(items->begin(), items->end(), [&](const auto& i) { return i.key == cmls_key; });
  if (!cmls) {
    if (it == items->end()) return;
    items->erase(it);
    // A block whose last item was removed is dropped from the list rather than kept empty.
    if (items->empty())
      blocks.erase(block);
    else
      block->data = corvanthel_doc::share_bytes(psd::write_shmd(*items));
    return;
  }
  // An existing item keeps its place and only its data changes; a new one goes in front. The other
  // items stay in order either way.
  if (it != items->end())
    it->data = padded(*cmls);
  else
    items->insert(items->begin(), new_item());
  block->data = corvanthel_doc::share_bytes(psd::write_shmd(*items));
}

std::optional<Artboard> parse_artboard(std::span<const std::uint8_t> bytes) {
  auto vd = psd::VersionedDescriptor::parse_prefix(bytes);
  if (!vd) return std::nullopt;
  const Descriptor& d = vd->first.descriptor;
  const Descriptor* rect = object(item(d, "artboardRect"));
  if (!rect || rect->items.empty()) return std::nullopt;
  std::array<std::int32_t, 4> edges{};
  // The order follows the Rect fields x0, y0, x1, y1, since edges is passed on by position. Each
  // key is four characters, so "Top " needs its trailing space.
  const std::array<std::string_view, 4> keys = {"Left", "Top ", "Rght", "Btom"};
  for (std::size_t i = 0; i < 4; ++i) {
    const Value* v = item(*rect, keys[i]);
    std::optional<double> n;
    if (v) {
      if (const auto* x = v->as<Value::Double>()) n = x->value;
      if (const auto* x = v->as<Value::UnitFloat>()) n = x->value;
      if (const auto* x = v->as<Value::Integer>()) n = x->value;
    }
    if (!n) return std::nullopt;
    const double r = std::round(*n);
    // Values are saturated before the cast, which would be undefined outside the 32-bit range; NaN
    // becomes 0.
    edges[i] = std::isnan(r)        ? 0
               : r >= 2147483647.0  ? std::numeric_limits<std::int32_t>::max()
               : r <= -2147483648.0 ? std::numeric_limits<std::int32_t>::min()
                                    : static_cast<std::int32_t>(r);
  }
  Artboard a;
  a.rect = {edges[0], edges[1], edges[2], edges[3]};
  // A missing type counts as 1, and 1 as well as unknown numbers end in the white default.
  switch (whole(item(d, "artboardBackgroundType")).value_or(1)) {
    case 2: a.background.kind = ArtboardBackground::Black{}; break;
    case 3: a.background.kind = ArtboardBackground::Transparent{}; break;
    case 4: {
      corvanthel_color::Color white{corvanthel_color::ColorMode::Rgb, {1, 1, 1, 0}, 1.0f};
      if (const auto* c = object(item(d, "Clr ")))
        if (auto color = blocks::color_from_desc(*c)) white = *color;
      a.background.kind = ArtboardBackground::Custom{white};
      break;
    }
    default: a.background.kind = ArtboardBackground::White{}; break;
  }
  a.preset = text_of(item(d, "artboardPresetName"));
  return a;
}

// parse_artboard does not read the guide indices back. Edges go out as doubles, which hold every
// 32-bit integer exactly.
Bytes write_artboard(const Artboard& artboard, std::span<const std::uint32_t> guides) {
  Descriptor rect(psd::UnicodeString{}, psd::Id("classFloatRect"));
  rect.with("Top ", dbl(artboard.rect.y0));
  rect.with("Left", dbl(artboard.rect.x0));
  rect.with("Btom", dbl(artboard.rect.y1));
  rect.with("Rght", dbl(artboard.rect.x1));
  std::vector<Value> indices;
  for (auto g : guides) indices.push_back(integer(static_cast<std::int32_t>(g)));
  const corvanthel_color::Color white{corvanthel_color::ColorMode::Rgb, {1, 1, 1, 0}, 1.0f};
  const corvanthel_color::Color black{corvanthel_color::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f};
  corvanthel_color::Color colour = white;
  std::int32_t type = 1;
  if (std::holds_alternative<ArtboardBackground::Black>(artboard.background.kind)) {
    colour = black;
    type = 2;
  } else if (std::holds_alternative<ArtboardBackground::Transparent>(artboard.background.kind)) {
    // colour stays white here: "Clr " is written for every type, but parse_artboard looks at it
    // only for type 4.
    type = 3;
  } else if (const auto* c = std::get_if<ArtboardBackground::Custom>(&artboard.background.kind)) {
    colour = c->color;
    type = 4;
  }
  psd::VersionedDescriptor vd;
  vd.descriptor = Descriptor(psd::UnicodeString{}, psd::Id("artboard"));
  vd.descriptor.with("artboardRect", obj(std::move(rect)));
  vd.descriptor.with("guideIndeces", Value{Value::List{std::move(indices)}});
  vd.descriptor.with("artboardPresetName", txt(artboard.preset));
  vd.descriptor.with("Clr ", obj(blocks::color_to_desc(colour)));
  vd.descriptor.with("artboardBackgroundType", integer(type));
  return padded(vd.to_bytes());
}

std::vector<std::uint32_t> guides_in(const corvanthel_doc::Guides& guides,
                                     const corvanthel_geom::Rect& rect) {
  std::vector<std::uint32_t> out;
  std::uint32_t index = 0;
  for (float x : guides.vertical) {
    // The tests run in double because converting a large integer edge to float could move it. A
    // guide lying on an edge is not inside.
    if (static_cast<double>(rect.x0) < x && static_cast<double>(x) < rect.x1) out.push_back(index);
    // Counts guides outside the rectangle too, and runs on into the horizontal loop: with 2
    // vertical guides the first horizontal one has index 2.
    ++index;
  }
  for (float y : guides.horizontal) {
    if (static_cast<double>(rect.y0) < y && static_cast<double>(y) < rect.y1) out.push_back(index);
    ++index;
  }
  return out;
}

}  // namespace corvanthel_io::comps_map
