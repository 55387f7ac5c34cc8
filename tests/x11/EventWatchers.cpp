#include "X11TestEnvironment.h"
#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

RequestRecorder::RequestRecorder(const std::string& display, xcb_window_t window) : window_(window)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // A SendEvent to the root reaches every client that selected one of its mask's bits there.
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    const uint32_t windowMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &windowMask);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

RequestRecorder::~RequestRecorder()
{
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

std::string RequestRecorder::AtomName(xcb_atom_t atom)
{
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr);
    if (reply == nullptr)
        return "?";
    std::string name(xcb_get_atom_name_name(reply), static_cast<size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

void RequestRecorder::Drain(std::vector<std::string>* recorded)
{
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        std::string text;
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->window == window_)
                text = "ClientMessage " + AtomName(message->type);
            if (text == "ClientMessage _NET_ACTIVE_WINDOW")
                activationTime_ = message->data.data32[1];
            break;
        }
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window_)
                text = "MapNotify";
            break;
        case XCB_UNMAP_NOTIFY:
            if (reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == window_)
                text = "UnmapNotify";
            break;
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            // Sent ones only tell a client where its frame moved.
            if (configure->window == window_ && (event->response_type & 0x80) == 0)
                text = "ConfigureNotify";
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            const std::string name = notify->window == window_ ? AtomName(notify->atom) : "";
            if (name == "WM_HINTS" || name == "_NET_WM_USER_TIME")
                text = "PropertyNotify " + name;
            break;
        }
        default:
            break;
        }
        if (recorded != nullptr && !text.empty())
            recorded->push_back(text);
        std::free(event);
    }
}

void RequestRecorder::Clear()
{
    Drain(nullptr);
}

std::vector<std::string> RequestRecorder::Recorded()
{
    std::vector<std::string> recorded;
    // What the run sent, and what the window manager did about it, has settled by then.
    std::this_thread::sleep_for(kSettleTime * 2);
    Drain(&recorded);
    return recorded;
}

// ---------------------------------------------------------------------------

RootWatcher::RootWatcher(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Substructure redirect belongs to the window manager; notify and property changes
    // can be selected by anyone, and events sent to the manager reach them too.
    const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                             XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, mask));
    if (error != nullptr) {
        std::free(error);
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
}

RootWatcher::~RootWatcher()
{
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

void RootWatcher::Watch(xcb_window_t window)
{
    const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, mask);
}

xcb_atom_t RootWatcher::Atom(const char* name)
{
    return InternAtom(connection_, name);
}

std::vector<RootEvent> RootWatcher::TakeEvents()
{
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    std::vector<RootEvent> events;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        RootEvent taken = {static_cast<uint8_t>(event->response_type & 0x7F),
                           (event->response_type & 0x80) != 0, XCB_WINDOW_NONE, XCB_ATOM_NONE};
        switch (taken.type) {
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            taken.window = message->window;
            taken.atom = message->type;
            break;
        }
        case XCB_UNMAP_NOTIFY:
            taken.window = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
            break;
        case XCB_MAP_NOTIFY:
            taken.window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            taken.window = property->window;
            taken.atom = property->atom;
            break;
        }
        default:
            break;
        }
        if (taken.type != 0)   // errors are no events
            events.push_back(taken);
        std::free(event);
    }
    return events;
}
