/*
 * Supports the recent files list and the help links. A document path is hashed into a thumbnail
 * file name, and that name ties the parts together: prune uses it to decide which files stay, and
 * texture uses it to find, decode and cache the picture. age_text words the time since a file was
 * used. The links functions map a help id to an address and open it, through the service when
 * there is one and otherwise through the toolkit.
 */
#include "corvanthel_ui/recent.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>

#include "corvanthel_base/read_file.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/image.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/notices.hpp"
#include "corvanthel_ui/services.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_uikit/context.hpp"

#ifndef CORVANTHEL_HELP_WEBSITE
// Used only when the build doesn't define the address itself; the same holds for the two below.
#define CORVANTHEL_HELP_WEBSITE ""
#endif
#ifndef CORVANTHEL_HELP_REPOSITORY
#define CORVANTHEL_HELP_REPOSITORY ""
#endif
#ifndef CORVANTHEL_HELP_ISSUES
#define CORVANTHEL_HELP_ISSUES ""
#endif

namespace corvanthel_ui {

namespace fs = std::filesystem;
namespace uik = corvanthel_uikit;

namespace recent {

// 64-bit FNV-1a over the path's bytes, written as 16 hex digits. Names must stay stable between
// runs: if the hash changed, thumbnails on disk would no longer be found and prune would delete
// them.
std::string thumb_name(std::string_view path) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : path) {
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which would
    // change the hash.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001B3ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(16, '0');
  // Fills from the last digit backwards, taking the low four bits each time, so small hashes keep
  // their leading zeros.
  for (int i = 15; i >= 0; --i, hash >>= 4) name[static_cast<std::size_t>(i)] = kHex[hash & 15];
  return name + ".png";
}

// None when the pixels don't form a valid image or the encoder fails.
std::optional<std::vector<std::uint8_t>> thumbnail_png(const corvanthel_doc::Document& document) {
  // The compositor's pixels are straight RGBA already: written as they are.
  const auto buffer = corvanthel_compose::thumbnail_buffer(document, 360);
  const std::vector<std::uint8_t> rgba = buffer.to_rgba8();
  auto image = corvanthel_codecs::Image::from_raw(
      static_cast<std::uint32_t>(buffer.width()), static_cast<std::uint32_t>(buffer.height()),
      corvanthel_codecs::ChannelLayout::Rgba, corvanthel_codecs::SampleType::U8, rgba);
  if (!image) return std::nullopt;
  auto png = corvanthel_codecs::encode(*image, corvanthel_codecs::Format::Png, {});
  if (!png) return std::nullopt;
  return std::move(*png);
}

// Deletes each .png in the folder that doesn't belong to a path in `keep`; an empty list therefore
// clears them all. Files with other endings stay. A folder that can't be opened is left as it is,
// and a file that can't be removed doesn't stop the rest.
void prune(const std::string& folder, const std::vector<std::string>& keep) {
  std::set<std::string> names;
  for (const auto& path : keep) names.insert(thumb_name(path));
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = corvanthel_base::utf8_lossy(it->path().filename().native());
    if (name.ends_with(".png") && !names.contains(name)) fs::remove(it->path(), ec);
  }
}

namespace {

// A texture with the modification time of the file it was decoded from, which tells whether it is
// still current.
struct CachedThumb {
  fs::file_time_type modified;
  uik::TextureHandle texture;
};

}  // namespace

std::optional<uik::TextureHandle> texture(uik::Context& ctx, const std::string& folder,
                                          std::string_view path) {
  const fs::path file = fs::path(folder) / thumb_name(path);
  std::error_code ec;
  const auto modified = fs::last_write_time(file, ec);
  // The file is looked at on every call, so a deleted thumbnail gives none even while its texture
  // is cached.
  if (ec) return std::nullopt;
  const uik::Id id = uik::Id::from("recent-thumb").with(path);
  // A rewritten thumbnail has a new time, so it is decoded again and its entry replaced below.
  if (auto cached = ctx.data().get_temp<CachedThumb>(id); cached && cached->modified == modified)
    return cached->texture;
  const auto bytes = corvanthel_base::read_regular_file(file);
  if (!bytes) return std::nullopt;
  auto decoded = corvanthel_codecs::decode(*bytes);
  if (!decoded) return std::nullopt;
  // Converted to 8-bit RGBA first, since the loop below reads exactly four bytes per pixel.
  const corvanthel_codecs::Image rgba =
      decoded->convert(corvanthel_codecs::ChannelLayout::Rgba, corvanthel_codecs::SampleType::U8);
  const auto pixels = rgba.to_rgba8();
  uik::ColorImage image(rgba.width, rgba.height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = uik::Color32::from_rgba_unmultiplied(pixels[4 * i], pixels[4 * i + 1],
                                                           pixels[4 * i + 2], pixels[4 * i + 3]);
  auto handle = ctx.load_texture("recent-" + thumb_name(path), std::move(image));
  ctx.data().insert_temp(id, CachedThumb{modified, handle});
  return handle;
}

std::string age_text(i18n::Lang lang, std::uint64_t then_ms, std::uint64_t now_ms) {
  // Zero stands for an unknown time and gives an empty text.
  if (then_ms == 0) return {};
  // A time in the future, as after a clock change, counts as no time passed instead of wrapping to
  // a huge number.
  const std::uint64_t d = now_ms > then_ms ? now_ms - then_ms : 0;
  constexpr std::uint64_t kMinute = 60'000, kHour = 3'600'000, kDay = 86'400'000,
                          kMonth = 30 * kDay;
  const auto counted = [lang](std::string_view text, std::uint64_t n) {
    return i18n::fmt(i18n::tr(lang, text), {{"n", std::to_string(n)}});
  };
  // The limits rise, so the first match decides, and singular forms have their own texts. 90
  // minutes give "1 hour ago", 150 minutes "2 hours ago". A month is 30 days and there are no
  // years: 400 days give "13 months ago".
  if (d < kMinute) return std::string(i18n::tr(lang, "Just now"));
  if (d < 2 * kMinute) return std::string(i18n::tr(lang, "1 minute ago"));
  if (d < kHour) return counted("{n} minutes ago", d / kMinute);
  if (d < 2 * kHour) return std::string(i18n::tr(lang, "1 hour ago"));
  if (d < kDay) return counted("{n} hours ago", d / kHour);
  if (d < 2 * kDay) return std::string(i18n::tr(lang, "1 day ago"));
  if (d < kMonth) return counted("{n} days ago", d / kDay);
  if (d < 2 * kMonth) return std::string(i18n::tr(lang, "1 month ago"));
  return counted("{n} months ago", d / kMonth);
}

}  // namespace recent

namespace links {

std::optional<std::string> url_for(std::string_view id) {
  std::string_view url;
  if (id == "help.website") url = CORVANTHEL_HELP_WEBSITE;
  if (id == "help.github") url = CORVANTHEL_HELP_REPOSITORY;
  if (id == "help.reportIssue") url = CORVANTHEL_HELP_ISSUES;
  // An id that matches none of the three leaves the address empty and gives none.
  if (url.empty()) return std::nullopt;
  return std::string(url);
}

corvanthel_base::json::Value open(const Services& services, UiState& state, uik::Context& ctx,
                                  const std::string& url) {
  // Without the service an empty error is made up, so that the same branch below hands the address
  // to the toolkit. Its blank message is never shown, as the notice is given only when the service
  // exists.
  auto opened = services.open_address
                    ? services.open_address(url)
                    : corvanthel_base::Expected<void, UiError>(std::unexpected(UiError{}));
  state.status = i18n::fmt(i18n::t("Opened {url}"), {{"url", url}});
  if (!opened) {
    ctx.output_mut().open_url = url;
    // The system's launcher said why it could not open the address (a launcher that is not
    // installed among them): the person is told, since the toolkit's own way goes through the
    // same launcher on this platform.
    if (services.open_address) launch_failed(state, url, opened.error().message);
  }
  return corvanthel_base::json::Object{{"url", url}};
}

void launch_failed(UiState& state, std::string_view url, std::string_view reason) {
  notices::failed(state, i18n::fmt(i18n::t("Couldn't open {url}: {reason}"),
                                   {{"url", std::string(url)}, {"reason", std::string(reason)}}));
}

}  // namespace links

}  // namespace corvanthel_ui
