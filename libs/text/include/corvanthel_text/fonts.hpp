// The font database of the text engine: the built-in, system and registered fonts listed by
// family and face, the generic families, the locale-ordered fallback families, and the
// translation between PostScript names and family, weight and slant.
//
// A `FontDb` has no lock of its own: the engine's lock guards it, the faces it keeps opened for
// layout included. `guess_from_postscript` is a pure function, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_text/cjk.hpp"

namespace corvanthel_text::fonts {

// A font named by family, weight and slant; `exact` only when an installed face carries exactly
// the PostScript name asked for.
struct ResolvedFont {
  std::string family;
  std::uint16_t weight = 400;
  bool italic = false;
  bool exact = false;
  friend bool operator==(const ResolvedFont&, const ResolvedFont&) = default;
};

// One variation axis: its tag ("wght") and range.
struct AxisRange {
  std::string tag;
  float min = 0.0f;
  float def = 0.0f;
  float max = 0.0f;
  friend bool operator==(const AxisRange&, const AxisRange&) = default;
};

// One face of a family as listed for the interface.
struct FaceInfo {
  std::string family;
  std::vector<AxisRange> axes;
  float weight = 400.0f;
  bool italic = false;
  friend bool operator==(const FaceInfo&, const FaceInfo&) = default;
};

// Font bytes with their process-wide identity, and a face inside them.
struct FaceSource {
  std::uint64_t id = 0;
  corvanthel_base::SharedBytes bytes;
  std::uint32_t index = 0;
};

// Family, weight and slant read out of a PostScript name alone: the part before the first
// hyphen without trailing "MT", "PS", "Std" and "Pro", split at case changes ("Pro" and "Std"
// kept as words); weight and slant from the words after the hyphen. Never fails.
[[nodiscard]] ResolvedFont guess_from_postscript(std::string_view postscript_name);

// The folders searched for system fonts, in order; the user's folder only when HOME is set.
[[nodiscard]] std::vector<std::string> system_font_dirs(const cjk::EnvReader& env);
[[nodiscard]] std::vector<std::string> system_font_dirs();
// Appends the font files (ttf, otf, ttc, otc, any letter case) below `folder`, entering
// sub-folders up to 8 levels below a top-level folder collected at depth 0.
void collect_font_files(const std::string& folder, std::uint32_t depth,
                        std::vector<std::string>& out);
// The 38 fallback family names: the head, the four CJK lists in `order`, then the tail.
[[nodiscard]] std::vector<std::string_view> fallback_candidates(const cjk::ScriptOrder& order);

// A face opened for layout, kept by the database that opened it; defined inside the library.
struct LoadedFace;

class FontDb {
 public:
  // The built-in fonts (Inter at 400, 500 and 600, JetBrains Mono), the generic families set to
  // them and the fallback list; no system fonts.
  FontDb();
  ~FontDb();
  FontDb(FontDb&&) noexcept;
  FontDb& operator=(FontDb&&) noexcept;

  // Adds the fonts of the system folders, once.
  void load_system_fonts();
  // Adds the faces of one font file or collection; the families that received faces, names
  // starting with "." last, each group by lowercase name. Data without a readable face adds
  // nothing and gives an empty list.
  std::vector<std::string> register_font_data(std::vector<std::uint8_t> data);
  // Fills empty generic families with the built-in ones and rebuilds the fallback list.
  void refresh_generics();
  // A value drawn afresh whenever faces are added or the fallback list is rebuilt, never the
  // same for two databases: a layout made under one value holds while it is unchanged.
  [[nodiscard]] std::uint64_t generation() const;

  // The visible family names sorted by their lowercase form, without duplicates.
  [[nodiscard]] std::vector<std::string> families() const;
  // The faces of a family (letter case ignored); empty for an unknown family.
  [[nodiscard]] std::vector<FaceInfo> faces(std::string_view family) const;
  // The characters the closest face maps (no controls, no white space but U+0020, no variation
  // selectors), ascending; empty on any failure.
  // Read from the face `loaded_face` keeps, under the engine's lock as it is.
  [[nodiscard]] std::vector<char32_t> charmap(std::string_view family, std::uint16_t weight,
                                              bool italic);
  // Names of installed fallback families, in fallback order.
  [[nodiscard]] const std::vector<std::string>& fallback() const;
  // The families behind a generic name such as "sans-serif".
  [[nodiscard]] std::vector<std::string> generic(std::string_view name) const;
  // Whether a family of this name is installed (letter case ignored).
  [[nodiscard]] bool has_family(std::string_view family) const;

  // The installed face with exactly this PostScript name, else the guess; remembered per name
  // until faces are added.
  [[nodiscard]] ResolvedFont resolve_postscript(std::string_view postscript_name);
  // Whether a style naming `family` and `postscript_name` renders with that font.
  [[nodiscard]] bool renders_as_named(std::string_view family,
                                      std::optional<std::string_view> postscript_name);
  // The PostScript name of the face that family, weight and slant select, named instances of
  // variable fonts included; nothing when no face is close enough.
  [[nodiscard]] std::optional<std::string> postscript_of(std::string_view family,
                                                         std::uint16_t weight, bool italic) const;

  // The closest face of a family for a weight and slant (weight distance plus 10,000 for a
  // slant mismatch, earlier faces winning ties); nothing for an unknown family.
  [[nodiscard]] std::optional<FaceSource> closest_face(std::string_view family,
                                                       std::uint16_t weight, bool italic) const;
  // Every face of a family with its source, in the collection's order.
  [[nodiscard]] std::vector<std::pair<FaceInfo, FaceSource>> face_sources(
      std::string_view family) const;
  // Number of remembered PostScript resolutions.
  [[nodiscard]] std::size_t resolved_cache_size() const;

  // The face `closest_face` gives, opened for layout on first use and kept until the database
  // goes, so that each face is opened once however many layouts ask for it. Null for an unknown
  // family or a face that cannot be read. Like any change of the database, under the engine's
  // lock (or on a database of one's own).
  [[nodiscard]] LoadedFace* loaded_face(std::string_view family, std::uint16_t weight, bool italic);
  // Number of faces opened for layout so far.
  [[nodiscard]] std::size_t loaded_face_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvanthel_text::fonts
