#include "corvanthel/application.hpp"

#include <fmt/format.h>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/io.hpp"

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

}  // namespace

Application::Application(std::optional<AuthorizedWorkspace> workspace, recovery::Members recovery)
    : session_(std::make_unique<engine::Session>()),
      workspace_(std::move(workspace)),
      recovery_(std::move(recovery)) {
  if (workspace_)
    session_->authorize = corvanthel_automation::workspace::authorize_desktop_engine_step;
  if (recovery_.recover) {
    for (auto& recovered : recovery_.recover()) {
      const std::size_t index =
          session_->add_document(std::move(recovered.document), recovered.entry.info.original_path);
      if (recovery_.adopt)
        recovery_.adopt(session_->documents[index].doc->id, recovered.entry.info.key);
    }
  }
}

Application::~Application() = default;

void Application::set_control(corvanthel_automation::control_server::RequestReceiver requests) {
  requests_.emplace(std::move(requests));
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

bool Application::drain_control() {
  if (!requests_) return !quit_;
  for (;;) {
    auto request = requests_->try_recv();
    if (!request) break;
    (void)request->reply.send(handle(request->method, request->params));
  }
  return !quit_;
}

json::Value Application::handle(std::string_view method, const json::Value& params) {
  const json::Value* wait_member = member(params, "wait");
  const bool wait = !(wait_member && wait_member->is_bool()) || wait_member->as_bool();
  auto run = [&](std::string_view id, const json::Value& args) -> json::Value {
    auto dispatched = session_->dispatch(id, args, true);
    if (!dispatched) return err(engine::to_string(dispatched.error()));
    if (auto* done = std::get_if<engine::Done>(&*dispatched)) return ok(std::move(done->value));
    const engine::JobId job = std::get<engine::Job>(*dispatched).id;
    if (!wait) return ok(json::Object{{"job", job}});
    auto result = session_->wait_job(job);
    (void)session_->poll_jobs();
    if (!result) return err(engine::to_string(result.error()));
    return ok(std::move(*result));
  };

  if (method == "engine.execute") {
    auto id = text_member(params, "command");
    if (!id) id = text_member(params, "id");
    if (!id) return err("missing `command`");
    const json::Value* args = member(params, "params");
    return run(*id, args ? *args : json::Value(json::Object{}));
  }
  if (method == "engine.commands") return run("command.list", json::Object{});
  if (method == "jobs.list") return run("jobs.list", json::Object{});
  if (method == "app.quit") {
    quit_ = true;
    return ok(nullptr);
  }
  if (method == "app.open") {
    auto path = text_member(params, "path");
    if (!path) return err("missing `path`");
    if (!workspace_) return err("automation read authority is not configured");
    auto bytes = workspace_->read(*path);
    if (!bytes) return err(corvanthel_automation::to_string(bytes.error()));
    const std::string name = last_component(*path);
    auto imported = corvanthel_io::import_with(name, *bytes, {});
    if (!imported) return err(corvanthel_io::to_string(imported.error()));
    session_->add_document(std::move(imported->document), *path);
    return ok(
        json::Object{{"name", name}, {"path", *path}, {"warnings", texts(imported->notices)}});
  }
  if (method == "app.save") {
    engine::DocState* doc = session_->active_doc();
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
  return err(fmt::format("unknown method `{}`", method));
}

}  // namespace corvanthel
