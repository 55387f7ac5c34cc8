#include "ShellBus.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "RunBudget.h"
#include "RuntimeLibrary.h"

namespace {

constexpr char kLibraryName[] = "libdbus-1.so.3";
constexpr char kExtensionName[] = "org.example.Vordelan";
constexpr char kExtensionPath[] = "/org/example/Vordelan";
constexpr char kExtensionInterface[] = "org.example.Vordelan.Windows1";

// Far above any message the bus or the extension sends this client; a larger
// one ends the connection before it is read, so a huge reply costs nothing.
constexpr long kMaxMessageSize = 4096;

// The few libdbus-1 calls the layer makes, from the library loaded at run time
// (RuntimeLibrary.h).
#define VORDELAN_DBUS_FUNCTIONS(X)                 \
    X(dbus_error_init)                             \
    X(dbus_error_free)                             \
    X(dbus_address_escape_value)                   \
    X(dbus_free)                                   \
    X(dbus_connection_open_private)                \
    X(dbus_connection_set_exit_on_disconnect)      \
    X(dbus_connection_set_max_message_size)        \
    X(dbus_connection_send_with_reply_and_block)   \
    X(dbus_message_new_method_call)                \
    X(dbus_message_set_auto_start)                 \
    X(dbus_message_append_args)                    \
    X(dbus_message_get_signature)                  \
    X(dbus_message_get_args)                       \
    X(dbus_message_unref)

VORDELAN_LIBRARY_TABLE(DBusLibrary, VORDELAN_DBUS_FUNCTIONS)

struct ShellBus {
    DBusLibrary calls;
    DBusConnection* connection = nullptr;
};

// The session bus's address, as a D-Bus client finds it: DBUS_SESSION_BUS_ADDRESS,
// else the socket "bus" in XDG_RUNTIME_DIR; empty when neither is set, or when
// the address asks for autolaunch, which would start a bus of its own.
std::string SessionBusAddress(const DBusLibrary& calls)
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && std::strncmp(address, "autolaunch:", 11) == 0)
        return {};
    if (address != nullptr && *address != '\0')
        return address;
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir == nullptr || *runtimeDir == '\0')
        return {};
    char* escaped = calls.dbus_address_escape_value((std::string(runtimeDir) + "/bus").c_str());
    if (escaped == nullptr)
        return {};
    std::string text = std::string("unix:path=") + escaped;
    calls.dbus_free(escaped);
    return text;
}

// Sends the call, which it releases, and waits within the run's budget for the
// reply; nullptr when none came in time, an error came, or the reply does not
// have the signature asked for.
DBusMessage* Call(ShellBus& bus, DBusMessage* call, const char* signature)
{
    if (call == nullptr)
        return nullptr;
    DBusMessage* reply = nullptr;
    const int waitMs = MillisecondsLeft();
    if (waitMs > 0) {
        DBusError error;
        bus.calls.dbus_error_init(&error);
        reply = bus.calls.dbus_connection_send_with_reply_and_block(bus.connection, call, waitMs, &error);
        bus.calls.dbus_error_free(&error);
    }
    bus.calls.dbus_message_unref(call);
    if (reply != nullptr && std::strcmp(bus.calls.dbus_message_get_signature(reply), signature) != 0) {
        bus.calls.dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

DBusMessage* BusCall(ShellBus& bus, const char* method)
{
    return bus.calls.dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method);
}

// A bus connection needs its Hello answered before any other call; libdbus's
// own registration would wait 25 s.
bool Register(ShellBus& bus)
{
    DBusMessage* reply = Call(bus, BusCall(bus, "Hello"), "s");
    if (reply == nullptr)
        return false;
    bus.calls.dbus_message_unref(reply);
    return true;
}

bool OpenAndRegister(ShellBus& bus, const std::string& address)
{
    DBusError error;
    bus.calls.dbus_error_init(&error);
    bus.connection = bus.calls.dbus_connection_open_private(address.c_str(), &error);
    bus.calls.dbus_error_free(&error);
    if (bus.connection == nullptr)
        return false;
    bus.calls.dbus_connection_set_exit_on_disconnect(bus.connection, FALSE);
    bus.calls.dbus_connection_set_max_message_size(bus.connection, kMaxMessageSize);
    return Register(bus);
}

// libdbus connects with a blocking connect, which a bus whose listen backlog is
// full holds without limit, and the first call waits without limit for the
// bus's side of the authentication, whatever its timeout: the run's timer
// bounds both, and ends the run should the time run out.
ShellBus* ConnectShellBus()
{
    static ShellBus bus;
    if (!LoadRuntimeLibrary(kLibraryName, bus.calls))
        return nullptr;
    const std::string address = SessionBusAddress(bus.calls);
    if (address.empty() || !ArmRunTimer())
        return nullptr;
    const bool fRegistered = OpenAndRegister(bus, address);
    DisarmRunTimer();
    return fRegistered ? &bus : nullptr;
}

// The connection, or nullptr when the bus cannot be reached in time. Later
// calls give the same answer; the connection lives as long as the run.
ShellBus* OpenShellBus()
{
    static ShellBus* const bus = ConnectShellBus();
    return bus;
}

DBusMessage* ExtensionCall(ShellBus& bus, const char* method)
{
    DBusMessage* call =
        bus.calls.dbus_message_new_method_call(kExtensionName, kExtensionPath, kExtensionInterface, method);
    if (call != nullptr)
        bus.calls.dbus_message_set_auto_start(call, FALSE);
    return call;
}

bool ReadStateReply(ShellBus& bus, DBusMessage* reply, ShellWindow* window)
{
    dbus_uint32_t shown = 0;
    dbus_bool_t fMaximised = FALSE;
    DBusError error;
    bus.calls.dbus_error_init(&error);
    const bool fRead = bus.calls.dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &window->handle,
                                                       DBUS_TYPE_UINT32, &shown, DBUS_TYPE_BOOLEAN, &fMaximised,
                                                       DBUS_TYPE_INVALID);
    bus.calls.dbus_error_free(&error);
    bus.calls.dbus_message_unref(reply);
    if (!fRead || shown > static_cast<dbus_uint32_t>(Shown::Iconic))
        return false;
    window->state = {};
    window->state.shown = static_cast<Shown>(shown);
    window->state.fMaximised = fMaximised != FALSE;
    return true;
}

} // namespace

bool ShellExtensionOwnsName()
{
    ShellBus* bus = OpenShellBus();
    if (bus == nullptr)
        return false;
    DBusMessage* call = BusCall(*bus, "NameHasOwner");
    const char* name = kExtensionName;
    if (call != nullptr && !bus->calls.dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
        return false;
    DBusMessage* reply = Call(*bus, call, "b");
    if (reply == nullptr)
        return false;
    dbus_bool_t fOwned = FALSE;
    bus->calls.dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &fOwned, DBUS_TYPE_INVALID);
    bus->calls.dbus_message_unref(reply);
    return fOwned != FALSE;
}

bool ShellFindWindow(const char* lpClassName, ShellWindow* window)
{
    ShellBus* bus = OpenShellBus();
    if (bus == nullptr)
        return false;
    DBusMessage* call = ExtensionCall(*bus, "FindWindow");
    if (call != nullptr &&
        !bus->calls.dbus_message_append_args(call, DBUS_TYPE_STRING, &lpClassName, DBUS_TYPE_INVALID))
        return false;
    DBusMessage* reply = Call(*bus, call, "uub");
    return reply != nullptr && ReadStateReply(*bus, reply, window);
}

bool ShellReadWindow(std::uint32_t handle, ShellWindow* window)
{
    ShellBus* bus = OpenShellBus();
    if (bus == nullptr)
        return false;
    DBusMessage* call = ExtensionCall(*bus, "ReadWindow");
    const dbus_uint32_t asked = handle;
    if (call != nullptr && !bus->calls.dbus_message_append_args(call, DBUS_TYPE_UINT32, &asked, DBUS_TYPE_INVALID))
        return false;
    DBusMessage* reply = Call(*bus, call, "uub");
    return reply != nullptr && ReadStateReply(*bus, reply, window) && window->handle == handle;
}

void ShellShowWindow(std::uint32_t handle, const ShowTarget& to)
{
    ShellBus* bus = OpenShellBus();
    if (bus == nullptr)
        return;
    DBusMessage* call = ExtensionCall(*bus, "ShowWindow");
    const dbus_uint32_t target = handle;
    const dbus_uint32_t shown = static_cast<dbus_uint32_t>(to.shown);
    const dbus_bool_t fMaximised = to.fMaximised ? TRUE : FALSE;
    const dbus_bool_t fActivate = Activates(to) ? TRUE : FALSE;
    if (call != nullptr &&
        !bus->calls.dbus_message_append_args(call, DBUS_TYPE_UINT32, &target, DBUS_TYPE_UINT32, &shown,
                                             DBUS_TYPE_BOOLEAN, &fMaximised, DBUS_TYPE_BOOLEAN, &fActivate,
                                             DBUS_TYPE_INVALID))
        return;
    DBusMessage* reply = Call(*bus, call, "b");
    if (reply != nullptr)
        bus->calls.dbus_message_unref(reply);
}
