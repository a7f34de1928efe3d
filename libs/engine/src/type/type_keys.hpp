// The character and paragraph keys of the type commands' parameters: the declarations from which
// the grammars of "type.setStyle" and of the styles' commands are written and with which their
// readers (type_params) read each key, its limits included.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine::type_cmds::keys {

// The character keys.
inline constexpr params::Decl kFont = params::typed("font", "str");
// An older name of "font", read when "font" is absent.
inline constexpr std::string_view kFamilyAlias[] = {"family"};
inline constexpr params::Decl kFontRead = kFont.also_quietly(kFamilyAlias);
// The face's PostScript name, which the interface sends with the family; no grammar shows it.
inline constexpr params::Decl kPostscriptName = params::text("postscriptName");
inline constexpr params::Decl kFontStyle = params::typed("fontStyle", "str");
// A weight beyond the range is clamped to 1..1000 when read.
inline constexpr params::Decl kWeight = params::typed("weight", "100..900").clamped(1, 1000);
inline constexpr params::Decl kItalic = params::typed("italic", "bool");
// Size, tracking and kerning are refused outside their ranges. The limits are printed in messages
// in their shortest decimal form and compared as that decimal, so that {"size": 0.1} passes.
inline constexpr params::Decl kSize =
    params::number("size", 0.1f, 1296).inclusive_range().noted("pt");
inline constexpr params::Decl kColor = params::color("color").or_value("[r,g,b,a]");
inline constexpr params::Decl kTracking =
    params::number("tracking", -1000, 10000).inclusive_range().noted("(1/1000 em)");
inline constexpr params::Decl kLeading = params::typed("leading", R"(pt|"auto")");
inline constexpr params::Decl kBaselineShift = params::typed("baselineShift", "pt");
inline constexpr params::Decl kHorizontalScale = params::typed("horizontalScale", "%");
inline constexpr params::Decl kVerticalScale = params::typed("verticalScale", "%");
inline constexpr params::Decl kUnderline = params::flag("underline");
inline constexpr params::Decl kStrikethrough = params::flag("strikethrough");
inline constexpr params::Decl kFauxBold = params::flag("fauxBold");
inline constexpr params::Decl kFauxItalic = params::flag("fauxItalic");
inline constexpr params::Decl kKerning =
    params::typed("kerning", R"(1/1000em (manual, after each character)|"metrics"|"optical"|"off")")
        .clamped(-1000, 10000);
inline constexpr std::string_view kCapsWords[] = {"normal", "small", "all"};
inline constexpr params::Decl kCaps = params::choice("caps", kCapsWords);
inline constexpr std::string_view kBaselineWords[] = {"normal", "superscript", "subscript"};
inline constexpr params::Decl kBaseline = params::choice("baseline", kBaselineWords);
inline constexpr params::Decl kLigatures = params::flag("ligatures");
inline constexpr params::Decl kDiscretionaryLigatures = params::flag("discretionaryLigatures");
inline constexpr params::Decl kFeatures = params::typed("features", R"({"ss01":1})");
inline constexpr params::Decl kVariations = params::typed("variations", R"({"wght":650})");
inline constexpr params::Decl kLanguage = params::typed("language", "str");

inline constexpr params::Decl kCharKeys[] = {
    kFont,          kFontStyle,  kWeight,        kItalic,        kSize,
    kColor,         kTracking,   kLeading,       kBaselineShift, kHorizontalScale,
    kVerticalScale, kUnderline,  kStrikethrough, kFauxBold,      kFauxItalic,
    kKerning,       kCaps,       kBaseline,      kLigatures,     kDiscretionaryLigatures,
    kFeatures,      kVariations, kLanguage};

// The paragraph keys.
inline constexpr std::string_view kAlignWords[] = {
    "left", "center", "right", "justify", "justifyCenter", "justifyRight", "justifyAll"};
inline constexpr params::Decl kAlign = params::choice("align", kAlignWords);
inline constexpr params::Decl kFirstLineIndent = params::typed("firstLineIndent", "pt");
inline constexpr params::Decl kStartIndent = params::typed("startIndent", "pt");
inline constexpr params::Decl kEndIndent = params::typed("endIndent", "pt");
inline constexpr params::Decl kSpaceBefore = params::typed("spaceBefore", "pt");
inline constexpr params::Decl kSpaceAfter = params::typed("spaceAfter", "pt");
inline constexpr params::Decl kAutoLeading = params::typed("autoLeading", "%");
inline constexpr std::string_view kDirectionWords[] = {"auto", "ltr", "rtl"};
inline constexpr params::Decl kDirection = params::choice("direction", kDirectionWords);
inline constexpr params::Decl kHyphenate = params::flag("hyphenate");
inline constexpr std::string_view kComposerWords[] = {"everyLine", "singleLine"};
inline constexpr params::Decl kComposer = params::choice("composer", kComposerWords);

inline constexpr params::Decl kParagraphKeys[] = {kAlign.starts_part("paragraph keys"),
                                                  kFirstLineIndent,
                                                  kStartIndent,
                                                  kEndIndent,
                                                  kSpaceBefore,
                                                  kSpaceAfter,
                                                  kAutoLeading,
                                                  kDirection,
                                                  kHyphenate,
                                                  kComposer};

}  // namespace corvanthel_engine::type_cmds::keys
