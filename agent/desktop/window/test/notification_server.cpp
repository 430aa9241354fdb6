/*
 * Plays a desktop notification service on the session bus and records what it receives. A worker
 * thread runs its own GLib main loop, where the bus callbacks fill the shared state under a mutex;
 * the test's thread reads that state through copies. Waiting for ownership comes first, since a
 * notification sent before the name is held does not reach this server.
 */
#include "notification_server.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gio/gio.h>

namespace {

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)xml";

}  // namespace

// The context, loop and node exist before the thread starts. The mutex guards the flags, the id
// counter and the two lists. The context must stay declared before the loop, whose initializer
// uses it.
struct NotificationServer::State {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  std::thread thread;
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool owned = false;
  bool lost = false;
  unsigned next_id = 1;
  std::vector<SentNotification> sent;
  std::vector<unsigned> closed;

  // Runs on the worker thread for the methods the introspection XML declares; GDBus turns down
  // other names itself.
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<State*>(data);
    const std::string name = method;
    std::lock_guard lock(self->mutex);
    if (name == "Notify") {
      const char* summary = nullptr;
      const char* body = nullptr;
      // Arguments count from zero: 0 is the application name, 1 the id to replace, 2 the icon, 3
      // the summary and 4 the body. "&s" borrows the text from the parameters, so it is copied
      // into the record below.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      self->sent.push_back({summary ? summary : "", body ? body : ""});
      // The first notification gets id 1 and the second id 2. The id to replace is not read, so a
      // replacement is recorded as one more entry with a new id.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", self->next_id++));
    } else if (name == "CloseNotification") {
      guint32 id = 0;
      g_variant_get(parameters, "(u)", &id);
      self->closed.push_back(id);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "GetCapabilities") {
      const char* capabilities[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "test", "1", "1.2"));
    }
    self->changed.notify_all();
  }

  // Called before the name is requested, so the object is already there when the first client
  // finds the owner.
  static void on_bus(GDBusConnection* connection, const char*, gpointer data) {
    auto* self = static_cast<State*>(data);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", self->node->interfaces[0],
                                      &vtable, self, nullptr, nullptr);
  }
  static void on_owned(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<State*>(data);
    std::lock_guard lock(self->mutex);
    self->owned = true;
    self->changed.notify_all();
  }
  // Also called when the bus cannot be reached or the name is already taken, which lets a waiting
  // test stop early.
  static void on_lost(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<State*>(data);
    std::lock_guard lock(self->mutex);
    self->lost = true;
    self->changed.notify_all();
  }
};

NotificationServer::NotificationServer() : state_(std::make_unique<State>()) {
  State* state = state_.get();
  state->thread = std::thread([state] {
    // GDBus delivers callbacks to the context that is the thread's default when the name is
    // requested, so this must come before it.
    g_main_context_push_thread_default(state->context);
    // Without queueing, a name held by someone else is reported as lost at once instead of being
    // waited for.
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications",
                                       G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, State::on_bus, State::on_owned,
                                       State::on_lost, state, nullptr);
    g_main_loop_run(state->loop);
    g_bus_unown_name(owner);
    g_main_context_pop_thread_default(state->context);
  });
}

NotificationServer::~NotificationServer() {
  g_main_loop_quit(state_->loop);
  // The thread still uses the context, the loop and the node until it has given up the name, so
  // they are released only after the join.
  state_->thread.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
  g_dbus_node_info_unref(state_->node);
}

bool NotificationServer::wait_owned(std::chrono::seconds limit) {
  std::unique_lock lock(state_->mutex);
  // Either outcome ends the wait; a timeout leaves both flags false and the answer is false.
  state_->changed.wait_for(lock, limit, [this] { return state_->owned || state_->lost; });
  return state_->owned;
}

std::vector<SentNotification> NotificationServer::sent() const {
  std::lock_guard lock(state_->mutex);
  return state_->sent;
}

std::vector<unsigned> NotificationServer::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}
