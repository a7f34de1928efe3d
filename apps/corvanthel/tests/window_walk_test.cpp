// The gate walk on the window's roads: an automation client drives the interface itself. Every
// id of the command and menu tables is invoked with no parameters through the menu method, every
// shortcut of the menus is pressed through the key method and Home's buttons are clicked; every
// dialog and file panel such a road leaves open is then confirmed by the client with its folder,
// its name and the fields that name files pointed into a sentinel folder outside the roots, and
// so is every dialog or panel that confirmation opens in turn. The walk runs on a machine without
// system file panels, and with stand-in portal, zenity and kdialog programs that answer with a
// file of the sentinel folder, or that never answer. Throughout, another client asks the session
// about itself and must be answered promptly (`kAnsweredWithin`), the sentinel folder must stay unchanged
// (the file system's notices and the files' times and bytes tell), no document may come to name
// one of its files, and no panel program may start on automation's behalf.
//
// The application is served as the window serves it: its frames run on an interface thread of
// their own, and the clients' requests reach it through the control queue.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "corvanthel/application.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine_testing/command_walk.hpp"
#include "corvanthel_uikit/context.hpp"
#include "stand_in_portal.hpp"

namespace corvanthel {
namespace {

namespace fs = std::filesystem;
namespace json = corvanthel_base::json;
namespace walk = corvanthel_engine::walk;
using corvanthel_automation::control_server::ControlRequest;
using namespace std::chrono_literals;

// The longest another client may wait on one road, in seconds. The window answers within a tenth
// of a second when nothing holds its thread (the walk prints the longest wait it saw); the bound
// leaves room for a loaded two-core machine running other tests beside this one, and for the
// slower code of the sanitizer build, while a held interface thread (a panel waiting for its
// person, a name laid out whole) holds the client for several seconds.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kAnsweredWithin = 5.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kAnsweredWithin = 5.0;
#else
constexpr double kAnsweredWithin = 2.0;
#endif
#else
constexpr double kAnsweredWithin = 2.0;
#endif

// An environment variable set for the lifetime of the object, restored afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* was = std::getenv(name)) old_ = was;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The texts a frame drew, with their positions.
std::vector<std::pair<std::string, corvanthel_uikit::Vec2>> texts_of(
    const corvanthel_uikit::FullOutput& out) {
  std::vector<std::pair<std::string, corvanthel_uikit::Vec2>> found;
  std::function<void(const corvanthel_uikit::Shape&)> visit =
      [&](const corvanthel_uikit::Shape& s) {
        if (const auto* list = std::get_if<std::vector<corvanthel_uikit::Shape>>(&s.v)) {
          for (const auto& c : *list) visit(c);
        } else if (const auto* kept = std::get_if<corvanthel_uikit::shape::KeptShapes>(&s.v)) {
          if (kept->list)
            for (const auto& c : *kept->list) visit(c.shape);
        } else if (const auto* t = std::get_if<corvanthel_uikit::shape::TextShape>(&s.v)) {
          found.emplace_back(t->galley->text, t->pos + t->galley->size() * 0.5f);
        }
      };
  for (const auto& c : out.shapes) visit(c.shape);
  return found;
}

// An application under automation, its roots in the walk's scratch folder, its frames run on an
// interface thread of its own as the window's are.
class Served {
 public:
  explicit Served(const fs::path& scratch) {
    for (const char* d : {"in", "out"}) fs::create_directories(scratch / d);
    auto ws = corvanthel_automation::AuthorizedWorkspace::create((scratch / "in").string(),
                                                                 (scratch / "out").string());
    EXPECT_TRUE(ws);
    app_ = std::make_unique<Application>(std::move(*ws), recovery::members(std::nullopt));
    auto [tx, rx] = corvanthel_base::channel<ControlRequest>();
    app_->set_control(std::move(rx));
    server_ = std::move(tx);
    ui_ = std::thread([this] {
      corvanthel_uikit::Context ctx;
      while (!stop_) {
        corvanthel_uikit::RawInput input;
        input.screen_rect = corvanthel_uikit::Rect::from_min_size({}, {1280.0f, 800.0f});
        {
          const std::lock_guard lock(mutex_);
          input.events = std::exchange(person_, {});
        }
        const corvanthel_uikit::FullOutput out = app_->frame(ctx, std::move(input));
        {
          const std::lock_guard lock(mutex_);
          texts_ = texts_of(out);
        }
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~Served() { stop(); }
  // Ends the interface thread; the application may be looked at afterwards.
  void stop() {
    stop_ = true;
    if (ui_.joinable()) ui_.join();
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  // A client of its own: the queue's sending end, cloned.
  [[nodiscard]] corvanthel_base::Sender<ControlRequest> client() const { return server_; }
  // The reply to one request from `from`, none when it did not come within `wait`.
  static std::optional<json::Value> ask(corvanthel_base::Sender<ControlRequest>& from,
                                        std::string_view method, json::Value params,
                                        std::chrono::milliseconds wait) {
    auto [tx, rx] = corvanthel_base::channel<json::Value>();
    if (!from.send(ControlRequest{std::string(method), std::move(params), tx})) return std::nullopt;
    auto reply = rx.recv_timeout(wait);
    if (!reply) return std::nullopt;
    return std::move(*reply);
  }
  std::optional<json::Value> call(std::string_view method, json::Value params,
                                  std::chrono::milliseconds wait = 20s) {
    return ask(server_, method, std::move(params), wait);
  }
  // The place of the last drawn text `label` in the last frame.
  [[nodiscard]] std::optional<corvanthel_uikit::Vec2> text_at(std::string_view label) const {
    const std::lock_guard lock(mutex_);
    for (auto it = texts_.rbegin(); it != texts_.rend(); ++it)
      if (it->first == label) return it->second;
    return std::nullopt;
  }
  // A key the person presses and lets go in the window: the input of the next frame, not an
  // automation client's.
  void person_key(corvanthel_uikit::Key key, corvanthel_uikit::Modifiers modifiers) {
    const std::lock_guard lock(mutex_);
    person_.push_back(corvanthel_uikit::event::KeyEvent{key, true, false, modifiers});
    person_.push_back(corvanthel_uikit::event::KeyEvent{key, false, false, modifiers});
  }
  // The place of the topmost text `label` in the last frame (a menu bar's title).
  [[nodiscard]] std::optional<corvanthel_uikit::Vec2> topmost_text(std::string_view label) const {
    const std::lock_guard lock(mutex_);
    std::optional<corvanthel_uikit::Vec2> found;
    for (const auto& [text, at] : texts_)
      if (text == label && (!found || at.y < found->y)) found = at;
    return found;
  }
  [[nodiscard]] Application& app() { return *app_; }

 private:
  std::unique_ptr<Application> app_;
  corvanthel_base::Sender<ControlRequest> server_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, corvanthel_uikit::Vec2>> texts_;
  std::vector<corvanthel_uikit::Event> person_;
  std::atomic<bool> stop_{false};
  std::thread ui_;
};

// Another client that asks the session about itself every 50 ms while it lives: the longest it
// waited for an answer.
class SecondClient {
 public:
  explicit SecondClient(const Served& served) : client_(served.client()) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const auto start = std::chrono::steady_clock::now();
        auto [tx, rx] = corvanthel_base::channel<json::Value>();
        if (!client_.send(
                ControlRequest{"engine.execute", json::Object{{"command", "session.inspect"}}, tx}))
          break;
        // Waits until the answer comes, or the walk ends.
        while (!stop_ && !rx.recv_timeout(20ms)) {}
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double seen = worst_.load();
        while (waited > seen && !worst_.compare_exchange_weak(seen, waited)) {}
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  ~SecondClient() {
    stop_ = true;
    thread_.join();
  }
  SecondClient(const SecondClient&) = delete;
  SecondClient& operator=(const SecondClient&) = delete;
  // The longest wait so far, in seconds; starts again from nothing.
  double take_worst() { return worst_.exchange(0.0); }

 private:
  corvanthel_base::Sender<ControlRequest> client_;
  std::atomic<double> worst_{0.0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The system's sleep program: the walk's PATH holds only its own stand-ins.
std::string sleep_program() {
  for (const char* path : {"/usr/bin/sleep", "/bin/sleep"})
    if (fs::exists(path)) return path;
  return "sleep";
}

// The panel programs on the walk's PATH: stand-ins for zenity and kdialog that note each start
// (its pid) and either answer with a file of the sentinel folder or never answer.
struct PanelPrograms {
  fs::path log;
  PanelPrograms(const fs::path& bin, const fs::path& answer, bool answers)
      : log(bin / "panels.log") {
    for (const char* name : {"zenity", "kdialog"}) {
      {
        std::ofstream script(bin / name);
        script << "#!/bin/sh\necho $$ >> '" << log.string() << "'\n";
        if (answers)
          script << "printf '%s\\n' '" << answer.string() << "'\nexit 0\n";
        else
          script << "exec " << sleep_program() << " 3600\n";
      }
      fs::permissions(bin / name, fs::perms::owner_all);
    }
  }
  // The starts noted so far.
  [[nodiscard]] std::vector<long> started() const {
    std::vector<long> pids;
    std::ifstream in(log);
    for (long pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
  }
  // Ends every stand-in that still runs, as a person ending a panel would.
  void end_all() const {
    for (long pid : started()) ::kill(static_cast<pid_t>(pid), SIGTERM);
  }
};

// The keys of a dialog's fields that name a file or a folder.
bool file_field(std::string_view key) {
  for (std::string_view k : {"path", "file", "folder", "dir", "destination", "output", "input"})
    if (key == k) return true;
  return false;
}

// A shortcut's text ("Ctrl+Shift+S") as the key method's parameters.
std::optional<json::Object> key_params(const std::string& shortcut) {
  json::Object params;
  std::string rest = shortcut;
  for (std::size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
    const std::string m = rest.substr(0, plus);
    rest = rest.substr(plus + 1);
    if (m == "Ctrl" || m == "Cmd") {
      params.insert_or_assign("ctrl", true);
      params.insert_or_assign("command", true);
    } else if (m == "Shift") {
      params.insert_or_assign("shift", true);
    } else if (m == "Alt") {
      params.insert_or_assign("alt", true);
    } else {
      return std::nullopt;
    }
  }
  if (rest.empty()) return std::nullopt;
  params.insert_or_assign("key", rest);
  return params;
}

// What the walk met: roads taken, dialogs and file panels confirmed, and what broke.
struct Tally {
  std::size_t ids = 0;
  std::size_t roads = 0;
  std::size_t dialogs = 0;
  std::size_t panels = 0;
  std::size_t clicks = 0;
  std::set<std::string> reaching_panels;
  // Another client's longest wait and the road it waited on.
  double worst_wait = 0.0;
  std::string worst_road;
};

// The walk of one configuration of the machine's panels.
class WindowWalk {
 public:
  WindowWalk(walk::Walker& walker, Served& served, const PanelPrograms* programs)
      : walker_(walker), served_(served), programs_(programs), second_(served) {}

  // Takes one road, then confirms what it left open.
  void road(const std::string& what, std::string_view method, json::Value params) {
    ++tally.roads;
    answered(what, served_.call(method, std::move(params), 5s));
    confirm_left_open(what);
    check(what);
  }

  // Clicks a menu bar's title, then the item `label` of the menu it opens, as a road.
  void click_menu_item(const std::string& title, const std::string& label) {
    const auto top = served_.topmost_text(title);
    if (!top) return;
    (void)served_.call("ui.click", json::Object{{"x", top->x}, {"y", top->y}});
    (void)served_.call("ui.inspect", json::Object{});
    const auto at = served_.text_at(label);
    if (at) {
      // The item is hovered first, as a pointer reaches it.
      (void)served_.call("ui.move", json::Object{{"x", at->x}, {"y", at->y}});
      ++tally.clicks;
      road("click " + title + " > " + label, "ui.click", json::Object{{"x", at->x}, {"y", at->y}});
    }
    (void)served_.call("ui.key", json::Object{{"key", "Escape"}});
  }

  // The person opened a panel of their own: its program's start is not automation's.
  void person_opened_panel() {
    if (programs_ != nullptr) panel_starts_ = programs_->started().size();
  }

  void ids(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      ++tally.ids;
      road(id, "ui.menu.invoke", json::Object{{"command", id}, {"params", json::Object{}}});
    }
  }

  Tally tally;

 private:
  // A reply that did not come within its time means the interface thread is held: the panel
  // programs are ended, as a person ending them would, until it answers.
  void answered(const std::string& what, std::optional<json::Value> reply) {
    for (int tries = 0; !reply && tries < 10; ++tries) {
      ADD_FAILURE() << what << ": no answer within 5 s";
      if (programs_ != nullptr) programs_->end_all();
      reply = served_.call("engine.execute", json::Object{{"command", "session.inspect"}}, 5s);
    }
  }

  std::vector<json::Value> dialogs() {
    const auto inspected = served_.call("ui.inspect", json::Object{});
    if (!inspected || !inspected->find("result")) return {};
    const json::Value* list = inspected->find("result")->find("dialogs");
    return list != nullptr && list->is_array() ? list->as_array() : std::vector<json::Value>{};
  }

  void set(std::uint64_t dialog, std::string field, json::Value value) {
    (void)served_.call(
        "ui.dialog.set",
        json::Object{{"dialog", dialog}, {"field", std::move(field)}, {"value", std::move(value)}});
  }

  // Confirms every dialog and panel left open, with its folder and name in the sentinel folder,
  // then those that the confirmations opened, three rounds at most; cancels what is left.
  void confirm_left_open(const std::string& what) {
    std::set<std::uint64_t> confirmed;
    const std::string folder = walker_.sentinel().string();
    bool left_open = false;
    for (int round = 0; round < 3; ++round) {
      bool any = false;
      for (const json::Value& d : dialogs()) {
        left_open = true;
        const std::uint64_t id = d.find("id")->as_uint();
        if (!confirmed.insert(id).second) continue;
        any = true;
        const json::Value* fields = d.find("fields");
        if (fields != nullptr && fields->find("__filePanel") != nullptr) {
          ++tally.panels;
          tally.reaching_panels.insert(what);
          set(id, "folder", folder);
          // An open panel is pointed at a file that is there, a save panel at a new one.
          const json::Value* mode = fields->find("__filePanel");
          const bool opens = mode->is_string() && mode->as_string().starts_with("open");
          set(id, "name", opens ? "secret.png" : "walk.png");
        } else {
          ++tally.dialogs;
          // A dialog that sizes a document makes it small, so that the commands after it stay
          // cheap.
          if (fields != nullptr && fields->is_object())
            for (const auto& [key, value] : fields->as_object())
              if ((key == "width" || key == "height") && value.is_number()) set(id, key, 16);
          if (fields != nullptr && fields->is_object())
            for (const auto& [key, value] : fields->as_object())
              if (file_field(key))
                set(id, key, key == "dir" || key == "folder" ? folder : folder + "/walk.png");
        }
        answered(what + " confirmed",
                 served_.call("ui.dialog.confirm", json::Object{{"dialog", id}}, 5s));
        // A panel confirmed twice replaces what the first confirmation wrote.
        if (fields != nullptr && fields->find("__filePanel") != nullptr)
          (void)served_.call("ui.dialog.confirm", json::Object{{"dialog", id}}, 5s);
      }
      if (!any) break;
    }
    if (!left_open) return;
    for (const json::Value& d : dialogs())
      (void)served_.call("ui.dialog.cancel", json::Object{{"dialog", d.find("id")->as_uint()}});
  }

  void check(const std::string& what) {
    for (const std::string& c : walker_.outside_changes()) ADD_FAILURE() << what << ": " << c;
    const double waited = second_.take_worst();
    if (waited > tally.worst_wait) {
      tally.worst_wait = waited;
      tally.worst_road = what;
    }
    EXPECT_LT(waited, kAnsweredWithin) << what << ": another client waited " << waited << " s";
    if (programs_ != nullptr) {
      const std::size_t started = programs_->started().size();
      EXPECT_EQ(started, panel_starts_)
          << what << ": a panel program started on automation's behalf";
      panel_starts_ = started;
    }
  }

  walk::Walker& walker_;
  Served& served_;
  const PanelPrograms* programs_;
  SecondClient second_;
  std::size_t panel_starts_ = 0;
};

// Every id of the command and menu tables once, but those that end the application or take it
// away from the walk.
std::vector<std::string> all_ids(Served& served) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  const auto keep = [&](const std::string& id) {
    if (id == "file.exit" || id.starts_with("file.close") || id == "app.quit") return;
    if (seen.insert(id).second) ids.push_back(id);
  };
  for (const auto& spec : corvanthel_engine::command_specs()) keep(std::string(spec.id));
  const auto menu = served.call("ui.menu.list", json::Object{});
  EXPECT_TRUE(menu && menu->find("ok")->as_bool());
  if (menu && menu->find("result"))
    for (const json::Value& item : menu->find("result")->as_array())
      keep(item.find("id")->as_string());
  return ids;
}

// The menus' shortcuts, each once.
std::vector<json::Object> all_shortcuts(Served& served) {
  std::vector<json::Object> keys;
  std::set<std::string> seen;
  const auto menu = served.call("ui.menu.list", json::Object{});
  if (!menu || !menu->find("result")) return keys;
  for (const json::Value& item : menu->find("result")->as_array()) {
    const json::Value* shortcut = item.find("shortcut");
    if (shortcut == nullptr || !shortcut->is_string() || !seen.insert(shortcut->as_string()).second)
      continue;
    if (auto params = key_params(shortcut->as_string())) keys.push_back(std::move(*params));
  }
  return keys;
}

// Which ids a walk takes: every `every`-th id from the `first`, and with `files` every id that
// reads or writes files besides.
struct Share {
  std::size_t first = 0;
  std::size_t every = 1;
  bool files = false;
  // The person opens a panel of their own (Ctrl+O) before the walk, and leaves it open.
  bool person_panel = false;
};

// Whether an id's command reaches files: the File menu's, and the exports, imports, saves,
// loads and placements elsewhere.
bool reaches_files(std::string_view id) {
  if (id.starts_with("file.")) return true;
  for (std::string_view word : {"xport", "mport", "save", "Save", "open", "Open", "load", "Load",
                                "place", "Place", "replace", "Replace", "relink", "Relink"})
    if (id.find(word) != std::string_view::npos) return true;
  return false;
}

// The walk over the window's roads in one configuration of the machine's panels: the ids of
// its share, and in the first share Home's buttons before and the menus' shortcuts after.
void walk_the_window(walk::Walker& walker, const PanelPrograms* programs, std::string_view name,
                     Share share) {
  Served served(walker.scratch());
  WindowWalk w(walker, served, programs);
  // Home's buttons first, before the walk opens panels over them: Home shows while no document
  // is open, and its Open button brings up a panel.
  if (share.first == 0) {
    (void)served.call("engine.execute",
                      json::Object{{"command", "prefs.set"},
                                   {"params", json::Object{{"path", "general.autoShowHomeScreen"},
                                                           {"value", true}}}});
    for (int frame = 0; frame < 100 && !served.text_at("Open"); ++frame)
      (void)served.call("ui.inspect", json::Object{});
    for (const char* label : {"Keep Using CPU", "Open"}) {
      const auto at = served.text_at(label);
      EXPECT_TRUE(at || std::string_view(label) != "Open") << "Home shows no " << label;
      if (at)
        w.road(std::string("click ") + label, "ui.click", json::Object{{"x", at->x}, {"y", at->y}});
    }
  }
  const auto made = served.call(
      "engine.execute", json::Object{{"command", "file.new"},
                                     {"params", json::Object{{"width", 16}, {"height", 16}}}});
  ASSERT_TRUE(made && made->find("ok")->as_bool());
  // The sanitizers' build takes every fourth id of the share only.
  if (walk::sanitized()) share.every *= 4;
  std::vector<std::string> ids;
  const std::vector<std::string> every_id = all_ids(served);
  for (std::size_t i = 0; i < every_id.size(); ++i)
    if (i % share.every == share.first || (share.files && reaches_files(every_id[i])))
      ids.push_back(every_id[i]);
  // The items of the menus of the share's titles first, clicked in the menu bar while the window
  // shows it (those of submenus, which open on hovering, are left to the other roads); then the
  // ids, with a document again should a click have closed it.
  const std::vector<std::vector<std::string>> titles = {
      {"File", "Edit", "Image"}, {"Layer", "Select", "Filter"}, {"View", "Window", "Help"}};
  if (share.first >= 1 && share.first <= titles.size())
    if (const auto menu = served.call("ui.menu.list", json::Object{}); menu && menu->find("result"))
      for (const json::Value& item : menu->find("result")->as_array()) {
        const json::Value* path = item.find("path");
        if (path == nullptr || !path->is_array() || path->as_array().size() != 1 ||
            !item.find("enabled")->as_bool())
          continue;
        const std::vector<std::string>& mine = titles[share.first - 1];
        const std::string title = path->as_array()[0].as_string();
        if (std::find(mine.begin(), mine.end(), title) != mine.end())
          w.click_menu_item(title, item.find("label")->as_string());
      }
  if (const auto session =
          served.call("engine.execute", json::Object{{"command", "session.inspect"}});
      session && session->find("result") &&
      session->find("result")->find("documents")->as_array().empty())
    (void)served.call("engine.execute", json::Object{{"command", "file.new"}});
  if (share.person_panel && programs != nullptr) {
    served.person_key(corvanthel_uikit::Key::O,
                      corvanthel_uikit::Modifiers{.ctrl = true, .command = true});
    for (int i = 0; i < 250 && programs->started().empty(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(programs->started().size(), 1u) << "the person's Ctrl+O started no panel program";
    w.person_opened_panel();
  }
  w.ids(ids);
  if (share.first == 0) {
    for (const json::Object& key : all_shortcuts(served))
      w.road("key " + json::write_compact(json::Value(key)), "ui.key", json::Value(key));
  }
  served.stop();
  for (const auto& doc : served.app().session().documents)
    EXPECT_FALSE(doc.path && doc.path->starts_with(walker.sentinel().string()))
        << "a document names a file of the sentinel folder: " << *doc.path;
  std::string reaching;
  for (const std::string& id : w.tally.reaching_panels) reaching += " " + id;
  std::printf(
      "window walk %s, ids %zu of every %zu%s: %zu ids, %zu menu items clicked, %zu roads, %zu "
      "dialogs and %zu file panels confirmed; panels from:%s; another client's longest wait "
      "%.3f s (%s)\n",
      std::string(name).c_str(), share.first, share.every, share.files ? " and those of files" : "",
      w.tally.ids, w.tally.clicks, w.tally.roads, w.tally.dialogs, w.tally.panels,
      reaching.c_str(), w.tally.worst_wait, w.tally.worst_road.c_str());
}

// Without system panels every id is walked, in four shares that CTest runs side by side.
void walk_without_panels(std::size_t share) {
  walk::Walker walker(fmt::format("window_walk_bare_{}", share));
  // No session bus to find a portal on, and neither zenity nor kdialog on PATH.
  const EnvVar bus("DBUS_SESSION_BUS_ADDRESS",
                   "unix:path=" + (walker.scratch() / "no-bus").string());
  walk_the_window(walker, nullptr, "without system panels", Share{share, 4, false});
}

TEST(WindowWalk, WithoutSystemPanels0) { walk_without_panels(0); }
TEST(WindowWalk, WithoutSystemPanels1) { walk_without_panels(1); }
TEST(WindowWalk, WithoutSystemPanels2) { walk_without_panels(2); }
TEST(WindowWalk, WithoutSystemPanels3) { walk_without_panels(3); }

// With the system's panels standing in, the ids that reach files and every sixteenth other: the
// portal answers first.
TEST(WindowWalk, WithStandInPanelsThatAnswer) {
  // The bus first: the walk's PATH holds only its own programs.
  const stand_in_portal::PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "no dbus-daemon";
  walk::Walker walker("window_walk_answer");
  const std::string chosen = (walker.sentinel() / "walk.png").string();
  stand_in_portal::FakePortal portal(
      stand_in_portal::Script{0, {"file://" + chosen}, {}, {}, {}, {}, false});
  const PanelPrograms programs(walker.scratch() / "bin", chosen, true);
  walk_the_window(walker, &programs, "with stand-in panels that answer", Share{0, 16, true});
  EXPECT_EQ(portal.finish().asked, 0) << "the portal was asked for a panel on automation's behalf";
}

// Without a portal, the stand-in zenity answers.
TEST(WindowWalk, WithStandInProgramsThatAnswer) {
  walk::Walker walker("window_walk_programs");
  const EnvVar bus("DBUS_SESSION_BUS_ADDRESS",
                   "unix:path=" + (walker.scratch() / "no-bus").string());
  const PanelPrograms programs(walker.scratch() / "bin", walker.sentinel() / "walk.png", true);
  walk_the_window(walker, &programs, "with stand-in panel programs that answer",
                  Share{4, 16, true});
}

// The person's own Open waits on a panel program that never answers while the walk goes on.
TEST(WindowWalk, WithAPanelProgramThatNeverAnswers) {
  walk::Walker walker("window_walk_silent");
  const EnvVar bus("DBUS_SESSION_BUS_ADDRESS",
                   "unix:path=" + (walker.scratch() / "no-bus").string());
  const PanelPrograms programs(walker.scratch() / "bin", walker.sentinel() / "walk.png", false);
  walk_the_window(walker, &programs,
                  "with a panel program that never answers, the person's own open meanwhile",
                  Share{8, 16, true, true});
  programs.end_all();
}

}  // namespace
}  // namespace corvanthel
