/*
 * Listens to a display over a connection of its own and turns what arrives into plain records. The
 * constructor selects events on the root window, Watch adds single windows, and TakeEvents drains
 * xcb's queue, flattening each event through Watched. RequestsTo sits on top: it lets things
 * settle, takes the events and keeps the texts that RequestText gives for one window. Taking
 * events removes them from the queue, so each is reported to one caller only.
 */
#include "X11TestEnvironment.h"
#include "TestSupport.h"

#include <cstdlib>
#include <string>
#include <thread>

EventWatcher::EventWatcher(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    // xcb_connect hands back a connection object even when it fails, and that object still has to
    // be released.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Substructure redirect belongs to the window manager; notify and property changes
    // can be selected by anyone, and a SendEvent to the root with one of these bits in its
    // mask reaches every client that selected it there.
    const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                             XCB_EVENT_MASK_PROPERTY_CHANGE};
    // The checked request waits for the server's verdict, so a refusal shows up here and not later
    // as an error among the events.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, mask));
    if (error != nullptr) {
        std::free(error);
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
}

EventWatcher::~EventWatcher()
{
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

void EventWatcher::Watch(xcb_window_t window, uint32_t eventMask)
{
    // The mask replaces what this connection had selected on that window; other clients'
    // selections stay. Nothing is flushed here: the request goes out at the latest with the next
    // call that waits for a reply.
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &eventMask);
}

xcb_atom_t EventWatcher::Atom(const char* name)
{
    return InternAtom(connection_, name);
}

std::string EventWatcher::AtomName(xcb_atom_t atom)
{
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr);
    if (reply == nullptr)
        return "?";
    // The name in the reply has no terminating null, so its length has to be passed.
    std::string name(xcb_get_atom_name_name(reply), static_cast<size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

namespace {

WatchedEvent Watched(const xcb_generic_event_t* event)
{
    // The top bit of response_type marks an event made with SendEvent, the other seven hold the
    // type: a sent ClientMessage arrives as 161, which gives type 33 and fSynthetic true.
    WatchedEvent watched = {static_cast<uint8_t>(event->response_type & 0x7F), (event->response_type & 0x80) != 0,
                            XCB_WINDOW_NONE, XCB_ATOM_NONE, 0};
    switch (watched.type) {
    case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        watched.window = message->window;
        watched.atom = message->type;
        // The second word is a timestamp in _NET_ACTIVE_WINDOW; other messages put other things
        // there, so RequestsTo uses it for that type alone.
        watched.messageTime = message->data.data32[1];
        break;
    }
    case XCB_UNMAP_NOTIFY:
        watched.window = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
        break;
    case XCB_MAP_NOTIFY:
        watched.window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
        break;
    case XCB_CONFIGURE_NOTIFY:
        watched.window = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        watched.window = property->window;
        watched.atom = property->atom;
        break;
    }
    default:
        break;
    }
    return watched;
}

// The text of an event that reached the window from another client, or nothing.
std::string RequestText(EventWatcher& watcher, const WatchedEvent& event, xcb_window_t window)
{
    if (event.window != window)
        return "";
    switch (event.type) {
    case XCB_CLIENT_MESSAGE:
        return "ClientMessage " + watcher.AtomName(event.atom);
    case XCB_MAP_NOTIFY:
        return "MapNotify";
    case XCB_UNMAP_NOTIFY:
        return "UnmapNotify";
    case XCB_CONFIGURE_NOTIFY:
        // Sent ones only tell a client where its frame moved.
        return event.fSynthetic ? "" : "ConfigureNotify";
    case XCB_PROPERTY_NOTIFY: {
        const std::string name = watcher.AtomName(event.atom);
        return name == "WM_HINTS" || name == "_NET_WM_USER_TIME" ? "PropertyNotify " + name : "";
    }
    default:
        return "";
    }
}

} // namespace

std::vector<WatchedEvent> EventWatcher::TakeEvents()
{
    // A round trip: once this reply is in, the events the server sent before it have arrived too,
    // and the loop below, which does not block, finds them.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    std::vector<WatchedEvent> events;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const WatchedEvent watched = Watched(event);
        if (watched.type != 0)   // errors are no events
            events.push_back(watched);
        std::free(event);
    }
    return events;
}

RequestsToWindow RequestsTo(EventWatcher& watcher, xcb_window_t window)
{
    // What the run sent, and what the window manager did about it, has settled by then.
    std::this_thread::sleep_for(kSettleTime * 2);
    RequestsToWindow requests;
    for (const WatchedEvent& event : watcher.TakeEvents()) {
        const std::string text = RequestText(watcher, event, window);
        if (text.empty())
            continue;
        requests.texts.push_back(text);
        // With several activations the time of the last one stays.
        if (text == "ClientMessage _NET_ACTIVE_WINDOW")
            requests.activationTime = event.messageTime;
    }
    return requests;
}
