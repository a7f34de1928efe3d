// A parsed PSD or PSB file as a document: colour mode and depth, the image resources and global
// blocks (kept for writing back where the document does not interpret them), the merged image
// with its alpha channels, and the layered, flattened or multichannel import.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "annotations_map.hpp"
#include "channel_map.hpp"
#include "comps_map.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_io/pattern_map.hpp"
#include "corvanthel_io/pixels.hpp"
#include "corvanthel_io/vector_map.hpp"
#include "corvanthel_text/psd.hpp"
#include "psd_import.hpp"
#include "psd_import/ctx.hpp"
#include "psd_import/merged.hpp"
#include "slices_map.hpp"
#include "text_styles_map.hpp"

namespace corvanthel_io::psd_import {
namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;
using corvanthel_doc::AlphaChannel;
using corvanthel_doc::Document;
using PsdMode = psd::ColorMode;

// Reads four bytes, highest first, without a bounds check: the caller makes sure that at + 4 does
// not pass the end.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
// The two-byte counterpart, also unchecked: the bytes 1 and 44 give 300.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

std::string lossy(std::span<const std::uint8_t> b) {
  return corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// A mode code that is not known falls to RGB; mode_notices tells the user so.
ColorMode doc_mode(PsdMode m) {
  switch (m.kind) {
    case PsdMode::Bitmap: return ColorMode::Bitmap;
    case PsdMode::Grayscale: return ColorMode::Grayscale;
    case PsdMode::Indexed: return ColorMode::Indexed;
    case PsdMode::Cmyk: return ColorMode::Cmyk;
    case PsdMode::Multichannel: return ColorMode::Multichannel;
    case PsdMode::Duotone: return ColorMode::Duotone;
    case PsdMode::Lab: return ColorMode::Lab;
    default: return ColorMode::Rgb;
  }
}

// The mode in which layers are held: one-bit and duotone images become grey, indexed and
// multichannel ones RGB, and the rest keep their own mode.
ColorMode working_mode(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    case ColorMode::Indexed:
    case ColorMode::Multichannel: return ColorMode::Rgb;
    default: return m;
  }
}

// Expects a result of working_mode, not the file's mode. Alpha is not counted; alpha_channels adds
// it when looking for the first extra plane.
std::size_t channels_of(ColorMode working) {
  return working == ColorMode::Grayscale ? 1 : working == ColorMode::Cmyk ? 4 : 3;
}

std::string file_mode_name(PsdMode m) {
  switch (m.kind) {
    case PsdMode::Bitmap: return "Bitmap";
    case PsdMode::Grayscale: return "Grayscale";
    case PsdMode::Indexed: return "Indexed";
    case PsdMode::Rgb: return "Rgb";
    case PsdMode::Cmyk: return "Cmyk";
    case PsdMode::Multichannel: return "Multichannel";
    case PsdMode::Duotone: return "Duotone";
    case PsdMode::Lab: return "Lab";
    default: return fmt::format("Unknown({})", m.code);
  }
}

std::string color_mode_name(ColorMode m) {
  static constexpr std::array<std::string_view, 8> names = {
      "Bitmap", "Grayscale", "Indexed", "Rgb", "Cmyk", "Lab", "Multichannel", "Duotone"};
  // The table must follow the order of the ColorMode values; the remainder keeps the index inside
  // it for any value.
  return std::string(names[static_cast<std::size_t>(m) % 8]);
}

// Builds the resolution resource as read_resources compares it: the value in 16.16 fixed point,
// then two units of 1, once for each direction. 72 dpi becomes 4718592, so each half is 0, 72, 0,
// 0, 0, 1, 0, 1.
std::array<std::uint8_t, 16> resolution_bytes(float dpi) {
  const double scaled = std::round(static_cast<double>(dpi) * 65536.0);
  // Written as a negated comparison so that NaN also ends as 0; converting NaN or a value out of
  // range to an integer would be undefined.
  const std::uint32_t v = !(scaled > 0)            ? 0
                          : scaled >= 4294967295.0 ? 4294967295u
                                                   : static_cast<std::uint32_t>(scaled);
  std::array<std::uint8_t, 16> out{};
  for (std::size_t half = 0; half < 2; ++half) {
    for (std::size_t i = 0; i < 4; ++i)
      out[half * 8 + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    out[half * 8 + 4] = 0;
    out[half * 8 + 5] = 1;
    out[half * 8 + 6] = 0;
    out[half * 8 + 7] = 1;
  }
  return out;
}

// Ids whose raw bytes do not go into the document's kept resources. This is just the starting
// value in read_resources, where single cases decide otherwise, and the conversion still reads
// several of these ids straight from the file.
bool is_not_kept(std::uint16_t id) {
  static constexpr std::array<std::uint16_t, 14> ids = {1006, 1007, 1022, 1024, 1026, 1033, 1036,
                                                        1045, 1046, 1047, 1057, 1069, 1072, 1077};
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Gives the first resource with the id, or null; the pointer leads into the parsed file and holds
// as long as that does.
const psd::ImageResource* resource(const psd::PsdFile& f, std::uint16_t id) {
  for (const auto& r : f.resources)
    if (r.id == id) return &r;
  return nullptr;
}

// The names of the extra channels: resource 1045, or in a file without it the older Pascal
// strings of resource 1006 (UTF-8 when they are valid UTF-8, else Latin-1), as other writers
// keep them only there.
std::vector<std::string> channel_names(const psd::PsdFile& f) {
  if (const auto* r = resource(f, 1045)) return psd::unicode_names(r->data);
  std::vector<std::string> names;
  const auto* old = resource(f, 1006);
  if (!old) return names;
  const std::span<const std::uint8_t> data(old->data);
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t n = data[at];
    // A length byte that reaches past the end stops the reading, and the names found so far stay.
    // With 3 bytes left and a length of 5, 6 is more than 3. The subtraction cannot wrap, since at
    // is below the size here.
    if (n + 1 > data.size() - at) break;
    const auto text = data.subspan(at + 1, n);
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    if (corvanthel_base::is_valid_utf8(view)) {
      names.emplace_back(view);
    } else {
      std::string latin1;
      // Latin-1 byte values equal their Unicode code points, so each byte can be appended as one:
      // 0xE9 becomes the two UTF-8 bytes of é.
      for (const std::uint8_t c : text) corvanthel_base::append_utf8(latin1, c);
      names.push_back(std::move(latin1));
    }
    at += n + 1;
  }
  return names;
}

// Gives the channel a red overlay at half strength that marks masked areas; display_info may
// replace these settings once all channels stand in their list.
AlphaChannel new_channel(std::string name, Surface surface) {
  return AlphaChannel{std::move(name),
                      std::move(surface),
                      std::nullopt,
                      corvanthel_color::Color{ColorMode::Rgb, {1, 0, 0, 0}, 1},
                      0.5f,
                      corvanthel_doc::ColorIndicates::MaskedAreas};
}

// A grey channel surface of the canvas from one merged plane, written band by band.
Surface channel_surface(const Ctx& ctx, std::span<const std::uint8_t> plane, bool coverage) {
  Surface s(ctx.channel_format);
  const std::size_t bps = pixels::bytes_per_sample(ctx.channel_format.sample);
  const std::size_t row = static_cast<std::size_t>(ctx.width) * bps;
  // Working in bands keeps the temporary buffers at the size of a few rows rather than the whole
  // canvas. The plane must hold height times row bytes; the callers check that it exists before
  // asking for it.
  for (std::uint32_t y0 = 0; y0 < ctx.height; y0 += kBand) {
    const std::uint32_t y1 = std::min<std::uint32_t>(ctx.height, y0 + kBand);
    const auto band = plane.subspan(y0 * row, (y1 - y0) * row);
    const corvanthel_raster::Rect rect{0, static_cast<std::int32_t>(y0),
                                       static_cast<std::int32_t>(ctx.width),
                                       static_cast<std::int32_t>(y1)};
    const std::size_t n = static_cast<std::size_t>(ctx.width) * (y1 - y0);
    // A coverage plane is stored the other way round, so it is turned to 1 - x: the 8-bit value 51
    // is 0.2 and becomes 0.8, and 255 becomes 0.
    if (coverage) {
      std::vector<float> v(n);
      for (std::size_t i = 0; i < n; ++i) {
        float x = 0;
        if (bps == 1) {
          x = static_cast<float>(band[i]) / 255.0f;
        } else if (bps == 2) {
          x = static_cast<float>(be16(band, 2 * i)) / 65535.0f;
        } else {
          // A 32-bit sample is a big-endian float: the bits are put together as an integer first
          // and then copied, as reading the bytes in place would depend on the machine's byte
          // order.
          const std::uint32_t bits = be32(band, 4 * i);
          std::memcpy(&x, &bits, 4);
        }
        v[i] = 1.0f - x;
      }
      s.write_region(rect, v);
    } else {
      const std::array<pixels::Plane, 1> planes = {pixels::Plane(band)};
      const std::array<std::vector<std::uint8_t>, 1> fallbacks = {
          std::vector<std::uint8_t>(bps, 0)};
      s.write_interleaved(
          rect, pixels::interleave(planes, fallbacks, n, ctx.channel_format.sample, {false}));
    }
  }
  s.prune();
  return s;
}

// Gives 0 when the file has no layers or none with an id, so that any larger id seed counts as
// above it.
std::size_t max_layer_id(const psd::PsdFile& f) {
  if (!f.layer_info) return 0;
  std::uint32_t best = 0;
  for (const auto& r : f.layer_info->records)
    if (auto id = r.layer_id()) best = std::max(best, *id);
  return best;
}

// Frees a layer tree list by list: a file may nest its groups thousands deep, deeper than the
// recursive destruction of the nodes can go on a small stack.
void dismantle(std::vector<psd::LayerNode> nodes) {
  std::vector<std::vector<psd::LayerNode>> pending;
  pending.push_back(std::move(nodes));
  while (!pending.empty()) {
    // The list is taken out before its nodes are visited, because the push below may move the
    // elements of pending.
    std::vector<psd::LayerNode> list = std::move(pending.back());
    pending.pop_back();
    // Once the children are moved out, the nodes of this list have nothing nested left, and
    // destroying the list goes one level deep.
    for (auto& node : list)
      if (auto* g = std::get_if<psd::LayerNode::Group>(&node.value))
        pending.push_back(std::move(g->children));
  }
}

}  // namespace

// One-bit files, and bitmap, indexed and multichannel modes, do not open with layers. An unknown
// mode counts as RGB here and so does open with them.
bool imports_layers(const psd::PsdFile& f) {
  const ColorMode mode = doc_mode(f.header.color_mode);
  return f.header.depth != 1 && mode != ColorMode::Bitmap && mode != ColorMode::Indexed &&
         mode != ColorMode::Multichannel;
}

// Records run from the lowest up, so a group's bounding divider comes before its contents and the
// group's own record after them. Two dividers followed by two group records give a nesting of 2.
std::size_t group_nesting(const psd::PsdFile& f) {
  if (!f.layer_info) return 0;
  std::size_t depth = 0, most = 0;
  for (const auto& r : f.layer_info->records) {
    const auto d = r.section_divider();
    const auto kind = d ? d->kind.kind : psd::SectionKind::AnyOther;
    if (kind == psd::SectionKind::BoundingDivider) {
      most = std::max(most, ++depth);
    } else if (kind == psd::SectionKind::OpenGroup || kind == psd::SectionKind::ClosedGroup) {
      // A group record without a divider before it must not take the unsigned depth below 0, which
      // would wrap to a huge value.
      if (depth > 0) --depth;
    }
  }
  return most;
}

// With stored ids 0, 5, 3, the transparency first and n = 5, the result is 0, 5, 3, 6, 7. With
// nothing stored and n = 3 it is 0, 1, 2, and with n = 0 it is empty.
std::vector<std::uint8_t> alpha_ids_resource(std::optional<std::span<const std::uint8_t>> stored,
                                             bool transparency_first, std::size_t n) {
  std::vector<std::uint32_t> ids;
  // Bytes after the last whole group of four are ignored.
  if (stored)
    for (std::size_t at = 0; at + 4 <= stored->size(); at += 4) ids.push_back(be32(*stored, at));
  std::vector<std::uint32_t> out;
  if (ids.size() == n) {
    out = ids;
  } else {
    std::uint32_t max = ids.empty() ? 0 : *std::max_element(ids.begin(), ids.end());
    if (transparency_first && n > 0) out.push_back(0);
    std::size_t next = 0;
    while (out.size() < n) {
      while (next < ids.size() && ids[next] == 0) ++next;
      if (next < ids.size()) {
        out.push_back(ids[next++]);
      } else {
        // At the largest 32-bit value the id stays there, since going on would wrap to 0, the id
        // put first for the transparency.
        max = max == 4294967295u ? max : max + 1;
        out.push_back(max);
      }
    }
  }
  std::vector<std::uint8_t> bytes;
  for (auto v : out)
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
  return bytes;
}

namespace {

// One-bit and indexed files are held in 8 bits whatever else the header says, as is any depth
// other than 16 or 32.
SampleType sample_of(const psd::Header& header, ColorMode mode) {
  return header.depth == 1 || mode == ColorMode::Indexed ? SampleType::U8
         : header.depth == 16                            ? SampleType::U16
         : header.depth == 32                            ? SampleType::F32
                                                         : SampleType::U8;
}

// Returns a list instead of calling warn, because it supplies the first notices while the context
// is still being built.
std::vector<std::string> mode_notices(const psd::Header& header) {
  std::vector<std::string> notices;
  if (header.color_mode.kind == PsdMode::Unknown)
    notices.push_back(
        fmt::format("unknown color mode {}; importing as RGB", header.color_mode.code));
  return notices;
}

// One file's conversion into a document, in the steps `psd_to_document_with` runs in order. The
// steps that ask the cancel query give whether the job goes on.
struct Conversion {
  Conversion(const psd::PsdFile& f, const ImportHooks& hooks) : f(f), hooks(hooks) {}

  const psd::PsdFile& f;
  const ImportHooks& hooks;
  // The members below are initialised in the order they are declared: sample and work need mode,
  // doc needs mode and sample, and ctx needs doc for its resolution. Moving one above what it
  // reads would use an uninitialised value.
  const ColorMode mode = doc_mode(f.header.color_mode);
  const SampleType sample = sample_of(f.header, mode);
  const bool layered = imports_layers(f);
  // Excludes layered, as imports_layers refuses this mode. A one-bit multichannel file is neither
  // of the two and takes the flattened way.
  const bool multichannel = mode == ColorMode::Multichannel && f.header.depth != 1;
  const ColorMode work = working_mode(mode);
  // A count above 0 implies that layer_info is present, which layered_layers relies on when it
  // takes the first record.
  const std::size_t records = f.layer_info ? f.layer_info->records.size() : 0;
  const bool has_alpha = f.merged_has_alpha();
  Document doc{"Untitled", f.header.width, f.header.height, mode, sample};
  Ctx ctx{mode_notices(f.header),
          {},
          std::nullopt,
          f,
          {},
          hooks,
          channels_of(work),
          doc.resolution_dpi,
          corvanthel_color::PixelFormat{work, sample, true},
          corvanthel_color::PixelFormat{ColorMode::Grayscale, sample, false},
          work == ColorMode::Cmyk,
          f.header.width,
          f.header.height,
          std::nullopt,
          {},
          {}};
  // Stays empty when the layers carry everything or the image cannot be decoded, so the later
  // steps test it before use.
  std::optional<Merged> merged;

  void read_resources();
  void read_global_blocks();
  [[nodiscard]] bool read_filter_masks();
  // The merged image, when the layers do not carry everything.
  [[nodiscard]] bool read_merged();
  void read_duotone();
  void multichannel_channels();
  [[nodiscard]] bool layered_layers();
  void flattened();
  // Alpha channels beside the merged image of a layered file.
  void alpha_channels();
  // Comps, slices and text style sheets, read from what the document holds by now.
  void document_extras();
  void display_info(std::span<AlphaChannel> channels, std::size_t skip) const;
};

// Puts each resource into the document field that stands for it, and keeps the raw bytes when keep
// is still true at the end. It must run first: the later steps read the resolution and the kept
// resources from the document.
void Conversion::read_resources() {
  // The fill rules of the saved paths, by the index of their resources (2000 ..).
  std::vector<corvanthel_doc::vector::FillRule> path_rules;
  // A pass of its own, because the fill rules may come after the paths in the file, while the loop
  // below needs them as it meets each path.
  for (const auto& r : f.resources)
    if (r.id == vector_map::kPathFillRulesId)
      if (auto rules = vector_map::path_fill_rules_from_resource(r.data)) {
        path_rules = std::move(*rules);
        break;
      }
  for (const auto& r : f.resources) {
    bool keep = !is_not_kept(r.id);
    const std::span<const std::uint8_t> data(r.data);
    switch (r.id) {
      case 1005: {
        keep = false;
        auto info = psd::ResolutionInfo::from_bytes(data);
        if (!info) break;
        const double dpi =
            static_cast<double>(info->h_res) / 65536.0 * (info->h_res_unit == 2 ? 2.54 : 1.0);
        doc.resolution_dpi = static_cast<float>(dpi);
        // The raw resource is kept just when writing the resolution anew would give other bytes,
        // for example when the vertical value differs from the horizontal one or another unit is
        // set.
        const auto written = resolution_bytes(doc.resolution_dpi);
        keep = !std::equal(written.begin(), written.end(), data.begin(), data.end());
        break;
      }
      case 1032: {
        keep = false;
        if (data.size() < 16) break;
        const std::uint32_t count = be32(data, 12);
        // The stored count is not relied on: entries of 5 bytes follow a header of 16, so 27 bytes
        // hold at most (27 - 16) / 5 = 2 guides, even if the count says 1000.
        const std::size_t entries = std::min<std::size_t>(count, (data.size() - 16) / 5);
        for (std::size_t i = 0; i < entries; ++i) {
          // Positions are signed and in 1/32 of a pixel, so 320 is 10 and a guide may lie at a
          // negative place. The fifth byte tells the direction: 1 is horizontal, anything else
          // vertical.
          const float pos =
              static_cast<float>(static_cast<std::int32_t>(be32(data, 16 + 5 * i))) / 32.0f;
          (data[16 + 5 * i + 4] == 1 ? doc.guides.horizontal : doc.guides.vertical).push_back(pos);
        }
        break;
      }
      case 1037:
      case 1049:
        keep = false;
        // Shorter data leaves the document's default light value as it is.
        if (data.size() >= 4)
          (r.id == 1037 ? doc.global_light.angle : doc.global_light.altitude) =
              static_cast<float>(static_cast<std::int32_t>(be32(data, 0)));
        break;
      case 1039:
        keep = false;
        doc.icc_profile = corvanthel_doc::share_bytes(r.data);
        break;
      case 1058:
        keep = false;
        doc.metadata.exif = corvanthel_doc::share_bytes(r.data);
        break;
      case 1060:
        keep = false;
        doc.metadata.xmp = lossy(data);
        break;
      case 1025:
        keep = false;
        doc.work_path = vector_map::path_from_resource(data, f.header.width, f.header.height);
        break;
      case 2999: {
        std::string name;
        // The first byte is the length of the name, and it must be below the size for the name to
        // fit; otherwise the name stays empty. keep is not cleared, so the raw resource stays
        // beside the clipping path.
        if (!data.empty() && data[0] < data.size()) name = lossy(data.subspan(1, data[0]));
        doc.clipping_path = corvanthel_doc::vector::ClippingPath{std::move(name), 0.0f};
        break;
      }
      case 1044: {
        const std::uint32_t seed = data.size() >= 4 ? be32(data, 0) : 0;
        // A seed of 40 with a highest layer id of 37 is kept, because it cannot be told from the
        // layers; a seed of 37 or less says nothing that they do not.
        keep = seed > max_layer_id(f);
        break;
      }
      case 1053: {
        const auto* names = resource(f, 1045);
        // The comparison is with the ids that would be made up from nothing, such as 0, 1, 2 for
        // three names with transparency. Just a list that differs from them has to be kept.
        const auto want = alpha_ids_resource(std::nullopt, f.merged_has_alpha(),
                                             names ? psd::unicode_names(names->data).size() : 0);
        keep = !std::equal(want.begin(), want.end(), data.begin(), data.end());
        break;
      }
      case vector_map::kPathFillRulesId:
        // Ours is written afresh from the saved paths; another program's is kept.
        if (vector_map::path_fill_rules_from_resource(data)) keep = false;
        break;
      default:
        if (r.id >= 2000 && r.id <= 2997) {
          if (auto path = vector_map::path_from_resource(data, f.header.width, f.header.height)) {
            // The rules go by the distance from 2000, so path 2003 takes rule 3. A path beyond the
            // list keeps the rule it was read with, and one that cannot be read stays as a raw
            // resource.
            if (const std::size_t i = r.id - 2000u; i < path_rules.size())
              path->fill_rule = path_rules[i];
            doc.paths.push_back(
                {lossy(r.name), std::move(*path), corvanthel_doc::share_bytes(r.data)});
            keep = false;
          }
        }
        break;
    }
    if (keep)
      doc.metadata.psd_resources.push_back(
          {r.id, lossy(r.name), corvanthel_doc::share_bytes(r.data)});
  }
  // The context took its resolution from the document when it was built, before resource 1005 was
  // read, so it has to be set again before the layers are converted.
  ctx.resolution = doc.resolution_dpi;
}

// Runs after read_resources, since it looks for the measurement scale among the kept resources.
// All the blocks are kept raw, also those interpreted here, and they are stored first because the
// patterns are read from the document.
void Conversion::read_global_blocks() {
  for (const auto& b : f.global_blocks)
    doc.metadata.psd_global_blocks.push_back(
        {b.signature, b.key, corvanthel_doc::share_bytes(b.data)});
  doc.patterns = pattern_map::from_global_blocks(doc);
  bool anno_unread = false;
  for (const auto& b : doc.metadata.psd_global_blocks)
    if (b.key == psd::key_of("Anno")) {
      // The first such block decides. Its notes move into the document, while entries of other
      // kinds stay in the raw block alone.
      if (auto entries = annotations_map::parse_entries(*b.data)) {
        for (auto& e : *entries)
          if (auto* n = std::get_if<corvanthel_doc::analysis::Note>(&e))
            doc.notes.push_back(std::move(*n));
      } else {
        anno_unread = true;
      }
      break;
    }
  for (const auto& r : doc.metadata.psd_resources)
    if (r.id == 1074) {
      if (auto scale = annotations_map::scale_from_resource(*r.data))
        doc.measurement.scale = *scale;
      break;
    }
  for (const auto& b : f.global_blocks)
    if (b.key == psd::key_of("Txt2")) {
      ctx.txt2 = corvanthel_text::psd::parse_txt2(b.data);
      break;
    }
  if (anno_unread)
    ctx.warn(
        "the notes (Anno block) could not be read; they are kept unchanged on PSD save unless a "
        "note is added");
}

// Collects the items of all readable mask blocks in the context before the layers are built. A
// block that cannot be parsed costs a notice and is passed over; false means that the job was
// cancelled, not that something failed.
bool Conversion::read_filter_masks() {
  for (const auto& b : f.global_blocks) {
    if (b.key != psd::key_of("FXid") && b.key != psd::key_of("FEid")) continue;
    if (hooks.cancel()) return false;
    auto parsed = psd::FilterEffects::parse(b.data);
    if (!parsed) {
      ctx.warn(fmt::format("smart filter masks ({}) could not be read: {}",
                           std::string_view(reinterpret_cast<const char*>(b.key.data()), 4),
                           psd::to_string(parsed.error())));
      continue;
    }
    for (auto& item : parsed->items) ctx.fx_items.push_back(std::move(item));
  }
  return !hooks.cancel();
}

bool Conversion::read_merged() {
  // An RGB file with transparency and 4 channels has 3 + 1 >= 4, so its merged image adds nothing
  // and is not decoded. A fifth channel is an alpha channel stored just there, and then the
  // decoding goes on.
  if (layered && records > 0 && ctx.color_channels + (has_alpha ? 1 : 0) >= f.header.channels) {
    // The layers carry everything; a merged image kept although damaged is only reported.
    if (f.image_data.damage)
      ctx.warn(fmt::format("merged image could not be decoded: {}",
                           psd::to_string(*f.image_data.damage)));
    return true;
  }
  const psd::PlaneLayout layout{f.header.channels, f.header.width, f.header.height, f.header.depth,
                                f.header.psb};
  auto planes = psd::decode_planes(f.image_data.compression, f.image_data.data, layout);
  if (hooks.cancel()) return false;
  hooks.progress(0.1f);
  if (planes) {
    // One-bit rows are packed and rounded up to whole bytes, so 10 pixels take (10 + 7) / 8 = 2
    // bytes. At 16 bits the same row takes 10 * 2 = 20. The 64-bit type keeps the product with the
    // height from overflowing 32 bits.
    const std::uint64_t row = f.header.depth == 1
                                  ? (std::uint64_t{f.header.width} + 7) / 8
                                  : std::uint64_t{f.header.width} * std::max(1, f.header.depth / 8);
    merged = Merged{std::move(*planes), static_cast<std::size_t>(row * f.header.height)};
  } else {
    // A failure is reported and the import goes on, with merged left empty; just a cancelled job
    // gives false.
    ctx.warn(fmt::format("merged image could not be decoded: {}", psd::to_string(planes.error())));
  }
  return true;
}

void Conversion::read_duotone() {
  // The ink data is kept as raw bytes beside a single black ink with a straight curve, and the
  // notice says that the inks themselves are not read.
  if (mode != ColorMode::Duotone || f.color_mode_data.empty()) return;
  corvanthel_doc::mode::Duotone duo;
  duo.inks.push_back({"Black", {0, 0, 0}, {{0.0f, 0.0f}, {1.0f, 1.0f}}});
  duo.psd_raw = f.color_mode_data;
  doc.duotone = std::move(duo);
  ctx.warn("duotone inks are not interpreted (shown as grayscale)");
}

// Resource 1077 wins over the older 1007, and the flag tells the reader which of the two layouts
// it gets. skip is the number of leading entries that belong to no channel of the list.
void Conversion::display_info(std::span<AlphaChannel> channels, std::size_t skip) const {
  if (const auto* r = resource(f, 1077))
    channel_map::apply_display_info(r->data, true, skip, channels);
  else if (const auto* old = resource(f, 1007))
    channel_map::apply_display_info(old->data, false, skip, channels);
}

void Conversion::multichannel_channels() {
  if (merged) {
    const auto names = channel_names(f);
    for (std::size_t i = 0; i < f.header.channels; ++i) {
      // The header may promise more channels than were decoded. The first missing one is reported
      // and ends the loop, as those after it are missing too.
      if (i >= merged->count()) {
        ctx.warn(fmt::format("multichannel: channel {} is missing", i + 1));
        break;
      }
      auto ch = new_channel(
          i < names.size() && !names[i].empty() ? names[i] : fmt::format("Channel {}", i + 1),
          channel_surface(ctx, merged->plane(i), true));
      ch.spot = std::pair{corvanthel_color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}, 0.0f};
      doc.channels.push_back(std::move(ch));
    }
    // Comes after the loop, because the display settings are matched to the finished list by
    // position.
    display_info(doc.channels, 0);
  }
  if (records > 0)
    ctx.warn(fmt::format(
        "Multichannel documents have no layers: {} layer records were not imported", records));
}

// The decoding plan must stand before build, which asks for the layers' pixels on its way. The
// tree is needed until the link groups are set, and both ways out hand it to dismantle, as its
// nesting may be too deep for a plain destructor.
bool Conversion::layered_layers() {
  auto tree = f.layer_tree();
  bool cancelled = false;
  ctx.plan_ahead(tree, 0);
  doc.layers = ctx.build(tree, 0, cancelled);
  if (cancelled) {
    dismantle(std::move(tree));
    return false;
  }
  if (records > 0 && !doc.layers.empty()) {
    // The first record is the lowest layer. If it has channels and none with a negative id, it
    // carries neither transparency nor a mask, so it is made the locked background, provided that
    // it became an unclipped raster layer. When the lowest item is a group, the first record is
    // its divider and the raster test fails.
    const auto& first = f.layer_info->records.front();
    const bool plain =
        !first.channels.empty() && std::none_of(first.channels.begin(), first.channels.end(),
                                                [](const auto& c) { return c.id < 0; });
    if (plain && doc.layers.front().content.as_raster() && !doc.layers.front().clipped)
      lock_background(doc.layers.mut_front());
  }
  if (const auto* r = resource(f, 1026))
    if (auto p = r->parsed(); p && *p)
      if (const auto* groups = std::get_if<psd::ResourceData::LayerGroups>(&(*p)->value))
        apply_link_groups(tree, doc.layers, groups->ids, 0);
  dismantle(std::move(tree));
  // A file that gave no layers still shows its merged image, as one background layer, if that
  // image could be decoded.
  if (doc.layers.empty() && merged) merged_background(ctx, doc, *merged);
  return true;
}

void Conversion::flattened() {
  if (records > 0)
    ctx.warn(fmt::format("{} documents are imported flattened: {} layer records were not imported",
                         file_mode_name(f.header.color_mode), records));
  else
    ctx.warn(fmt::format("{} {}-bit document converted to {} 8-bit for editing",
                         file_mode_name(f.header.color_mode), f.header.depth,
                         color_mode_name(work)));
  // The table holds 256 reds, then 256 greens, then 256 blues, 768 bytes in all: colour 2 is made
  // of bytes 2, 258 and 514. Shorter data is not read as a table.
  if (mode == ColorMode::Indexed && f.color_mode_data.size() >= 768) {
    std::size_t entries = 256;
    // The stored number of used colours is limited to 1 to 256, so 0 becomes 1 and 300 becomes
    // 256; a larger number would read past the planes.
    if (const auto* r = resource(f, 1046); r && r->data.size() >= 2)
      entries = std::clamp<std::size_t>(be16(r->data, 0), 1, 256);
    corvanthel_doc::ColorTable table;
    for (std::size_t i = 0; i < entries; ++i)
      table.colors.push_back(
          {f.color_mode_data[i], f.color_mode_data[256 + i], f.color_mode_data[512 + i]});
    if (const auto* r = resource(f, 1047); r && r->data.size() >= 2) {
      const std::uint16_t v = be16(r->data, 0);
      // An index outside the used colours means that none is transparent.
      if (v < entries) table.transparent = static_cast<std::uint8_t>(v & 0xFF);
    }
    doc.color_table = std::move(table);
  } else if (!f.color_mode_data.empty() && mode != ColorMode::Duotone) {
    ctx.warn("color mode data is not preserved");
  }
  flattened_layer(ctx, doc, merged);
}

void Conversion::alpha_channels() {
  // Without a decoded merged image there are no extra planes to read, and the multichannel and
  // flattened ways do not use this step.
  if (!layered || !merged) return;
  auto names = channel_names(f);
  std::size_t skip = 0;
  // This name stands for the merged transparency, which is no alpha channel. Dropping it lines the
  // names up with the planes below, and skip does the same for the display settings.
  if (has_alpha && !names.empty() && names.front() == "Transparency") {
    names.erase(names.begin());
    skip = 1;
  }
  // The extra planes follow the colours and the transparency: in RGB with transparency the first
  // is plane 4, which gets the first name or else Alpha 1.
  const std::size_t first = ctx.color_channels + (has_alpha ? 1 : 0);
  for (std::size_t i = first, k = 1; i < f.header.channels; ++i, ++k) {
    if (i >= merged->count()) break;
    doc.channels.push_back(
        new_channel(k <= names.size() ? names[k - 1] : fmt::format("Alpha {}", k),
                    channel_surface(ctx, merged->plane(i), false)));
  }
  display_info(doc.channels, skip);
  if (const auto* r = resource(f, 1022); r && r->data.size() >= 2) {
    // The resource counts all planes of the file, so 4 means the first alpha channel when first is
    // 4. The difference is signed because a value that points at a colour plane gives a negative
    // number, which selects no quick mask.
    const std::int64_t index = std::int64_t{be16(r->data, 0)} - static_cast<std::int64_t>(first);
    if (index >= 0 && index < static_cast<std::int64_t>(doc.channels.size())) {
      // The channel moves out of the list just now, after display_info, which matches by position;
      // taking it out earlier would shift the settings of the channels behind it.
      doc.quick_mask = std::move(doc.channels[static_cast<std::size_t>(index)]);
      doc.channels.erase(doc.channels.begin() + index);
    }
  }
}

void Conversion::document_extras() {
  std::optional<std::span<const std::uint8_t>> comps;
  for (const auto& r : doc.metadata.psd_resources)
    if (r.id == 1065) {
      // A view of bytes that the document owns, so the resource must stay in place until the comps
      // are read. Without the resource the reader gets no value rather than empty data.
      comps = std::span<const std::uint8_t>(*r.data);
      break;
    }
  auto read = comps_map::comps_from_psd(comps, doc);
  doc.layer_comps = std::move(read.comps);
  doc.last_applied_comp = read.last_applied;
  doc.last_document_state = std::move(read.last_document_state);
  slices_map::import(doc);
  for (auto& n : text_styles_map::import(doc)) ctx.warn(std::move(n));
}

}  // namespace

// The steps share one document and one context, so their order matters: resources before global
// blocks, masks and merged image before layers, and the extras last, as they read what the others
// filled in.
corvanthel_base::Expected<Converted, Cancelled> psd_to_document_with(const psd::PsdFile& f,
                                                                     const ImportHooks& hooks) {
  Conversion c(f, hooks);
  c.read_resources();
  c.read_global_blocks();
  // The second step is not started when the first was cancelled, which spares the decoding of the
  // merged image.
  if (!c.read_filter_masks() || !c.read_merged()) return std::unexpected(Cancelled{});
  c.read_duotone();
  if (c.multichannel) {
    c.multichannel_channels();
  } else if (c.layered) {
    if (!c.layered_layers()) return std::unexpected(Cancelled{});
  } else {
    c.flattened();
  }
  c.alpha_channels();
  c.document_extras();
  // A job cancelled as late as this still gives no document; full progress is reported just for
  // one that is handed over.
  if (hooks.cancel()) return std::unexpected(Cancelled{});
  hooks.progress(1.0f);
  return Converted{std::move(c.doc), std::move(c.ctx.notices)};
}

Converted psd_to_document(const psd::PsdFile& f) {
  const ImportHooks hooks;
  auto converted = psd_to_document_with(f, hooks);
  if (converted) return std::move(*converted);
  // Reached just if the default hooks reported a cancel; the function has no way to fail, so it
  // then gives an empty RGB document of one pixel.
  return Converted{Document("Untitled", 1, 1, ColorMode::Rgb, SampleType::U8), {}};
}

std::vector<corvanthel_doc::LayerId> selection(const psd::PsdFile& f,
                                               const corvanthel_doc::LayerList& layers) {
  std::unordered_map<std::uint32_t, corvanthel_doc::LayerId> by_id;
  // Maps the ids stored in the file to the document's own, groups and their contents included.
  // When two layers carry the same file id, the one met later wins.
  const auto walk = [&](auto&& self, const corvanthel_doc::LayerList& list) -> void {
    for (const auto& l : list) {
      if (l.psd_id) by_id[*l.psd_id] = l.id;
      if (const auto* c = l.children()) self(self, *c);
    }
  };
  walk(walk, layers);
  std::optional<corvanthel_doc::LayerId> target;
  // This resource holds the position of a record and not a layer id, so the id is taken from that
  // record and then looked up. A position beyond the records, or a record without an id, gives no
  // target.
  if (const auto* r = resource(f, 1024); r && r->data.size() >= 2 && f.layer_info) {
    const std::size_t index = be16(r->data, 0);
    if (index < f.layer_info->records.size())
      if (auto id = f.layer_info->records[index].layer_id())
        if (auto it = by_id.find(*id); it != by_id.end()) target = it->second;
  }
  std::vector<corvanthel_doc::LayerId> out;
  if (target) out.push_back(*target);
  if (const auto* r = resource(f, 1069); r && r->data.size() >= 2 && !by_id.empty()) {
    const std::size_t count = be16(r->data, 0);
    // Ids of four bytes follow a count of two, and the size check ends the loop when the count is
    // too large: 10 bytes hold two ids. The target is passed over, since it already stands first,
    // and so are ids that no layer has.
    for (std::size_t i = 0; i < count && 2 + 4 * i + 4 <= r->data.size(); ++i)
      if (auto it = by_id.find(be32(r->data, 2 + 4 * i)); it != by_id.end() && it->second != target)
        out.push_back(it->second);
  }
  return out;
}

}  // namespace corvanthel_io::psd_import
