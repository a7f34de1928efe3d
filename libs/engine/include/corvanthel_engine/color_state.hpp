// The colour-management state of a session: the colour settings (working spaces, policies for
// opened documents, default rendering intent and black-point compensation), each document's proof
// view, the profile lookups that answer from them (`ColorState::working`, `ColorState::resolve`)
// and the policy applied to every document as it opens (`ColorState::open_policy`).
//
// Plain values; the session changes them on its own thread, the lookups keep no state and may
// run on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_engine/display_color.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/proof_sim.hpp"

namespace corvanthel_doc {
struct Document;
}  // namespace corvanthel_doc
namespace corvanthel_cms {
struct CmsError;
}  // namespace corvanthel_cms
namespace corvanthel_cms::profile {
struct Profile;
}  // namespace corvanthel_cms::profile

namespace corvanthel_engine {

// A parsed colour profile, shared and never changed once shared.
using ProfilePtr = std::shared_ptr<const corvanthel_cms::profile::Profile>;

namespace color_cmds {
// The profile parsed from `bytes`, through the process-wide cache keyed by the identity of the
// byte buffer (entries whose buffer has no holder left are dropped on every lookup). Any thread.
[[nodiscard]] corvanthel_base::Expected<ProfilePtr, corvanthel_cms::CmsError> profile_from_bytes(
    const corvanthel_base::SharedBytes& bytes);
}  // namespace color_cmds

// What happens to the embedded profile of a document that is opened.
enum class Policy : std::uint8_t { Preserve, Convert, Off };

// The session-wide colour choices that conversions read. Each working space is a built-in
// profile id or a path to an ICC file, in the forms `color_cmds::resolve_profile` accepts.
struct ColorSettings {
  std::string working_rgb = "srgb";
  std::string working_cmyk = "coated-cmyk";
  std::string working_gray = "sgray";
  Policy policy_rgb = Policy::Preserve;
  Policy policy_cmyk = Policy::Preserve;
  Policy policy_gray = Policy::Preserve;
  bool ask_on_mismatch = true;
  bool ask_on_paste = true;
  bool ask_on_missing = false;
  std::string intent = "relative";  // default rendering intent of conversions
  bool bpc = true;                  // default black-point compensation of conversions
  bool dither = true;
  float blend_text_gamma = 1.45f;        // gamma with which text layers are blended
  std::string monitor_profile = "auto";  // "auto" (or empty), a profile id or an ICC file path

  friend bool operator==(const ColorSettings&, const ColorSettings&) = default;
};

// "preserve", "convert", "off".
std::string_view name(Policy v);

namespace color_cmds {
// Whether the settings are usable: the working spaces and a monitor profile other than "auto"
// resolve to profiles of their colour spaces, and the intent is known. The first failure's
// message, or nothing. Changes nothing.
[[nodiscard]] std::optional<std::string> validate_settings(const ColorSettings& settings);
}  // namespace color_cmds

// The proof of one document: the profile its reproduction goes through and how.
struct ProofSetup {
  std::string profile_id = "coated-cmyk";  // the profile name as the user gave it
  ProfilePtr profile;  // the resolved proof profile; null: the built-in coated CMYK
  proof_sim::ProofKind kind;  // a profile proof, a plate or a simulation
  bool bpc = true;
  bool simulate_paper = false;
  std::uint8_t intent = 1;  // 0 perceptual, 1 relative, 2 saturation, 3 absolute
};

// A document's soft-proof state: the setup, the delta E above which a colour is out of gamut,
// and the two view switches.
struct ProofView {
  ProofSetup setup;
  float gamut_threshold = 4.0f;
  bool proof_colors = false;
  bool gamut_warning = false;
};

// One reading of the displays: the displays in the system's order, or the error text.
using DisplayReading = std::variant<std::vector<display_color::Display>, std::string>;

// A display with the status of the monitor profile the canvas uses on it.
struct DisplayStatus {
  display_color::Display display;
  display_color::MonitorStatus status;
  // {"frame": [x, y, width, height], "id", "name", "status": the status's JSON form}.
  [[nodiscard]] corvanthel_base::json::Value to_value() const;
};

// The displays as the platform last reported them, how that reading went, and the display under
// the main window, as the interface records them. Copies share the monitor cache, whose entries
// carry everything their answers depend on.
struct DisplayState {
  struct MonitorCache;

  DisplayState();

  std::vector<display_color::Display> list;
  display_color::MonitorDetection detection{display_color::MonitorDetection::Unsupported{}};
  // The display under the main window; none when the window overlaps no known display.
  std::optional<std::uint32_t> current;

  // Takes one reading. A non-empty list replaces the displays ("found"). An empty list counts
  // as the error "the platform reported no displays". An error without recorded displays makes
  // the detection "failed" with that reason; with recorded displays they are kept, the
  // detection becomes "retained" with the reason, and the error (failed, with the reason) is
  // given back.
  Result<void> set_displays(DisplayReading reading);

  [[nodiscard]] const display_color::Display* find(std::uint32_t id) const;

  // The status of the monitor profile the canvas uses on the window display `display` (the
  // current display when none; the first display when that one is unknown): for "auto" (or an
  // empty setting) the display's own profile ("auto"), else the profile the setting names
  // ("manual"), when it is an RGB profile that the built-in sRGB converts into; otherwise a copy
  // of the built-in sRGB ("fallback") with the reason. Answers are cached per window display;
  // the cache is emptied whole at 17 entries.
  [[nodiscard]] display_color::MonitorStatus resolved_monitor(
      const ColorSettings& settings, std::optional<std::uint32_t> display) const;
  // Every recorded display in list order with its status.
  [[nodiscard]] std::vector<DisplayStatus> display_statuses(const ColorSettings& settings) const;
  // The profile `resolved_monitor` describes. Never fails.
  [[nodiscard]] ProfilePtr monitor_profile(const ColorSettings& settings,
                                           std::optional<std::uint32_t> display) const;
  // How many monitor resolutions the cache holds.
  [[nodiscard]] std::size_t cached_monitors() const;

 private:
  std::shared_ptr<MonitorCache> monitors_;
};

// The session's colour state: the colour settings, the displays the interface reported and each
// document's proof view; starts with the default settings, no displays and no proof views.
struct ColorState {
  ColorSettings settings;
  DisplayState displays;
  std::map<corvanthel_doc::DocId, ProofView> proof_views;  // per document, made on first write
  // The 32-bit preview options of each document that "view.thirtyTwoBitPreviewOptions" set.
  std::map<corvanthel_doc::DocId, proof_sim::HdrPreview> hdr_previews;

  // Installs `next` as the settings and sets the compositors' text blending gamma from its gamma
  // (clamped to 1.0..2.2; 1.45 when it is not a finite number).
  void install(ColorSettings next);

  // A copy of the document's proof view, or the default view.
  [[nodiscard]] ProofView proof(corvanthel_doc::DocId doc) const;
  // The stored proof view of the document, made with the defaults first when there is none.
  ProofView& proof_mut(corvanthel_doc::DocId doc);
  // The document's 32-bit preview options when they change the view: a document of 32-bit float
  // samples whose stored options use exposure and gamma with an exposure other than 0 or a gamma
  // other than 1. None otherwise.
  [[nodiscard]] std::optional<proof_sim::HdrPreview> hdr_preview(
      const corvanthel_doc::Document& doc) const;

  // The working-space profile of `mode`: the setting of the mode's colour kind (gray modes:
  // gray; CMYK: CMYK; Lab: the built-in Lab D50; every other mode: RGB) resolved for the mode;
  // the mode's built-in default when that fails or gives another colour space. Never fails.
  [[nodiscard]] ProfilePtr working(corvanthel_color::ColorMode mode) const;

  // The profile named `id`: "working" or "default" is `working` of `mode` (else of the
  // document's mode, else RGB); "workingRgb"/"working-rgb", "workingCmyk"/"working-cmyk" and
  // "workingGray"/"working-gray" are that setting when it gives a profile of its kind, else the
  // kind's built-in default; anything else is `color_cmds::resolve_profile` of the same
  // arguments. The forms are matched exactly.
  [[nodiscard]] Result<ProfilePtr> resolve(std::string_view id, const corvanthel_doc::Document* doc,
                                           std::optional<corvanthel_color::ColorMode> mode) const;

  // What happens to the embedded profile of a document that has just been read, done to
  // `document` at once: a Lab document, and one whose usable embedded profile has the working
  // space's colours, keep it; another usable profile is kept, converted to the working space or
  // discarded as the mode's policy says; without one the working space is embedded unless the
  // policy is off or the working space is the mode's built-in default. Answers {"action":
  // kept|converted|discarded|assigned|untagged, with "embedded", "working", "mismatch",
  // "policy" and "ask", or "working", "policy", "ask" and "missing"}. Never fails: a conversion
  // that fails keeps the document as it was.
  [[nodiscard]] corvanthel_base::json::Value open_policy(corvanthel_doc::Document& document) const;
};

}  // namespace corvanthel_engine
