// The colour state's profile lookups: working spaces from the settings, with the built-in default
// of the mode whenever a setting does not give a usable profile.
#include "corvanthel_engine/color_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_doc/document.hpp"
#include "image/color_convert.hpp"

namespace corvanthel_engine {

namespace {

using corvanthel_color::ColorMode;
using CS = corvanthel_cms::profile::ColorSpace;
namespace json = corvanthel_base::json;

// The setting `text` resolved for `mode` when it gives a profile of the colour space `expected`,
// else the built-in default of `mode`.
ProfilePtr setting_or_default(const std::string& text, ColorMode mode, const CS& expected) {
  // With no document passed, a setting of "document" ends in an error and so gives the built-in
  // default. "working" is answered by `resolve_profile` with the built-in default too, never by
  // `ColorState::resolve`, so a setting can't lead back to itself.
  auto resolved = color_cmds::resolve_profile(text, nullptr, mode);
  // A profile that resolves but has another colour space is passed over as well: a CMYK file named
  // as the RGB working space yields sRGB.
  if (resolved && *resolved && (*resolved)->color_space == expected) return *resolved;
  return color_cmds::working_profile(mode);
}

// Indexed by the numeric value of `Policy` in `name`, so the order here must follow the
// enumerators.
constexpr std::string_view kPolicyNames[] = {"preserve", "convert", "off"};

// The policy the settings give documents of `mode` as they open.
Policy policy_of(const ColorSettings& settings, ColorMode mode) {
  if (mode == ColorMode::Cmyk) return settings.policy_cmyk;
  if (mode == ColorMode::Bitmap || mode == ColorMode::Grayscale || mode == ColorMode::Duotone)
    return settings.policy_gray;
  // Indexed and Multichannel share the RGB policy. Lab would land here too, but `open_policy`
  // returns before asking.
  return settings.policy_rgb;
}

// The setting resolved for `mode`: the profile's colour space when it is not `expected`, or the
// resolution's own message.
std::optional<std::string> check_space(const std::string& text, ColorMode mode, const CS& expected,
                                       const std::function<std::string(const std::string&)>& mismatch) {
  // The strict counterpart of `setting_or_default`: the same lookup, but a failure becomes a
  // message instead of a silent default. An empty result means the setting passed.
  auto resolved = color_cmds::resolve_profile(text, nullptr, mode);
  if (!resolved) return to_string(resolved.error());
  if (*resolved && (*resolved)->color_space != expected) return mismatch(corvanthel_cms::profile::to_string((*resolved)->color_space));
  return std::nullopt;
}

}  // namespace

std::string_view name(Policy v) { return kPolicyNames[static_cast<std::size_t>(v)]; }

// Gives the message of the first setting that fails, in the order RGB, CMYK, gray, monitor,
// intent, or nothing when all pass. It changes no state.
std::optional<std::string> color_cmds::validate_settings(const ColorSettings& settings) {
  struct Working {
    // Refers into `settings` instead of copying, so an entry must not outlive the call.
    const std::string& text;
    ColorMode mode;
    CS space;
  };
  const Working working[] = {{settings.working_rgb, ColorMode::Rgb, CS::Rgb{}},
                             {settings.working_cmyk, ColorMode::Cmyk, CS::Cmyk{}},
                             {settings.working_gray, ColorMode::Grayscale, CS::Gray{}}};
  for (const Working& w : working) {
    auto failed = check_space(w.text, w.mode, w.space, [&](const std::string& found) {
      return fmt::format("working space `{}` is {}, not {}", w.text, found, corvanthel_cms::profile::to_string(w.space));
    });
    if (failed) return failed;
  }
  const std::string& monitor = settings.monitor_profile;
  // Empty and "auto" both ask for the display's own profile. Neither names a profile, so passing
  // them to `resolve_profile` would report an error.
  if (!monitor.empty() && monitor != "auto") {
    auto failed = check_space(monitor, ColorMode::Rgb, CS::Rgb{}, [&](const std::string& found) {
      return fmt::format("monitor profile `{}` is {}, not RGB", monitor, found);
    });
    if (failed) return failed;
  }
  if (!corvanthel_cms::parse_intent(settings.intent))
    return fmt::format("unknown intent `{}` (perceptual|relative|saturation|absolute)", settings.intent);
  return std::nullopt;
}

void ColorState::install(ColorSettings next) {
  settings = std::move(next);
  const float gamma = settings.blend_text_gamma;
  // Only the value handed to the compositor is limited; `settings` keeps the number as given. A
  // gamma of 3.0 is passed on as 2.2 and 0.5 as 1.0. The finite test comes first because
  // `std::clamp` would let NaN through; infinity gives 1.45 as well, not 2.2.
  corvanthel_compose::psblend::set_text_gamma_setting(std::isfinite(gamma) ? std::clamp(gamma, 1.0f, 2.2f)
                                                                           : 1.45f);
}

ProofView ColorState::proof(corvanthel_doc::DocId doc) const {
  const auto it = proof_views.find(doc);
  // A document without an entry gets a default view, and nothing is stored for it; `proof_mut` is
  // the one that creates the entry.
  return it == proof_views.end() ? ProofView{} : it->second;
}

ProofView& ColorState::proof_mut(corvanthel_doc::DocId doc) { return proof_views[doc]; }

std::optional<proof_sim::HdrPreview> ColorState::hdr_preview(const corvanthel_doc::Document& doc) const {
  if (doc.depth != corvanthel_color::SampleType::F32) return std::nullopt;
  const auto it = hdr_previews.find(doc.id);
  if (it == hdr_previews.end()) return std::nullopt;
  const proof_sim::HdrPreview& p = it->second;
  if (p.method != proof_sim::HdrPreview::Method::ExposureGamma) return std::nullopt;
  // Both values must be neutral for the preview to be dropped: exposure 0 with gamma 1.2 still
  // gives one.
  if (p.exposure == 0.0f && p.gamma == 1.0f) return std::nullopt;
  return p;
}

ProfilePtr ColorState::working(ColorMode mode) const {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return setting_or_default(settings.working_gray, mode, CS::Gray{});
    case ColorMode::Cmyk: return setting_or_default(settings.working_cmyk, mode, CS::Cmyk{});
    // Lab has no working-space setting, so the built-in profile is the only answer.
    case ColorMode::Lab: return color_cmds::working_profile(ColorMode::Lab);
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: break;
  }
  // `mode` is passed on unchanged, which still falls back to sRGB for Indexed and Multichannel,
  // since `working_profile` treats them as RGB-like.
  return setting_or_default(settings.working_rgb, mode, CS::Rgb{});
}

Result<ProfilePtr> ColorState::resolve(std::string_view id, const corvanthel_doc::Document* doc,
                                       std::optional<ColorMode> mode) const {
  // These names must be caught before `resolve_profile`, which knows them too but answers with the
  // built-in defaults instead of the settings. An explicit `mode` wins over the document's.
  if (id == "working" || id == "default")
    return working(mode ? *mode : doc ? doc->mode : ColorMode::Rgb);
  if (id == "workingRgb" || id == "working-rgb")
    return setting_or_default(settings.working_rgb, ColorMode::Rgb, CS::Rgb{});
  if (id == "workingCmyk" || id == "working-cmyk")
    return setting_or_default(settings.working_cmyk, ColorMode::Cmyk, CS::Cmyk{});
  if (id == "workingGray" || id == "working-gray")
    return setting_or_default(settings.working_gray, ColorMode::Grayscale, CS::Gray{});
  return color_cmds::resolve_profile(id, doc, mode);
}

// Applies the policy to `document` in place and returns a record of what was done. "action" is in
// every reply; the other keys depend on the branch taken.
json::Value ColorState::open_policy(corvanthel_doc::Document& document) const {
  const ColorMode mode = document.mode;
  if (mode == ColorMode::Lab) return json::Value(json::Object{{"action", json::Value("kept")}});
  const ProfilePtr work = working(mode);
  const Policy policy = policy_of(settings, mode);
  const CS expected = color_cmds::space_of(mode);
  ProfilePtr embedded;
  if (document.icc_profile) {
    // An embedded profile that can't be parsed or has the wrong colour space counts as missing, so
    // an RGB profile in a CMYK document takes the branch at the end.
    if (auto parsed = color_cmds::profile_from_bytes(document.icc_profile);
        parsed && *parsed && (*parsed)->color_space == expected)
      embedded = std::move(*parsed);
  }
  json::Object out;
  if (embedded) {
    const bool mismatch = !embedded->same_colors(*work);
    // A 32-bit float document in linear sRGB keeps its profile whatever the policy says. The reply
    // still reports the mismatch, but has no "ask".
    const bool linear_float =
        document.depth == corvanthel_color::SampleType::F32 &&
        embedded->same_colors(corvanthel_cms::builtin::profile(corvanthel_cms::builtin::Builtin::LinearSrgb));
    std::string_view action = "kept";
    if (mismatch && !linear_float) {
      switch (policy) {
        case Policy::Preserve: break;
        case Policy::Convert: {
          const auto intent = corvanthel_cms::parse_intent(settings.intent)
                                  .value_or(corvanthel_cms::Intent::RelativeColorimetric);
          // A failed conversion leaves the document as it was.
          if (color_cmds::convert_document(document, *work, intent, settings.bpc))
            action = "converted";
          break;
        }
        case Policy::Off:
          // Removes only the tag. The stored values stay, and `document_profile` reads them in the
          // mode's built-in default from then on.
          document.icc_profile.reset();
          action = "discarded";
          break;
      }
      out.insert_or_assign("ask", json::Value(settings.ask_on_mismatch));
    }
    out.insert_or_assign("action", json::Value(action));
    // `embedded` holds the profile parsed before the switch, so this names the one the document
    // arrived with, even after a conversion or a discard.
    out.insert_or_assign("embedded", json::Value(embedded->description));
    out.insert_or_assign("working", json::Value(work->description));
    out.insert_or_assign("mismatch", json::Value(mismatch));
    out.insert_or_assign("policy", json::Value(name(policy)));
    return json::Value(std::move(out));
  }
  // When the working space equals the built-in default, no tag is needed: `document_profile`
  // already gives an untagged document that profile.
  const bool untagged =
      policy == Policy::Off || work->content_hash() == color_cmds::working_profile(mode)->content_hash();
  // Assigning embeds the working profile without converting any pixel, so the same numbers are now
  // read in that space.
  if (!untagged) document.icc_profile = work->to_bytes();
  out.insert_or_assign("action", json::Value(untagged ? "untagged" : "assigned"));
  out.insert_or_assign("working", json::Value(work->description));
  out.insert_or_assign("policy", json::Value(name(policy)));
  out.insert_or_assign("ask", json::Value(settings.ask_on_missing));
  out.insert_or_assign("missing", json::Value(true));
  return json::Value(std::move(out));
}

}  // namespace corvanthel_engine
