#include "corvanthel_io/raw.hpp"

#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "corvanthel_algo/exif.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_io/flat.hpp"
#include "corvanthel_raw/raw.hpp"

namespace corvanthel_io::raw {

namespace {

constexpr std::string_view kWorkingSpace = "ProPhoto RGB (ROMM primaries, D50, gamma 1.8)";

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
  if (make && model && ascii_lower(*model).starts_with(ascii_lower(*make))) return *model;
  if (make && model) return *make + " " + *model;
  return make ? *make : model ? *model : std::string();
}

bool any_field(const corvanthel_algo::exif::CameraInfo& info) {
  return info.make || info.model || info.lens_model || info.focal_length || info.f_number ||
         info.exposure_time || info.iso || info.focal_length_35mm;
}

IoError raw_error(const corvanthel_raw::RawError& error) {
  return IoError{IoError::Raw{corvanthel_raw::to_string(error)}};
}

}  // namespace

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
  const auto kind = corvanthel_raw::identify(bytes);
  const std::string_view kind_name =
      kind ? corvanthel_raw::name(*kind) : corvanthel_raw::kNoRawKindName;
  // The embedded previews that stand in for refused variants are not found by this build, so
  // every refusal, `Unsupported` included, is returned as the raw error it is.
  auto developed = [&]()
      -> corvanthel_base::Expected<corvanthel_raw::develop::Developed, corvanthel_raw::RawError> {
    auto sensor = corvanthel_raw::decode(bytes, settings.limits);
    if (!sensor) return std::unexpected(std::move(sensor.error()));
    return corvanthel_raw::develop::develop_sensor(*sensor, settings);
  }();
  if (!developed) return std::unexpected(raw_error(developed.error()));

  corvanthel_codecs::Bytes data(developed->pixels.size() * sizeof(std::uint16_t));
  std::memcpy(data.data(), developed->pixels.data(), data.size());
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
  if (!info.make) info.make = developed->make;
  if (!info.model) info.model = developed->model;
  doc.metadata.exif =
      any_field(info) ? corvanthel_base::share_bytes(corvanthel_algo::exif::build(info)) : nullptr;

  const std::string camera = camera_name(developed->make, developed->model);
  result->notices.push_back(fmt::format(
      "{}{} developed with default settings ({} demosaic, as-shot white balance) into 16-bit {}",
      kind_name, camera.empty() ? std::string() : " from " + camera,
      corvanthel_raw::name(settings.demosaic), kWorkingSpace));
  for (std::string& notice : developed->notices) result->notices.push_back(std::move(notice));
  return result;
}

}  // namespace corvanthel_io::raw
