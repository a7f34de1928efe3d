#include "distort/lens_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "corvanthel_engine/records/camera_raw.hpp"
#include "corvanthel_engine/records/geometric.hpp"
#include "corvanthel_engine/records/lens.hpp"

namespace corvanthel_engine::lens_cmds {

namespace json = corvanthel_base::json;
using corvanthel_algo::wideangle::WideAngle;

Result<WideAngle> wide_params(std::string_view command, const json::Value& params) {
  auto refuse = [command](std::string message) {
    return std::unexpected(EngineError::invalid_params(std::string(command), std::move(message)));
  };
  WideAngle w;
  if (auto ok = records::from_json(params, json::Source::Tree, w); !ok)
    return refuse("bad params: " + ok.error().message +
                           " (constraints: [{\"a\":[x,y],\"b\":[x,y],\"orientation\":\"free|horizontal|vertical\"}])");
  for (const auto& c : w.constraints)
    if (!std::isfinite(c.a.x) || !std::isfinite(c.a.y) || !std::isfinite(c.b.x) || !std::isfinite(c.b.y))
      return refuse("constraint points must be finite");
  w.scale = std::clamp(w.scale, 50.0, 150.0);
  w.crop_factor = std::clamp(w.crop_factor, 0.1, 10.0);
  return w;
}

Result<corvanthel_algo::camera_raw::CameraRaw> raw_params(std::string_view command, const json::Value& params) {
  json::Value settings = params;
  if (settings.is_object()) settings.as_object().erase("layer");
  corvanthel_algo::camera_raw::CameraRaw raw;
  if (auto ok = records::from_json(settings, json::Source::Tree, raw); !ok)
    return std::unexpected(EngineError::invalid_params(std::string(command), "bad params: " + ok.error().message));
  for (float* v : {&raw.noise_luminance, &raw.noise_luminance_detail, &raw.noise_color, &raw.noise_color_detail})
    *v = std::clamp(*v, 0.0f, 100.0f);
  return raw;
}

namespace {

using corvanthel_algo::lensdb::LensDatabase;

struct LensState {
  std::shared_mutex database_lock;
  std::shared_ptr<const LensDatabase> database;
  std::mutex loader_lock;
  LensDatabaseLoader loader;
};

LensState& lens_state() {
  static LensState state;
  return state;
}

}  // namespace

void set_lens_database_loader(LensDatabaseLoader loader) {
  LensState& s = lens_state();
  LensDatabaseLoader old;
  {
    std::lock_guard lock(s.loader_lock);
    old = std::exchange(s.loader, std::move(loader));
  }
  // `old` is dropped here, outside the lock.
}

std::optional<std::string> set_lens_database_json(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto db = records::read_lens_database(text);
  if (!db) return "lens profile database: " + json::to_string(db.error());
  auto shared = std::make_shared<const LensDatabase>(std::move(*db));
  LensState& s = lens_state();
  std::unique_lock lock(s.database_lock);
  s.database.swap(shared);
  lock.unlock();
  return std::nullopt;  // the previous database, if any, is released with `shared`
}

std::shared_ptr<const LensDatabase> lens_database() {
  LensState& s = lens_state();
  {
    std::shared_lock lock(s.database_lock);
    if (s.database) return s.database;
  }
  LensDatabaseLoader loader;
  {
    std::lock_guard lock(s.loader_lock);
    loader = std::exchange(s.loader, nullptr);
  }
  if (!loader) return nullptr;
  if (auto bytes = loader()) {
    // A failure to parse leaves profiles unavailable; the message has no one to tell.
    (void)set_lens_database_json(*bytes);
  }
  std::shared_lock lock(s.database_lock);
  return s.database;
}

}  // namespace corvanthel_engine::lens_cmds
