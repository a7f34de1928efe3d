// PSD type layers: the type-tool block ("TySh") of a text layer with its placement transform,
// text and warp descriptors and bounds. Pure functions over bytes and values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_psd/descriptor.hpp"
#include "corvanthel_text/engine_data.hpp"

namespace corvanthel_text::psd {

// The decoded type-tool block. Version fields are not kept: the writer always writes 1, 50, 1.
struct TySh {
  corvanthel_psd::Descriptor text;
  std::optional<corvanthel_psd::Descriptor> warp;
  // xx, xy, yx, yy, tx, ty: text space to document.
  corvanthel_geom::Affine transform;
  // Left, top, right, bottom, copied bit for bit.
  std::array<float, 4> bounds{};
  friend bool operator==(const TySh&, const TySh&) = default;
};

// The block read from its data, or none when it is shorter than 52 bytes or its text descriptor
// does not read. A missing or unreadable warp gives no warp; missing bounds values are 0.
[[nodiscard]] std::optional<TySh> parse_tysh(std::span<const std::uint8_t> data);

// The block's data; a record without a warp gets the default "warpNone" descriptor.
[[nodiscard]] corvanthel_psd::Bytes write_tysh(const TySh& block);

// The warp descriptor of a block that has no warp.
[[nodiscard]] corvanthel_psd::Descriptor default_warp_descriptor();

// The transform that, applied after the old block's placement, gives the new block's; none when
// a block does not read or the old placement is singular.
[[nodiscard]] std::optional<corvanthel_geom::Affine> tysh_delta(
    std::span<const std::uint8_t> old_block, std::span<const std::uint8_t> new_block);

using DescriptorItems = std::vector<std::pair<corvanthel_psd::Id, corvanthel_psd::Value>>;

// ---- Import of type layers -------------------------------------------------------------------

// The text layer of a type-tool block: text, character and paragraph runs (EngineData pixel
// sizes turned into points by 72 / `resolution`, or 1 when it is not positive), placement,
// shape, orientation, anti-aliasing and warp. None only when the block does not read; anything
// else that is missing or malformed takes its default.
[[nodiscard]] std::optional<corvanthel_doc::text::TextLayer> text_layer_from_tysh(
    std::span<const std::uint8_t> block, float resolution);

// True when the block's EngineData text is empty or only white space; false when it has none.
[[nodiscard]] bool engine_text_is_blank(std::span<const std::uint8_t> block);

// The block's "bounds" rectangle (left, top, right, bottom) when its plain text is `text`.
[[nodiscard]] std::optional<std::array<float, 4>> tysh_text_box(std::span<const std::uint8_t> block,
                                                                std::string_view text);

// The box of paragraph text (x0, y0, x1, y1), when the block's EngineData has one of positive
// size.
[[nodiscard]] std::optional<std::array<double, 4>> box_bounds(std::span<const std::uint8_t> block);

// The parsed "EngineData" item of a text descriptor.
[[nodiscard]] std::optional<engine_data::Value> engine_data_of(const corvanthel_psd::Descriptor& text);

// The rectangle object under the name key `key` (left, top, right, bottom), finite and of
// positive size.
[[nodiscard]] std::optional<std::array<double, 4>> descriptor_rect(const DescriptorItems& items,
                                                                   std::string_view key);

// The value id of the enumeration item `key`, as text.
[[nodiscard]] std::optional<std::string> enum_value(const DescriptorItems& items, std::string_view key);

// Run lengths in UTF-16 code units over `text` as UTF-8 byte lengths, one per length. A length
// that ends inside a surrogate pair takes the whole character; lengths past the text take what
// is left.
[[nodiscard]] std::vector<std::size_t> utf16_to_byte_lengths(std::string_view text,
                                                             std::span<const double> lengths);

// The entries of the dictionaries among `sources`, the earliest entry of each key winning.
[[nodiscard]] engine_data::Value merged(std::span<const engine_data::Value* const> sources);

// The index in `set` of the sheet that `ref` names by "Parent", else by "Name".
[[nodiscard]] std::optional<std::size_t> sheet_index(std::span<const engine_data::Value> set,
                                                     const engine_data::Value& ref);

// ---- Export of type layers -------------------------------------------------------------------

// The EngineData tree of a text layer, laid over `stored` (the tree of the block the layer was
// imported from, or null) so that keys this builder does not write survive.
[[nodiscard]] engine_data::Value build_engine_data(const corvanthel_doc::text::TextLayer& layer,
                                                   const engine_data::Value* stored, float resolution);

// The complete type-tool block of a text layer, over the layer's kept block when it has one.
// `rect` (left, top, right, bottom) is used for the bounds of point text when given.
[[nodiscard]] corvanthel_psd::Bytes build_tysh(const corvanthel_doc::text::TextLayer& layer,
                                               const std::optional<std::array<float, 4>>& rect,
                                               float resolution);

// ---- Document text objects ("Txt2") ----------------------------------------------------------

// The root dictionary of a Txt2 block, whose top level is a bare list of keys.
[[nodiscard]] std::optional<engine_data::Value> parse_txt2(std::span<const std::uint8_t> data);

// The length of the block's object list.
[[nodiscard]] std::optional<std::size_t> txt2_object_count(std::span<const std::uint8_t> data);

// The "TextIndex" item of a type-tool block, negative values included.
[[nodiscard]] std::optional<std::int32_t> text_index(std::span<const std::uint8_t> block);

// Refines an imported layer from its text object when the object's text matches the layer's:
// text on a path, and kerning modes, OpenType features and stylistic sets of the runs.
void apply_txt2(corvanthel_doc::text::TextLayer& layer, std::span<const std::uint8_t> block,
                const engine_data::Value& root);

// Moves a point or box layer by its frame's transform when the block's placement lacks it.
void apply_txt2_frame(corvanthel_doc::text::TextLayer& layer, std::span<const std::uint8_t> block,
                      const engine_data::Value& root);

// The frame data of object `index`'s frame; none for a path frame.
[[nodiscard]] const engine_data::Value* txt2_frame(const engine_data::Value& root, std::size_t index);

// The text path of an object's path frame, with the start of its text.
[[nodiscard]] std::optional<corvanthel_doc::text::TextPath> txt2_text_path(const engine_data::Value& root,
                                                                           const engine_data::Value& object);

// The first dictionary at or under `value` that has `key`, searching at most 25 levels.
[[nodiscard]] const engine_data::Value* find_with(const engine_data::Value& value, std::string_view key,
                                                  int depth);

// The numbers of an array, other elements skipped; empty for anything else.
[[nodiscard]] std::vector<double> arr_f(const engine_data::Value* value);

// ---- Keeping document text objects in step with edited layers ---------------------------------

// The two kinds of runs of EngineData and Txt2 objects.
enum class RunKind : std::uint8_t { Style, Paragraph };

// EngineData attributes of a run, in order; the first pair with a name counts.
using Attributes = std::vector<std::pair<std::string, engine_data::Value>>;

// A run of a type-tool block: its length in UTF-16 code units and its attributes.
struct EdRun {
  std::int64_t length = 0;
  Attributes attributes;
};

// Brings object `TextIndex` of the old block in line with the new block of the same layer: its
// text, style and paragraph runs (each a copy of a stored run with the changed attributes
// rewritten), line lengths, fonts, box outline and path frame. All or nothing: false, and the
// tree unchanged, when any change cannot be expressed.
[[nodiscard]] bool patch_txt2(engine_data::Value& tree, const corvanthel_doc::text::TextLayer& layer,
                              std::span<const std::uint8_t> old_block, std::span<const std::uint8_t> new_block,
                              float resolution);

// Adds an object and a frame for a layer that has none, copying them from the first candidate
// block whose object in `template_tree` can be rewritten; the new block's TextIndex must be the
// object count. The index of the new object, or none with the tree unchanged.
[[nodiscard]] std::optional<std::size_t> append_txt2(engine_data::Value& tree, const engine_data::Value& template_tree,
                                                     const corvanthel_doc::text::TextLayer& layer,
                                                     std::span<const corvanthel_psd::Bytes> candidates,
                                                     std::span<const std::uint8_t> new_block, float resolution);

// The old block's object rewritten for `new_text` and the new block's runs, with its index.
[[nodiscard]] std::optional<std::pair<std::size_t, engine_data::Value>> patched_object(
    const engine_data::Value& tree, std::string_view new_text, std::span<const std::uint8_t> old_block,
    std::span<const std::uint8_t> new_block, float resolution);

// Appends to the tree's font list every font the block's style runs use and the list lacks.
[[nodiscard]] bool add_txt2_fonts(engine_data::Value& tree, std::span<const std::uint8_t> block);

// The block's runs of one kind with their sheet's attributes laid under their own; a style run's
// "Font" becomes "FontName". None when the runs do not read or a length is outside 0..1e9.
[[nodiscard]] std::optional<std::vector<EdRun>> ed_runs(std::span<const std::uint8_t> block, RunKind kind);

// New Txt2 runs for the new block's runs (re-cut to `paragraph_lengths` when given), each a
// copy of the stored run whose old attributes differ least; none unless every changed attribute
// can be written and the lengths add up to `expected_total`.
[[nodiscard]] std::optional<engine_data::Value::Array> txt2_runs(
    const engine_data::Value& tree, std::span<const engine_data::Value> stored, RunKind kind,
    std::span<const std::uint8_t> old_block, std::span<const std::uint8_t> new_block,
    const std::optional<std::vector<std::int64_t>>& paragraph_lengths, std::int64_t expected_total);

// Writes one EngineData attribute into a Txt2 run's property dictionary; false when the
// attribute or its value has no Txt2 form.
[[nodiscard]] bool set_txt2_attr(engine_data::Value& properties, std::string_view name,
                                 const engine_data::Value& value, RunKind kind, const engine_data::Value& tree);

// Equality with a relative tolerance of 1e-4 for numbers, within dictionaries (any order) and
// arrays too.
[[nodiscard]] bool same_value(const engine_data::Value& a, const engine_data::Value& b);

// A number or boolean converted to the variant of `current`; none for other values.
[[nodiscard]] std::optional<engine_data::Value> typed_like(const engine_data::Value& value,
                                                           const engine_data::Value* current);

// The frame index of a text object's first frame link.
[[nodiscard]] std::optional<std::size_t> object_frame(const engine_data::Value& object);

// Points a text object's frame reference and first frame link at `index`.
[[nodiscard]] bool set_object_frame(engine_data::Value& object, std::int64_t index);

// A fresh frame entry of box or point text.
[[nodiscard]] engine_data::Value new_frame(bool box);

// The outline of a rectangle as four straight cubic segments.
[[nodiscard]] engine_data::Value box_frame_points(double x0, double y0, double x1, double y1);

// Moves a path frame's outline by `delta`, keeping what its frame matrix shows; other frames
// are left alone. False for a singular `delta` or a malformed path frame.
[[nodiscard]] bool move_path_frame(engine_data::Value& entry, const corvanthel_geom::Affine& delta);

// The block with its TextIndex set to `index`; none outside the 32-bit range or when the block
// does not read.
[[nodiscard]] std::optional<corvanthel_psd::Bytes> set_text_index(std::span<const std::uint8_t> block,
                                                                 std::int64_t index);

}  // namespace corvanthel_text::psd
