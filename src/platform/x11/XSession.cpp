#include "XSession.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Every wait of a run shares this budget, so a server that stops answering
// cannot hold a hotkey's command for long.
constexpr std::chrono::milliseconds kRunTimeLimit{2000};

using Clock = std::chrono::steady_clock;

Clock::time_point g_deadline;
XSession g_session;
enum class SessionState { Unopened, Open, Unavailable } g_state = SessionState::Unopened;

void GiveUp()
{
    // The connection is left as it is: nothing more is sent on it, and ending
    // the process closes it.
    g_state = SessionState::Unavailable;
}

int MillisecondsLeft()
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(g_deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

xcb_atom_t InternedAtom(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply != nullptr)
        atom = reply->atom;
    std::free(reply);
    return atom;
}

// xcb_connect waits without limit for a server that accepts the connection but
// never answers (a stopped one), so it runs on a thread of its own that is left
// behind when the time is up; the process ends it when it ends.
xcb_connection_t* ConnectInTime(int* screenNumber)
{
    struct Attempt {
        std::mutex mutex;
        std::condition_variable done;
        xcb_connection_t* connection = nullptr;
        int screenNumber = 0;
        bool fDone = false;
    };
    auto attempt = std::make_shared<Attempt>();
    try {
        std::thread([attempt] {
            int screen = 0;
            xcb_connection_t* connection = xcb_connect(nullptr, &screen);
            const std::lock_guard<std::mutex> lock(attempt->mutex);
            attempt->connection = connection;
            attempt->screenNumber = screen;
            attempt->fDone = true;
            attempt->done.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;   // no thread to be had: as good as no display
    }

    std::unique_lock<std::mutex> lock(attempt->mutex);
    if (!attempt->done.wait_until(lock, g_deadline, [&] { return attempt->fDone; }))
        return nullptr;
    if (xcb_connection_has_error(attempt->connection)) {
        xcb_disconnect(attempt->connection);
        return nullptr;
    }
    *screenNumber = attempt->screenNumber;
    return attempt->connection;
}

bool Open(XSession& session)
{
    session.connection = ConnectInTime(&session.screenNumber);
    if (session.connection == nullptr)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(session.connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < session.screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return false;
    session.root = screens.data->root;

    xcb_intern_atom_cookie_t* ewmhCookies = xcb_ewmh_init_atoms(session.connection, &session.ewmh);
    const xcb_intern_atom_cookie_t wmState = xcb_intern_atom(session.connection, 0, 8, "WM_STATE");
    const xcb_intern_atom_cookie_t wmChangeState =
        xcb_intern_atom(session.connection, 0, 15, "WM_CHANGE_STATE");
    const xcb_intern_atom_cookie_t wmClientLeader =
        xcb_intern_atom(session.connection, 0, 16, "WM_CLIENT_LEADER");
    if (!AwaitReplies(session)) {
        std::free(ewmhCookies);
        return false;
    }
    const bool fEwmh = xcb_ewmh_init_atoms_replies(&session.ewmh, ewmhCookies, nullptr) != 0;
    session.WM_STATE = InternedAtom(session.connection, wmState);
    session.WM_CHANGE_STATE = InternedAtom(session.connection, wmChangeState);
    session.WM_CLIENT_LEADER = InternedAtom(session.connection, wmClientLeader);
    return fEwmh && session.WM_STATE != XCB_ATOM_NONE;
}

// The server drops the requests of a client that has gone before it read them:
// the run ends only once the server has taken everything sent.
void AwaitRequestsAtExit()
{
    if (g_state == SessionState::Open)
        AwaitReplies(g_session);
}

} // namespace

XSession* OpenXSession()
{
    if (g_state == SessionState::Unopened) {
        g_deadline = Clock::now() + kRunTimeLimit;
        g_state = SessionState::Open;
        if (Open(g_session))
            std::atexit(AwaitRequestsAtExit);
        else
            GiveUp();
    }
    return g_state == SessionState::Open ? &g_session : nullptr;
}

bool AwaitReplies(XSession& session)
{
    if (g_state != SessionState::Open)
        return false;
    // Replies come in order: once this one is in, every earlier one is too.
    const xcb_get_input_focus_cookie_t marker = xcb_get_input_focus(session.connection);
    if (xcb_flush(session.connection) <= 0) {
        GiveUp();
        return false;
    }
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(session.connection, marker.sequence, &reply, &error) != 0) {
            const bool fAnswered = reply != nullptr;
            std::free(reply);
            std::free(error);
            if (!fAnswered)
                GiveUp();
            return fAnswered;
        }
        const int waitMs = MillisecondsLeft();
        if (waitMs == 0 || xcb_connection_has_error(session.connection)) {
            GiveUp();
            return false;
        }
        pollfd readable = {xcb_get_file_descriptor(session.connection), POLLIN, 0};
        poll(&readable, 1, waitMs);
    }
}

bool SameClient(const XSession& session, xcb_window_t a, xcb_window_t b)
{
    const std::uint32_t mask = xcb_get_setup(session.connection)->resource_id_mask;
    // The bits above the mask identify the client. With mask 0x1fffff, 0x2400001 and 0x2400007
    // both leave 0x2400000 and match, while 0x2600001 does not.
    return (a & ~mask) == (b & ~mask);
}
