// The two forms that walk the manifest mappings: `SaveForm` writes, storing bulk data through the
// sink; `LoadForm` reads, fetching what references name.
#include "corvanthel_format/manifest/records.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_format/store.hpp"
#include "mappings.hpp"

namespace corvanthel_format::manifest {

namespace doc = corvanthel_doc;
using corvanthel_base::SharedBytes;
using corvanthel_raster::Surface;

using namespace mapped;

namespace {

template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

// The names of the records in messages.
template <typename T>
constexpr std::string_view kRecordName = {};
template <>
constexpr std::string_view kRecordName<doc::Layer> = "struct LayerM";
template <>
constexpr std::string_view kRecordName<doc::LayerMask> = "struct MaskM";
template <>
constexpr std::string_view kRecordName<doc::effects::Effects> = "struct EffectsM";
template <>
constexpr std::string_view kRecordName<doc::AlphaChannel> = "struct ChannelM";
template <>
constexpr std::string_view kRecordName<doc::FillCache> = "struct FillCacheM";
template <>
constexpr std::string_view kRecordName<doc::Pattern> = "struct PatternM";
template <>
constexpr std::string_view kRecordName<doc::VideoData> = "struct VideoDataM";
template <>
constexpr std::string_view kRecordName<doc::comps::CompAppearance> = "struct CompAppearanceM";
template <>
constexpr std::string_view kRecordName<doc::comps::CompLayerState> = "struct CompStateM";
template <>
constexpr std::string_view kRecordName<doc::comps::LayerComp> = "struct LayerCompM";
template <>
constexpr std::string_view kRecordName<doc::vector::NamedPath> = "struct NamedPathM";
template <>
constexpr std::string_view kRecordName<doc::Metadata> = "struct MetadataM";
template <>
constexpr std::string_view kRecordName<doc::Document> = "struct DocM";
template <>
constexpr std::string_view kRecordName<Manifest> = "struct Manifest";

// The value a read starts from: the defaults of the stored records where they differ from the
// document's (a channel's overlay is opaque red, text is smoothed), and a stand-in for the
// records without a default.
template <typename T>
T start() {
  const Surface blank{corvanthel_color::PixelFormat{}};
  if constexpr (std::is_same_v<T, doc::Layer>) {
    return doc::Layer({}, doc::LayerContent::group());
  } else if constexpr (std::is_same_v<T, doc::LayerContent>) {
    return doc::LayerContent::group();
  } else if constexpr (std::is_same_v<T, Surface>) {
    return blank;
  } else if constexpr (std::is_same_v<T, doc::LayerMask>) {
    return doc::LayerMask{blank};
  } else if constexpr (std::is_same_v<T, doc::AlphaChannel>) {
    return doc::AlphaChannel{
        {},
        blank,
        {},
        corvanthel_color::Color{corvanthel_color::ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}};
  } else if constexpr (std::is_same_v<T, doc::FillCache>) {
    return doc::FillCache{{}, blank};
  } else if constexpr (std::is_same_v<T, doc::Pattern>) {
    // Made at size 0, so that no content id is computed over a size the bundle may give as
    // anything; the stored id and size are then read as they stand.
    return doc::Pattern({}, blank, 0, 0);
  } else if constexpr (std::is_same_v<T, doc::Document>) {
    return doc::Document({}, 0, 0, corvanthel_color::ColorMode::Rgb,
                         corvanthel_color::SampleType::U8);
  } else if constexpr (std::is_same_v<T, Manifest>) {
    return Manifest{1, {}, start<doc::Document>(), {}, {}};
  } else if constexpr (std::is_same_v<T, doc::adjust::Adjustment>) {
    return doc::adjust::Adjustment{doc::adjust::Adjustment::Invert{}};
  } else if constexpr (std::is_same_v<T, doc::text::TextLayer>) {
    doc::text::TextLayer t;
    t.antialias = doc::text::AntiAlias::Smooth;
    return t;
  } else {
    return T{};
  }
}

// A custom warp mesh the renderer can use: split lists from exactly 0 to exactly 1, strictly
// increasing, the control points of that grid, every coordinate finite.
bool well_formed(const corvanthel_geom::warp::BezierMesh& mesh) {
  const auto splits_ok = [](const std::vector<double>& s) {
    if (s.size() < 2 || s.front() != 0.0 || s.back() != 1.0) return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (!(s[i] > s[i - 1])) return false;
    }
    return true;
  };
  if (!splits_ok(mesh.us) || !splits_ok(mesh.vs)) return false;
  if (mesh.points.size() != (3 * mesh.us.size() - 2) * (3 * mesh.vs.size() - 2)) return false;
  return std::all_of(mesh.points.begin(), mesh.points.end(), [](const corvanthel_geom::Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
  });
}

constexpr std::string_view kTriple = "a tuple of size 3";

// An array of exactly three values read by their own readers ("a tuple of size 3").
template <typename A, typename B, typename C>
json::Status read_triple(const json::Value& v, json::Source source, std::tuple<A, B, C>& out) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, kTriple));
  const json::Array& a = v.as_array();
  std::tuple<A, B, C> t;
  if (a.size() >= 1) CORVANTHEL_TRY(from_json(a[0], source, std::get<0>(t)));
  if (a.size() >= 2) CORVANTHEL_TRY(from_json(a[1], source, std::get<1>(t)));
  if (a.size() >= 3) CORVANTHEL_TRY(from_json(a[2], source, std::get<2>(t)));
  CORVANTHEL_TRY(json::check_fixed_length(v, 3, kTriple, a.size() < 3 ? a.size() : 3, source));
  out = std::move(t);
  return {};
}

// ---- Writing --------------------------------------------------------------------------------

class SaveForm {
 public:
  explicit SaveForm(convert::Sink& sink) : sink_(sink) {}

  template <typename IO, typename T>
  void operator()(IO& io, T& v) const {
    mapping(io, *this, v);
  }

  template <typename T>
  void write(json::Writer& w, const T& v) const {
    if constexpr (is_optional<T>::value) {
      if (v) {
        write(w, *v);
      } else {
        w.null();
      }
    } else if constexpr (is_vector<T>::value || std::is_same_v<T, doc::LayerList>) {
      w.begin_array();
      for (const auto& e : v) write(w, e);
      w.end_array();
    } else if constexpr (std::is_same_v<T, Surface>) {
      write_json(w, stored(v));
    } else if constexpr (std::is_same_v<T, SharedBytes>) {
      if (v) {
        w.string(sink_.blob(v));
      } else {
        w.null();
      }
    } else if constexpr (std::is_same_v<T, doc::LayerId> || std::is_same_v<T, doc::DocId>) {
      json::write_finite(w, v.value);
    } else if constexpr (std::is_same_v<T, doc::KeptBlock>) {
      w.begin_array();
      w.string(convert::hex(v.key));
      w.string(kept(v.data));
      w.end_array();
    } else if constexpr (std::is_same_v<T, doc::PsdResource>) {
      w.begin_array();
      json::write_finite(w, v.id);
      w.string(v.name);
      w.string(kept(v.data));
      w.end_array();
    } else if constexpr (std::is_same_v<T, doc::PsdGlobalBlock>) {
      w.begin_array();
      w.string(convert::hex(v.signature));
      w.string(convert::hex(v.key));
      w.string(kept(v.data));
      w.end_array();
    } else if constexpr (std::is_same_v<T, doc::LayerContent>) {
      json::write_internal(w, v.kind, kContents, "kind", *this);
    } else if constexpr (std::is_same_v<T, doc::SmartSource>) {
      json::write_internal(w, v.kind, kSources, "kind", *this);
    } else {
      json::write_record(w, v, *this);
    }
  }

  std::string kept(const SharedBytes& bytes) const {
    static const SharedBytes kEmpty = corvanthel_base::share_bytes({});
    return sink_.blob(bytes ? bytes : kEmpty);
  }

 private:
  // Nothing is checked or dropped: a tile equal to the default pixel is listed like any other.
  SurfaceM stored(const Surface& surface) const {
    SurfaceM m{surface.format(), convert::hex(surface.default_bytes()), {}};
    m.tiles.reserve(surface.tiles().size());
    // The tile map is ordered by column, then row.
    for (const auto& [coord, tile] : surface.tiles()) {
      m.tiles.push_back(TileRef{sink_.tile(surface.format(), tile), coord.tx, coord.ty});
    }
    return m;
  }

  convert::Sink& sink_;
};

// ---- Reading --------------------------------------------------------------------------------

class LoadForm {
 public:
  explicit LoadForm(Load& load) : load_(load) {}

  template <typename IO, typename T>
  void operator()(IO& io, T& v) const {
    mapping(io, *this, v);
  }
  template <typename T>
  T initial(std::type_identity<T>) const {
    return start<T>();
  }

  template <typename T>
  json::Status read(const json::Value& v, json::Source source, T& out) const {
    if constexpr (is_optional<T>::value) {
      if (v.is_null()) {
        out.reset();
        return {};
      }
      auto inner = start<typename T::value_type>();
      CORVANTHEL_TRY(read(v, source, inner));
      out = std::move(inner);
      return {};
    } else if constexpr (is_vector<T>::value) {
      if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
      const json::Array& a = v.as_array();
      T items;
      items.reserve(a.size());
      for (const json::Value& e : a) {
        auto item = start<typename T::value_type>();
        CORVANTHEL_TRY(read(e, source, item));
        items.push_back(std::move(item));
      }
      out = std::move(items);
      return {};
    } else if constexpr (std::is_same_v<T, doc::LayerList>) {
      std::vector<doc::Layer> layers;
      CORVANTHEL_TRY(read(v, source, layers));
      out = doc::LayerList(std::move(layers));
      return {};
    } else if constexpr (std::is_same_v<T, Surface>) {
      SurfaceM m;
      CORVANTHEL_TRY(from_json(v, source, m));
      out = surface(m);
      return {};
    } else if constexpr (std::is_same_v<T, SharedBytes>) {
      std::optional<std::string> ref;
      CORVANTHEL_TRY(json::from_json(v, source, ref));
      out = ref ? blob(*ref) : SharedBytes{};
      return {};
    } else if constexpr (std::is_same_v<T, doc::LayerId> || std::is_same_v<T, doc::DocId>) {
      std::uint64_t stored = 0;
      CORVANTHEL_TRY(json::from_json(v, source, stored));
      out = T{stored};
      return {};
    } else if constexpr (std::is_same_v<T, doc::KeptBlock>) {
      std::pair<std::string, std::string> m;
      CORVANTHEL_TRY(json::from_json(v, source, m));
      out = doc::KeptBlock{key4(m.first), blob(m.second)};
      return {};
    } else if constexpr (std::is_same_v<T, doc::PsdResource>) {
      std::tuple<std::uint16_t, std::string, std::string> m;
      CORVANTHEL_TRY(read_triple(v, source, m));
      out = doc::PsdResource{std::get<0>(m), std::move(std::get<1>(m)), blob(std::get<2>(m))};
      return {};
    } else if constexpr (std::is_same_v<T, doc::PsdGlobalBlock>) {
      std::tuple<std::string, std::string, std::string> m;
      CORVANTHEL_TRY(read_triple(v, source, m));
      out = doc::PsdGlobalBlock{key4(std::get<0>(m)), key4(std::get<1>(m)), blob(std::get<2>(m))};
      return {};
    } else if constexpr (std::is_same_v<T, doc::LayerContent>) {
      CORVANTHEL_TRY(json::read_internal(v, source, "ContentM", kContents, out.kind, *this, "kind",
                                         json::Source::Buffered));
      if (auto* smart = std::get_if<doc::LayerContent::Smart>(&out.kind)) settle(*smart);
      return {};
    } else if constexpr (std::is_same_v<T, doc::SmartSource>) {
      return json::read_internal(v, source, "SmartSourceM", kSources, out.kind, *this, "kind",
                                 json::Source::Buffered);
    } else if constexpr (std::is_same_v<T, doc::Layer>) {
      return read_layer(v, source, out);
    } else if constexpr (std::is_same_v<T, doc::Document>) {
      Later later;
      const auto in_order = [&](auto& io, doc::Document& d) {
        InOrder<std::remove_reference_t<decltype(io)>> members(io, *this, later);
        mapping(members, *this, d);
        std::stable_sort(later.begin(), later.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [place, convert] : later) convert();
        later.clear();
      };
      CORVANTHEL_TRY(json::read_record(v, source, kRecordName<T>, out, in_order, start<T>()));
      out.id = load_.give_document(out.id.value);
      return {};
    } else {
      static_assert(!kRecordName<T>.empty(), "a record mapped here");
      return json::read_record(v, source, kRecordName<T>, out, *this);
    }
  }

  json::Status read_kept(const json::Value& v, json::Source source, SharedBytes& out) const {
    std::string ref;
    CORVANTHEL_TRY(json::from_json(v, source, ref));
    out = blob(ref);
    return {};
  }

  json::Status read_nested(const json::Value& v, json::Source source, doc::LayerList& out) const {
    ++load_.depth;
    auto status = read(v, source, out);
    --load_.depth;
    return status;
  }

 private:
  // The document's members that hold references, converted after its other members and in this
  // order, whatever order they are written in: so the first of them whose reference cannot be
  // turned into data is the one reported (and the tiles asked for are asked in that order).
  static constexpr std::string_view kConvertedInOrder[] = {
      "channels",    "quick_mask",          "metadata",    "paths",    "patterns",
      "layer_comps", "last_document_state", "icc_profile", "selection"};

  // Conversions of members put off until the document's other members are read, by their place
  // in kConvertedInOrder.
  using Later = std::vector<std::pair<std::size_t, std::function<void()>>>;

  // The document's mapping seen through this form: a member that holds references is read at
  // once for its faults only (aside, fetching nothing), so that the record reader reports a fault
  // of the text as ever, and converted later, in its place.
  template <typename IO>
  class InOrder {
   public:
    InOrder(IO& io, const LoadForm& form, Later& later) : io_(io), form_(form), later_(later) {}

    template <typename... A>
    void field(std::string_view key, A&&... a) {
      io_.field(key, std::forward<A>(a)...);
    }
    template <typename... A>
    void optional(std::string_view key, A&&... a) {
      io_.optional(key, std::forward<A>(a)...);
    }
    template <typename... A>
    void defaulted(std::string_view key, A&&... a) {
      io_.defaulted(key, std::forward<A>(a)...);
    }
    template <typename... A>
    void omittable(std::string_view key, A&&... a) {
      io_.omittable(key, std::forward<A>(a)...);
    }
    template <typename T>
    void field_with(std::string_view key, T& v, const LoadForm& codec) {
      if (const auto at = place(key)) return io_.field_with(key, v, Deferred<T>{*this, *at});
      io_.field_with(key, v, codec);
    }
    template <typename T>
    void optional_with(std::string_view key, T& v, const LoadForm& codec) {
      if (const auto at = place(key)) return io_.optional_with(key, v, Deferred<T>{*this, *at});
      io_.optional_with(key, v, codec);
    }
    template <typename T>
    void defaulted_with(std::string_view key, T& v, const LoadForm& codec) {
      if (const auto at = place(key)) return io_.defaulted_with(key, v, Deferred<T>{*this, *at});
      io_.defaulted_with(key, v, codec);
    }

   private:
    template <typename T>
    struct Deferred {
      const InOrder& members;
      std::size_t at;
      json::Status read(const json::Value& e, json::Source s, T& out) const {
        Load aside = members.form_.load_.aside();
        T scratch = start<T>();
        CORVANTHEL_TRY(LoadForm(aside).read(e, s, scratch));
        members.later_.emplace_back(at, [form = members.form_, &e, s, &out] {
          // The text read without fault a moment ago; only references can fail now, and those
          // are kept in the load.
          (void)form.read(e, s, out);
        });
        return {};
      }
    };

    static std::optional<std::size_t> place(std::string_view key) {
      for (std::size_t i = 0; i < std::size(kConvertedInOrder); ++i) {
        if (kConvertedInOrder[i] == key) return i;
      }
      return std::nullopt;
    }

    IO& io_;
    const LoadForm& form_;
    Later& later_;
  };

  // A layer inside more than 100 groups fails the load; the layer's id is given after
  // everything inside it was read.
  json::Status read_layer(const json::Value& v, json::Source source, doc::Layer& out) const {
    if (load_.depth > kMaxGroupNesting) {
      load_.fail(
          FormatError::limit(fmt::format("layer groups nested deeper than {}", kMaxGroupNesting)));
    }
    CORVANTHEL_TRY(json::read_record(v, source, kRecordName<doc::Layer>, out, *this));
    out.id = load_.give_layer(out.id.value);
    return {};
  }

  // A malformed mesh is dropped; the rest of the layer loads. (A perspective is always finite:
  // the reader refuses numbers beyond the range of a double.)
  static void settle(doc::LayerContent::Smart& s) {
    if (s.warp && s.warp->mesh && !well_formed(*s.warp->mesh)) s.warp.reset();
  }

  SharedBytes blob(const std::string& ref) const {
    if (!load_.fetches()) return {};
    auto bytes = load_.fetch().blob(ref);
    if (!bytes) {
      load_.fail(std::move(bytes.error()));
      return {};
    }
    return std::move(*bytes);
  }

  doc::BlockKey key4(const std::string& text) const {
    if (!load_.fetches()) return {};
    auto key = convert::key4(text);
    if (!key) {
      load_.fail(std::move(key.error()));
      return {};
    }
    return *key;
  }

  // The surface a stored form names: "bad hex `{}`", "default pixel has wrong size for its
  // format", "duplicate tile ({}, {})" and the fetcher's errors.
  Surface surface(const SurfaceM& m) const {
    Surface out{m.format};
    if (!load_.fetches()) return out;
    auto made = resolve(m);
    if (!made) {
      load_.fail(std::move(made.error()));
      return out;
    }
    return std::move(*made);
  }

  corvanthel_base::Expected<Surface, FormatError> resolve(const SurfaceM& m) const {
    auto def = convert::unhex(m.default_pixel);
    if (!def) return std::unexpected(def.error());
    const std::size_t bpp = m.format.bytes_per_pixel();
    if (def->size() != bpp) {
      return std::unexpected(FormatError::corrupt("default pixel has wrong size for its format"));
    }
    Surface out = Surface::with_default_bytes(m.format, *def);
    // The tiles before the first repeated position are fetched together; a fetch error among
    // them comes first, as it would fetching one tile after another.
    std::set<std::pair<std::int32_t, std::int32_t>> seen;
    std::vector<store::TileRequest> requests;
    requests.reserve(m.tiles.size());
    const TileRef* repeated = nullptr;
    for (const TileRef& t : m.tiles) {
      if (!seen.emplace(t.tx, t.ty).second) {
        repeated = &t;
        break;
      }
      requests.push_back(store::TileRequest{t.hash, corvanthel_raster::kTilePixels * bpp});
    }
    auto tiles = load_.fetch().tiles(requests);
    if (!tiles) return std::unexpected(tiles.error());
    if (repeated != nullptr) {
      return std::unexpected(
          FormatError::corrupt(fmt::format("duplicate tile ({}, {})", repeated->tx, repeated->ty)));
    }
    for (std::size_t i = 0; i < tiles->size(); ++i) {
      out.set_tile(corvanthel_raster::TileCoord{m.tiles[i].tx, m.tiles[i].ty},
                   std::move((*tiles)[i]));
    }
    return out;
  }

  Load& load_;
};

FormatError json_error(json::Error error) {
  error.line = 0;
  error.column = 0;
  return FormatError::json(std::move(error));
}

// Reads an array of layer values of the parsed tree, each group's children taken out and read
// before the group, one level deeper.
json::Status read_layers(json::Value& layers, Load& load, std::vector<doc::Layer>& out) {
  const LoadForm form(load);
  if (!layers.is_array()) return form.read(layers, json::Source::Tree, out);
  std::vector<doc::Layer> list;
  list.reserve(layers.as_array().size());
  for (json::Value& element : layers.as_array()) {
    // The group then reads an empty list in place of its children.
    std::optional<std::vector<doc::Layer>> children;
    if (element.is_object()) {
      if (json::Value* content = element.as_object().find("content");
          content != nullptr && content->is_object()) {
        if (json::Value* kids = content->as_object().find("children");
            kids != nullptr && kids->is_array()) {
          json::Value taken = std::move(*kids);
          *kids = json::Array{};
          // The children of any other kind are read for their faults only, then dropped.
          const json::Value* kind = content->as_object().find("kind");
          const bool group =
              kind != nullptr && kind->is_string() && kind->as_string() == kContentKinds[1];
          Load aside = load.aside();
          Load& reading = group ? load : aside;
          std::vector<doc::Layer> read;
          ++reading.depth;
          auto status = read_layers(taken, reading, read);
          --reading.depth;
          CORVANTHEL_TRY(status);
          children = std::move(read);
        }
      }
    }
    doc::Layer layer = start<doc::Layer>();
    CORVANTHEL_TRY(form.read(element, json::Source::Tree, layer));
    if (children) {
      if (auto* group = layer.content.as_group()) group->children = std::move(*children);
    }
    list.push_back(std::move(layer));
  }
  out = std::move(list);
  return {};
}

}  // namespace

// ---- Load -----------------------------------------------------------------------------------

doc::LayerId Load::give_layer(std::uint64_t stored) {
  doc::LayerId id{stored};
  if (keep_ids_) {
    largest_ = std::max(largest_, stored);
  } else {
    id = doc::LayerId{doc::next_id()};
  }
  ids_.insert_or_assign(stored, id);
  return id;
}

std::optional<doc::LayerId> Load::given(std::uint64_t stored) const {
  if (auto it = ids_.find(stored); it != ids_.end()) return it->second;
  return std::nullopt;
}

doc::LayerId Load::layer_named(std::uint64_t stored) const {
  if (auto id = given(stored)) return *id;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  return doc::LayerId{~std::min(stored, kMax)};
}

doc::DocId Load::give_document(std::uint64_t stored) {
  if (!keep_ids_) return doc::DocId{doc::next_id()};
  largest_ = std::max(largest_, stored);
  return doc::DocId{stored};
}

Load Load::aside() const {
  Load out(fetch_, keep_ids_);
  out.aside_ = true;
  out.depth = depth;
  return out;
}

void Load::fail(FormatError error) {
  if (!error_) error_ = std::move(error);
}

// ---- The records ----------------------------------------------------------------------------

template <typename T>
void write_record(json::Writer& w, const T& v, convert::Sink& sink) {
  SaveForm(sink).write(w, v);
}

template <typename T>
json::Status read_record(const json::Value& v, json::Source source, Load& load, T& out) {
  return LoadForm(load).read(v, source, out);
}

template <typename T>
T initial() {
  return start<T>();
}

#define CORVANTHEL_MANIFEST_RECORD(T)                                                \
  template void write_record<T>(json::Writer&, const T&, convert::Sink&);            \
  template json::Status read_record<T>(const json::Value&, json::Source, Load&, T&); \
  template T initial<T>();
CORVANTHEL_MANIFEST_RECORD(doc::Layer)
CORVANTHEL_MANIFEST_RECORD(std::vector<doc::Layer>)
CORVANTHEL_MANIFEST_RECORD(doc::LayerContent)
CORVANTHEL_MANIFEST_RECORD(doc::SmartSource)
CORVANTHEL_MANIFEST_RECORD(doc::LayerMask)
CORVANTHEL_MANIFEST_RECORD(doc::effects::Effects)
CORVANTHEL_MANIFEST_RECORD(doc::AlphaChannel)
CORVANTHEL_MANIFEST_RECORD(std::vector<doc::AlphaChannel>)
CORVANTHEL_MANIFEST_RECORD(doc::FillCache)
CORVANTHEL_MANIFEST_RECORD(doc::Pattern)
CORVANTHEL_MANIFEST_RECORD(doc::VideoData)
CORVANTHEL_MANIFEST_RECORD(doc::comps::CompAppearance)
CORVANTHEL_MANIFEST_RECORD(doc::comps::CompLayerState)
CORVANTHEL_MANIFEST_RECORD(doc::comps::LayerComp)
CORVANTHEL_MANIFEST_RECORD(doc::vector::NamedPath)
CORVANTHEL_MANIFEST_RECORD(doc::Metadata)
CORVANTHEL_MANIFEST_RECORD(doc::Document)
CORVANTHEL_MANIFEST_RECORD(Manifest)
CORVANTHEL_MANIFEST_RECORD(Surface)
#undef CORVANTHEL_MANIFEST_RECORD

corvanthel_base::Expected<Manifest, FormatError> read_manifest(json::Value tree, Load& load) {
  json::Value layers = json::Array{};
  if (tree.is_object()) {
    if (json::Value* d = tree.as_object().find("document"); d != nullptr && d->is_object()) {
      if (json::Value* l = d->as_object().find("layers"); l != nullptr && l->is_array()) {
        layers = std::move(*l);
        *l = json::Array{};
      }
    }
  }
  // The layers come first: their references are the first converted, and the document draws
  // its fresh id after theirs.
  std::vector<doc::Layer> list;
  const json::Status layers_read = read_layers(layers, load, list);
  Manifest m = start<Manifest>();
  if (auto s = LoadForm(load).read(tree, json::Source::Tree, m); !s) {
    return std::unexpected(json_error(s.error()));
  }
  if (!layers_read) return std::unexpected(json_error(layers_read.error()));
  if (load.error()) return std::unexpected(*load.error());

  doc::Document& d = m.document;
  d.layers = std::move(list);
  // Comps and slices follow their layers to the ids given; a slice whose layer is gone follows
  // none.
  const auto follow = [&](doc::comps::LayerComp& comp) {
    for (doc::comps::CompLayerState& s : comp.states) s.layer = load.layer_named(s.layer.value);
  };
  for (doc::comps::LayerComp& comp : d.layer_comps) follow(comp);
  if (d.last_document_state) follow(*d.last_document_state);
  for (doc::slices::Slice& slice : d.slices.list) {
    if (!slice.layer) continue;
    if (auto id = load.given(slice.layer->value)) {
      slice.layer = *id;
    } else {
      slice.layer.reset();
      if (slice.origin == doc::slices::SliceOrigin::layer)
        slice.origin = doc::slices::SliceOrigin::user;
    }
  }
  return m;
}

}  // namespace corvanthel_format::manifest
