// The parameters of the print commands, declared once: the command table writes their grammar
// texts from these lists and the run functions read their keys through them.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::print_cmds::decls {

// Holds the compile-time declarations of the print, package and path export parameters: the
// accepted words, the single keys, and the lists that gather the keys of one command. A key is
// declared once and then used both in its command's list and, for the page settings, in the field
// table through which layout reads its arguments. The constants build on each other from top to
// bottom, so words come before the keys that name them, and keys before the lists. They are
// immutable and inline, so source files that include them share one definition.
inline constexpr std::string_view kPaperWords[] = {"letter", "legal", "tabloid", "a3",
                                                   "a4",     "a5",    "4x6",     "5x7"};
inline constexpr std::string_view kOrientationWords[] = {"portrait", "landscape"};
inline constexpr std::string_view kColorHandlingWords[] = {"printerManages", "corvanthelManages",
                                                           "noColorManagement"};
inline constexpr std::string_view kIntentWords[] = {"perceptual", "relative", "saturation",
                                                    "absolute"};

// An optional key without a fixed default; the note tells the reader what applies when it is left
// out.
inline constexpr params::Decl kPrinter =
    params::typed("printer", "name").opt().noted("(default printer)");
inline constexpr params::Decl kCopies = params::number("copies", 1, 999, 1);
// Takes a name or a [width, height] pair in points. layout looks names up in its own paper table,
// not in kPaperWords, so a new size has to be added in both places.
inline constexpr params::Decl kPaper =
    params::choice("paper", kPaperWords).or_value("[w,h] pt").otherwise("\"letter\"");
// layout compares the value with the literal "landscape", so renaming that word here would leave
// landscape without effect.
inline constexpr params::Decl kOrientation =
    params::choice("orientation", kOrientationWords, "portrait");
// The default has to agree with layout, which centres the image unless it finds an explicit false.
inline constexpr params::Decl kCenter = params::flag("center", true);
// Both offsets are in inches and are multiplied by 72 in layout, which reads them only when center
// is false.
inline constexpr params::Decl kTop = params::typed("top", "in").opt();
inline constexpr params::Decl kLeft = params::typed("left", "in").opt();
// A percentage, where 100 is the natural size at the document's resolution. layout ignores it when
// scaleToFit is true.
inline constexpr params::Decl kScale = params::typed("scale", "%", 100);
inline constexpr params::Decl kScaleToFit = params::flag("scaleToFit", false);
inline constexpr params::Decl kColorHandling =
    params::choice("colorHandling", kColorHandlingWords, "printerManages");
inline constexpr params::Decl kPrinterProfile =
    params::typed("printerProfile", "profile").opt().noted("(corvanthelManages)");
inline constexpr params::Decl kIntent = params::choice("intent", kIntentWords, "relative");
inline constexpr params::Decl kBpc = params::flag("bpc", true);
// Any one of the three mark flags doubles the total margin used by scaleToFit, from 36 to 72
// points, and moves the captions further from the image.
inline constexpr params::Decl kCornerCropMarks = params::flag("cornerCropMarks");
inline constexpr params::Decl kCenterCropMarks = params::flag("centerCropMarks");
inline constexpr params::Decl kRegistrationMarks = params::flag("registrationMarks");
// This and labels are only switches. The caption texts themselves reach print_pdf as optional
// strings in the job, and empty ones are not drawn.
inline constexpr params::Decl kDescription = params::flag("description");
inline constexpr params::Decl kLabels = params::flag("labels");
inline constexpr params::Decl kOutput =
    params::typed("output", "pdf path")
        .opt()
        .noted("(print to PDF; then \"send\" defaults to false)");
// Has no fixed default because, as the note on output says, the default depends on whether an
// output path is given.
inline constexpr params::Decl kSend = params::flag("send").opt();
inline constexpr params::Decl kDryRun =
    params::flag("dryRun", false).noted("(render the PDF, report the lp command, don't spool)");

// The list copies the declarations above, so a key missing here is absent from the command's list
// even if layout reads it. Each new print key belongs in both.
inline constexpr params::Decl kPrint[] = {kPrinter,
                                          kCopies,
                                          kPaper,
                                          kOrientation,
                                          kCenter,
                                          kTop,
                                          kLeft,
                                          kScale,
                                          kScaleToFit,
                                          kColorHandling,
                                          kPrinterProfile,
                                          kIntent,
                                          kBpc,
                                          kCornerCropMarks,
                                          kCenterCropMarks,
                                          kRegistrationMarks,
                                          kDescription,
                                          kLabels,
                                          kOutput,
                                          kSend,
                                          kDryRun};
// The arrow is written as an escape, which keeps the source in plain ASCII.
inline constexpr std::string_view kPrintNote = "\u2192 {pdf, imageRect, command, sent}";

inline constexpr std::string_view kPrintOneCopyNote =
    "(the last Print settings, one copy; any Print key overrides)";

inline constexpr std::string_view kPackageFormatWords[] = {"zorvik", "psd", "psb"};
inline constexpr params::Decl kPackageDir = params::typed("dir", "folder");
inline constexpr params::Decl kPackageFormat =
    params::choice("format", kPackageFormatWords, "zorvik");
inline constexpr params::Decl kPackage[] = {kPackageDir, kPackageFormat};
inline constexpr std::string_view kPackageNote =
    "\u2192 {folder, document, links, missing} (copies the document and its linked files into "
    "<dir>/<name>/, relinked to Links/)";

// The last entry is a placeholder for the name of a path, not a word to be typed as it stands.
inline constexpr std::string_view kPathsWords[] = {"all", "work", "<path name>"};
// Leaving the key out is meaningful: the text is then returned instead of being written to a file.
inline constexpr params::Decl kVectorPath =
    params::typed("path", "str").opt().noted("(.eps; omit to return the text)");
inline constexpr params::Decl kPaths = params::choice("paths", kPathsWords, "all");
inline constexpr params::Decl kPathsToVectorArt[] = {kVectorPath, kPaths};
inline constexpr std::string_view kPathsToVectorArtNote = "\u2192 {path, paths}";

}  // namespace corvanthel_engine::print_cmds::decls
