#include "corvanthel/application.hpp"

#include <fmt/format.h>

#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/io.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_uikit/context.hpp"

namespace corvanthel {

namespace json = corvanthel_base::json;
namespace engine = corvanthel_engine;
using corvanthel_automation::AuthorizedWorkspace;

namespace {

// The interface's platform callbacks: the import and export front door, PNG encoding for
// screenshots, and for automation the workspace's file access and command gate.
corvanthel_ui::Services ui_services(
    const std::optional<corvanthel_automation::AuthorizedWorkspace>& workspace) {
  corvanthel_ui::Services s;
  s.png_encoder = [](std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& rgba)
      -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto image =
        corvanthel_codecs::Image::from_raw(width, height, corvanthel_codecs::ChannelLayout::Rgba,
                                           corvanthel_codecs::SampleType::U8, rgba);
    if (!image) return std::unexpected(corvanthel_codecs::to_string(image.error()));
    auto bytes = corvanthel_codecs::encode(*image, corvanthel_codecs::Format::Png, {});
    if (!bytes) return std::unexpected(corvanthel_codecs::to_string(bytes.error()));
    return std::move(*bytes);
  };
  s.importer = [](std::string_view name, std::span<const std::uint8_t> bytes)
      -> std::expected<corvanthel_ui::ImportedDocument, std::string> {
    auto imported = corvanthel_io::import_with(name, bytes, {});
    if (!imported) return std::unexpected(corvanthel_io::to_string(imported.error()));
    return corvanthel_ui::ImportedDocument{std::move(imported->document),
                                           std::move(imported->notices)};
  };
  s.exporter = [](const corvanthel_doc::Document& document, std::string_view path,
                  const corvanthel_ui::ExportSettings& settings)
      -> std::expected<corvanthel_ui::ExportedFile, std::string> {
    corvanthel_io::ExportOptions options;
    options.selected_layers = settings.selection;
    if (settings.jpeg_quality) options.encode.jpeg_quality = *settings.jpeg_quality;
    if (settings.webp_quality) {
      options.encode.webp_lossless = false;
      options.encode.webp_quality = *settings.webp_quality;
    }
    // Layered TIFF files are not written yet: a TIFF is saved flat.
    options.tiff_layers = false;
    options.omit_pdf_editing = !settings.web_flag;
    auto exported = corvanthel_io::export_(document, path, options);
    if (!exported) return std::unexpected(corvanthel_io::to_string(exported.error()));
    return corvanthel_ui::ExportedFile{std::move(exported->bytes), std::move(exported->notices)};
  };
  if (!workspace) return s;
  s.read_authority = [ws = *workspace](std::string_view path)
      -> std::expected<std::pair<std::string, std::vector<std::uint8_t>>, std::string> {
    auto bytes = ws.read(path);
    if (!bytes) return std::unexpected(corvanthel_automation::to_string(bytes.error()));
    return std::pair(std::string(path), std::move(*bytes));
  };
  s.write_authority =
      [ws = *workspace](
          std::string_view path,
          const std::vector<std::uint8_t>& bytes) -> std::expected<void, std::string> {
    if (auto written = ws.write(path, bytes); !written)
      return std::unexpected(corvanthel_automation::to_string(written.error()));
    return {};
  };
  s.engine_command_gate = corvanthel_automation::workspace::authorize_desktop_engine_step;
  return s;
}

}  // namespace

Application::Application(std::optional<AuthorizedWorkspace> workspace, recovery::Members recovery)
    : workspace_(std::move(workspace)), recovery_(std::move(recovery)) {
  engine::Session session;
  if (workspace_)
    session.authorize = corvanthel_automation::workspace::authorize_desktop_engine_step;
  if (recovery_.recover) {
    for (auto& recovered : recovery_.recover()) {
      const std::size_t index =
          session.add_document(std::move(recovered.document), recovered.entry.info.original_path);
      if (recovery_.adopt)
        recovery_.adopt(session.documents[index].doc->id, recovered.entry.info.key);
    }
  }
  app_ =
      std::make_unique<corvanthel_ui::CorvanthelApp>(std::move(session), ui_services(workspace_));
}

Application::~Application() = default;

engine::Session& Application::session() { return app_->engine; }

bool Application::quit_requested() const { return app_->quit_requested; }

void Application::set_control(corvanthel_automation::control_server::RequestReceiver requests) {
  requests_.emplace(std::move(requests));
  auto [tx, rx] = corvanthel_base::channel<corvanthel_automation::control_server::ControlRequest>();
  bridge_.emplace(std::move(tx));
  app_->control_rx.emplace(std::move(rx));
}

void Application::set_display_reader(corvanthel_base::Receiver<monitor_profile::Reading> reader,
                                     std::chrono::milliseconds wait) {
  auto answer = reader.recv_timeout(wait);
  if (answer) {
    displays_ = std::move(*answer);
  } else if (answer.error() == corvanthel_base::RecvError::Disconnected) {
    displays_ = monitor_profile::Reading(
        std::string("the display profile reader stopped without an answer"));
  } else {
    display_reader_.emplace(std::move(reader));
  }
}

void Application::poll_displays() {
  if (!display_reader_) return;
  auto answer = display_reader_->try_recv();
  if (!answer && answer.error() == corvanthel_base::RecvError::Empty) return;
  displays_ = answer ? std::move(*answer)
                     : monitor_profile::Reading(
                           std::string("the display profile reader stopped without an answer"));
  display_reader_.reset();
}

void Application::pass_requests() {
  if (!requests_ || !bridge_) return;
  for (;;) {
    auto request = requests_->try_recv();
    if (!request) break;
    (void)bridge_->send(std::move(*request));
  }
}

corvanthel_uikit::FullOutput Application::frame(corvanthel_uikit::Context& ctx,
                                                corvanthel_uikit::RawInput input) {
  pass_requests();
  return app_->frame(ctx, std::move(input));
}

}  // namespace corvanthel
