// An owner of the extension's bus name that misbehaves, for the tests: it
// takes every call to the name and answers it in one of three wrong ways.
// "ready" on standard output once it owns the name.
//
// Usage: hostile_bus_owner silent|wrong-signature|huge

#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum class Mode { Silent, WrongSignature, Huge };

struct ModeName {
    const char* name;
    Mode mode;
};

constexpr ModeName kModes[] = {
    {"silent", Mode::Silent}, {"wrong-signature", Mode::WrongSignature}, {"huge", Mode::Huge}};

// Well inside the bus's own limit, far above any reply the extension gives.
constexpr std::size_t kHugeSize = 8 * 1024 * 1024;

void Reply(DBusConnection* connection, DBusMessage* call, Mode mode)
{
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (mode == Mode::WrongSignature) {
        const char* text = "not a window";
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    } else {
        const std::string filler(kHugeSize, 'x');
        const char* text = filler.c_str();
        const dbus_uint32_t handle = 0x20000001;
        dbus_message_append_args(reply, DBUS_TYPE_UINT32, &handle, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    }
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
}

DBusHandlerResult OnMessage(DBusConnection* connection, DBusMessage* message, void* data)
{
    const Mode mode = *static_cast<Mode*>(data);
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    // A silent owner keeps the call, so that the caller waits for ever.
    if (mode == Mode::Silent)
        dbus_message_ref(message);
    else
        Reply(connection, message, mode);
    return DBUS_HANDLER_RESULT_HANDLED;
}

} // namespace

int main(int argc, char** argv)
{
    Mode mode = Mode::Silent;
    bool fKnown = false;
    for (const ModeName& entry : kModes) {
        if (argc == 2 && std::strcmp(argv[1], entry.name) == 0) {
            mode = entry.mode;
            fKnown = true;
        }
    }
    if (!fKnown) {
        std::fprintf(stderr, "usage: hostile_bus_owner silent|wrong-signature|huge\n");
        return 1;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (connection == nullptr) {
        std::fprintf(stderr, "hostile_bus_owner: %s\n", error.message);
        return 1;
    }
    dbus_connection_set_exit_on_disconnect(connection, TRUE);
    if (dbus_bus_request_name(connection, "org.example.Vordelan", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "hostile_bus_owner: the name is taken\n");
        return 1;
    }
    dbus_connection_add_filter(connection, OnMessage, &mode, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    while (dbus_connection_read_write_dispatch(connection, -1))
        continue;
    return 0;
}
