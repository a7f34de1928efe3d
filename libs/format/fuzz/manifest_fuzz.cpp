// Fuzz target for the manifest readers of plain values, fills, surfaces, channels, masks, layers,
// their contents, comps, the document and top records, blend settings, adjustments, layer styles,
// paths, vector masks, the clipping path, text styles, text runs, text shapes, artboards, live
// shapes, strokes, style sheets, colour tables, duotones, stack modes, warps, text paths and text
// warps. The first byte chooses the record and the reading path, the rest is JSON text. Any input
// either fails with a message, or reads to a record whose written text reads back, along both
// paths, to a record that is written as the same text again and compares equal. (The first read may
// hold a non-finite float, which is written as the nearest finite value; from the second read
// on, records compare equal.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_color/color_json.hpp"
#include "corvanthel_doc/adjust_json.hpp"
#include "corvanthel_doc/analysis_json.hpp"
#include "corvanthel_doc/comps_json.hpp"
#include "corvanthel_doc/document_json.hpp"
#include "corvanthel_doc/effects_json.hpp"
#include "corvanthel_doc/fill_json.hpp"
#include "corvanthel_doc/masks_json.hpp"
#include "corvanthel_doc/mode_json.hpp"
#include "corvanthel_doc/shape_json.hpp"
#include "corvanthel_doc/slices_json.hpp"
#include "corvanthel_doc/text_json.hpp"
#include "corvanthel_doc/text_path_json.hpp"
#include "corvanthel_doc/text_styles_json.hpp"
#include "corvanthel_doc/variables_json.hpp"
#include "corvanthel_doc/vector_json.hpp"
#include "corvanthel_doc/video_json.hpp"
#include "corvanthel_format/manifest/records.hpp"
#include "corvanthel_format/store.hpp"
#include "corvanthel_geom/geom_json.hpp"
#include "corvanthel_geom/warp_json.hpp"

namespace json = corvanthel_base::json;
namespace mf = corvanthel_format::manifest;
namespace store = corvanthel_format::store;
using corvanthel_format::FormatError;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <typename T>
T blank() {
  return T{};
}
template <>
corvanthel_doc::adjust::Adjustment blank<corvanthel_doc::adjust::Adjustment>() {
  return {corvanthel_doc::adjust::Adjustment::Invert{}};
}
template <>
corvanthel_doc::vector::LiveShape blank<corvanthel_doc::vector::LiveShape>() {
  return {corvanthel_doc::vector::LiveShape::Ellipse{}};
}
template <>
corvanthel_doc::variables::DataValue blank<corvanthel_doc::variables::DataValue>() {
  return {{}, corvanthel_doc::variables::Value{corvanthel_doc::variables::Value::visibility{}}};
}

template <typename T>
std::string written(const T& value) {
  std::string out;
  json::Writer w(out);
  write_json(w, value);
  return out;
}

template <typename T>
void round_trip(const json::Value& tree, json::Source source) {
  T first = blank<T>();
  if (!from_json(tree, source, first)) return;
  const std::string text = written(first);
  for (json::Source path : {json::Source::Tree, json::Source::Buffered}) {
    auto reparsed = json::parse(text);
    check(reparsed.has_value());
    T second = blank<T>();
    check(from_json(*reparsed, path, second).has_value());
    const std::string again = written(second);
    check(again == text);
    T third = blank<T>();
    check(from_json(json::parse(again).value(), path, third).has_value());
    check(third == second);
  }
}

// Bulk data named by its content: a blob by its bytes in hexadecimal, a tile by an FNV-1a hash
// of its bytes. A name never stored reads as a blob of the name's own bytes or as a tile of
// zero bytes, up to 64 MiB of tiles in all.
class MemoryStore final : public corvanthel_format::convert::Sink, public store::Fetch {
 public:
  std::string tile(const corvanthel_color::PixelFormat&, const store::SharedTile& tile) override {
    const auto& data = tile->data;
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : data) h = (h ^ b) * 0x100000001b3ull;
    const std::string name = "t" + std::to_string(h) + "-" + std::to_string(data.size());
    tiles_.insert_or_assign(name, store::Bytes(data.begin(), data.end()));
    return name;
  }
  std::string blob(const store::SharedBytes& bytes) override {
    const std::string name = "b" + corvanthel_format::convert::hex(*bytes);
    blobs_.insert_or_assign(name, bytes);
    return name;
  }
  corvanthel_base::Expected<store::Bytes, FormatError> tile(std::string_view hash,
                                                            std::size_t raw_len) override {
    if (auto it = tiles_.find(std::string(hash)); it != tiles_.end()) return it->second;
    made_ += raw_len;
    if (made_ > (std::size_t{64} << 20)) return std::unexpected(FormatError::corrupt("full"));
    return store::Bytes(raw_len, 0);
  }
  corvanthel_base::Expected<store::SharedBytes, FormatError> blob(std::string_view hash) override {
    if (auto it = blobs_.find(std::string(hash)); it != blobs_.end()) return it->second;
    return corvanthel_base::share_bytes(std::vector<std::uint8_t>(hash.begin(), hash.end()));
  }

 private:
  std::map<std::string, store::Bytes> tiles_;
  std::map<std::string, store::SharedBytes> blobs_;
  std::size_t made_ = 0;
};

template <typename T>
std::string written_m(const T& value, MemoryStore& memory) {
  std::string out;
  json::Writer w(out);
  mf::write_record(w, value, memory);
  return out;
}

// Reads along `source`: false when the text or a reference does not read.
template <typename T>
bool read_m(const json::Value& tree, json::Source source, MemoryStore& memory, T& out) {
  mf::Load load(memory, true);
  return mf::read_record(tree, source, load, out).has_value() && !load.error();
}

template <typename T>
void round_trip_m(const json::Value& tree, json::Source source) {
  MemoryStore memory;
  T first = mf::initial<T>();
  if (!read_m(tree, source, memory, first)) return;
  const std::string text = written_m(first, memory);
  for (json::Source path : {json::Source::Tree, json::Source::Buffered}) {
    auto reparsed = json::parse(text);
    check(reparsed.has_value());
    T second = mf::initial<T>();
    check(read_m(*reparsed, path, memory, second));
    const std::string again = written_m(second, memory);
    check(again == text);
    T third = mf::initial<T>();
    check(read_m(json::parse(again).value(), path, memory, third));
    check(third == second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The container refuses deeper manifests before reading any record.
  if (json::nesting_depth(text) > 367) return 0;
  auto tree = json::parse(text);
  if (!tree) return 0;
  const json::Source source = (selector & 0x80) ? json::Source::Buffered : json::Source::Tree;
  namespace fx = corvanthel_doc::effects;
  namespace vec = corvanthel_doc::vector;
  // Selectors 0x70 to 0x7F (with or without 0x80) choose the records of the document's
  // auxiliary data: slices, measurement, notes, variables and video.
  if ((selector & 0x7F) >= 0x70) {
    namespace an = corvanthel_doc::analysis;
    namespace va = corvanthel_doc::variables;
    switch (selector & 0x0F) {
      case 0: round_trip<corvanthel_doc::slices::Slices>(*tree, source); break;
      case 1: round_trip<corvanthel_doc::slices::Slice>(*tree, source); break;
      case 2: round_trip<an::Measurement>(*tree, source); break;
      case 3: round_trip<an::CountGroup>(*tree, source); break;
      case 4: round_trip<an::Ruler>(*tree, source); break;
      case 5: round_trip<std::vector<an::Note>>(*tree, source); break;
      case 6: round_trip<va::Variables>(*tree, source); break;
      case 7: round_trip<va::VariableDef>(*tree, source); break;
      case 8: round_trip<va::VarKind>(*tree, source); break;
      case 9: round_trip<va::DataSet>(*tree, source); break;
      case 10: round_trip<va::DataValue>(*tree, source); break;
      case 11: round_trip<corvanthel_doc::VideoSource>(*tree, source); break;
      case 12: round_trip<corvanthel_doc::Timeline>(*tree, source); break;
      case 13: round_trip<an::MeasurementScale>(*tree, source); break;
      default: round_trip<an::Note>(*tree, source); break;
    }
    return 0;
  }
  // Selectors 0x60 to 0x6F (with or without 0x80) choose the records of shapes, style sheets,
  // colour modes, warps and type on a path.
  if ((selector & 0x7F) >= 0x60) {
    namespace ts = corvanthel_doc::text_styles;
    namespace gw = corvanthel_geom::warp;
    switch (selector & 0x0F) {
      case 0: round_trip<vec::LiveShape>(*tree, source); break;
      case 1: round_trip<vec::ShapeStroke>(*tree, source); break;
      case 2: round_trip<vec::StrokeAlign>(*tree, source); break;
      case 3: round_trip<vec::LineCap>(*tree, source); break;
      case 4: round_trip<vec::LineJoin>(*tree, source); break;
      case 5: round_trip<ts::TextStyles>(*tree, source); break;
      case 6: round_trip<ts::CharacterStyleDef>(*tree, source); break;
      case 7: round_trip<ts::ParagraphStyleDef>(*tree, source); break;
      case 8: round_trip<corvanthel_doc::ColorTable>(*tree, source); break;
      case 9: round_trip<corvanthel_doc::mode::Duotone>(*tree, source); break;
      case 10: round_trip<corvanthel_doc::mode::DuotoneInk>(*tree, source); break;
      case 11: round_trip<corvanthel_doc::StackMode>(*tree, source); break;
      case 12: round_trip<gw::Warp>(*tree, source); break;
      case 13: round_trip<gw::BezierMesh>(*tree, source); break;
      case 14: round_trip<corvanthel_doc::text::TextPath>(*tree, source); break;
      default: round_trip<corvanthel_doc::text::TextWarp>(*tree, source); break;
    }
    return 0;
  }
  // Selectors 0x40 to 0x5F (with or without 0x80) choose the value records and the records of
  // surfaces, channels, layers, their contents, comps and the document.
  if ((selector & 0x7F) >= 0x40) {
    namespace doc = corvanthel_doc;
    switch (selector & 0x1F) {
      case 0: round_trip<corvanthel_color::PixelFormat>(*tree, source); break;
      case 1: round_trip<corvanthel_color::SampleType>(*tree, source); break;
      case 2: round_trip<corvanthel_color::ColorMode>(*tree, source); break;
      case 3: round_trip<corvanthel_doc::Locks>(*tree, source); break;
      case 4: round_trip<corvanthel_doc::LabelColor>(*tree, source); break;
      case 5: round_trip<corvanthel_doc::ColorIndicates>(*tree, source); break;
      case 6: round_trip<corvanthel_doc::Guides>(*tree, source); break;
      case 7: round_trip<corvanthel_doc::Fill>(*tree, source); break;
      case 8: round_trip<mf::TileRef>(*tree, source); break;
      case 9: round_trip<mf::SurfaceM>(*tree, source); break;
      case 10: round_trip_m<doc::AlphaChannel>(*tree, source); break;
      case 11: round_trip_m<doc::FillCache>(*tree, source); break;
      case 12: round_trip_m<doc::Pattern>(*tree, source); break;
      case 13: round_trip_m<doc::LayerMask>(*tree, source); break;
      case 14: round_trip_m<doc::VideoData>(*tree, source); break;
      case 15: round_trip_m<doc::Layer>(*tree, source); break;
      case 16: round_trip_m<doc::LayerContent>(*tree, source); break;
      case 17: round_trip_m<doc::SmartSource>(*tree, source); break;
      case 18: round_trip<corvanthel_doc::SmartFilter>(*tree, source); break;
      case 19: round_trip_m<doc::comps::CompAppearance>(*tree, source); break;
      case 20: round_trip_m<doc::comps::CompLayerState>(*tree, source); break;
      case 21: round_trip_m<doc::comps::LayerComp>(*tree, source); break;
      case 22: round_trip_m<doc::vector::NamedPath>(*tree, source); break;
      case 23: round_trip_m<doc::Metadata>(*tree, source); break;
      case 24: round_trip_m<doc::Document>(*tree, source); break;
      case 25: round_trip_m<mf::Manifest>(*tree, source); break;
      case 26: round_trip_m<std::vector<doc::Layer>>(*tree, source); break;
      case 27: round_trip<corvanthel_geom::Rect>(*tree, source); break;
      case 28: round_trip<corvanthel_geom::Size>(*tree, source); break;
      case 29: round_trip<corvanthel_geom::Point>(*tree, source); break;
      case 30: round_trip<corvanthel_geom::Affine>(*tree, source); break;
      default: round_trip_m<std::vector<doc::AlphaChannel>>(*tree, source); break;
    }
    return 0;
  }
  switch ((selector & 0x7F) % 32) {
    case 0: round_trip<corvanthel_doc::adjust::Adjustment>(*tree, source); break;
    case 1: round_trip_m<fx::Effects>(*tree, source); break;
    case 2: round_trip<fx::Effect>(*tree, source); break;
    case 3: round_trip<corvanthel_doc::BlendIf>(*tree, source); break;
    case 4: round_trip<corvanthel_doc::Knockout>(*tree, source); break;
    case 5: round_trip<corvanthel_color::blend::BlendMode>(*tree, source); break;
    case 6: round_trip<corvanthel_color::Color>(*tree, source); break;
    case 7: round_trip<fx::GlobalLight>(*tree, source); break;
    case 8: round_trip<fx::Gradient>(*tree, source); break;
    case 9: round_trip<fx::FxPaint>(*tree, source); break;
    case 10: round_trip<fx::Contour>(*tree, source); break;
    case 11: round_trip<fx::Bevel>(*tree, source); break;
    case 12: round_trip<fx::Glow>(*tree, source); break;
    case 13: round_trip<fx::Shadow>(*tree, source); break;
    case 14: round_trip<corvanthel_doc::adjust::LevelsChannel>(*tree, source); break;
    case 15: round_trip<fx::FxCommon>(*tree, source); break;
    case 16: round_trip<vec::Path>(*tree, source); break;
    case 17: round_trip<vec::Subpath>(*tree, source); break;
    case 18: round_trip<vec::Knot>(*tree, source); break;
    case 19: round_trip<vec::VectorMask>(*tree, source); break;
    case 20: round_trip<vec::ClippingPath>(*tree, source); break;
    case 21: round_trip<vec::PathOp>(*tree, source); break;
    case 22: round_trip<vec::FillRule>(*tree, source); break;
    case 23: round_trip<corvanthel_doc::text::CharStyle>(*tree, source); break;
    case 24: round_trip<corvanthel_doc::text::ParagraphStyle>(*tree, source); break;
    case 25: round_trip<corvanthel_doc::text::TextRun>(*tree, source); break;
    case 26: round_trip<corvanthel_doc::text::ParagraphRun>(*tree, source); break;
    case 27: round_trip<corvanthel_doc::text::TextShape>(*tree, source); break;
    case 28: round_trip<corvanthel_doc::text::Orientation>(*tree, source); break;
    case 29: round_trip<corvanthel_doc::text::AntiAlias>(*tree, source); break;
    case 30: round_trip<corvanthel_doc::comps::ArtboardBackground>(*tree, source); break;
    default: round_trip<corvanthel_doc::comps::Artboard>(*tree, source); break;
  }
  return 0;
}
