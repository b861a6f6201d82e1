/*
 * Finds out whether a keyring can be reached through a chain of asynchronous GIO calls: connect to
 * the session bus, ask whether the secrets name has an owner and, only if it has none, ask which
 * names can be activated. One heap-allocated Lookup travels through the callbacks as their user
 * data. Whichever callback ends the chain resolves the result and deletes the Lookup, and a
 * failure at any step gives false.
 */
#include "platform/gtk/secret_service.hpp"

#include <gio/gio.h>

#include <memory>
#include <string_view>

namespace quorvel::gtk {

namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
// The bus itself answers these at once; a bus that does not is taken for no keyring, before
// the user has finished reading the question that waits for it.
constexpr int kBusTimeoutMs = 1000;

struct Lookup {
    Deferred<bool> found;
    GDBusConnection* bus = nullptr;  // held while the lookup runs
    ~Lookup() {
        if (bus) g_object_unref(bus);
    }
    Lookup() = default;
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;
};

void callBus(Lookup* lookup, const char* method, GVariant* parameters, GAsyncReadyCallback done) {
    g_dbus_connection_call(lookup->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                           parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, done, lookup);
}

GVariant* replyOf(GObject* source, GAsyncResult* result) {
    g_autoptr(GError) error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) g_debug("the session bus did not answer about the keyring: %s", error->message);
    return reply;
}

void onActivatable(GObject* source, GAsyncResult* result, gpointer data) {
    // The chain ends here whatever the reply, so the Lookup is owned from the start.
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    g_autoptr(GVariant) reply = replyOf(source, result);
    bool found = false;
    if (reply) {
        g_autoptr(GVariantIter) names = nullptr;
        g_variant_get(reply, "(as)", &names);
        // "&s" borrows the text from the reply, so name must not outlive it.
        const char* name = nullptr;
        while (!found && g_variant_iter_next(names, "&s", &name)) found = std::string_view(name) == kSecretsName;
    }
    lookup->found.resolve(found);
}

void onOwner(GObject* source, GAsyncResult* result, gpointer data) {
    auto* lookup = static_cast<Lookup*>(data);
    g_autoptr(GVariant) reply = replyOf(source, result);
    // g_variant_get writes a gboolean, which is an int; a bool would be too small.
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply, "(b)", &owned);
    // A failed call ends the chain as well, since a second question could cost another full
    // timeout.
    if (owned || !reply) {
        std::unique_ptr<Lookup> done(lookup);
        done->found.resolve(owned != FALSE);
        return;
    }
    callBus(lookup, "ListActivatableNames", nullptr, onActivatable);
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
    auto* lookup = static_cast<Lookup*>(data);
    g_autoptr(GError) error = nullptr;
    lookup->bus = g_bus_get_finish(result, &error);
    if (!lookup->bus) {
        g_debug("no session bus, so no keyring: %s", error->message);
        std::unique_ptr<Lookup> done(lookup);
        done->found.resolve(false);
        return;
    }
    callBus(lookup, "NameHasOwner", g_variant_new("(s)", kSecretsName), onOwner);
}

}  // namespace

Task<bool> secretServiceAvailable() {
    auto* lookup = new Lookup;
    // Copied out before the chain starts, because the last callback deletes the Lookup.
    Deferred<bool> found = lookup->found;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, lookup);
    co_return co_await found;
}

}  // namespace quorvel::gtk
