#include "X11TestEnvironment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kStateDeadline{5000};
constexpr milliseconds kSettleTime{200};
constexpr milliseconds kPollInterval{10};

const char* const kStateNames[] = {"N", "X", "M", "MX", "H", "?"};

std::vector<std::string> EnvironmentWith(const char* display, const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0)
            env.emplace_back(*entry);
    }
    if (display != nullptr)
        env.push_back(std::string("DISPLAY=") + display);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts a program with standard input from /dev/null, standard output and error
// to the given descriptors, and extraFd (if any) as descriptor 3.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int outFd, int errFd,
            int extraFd)
{
    std::vector<char*> args = PointersTo(argv);
    std::vector<char*> envp = PointersTo(env);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(outFd >= 0 ? outFd : devNull, 1);
    dup2(errFd >= 0 ? errFd : devNull, 2);
    if (extraFd >= 0)
        dup2(extraFd, 3);
    for (int fd = extraFd >= 0 ? 4 : 3; fd < 256; ++fd)
        close(fd);
    setpgid(0, 0);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

bool WaitUntil(milliseconds limit, const auto& condition)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

} // namespace

const char* StateName(WinState state)
{
    return kStateNames[static_cast<int>(state)];
}

bool StateFromName(const std::string& name, WinState* state)
{
    // A hidden window keeps no maximised state under an X window manager.
    if (name == "Hx") {
        *state = WinState::H;
        return true;
    }
    for (int i = 0; i < static_cast<int>(WinState::Other); ++i) {
        if (name == kStateNames[i]) {
            *state = static_cast<WinState>(i);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           int extraFd)
    : pid_(Spawn(argv, env, -1, -1, extraFd))
{
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_)
{
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        Stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    Stop();
}

bool ChildProcess::WaitForExit(milliseconds limit)
{
    if (pid_ <= 0)
        return true;
    int status = 0;
    if (!WaitUntil(limit, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; }))
        return false;
    pid_ = -1;
    return true;
}

void ChildProcess::Stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    int status = 0;
    const bool fEnded = WaitUntil(milliseconds(2000), [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!fEnded) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

// ---------------------------------------------------------------------------

XServer::XServer(bool fWithWindowManager)
{
    char dir[] = "/tmp/vordelan-x11.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        error_ = "mkdtemp failed";
        return;
    }
    tmpdir_ = dir;
    if (!StartXvfb())
        return;
    if (fWithWindowManager)
        LaunchOpenbox({});
    ok_ = !fWithWindowManager || AwaitWindowManager();
}

void XServer::SignalServer(int signal) const
{
    if (xvfb_.pid() > 0)
        kill(xvfb_.pid(), signal);
}

void XServer::SignalWindowManager(int signal) const
{
    if (openbox_.pid() > 0)
        kill(openbox_.pid(), signal);
}

bool XServer::ReplaceWindowManager()
{
    ChildProcess previous = std::move(openbox_);
    LaunchOpenbox({"--replace"});
    if (!previous.WaitForExit(milliseconds(5000))) {
        error_ = "the old openbox did not give way";
        return false;
    }
    return AwaitWindowManager();
}

bool XServer::StartXvfb()
{
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return false;
    }
    // Xvfb picks a free display number itself and writes it to descriptor 3.
    xvfb_ = ChildProcess({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                         EnvironmentWith(nullptr, {}), fds[1]);
    close(fds[1]);
    std::string number;
    pollfd readable = {fds[0], POLLIN, 0};
    char c;
    while (poll(&readable, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number.push_back(c);
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb did not start";
        return false;
    }
    display_ = ":" + number;
    return true;
}

void XServer::LaunchOpenbox(const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {"openbox", "--sm-disable"};
    argv.insert(argv.end(), options.begin(), options.end());
    // A home of its own, so that no user's configuration plays a part.
    openbox_ = ChildProcess(argv,
                            EnvironmentWith(display_.c_str(), {"HOME=" + tmpdir_, "XDG_CONFIG_HOME=" + tmpdir_}));
}

bool XServer::AwaitWindowManager()
{
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        error_ = "cannot connect to " + display_;
        return false;
    }
    const xcb_atom_t selection = InternAtom(c, "WM_S0");
    const xcb_atom_t check = InternAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The manager is ready once it owns the screen's selection and has set its EWMH check window.
    const bool fRunning = WaitUntil(milliseconds(10000), [&] {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        const bool fOwned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool fChecked = property != nullptr && xcb_get_property_value_length(property) == 4;
        std::free(property);
        return fOwned && fChecked;
    });
    // Map requests that arrive while it is still starting are dropped, so it is ready only
    // once it has managed a probe window.
    const xcb_atom_t wmState = InternAtom(c, "WM_STATE");
    const bool fManaging = fRunning && WaitUntil(milliseconds(10000), [&] {
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, probe);
        xcb_flush(c);
        const bool fManaged = WaitUntil(milliseconds(500), [&] {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                c, xcb_get_property(c, 0, probe, wmState, wmState, 0, 2), nullptr);
            const bool fHasState = property != nullptr && xcb_get_property_value_length(property) > 0;
            std::free(property);
            return fHasState;
        });
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        return fManaged;
    });
    xcb_disconnect(c);
    if (!fManaging)
        error_ = "openbox did not start managing windows";
    return fManaging;
}

// ---------------------------------------------------------------------------

RunResult RunVordelan(const std::vector<std::string>& arguments, const char* display,
                      milliseconds limit)
{
    return RunProgram(VORDELAN_PROGRAM, arguments, display, limit);
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const char* display, milliseconds limit)
{
    RunResult result;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return result;
    const auto start = Clock::now();
    const pid_t pid = Spawn(argv, EnvironmentWith(display, {}), out[1], err[1], -1);
    close(out[1]);
    close(err[1]);

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<milliseconds>(start + limit - Clock::now());
        if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    result.fExited = WaitUntil(std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(
                                                             start + limit - Clock::now())),
                               [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!result.fExited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    result.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    for (pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// ---------------------------------------------------------------------------

TestClient::TestClient(const std::string& display)
{
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(c, &ewmh_), nullptr);
    wmState_ = InternAtom(c, "WM_STATE");
    wmClientLeader_ = InternAtom(c, "WM_CLIENT_LEADER");
}

TestClient::~TestClient()
{
    if (connection_ == nullptr)
        return;
    xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(connection_);
}

void TestClient::SetClass(xcb_window_t window, const char* className)
{
    std::string value = "emacs";
    value.push_back('\0');
    value += className;
    value.push_back('\0');
    xcb_icccm_set_wm_class(connection_, window, static_cast<uint32_t>(value.size()), value.data());
}

xcb_window_t TestClient::CreateWindow(const char* className, uint16_t windowClass,
                                      bool fOverrideRedirect)
{
    const xcb_window_t window = xcb_generate_id(connection_);
    const int offset = 30 * (created_++ % 10);
    const uint32_t values[] = {fOverrideRedirect ? 1u : 0u};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    xcb_create_window(connection_, windowClass == XCB_WINDOW_CLASS_INPUT_ONLY ? 0 : screen->root_depth,
                      window, root_, static_cast<int16_t>(50 + offset), static_cast<int16_t>(40 + offset),
                      windowClass == XCB_WINDOW_CLASS_INPUT_ONLY ? 10 : 400,
                      windowClass == XCB_WINDOW_CLASS_INPUT_ONLY ? 10 : 300, 0, windowClass,
                      windowClass == XCB_WINDOW_CLASS_INPUT_ONLY ? 0 : screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    SetClass(window, className);
    const std::string title = "emacs test " + std::to_string(created_);
    xcb_icccm_set_wm_name(connection_, window, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(title.size()), title.c_str());
    return window;
}

xcb_window_t TestClient::CreateLeader(const char* className, bool fInputOnly)
{
    const xcb_window_t leader = CreateWindow(
        className, fInputOnly ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT, false);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, leader, wmClientLeader_, XCB_ATOM_WINDOW,
                        32, 1, &leader);
    xcb_flush(connection_);
    return leader;
}

xcb_window_t TestClient::CreateFrame(const char* className, xcb_window_t leader)
{
    const xcb_window_t frame = CreateWindow(className, XCB_WINDOW_CLASS_INPUT_OUTPUT, false);
    if (leader != XCB_WINDOW_NONE) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, frame, wmClientLeader_,
                            XCB_ATOM_WINDOW, 32, 1, &leader);
    }
    xcb_icccm_wm_hints_t hints = {};
    xcb_icccm_wm_hints_set_input(&hints, 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(connection_, frame, &hints);
    xcb_map_window(connection_, frame);
    xcb_flush(connection_);
    return frame;
}

xcb_window_t TestClient::CreateFramedClient(const char* className)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const auto plainWindow = [&](xcb_window_t parent, int16_t y, uint16_t height) {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, parent, 0, y, 400, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        return window;
    };
    const xcb_window_t frame = plainWindow(root_, 0, 330);
    const xcb_window_t title = plainWindow(frame, 0, 20);
    plainWindow(title, 0, 10);   // a button
    const xcb_window_t client = CreateWindow(className, XCB_WINDOW_CLASS_INPUT_OUTPUT, false);
    xcb_reparent_window(connection_, client, frame, 0, 20);
    const uint32_t normal[] = {XCB_ICCCM_WM_STATE_NORMAL, XCB_WINDOW_NONE};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, client, wmState_, wmState_, 32, 2, normal);
    xcb_map_subwindows(connection_, title);
    xcb_map_subwindows(connection_, frame);
    xcb_map_window(connection_, frame);
    xcb_flush(connection_);
    return client;
}

xcb_window_t TestClient::CreateOverrideRedirect(const char* className)
{
    const xcb_window_t window = CreateWindow(className, XCB_WINDOW_CLASS_INPUT_OUTPUT, true);
    xcb_ewmh_set_wm_window_type(&ewmh_, window, 1, &ewmh_._NET_WM_WINDOW_TYPE_TOOLTIP);
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    return window;
}

void TestClient::SetRawClass(xcb_window_t window, const std::string& bytes)
{
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                        8, static_cast<uint32_t>(bytes.size()), bytes.data());
    xcb_flush(connection_);
}

void TestClient::Destroy(xcb_window_t window)
{
    xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
}

WinState TestClient::StateOf(xcb_window_t window)
{
    xcb_connection_t* c = connection_;
    const auto attributesCookie = xcb_get_window_attributes(c, window);
    const auto wmStateCookie = xcb_get_property(c, 0, window, wmState_, wmState_, 0, 2);
    const auto netStateCookie = xcb_ewmh_get_wm_state(&ewmh_, window);

    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    xcb_get_property_reply_t* wmState = xcb_get_property_reply(c, wmStateCookie, nullptr);
    xcb_ewmh_get_atoms_reply_t netState;
    int maximised = 0;
    if (xcb_ewmh_get_wm_state_reply(&ewmh_, netStateCookie, &netState, nullptr)) {
        for (uint32_t i = 0; i < netState.atoms_len; ++i) {
            if (netState.atoms[i] == ewmh_._NET_WM_STATE_MAXIMIZED_VERT ||
                netState.atoms[i] == ewmh_._NET_WM_STATE_MAXIMIZED_HORZ)
                ++maximised;
        }
        xcb_ewmh_get_atoms_reply_wipe(&netState);
    }
    uint32_t icccmState = XCB_ICCCM_WM_STATE_WITHDRAWN;
    if (wmState != nullptr && wmState->format == 32 && xcb_get_property_value_length(wmState) >= 4)
        icccmState = *static_cast<uint32_t*>(xcb_get_property_value(wmState));
    const bool fViewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    const bool fUnmapped = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_UNMAPPED;
    const bool fExists = attributes != nullptr;
    std::free(attributes);
    std::free(wmState);

    if (!fExists)
        return WinState::Other;
    const bool fMaximised = maximised == 2;
    if (icccmState == XCB_ICCCM_WM_STATE_NORMAL && fViewable)
        return fMaximised ? WinState::X : maximised == 0 ? WinState::N : WinState::Other;
    if (icccmState == XCB_ICCCM_WM_STATE_ICONIC && fUnmapped)
        return fMaximised ? WinState::MX : maximised == 0 ? WinState::M : WinState::Other;
    if (icccmState == XCB_ICCCM_WM_STATE_WITHDRAWN && fUnmapped)
        return WinState::H;
    return WinState::Other;
}

xcb_window_t TestClient::ActiveWindow()
{
    xcb_window_t active = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, 0), &active, nullptr))
        return XCB_WINDOW_NONE;
    return active;
}

bool TestClient::InClientList(xcb_window_t window)
{
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, 0), &clients, nullptr))
        return false;
    bool fFound = false;
    for (uint32_t i = 0; i < clients.windows_len; ++i)
        fFound = fFound || clients.windows[i] == window;
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return fFound;
}

bool TestClient::IsMapped(xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool fMapped = attributes != nullptr && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(attributes);
    return fMapped;
}

bool TestClient::WaitForMapped(xcb_window_t window, bool fMapped)
{
    return WaitUntil(kStateDeadline, [&] { return IsMapped(window) == fMapped; });
}

bool TestClient::ParentIsRoot(xcb_window_t window)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    const bool fAtRoot = tree != nullptr && tree->parent == root_;
    std::free(tree);
    return fAtRoot;
}

WinState TestClient::WaitForState(xcb_window_t window, WinState expected)
{
    const auto deadline = Clock::now() + kStateDeadline;
    WinState state = StateOf(window);
    auto since = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        if (state == expected && now - since >= kSettleTime)
            return state;
        if (now >= deadline)
            return state;
        std::this_thread::sleep_for(kPollInterval);
        const WinState next = StateOf(window);
        if (next != state) {
            state = next;
            since = Clock::now();
        }
    }
}

bool TestClient::Withdraw(xcb_window_t window)
{
    // As ICCCM asks of a client: unmap, and tell the manager with a synthetic UnmapNotify.
    xcb_unmap_window(connection_, window);
    char event[32] = {};
    xcb_unmap_notify_event_t unmap = {};
    unmap.response_type = XCB_UNMAP_NOTIFY;
    unmap.event = root_;
    unmap.window = window;
    std::memcpy(event, &unmap, sizeof unmap);
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, event);
    xcb_flush(connection_);
    // The manager is done once it has put the window back on the root.
    return WaitUntil(kStateDeadline, [&] { return StateOf(window) == WinState::H && ParentIsRoot(window); });
}

bool TestClient::SetState(xcb_window_t window, WinState state)
{
    // Every start state is reached from withdrawn, by the properties a client sets before it
    // maps a window, so that no earlier case leaves anything behind.
    if (!Withdraw(window))
        return false;
    if (state != WinState::H) {
        const bool fMaximised = state == WinState::X || state == WinState::MX;
        const bool fIconic = state == WinState::M || state == WinState::MX;
        xcb_atom_t maximised[] = {ewmh_._NET_WM_STATE_MAXIMIZED_VERT, ewmh_._NET_WM_STATE_MAXIMIZED_HORZ};
        xcb_ewmh_set_wm_state(&ewmh_, window, fMaximised ? 2 : 0, maximised);
        xcb_icccm_wm_hints_t hints = {};
        xcb_icccm_wm_hints_set_input(&hints, 1);
        if (fIconic)
            xcb_icccm_wm_hints_set_iconic(&hints);
        else
            xcb_icccm_wm_hints_set_normal(&hints);
        xcb_icccm_set_wm_hints(connection_, window, &hints);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
    }
    return WaitForState(window, state) == state;
}

bool TestClient::Activate(xcb_window_t window)
{
    xcb_ewmh_request_change_active_window(&ewmh_, 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, XCB_WINDOW_NONE);
    xcb_flush(connection_);
    return WaitUntil(kStateDeadline, [&] { return ActiveWindow() == window; });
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
