// The Select › Color Range dialog: a command form marked "__colorRange" with the choice, the
// fuzziness, the tone levels and the eyedropper samples; a live 200 × 200 preview of the
// selection (or of the image) computed on a reduced copy of the document by a private session;
// OK runs "select.colorRange". Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/error.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_uikit {
class Ui;
class Response;
}  // namespace corvanthel_uikit
namespace corvanthel_doc {
struct Document;
}
namespace corvanthel_ui {
struct DocumentsView;
struct EditContext;
using CommandResult = corvanthel_base::Expected<corvanthel_base::json::Value, UiError>;
}  // namespace corvanthel_ui

namespace corvanthel_ui {
struct AppInterface;
}

namespace corvanthel_ui::color_range_ui {

// The preview held by the application.
struct Preview {
  std::optional<corvanthel_uikit::TextureHandle> image;
  std::optional<corvanthel_uikit::TextureHandle> mask;
  std::optional<std::string> error;
  std::shared_ptr<const corvanthel_doc::Document> proxy;
  std::uint64_t doc = 0;
  std::uint64_t revision = 0;
  std::uint64_t key = 0;
  std::uint32_t scale = 1;
};

// Which controls apply to the form's choice.
struct Controls {
  bool fuzziness = false;
  bool samples = false;
  bool range = false;
  bool tones = false;
  friend bool operator==(const Controls&, const Controls&) = default;
};

using Point = std::array<double, 2>;
struct Modifiers {
  bool shift = false;
  bool alt = false;
};

// Whether a form is the Color Range dialog's.
[[nodiscard]] bool owns(const corvanthel_base::json::Object& form);
// The form the dialog opens with.
[[nodiscard]] corvanthel_base::json::Object fields();
// Opens the dialog (dropping any preview); its id.
std::uint64_t open(const EditContext& c);
[[nodiscard]] Controls controls(const corvanthel_base::json::Object& form);
// The parameters of "select.colorRange" of a form.
[[nodiscard]] corvanthel_base::json::Object params(const corvanthel_base::json::Object& form);
// The sample points under `key`: every element that is a pair of numbers.
[[nodiscard]] std::vector<Point> points(const corvanthel_base::json::Object& form,
                                        std::string_view key);
void set_points(corvanthel_base::json::Object& form, std::string_view key,
                const std::vector<Point>& points);
// Records an eyedropper sample at document point `at`.
void pick(const DocumentsView& c, corvanthel_base::json::Object& form, Point at, Modifiers mods);
// The document pixel of a click `offset` points into the preview image drawn at size factor
// `s` from a proxy reduced by `scale`, on one axis.
[[nodiscard]] double document_coordinate(double offset, double s, std::uint32_t scale);
// The reduction factor of the preview of a document of `width` × `height`.
[[nodiscard]] std::uint32_t preview_scale(std::uint32_t width, std::uint32_t height);
// `params` with its sample points mapped into a proxy of `w` × `h` reduced by `scale`.
[[nodiscard]] corvanthel_base::json::Object proxy_params(corvanthel_base::json::Object params,
                                                         std::uint32_t scale, std::uint32_t w,
                                                         std::uint32_t h);
// The key of a parameter set: FNV-1a of its compact JSON text (never 0).
[[nodiscard]] std::uint64_t params_key(const corvanthel_base::json::Object& params);
// The selection preview of the proxy for the parameters: one value 0..1 per proxy pixel, or
// the error text.
[[nodiscard]] corvanthel_base::Expected<std::vector<float>, std::string> mask_of(
    const DocumentsView& c, const Preview& preview, const corvanthel_base::json::Object& params);
// The option button of the preview-mode row.
corvanthel_uikit::Response radio(corvanthel_uikit::Ui& ui, bool selected, std::string_view label);
// Records the outcome of a preview computation.
void report(const EditContext& c, std::optional<std::string> message);
// Draws the dialog's contents and edits the form.
void body(const EditContext& edit, corvanthel_uikit::Ui& ui, corvanthel_base::json::Object& form);
// Drops the preview and runs "select.colorRange".
CommandResult confirm(const EditContext& c, const corvanthel_base::json::Object& form);

// The Color Range dialog's row of the application's registry: its reduced preview, none
// before its body first draws on a document.
[[nodiscard]] std::optional<Preview>& preview(AppInterface& ui);
[[nodiscard]] const std::optional<Preview>& preview(const AppInterface& ui);

}  // namespace corvanthel_ui::color_range_ui
