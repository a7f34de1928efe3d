/*
 * Reads and writes image resources, each a signature, an id, a name and data, and decodes the data
 * of some ids. `read` and `write` treat the data as plain bytes, so a resource with an unfamiliar
 * id passes through them like the rest. `parsed` is a separate step that picks a type for the data
 * by the id. `VersionInfo` also goes the other way, through `to_bytes` into a new resource.
 */
#include "corvanthel_psd/resources.hpp"

#include "corvanthel_base/try.hpp"

#include <limits>

namespace corvanthel_psd {

namespace {

bool known_signature(const Key& k) {
  return k == key_of("8BIM") || k == key_of("AgHg") || k == key_of("DCSR") || k == key_of("MeSa") ||
         k == key_of("PHUT");
}

}  // namespace

Result<ImageResource> ImageResource::read(Reader& r) {
  ImageResource res;
  CORVANTHEL_TRY_ASSIGN(res.signature, r.array<4>());
  if (!known_signature(res.signature))
    return std::unexpected(PsdError::bad_signature(res.signature, "8BIM resource"));
  CORVANTHEL_TRY_ASSIGN(res.id, r.u16());
  CORVANTHEL_TRY_ASSIGN(res.name, read_pascal(r, 2));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t size, r.u32());
  CORVANTHEL_TRY_ASSIGN(res.data, r.copy(size));
  // The stated size leaves out the padding byte, which `write` adds by the same rule: 5 bytes of
  // data take 6.
  if (size % 2 == 1) CORVANTHEL_TRY(r.skip(1));
  return res;
}

Result<void> ImageResource::write(Bytes& out) const {
  put(out, signature);
  put_u16(out, id);
  write_pascal(out, name, 2);
  if (data.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(PsdError::limit(kTooLargeFor32));
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  put(out, data);
  if (data.size() % 2 == 1) out.push_back(0);
  return {};
}

// Has three outcomes: a value for an id listed here, nullopt for another id, and an error when a
// listed id's data cannot be read as its type.
Result<std::optional<ResourceData>> ImageResource::parsed() const {
  Reader r(data);
  switch (id) {
    case 1005: {
      CORVANTHEL_TRY_ASSIGN(auto info, ResolutionInfo::from_bytes(data));
      return ResourceData{info};
    }
    case 1024: {
      CORVANTHEL_TRY_ASSIGN(const auto v, r.u16());
      return ResourceData{ResourceData::LayerState{v}};
    }
    case 1026: {
      // Checked first, so that the loop ends exactly after the last id: 6 bytes give 3 ids.
      if (data.size() % 2 == 1)
        return std::unexpected(PsdError::invalid("layer group info has odd length"));
      ResourceData::LayerGroups g;
      while (!r.at_end()) {
        CORVANTHEL_TRY_ASSIGN(const auto v, r.u16());
        g.ids.push_back(v);
      }
      return ResourceData{std::move(g)};
    }
    case 1033:
    case 1036: return ResourceData{ResourceData::Thumbnail{data}};
    case 1037: {
      CORVANTHEL_TRY_ASSIGN(const auto v, r.i32());
      return ResourceData{ResourceData::GlobalAngle{v}};
    }
    case 1039: return ResourceData{ResourceData::IccProfile{data}};
    case 1049: {
      CORVANTHEL_TRY_ASSIGN(const auto v, r.i32());
      return ResourceData{ResourceData::GlobalAltitude{v}};
    }
    case 1057: {
      CORVANTHEL_TRY_ASSIGN(auto info, VersionInfo::from_bytes(data));
      return ResourceData{std::move(info)};
    }
    case 1058: return ResourceData{ResourceData::Exif{data}};
    case 1060: return ResourceData{ResourceData::Xmp{data}};
    default: return std::nullopt;
  }
}

// Takes sixteen bytes in a fixed order (4, 2, 2, 4, 2, 2) as raw integers, with no scaling; bytes
// after them are ignored.
Result<ResolutionInfo> ResolutionInfo::from_bytes(std::span<const std::uint8_t> data) {
  Reader r(data);
  ResolutionInfo i;
  CORVANTHEL_TRY_ASSIGN(i.h_res, r.u32());
  CORVANTHEL_TRY_ASSIGN(i.h_res_unit, r.u16());
  CORVANTHEL_TRY_ASSIGN(i.width_unit, r.u16());
  CORVANTHEL_TRY_ASSIGN(i.v_res, r.u32());
  CORVANTHEL_TRY_ASSIGN(i.v_res_unit, r.u16());
  CORVANTHEL_TRY_ASSIGN(i.height_unit, r.u16());
  return i;
}

Result<VersionInfo> VersionInfo::from_bytes(std::span<const std::uint8_t> data) {
  Reader r(data);
  VersionInfo v;
  CORVANTHEL_TRY_ASSIGN(v.version, r.u32());
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t flag, r.u8());
  v.has_real_merged_data = flag != 0;
  CORVANTHEL_TRY_ASSIGN(v.writer, read_unicode_units(r));
  CORVANTHEL_TRY_ASSIGN(v.reader, read_unicode_units(r));
  CORVANTHEL_TRY_ASSIGN(v.file_version, r.u32());
  return v;
}

Bytes VersionInfo::to_bytes() const {
  Bytes out;
  put_u32(out, version);
  out.push_back(has_real_merged_data ? 1 : 0);
  // The count is in 16-bit units, not bytes: four units take 4 + 8 bytes. The writer comes before
  // the reader, the order in which `from_bytes` takes them.
  for (const auto* units : {&writer, &reader}) {
    put_u32(out, static_cast<std::uint32_t>(units->size()));
    for (const std::uint16_t u : *units) put_u16(out, u);
  }
  put_u32(out, file_version);
  return out;
}

// A string that fails to read ends the list without an error, and the names before it are kept. An
// empty string still adds an empty name, so a name's index is its position in the data.
std::vector<std::string> unicode_names(std::span<const std::uint8_t> data) {
  std::vector<std::string> names;
  Reader r(data);
  while (r.remaining() >= 4) {
    auto units = read_unicode_units(r);
    if (!units) break;
    names.push_back(utf16_lossy_trimmed(*units));
  }
  return names;
}

// The signature and name keep the defaults of `ImageResource`; the data has the form that `parsed`
// reads back for id 1057.
ImageResource version_info_resource(bool has_real_merged_data) {
  VersionInfo info;
  info.version = 1;
  info.has_real_merged_data = has_real_merged_data;
  info.writer = utf16_units("Tavel Duruzuvaz");
  info.reader = utf16_units("Tavel Duruzuvaz 2020");
  info.file_version = 1;
  ImageResource res;
  res.id = 1057;
  res.data = info.to_bytes();
  return res;
}

}  // namespace corvanthel_psd
