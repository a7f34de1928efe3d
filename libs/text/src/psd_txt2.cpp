// The document-wide text objects of a Txt2 block: reading the tree, finding a layer's object,
// and refining imported layers with paths, run features and frame placements.
#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_text/path.hpp"
#include "corvanthel_text/psd.hpp"

namespace corvanthel_text::psd {

namespace P = corvanthel_psd;
namespace T = corvanthel_doc::text;
using corvanthel_geom::Affine;
using engine_data::Value;

namespace {

// Reads an integer or a double as an index and gives nullopt for null or other types. Doubles are
// cut toward zero, so 2.9 gives 2 and -0.5 gives 0. Negative results are passed on, so callers
// check the range themselves.
std::optional<std::int64_t> txt2_index_of(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const auto* i = v->as<std::int64_t>()) return *i;
  if (const auto* d = v->as<double>()) {
    // std::clamp lets NaN through, and converting NaN to an integer is undefined, so it is handled
    // before the cast.
    if (std::isnan(*d)) return 0;
    // Both bounds lie just inside the 64-bit integer range, so the cast is defined even for huge
    // or infinite doubles.
    return static_cast<std::int64_t>(std::clamp(std::trunc(*d), -9.2e18, 9.2e18));
  }
  return std::nullopt;
}

const Value::Array* array_at(const Value* v) { return v != nullptr ? v->as<Value::Array>() : nullptr; }

// Follows root "1", then "1", to an array and returns the element at index, or nullptr when a step
// is absent, has another type or is out of range. The pointer leads into root, so it is valid only
// while root lives unchanged.
const Value* object_list_element(const Value& root, std::int64_t index) {
  if (index < 0 || root.as<Value::Dict>() == nullptr) return nullptr;
  const Value* part = root.get("1");
  if (part == nullptr || part->as<Value::Dict>() == nullptr) return nullptr;
  const auto* list = array_at(part->get("1"));
  if (list == nullptr || static_cast<std::uint64_t>(index) >= list->size()) return nullptr;
  return &(*list)[static_cast<std::size_t>(index)];
}

// Drops one final carriage return and turns the others into newlines before comparing, so "a\rb\r"
// matches "a\nb". Each replacement is one byte for one byte, which keeps byte offsets in the two
// texts equal.
bool txt2_text_matches(std::string_view object_text, std::string_view layer_text) {
  std::string t(object_text);
  if (!t.empty() && t.back() == '\r') t.pop_back();
  std::replace(t.begin(), t.end(), '\r', '\n');
  return t == layer_text;
}

// The layer's object and its text, found through the block's TextIndex.
struct Found {
  TySh block;
  // Points into the root given to find_object, so a Found must not outlive that tree.
  const Value* object = nullptr;
  std::optional<std::string_view> text;
};

// Fails when the block does not parse, has no usable index, or the index has no element in the
// list. An object without readable text still gives a Found, with text empty, and the callers test
// for that.
std::optional<Found> find_object(std::span<const std::uint8_t> block, const Value& root) {
  auto tysh = parse_tysh(block);
  if (!tysh) return std::nullopt;
  const auto index = text_index(block);
  if (!index || *index < 0) return std::nullopt;
  const Value* object = object_list_element(root, *index);
  if (object == nullptr) return std::nullopt;
  const Value* text = object->path({"0", "0"});
  return Found{std::move(*tysh), object, text != nullptr ? text->as_str() : std::nullopt};
}

// Changes only what the Txt2 style states: absent keys and values of other types or out of range
// leave the given style as it was.
void apply_style(const Value& txt2, T::CharStyle& style) {
  if (txt2.as<Value::Dict>() == nullptr) return;
  if (auto k = txt2_index_of(txt2.get("11")); k && *k >= 0 && *k <= 2) {
    style.kerning = *k == 0 ? T::Kerning::Off : *k == 1 ? T::Kerning::Metrics : T::Kerning::Optical;
  }
  // Looks at the tag alone, not its value, so a feature the style already lists keeps its setting
  // and is never added twice.
  auto has = [&](std::string_view tag) {
    return std::any_of(style.features.begin(), style.features.end(), [&](const T::FontFeature& f) { return f.tag == tag; });
  };
  static constexpr std::pair<std::string_view, std::string_view> kFeatures[] = {
      {"20", "calt"}, {"23", "frac"}, {"24", "ordn"}, {"25", "swsh"}, {"26", "titl"}, {"28", "salt"}, {"29", "ornm"}};
  for (const auto& [key, tag] : kFeatures) {
    const Value* v = txt2.get(key);
    if (v == nullptr) continue;
    std::optional<bool> on;
    if (const auto* b = v->as<bool>()) on = *b;
    if (const auto* i = v->as<std::int64_t>()) on = *i != 0;
    if (!on) continue;
    if (*on && !has(tag)) style.features.push_back(T::FontFeature{std::string(tag), 1});
    // Only calt gets an explicit 0 entry when switched off; for the other keys an off value adds
    // nothing.
    if (!*on && key == "20" && !has("calt")) style.features.push_back(T::FontFeature{"calt", 0});
  }
  // Bit i stands for the tag ss followed by i + 1 in two digits: 513 has bits 0 and 9 set and
  // gives ss01 and ss10. A value with bits above the twentieth is ignored as a whole.
  if (auto m = txt2_index_of(txt2.get("85")); m && *m >= 0 && *m < (1 << 20)) {
    for (int i = 0; i < 20; ++i) {
      if ((*m >> i) & 1) {
        std::string tag = "ss";
        tag += static_cast<char>('0' + (i + 1) / 10);
        tag += static_cast<char>('0' + (i + 1) % 10);
        if (!has(tag)) style.features.push_back(T::FontFeature{std::move(tag), 1});
      }
    }
  }
}

// Takes exactly six numbers. As arr_f drops entries that are not numbers, an array of six with one
// bad entry arrives here as five and is refused.
std::optional<Affine> six(const std::vector<double>& n) {
  if (n.size() != 6) return std::nullopt;
  return Affine{{n[0], n[1], n[2], n[3], n[4], n[5]}};
}

// A missing or unreadable entry compares as nullopt == 2, which is false, so it counts as not
// being a path frame.
bool is_path_frame(const Value& entry) { return txt2_index_of(entry.path({"0", "2", "0"})) == 2; }

}  // namespace

// Entries that are not numbers are skipped rather than replaced, so later ones move forward;
// callers that rely on positions check the size. Null or a value that is not an array gives an
// empty vector.
std::vector<double> arr_f(const Value* value) {
  std::vector<double> out;
  if (const auto* a = array_at(value)) {
    for (const auto& v : *a) {
      if (auto d = v.as_f64()) out.push_back(*d);
    }
  }
  return out;
}

// Depth-first search that returns the dictionary holding the key, not the key's value, so the
// caller still has to call get. A dictionary's own keys are tested before its children are
// entered. The depth limit bounds the recursion on deeply nested data.
const Value* find_with(const Value& value, std::string_view key, int depth) {
  if (depth >= 25) return nullptr;
  if (const auto* a = value.as<Value::Array>()) {
    for (const auto& v : *a) {
      if (const Value* f = find_with(v, key, depth + 1)) return f;
    }
  } else if (const auto* d = value.as<Value::Dict>()) {
    for (const auto& e : *d) {
      if (e.key == key) return &value;
    }
    for (const auto& e : *d) {
      if (const Value* f = find_with(e.value, key, depth + 1)) return f;
    }
  }
  return nullptr;
}

// The data is the inside of a dictionary without its delimiters, so it is copied between << and >>
// for the parser to read as one value. Any result other than a dictionary is refused.
std::optional<Value> parse_txt2(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> wrapped;
  wrapped.reserve(data.size() + 4);
  wrapped.push_back('<');
  wrapped.push_back('<');
  wrapped.insert(wrapped.end(), data.begin(), data.end());
  wrapped.push_back('>');
  wrapped.push_back('>');
  engine_data::Parser parser(wrapped);
  auto v = parser.value(0);
  if (!v || v->as<Value::Dict>() == nullptr) return std::nullopt;
  return std::move(*v);
}

// Counts the same list that object_list_element indexes. An empty list gives 0, while a tree that
// cannot be read or has no list gives nullopt.
std::optional<std::size_t> txt2_object_count(std::span<const std::uint8_t> data) {
  const auto root = parse_txt2(data);
  if (!root) return std::nullopt;
  const Value* part = root->get("1");
  if (part == nullptr || part->as<Value::Dict>() == nullptr) return std::nullopt;
  const auto* list = array_at(part->get("1"));
  if (list == nullptr) return std::nullopt;
  return list->size();
}

// The first item named TextIndex decides: if it is not an integer the search ends with nullopt. A
// negative index is returned as it stands, and find_object rejects it.
std::optional<std::int32_t> text_index(std::span<const std::uint8_t> block) {
  const auto tysh = parse_tysh(block);
  if (!tysh) return std::nullopt;
  for (const auto& [id, value] : tysh->text.items) {
    if (id.form == P::Id::Form::Name && id.matches("TextIndex")) {
      const auto* i = value.as<P::Value::Integer>();
      if (i == nullptr) return std::nullopt;
      return i->value;
    }
  }
  return std::nullopt;
}

// Goes from the object's first placement through its links to a frame number, then looks that up
// in the shared frame list. Path frames give nullptr here, as txt2_text_path handles those. The
// result points into root.
const Value* txt2_frame(const Value& root, std::size_t index) {
  // The limit keeps a very large index from turning negative in the conversion; it then simply
  // falls outside the list.
  const Value* object = object_list_element(root, static_cast<std::int64_t>(std::min<std::size_t>(index, INT64_MAX)));
  if (object == nullptr) return nullptr;
  const Value* layout = object->get("1");
  if (layout == nullptr || layout->as<Value::Dict>() == nullptr) return nullptr;
  const auto* placements = array_at(layout->get("2"));
  if (placements == nullptr || placements->empty() || placements->front().as<Value::Dict>() == nullptr) return nullptr;
  const auto* links = array_at(placements->front().get("6"));
  if (links == nullptr) return nullptr;
  std::optional<std::int64_t> frame;
  for (const auto& link : *links) {
    if (link.as<Value::Dict>() == nullptr) continue;
    // Links without a readable "10" are passed over, and the first that has one decides, even if
    // its number later proves to be out of range.
    if ((frame = txt2_index_of(link.get("10")))) break;
  }
  if (!frame) return nullptr;
  const auto* frames = array_at(root.path({"0", "8", "0"}));
  if (frames == nullptr || *frame < 0 || static_cast<std::uint64_t>(*frame) >= frames->size()) return nullptr;
  const Value& entry = (*frames)[static_cast<std::size_t>(*frame)];
  if (is_path_frame(entry)) return nullptr;
  return entry.get("0");
}

// Builds the path from the frame's outline, its matrix and the start position hinted at in the
// placement. Any missing or malformed part of the outline gives nullopt, while a missing matrix or
// start hint only leaves the default in place.
std::optional<T::TextPath> txt2_text_path(const Value& root, const Value& object) {
  const Value* resources = root.get("0");
  if (resources == nullptr || resources->as<Value::Dict>() == nullptr) return std::nullopt;
  const Value* frame_part = resources->get("8");
  if (frame_part == nullptr || frame_part->as<Value::Dict>() == nullptr) return std::nullopt;
  const auto* frames = array_at(frame_part->get("0"));
  if (frames == nullptr) return std::nullopt;

  const Value* placement = nullptr;
  if (const Value* layout = object.get("1"); layout != nullptr && layout->as<Value::Dict>() != nullptr) {
    if (const auto* p = array_at(layout->get("2")); p != nullptr && !p->empty()) placement = &p->front();
  }
  const Value* entry = nullptr;
  std::optional<std::int64_t> named;
  if (placement != nullptr && placement->as<Value::Dict>() != nullptr) {
    const auto* links = array_at(placement->get("6"));
    if (links != nullptr && !links->empty() && links->front().as<Value::Dict>() != nullptr) {
      named = txt2_index_of(links->front().get("10"));
    }
  }
  // A frame that the object names is binding: if it is out of range or not a path frame, there is
  // no fallback to the search below.
  if (named) {
    if (*named < 0 || static_cast<std::uint64_t>(*named) >= frames->size()) return std::nullopt;
    entry = &(*frames)[static_cast<std::size_t>(*named)];
    const auto* d = entry->as<Value::Dict>();
    if (d == nullptr || d->empty() || !is_path_frame(*entry)) return std::nullopt;
  } else {
    // Without a named frame, a path frame is accepted only if it is the only one in the list.
    for (const auto& f : *frames) {
      if (!is_path_frame(f)) continue;
      if (entry != nullptr) return std::nullopt;  // two path frames: ambiguous
      entry = &f;
    }
    if (entry == nullptr) return std::nullopt;
  }
  const Value* data = entry->get("0");
  if (data == nullptr || data->as<Value::Dict>() == nullptr) return std::nullopt;
  const Value* outline_part = data->get("1");
  if (outline_part == nullptr || outline_part->as<Value::Dict>() == nullptr) return std::nullopt;
  if (array_at(outline_part->get("0")) == nullptr) return std::nullopt;
  const auto outline = arr_f(outline_part->get("0"));
  // Each segment takes eight numbers, four points of x and y, so 16 numbers make two segments. The
  // minimum of eight also keeps the first and last point read below within the array.
  if (outline.size() < 8 || outline.size() % 8 != 0) return std::nullopt;
  const Affine m = six(arr_f(data->path({"2", "2"}))).value_or(Affine::identity());

  T::TextPath path;
  std::vector<float> mapped;
  mapped.reserve(outline.size());
  // Applies the matrix point by point: with {2, 0, 0, 2, 10, 5} the point (3, 4) becomes (16, 13).
  for (std::size_t i = 0; i < outline.size(); i += 2) {
    const double x = outline[i], y = outline[i + 1];
    mapped.push_back(static_cast<float>(x * m.m[0] + y * m.m[2] + m.m[4]));
    mapped.push_back(static_cast<float>(x * m.m[1] + y * m.m[3] + m.m[5]));
  }
  for (std::size_t i = 0; i < mapped.size(); i += 8) {
    path.segments.push_back({{{mapped[i], mapped[i + 1]},
                              {mapped[i + 2], mapped[i + 3]},
                              {mapped[i + 4], mapped[i + 5]},
                              {mapped[i + 6], mapped[i + 7]}}});
  }
  // Compares the mapped first and last points, so the tolerance applies after the matrix.
  path.closed = std::fabs(mapped[0] - mapped[mapped.size() - 2]) < 0.001f &&
                std::fabs(mapped[1] - mapped[mapped.size() - 1]) < 0.001f;

  if (placement != nullptr) {
    const auto sampler = corvanthel_text::path::PathSampler::create(path);
    const Value* holder = find_with(*placement, "21", 0);
    if (sampler && holder != nullptr && !sampler->chords().empty()) {
      const Value* hint = holder->get("21");
      const auto a = arr_f(hint->get("1"));
      const auto b = arr_f(hint->get("2"));
      double s = 0.0;
      if (const Value* h = find_with(*placement, "14", 0)) s = h->get("14")->as_f64().value_or(0.0);
      if (!a.empty() && !b.empty()) {
        struct Near {
          double distance = std::numeric_limits<double>::infinity();
          double position = 0.0;
        };
        // Projects the point onto each chord and keeps the closest. For a chord from (0, 0) to
        // (10, 0) and the point (4, 3), t is 0.4, the distance 3 and the position the chord's
        // start plus 4. A chord of zero length uses its first end, and on a tie the earlier chord
        // stays.
        auto nearest = [&](float qx, float qy) {
          Near best;
          for (const auto& c : sampler->chords()) {
            const double dx = c.b.x - c.a.x;
            const double dy = c.b.y - c.a.y;
            const double len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((qx - c.a.x) * dx + (qy - c.a.y) * dy) / len2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const double d = std::hypot(qx - (c.a.x + dx * t), qy - (c.a.y + dy * t));
            if (d < best.distance) best = Near{d, c.start + std::sqrt(len2) * t};
          }
          return best;
        };
        const Near first = nearest(static_cast<float>(a[0]), static_cast<float>(b[0]));
        // The hint is tried as given and again moved by s on both axes. The moved point is used
        // only if it lies strictly nearer to the path.
        const Near second = nearest(static_cast<float>(a[0] + s), static_cast<float>(b[0] + s));
        const Near& pick = second.distance < first.distance ? second : first;
        // The start is stored as a fraction of the path's length, so a length of zero must not
        // reach the division.
        if (sampler->length() > 0) path.start = static_cast<float>(pick.position / sampler->length());
      }
    }
  }
  return path;
}

// Run lengths refer to the object's own text, so nothing is changed unless that text matches the
// layer's. The path is set first, and it stays set even when the object has no run list.
void apply_txt2(T::TextLayer& layer, std::span<const std::uint8_t> block, const Value& root) {
  const auto found = find_object(block, root);
  if (!found || !found->text || !txt2_text_matches(*found->text, layer.text)) return;
  // Assigned without a condition, so a path the layer had before is cleared when the object yields
  // none.
  layer.path = txt2_text_path(root, *found->object);
  const auto* runs = array_at(found->object->path({"0", "6", "0"}));
  if (runs == nullptr) return;
  std::vector<double> units;
  std::vector<const Value*> styles;
  for (const auto& run : *runs) {
    const Value* len = run.as<Value::Dict>() != nullptr ? run.get("1") : nullptr;
    // A run without a length still gets an entry, keeping units and styles parallel by index.
    units.push_back(len != nullptr ? len->as_f64().value_or(0.0) : 0.0);
    styles.push_back(run.path({"0", "0", "6"}));
  }
  // The layer counts bytes but these runs count UTF-16 units, so a two-byte letter such as é is
  // one unit here.
  const auto bytes = utf16_to_byte_lengths(*found->text, units);
  std::vector<std::pair<std::size_t, const Value*>> pieces;
  // Empty runs are dropped, so that each step to the next piece moves end forward.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != 0) pieces.emplace_back(bytes[i], styles[i]);
  }
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t k = 0;
  // end is the byte offset just past piece k, and k only moves forward as c does.
  std::size_t end = pieces.empty() ? kMax : pieces[0].first;
  std::size_t c = 0;
  std::vector<T::TextRun> out;
  for (const auto& [len, style] : layer.char_runs()) {
    const std::size_t r = c + len;
    // Cuts the layer's run at each piece border. Layer runs of 5 and 5 bytes with pieces of 3 and
    // 7 give the spans 0–3, 3–5 and 5–10.
    while (c < r) {
      if (c >= end) {
        while (k + 1 < pieces.size() && c >= end) {
          ++k;
          // Adding is capped at the largest value, as a sum that wrapped round would put end
          // before c.
          end = pieces[k].first > kMax - end ? kMax : end + pieces[k].first;
        }
      }
      // Once the pieces are used up, c is no longer below end, so the rest of the run is taken
      // whole with its original style.
      const std::size_t piece_end = c < end ? std::min(end, r) : r;
      T::CharStyle piece = style;
      // Without pieces `end` is the largest value and no Txt2 style applies.
      if (c < end && !pieces.empty() && pieces[k].second != nullptr) apply_style(*pieces[k].second, piece);
      // Neighbours whose styles come out equal are joined, so the cuts leave no needless runs.
      if (!out.empty() && out.back().style == piece) {
        out.back().len += piece_end - c;
      } else {
        out.push_back(T::TextRun{piece_end - c, std::move(piece)});
      }
      c = piece_end;
    }
  }
  layer.runs = std::move(out);
  layer.sync_summary();
}

// Replaces the layer's transform only when the frame's matrix brings the anchor point from outside
// the block's bounds to inside them. Layers with a path are skipped, so a path from apply_txt2
// counts only if that ran first.
void apply_txt2_frame(T::TextLayer& layer, std::span<const std::uint8_t> block, const Value& root) {
  const auto found = find_object(block, root);
  if (!found || !found->text || layer.path || !txt2_text_matches(*found->text, layer.text)) return;
  const auto index = text_index(block);
  // The dereference relies on find_object, which succeeds only if this same block has an index
  // that is not negative.
  const Value* frame = txt2_frame(root, static_cast<std::size_t>(*index));
  if (frame == nullptr) return;
  Affine m1 = Affine::identity();
  if (auto m = six(arr_f(frame->path({"2", "2"})))) {
    if (std::all_of(std::begin(m->m), std::end(m->m), [](double v) { return std::isfinite(v); })) m1 = *m;
  }
  Affine m2 = Affine::identity();
  double ax = 0.0, ay = 0.0;
  // For a box the anchor is the first two numbers of BoxBounds and m2 stays the identity. For
  // other shapes the anchor is (0, 0) and the frame's origin enters through m2.
  if (std::holds_alternative<T::TextShape::Box>(layer.shape.value)) {
    const auto tree = engine_data_of(found->block.text);
    if (!tree) return;
    const Value* children = nullptr;
    const Value* at = &*tree;
    for (std::string_view key : {"EngineDict", "Rendered", "Shapes", "Children"}) {
      if (at->as<Value::Dict>() == nullptr) return;
      at = at->get(key);
      if (at == nullptr) return;
    }
    children = at;
    const auto* list = array_at(children);
    if (list == nullptr || list->empty() || list->front().as<Value::Dict>() == nullptr) return;
    at = &list->front();
    for (std::string_view key : {"Cookie", "Duruzuvaz", "BoxBounds"}) {
      if (at->as<Value::Dict>() == nullptr) return;
      at = at->get(key);
      if (at == nullptr) return;
    }
    if (array_at(at) == nullptr) return;
    const auto n = arr_f(at);
    if (n.size() < 2) return;
    ax = n[0];
    ay = n[1];
  } else {
    const auto origin = arr_f(frame->get("0"));
    if (origin.size() == 2 && std::isfinite(origin[0]) && std::isfinite(origin[1])) {
      m2 = Affine::translate(origin[0], origin[1]);
    }
  }
  const Affine m = Affine::mul(m1, m2);
  // Stops for the identity and for a matrix that is nearly singular. The negated comparison also
  // stops when the determinant is NaN.
  if (m == Affine::identity() || !(std::fabs(m.m[0] * m.m[3] - m.m[1] * m.m[2]) > 1e-9)) return;
  const auto rect = descriptor_rect(found->block.text.items, "bounds");
  if (!rect) return;
  const auto [l, t, r, b] = *rect;
  // Allows a margin of one unit on every side of the bounds.
  auto inside = [&](double x, double y) { return x >= l - 1 && x <= r + 1 && y >= t - 1 && y <= b + 1; };
  if (inside(ax, ay)) return;
  const double mx = ax * m.m[0] + ay * m.m[2] + m.m[4];
  const double my = ax * m.m[1] + ay * m.m[3] + m.m[5];
  // With bounds of 200 to 400 by 300 to 350 and a shift of (210, 310), the anchor (0, 0) lies
  // outside and lands inside, so the matrix is applied. It starts from the block's transform, not
  // the layer's, so a repeated call does not add the shift twice.
  if (inside(mx, my)) layer.transform = Affine::mul(found->block.transform, m);
}

}  // namespace corvanthel_text::psd
