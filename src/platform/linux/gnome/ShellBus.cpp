#include "ShellBus.h"

#include <dbus/dbus.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "RunBudget.h"

namespace {

constexpr char kLibraryName[] = "libdbus-1.so.3";
constexpr char kExtensionName[] = "org.example.Vordelan";
constexpr char kExtensionPath[] = "/org/example/Vordelan";
constexpr char kExtensionInterface[] = "org.example.Vordelan.Windows1";

// Far above any message the bus or the extension sends this client; a larger
// one ends the connection before it is read, so a huge reply costs nothing.
constexpr long kMaxMessageSize = 4096;

// The few libdbus-1 calls the layer makes, from the library loaded at run time.
struct DBusCalls {
    decltype(&dbus_error_init) errorInit;
    decltype(&dbus_error_free) errorFree;
    decltype(&dbus_address_escape_value) addressEscapeValue;
    decltype(&dbus_free) free;
    decltype(&dbus_connection_open_private) connectionOpenPrivate;
    decltype(&dbus_connection_set_exit_on_disconnect) connectionSetExitOnDisconnect;
    decltype(&dbus_connection_set_max_message_size) connectionSetMaxMessageSize;
    decltype(&dbus_connection_send_with_reply_and_block) sendWithReplyAndBlock;
    decltype(&dbus_message_new_method_call) messageNewMethodCall;
    decltype(&dbus_message_set_auto_start) messageSetAutoStart;
    decltype(&dbus_message_append_args) messageAppendArgs;
    decltype(&dbus_message_get_signature) messageGetSignature;
    decltype(&dbus_message_get_args) messageGetArgs;
    decltype(&dbus_message_unref) messageUnref;
};

template <typename Function>
bool LoadCall(void* library, const char* name, Function* call)
{
    void* address = dlsym(library, name);
    if (address == nullptr)
        return false;
    std::memcpy(call, &address, sizeof address);
    return true;
}

bool LoadCalls(void* library, DBusCalls& calls)
{
    return LoadCall(library, "dbus_error_init", &calls.errorInit) &&
           LoadCall(library, "dbus_error_free", &calls.errorFree) &&
           LoadCall(library, "dbus_address_escape_value", &calls.addressEscapeValue) &&
           LoadCall(library, "dbus_free", &calls.free) &&
           LoadCall(library, "dbus_connection_open_private", &calls.connectionOpenPrivate) &&
           LoadCall(library, "dbus_connection_set_exit_on_disconnect", &calls.connectionSetExitOnDisconnect) &&
           LoadCall(library, "dbus_connection_set_max_message_size", &calls.connectionSetMaxMessageSize) &&
           LoadCall(library, "dbus_connection_send_with_reply_and_block", &calls.sendWithReplyAndBlock) &&
           LoadCall(library, "dbus_message_new_method_call", &calls.messageNewMethodCall) &&
           LoadCall(library, "dbus_message_set_auto_start", &calls.messageSetAutoStart) &&
           LoadCall(library, "dbus_message_append_args", &calls.messageAppendArgs) &&
           LoadCall(library, "dbus_message_get_signature", &calls.messageGetSignature) &&
           LoadCall(library, "dbus_message_get_args", &calls.messageGetArgs) &&
           LoadCall(library, "dbus_message_unref", &calls.messageUnref);
}

struct ShellBus {
    DBusCalls calls;
    DBusConnection* connection = nullptr;
};

// The session bus's address, as a D-Bus client finds it: DBUS_SESSION_BUS_ADDRESS,
// else the socket "bus" in XDG_RUNTIME_DIR; empty when neither is set, or when
// the address asks for autolaunch, which would start a bus of its own.
std::string SessionBusAddress(const DBusCalls& calls)
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && std::strncmp(address, "autolaunch:", 11) == 0)
        return {};
    if (address != nullptr && *address != '\0')
        return address;
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir == nullptr || *runtimeDir == '\0')
        return {};
    char* escaped = calls.addressEscapeValue((std::string(runtimeDir) + "/bus").c_str());
    if (escaped == nullptr)
        return {};
    std::string text = std::string("unix:path=") + escaped;
    calls.free(escaped);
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
        bus.calls.errorInit(&error);
        reply = bus.calls.sendWithReplyAndBlock(bus.connection, call, waitMs, &error);
        bus.calls.errorFree(&error);
    }
    bus.calls.messageUnref(call);
    if (reply != nullptr && std::strcmp(bus.calls.messageGetSignature(reply), signature) != 0) {
        bus.calls.messageUnref(reply);
        return nullptr;
    }
    return reply;
}

DBusMessage* BusCall(ShellBus& bus, const char* method)
{
    return bus.calls.messageNewMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          method);
}

// A bus connection needs its Hello answered before any other call; libdbus's
// own registration would wait 25 s.
bool Register(ShellBus& bus)
{
    DBusMessage* reply = Call(bus, BusCall(bus, "Hello"), "s");
    if (reply == nullptr)
        return false;
    bus.calls.messageUnref(reply);
    return true;
}

ShellBus* ConnectShellBus()
{
    static ShellBus bus;
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr || !LoadCalls(library, bus.calls))
        return nullptr;
    const std::string address = SessionBusAddress(bus.calls);
    if (address.empty())
        return nullptr;
    DBusError error;
    bus.calls.errorInit(&error);
    bus.connection = bus.calls.connectionOpenPrivate(address.c_str(), &error);
    bus.calls.errorFree(&error);
    if (bus.connection == nullptr)
        return nullptr;
    bus.calls.connectionSetExitOnDisconnect(bus.connection, FALSE);
    bus.calls.connectionSetMaxMessageSize(bus.connection, kMaxMessageSize);
    return Register(bus) ? &bus : nullptr;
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
    DBusMessage* call = bus.calls.messageNewMethodCall(kExtensionName, kExtensionPath, kExtensionInterface, method);
    if (call != nullptr)
        bus.calls.messageSetAutoStart(call, FALSE);
    return call;
}

bool ReadStateReply(ShellBus& bus, DBusMessage* reply, ShellWindow* window)
{
    dbus_uint32_t shown = 0;
    dbus_bool_t fMaximised = FALSE;
    DBusError error;
    bus.calls.errorInit(&error);
    const bool fRead = bus.calls.messageGetArgs(reply, &error, DBUS_TYPE_UINT32, &window->handle, DBUS_TYPE_UINT32,
                                                &shown, DBUS_TYPE_BOOLEAN, &fMaximised, DBUS_TYPE_INVALID);
    bus.calls.errorFree(&error);
    bus.calls.messageUnref(reply);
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
    if (call != nullptr && !bus->calls.messageAppendArgs(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
        return false;
    DBusMessage* reply = Call(*bus, call, "b");
    if (reply == nullptr)
        return false;
    dbus_bool_t fOwned = FALSE;
    bus->calls.messageGetArgs(reply, nullptr, DBUS_TYPE_BOOLEAN, &fOwned, DBUS_TYPE_INVALID);
    bus->calls.messageUnref(reply);
    return fOwned != FALSE;
}

bool ShellFindWindow(const char* lpClassName, ShellWindow* window)
{
    ShellBus* bus = OpenShellBus();
    if (bus == nullptr)
        return false;
    DBusMessage* call = ExtensionCall(*bus, "FindWindow");
    if (call != nullptr && !bus->calls.messageAppendArgs(call, DBUS_TYPE_STRING, &lpClassName, DBUS_TYPE_INVALID))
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
    if (call != nullptr && !bus->calls.messageAppendArgs(call, DBUS_TYPE_UINT32, &asked, DBUS_TYPE_INVALID))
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
        !bus->calls.messageAppendArgs(call, DBUS_TYPE_UINT32, &target, DBUS_TYPE_UINT32, &shown, DBUS_TYPE_BOOLEAN,
                                      &fMaximised, DBUS_TYPE_BOOLEAN, &fActivate, DBUS_TYPE_INVALID))
        return;
    DBusMessage* reply = Call(*bus, call, "b");
    if (reply != nullptr)
        bus->calls.messageUnref(reply);
}
