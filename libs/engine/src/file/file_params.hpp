// The parameters of the file commands, declared once: the command table writes their grammar
// texts from these lists and the run functions read their keys through them.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_read.hpp"
#include "image/geom_params.hpp"

namespace corvanthel_engine::file_cmds::decls {

// The shared base for every command that takes a path. The lists below attach notes or opt() to
// the value these calls return, so this constant stays as declared.
inline constexpr params::Decl kPath = params::typed("path", "str");
// The JPEG quality of the files a command writes, 0..12.
inline constexpr params::Decl kQuality = params::number("quality", 0, 12).opt();
// Whether TIFF files keep their layers.
inline constexpr params::Decl kTiffLayers = params::flag("tiffLayers", false);
// Holds its note here, while kTiffLayers gets one only in the list that needs it.
inline constexpr params::Decl kPdfEditing =
    params::flag("pdfEditing", true).noted("(PDF: Preserve Duruzuvaz Editing Capabilities)");

// File Info: the descriptive fields of the document's XMP packet; "keywords" is a list of texts or
// one text of them separated by semicolons or commas.
inline constexpr params::Decl kTitle = params::typed("title", "str").opt();
// Declared as one text, yet it may name several people: write_file_info splits it at semicolons
// and commas into separate entries.
inline constexpr params::Decl kAuthor = params::typed("author", "str").opt();
// Unlike the author, this is stored as a single bare text and is not split.
inline constexpr params::Decl kAuthorTitle = params::typed("authorTitle", "str").opt();
inline constexpr params::Decl kDescription = params::typed("description", "str").opt();
// The grammar text offers both forms that write_file_info accepts; reading always returns the list
// form.
inline constexpr params::Decl kKeywords = params::typed("keywords", R"([str]|"a; b")").opt();
inline constexpr params::Decl kCopyright = params::typed("copyright", "str").opt();
// The copyright status words, in the order of `CopyrightStatus`.
inline constexpr std::string_view kCopyrightStatuses[] = {"unknown", "copyrighted", "publicDomain"};
enum class CopyrightStatus : unsigned char { Unknown, Copyrighted, PublicDomain };
// Takes its words from the array that read_file_info answers with, so a status that was read can
// be passed back unchanged.
inline constexpr params::Decl kCopyrightStatus =
    params::choice("copyrightStatus", kCopyrightStatuses).opt();
inline constexpr params::Decl kCopyrightUrl = params::typed("copyrightUrl", "str").opt();
// Both the test for an edit and the merge loop walk this list, so a key left out of it would be
// ignored as input. A new key also needs code in file_info.cpp that reads and writes its property.
inline constexpr params::Decl kFileInfo[] = {kTitle,           kAuthor,      kAuthorTitle,
                                             kDescription,     kKeywords,    kCopyright,
                                             kCopyrightStatus, kCopyrightUrl};
// Matches file_info, which changes the document only when at least one key of kFileInfo is
// present.
inline constexpr std::string_view kFileInfoNote = "(no keys: read)";

// The default is given in a note because it depends on which document is active and cannot be a
// fixed value.
inline constexpr params::Decl kKeep =
    params::typed("document", "index").opt().noted("(the one to keep; default active)");
inline constexpr params::Decl kCloseOthers[] = {kKeep};
inline constexpr std::string_view kRevertNote = "(reloads the saved file as one undoable step)";
// Whether Save a Copy keeps the layers.
inline constexpr params::Decl kCopyLayers = params::flag("layers", true);
// The notes belong to this list alone: kQuality and kTiffLayers appear again in kBatch and
// kLayersToFiles without them.
inline constexpr params::Decl kSaveACopy[] = {
    kPath.noted("(format from the extension)"), kQuality.noted("(JPEG)"), kCopyLayers,
    kTiffLayers.noted("(TIFF: keep the layers; flat by default)"), kPdfEditing};
// "format" is an older name of "as", read when "as" is absent.
inline constexpr std::string_view kOldAs[] = {"format"};
// Uses a free grammar text instead of a fixed choice, and the ellipsis in it shows that the named
// formats are not the whole set.
inline constexpr params::Decl kOpenAsFormat = params::typed("as", R"("psd|png|jpg|tiff|…")")
                                                  .also_quietly(kOldAs)
                                                  .opt()
                                                  .noted("(decode as this format)");
inline constexpr params::Decl kOpenAs[] = {kPath, kOpenAsFormat};

inline constexpr std::string_view kPdfAs[] = {"pixels", "layers"};
inline constexpr std::string_view kPdfBoxes[] = {"boundingBox", "mediaBox", "cropBox",
                                                 "bleedBox",    "trimBox",  "artBox"};
inline constexpr std::string_view kPdfModes[] = {"rgb", "grayscale", "cmyk", "lab"};
inline constexpr std::string_view kPdfDepths[] = {"8", "16"};
// The page, resolution, "as" and crop entries carry defaults, while "pages", "mode" and "depth"
// are optional without one. The depth words are texts even though number_choice declares the
// parameter.
inline constexpr params::Decl kImportPdf[] = {
    kPath,
    params::typed("page", "1..=100000", 1),
    params::typed("pages", "[n…]").opt().noted("(several, each its own document)"),
    params::typed("resolution", "ppi", 300).clamped(1, 2400),
    params::choice("as", kPdfAs, "pixels"),
    params::choice("cropTo", kPdfBoxes, "cropBox"),
    params::choice("mode", kPdfModes).opt(),
    params::number_choice("depth", kPdfDepths, {}).opt()};

inline constexpr params::Decl kFit = params::flag("fit", true);
inline constexpr params::Decl kCenter = params::typed("center", "[x,y]").opt();
// Has no default of its own, since the fallback noted in kPlaceEmbedded depends on the sizes of
// the file and the canvas.
inline constexpr params::Decl kPlaceScale = params::typed("scale", "%").opt();
inline constexpr params::Decl kPlaceEmbedded[] = {
    kPath, kPlaceScale.noted("(default: fit when larger than the canvas)"), kFit, kCenter};
// Takes the same four keys as kPlaceEmbedded; only the note on the scale differs.
inline constexpr params::Decl kPlaceLinked[] = {kPath, kPlaceScale, kFit, kCenter};

inline constexpr params::Decl kDontEnlarge = params::flag("dontEnlarge", false);
// The word goes to Image Size as it stands.
inline constexpr params::Decl kFitResample =
    params::choice("resample", image_cmds::decls::kResamplings, "bicubic");
// Width and height are the declarations of the image commands, so a change to them there shows up
// here too.
inline constexpr params::Decl kFitImage[] = {image_cmds::decls::kWidth, image_cmds::decls::kHeight,
                                             kDontEnlarge, kFitResample};
// Spells the same words as kPdfModes but is a separate list, so either command can gain a mode
// without affecting the other.
inline constexpr std::string_view kModeTargets[] = {"rgb", "grayscale", "cmyk", "lab"};
// Accepts more modes than kModeTargets: "indexed" and "bitmap" can be converted from but are not
// offered as targets. The fallback is written with its quotes because it is a literal value.
inline constexpr params::Decl kConditionalFrom =
    params::typed("from", R"(["rgb","grayscale","cmyk","lab","indexed","bitmap",…]|"any")")
        .otherwise(R"("any")");
// Has neither a default nor opt(), unlike the source modes.
inline constexpr params::Decl kConditionalTo = params::choice("to", kModeTargets);
inline constexpr params::Decl kConditionalModeChange[] = {kConditionalFrom, kConditionalTo};

// "files" is an older name of "input".
inline constexpr std::string_view kOldInput[] = {"files"};
// Shared by kBatch and kImageProcessor, so its grammar, its older key and its refusal text change
// for both at once.
inline constexpr params::Decl kInput =
    params::typed("input", "folder|[paths]")
        .also_quietly(kOldInput)
        .refused_as(R"(missing "input" (folder or array of files))");
inline constexpr params::Decl kOutput = params::typed("output", "folder");
inline constexpr std::string_view kBatchResult =
    "\u2192 {files, errors} (an input whose output name was already written in the run goes to "
    "errors)";
// "action" is an older name of "steps".
inline constexpr std::string_view kOldSteps[] = {"action"};
// The words "same" and "jpg" are what a format that is no text reads as.
inline constexpr std::string_view kSameFormat[] = {"same"};
inline constexpr std::string_view kJpgFormat[] = {"jpg"};
inline constexpr params::Decl kSteps =
    params::typed("steps", R"([[commandId,params]|{"command":id,"params":{}}…])")
        .also_quietly(kOldSteps)
        .noted("(a recorded action)");
// The choice list holds just the fallback word, while shown_as supplies the wider, open-ended set
// for the grammar text.
inline constexpr params::Decl kBatchFormat = params::choice("format", kSameFormat)
                                                 .shown_as(R"("same|png|jpg|psd|tiff|…")")
                                                 .otherwise(R"("same")");
inline constexpr params::Decl kBatch[] = {kSteps,       kInput,   kOutput,
                                          kBatchFormat, kQuality, kTiffLayers};
inline constexpr params::Decl kProcessorFormat =
    params::choice("format", kJpgFormat).shown_as(R"("jpg|png|psd|tiff|…")").otherwise(R"("jpg")");
// Repeats the key and the 0 to 12 range of kQuality but adds a default of 8. kImageProcessor must
// list this one, because kQuality leaves the value optional.
inline constexpr params::Decl kProcessorQuality = params::number("quality", 0, 12, 8);
inline constexpr params::Decl kProcessorWidth = params::typed("width", "px").opt();
// The note speaks for the width as well: together they describe a box that the image is fitted
// into.
inline constexpr params::Decl kProcessorHeight =
    params::typed("height", "px").opt().noted("(fit, never enlarge)");
inline constexpr params::Decl kConvertToSrgb = params::flag("convertToSrgb", false);
inline constexpr params::Decl kImageProcessor[] = {
    kInput,      kOutput,         kProcessorFormat, kProcessorQuality,
    kTiffLayers, kProcessorWidth, kProcessorHeight, kConvertToSrgb};
// "input" is another name of "paths".
inline constexpr std::string_view kOtherPaths[] = {"input"};
// Kept apart from kInput because the main key and the refusal text differ, although "input" is
// accepted here too.
inline constexpr params::Decl kStackPaths = params::typed("paths", "[str]|folder")
                                                .also_quietly(kOtherPaths)
                                                .refused_as(R"(missing "paths")");
inline constexpr params::Decl kStackSmart = params::flag("createSmartObject", false);
inline constexpr params::Decl kLoadFilesIntoStack[] = {kStackPaths, kStackSmart};
inline constexpr std::string_view kLoadFilesResult =
    "\u2192 new document with one layer per file (inside one smart object with createSmartObject)";
// "output" is another name of "dir", read when "dir" holds no folder.
inline constexpr params::Decl kLayersDir = params::typed("dir", "folder");
// Left out of kLayersToFiles, so texts made from that list show only "dir".
inline constexpr params::Decl kLayersOutput = params::typed("output", "folder");
inline constexpr std::string_view kPngFormat[] = {"png"};
inline constexpr params::Decl kLayersFormat =
    params::choice("format", kPngFormat).shown_as(R"("png|jpg|psd|tiff|…")").otherwise(R"("png")");
// The fallback is a description without quotes, since the name differs from document to document.
inline constexpr params::Decl kLayersPrefix =
    params::typed("prefix", "str").otherwise("document name");
inline constexpr params::Decl kVisibleOnly = params::flag("visibleOnly", true);
inline constexpr params::Decl kLayersToFiles[] = {kLayersDir,   kLayersFormat, kLayersPrefix,
                                                  kVisibleOnly, kQuality,      kTiffLayers};
inline constexpr std::string_view kLayersToFilesResult = "\u2192 {files}";
// Keeps the key of kPath but makes it optional, because leaving it out is a valid request for the
// text itself.
inline constexpr params::Decl kCubePath = kPath.opt().noted("(.cube; omit to return the text)");
// Ranges from 2 to 256, with 33 as the default.
inline constexpr params::Decl kCubeSize = params::number("size", 2, 256, 33);
// Equal to kTitle today but unrelated to the XMP title; keeping them apart lets either change
// alone.
inline constexpr params::Decl kCubeTitle = params::typed("title", "str").opt();
inline constexpr params::Decl kColorLookupTables[] = {kCubePath, kCubeSize, kCubeTitle};
inline constexpr params::Decl kGuideColumns = params::typed("columns", "n", 0);
inline constexpr params::Decl kGuideWidth = params::typed("width", "px").opt();
inline constexpr params::Decl kGuideGutter = params::typed("gutter", "px", 0);
inline constexpr params::Decl kGuideRows = params::typed("rows", "n", 0);
inline constexpr params::Decl kGuideHeight = params::typed("height", "px").opt();
// The fallback names another parameter, "gutter", and so stands without quotes, unlike the literal
// "any" of kConditionalFrom.
inline constexpr params::Decl kGuideRowGutter =
    params::typed("rowGutter", "px").otherwise("gutter");
// The four-number form runs top, left, bottom, right, which is not the CSS order; swapping entries
// would exchange the side margins with others.
inline constexpr params::Decl kGuideMargin =
    params::typed("margin", "px|[top,left,bottom,right]", 0);
inline constexpr params::Decl kGuideCenter = params::flag("centerColumns", false);
inline constexpr params::Decl kGuideClear = params::flag("clearExisting", false);
// Columns and rows default to 0 and their sizes are optional, so either direction can be left out
// of a call.
inline constexpr params::Decl kNewGuideLayout[] = {kGuideColumns, kGuideWidth,  kGuideGutter,
                                                   kGuideRows,    kGuideHeight, kGuideRowGutter,
                                                   kGuideMargin,  kGuideCenter, kGuideClear};
// Declared in place because no other list in this header uses a layer parameter.
inline constexpr params::Decl kGuidesFromShape[] = {params::typed("layer", "id").opt()};

}  // namespace corvanthel_engine::file_cmds::decls
