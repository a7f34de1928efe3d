// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) over the session bus:
// the request is sent with a handle token of ours, and the answer comes as the Response signal
// of the request object, which is watched before the call so that no answer is missed.
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "corvanthel/services.hpp"

namespace corvanthel::services {

namespace {

// With these deleters unique_ptr can own sd-bus objects, which are plain C and reference counted.
// The bus one also flushes and closes, so that messages still queued are sent before the
// connection goes.
struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotDeleter {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;
using Slot = std::unique_ptr<sd_bus_slot, SlotDeleter>;

// An sd_bus_error freed when it goes.
struct BusError {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  BusError() = default;
  // A copy would hold the same message pointer and free it a second time.
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&e); }
  // sd-bus returns failures as negated errno values, so r = -2 reads as the text of errno 2. The
  // error's own message comes first, as it says more.
  [[nodiscard]] std::string text(int r) const {
    if (e.message != nullptr) return e.message;
    return std::strerror(-r);
  }
};

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kObject = "/org/freedesktop/portal/desktop";
constexpr const char* kChooser = "org.freedesktop.portal.FileChooser";

// The answer of the request: the portal's response code (0 chosen, 1 cancelled, 2 other) and
// the chosen addresses.
struct Answer {
  bool arrived = false;
  // Starts as "other", so that an answer whose code was never read does not look like a choice.
  std::uint32_t response = 2;
  std::vector<std::string> uris;
  std::string error;
};

// Called by sd-bus while portal_panel processes the connection, with `data` pointing at that
// call's Answer. The signal's body is the response code followed by a dictionary of results.
int on_response(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* answer = static_cast<Answer*>(data);
  // Set before anything is read, so that an unreadable answer ends the wait as well instead of
  // leaving the loop running.
  answer->arrived = true;
  int r = sd_bus_message_read(m, "u", &answer->response);
  if (r < 0) {
    answer->error = "unreadable answer";
    return 0;
  }
  // The code read above stands even without a dictionary: code 0 with no addresses ends in
  // portal_panel as a cancel.
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
  // An entry has to be read to its end before it can be left, so the value of a key not wanted
  // here is skipped rather than ignored.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) break;
    if (key != nullptr && std::strcmp(key, "uris") == 0 &&
        sd_bus_message_enter_container(m, 'v', "as") > 0) {
      // The array and its strings are allocated for the caller: each string is copied, then freed,
      // and the array itself goes last.
      char** list = nullptr;
      if (sd_bus_message_read_strv(m, &list) >= 0 && list != nullptr) {
        for (char** p = list; *p != nullptr; ++p) {
          answer->uris.emplace_back(*p);
          std::free(*p);
        }
        std::free(static_cast<void*>(list));
      }
      sd_bus_message_exit_container(m);
    } else if (sd_bus_message_skip(m, "v") < 0) {
      break;
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return 0;
}

// Appends one filter as the portal's (sa(us)): its name and glob patterns.
int append_filter(sd_bus_message* m, const Filter& f) {
  // `r` carries the first failure through the steps. Nothing more is appended after it, and the
  // caller drops the half-built message.
  int r = sd_bus_message_open_container(m, 'r', "sa(us)");
  if (r >= 0) r = sd_bus_message_append(m, "s", f.name.c_str());
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(us)");
  for (const auto& ext : f.extensions) {
    if (r < 0) break;
    // The 0 marks a glob pattern, the portal's other kind being a MIME type. The extension "png"
    // becomes (0, "*.png").
    r = sd_bus_message_append(m, "(us)", std::uint32_t{0}, ("*." + ext).c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// Writes the call's last argument, the options dictionary. An option that does not apply is left
// out instead of being sent with an empty value.
int append_options(sd_bus_message* m, const PanelRequest& request, const std::string& token) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  // This must be the token given to request_path, or the portal makes its request object at a path
  // nobody watches.
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str());
  if (r >= 0) r = sd_bus_message_append(m, "{sv}", "modal", "b", 1);
  if (r >= 0 && request.kind == PanelRequest::Kind::OpenMany)
    r = sd_bus_message_append(m, "{sv}", "multiple", "b", 1);
  if (r >= 0 && request.kind == PanelRequest::Kind::Save)
    r = sd_bus_message_append(m, "{sv}", "current_name", "s",
                              suggested_name(request.suggested).c_str());
  if (r >= 0 && !request.filters.empty()) {
    // The number of filters is known only here, so the value is built by hand: entry, variant,
    // array, then one structure a filter. The three closes go from the inside out.
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", "filters");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a(sa(us))");
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(sa(us))");
    for (const Filter& f : request.filters) {
      if (r < 0) break;
      r = append_filter(m, f);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    // The preselected filter has to match one of the list, so the first one is written again by
    // the same function. Taking front() relies on the check for an empty list above.
    if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", "current_filter");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(sa(us))");
    if (r >= 0) r = append_filter(m, request.filters.front());
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// The request object's path the portal makes from our unique name and the token.
std::string request_path(std::string_view unique_name, std::string_view token) {
  // The name ":1.42" with the token "corvanthel3" gives
  // "/org/freedesktop/portal/desktop/request/1_42/corvanthel3". Neither the colon nor the dot is
  // allowed in an object path.
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  for (char& c : sender)
    if (c == '.') c = '_';
  return fmt::format("{}/request/{}/{}", kObject, sender, token);
}

}  // namespace

// Runs one dialog from start to end and blocks the calling thread until the answer, a bus failure
// or the end of the panels. Failed lets show_first go on to its next stage, while Cancelled stops
// it there.
PanelOutcome portal_panel(const PanelRequest& request) {
  using panel_outcome::Failed;
  sd_bus* raw = nullptr;
  int r = sd_bus_open_user(&raw);
  if (r < 0) return Failed{fmt::format("no session bus: {}", std::strerror(-r))};
  // Declared before the slot and the messages, so that the connection is released after them on
  // every return.
  const Bus bus(raw);
  {
    // A portal that answers for the file chooser's version is one that offers it.
    BusError error;
    std::uint32_t version = 0;
    r = sd_bus_get_property_trivial(bus.get(), kService, kObject, kChooser, "version", &error.e,
                                    'u', &version);
    if (r < 0)
      return Failed{
          fmt::format("the session bus offers no file chooser portal: {}", error.text(r))};
  }
  const char* unique = nullptr;
  if ((r = sd_bus_get_unique_name(bus.get(), &unique)) < 0)
    return Failed{fmt::format("the session bus gave no name: {}", std::strerror(-r))};
  // Shared by all calls and atomic, so that two dialogs asked for at once still get different
  // tokens and paths. The first token is "corvanthel1".
  static std::atomic<unsigned> counter{0};
  const std::string token = fmt::format("corvanthel{}", counter.fetch_add(1) + 1);
  std::string handle = request_path(unique, token);

  // Must outlive the slot declared below, whose handler writes into it through a raw pointer.
  Answer answer;
  sd_bus_slot* raw_slot = nullptr;
  r = sd_bus_match_signal(bus.get(), &raw_slot, nullptr, handle.c_str(),
                          "org.freedesktop.portal.Request", "Response", on_response, &answer);
  if (r < 0)
    return Failed{fmt::format("the portal's answer cannot be watched: {}", std::strerror(-r))};
  Slot slot(raw_slot);

  sd_bus_message* raw_call = nullptr;
  r = sd_bus_message_new_method_call(
      bus.get(), &raw_call, kService, kObject, kChooser,
      request.kind == PanelRequest::Kind::Save ? "SaveFile" : "OpenFile");
  if (r < 0) return Failed{fmt::format("the portal request cannot be made: {}", std::strerror(-r))};
  const Message call(raw_call);
  // The arguments follow the method's signature: the parent window, the title, then the options.
  r = sd_bus_message_append(call.get(), "ss", "", request.title.c_str());
  if (r >= 0) r = append_options(call.get(), request, token);
  if (r < 0) return Failed{fmt::format("the portal request cannot be made: {}", std::strerror(-r))};
  BusError error;
  sd_bus_message* raw_reply = nullptr;
  // This reply only names the request object and does not wait for the person, so sd-bus's default
  // timeout (the 0) is enough.
  r = sd_bus_call(bus.get(), call.get(), 0, &error.e, &raw_reply);
  if (r < 0) return Failed{fmt::format("the file chooser portal refused: {}", error.text(r))};
  const Message reply(raw_reply);
  // Points into `reply` and is not freed here; the path is copied into `handle` when it differs.
  const char* given = nullptr;
  if (sd_bus_message_read(reply.get(), "o", &given) >= 0 && given != nullptr && handle != given) {
    // An older portal names the request object itself.
    handle = given;
    sd_bus_slot* again = nullptr;
    r = sd_bus_match_signal(bus.get(), &again, nullptr, handle.c_str(),
                            "org.freedesktop.portal.Request", "Response", on_response, &answer);
    if (r < 0)
      return Failed{fmt::format("the portal's answer cannot be watched: {}", std::strerror(-r))};
    // The first watch is dropped only once the new one is in place.
    slot.reset(again);
  }
  // The person's answer may take long (the interface asks on a worker thread); the wait looks
  // a few times a second whether the program is ending, and then gives up.
  while (!answer.arrived) {
    // A cancel and not a failure, since after a failure show_first would turn to the next panel.
    if (panels_ended()) return panel_outcome::Cancelled{};
    r = sd_bus_process(bus.get(), nullptr);
    if (r < 0) return Failed{fmt::format("the session bus failed: {}", std::strerror(-r))};
    // Something was handled, perhaps the answer itself, and more may be queued: look again before
    // sleeping.
    if (r > 0) continue;
    // 200,000 microseconds are 0.2 seconds, so an idle wait checks about five times a second.
    constexpr std::uint64_t kLookMicros = 200'000;
    r = sd_bus_wait(bus.get(), kLookMicros);
    // A wait broken by a signal is no failure; the loop simply goes round again.
    if (r < 0 && r != -EINTR)
      return Failed{fmt::format("the session bus failed: {}", std::strerror(-r))};
  }
  if (!answer.error.empty()) return Failed{"the file chooser portal gave an " + answer.error};
  if (answer.response == 1) return panel_outcome::Cancelled{};
  if (answer.response != 0) return Failed{"the file chooser portal ended without an answer"};
  std::vector<std::string> paths;
  // One address that is no local file fails the whole choice, so the caller never gets part of a
  // selection.
  for (const std::string& uri : answer.uris) {
    auto path = path_of_file_uri(uri);
    if (!path)
      return Failed{fmt::format("the file chooser portal chose `{}`, not a local file", uri)};
    paths.push_back(std::move(*path));
  }
  if (paths.empty()) return panel_outcome::Cancelled{};
  return panel_outcome::Chosen{std::move(paths)};
}

}  // namespace corvanthel::services
