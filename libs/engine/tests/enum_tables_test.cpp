// Every name table of an enumeration that the engine and the libraries below it publish reads
// back: the name of each value parses to that value, and no two values share a name. The tables
// are listed here one by one, the name tables that are functions with their own readers too.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "corvanthel_algo/artistic.hpp"
#include "corvanthel_algo/quantize.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/intent.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_color/pixel_format.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/effects.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_doc/masks.hpp"
#include "corvanthel_doc/slices.hpp"
#include "corvanthel_doc/variables.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/prefs.hpp"
#include "corvanthel_geom/warp.hpp"
#include "corvanthel_io/pdf.hpp"
#include "corvanthel_vector/fill.hpp"
#include "corvanthel_vector/path.hpp"
#include "select/selection_cmds.hpp"

namespace corvanthel_engine {
namespace enum_tables_test {
namespace {

// The first value of the `count` values of E whose name does not read back, or whose name
// another value has; none when every name reads back.
template <typename E, typename Name, typename Parse>
std::optional<std::string> first_fault(std::size_t count, Name name, Parse parse) {
  // The set keeps its own copies of the names, so it does not matter how long the text behind each
  // view lives. It is new for each call: a name may appear in two different tables, and only a
  // repeat within one table counts as a fault.
  std::set<std::string, std::less<>> seen;
  // The values are taken to run from 0 to count - 1 without gaps. An enumeration that starts
  // elsewhere or skips a number would be checked on the wrong values, a count that is too small
  // leaves the last values unchecked, and one that is too large passes name a number that is no
  // enumerator.
  for (std::size_t i = 0; i < count; ++i) {
    const E v = static_cast<E>(i);
    // The name function must return text that outlives this statement, such as a literal or a
    // table entry. If it returned a std::string by value, the view would dangle before parse reads
    // it.
    const std::string_view text = name(v);
    // The reader gets whatever the name function produced, so the two are checked against each
    // other and not against strings written down here. A name that changes on both sides at once
    // still passes, which matters where names are stored in files or settings.
    const std::optional<E> back = parse(text);
    // The order counts: back is tested for a value before it is dereferenced, and the name is
    // recorded last, once the other checks have passed. Suppose values 1 and 3 are both called "x"
    // and parse finds 1 first. Value 1 passes, then value 3 reads back as 1 and is reported as 3
    // "x". If parse finds 3 first, value 1 is reported instead.
    if (text.empty() || !back || *back != v || !seen.emplace(text).second)
      return std::to_string(i) + " \"" + std::string(text) + "\"";
  }
  // Reached when no value failed, and also when count is 0, so an empty table passes.
  return std::nullopt;
}

// Accepts any table that offers values(), size(), name() and parse(). The enumeration type is
// taken from the element type of values(), which is only named inside decltype and not called. The
// count is the table's own size(), so an enumerator that was never entered in the table goes
// unnoticed here.
template <typename Table>
std::optional<std::string> table_fault(const Table& table) {
  using E = typename decltype(table.values())::value_type;
  // E is spelled out because it appears in no parameter of first_fault and cannot be deduced. The
  // lambdas turn the table's member functions into plain callables; they hold the table by
  // reference, which is enough because first_fault calls them only before it returns.
  return first_fault<E>(
      table.size(), [&](E v) { return table.name(v); },
      [&](std::string_view t) { return table.parse(t); });
}

// One row of the test. The fault is already worked out when the row is built, so the array does
// the checking and the loop after it only reports. The name is a label for the failure message and
// plays no part in the check.
struct TableCase {
  const char* name;
  std::optional<std::string> fault;
};

// Nothing finds the tables by itself, so a new name table needs a row of its own here. Some
// enumerations have several rows: SampleType is checked once through its table and once through
// color::name and parse_sample_type, since free functions can disagree even when the table is
// right.
TEST(EnumTables, EveryNameTableReadsBack) {
  namespace doc = corvanthel_doc;
  namespace color = corvanthel_color;
  namespace vec = corvanthel_vector;
  using color::blend::BlendMode;
  // Name functions such as color::name and doc::id are overloaded by type, so a lambda with a
  // typed parameter picks the overload, while the readers can be passed directly. Where a row
  // gives its count as a bare number, 2 for ColorIndicates and 6 for CropTo, that number has to be
  // raised by hand when the enumeration grows.
  const TableCase cases[] = {
      // The tables.
      {"Intent", table_fault(corvanthel_cms::kIntentNames)},
      {"SampleKind", table_fault(corvanthel_cms::transform::kSampleKindNames)},
      {"Pcs", table_fault(corvanthel_cms::profile::kPcsNames)},
      {"LutKind", table_fault(corvanthel_cms::profile::kLutKindNames)},
      {"SampleType", table_fault(color::kSampleTypeNames)},
      {"Knockout", table_fault(doc::kKnockoutNames)},
      {"LabelColor", table_fault(doc::kLabelColorNames)},
      {"SliceOrigin", table_fault(doc::slices::kSliceOriginNames)},
      {"SliceKind", table_fault(doc::slices::kSliceKindNames)},
      {"GlowTechnique", table_fault(doc::effects::kGlowTechniqueNames)},
      {"GlowSource", table_fault(doc::effects::kGlowSourceNames)},
      {"StrokePosition", table_fault(doc::effects::kStrokePositionNames)},
      {"BevelStyle", table_fault(doc::effects::kBevelStyleNames)},
      {"BevelTechnique", table_fault(doc::effects::kBevelTechniqueNames)},
      {"StackMode", table_fault(doc::kStackModeNames)},
      {"PixelMethod", table_fault(doc::variables::kPixelMethodNames)},
      {"PixelAlign", table_fault(doc::variables::kPixelAlignNames)},
      {"ToneSpace", table_fault(doc::adjust::kToneSpaceNames)},
      {"CombineMode", table_fault(selection_cmds::kCombineModes)},
      {"PathOp", table_fault(vec::kPathOpNames)},
      {"FillRule", table_fault(vec::kFillRuleNames)},
      {"StrokeAlign", table_fault(vec::kStrokeAlignNames)},
      {"LineCap", table_fault(vec::kLineCapNames)},
      {"LineJoin", table_fault(vec::kLineJoinNames)},
      {"GradientStyle", table_fault(vec::kGradientStyleNames)},
      {"ColorPicker", table_fault(prefs::kColorPickerNames)},
      {"Interpolation", table_fault(prefs::kInterpolationNames)},
      {"Theme", table_fault(prefs::kThemeNames)},
      {"CanvasColor", table_fault(prefs::kCanvasColorNames)},
      {"CanvasBorder", table_fault(prefs::kCanvasBorderNames)},
      {"UiScale", table_fault(prefs::kUiScaleNames)},
      {"UiFontSize", table_fault(prefs::kUiFontSizeNames)},
      {"RightClickPaint", table_fault(prefs::kRightClickPaintNames)},
      {"LogDestination", table_fault(prefs::kLogDestinationNames)},
      {"LogDetail", table_fault(prefs::kLogDetailNames)},
      {"PaintingCursor", table_fault(prefs::kPaintingCursorNames)},
      {"OtherCursor", table_fault(prefs::kOtherCursorNames)},
      {"Ask", table_fault(prefs::kAskNames)},
      {"QuickExportFormat", table_fault(prefs::kQuickExportFormatNames)},
      {"ExportLocation", table_fault(prefs::kExportLocationNames)},
      {"ExportMetadata", table_fault(prefs::kExportMetadataNames)},
      {"RenderingMode", table_fault(prefs::kRenderingModeNames)},
      {"GpuBackend", table_fault(prefs::kGpuBackendNames)},
      {"CheckerSize", table_fault(prefs::kCheckerSizeNames)},
      {"CheckerColors", table_fault(prefs::kCheckerColorsNames)},
      {"Unit", table_fault(prefs::kUnitNames)},
      {"TypeUnit", table_fault(prefs::kTypeUnitNames)},
      {"PointSize", table_fault(prefs::kPointSizeNames)},
      {"LineStyle", table_fault(prefs::kLineStyleNames)},
      {"TextEngine", table_fault(prefs::kTextEngineNames)},
      {"FontPreview", table_fault(prefs::kFontPreviewNames)},
      {"RawColorSpace", table_fault(prefs::kRawColorSpaceNames)},
      {"RawDepth", table_fault(prefs::kRawDepthNames)},
      {"RawSharpen", table_fault(prefs::kRawSharpenNames)},
      // The name functions and their readers.
      {"ColorMode",
       first_fault<color::ColorMode>(
           color::kColorModes.size(), [](color::ColorMode v) { return color::name(v); },
           color::parse_color_mode)},
      {"SampleType name",
       first_fault<color::SampleType>(
           color::kSampleTypeNames.size(), [](color::SampleType v) { return color::name(v); },
           color::parse_sample_type)},
      {"BlendMode",
       first_fault<BlendMode>(
           color::blend::kBlendModes.size(), [](BlendMode v) { return color::blend::name(v); },
           color::blend::parse_blend_mode)},
      {"BlendMode label",
       first_fault<BlendMode>(
           color::blend::kBlendModes.size(), [](BlendMode v) { return color::blend::label(v); },
           commands::blend_from_str)},
      {"Knockout id", first_fault<doc::Knockout>(
                          doc::kKnockoutNames.size(), [](doc::Knockout v) { return doc::id(v); },
                          doc::knockout_from_id)},
      {"LabelColor id",
       first_fault<doc::LabelColor>(
           doc::kLabelColorNames.size(), [](doc::LabelColor v) { return doc::id(v); },
           doc::label_color_from_id)},
      {"SliceOrigin name", first_fault<doc::slices::SliceOrigin>(
                               doc::slices::kSliceOriginNames.size(),
                               [](doc::slices::SliceOrigin v) { return doc::slices::name(v); },
                               doc::slices::parse_slice_origin)},
      {"GlowTechnique name",
       first_fault<doc::effects::GlowTechnique>(
           doc::effects::kGlowTechniqueNames.size(),
           [](doc::effects::GlowTechnique v) { return doc::effects::name(v); },
           doc::effects::parse_glow_technique)},
      {"StackMode name", first_fault<doc::StackMode>(
                             doc::kStackModeNames.size(),
                             [](doc::StackMode v) { return doc::name(v); }, doc::parse_stack_mode)},
      {"PixelMethod name",
       first_fault<doc::variables::PixelMethod>(
           doc::variables::kPixelMethodNames.size(),
           [](doc::variables::PixelMethod v) { return doc::variables::name(v); },
           doc::variables::parse_pixel_method)},
      {"ToneSpace name", first_fault<doc::adjust::ToneSpace>(
                             doc::adjust::kToneSpaceNames.size(),
                             [](doc::adjust::ToneSpace v) { return doc::adjust::name(v); },
                             doc::adjust::parse_tone_space)},
      {"ColorIndicates", first_fault<doc::ColorIndicates>(
                             2, [](doc::ColorIndicates v) { return doc::serialized_name(v); },
                             doc::parse_color_indicates)},
      {"PathOp name", first_fault<vec::PathOp>(
                          vec::kPathOpNames.size(), [](vec::PathOp v) { return vec::name(v); },
                          vec::parse_path_op)},
      {"LineCap name", first_fault<vec::LineCap>(
                           vec::kLineCapNames.size(), [](vec::LineCap v) { return vec::name(v); },
                           vec::parse_line_cap)},
      {"GradientStyle name",
       first_fault<vec::GradientStyle>(
           vec::kGradientStyleNames.size(), [](vec::GradientStyle v) { return vec::name(v); },
           vec::parse_gradient_style)},
      {"GpuBackend reader", first_fault<prefs::GpuBackend>(
                                prefs::kGpuBackendNames.size(),
                                [](prefs::GpuBackend v) { return prefs::kGpuBackendNames.name(v); },
                                prefs::parse_gpu_backend)},
      {"WarpStyle",
       first_fault<corvanthel_geom::warp::WarpStyle>(
           corvanthel_geom::warp::kWarpStyles.size(),
           [](corvanthel_geom::warp::WarpStyle v) { return corvanthel_geom::warp::id(v); },
           corvanthel_geom::warp::parse_warp_style)},
      {"WarpStyle long name",
       first_fault<corvanthel_geom::warp::WarpStyle>(
           corvanthel_geom::warp::kWarpStyles.size(),
           [](corvanthel_geom::warp::WarpStyle v) { return corvanthel_geom::warp::long_name(v); },
           corvanthel_geom::warp::parse_warp_style)},
      {"GalleryFilter", first_fault<corvanthel_algo::artistic::GalleryFilter>(
                            corvanthel_algo::artistic::kGalleryFilterCount,
                            [](corvanthel_algo::artistic::GalleryFilter v) {
                              // No table supplies the size for this row, so the count comes from a
                              // constant, kGalleryFilterCount, that must keep step with the
                              // enumeration. The Builtin row below depends on kBuiltinCount in the
                              // same way.
                              return corvanthel_algo::artistic::key(v);
                            },
                            corvanthel_algo::artistic::parse_gallery_filter)},
      {"Builtin",
       first_fault<corvanthel_cms::builtin::Builtin>(
           corvanthel_cms::builtin::kBuiltinCount,
           [](corvanthel_cms::builtin::Builtin v) { return corvanthel_cms::builtin::name_text(v); },
           corvanthel_cms::builtin::from_id)},
      {"CropTo", first_fault<corvanthel_io::pdf::CropTo>(
                     6, [](corvanthel_io::pdf::CropTo v) { return corvanthel_io::pdf::id(v); },
                     corvanthel_io::pdf::crop_to_from_id)},
  };
  // EXPECT_EQ lets the loop go on after a failure, so one run names every table with a fault,
  // though only the first bad value in each. Comparing the optional itself, not just testing
  // whether it is empty, puts the fault's text in the failure message, and c.name adds which row
  // it belongs to.
  for (const TableCase& c : cases) EXPECT_EQ(c.fault, std::nullopt) << c.name;
}

}  // namespace
}  // namespace enum_tables_test
}  // namespace corvanthel_engine
