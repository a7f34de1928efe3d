/*
 * Decodes and develops a camera raw file, copies the pixels into a 16-bit RGB image, and turns
 * that into a document with a profile, camera EXIF and notices. When the decoder reports the
 * variant as unsupported, the embedded JPEG preview is opened as the document instead, and the
 * profile and EXIF steps are not run. Both paths meet in flat::image_to_document, so notices are
 * added to its result afterwards. Decode and develop failures come back as raw errors, image
 * failures as codec errors.
 */
#include "corvanthel_io/raw.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "corvanthel_algo/exif.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/codecs/jpeg.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_codecs/orientation.hpp"
#include "corvanthel_io/flat.hpp"
#include "corvanthel_raw/par.hpp"
#include "corvanthel_raw/preview.hpp"
#include "corvanthel_raw/raw.hpp"

namespace corvanthel_io::raw {

namespace {

constexpr std::string_view kWorkingSpace = "ProPhoto RGB (ROMM primaries, D50, gamma 1.8)";

// Only the bytes A to Z change, whatever the locale; other bytes, such as those of UTF-8
// sequences, pass through.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The camera's name for the notice: the model alone when it already starts with the make,
// else make and model joined by one space; empty without either.
std::string camera_name(const std::optional<std::string>& make,
                        const std::optional<std::string>& model) {
  // The case is ignored: make "ACME" with model "Acme X1" gives "Acme X1", while make "Acme" with
  // model "X1" also gives "Acme X1" through the join below.
  if (make && model && ascii_lower(*model).starts_with(ascii_lower(*make))) return *model;
  if (make && model) return *make + " " + *model;
  return make ? *make : model ? *model : std::string();
}

// When this is false the importer leaves the document's EXIF null instead of building a block
// without fields.
bool any_field(const corvanthel_algo::exif::CameraInfo& info) {
  return info.make || info.model || info.lens_model || info.focal_length || info.f_number ||
         info.exposure_time || info.iso || info.focal_length_35mm;
}

IoError raw_error(const corvanthel_raw::RawError& error) {
  return IoError{IoError::Raw{corvanthel_raw::to_string(error)}};
}

// Fills the fields `info` lacks from the EXIF block of the file's embedded preview, if any.
void fill_from_preview(corvanthel_algo::exif::CameraInfo& info,
                       std::span<const std::uint8_t> bytes) {
  const auto preview = corvanthel_raw::preview::embedded_preview(bytes);
  // The size test must come first because the two marker bytes, FF D8 for the start of a JPEG, are
  // indexed directly. A preview in another format is skipped without an error.
  if (!preview || preview->data.size() < 2 || preview->data[0] != 0xFF || preview->data[1] != 0xD8)
    return;
  const auto scan = corvanthel_codecs::jpeg::scan_metadata(preview->data);
  if (!scan.exif) return;
  const corvanthel_algo::exif::CameraInfo from = corvanthel_algo::exif::read(*scan.exif);
  // Writes only to a field that is still unset, so values from the raw file's own EXIF win over
  // the preview's.
  const auto fill = [](auto& field, const auto& value) {
    if (!field) field = value;
  };
  fill(info.make, from.make), fill(info.model, from.model), fill(info.lens_model, from.lens_model);
  fill(info.focal_length, from.focal_length), fill(info.f_number, from.f_number);
  fill(info.exposure_time, from.exposure_time), fill(info.iso, from.iso);
  fill(info.focal_length_35mm, from.focal_length_35mm);
}

// The refused variant's embedded preview as the document, turned by its own EXIF orientation or
// else the raw file's, with the notice saying what was opened instead.
corvanthel_base::Expected<ImportResult, IoError> open_preview(
    std::string_view name, std::span<const std::uint8_t> bytes, std::string_view kind_name,
    const corvanthel_raw::RawError& refusal) {
  const auto preview = corvanthel_raw::preview::embedded_preview(bytes);
  // Without a preview the caller gets the decoder's refusal, not an error about the preview.
  if (!preview) return std::unexpected(raw_error(refusal));
  corvanthel_codecs::Limits limits;
  // At most 2^30 pixels and 8 GiB of allocation. The pixel limit bites before the side limit on
  // large squares: 262144 x 262144 would be 2^36 pixels.
  limits.max_pixels = std::uint64_t{1} << 30, limits.max_alloc = std::uint64_t{8} << 30;
  limits.max_width = limits.max_height = 262144;
  // The turn is left to the code below, which may need the raw file's orientation when the preview
  // has none.
  limits.defer_orientation = true;
  auto image =
      corvanthel_codecs::decode_as_with(corvanthel_codecs::Format::Jpeg, preview->data, limits);
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  std::uint16_t orientation =
      image->metadata.exif ? corvanthel_codecs::exif_orientation(*image->metadata.exif) : 1;
  // Orientation 1 means upright, so a preview with no tag and one tagged 1 both fall back to the
  // raw file's value.
  if (orientation == 1) orientation = corvanthel_codecs::exif_orientation(bytes);
  auto upright = corvanthel_codecs::Image::oriented(std::move(*image), orientation);
  if (!upright) return std::unexpected(IoError::codec(std::move(upright.error())));
  auto result = flat::image_to_document(name, std::move(*upright));
  if (!result) return result;
  // Put in front so that it is read before the notices from the document conversion.
  result->notices.insert(
      result->notices.begin(),
      fmt::format("{}: {} is not supported yet; opened the camera's embedded {}x{} JPEG preview "
                  "instead (8-bit, not the raw sensor data)",
                  kind_name, refusal.detail, preview->width, preview->height));
  return result;
}

}  // namespace

// The orient flag leaves the turning to the develop step; import_raw_with does not rotate
// developed pixels itself.
corvanthel_raw::develop::DevelopSettings import_settings() {
  corvanthel_raw::develop::DevelopSettings settings;
  settings.white_balance.mode = corvanthel_raw::develop::WhiteBalance::Mode::AsShot;
  settings.exposure = 0.0;
  settings.limits = corvanthel_raw::kImportLimits;
  settings.orient = true;
  settings.demosaic = corvanthel_raw::DemosaicMethod::Ahd;
  return settings;
}

corvanthel_base::Expected<ImportResult, IoError> import_raw_with(
    std::string_view name, std::span<const std::uint8_t> bytes,
    const corvanthel_raw::develop::DevelopSettings& settings) {
  // An unidentified kind does not stop the import: the name only serves the notices, and the
  // decode decides.
  const auto kind = corvanthel_raw::identify(bytes);
  const std::string_view kind_name =
      kind ? corvanthel_raw::name(*kind) : corvanthel_raw::kNoRawKindName;
  // Calling the lambda at once gives decode and develop one shared error path, and destroys the
  // sensor data before the pixel copy below is allocated.
  auto developed = [&]()
      -> corvanthel_base::Expected<corvanthel_raw::develop::Developed, corvanthel_raw::RawError> {
    auto sensor = corvanthel_raw::decode(bytes, settings.limits);
    if (!sensor) return std::unexpected(std::move(sensor.error()));
    return corvanthel_raw::develop::develop_sensor(*sensor, settings);
  }();
  if (!developed) {
    // A variant the library does not decode opens as the camera's own JPEG rendering, when it
    // carries one; every other failure is the raw error it is.
    if (developed.error().code != corvanthel_raw::RawError::Code::Unsupported)
      return std::unexpected(raw_error(developed.error()));
    return open_preview(name, bytes, kind_name, developed.error());
  }

  // The image's bytes, a copy of the developed pixels' bytes, advised for huge pages like them
  // before the copy first writes them (no zero fill before it).
  const std::size_t size = developed->pixels.size() * sizeof(std::uint16_t);
  // Samples are copied byte for byte, so they keep the machine's byte order.
  const auto* pixel_bytes = reinterpret_cast<const std::uint8_t*>(developed->pixels.data());
  corvanthel_codecs::Bytes data;
  data.reserve(size);
  corvanthel_base::advise_huge_pages(data.data(), size);
  // The bytes fit the reserved capacity, so no reallocation happens and the block that was advised
  // is the one filled.
  data.assign(pixel_bytes, pixel_bytes + size);
  // From here on only the size, make, model and notices of the developed result are read.
  developed->pixels = {};
  auto image = corvanthel_codecs::Image::from_raw(
      developed->width, developed->height, corvanthel_codecs::ChannelLayout::Rgb,
      corvanthel_codecs::SampleType::U16, std::move(data));
  if (!image) return std::unexpected(IoError::codec(std::move(image.error())));
  auto result = flat::image_to_document(name, std::move(*image));
  if (!result) return result;
  auto& doc = result->document;
  doc.icc_profile =
      corvanthel_cms::builtin::profile(corvanthel_cms::builtin::Builtin::ProPhotoCompat).to_bytes();

  corvanthel_algo::exif::CameraInfo info = corvanthel_algo::exif::read(bytes);
  // A missing make, lens model or focal length triggers the preview scan; a missing ISO alone does
  // not. Once it runs, it fills each unset field. The decoder's make and model come last.
  if (!info.make || !info.lens_model || !info.focal_length) fill_from_preview(info, bytes);
  if (!info.make) info.make = developed->make;
  if (!info.model) info.model = developed->model;
  doc.metadata.exif =
      any_field(info) ? corvanthel_base::share_bytes(corvanthel_algo::exif::build(info)) : nullptr;

  const std::string camera = camera_name(developed->make, developed->model);
  result->notices.push_back(fmt::format(
      "{}{} developed with default settings ({} demosaic, as-shot white balance) into 16-bit {}",
      kind_name, camera.empty() ? std::string() : " from " + camera,
      corvanthel_raw::name(settings.demosaic), kWorkingSpace));
  // The develop step's own notices follow the summary line.
  for (std::string& notice : developed->notices) result->notices.push_back(std::move(notice));
  return result;
}

}  // namespace corvanthel_io::raw
