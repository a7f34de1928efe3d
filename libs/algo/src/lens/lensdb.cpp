/*
 * Turns a photo's metadata into lens correction coefficients by matching names against a database
 * and interpolating the matched lens's calibration tables. The main path starts in for_photo:
 * match_camera finds the body, match_lens picks among the lenses sharing its mount, and
 * Lens::calibration evaluates the tables at the photo's focal length and aperture. Both sides of a
 * name comparison pass through normalize, so case and spacing do not matter. Matches come back as
 * pointers into the database's own containers and are valid only while those stay unchanged.
 */
#include "corvanthel_algo/lensdb.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvanthel_base/utf8.hpp"

namespace corvanthel_algo::lensdb {

namespace {

// The code point of the well-formed sequence of `len` bytes at text[i].
char32_t decode(std::string_view text, std::size_t i, std::size_t len) {
  // Going through unsigned char keeps bytes above 0x7F from sign-extending where char is signed.
  const auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]));
  };
  // No bounds or validity checks happen here, so `len` must come from utf8_sequence for the same
  // position. Bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// An empty needle is found in every string, so callers must decide what an empty name means.
bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// The entries bracketing `x` along one axis: the lower is the entry with the largest value not
// above x, the upper the one with the smallest value not below it, the earliest winning among
// equal values. With both and distinct values, t is the position of x between them (0..1);
// with one of them, or equal values, that entry alone. Neither (x is NaN): the first entry.
struct Neighbours {
  std::size_t lower = 0;
  std::size_t upper = 0;
  double t = 0.0;
};

template <typename ValueOf>
Neighbours neighbours(std::size_t count, double x, ValueOf value_of) {
  std::optional<std::size_t> lo, hi;
  for (std::size_t i = 0; i < count; ++i) {
    const double v = value_of(i);
    // Strict comparison against the current best keeps the earliest of equal values. A NaN value
    // fails both tests and is never chosen.
    if (v <= x && (!lo || v > value_of(*lo))) lo = i;
    if (v >= x && (!hi || v < value_of(*hi))) hi = i;
  }
  if (lo && hi) {
    const double a = value_of(*lo), b = value_of(*hi);
    // With values 24, 35 and 70 and x = 50, the bracket is 35 and 70 and t = 15 / 35, about 0.43.
    if (b > a) return {*lo, *hi, std::clamp((x - a) / (b - a), 0.0, 1.0)};
    return {*lo, *lo, 0.0};
  }
  // Outside the covered range the end entry is used unchanged; nothing is extrapolated.
  if (lo) return {*lo, *lo, 0.0};
  if (hi) return {*hi, *hi, 0.0};
  // Index 0 is returned even for a count of zero, so callers rule out empty tables first.
  return {0, 0, 0.0};
}

// Returning `a` untouched at t = 0 keeps an infinite or NaN `b` from spoiling the result, since
// infinity times zero is NaN.
double mix(double a, double b, double t) { return t == 0.0 ? a : a + (b - a) * t; }

std::optional<DistortionModel> model_of(double code) {
  // The negated test also rejects NaN, and it must precede the cast because converting an
  // out-of-range double to int is undefined. Accepted codes truncate to 0, 1 or 2.
  if (!(code > -1.0 && code < 3.0)) return std::nullopt;
  return static_cast<DistortionModel>(static_cast<int>(std::trunc(code)));
}

}  // namespace

std::string normalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A space is written only when another character follows and output already exists, which trims
  // both ends and collapses runs: "  Foo   BAR " becomes "foo bar".
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t skip = 0;
    const std::size_t len = corvanthel_base::utf8_sequence(text, i, skip);
    if (len == 0) {
      // Not UTF-8: each malformed sequence counts as U+FFFD.
      if (pending_space && !out.empty()) out += ' ';
      pending_space = false;
      corvanthel_base::append_utf8(out, U'\uFFFD');
      i += skip;
      continue;
    }
    const char32_t c = decode(text, i, len);
    i += len;
    if (corvanthel_base::is_unicode_whitespace(c)) {
      pending_space = true;
      continue;
    }
    if (pending_space && !out.empty()) out += ' ';
    pending_space = false;
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    } else {
      // u_tolower maps one code point to one code point without regard to locale, so keys are the
      // same on every machine.
      corvanthel_base::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
  }
  return out;
}

std::string Lens::display_name() const {
  // The prefix test uses normalised text but the result keeps the original spelling: maker "Acme"
  // with model "ACME 50mm" stays "ACME 50mm", while "50mm" becomes "Acme 50mm".
  if (!maker.empty() && !normalize(model).starts_with(normalize(maker))) return maker + " " + model;
  return model;
}

std::optional<std::pair<DistortionModel, std::array<double, 3>>> Lens::distortion_at(
    double focal) const {
  if (distortion.empty()) return std::nullopt;
  const Neighbours n =
      neighbours(distortion.size(), focal, [&](std::size_t i) { return distortion[i][0]; });
  const DistortionRow& lo = distortion[n.lower];
  const DistortionRow& hi = distortion[n.upper];
  // Raw codes are compared, before truncation. At t = 0.5 exactly, the upper row is taken.
  if (lo[1] != hi[1]) {
    // Rows of different models are not mixed: the nearer one is used whole.
    const DistortionRow& row = n.t < 0.5 ? lo : hi;
    const auto model = model_of(row[1]);
    if (!model) return std::nullopt;
    return std::pair{*model, std::array<double, 3>{row[2], row[3], row[4]}};
  }
  const auto model = model_of(lo[1]);
  if (!model) return std::nullopt;
  return std::pair{*model, std::array<double, 3>{mix(lo[2], hi[2], n.t), mix(lo[3], hi[3], n.t),
                                                 mix(lo[4], hi[4], n.t)}};
}

// A row holds the focal length followed by six coefficients, hence the k + 1; calibration later
// splits them into two groups of three.
std::optional<std::array<double, 6>> Lens::tca_at(double focal) const {
  if (tca.empty()) return std::nullopt;
  const Neighbours n = neighbours(tca.size(), focal, [&](std::size_t i) { return tca[i][0]; });
  std::array<double, 6> out{};
  for (std::size_t k = 0; k < 6; ++k) out[k] = mix(tca[n.lower][k + 1], tca[n.upper][k + 1], n.t);
  return out;
}

std::optional<std::array<double, 3>> Lens::vignetting_at(double focal, double aperture) const {
  if (vignetting.empty()) return std::nullopt;
  // Only rows at the largest recorded distance take part; the photo's own subject distance is not
  // an input.
  double far = -std::numeric_limits<double>::infinity();
  bool any = false;
  for (const VignettingRow& r : vignetting) {
    if (!any || r[2] > far) far = r[2];
    any = true;
  }
  std::vector<const VignettingRow*> rows;
  for (const VignettingRow& r : vignetting)
    if (r[2] == far) rows.push_back(&r);
  if (rows.empty()) rows.push_back(&vignetting.front());  // every distance is NaN
  const Neighbours f = neighbours(rows.size(), focal, [&](std::size_t i) { return (*rows[i])[0]; });
  // k1..k3 at the focal length of rows[index], interpolated by aperture among its rows.
  const auto at_focal = [&](std::size_t index) {
    // Exact equality works because the value is read from one of these same rows. A NaN length
    // equals nothing, not even itself, which is why `same` can end up empty.
    const double length = (*rows[index])[0];
    std::vector<const VignettingRow*> same;
    for (const VignettingRow* r : rows)
      if ((*r)[0] == length) same.push_back(r);
    if (same.empty()) same.push_back(rows[index]);
    const Neighbours a =
        neighbours(same.size(), aperture, [&](std::size_t i) { return (*same[i])[1]; });
    std::array<double, 3> k{};
    for (std::size_t j = 0; j < 3; ++j)
      k[j] = mix((*same[a.lower])[j + 3], (*same[a.upper])[j + 3], a.t);
    return k;
  };
  // Aperture is interpolated within each focal length first, and the two results are then mixed by
  // focal length. This allows each focal length to list its own set of apertures.
  const std::array<double, 3> lo = at_focal(f.lower);
  if (f.lower == f.upper) return lo;
  const std::array<double, 3> hi = at_focal(f.upper);
  return std::array<double, 3>{mix(lo[0], hi[0], f.t), mix(lo[1], hi[1], f.t),
                               mix(lo[2], hi[2], f.t)};
}

Calibration Lens::calibration(std::optional<double> camera_crop_factor, double focal,
                              double aperture) const {
  Calibration c;
  c.lens = display_name();
  c.distortion = distortion_at(focal);
  if (const auto t = tca_at(focal)) {
    c.tca = std::array<std::array<double, 3>, 2>{
        {{(*t)[0], (*t)[1], (*t)[2]}, {(*t)[3], (*t)[4], (*t)[5]}}};
  }
  c.vignetting = vignetting_at(focal, aperture);
  // The positive tests also replace NaN with the defaults.
  c.calibration_crop_factor = crop_factor > 0.0 ? crop_factor : 1.0;
  c.calibration_aspect_ratio = aspect_ratio > 0.0 ? aspect_ratio : 1.5;
  // Without a usable camera crop factor the image is taken to have the calibration's own, so the
  // two are equal.
  c.image_crop_factor = camera_crop_factor && *camera_crop_factor > 0.0 ? *camera_crop_factor
                                                                        : c.calibration_crop_factor;
  return c;
}

const Camera* LensDatabase::match_camera(std::optional<std::string_view> maker,
                                         std::optional<std::string_view> model) const {
  if (!model) return nullptr;
  const std::string m = normalize(*model);
  if (m.empty()) return nullptr;
  const std::string k = maker ? normalize(*maker) : std::string();
  // Stored names may or may not include the maker, so both forms are tried: maker "acme" and model
  // "x10" give "x10" and "acme x10".
  const std::string full = k.empty() || m.starts_with(k) ? m : k + " " + m;
  for (const Camera& camera : cameras) {
    if (!k.empty()) {
      const std::string a = normalize(camera.maker);
      const std::string e = camera.exif_maker ? normalize(*camera.exif_maker) : a;
      // Containment is tested both ways so that "acme" and "acme corp" agree whichever side is
      // longer. A stored maker that is empty passes too.
      if (!contains(a, k) && !contains(k, a) && !contains(e, k) && !contains(k, e)) continue;
    }
    const auto fits = [&](std::string_view name) {
      const std::string n = normalize(name);
      // Models need full equality, otherwise "x10" would also match "x100". The first fitting
      // camera in database order wins.
      return n == m || n == full;
    };
    if (fits(camera.model) || std::any_of(camera.aliases.begin(), camera.aliases.end(), fits))
      return &camera;
  }
  return nullptr;
}

std::vector<const Lens*> LensDatabase::lenses_for(const Camera* camera) const {
  std::vector<std::pair<std::string, const Lens*>> keyed;
  for (const Lens& lens : lenses)
    if (!camera || lens.mount == camera->mount)
      keyed.emplace_back(normalize(lens.maker + " " + lens.model), &lens);
  // This order decides which lens match_lens returns when several fit; equal keys keep database
  // order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Lens*> out;
  out.reserve(keyed.size());
  for (const auto& [key, lens] : keyed) out.push_back(lens);
  return out;
}

const Lens* LensDatabase::match_lens(std::optional<std::string_view> lens_model,
                                     const Camera* camera) const {
  const std::vector<const Lens*> candidates = lenses_for(camera);
  const std::string n = lens_model ? normalize(*lens_model) : std::string();
  // With no lens name, a lens is assumed only when the camera is known and exactly one lens has
  // its mount.
  if (n.empty()) return camera && candidates.size() == 1 ? candidates.front() : nullptr;
  // Exact names and aliases are tried over all candidates before any partial match. Otherwise
  // "50mm f/1.8", sorted first, would claim a photo taken with "50mm f/1.8 ii".
  for (const Lens* lens : candidates) {
    if (normalize(lens->model) == n) return lens;
    for (const std::string& alias : lens->aliases)
      if (normalize(alias) == n) return lens;
  }
  for (const Lens* lens : candidates) {
    const std::string a = normalize(lens->model);
    // An empty model would be contained in any name, so it is excluded.
    if (!a.empty() && (contains(n, a) || contains(a, n))) return lens;
  }
  return nullptr;
}

const Lens* LensDatabase::find_lens(std::string_view name) const {
  const std::string n = normalize(name);
  for (const Lens& lens : lenses)
    if (normalize(lens.model) == n || normalize(lens.maker + " " + lens.model) == n) return &lens;
  return nullptr;
}

std::optional<Calibration> LensDatabase::for_photo(const CameraInfo& info) const {
  const Camera* camera = match_camera(info.make, info.model);
  const Lens* lens = match_lens(info.lens_model, camera);
  if (!lens) return std::nullopt;
  // A missing focal length becomes 0, which skips the range check below.
  const double focal = info.focal_length.value_or(0.0);
  if (focal > 0.0) {
    double lo = std::numeric_limits<double>::infinity(), hi = 0.0;
    const auto take = [&](double f) {
      if (std::isnan(f)) return;
      lo = std::min(lo, f);
      hi = std::max(hi, f);
    };
    for (const auto& r : lens->distortion) take(r[0]);
    for (const auto& r : lens->tca) take(r[0]);
    for (const auto& r : lens->vignetting) take(r[0]);
    if (hi > 0.0) {
      // A 24-70 lens gets max(0.48, 0.5) = 0.5 and accepts 23.5 to 70.5; a 100-400 lens gets 2 and
      // accepts 98 to 402. Inside that margin the end rows apply unchanged.
      const double tolerance = std::max(0.02 * lo, 0.5);
      if (focal < lo - tolerance || focal > hi + tolerance) return std::nullopt;
    }
  }
  const std::optional<double> camera_crop =
      camera ? std::optional<double>(camera->crop_factor) : std::nullopt;
  return lens->calibration(camera_crop, focal, info.f_number.value_or(8.0));
}

}  // namespace corvanthel_algo::lensdb
