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

json::Value ok(json::Value result) {
  return json::Object{{"ok", true}, {"result", std::move(result)}};
}
json::Value err(std::string text) {
  return json::Object{{"error", std::move(text)}, {"ok", false}};
}

const json::Value* member(const json::Value& params, const char* key) {
  return params.is_object() ? params.find(key) : nullptr;
}

std::optional<std::string> text_member(const json::Value& params, const char* key) {
  const json::Value* v = member(params, key);
  if (v && v->is_string()) return v->as_string();
  return std::nullopt;
}

std::string last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

json::Value texts(const std::vector<std::string>& list) {
  json::Array out;
  for (const auto& t : list) out.emplace_back(t);
  return out;
}

// The interface's platform callbacks that automation needs: the workspace's file access, PNG
// encoding for screenshots, and the workspace's command gate.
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
    if (auto reply = handle_file(request->method, request->params)) {
      (void)request->reply.send(std::move(*reply));
      continue;
    }
    (void)bridge_->send(std::move(*request));
  }
}

corvanthel_uikit::FullOutput Application::frame(corvanthel_uikit::Context& ctx,
                                                corvanthel_uikit::RawInput input) {
  pass_requests();
  return app_->frame(ctx, std::move(input));
}

std::optional<json::Value> Application::handle_file(std::string_view method,
                                                    const json::Value& params) {
  engine::Session& session = app_->engine;
  if (method == "app.open") {
    auto path = text_member(params, "path");
    if (!path) return err("missing `path`");
    if (!workspace_) return err("automation read authority is not configured");
    auto bytes = workspace_->read(*path);
    if (!bytes) return err(corvanthel_automation::to_string(bytes.error()));
    const std::string name = last_component(*path);
    auto imported = corvanthel_io::import_with(name, *bytes, {});
    if (!imported) return err(corvanthel_io::to_string(imported.error()));
    session.add_document(std::move(imported->document), *path);
    app_->sync_views();
    return ok(
        json::Object{{"name", name}, {"path", *path}, {"warnings", texts(imported->notices)}});
  }
  if (method == "app.save") {
    engine::DocState* doc = session.active_doc();
    if (!doc) return err("no document");
    auto path = text_member(params, "path");
    if (!path) path = doc->path;
    if (!path) return err("missing `path`");
    if (!workspace_) return err("automation write authority is not configured");
    auto exported = corvanthel_io::export_(*doc->doc, *path, {});
    if (!exported) return err(corvanthel_io::to_string(exported.error()));
    if (auto written = workspace_->write(*path, exported->bytes); !written)
      return err(corvanthel_automation::to_string(written.error()));
    doc->path = *path;
    doc->saved_revision = doc->revision;
    return ok(json::Object{{"path", *path}, {"warnings", texts(exported->notices)}});
  }
  return std::nullopt;
}

}  // namespace corvanthel
