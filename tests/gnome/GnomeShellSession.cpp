/*
 * Runs a private, headless GNOME Shell in a throwaway folder, with its own session and system bus,
 * so that tests can open windows in it and ask about them. Construction goes in a fixed order:
 * folder and extensions, then the buses and the list of enabled extensions, then the Shell.
 * Queries and commands go out as gdbus calls to a reader extension inside the Shell, and the
 * printed replies are parsed back into window states. Those calls find their bus through the test
 * process's own environment, which sessions share, so a session must be the last one exported
 * before it is used.
 */
#include "GnomeShellSession.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "TestSupport.h"

namespace {

constexpr milliseconds kShellStartLimit{30000};
constexpr milliseconds kReaderCallLimit{5000};
constexpr char kWaylandDisplay[] = "wayland-vordelan-gnome";
constexpr char kReaderUuid[] = "vordelan-tests@example.org";

// A bus that activates nothing and lets anyone do anything: the Shell asks the
// system bus for PolicyKit and others, and must hear "no such service" at once.
std::string SystemBusConfig(const std::string& socket)
{
    // The socket path goes into the XML unescaped, so it must hold no markup characters; the
    // mkdtemp path it is built from has none.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>unix:path=" + socket + "</listen><auth>EXTERNAL</auth>\n"
           "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/></policy></busconfig>\n";
}

// The strings of a gdbus reply, in order: the text between single quotes, with
// GVariant's escapes undone.
std::vector<std::string> QuotedStrings(const std::string& reply)
{
    // An empty string keeps its place in the result: (':0', '') gives ":0" and "", which is why
    // StartShell can count on two entries.
    std::vector<std::string> strings;
    for (std::size_t at = reply.find('\''); at != std::string::npos; at = reply.find('\'', at + 1)) {
        std::string text;
        for (++at; at < reply.size() && reply[at] != '\''; ++at) {
            // A backslash that ends the reply has nothing to escape and is kept as it is.
            if (reply[at] != '\\' || at + 1 == reply.size()) {
                text.push_back(reply[at]);
                continue;
            }
            const char escaped = reply[++at];
            // Tabs must be restored here, because ParseWindow splits on them. Any other escaped
            // character, such as a quote or a backslash, stands for itself.
            text.push_back(escaped == 't' ? '\t' : escaped == 'n' ? '\n' : escaped);
        }
        strings.push_back(text);
    }
    return strings;
}

bool ParseWindow(const std::string& line, ShellWindowState* window)
{
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');)
        fields.push_back(field);
    // A title with a tab in it makes more than eight fields, and the line is refused. getline
    // yields no field after a trailing tab, so the eighth must hold some text even for a Wayland
    // window, where its value is not read.
    if (fields.size() != 8)
        return false;
    // Text that is not a number becomes 0, the id that WaitForWindow takes to mean no window.
    window->id = std::strtoull(fields[0].c_str(), nullptr, 10);
    window->wmClass = fields[1];
    window->title = fields[2];
    window->fMinimised = fields[3] == "1";
    window->fMaximised = fields[4] == "1";
    window->fFocused = fields[5] == "1";
    window->fWayland = fields[6] == "wayland";
    // Only an X window gets an xid, read as hexadecimal with or without a 0x prefix: "0x1a"
    // becomes 26.
    if (!window->fWayland)
        window->xid = static_cast<std::uint32_t>(std::strtoul(fields[7].c_str(), nullptr, 16));
    return true;
}

RunResult CallReader(const std::string& method, const std::vector<std::string>& arguments)
{
    // No bus address is given, so gdbus relies on DBUS_SESSION_BUS_ADDRESS as ExportEnvironment
    // last set it.
    std::vector<std::string> argv = {"call", "--session", "--dest", "org.example.VordelanTests", "--object-path",
                                     "/org/example/VordelanTests/Reader", "--method",
                                     "org.example.VordelanTests.Reader." + method};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram("gdbus", argv, nullptr, kReaderCallLimit);
}

// Links the form of the extension that this machine's Shell loads into the
// folder, as vordelan's package does.
bool LinkExtensionForm(const std::string& forms, const std::string& extensions, const std::string& uuid)
{
    return RunProgram(LINK_EXTENSION_FORM, {forms, extensions, uuid}, nullptr, milliseconds(10000)).status == 0;
}

// The number after a key of GVariant's text form, as in "'state': <1.0>"; -1 when there is none.
double NumberAfter(const std::string& text, const std::string& key)
{
    const std::size_t at = text.find(key);
    // The key must run right up to the number: "'state': <" before "1.0>" gives 1. When the key is
    // there but no number follows it, the result is 0, not -1.
    return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The string after a key of GVariant's text form, as in "'path': <'/usr'>".
std::string StringAfter(const std::string& text, const std::string& key)
{
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return {};
    // Takes the first quoted string anywhere after the key, so the key must stop short of the
    // opening quote and its value must be a string.
    const std::vector<std::string> strings = QuotedStrings(text.substr(at + key.size()));
    return strings.empty() ? std::string() : strings[0];
}

} // namespace

bool PackageExtensionInstalled()
{
    // With an error_code the check does not throw; a path that cannot be examined counts as not
    // installed.
    std::error_code ignored;
    return std::filesystem::exists(GNOME_INSTALLED_EXTENSION_DIR, ignored);
}

long long HandleOfShellWindow(const ShellWindowState& window)
{
    // Handles fall between 0x20000000 and 0x2FFFFFFF: id 5 gives 0x20000005. Ids that differ by a
    // multiple of 0x10000000 share a handle.
    return 0x20000000LL + static_cast<long long>(window.id % 0x10000000ULL);
}

HeadlessGnomeShell::HeadlessGnomeShell(ProductExtension extension)
{
    ReapOrphans();
    // The first step that fails stops the rest and leaves its reason in error_. The object still
    // exists then, so the destructor clears up whatever was started.
    ok_ = Prepare(extension) && StartBuses() && StartShell();
    // Shell 51 tells an extension it has not loaded yet as in error: a run
    // then would not find it. One that never becomes active is the
    // ExtensionIsActive test's to report.
    if (ok_ && extension == ProductExtension::Enabled)
        WaitUntil(kStateDeadline, [&] { return ProductExtensionInfo().state == kExtensionActive; });
}

HeadlessGnomeShell::~HeadlessGnomeShell()
{
    // The Shell (and its Xwayland) first, then the buses it was a client of.
    shell_.Stop();
    sessionBusDaemon_.Stop();
    systemBusDaemon_.Stop();
    std::error_code ignored;
    // The name is empty when mkdtemp failed, and then there is no folder to remove.
    if (!tmpdir_.empty())
        std::filesystem::remove_all(tmpdir_, ignored);
}

std::vector<std::string> HeadlessGnomeShell::Environment(const std::vector<std::string>& extra) const
{
    // Built from scratch, with nothing taken from the test process's own environment. The paths
    // come from Prepare, which must have run first.
    const std::string home = tmpdir_ + "/home";
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtimeDir_,
                                    "TMPDIR=" + tmpdir_ + "/tmp", "XDG_CONFIG_HOME=" + home + "/.config",
                                    "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + sessionBus_};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

bool HeadlessGnomeShell::Prepare(ProductExtension extension)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/vordelan-gnome.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        error_ = "mkdtemp failed";
        return false;
    }
    tmpdir_ = dir;
    // mkdtemp creates the folder as 0700. This lets other users pass through it, while run, tmp
    // and home below are closed to them.
    chmod(dir, 0755);
    runtimeDir_ = tmpdir_ + "/run";
    sessionBus_ = runtimeDir_ + "/bus";
    systemBus_ = tmpdir_ + "/system_bus";
    const std::string extensions = tmpdir_ + "/home/.local/share/gnome-shell/extensions/";
    std::error_code error;
    // Creates home and every level down to the extensions folder in one go; the links made below
    // need it to exist.
    std::filesystem::create_directories(extensions, error);
    // XDG_RUNTIME_DIR is required to be accessible to its owner alone.
    mkdir(runtimeDir_.c_str(), 0700);
    mkdir((tmpdir_ + "/tmp").c_str(), 0700);
    chmod((tmpdir_ + "/home").c_str(), 0700);
    if (!LinkExtensionForm(GNOME_READER_FORMS_DIR, extensions, kReaderUuid)) {
        error_ = "cannot install the reader extension";
        return false;
    }
    // Where the package is installed, the Shell finds its extension there.
    if (extension != ProductExtension::Absent && !PackageExtensionInstalled() &&
        !LinkExtensionForm(GNOME_PRODUCT_FORMS_DIR, extensions, GNOME_PRODUCT_EXTENSION_UUID)) {
        error_ = "cannot install vordelan's extension";
        return false;
    }
    if (!WriteFile(tmpdir_ + "/system.conf", SystemBusConfig(systemBus_), 0644)) {
        error_ = "cannot write the system bus's configuration";
        return false;
    }
    // Builds the GVariant array that gsettings takes, such as ['a'] or ['a', 'b']. The product's
    // extension is listed only for Enabled, so it can be installed without being switched on.
    std::string enabled = std::string("['") + kReaderUuid + "'";
    if (extension == ProductExtension::Enabled)
        enabled += std::string(", '") + GNOME_PRODUCT_EXTENSION_UUID + "'";
    enabled_ = enabled + "]";
    return true;
}

ChildProcess HeadlessGnomeShell::StartLogged(const std::vector<std::string>& argv, const std::string& log) const
{
    const int fd = open((tmpdir_ + "/" + log).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The system bus address is added for these children only. ExportEnvironment leaves it out, so
    // the test process does not get it.
    const pid_t pid = Spawn(argv, Environment({"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + systemBus_}), fd, fd, -1);
    // If the log could not be opened, the child is started all the same and there is nothing to
    // close. Otherwise the child has its own copy and this one is no longer needed.
    if (fd >= 0)
        close(fd);
    return ChildProcess::Adopt(pid);
}

bool HeadlessGnomeShell::StartBuses()
{
    // dconf-service, which gsettings and the Shell start through the session
    // bus, inherits the bus's environment: the private folders.
    sessionBusDaemon_ = StartLogged({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + sessionBus_},
                                    "session-bus.log");
    systemBusDaemon_ = StartLogged({"dbus-daemon", "--nofork", "--config-file=" + tmpdir_ + "/system.conf"},
                                   "system-bus.log");
    // The daemons run in the foreground and report nothing back, so the appearance of both socket
    // files is the sign that they are up.
    if (!WaitUntil(kStartDeadline, [&] { return access(sessionBus_.c_str(), F_OK) == 0 && access(systemBus_.c_str(), F_OK) == 0; })) {
        error_ = "the buses did not start";
        return false;
    }
    // gsettings needs the private folders and bus address, or it would write to the settings of
    // whoever runs the tests. xAuthority_ is still empty here, so no display is exported yet.
    ExportEnvironment();
    // Set before the Shell starts, so that it finds the list when it first loads extensions.
    const RunResult set = RunProgram("gsettings", {"set", "org.gnome.shell", "enabled-extensions", enabled_}, nullptr,
                                     milliseconds(10000));
    if (set.status != 0) {
        error_ = "gsettings failed: " + set.err;
        return false;
    }
    return true;
}

bool HeadlessGnomeShell::StartShell()
{
    shell_ = StartLogged({"gnome-shell", "--wayland", "--headless", "--virtual-monitor", "1280x720",
                          std::string("--wayland-display=") + kWaylandDisplay},
                         "shell.log");
    std::vector<std::string> display;
    // Calls fail until the Shell has loaded the reader, so a failure only means trying again. The
    // X display name must not be empty, but the authority path may be.
    const bool fReady = WaitUntil(kShellStartLimit, [&] {
        const RunResult run = CallReader("XDisplay", {});
        display = QuotedStrings(run.out);
        return run.status == 0 && display.size() == 2 && !display[0].empty();
    });
    if (!fReady) {
        error_ = "GNOME Shell did not start, or its reader did not answer: " + ReadFile(tmpdir_ + "/shell.log");
        return false;
    }
    xDisplay_ = display[0];
    xAuthority_ = display[1];
    // Exported a second time, now that the authority path is known, to add the Wayland display and
    // XAUTHORITY.
    ExportEnvironment();
    return true;
}

void HeadlessGnomeShell::ExportEnvironment() const
{
    for (const std::string& entry : Environment({})) {
        // Splits at the first equals sign only, since a value may hold more: the bus address keeps
        // its whole "unix:path=..." text.
        const std::size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    // X clients therefore do not find a display by themselves; StartXEmacs hands it over
    // explicitly.
    unsetenv("DISPLAY");
    if (xAuthority_.empty())
        return;
    setenv("WAYLAND_DISPLAY", kWaylandDisplay, 1);
    setenv("XAUTHORITY", xAuthority_.c_str(), 1);
}

namespace {

// The shared Shells, stopped once every test has run.
class SharedShells : public testing::Environment {
public:
    void TearDown() override { shells.clear(); }
    std::map<ProductExtension, std::unique_ptr<HeadlessGnomeShell>> shells;
};

// googletest takes ownership of the environment and deletes it, so this pointer must not be
// deleted here. Registering during static initialisation puts it in place before the tests run.
SharedShells* const g_sharedShells = static_cast<SharedShells*>(testing::AddGlobalTestEnvironment(new SharedShells));

} // namespace

const HeadlessGnomeShell& SharedGnomeShell(ProductExtension extension)
{
    // Indexing adds a null entry for a kind not asked for before, and that null is what triggers
    // the start. A session that failed to start is kept too, and is not tried again. One that
    // already exists must export again, because starting or fetching the other kind in between has
    // pointed the environment elsewhere.
    std::unique_ptr<HeadlessGnomeShell>& shell = g_sharedShells->shells[extension];
    if (shell == nullptr)
        shell = std::make_unique<HeadlessGnomeShell>(extension);
    else
        shell->ExportEnvironment();
    return *shell;
}

std::vector<ShellWindowState> HeadlessGnomeShell::Windows() const
{
    std::vector<ShellWindowState> windows;
    const RunResult run = CallReader("Windows", {});
    // A failed call looks the same to the caller as a Shell without windows.
    if (run.status != 0)
        return windows;
    for (const std::string& line : QuotedStrings(run.out)) {
        ShellWindowState window;
        if (ParseWindow(line, &window))
            windows.push_back(window);
    }
    return windows;
}

ShellWindowState HeadlessGnomeShell::Window(const std::string& title) const
{
    // When several windows share a title, the first one the reader lists wins.
    for (const ShellWindowState& window : Windows()) {
        if (window.title == title)
            return window;
    }
    return {};
}

ShellWindowState HeadlessGnomeShell::WindowById(std::uint64_t id) const
{
    for (const ShellWindowState& window : Windows()) {
        if (window.id == id)
            return window;
    }
    return {};
}

ExtensionInfo HeadlessGnomeShell::ProductExtensionInfo() const
{
    const RunResult run = RunProgram("gdbus", {"call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                                               "/org/gnome/Shell", "--method",
                                               "org.gnome.Shell.Extensions.GetExtensionInfo",
                                               GNOME_PRODUCT_EXTENSION_UUID},
                                     nullptr, kReaderCallLimit);
    ExtensionInfo info;
    if (run.status != 0)
        return info;
    // The state is printed as a floating-point number, so "<1.0>" becomes 1; a reply without the
    // key gives -1.
    info.state = static_cast<int>(NumberAfter(run.out, "'state': <"));
    info.path = StringAfter(run.out, "'path': <");
    info.error = StringAfter(run.out, "'error': <");
    return info;
}

bool HeadlessGnomeShell::Act(const std::string& title, const std::string& action) const
{
    const RunResult run = CallReader("Act", {title, action});
    // gdbus also exits with 0 when the method answers "(false,)", so the reply itself must say
    // true.
    return run.status == 0 && run.out.find("true") != std::string::npos;
}

bool HeadlessGnomeShell::ActOn(std::uint64_t id, const std::string& action) const
{
    const RunResult run = CallReader("ActOnWindow", {std::to_string(id), action});
    return run.status == 0 && run.out.find("true") != std::string::npos;
}

bool HeadlessGnomeShell::FocusOn(std::uint64_t id) const
{
    // Each round looks first and asks again only if the window lacks focus. The result of ActOn is
    // ignored, since only a later look shows whether the focus really moved.
    const auto focused = [&] {
        if (WindowById(id).fFocused)
            return true;
        ActOn(id, "activate");
        return false;
    };
    return WaitUntil(kStateDeadline, focused, milliseconds(100));
}

bool HeadlessGnomeShell::WaitForWindow(const std::string& title) const
{
    return WaitUntil(kStartDeadline, [&] { return Window(title).id != 0; });
}

std::vector<std::string> HeadlessGnomeShell::NativeClientEnvironment() const
{
    const std::string home = tmpdir_ + "/client";
    // On later calls the folder is already there and mkdir fails harmlessly. The client needs the
    // Shell's XDG_RUNTIME_DIR, because a Wayland display given by name is looked up there.
    mkdir(home.c_str(), 0700);
    // No accessibility bus, no dconf: neither is wanted here.
    return {"PATH=/usr/bin:/bin", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtimeDir_,
            std::string("WAYLAND_DISPLAY=") + kWaylandDisplay, "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"};
}

ChildProcess HeadlessGnomeShell::StartNativeWindow(const std::string& appId, const std::string& title) const
{
    ChildProcess window({EMACS_WAYLAND_WINDOW, appId, title}, NativeClientEnvironment());
    // A window that never appears is stopped but still returned, so callers must check the process
    // they get.
    if (!WaitForWindow(title))
        window.Stop();
    return window;
}

ChildProcess HeadlessGnomeShell::StartXEmacs(const std::string& title) const
{
    // The environment below names the X display and no Wayland one, so Emacs comes in through
    // Xwayland. The title given with -T is what WaitForWindow looks for.
    const std::string home = tmpdir_ + "/emacs";
    mkdir(home.c_str(), 0700);
    // No accessibility bus, no dconf: neither is wanted here.
    ChildProcess emacs({"emacs", "-Q", "-T", title},
                       {"PATH=/usr/bin:/bin", "HOME=" + home, "DISPLAY=" + xDisplay_, "XAUTHORITY=" + xAuthority_,
                        "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"});
    if (!WaitForWindow(title))
        emacs.Stop();
    return emacs;
}

void HeadlessGnomeShell::SignalShell(int signal) const
{
    // kill treats 0 as the caller's own process group and -1 as every process it may signal, so a
    // Shell that is not running must not get that far.
    if (shell_.pid() > 0)
        kill(shell_.pid(), signal);
}

std::string HeadlessGnomeShell::Log() const
{
    // The log lives in the session's folder and goes with it, so it must be read before the
    // session is destroyed.
    return ReadFile(tmpdir_ + "/shell.log");
}
