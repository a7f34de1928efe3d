// The Import PDF dialog.
#include "corvanthel_ui/pdf_import_ui.hpp"
#include "corvanthel_ui/contexts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "corvanthel_io/pdf.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "platform/file_names.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::pdf_import_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace pdf = corvanthel_io::pdf;

// Both the command that confirm runs and the key of the dialog's settings in prefs.dialogs. With
// another name, settings already stored would no longer be found.
constexpr std::string_view kCommand = "file.importPdf";
constexpr float kOptionsWidth = 260.0f;
constexpr float kDropdownWidth = 150.0f;
constexpr float kOptionLabelWidth = 86.0f;
// In pixels per inch. The same limits are given to the value field and applied to a remembered
// value.
constexpr float kMinResolution = 1.0f;
constexpr float kMaxResolution = 2400.0f;

// The header's default box.
static_assert(CropTo{} == CropTo::BoundingBox);

constexpr CropChoice kCrops[] = {
    {CropTo::BoundingBox, "Bounding Box"}, {CropTo::MediaBox, "Media Box"},
    {CropTo::CropBox, "Crop Box"},         {CropTo::BleedBox, "Bleed Box"},
    {CropTo::TrimBox, "Trim Box"},         {CropTo::ArtBox, "Art Box"}};
// In this table and the two after it, the first part is the value stored and sent to the command,
// the second the label shown. If a first part changes, a setting remembered under the old value
// fails the check in listed and is ignored.
constexpr std::pair<std::string_view, std::string_view> kModes[] = {
    {"rgb", "RGB Color"}, {"grayscale", "Grayscale"}, {"cmyk", "CMYK Color"}, {"lab", "Lab Color"}};
constexpr std::pair<std::uint64_t, std::string_view> kDepths[] = {{8, "8 bit"}, {16, "16 bit"}};
constexpr std::pair<std::string_view, std::string_view> kOpenAs[] = {{"pixels", "Pixels"},
                                                                     {"layers", "Editable Layers"}};

template <class Table, class T>
bool listed(const Table& table, const T& value) {
  return std::ranges::any_of(table, [&](const auto& entry) { return entry.first == value; });
}

// The remembered entries that are valid, one by one, over the fresh import's values.
void apply_remembered(ImportPdf& out, const json::Value& stored) {
  // A bad entry does not spoil the others: from {"mode": "cmyk", "depth": 12} the mode is taken,
  // while the depth stays as it was because 12 is not in kDepths.
  if (!stored.is_object()) return;
  const json::Object& o = stored.as_object();
  if (const json::Value* v = o.find("cropTo"); v != nullptr && v->is_string())
    if (const auto crop = pdf::crop_to_from_id(v->as_string())) out.crop = *crop;
  if (const json::Value* v = o.find("resolution"); v != nullptr && v->is_number()) {
    // The value may be held as unsigned, signed or floating, and each kind is read through its own
    // accessor.
    const double r = v->kind() == json::Kind::UInt  ? double(v->as_uint())
                     : v->kind() == json::Kind::Int ? double(v->as_int())
                                                    : v->as_float();
    // clamp would let NaN through, so it is ruled out first. A stored 5000 becomes 2400 and a
    // stored 0 becomes 1.
    if (std::isfinite(r))
      out.resolution =
          static_cast<float>(std::clamp(r, double{kMinResolution}, double{kMaxResolution}));
  }
  if (const json::Value* v = o.find("mode"); v != nullptr && v->is_string())
    if (listed(kModes, std::string_view(v->as_string()))) out.mode = v->as_string();
  // The kind must be unsigned: 16 held as a floating number is ignored although it equals a listed
  // depth.
  if (const json::Value* v = o.find("depth"); v != nullptr && v->kind() == json::Kind::UInt)
    if (listed(kDepths, v->as_uint())) out.depth = v->as_uint();
  if (const json::Value* v = o.find("as"); v != nullptr && v->is_string())
    if (listed(kOpenAs, std::string_view(v->as_string()))) out.as = v->as_string();
}

json::Value resolution_json(float resolution) {
  // JSON has no way to write infinity or NaN. The null that takes their place is not a number, so
  // apply_remembered skips it.
  return std::isfinite(resolution) ? json::Value(double{resolution}) : json::Value();
}

// Renders page `index` into its slot when the grid shows it: the one load of this frame.
void load_thumbnail(uik::Context& ctx, ImportPdf& import, std::size_t index) {
  // index must lie within thumbnails and pages must be set; page_cell checks both before it calls.
  Thumb& slot = import.thumbnails[index];
  // kThumbBox is in points, so it is scaled to screen pixels: at 2 pixels per point the side asked
  // for is twice kThumbBox.
  const auto side = static_cast<std::uint32_t>(std::lround(ctx.pixels_per_point() * kThumbBox));
  pdf::RenderCookie cookie;
  cookie.work_limit = import.thumbnail_work;
  const auto thumb = import.pages->thumbnail(index, side, &cookie);
  // The byte count has to match the size, because the loop below reads four bytes for each pixel
  // without further checks.
  if (!thumb || cookie.stopped || thumb->width == 0 || thumb->height == 0 ||
      thumb->rgba.size() != std::size_t{thumb->width} * thumb->height * 4) {
    // Keeps page_cell from trying this page again, so a page that fails or is stopped at its work
    // limit costs one attempt and not one in each frame.
    slot.given_up = true;
    return;
  }
  uik::ColorImage image(thumb->width, thumb->height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = uik::Color32::from_rgba_unmultiplied(
        thumb->rgba[4 * i], thumb->rgba[4 * i + 1], thumb->rgba[4 * i + 2], thumb->rgba[4 * i + 3]);
  slot.texture = uik::TextureHandle();  // the old texture goes first
  slot.texture = ctx.load_texture(fmt::format("pdf-page-{}", index), std::move(image), {});
}

// What one frame of drawing found. show creates it empty, the drawing functions set it, and show
// acts on it after the modal is drawn, so the pending import is not taken away while its widgets
// are still being laid out.
struct Flags {
  bool confirm = false;
  bool cancel = false;
  bool loaded = false;  // a thumbnail was tried in this frame
};

void page_cell(uik::Ui& ui, ImportPdf& import, std::size_t index, Flags& flags) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [cell, response] =
      ui.allocate_exact_size({kCellWidth, kCellHeight}, uik::Sense::click_());
  // The search needs selected in ascending order, which ImportPdf::click restores after each
  // change it makes.
  const bool selected = std::ranges::binary_search(import.selected, index);
  if (selected) {
    const uik::Rect inner = cell.shrink(2.0f);
    const auto radius = paint_util::small_radius(t);
    ui.painter().rect_filled(inner, radius, t.accent_soft);
    ui.painter().rect_stroke(inner.shrink(0.75f), radius, uik::Stroke{1.5f, t.accent});
  }
  const uik::Rect box =
      uik::Rect::from_min_size({cell.min.x + 8.0f, cell.min.y + 6.0f}, {kThumbBox, kThumbBox});
  // Pages past kMaxThumbnails have no slot. They show the placeholder and can still be selected.
  Thumb* slot = index < import.thumbnails.size() ? &import.thumbnails[index] : nullptr;
  if (slot != nullptr && !slot->texture && !slot->given_up && !flags.loaded && import.pages &&
      ui.is_rect_visible(box)) {
    // Set before the attempt, so a failed render also uses up the one load of this frame.
    flags.loaded = true;
    uik::Context ctx = ui.ctx();
    load_thumbnail(ctx, import, index);
  }
  if (slot == nullptr || !slot->texture) {
    ui.painter().rect_filled(box.shrink(14.0f), uik::Rounding{}, t.field_bg);
  } else {
    const auto [w, h] = slot->texture.size();
    // The longer side fills the box and the proportions are kept: a 50 by 100 texture is drawn at
    // full height and half width. The 1 in the list rules out a division by zero.
    const float zoom = kThumbBox / float(std::max<std::size_t>({w, h, 1}));
    const uik::Rect image =
        uik::Rect::from_center_size(box.center(), {float(w) * zoom, float(h) * zoom});
    // Transparent parts of a page then show as white and not in the selection colour behind the
    // cell.
    ui.painter().rect_filled(image, uik::Rounding{}, uik::Color32::white());
    ui.painter().image(slot->texture.id(), image,
                       uik::Rect::from_min_max({0.0f, 0.0f}, {1.0f, 1.0f}), uik::Color32::white());
    ui.painter().rect_stroke(image.expand(0.5f), uik::Rounding{}, uik::Stroke{1.0f, t.hairline});
  }
  ui.painter().text({cell.center().x, cell.max.y - 12.0f}, uik::Align2::center_center(),
                    std::to_string(index + 1), {11.0f, uik::FontFamily::proportional()},
                    selected ? t.text : t.text_muted);
  // Tested before the plain click, so a double-click takes this page alone, whatever was selected,
  // and confirms.
  if (response.double_clicked()) {
    import.selected = {index};
    import.anchor = index;
    flags.confirm = true;
  } else if (response.clicked()) {
    // The command key toggles and Shift extends a range; with both held, click treats it as a
    // range.
    const uik::Modifiers mods = ui.input().modifiers;
    import.click(index, mods.command, mods.shift);
  }
}

void pages_column(uik::Ui& ui, ImportPdf& import, Flags& flags, float width, float height) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.set_width(width);
  widgets::section_label(ui, "Pages");
  uik::ScrollArea area(uik::Id::from("import-pdf-pages"));
  // The 70 points held back are for the label above the grid and the count below it. A height of
  // 300 leaves 230 for the grid, and below 134 it stays at 64.
  area.max_height = std::max(height - 70.0f, 64.0f);
  area.auto_shrink = false;
  const float row_height = kCellHeight + ui.spacing().item_spacing.y;
  const GridShape shape = grid_shape(import.page_count, std::max(width, 64.0f));
  area.show_rows(ui, row_height, shape.rows,
                 [&](uik::Ui& body, std::size_t first, std::size_t last) {
                   for (std::size_t row = first; row < last; ++row) {
                     body.horizontal([&](uik::Ui& strip) {
                       const std::size_t begin = row * shape.columns;
                       // The last row may be short: with 10 pages in 4 columns, row 2 covers
                       // indices 8 and 9.
                       const std::size_t end = std::min(begin + shape.columns, import.page_count);
                       for (std::size_t i = begin; i < end; ++i) page_cell(strip, import, i, flags);
                     });
                   }
                 });
  const std::string count = std::to_string(import.page_count);
  const std::string n = std::to_string(import.selected.size());
  ui.add(
      uik::Label(i18n::fmt(i18n::t("{n} of {count} pages selected"), {{"n", n}, {"count", count}}))
          .text_color(t.text_muted));
}

void option_label(uik::Ui& row, std::string_view label) {
  const Tokens t = paint_util::tokens_of(row);
  // A fixed width makes the controls after the labels line up, however long a translated label is.
  const auto [cell, response] =
      row.allocate_exact_size({kOptionLabelWidth, 24.0f}, uik::Sense::hover());
  (void)response;
  row.painter().text({cell.min.x, cell.center().y}, uik::Align2::left_center(),
                     std::string(i18n::t(label)), {12.0f, uik::FontFamily::proportional()}, t.text);
}

void options_column(uik::Ui& ui, ImportPdf& import) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.set_width(kOptionsWidth);
  widgets::section_label(ui, "Page Options");
  ui.scope([&](uik::Ui& grid) {
    grid.spacing_mut().item_spacing = {10.0f, 8.0f};
    grid.horizontal([&](uik::Ui& row) {
      option_label(row, "Crop To:");
      // The choices are copied into pairs of value and label, the form in which the other tables
      // are already written.
      std::vector<std::pair<CropTo, std::string_view>> crops;
      for (const CropChoice& c : kCrops) crops.emplace_back(c.crop, c.label);
      (void)widgets::dropdown(row, "import-pdf-crop", import.crop, crops, kDropdownWidth);
    });
    grid.horizontal([&](uik::Ui& row) {
      option_label(row, "Resolution:");
      (void)widgets::value_field(row, import.resolution, {kMinResolution, kMaxResolution}, "",
                                 70.0f);
      row.add(uik::Label(std::string(i18n::t("Pixels/Inch"))).text_color(t.text_muted));
    });
    grid.horizontal([&](uik::Ui& row) {
      option_label(row, "Image Size:");
      // Worked out again in each frame, after the crop and resolution controls have run, so it
      // reads the values they leave behind.
      row.add(uik::Label(image_size_label(import)).text_color(t.text_muted));
    });
    grid.horizontal([&](uik::Ui& row) {
      option_label(row, "Mode:");
      // The dropdown works on a view, and the string in the import is replaced when a new choice
      // is reported.
      std::string_view mode = import.mode;
      if (widgets::dropdown(row, "import-pdf-mode", mode, kModes, kDropdownWidth))
        import.mode = std::string(mode);
    });
    grid.horizontal([&](uik::Ui& row) {
      option_label(row, "Bit Depth:");
      (void)widgets::dropdown(row, "import-pdf-depth", import.depth, kDepths, kDropdownWidth);
    });
    grid.horizontal([&](uik::Ui& row) {
      option_label(row, "Open As:");
      std::string_view as = import.as;
      if (widgets::dropdown(row, "import-pdf-as", as, kOpenAs, kDropdownWidth))
        import.as = std::string(as);
    });
  });
  ui.add_space(4.0f);
  const std::string_view note =
      import.as == "layers"
          ? "Text opens as type layers, vector art as shape layers, images as pixel layers."
          : "Each page opens as one pixel layer.";
  ui.add(uik::Label(std::string(i18n::t(note))).text_color(t.text_muted).wrap_mode(true));
}

void body(uik::Ui& ui, ImportPdf& import, Flags& flags) {
  // The frame holds the body to its fixed height: what is left of it below the cursor, less the
  // button row.
  const float width = ui.available_width();
  const float height = std::max(ui.min_rect().max.y - ui.cursor().min.y - 40.0f, 64.0f);
  ui.horizontal([&](uik::Ui& columns) {
    columns.vertical([&](uik::Ui& col) {
      // The options keep their width and the pages get the rest, less a gap of 16: a width of 740
      // leaves 740 - 260 - 16 = 464.
      pages_column(col, import, flags, width - kOptionsWidth - 16.0f, height);
    });
    columns.vertical([&](uik::Ui& col) { options_column(col, import); });
  });
  ui.add_space(6.0f);
  const widgets::DialogButton row[] = {{"OK", 84.0f, widgets::ButtonRole::Primary},
                                       {"Cancel", 84.0f, widgets::ButtonRole::Cancel}};
  ui.scope([&](uik::Ui& buttons) {
    buttons.spacing_mut().item_spacing.x = 10.0f;
    const auto clicked = widgets::dialog_buttons(buttons, row);
    if (clicked == widgets::ButtonRole::Primary) flags.confirm = true;
    if (clicked == widgets::ButtonRole::Cancel) flags.cancel = true;
  });
}

}  // namespace

// The span refers to the constant table, so it stays valid for the whole run.
std::span<const CropChoice> crop_choices() { return kCrops; }

// A range goes before a toggle, and a click with neither replaces the selection. On each path
// selected ends in ascending order without duplicates. An index past the last page changes
// nothing.
void ImportPdf::click(std::size_t index, bool toggle, bool range) {
  if (index >= page_count) return;
  if (range) {
    // The range may run either way: with anchor 5 and {5} selected, index 2 gives {2, 3, 4, 5}.
    // Pages selected earlier are kept, and the anchor does not move, so the next range starts from
    // 5 again.
    for (std::size_t i = std::min(anchor, index); i <= std::max(anchor, index); ++i)
      selected.push_back(i);
    std::ranges::sort(selected);
    // unique removes equal neighbours and nothing else, which is why the sort comes first.
    const auto repeats = std::ranges::unique(selected);
    selected.erase(repeats.begin(), repeats.end());
  } else if (toggle) {
    const auto at = std::ranges::find(selected, index);
    // The sole selected page stays selected when toggled, so a toggle cannot empty the selection.
    if (at == selected.end())
      selected.push_back(index);
    else if (selected.size() > 1)
      selected.erase(at);
    anchor = index;
  } else {
    selected = {index};
    anchor = index;
  }
  // A toggled page is added at the end: 2 added to {1, 4} gives {1, 4, 2}, which becomes {1, 2, 4}
  // here.
  std::ranges::sort(selected);
}

json::Object ImportPdf::params() const {
  json::Array pages_list;
  // Pages count from 0 in the dialog and from 1 in the command: {0, 2} is sent as [1, 3].
  for (const std::size_t i : selected) pages_list.emplace_back(std::uint64_t{i} + 1);
  return json::Object{{"path", path},
                      {"pages", std::move(pages_list)},
                      {"resolution", resolution_json(resolution)},
                      {"cropTo", std::string(pdf::id(crop))},
                      {"mode", mode},
                      {"depth", depth},
                      {"as", as}};
}

ImportPdf make(std::string_view path, std::span<const std::uint8_t> bytes,
               const json::Value* stored) {
  ImportPdf out;
  out.path = std::string(path);
  // A file that cannot be opened still yields an import, with pages left unset; page_cell and
  // image_size_label test for that.
  if (auto opened = pdf::Pages::open(bytes)) {
    out.page_count = opened->count();
    out.pages = std::make_shared<const pdf::Pages>(std::move(*opened));
  }
  // A file without pages has nothing to select: OK stays off, and Enter lets the command say so.
  if (out.page_count == 0) out.selected.clear();
  if (stored != nullptr) apply_remembered(out, *stored);
  // Capped so that a long document does not hold a texture for each of its pages.
  out.thumbnails.resize(std::min(out.page_count, kMaxThumbnails));
  return out;
}

json::Object remembered(const ImportPdf& import) {
  // The keys must match the ones apply_remembered reads. The path and the selected pages are left
  // out because they belong to one file.
  return json::Object{{"resolution", resolution_json(import.resolution)},
                      {"cropTo", std::string(pdf::id(import.crop))},
                      {"mode", import.mode},
                      {"depth", import.depth},
                      {"as", import.as}};
}

bool takes_dialog(std::string_view path, std::span<const std::uint8_t> bytes) {
  // The extension is tested first, so a file with another one is not parsed at all.
  if (file_open::extension(path) != "pdf") return false;
  const auto pages = pdf::Pages::open(bytes);
  // The count is checked before page 0 is asked about, since a file may open and have no pages.
  return pages && pages->count() > 0 && !pages->has_editing_data(0);
}

GridShape grid_shape(std::size_t count, float width) {
  GridShape out;
  // A width of 3.6 cells and 10 pages give 3 columns and (10 + 3 - 1) / 3 = 4 rows; no pages give
  // 0 rows. A width below one cell still gives one column, which also keeps the divisor from being
  // zero.
  const float columns = std::floor(width / kCellWidth);
  out.columns = columns >= 1.0f ? static_cast<std::size_t>(columns) : 1;
  out.rows = (count + out.columns - 1) / out.columns;
  return out;
}

std::string image_size_label(const ImportPdf& import) {
  if (import.crop == CropTo::BoundingBox) return std::string(i18n::t("fits what's on the page"));
  // One size can be named just when a single page is selected, as pages may differ.
  if (!import.pages || import.selected.size() != 1) return std::string(i18n::t("per page"));
  const auto size = import.pages->size_pt(import.selected.front(), import.crop);
  if (!size) return {};
  const auto side = [&](float points) {
    // A point is 1/72 inch: at 144 pixels per inch a page of 612 by 792 points gives 1224 × 1584.
    // Fractions are dropped, and a side under one pixel counts as 1.
    const float v = std::trunc(import.resolution / 72.0f * points);
    // The upper bound comes before the conversion, because converting a float too large for the
    // integer type is undefined.
    return v >= 1.0f ? static_cast<std::uint64_t>(std::min(v, 4294967295.0f)) : std::uint64_t{1};
  };
  return fmt::format("{} \u00d7 {} px", side(size->first), side(size->second));
}

void open(const DocumentsContext& c, std::string_view path, std::span<const std::uint8_t> bytes) {
  const auto& dialogs = c.docs.engine.prefs.dialogs;
  const auto at = dialogs.find(kCommand);
  const json::Value* stored = at == dialogs.end() ? nullptr : &at->second;
  // Takes the place of an import that is still pending.
  c.ui.pending_pdf = std::make_shared<ImportPdf>(make(path, bytes, stored));
}

corvanthel_base::Expected<json::Value, std::string> confirm(const EditContext& c) {
  // Emptying the slot first closes the dialog whatever the command returns, and a second call
  // finds nothing to confirm.
  std::shared_ptr<ImportPdf> taken = std::exchange(c.ui.pending_pdf, nullptr);
  if (!taken) return std::unexpected(std::string("no Import PDF"));
  // Stored before the command runs, so the settings are remembered even if the import fails.
  c.docs.engine.prefs.dialogs.insert_or_assign(std::string(kCommand),
                                               json::Value(remembered(*taken)));
  ++c.docs.engine.prefs_revision;
  auto result = c.door.run(kCommand, taken->params());
  if (!result) return std::unexpected(std::move(result.error().message));
  return std::move(*result);
}

void show(const EditContext& c, uik::Context& ctx) {
  if (!c.ui.pending_pdf) return;
  // The body may outlive nothing of the slot: a confirm below replaces it.
  const std::shared_ptr<ImportPdf> import = c.ui.pending_pdf;
  Flags flags;
  const uik::Id id = uik::Id::from("import-pdf");
  uik::Vec2 drag;
  const uik::ModalResponse response = uik::Modal(id).show(ctx, [&](uik::Ui& area) {
    (void)dialogs::frame(area, id, i18n::t("Import PDF"), dialogs::Fixed{760.0f, 540.0f}, drag,
                         [&](uik::Ui& ui) { body(ui, *import, flags); });
  });
  // Other visible pages may still lack a thumbnail. Without this request the next one would wait
  // until something else caused a frame.
  if (flags.loaded) ctx.request_repaint();
  // Without pages the OK button has no effect, while Enter below still confirms, and an error from
  // the command goes to the status line.
  if (import->page_count == 0) flags.confirm = false;
  // The key is taken only when no button has decided the frame; otherwise the call is skipped.
  const bool enter = !flags.confirm && !flags.cancel && dialogs::take_enter(ctx);
  if (flags.confirm || enter) {
    if (auto done = confirm(c); !done) {
      c.ui.ui_state.status = std::move(done.error());
      c.ui.ui_state.status_error = true;
    }
    return;
  }
  // Closing this way drops the import without remembering its settings.
  if (flags.cancel || response.should_close(ctx)) c.ui.pending_pdf.reset();
}

}  // namespace corvanthel_ui::pdf_import_ui
