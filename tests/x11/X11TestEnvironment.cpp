/*
 * Starts private X servers, each with a chosen window manager or Wayland compositor, runs programs
 * against them, and creates, drives and inspects windows over xcb. An XServer looks up its desktop
 * in a table of recipes, starts the processes through Spawn and, unless the desktop is "none",
 * waits until a manager has taken a probe window. Only then are its display name and client
 * environment of use to the clients and recorders, which open connections of their own.
 * ChildProcess owns the processes, and stopping one also ends its descendants. Nearly everything a
 * manager does is asynchronous, so results are polled for until a deadline, and a wait that fails
 * is reported through a return value or an error text.
 */
#include "X11TestEnvironment.h"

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

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kStateDeadline{5000};
// How long a state must hold unchanged before WaitForStateIn believes it: managers pass through
// intermediate states on their way to the final one.
constexpr milliseconds kSettleTime{200};
constexpr milliseconds kPollInterval{10};

// Indexed by the value of WinState in both StateName and StateFromName, so the place of an entry
// has to match its enumerator.
const char* const kStateNames[] = {"N", "X", "M", "MX", "H", "?"};

// Copies this process's environment without its DISPLAY, so that a child never reaches the
// caller's own screen by accident. A null display leaves the child with no DISPLAY, unless extra
// brings one.
std::vector<std::string> EnvironmentWith(const char* display, const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The eight characters include the equals sign, so a variable such as DISPLAYS=1 is kept.
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0)
            env.emplace_back(*entry);
    }
    if (display != nullptr)
        env.push_back(std::string("DISPLAY=") + display);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}


// Starts a program with standard input from /dev/null, standard output and error
// to the given descriptors, and extraFd (if any) as descriptor 3.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int outFd, int errFd,
            int extraFd)
{
    // Both pointer lists are built before the fork, so that the child has nothing to allocate and
    // goes straight through system calls to the exec. They point into argv and env, which are this
    // function's own copies.
    std::vector<char*> args = PointersTo(argv);
    std::vector<char*> envp = PointersTo(env);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    // A negative descriptor means that nobody wants that stream, and it goes to /dev/null.
    dup2(outFd >= 0 ? outFd : devNull, 1);
    dup2(errFd >= 0 ? errFd : devNull, 2);
    if (extraFd >= 0)
        dup2(extraFd, 3);
    // Runs after the dup2 calls, since it also closes the originals. A child that kept a stray
    // write end of one of our pipes would stop the reader from ever seeing the end of the stream.
    // Descriptor 3 survives only when extraFd was put there.
    for (int fd = extraFd >= 0 ? 4 : 3; fd < 256; ++fd)
        close(fd);
    // A process group of its own keeps signals meant for the test's group, such as an interrupt
    // from the terminal, away from the child.
    setpgid(0, 0);
    execvpe(args[0], args.data(), envp.data());
    // Reached only when the exec failed. _exit skips the exit handlers and stream buffers
    // inherited from the parent, which would otherwise run or be written twice. 127 is what a
    // shell reports for a command it cannot find.
    _exit(127);
}



// A file of /proc: empty when its process ended meanwhile, where a stream's read
// throws (ESRCH).
std::string ReadProcFile(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return text;
    char buffer[4096];
    // Read in pieces until nothing more comes, because files in /proc do not announce their size.
    // A read error ends the loop as the end of the file does, and what was read so far is
    // returned.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

// The parent of every process, read from /proc/PID/stat.
std::map<pid_t, pid_t> ParentsOfAllProcesses()
{
    std::map<pid_t, pid_t> parents;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return parents;
    while (const dirent* entry = readdir(proc)) {
        // Names such as "self" or "meminfo" turn into 0 here, which leaves just the folders of
        // processes.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        const std::string text = ReadProcFile("/proc/" + std::string(entry->d_name) + "/stat");
        // The command name in parentheses may hold spaces; the state and the parent follow it.
        const size_t end = text.rfind(')');
        // Also the way out for a process that ended since the folder was listed: its text is empty
        // and holds no parenthesis.
        if (end == std::string::npos)
            continue;
        // From "42 (a b) S 7 ..." this leaves " S 7 ...", so the state is "S" and the parent is 7.
        // Searching from the right copes with a parenthesis inside the command name.
        std::istringstream rest(text.substr(end + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[pid] = parent;
    }
    closedir(proc);
    return parents;
}

// Walks the process tree breadth first over one snapshot of /proc, so parents come before their
// children in the result. The ancestor itself is not part of it. Processes started after the
// snapshot are missing.
std::vector<pid_t> DescendantsOf(pid_t ancestor)
{
    const std::map<pid_t, pid_t> parents = ParentsOfAllProcesses();
    std::vector<pid_t> found = {ancestor};
    // The list grows while it is walked, and so serves as the queue as well. An index is used
    // because push_back may move the elements.
    for (size_t i = 0; i < found.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == found[i])
                found.push_back(pid);
        }
    }
    found.erase(found.begin());
    return found;
}

// The arguments come as the kernel keeps them, each ended by a NUL, so the string holds NULs
// inside; ArgumentsOf takes it apart.
std::string CommandLineOf(pid_t pid)
{
    return ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
}

// "Xwayland\0:1\0" becomes two entries: the NUL at the very end adds no empty one. An argument
// that is itself empty stays as an empty string, so callers must allow for that. A process that is
// gone gives an empty list.
std::vector<std::string> ArgumentsOf(pid_t pid)
{
    std::vector<std::string> arguments;
    std::istringstream split(CommandLineOf(pid));
    for (std::string argument; std::getline(split, argument, '\0');)
        arguments.push_back(argument);
    return arguments;
}

// Signal 0 delivers nothing and only checks the process. One that has ended but is not yet reaped
// still counts as existing, which is why EndProcess asks waitpid first.
bool ProcessExists(pid_t pid)
{
    return kill(pid, 0) == 0;
}

// Ends one process: SIGTERM, and SIGKILL if it is still there after a while. A child of
// ours is reaped; any other process is waited for until it is gone.
void EndProcess(pid_t pid)
{
    // A stopped process acts on SIGTERM only once it continues, and tests can stop the server or
    // the manager through SignalServer and SignalWindowManager.
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    int status = 0;
    // For a child, waitpid returns its pid once it has ended, and reaps it. For a process that is
    // no child of ours waitpid fails, and the second half then asks whether it still exists. A
    // result of 0 means a child that is still running.
    const auto gone = [&] {
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        return reaped == pid || (reaped < 0 && !ProcessExists(pid));
    };
    if (WaitUntil(milliseconds(2000), gone))
        return;
    kill(pid, SIGKILL);
    WaitUntil(milliseconds(2000), gone);
}

// Orphans of the processes we start become our children, so that none outlives a test.
void ReapOrphans()
{
    // The static makes the call happen once, however many servers are built. It has to come before
    // the first process is started, because an orphan is handed to whoever is its reaper at the
    // moment its parent ends.
    static const bool fDone = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)fDone;
}

// A file that does not exist reads as an empty string. StartSway relies on this while it polls for
// a pid file that is not written yet.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The file is closed before the stream is tested, so that a write that fails only when the buffer
// is flushed still counts. The chmod sets the mode exactly, whatever the umask took away at
// creation.
bool WriteFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream file(path);
    file << text;
    file.close();
    return file && chmod(path.c_str(), mode) == 0;
}

// Reads one line from the descriptor, for at most the limit.
std::string ReadLine(int fd, milliseconds limit)
{
    std::string line;
    pollfd readable = {fd, POLLIN, 0};
    char c;
    // One byte at a time, so that nothing after the line is taken from the pipe. A newline, the
    // end of the stream and a timeout all end the loop, and callers take an empty line as failure.
    // Because they close their own write end first, a child that dies early shows as the end of
    // the stream and not as a full wait.
    while (poll(&readable, 1, static_cast<int>(limit.count())) > 0 && read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

} // namespace

// The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE comes back
// only when the request failed. Each call costs a round trip.
xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The pointers lead into the given strings, so these must outlive the result and stay unchanged
// while it is used. The null at the end is what the exec functions need to find the end of the
// list.
std::vector<char*> PointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

const char* StateName(WinState state)
{
    return kStateNames[static_cast<int>(state)];
}

// The loop stops before Other, so the name of that state is not accepted. When the answer is
// false, *state is left as it was.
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

// Takes charge of a process that something else started, so that Stop and the destructor end it
// like one of our own.
ChildProcess ChildProcess::Adopt(pid_t pid)
{
    ChildProcess process;
    process.pid_ = pid;
    return process;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_)
{
    // Without this the moved-from object would stop the process in its destructor, while the new
    // owner still uses it.
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The process held so far is ended before the new one is taken over. ReplaceWindowManager
        // therefore moves the running manager out before it assigns to manager_. The test for
        // self-assignment keeps an object from stopping its own process here.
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

// Waits for a process to end by itself, without a signal, and reaps it. True at once when none is
// held. After a timeout the process is still held, and the destructor will end it.
bool ChildProcess::WaitForExit(milliseconds limit)
{
    if (pid_ <= 0)
        return true;
    int status = 0;
    if (!WaitUntil(limit, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; }))
        return false;
    // Once reaped, the number may be given to another process, so it is forgotten and a later Stop
    // cannot hit a stranger.
    pid_ = -1;
    return true;
}

void ChildProcess::Stop()
{
    // Makes a second Stop harmless: the destructor always calls it, also after an explicit Stop or
    // a move.
    if (pid_ <= 0)
        return;
    // Its own children are named before it ends: afterwards they are ours and nameless.
    const std::vector<pid_t> descendants = DescendantsOf(pid_);
    EndProcess(pid_);
    // Many descendants end along with their parent, so each is looked up again before it gets
    // signals and a wait of its own.
    for (const pid_t descendant : descendants) {
        if (ProcessExists(descendant))
            EndProcess(descendant);
    }
    pid_ = -1;
}

// ---------------------------------------------------------------------------

// How each desktop is started. Every manager gets a home and a runtime folder of its
// own, so that no user's configuration plays a part, and a session bus.
struct XServer::Recipe {
    const char* name;
    // Null means a bare server without a manager, as for "none": the constructor then starts Xvfb
    // alone.
    bool (XServer::*start)(const Recipe& recipe);
    // Program and arguments, except for kwin_wayland, where StartKwinWayland puts the path of its
    // own copy of the program in front.
    std::vector<std::string> command;
    std::vector<std::string> environment;
};

using Recipe = XServer::Recipe;

// Built once and never changed, so that the pointer the constructor keeps in recipe_ stays valid
// for the life of the server.
const std::vector<Recipe>& XServer::Recipes()
{
    static const std::vector<Recipe> recipes = {
        {"none", nullptr, {}, {}},
        {"openbox", &XServer::StartXWindowManager, {"openbox", "--sm-disable"}, {}},
        // Without a GPU the compositors of these managers fail or crawl.
        {"xfwm4", &XServer::StartXWindowManager, {"xfwm4", "--compositor=off"}, {}},
        {"fluxbox", &XServer::StartXWindowManager, {"fluxbox"}, {}},
        {"icewm", &XServer::StartXWindowManager, {"icewm"}, {}},
        {"metacity", &XServer::StartXWindowManager, {"metacity", "--no-composite"}, {}},
        {"marco", &XServer::StartXWindowManager, {"marco", "--no-composite"}, {}},
        {"mutter", &XServer::StartXWindowManager, {"mutter", "--x11", "--replace"}, {}},
        {"kwin_x11", &XServer::StartXWindowManager, {"kwin_x11", "--replace"}, {"QT_QPA_PLATFORM=xcb"}},
        {"jwm", &XServer::StartXWindowManager, {"jwm"}, {}},
        {"wmaker", &XServer::StartXWindowManager, {"wmaker", "--no-dock", "--no-clip"}, {}},
        {"fvwm3", &XServer::StartXWindowManager, {"fvwm3"}, {}},
        // fvwm 2.7; "fvwm" itself may be fvwm3 through the alternatives.
        {"fvwm2", &XServer::StartXWindowManager, {"fvwm2"}, {}},
        {"mutter_wayland", &XServer::StartMutterWayland,
         {"mutter", "--wayland", "--headless", "--virtual-monitor", "1280x720"}, {}},
        {"kwin_wayland", &XServer::StartKwinWayland,
         {"--virtual", "--xwayland", "--width", "1280", "--height", "1024"}, {}},
        {"sway", &XServer::StartSway, {"sway"}, {}},
    };
    return recipes;
}

namespace {

// The unprivileged user that sway, which refuses root, runs as; it needs no passwd entry.
constexpr uid_t kSwayUser = 1500;

// Applies to each wait by itself. Starting a desktop goes through several of them, so the whole
// start can take longer than this.
constexpr milliseconds kStartDeadline{20000};

} // namespace

const std::vector<std::string>& DesktopNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const Recipe& recipe : XServer::Recipes())
            all.emplace_back(recipe.name);
        return all;
    }();
    return names;
}

// An unset variable and an empty one both select openbox.
std::string DesktopUnderTest()
{
    const char* name = std::getenv("VORDELAN_DESKTOP");
    return name != nullptr && *name != '\0' ? name : "openbox";
}

// Failure does not throw: it leaves a text in error_ and ok_ unset, and callers must look before
// they use the display. Whatever was started before the failure is still held and is ended by the
// destructor.
XServer::XServer(const std::string& desktop) : desktop_(desktop)
{
    ReapOrphans();
    const auto recipe = std::find_if(Recipes().begin(), Recipes().end(),
                                     [&](const Recipe& candidate) { return desktop == candidate.name; });
    if (recipe == Recipes().end()) {
        error_ = "no desktop is called " + desktop;
        return;
    }
    char dir[] = "/tmp/vordelan-x11.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        error_ = "mkdtemp failed";
        return;
    }
    tmpdir_ = dir;
    recipe_ = &*recipe;
    // With no manager to come, WaitForManager could only run into its deadline, so the server's
    // own start decides.
    if (recipe->start == nullptr) {
        ok_ = StartXvfb();
        return;
    }
    // The order matters: the start function fills in display_ and clientEnvironment_, and
    // WaitForManager uses both.
    ok_ = (this->*recipe->start)(*recipe) && WaitForManager();
    if (!ok_)
        error_ = desktop + ": " + error_;
}

XServer::~XServer()
{
    // Takes back what WaitForManager put into this process's environment, so that programs started
    // later do not look for a bus or an authority file that is gone. Only the part before the
    // first equals sign is the variable's name.
    for (const std::string& entry : clientEnvironment_)
        unsetenv(entry.substr(0, entry.find('=')).c_str());
    // The manager first, so that it does not see its server or bus go away under it.
    manager_.Stop();
    bus_.Stop();
    server_.Stop();
    // The folder goes last, when no process of this server still works in it. It is empty when the
    // constructor failed before making it, and then there is nothing to remove.
    if (!tmpdir_.empty()) {
        const std::string command = "rm -rf '" + tmpdir_ + "'";
        (void)std::system(command.c_str());
    }
}

void XServer::SignalServer(int signal) const
{
    // The test matters beyond tidiness: kill with a pid of -1 signals every process the caller may
    // signal. With mutter_wayland and kwin_wayland no server process is held, as Xwayland belongs
    // to the compositor, so nothing is sent.
    if (server_.pid() > 0)
        kill(server_.pid(), signal);
}

// The result of mkdir is not looked at, because Environment calls this again for folders that
// already exist. The chmod gives the exact mode even where the umask would narrow it.
std::string XServer::MakeFolder(const std::string& name, mode_t mode) const
{
    const std::string path = tmpdir_ + "/" + name;
    mkdir(path.c_str(), mode);
    chmod(path.c_str(), mode);
    return path;
}

// The display and the bus address go in only once they are known, so whatever starts first sees
// less: the bus is started without its own address, and a Wayland compositor without a DISPLAY.
// Entries in extra come last.
std::vector<std::string> XServer::Environment(const std::vector<std::string>& extra) const
{
    // Only what the manager needs, so that nothing of the caller's session leaks in.
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + MakeFolder("home", 0700),
                                    "XDG_CONFIG_HOME=" + tmpdir_ + "/home/.config",
                                    "XDG_RUNTIME_DIR=" + MakeFolder("runtime", 0700)};
    if (!display_.empty())
        env.push_back("DISPLAY=" + display_);
    if (!busAddress_.empty())
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

bool XServer::StartXvfb()
{
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return false;
    }
    // Xvfb picks a free display number itself and writes it to descriptor 3.
    server_ = ChildProcess({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                           EnvironmentWith(nullptr, {}), fds[1]);
    // Our copy of the write end must go, or ReadLine would wait out its full limit when Xvfb dies
    // without writing a number.
    close(fds[1]);
    const std::string number = ReadLine(fds[0], milliseconds(10000));
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb did not start";
        return false;
    }
    // Xvfb writes the bare number, so "7" becomes the display name ":7".
    display_ = ":" + number;
    return true;
}

bool XServer::StartSessionBus()
{
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return false;
    }
    // The 3 in --print-address is the descriptor on which Spawn places fds[1]. With --nofork the
    // daemon stays the process we started, so that bus_ can stop it.
    bus_ = ChildProcess({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, Environment({}), fds[1]);
    close(fds[1]);
    busAddress_ = ReadLine(fds[0], milliseconds(10000));
    close(fds[0]);
    if (busAddress_.empty()) {
        error_ = "the session bus did not start";
        return false;
    }
    // Kept for the clients as well as for the manager: WaitForManager exports it to this process,
    // and Emacs gets it with its environment.
    clientEnvironment_.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    return true;
}

bool XServer::StartXWindowManager(const Recipe& recipe)
{
    // The server and the bus come first because Environment hands their addresses to the manager.
    // A false here keeps the error text that the failed step has set.
    if (!StartXvfb() || !StartSessionBus())
        return false;
    manager_ = ChildProcess(recipe.command, Environment(recipe.environment));
    return true;
}

// A compositor starts its Xwayland as a child; its command line names the display and
// the authority file, if any.
bool XServer::FindXwayland(pid_t compositor)
{
    const bool fFound = WaitUntil(kStartDeadline, [&] {
        if (!ProcessExists(compositor))
            return false;
        for (const pid_t pid : DescendantsOf(compositor)) {
            // Between fork and exec the child still shows the command line of the compositor, or
            // none at all. It is passed over then, and a later poll finds it under its own name.
            const std::vector<std::string> arguments = ArgumentsOf(pid);
            if (arguments.empty() || arguments[0].find("Xwayland") == std::string::npos)
                continue;
            // From {"Xwayland", ":1", "-auth", "/run/a"} this takes ":1" as the display and adds
            // XAUTHORITY=/run/a to the client environment. An empty argument is harmless, as its
            // character 0 reads as NUL.
            for (size_t i = 1; i < arguments.size(); ++i) {
                if (arguments[i][0] == ':')
                    display_ = arguments[i];
                if (arguments[i] == "-auth" && i + 1 < arguments.size())
                    clientEnvironment_.push_back("XAUTHORITY=" + arguments[i + 1]);
            }
            // The first Xwayland found decides this round. If it names no display yet, the wait
            // goes on.
            return !display_.empty();
        }
        return false;
    });
    if (!fFound)
        error_ = ProcessExists(compositor) ? "no Xwayland appeared" : "the compositor ended";
    return fFound;
}

bool XServer::StartMutterWayland(const Recipe& recipe)
{
    // No Xvfb here: the compositor brings its own X server, and display_ stays empty until
    // FindXwayland reads it from that server's command line.
    if (!StartSessionBus())
        return false;
    manager_ = ChildProcess(recipe.command, Environment({}));
    return FindXwayland(manager_.pid());
}

bool XServer::StartKwinWayland(const Recipe& recipe)
{
    if (!StartSessionBus())
        return false;
    // The installed binary carries a file capability that a container may refuse to honour.
    const std::string copy = tmpdir_ + "/kwin_wayland";
    // A plain cp does not carry extended attributes over, and the capability is one of them, so
    // the copy starts where the installed program may be refused.
    const std::string command = "cp /usr/bin/kwin_wayland '" + copy + "'";
    if (std::system(command.c_str()) != 0) {
        error_ = "cannot copy kwin_wayland";
        return false;
    }
    // The copy takes the place of the program name, and the recipe supplies only the arguments
    // after it.
    std::vector<std::string> argv = {copy};
    argv.insert(argv.end(), recipe.command.begin(), recipe.command.end());
    argv.insert(argv.end(), {"--socket", "wayland-vordelan"});
    manager_ = ChildProcess(argv, Environment({}));
    return FindXwayland(manager_.pid());
}

bool XServer::StartSway(const Recipe& recipe)
{
    // Sway refuses to run as root: it runs as another user, who owns the folder.
    if (chown(tmpdir_.c_str(), kSwayUser, kSwayUser) != 0 || chmod(tmpdir_.c_str(), 0700) != 0) {
        error_ = "cannot hand the folder to the sway user";
        return false;
    }
    // These folders and the files below are made by the calling user, although the parent folder
    // already belongs to the sway user. The recursive chown further down hands them over too, and
    // must stay after the last of them.
    const std::string home = MakeFolder("home", 0700);
    const std::string runtime = MakeFolder("runtime", 0700);
    const std::string wrapper = tmpdir_ + "/xwayland";
    const std::string pidFile = tmpdir_ + "/xwayland.pid";
    const std::string config = tmpdir_ + "/config";
    // Xwayland refuses other users' clients unless told not to check; it ends up as an
    // orphan, so it says who it is.
    const bool fWritten =
        WriteFile(wrapper, "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec /usr/bin/Xwayland \"$@\" -ac\n", 0755) &&
        WriteFile(config, "output HEADLESS-1 resolution 1280x720\nxwayland force\nfocus_on_window_activation focus\n",
                  0644);
    const std::string owner = "chown -R " + std::to_string(kSwayUser) + ":" + std::to_string(kSwayUser) + " '" +
                              tmpdir_ + "'";
    if (!fWritten || std::system(owner.c_str()) != 0) {
        error_ = "cannot write the sway configuration";
        return false;
    }
    // setpriv changes the user and group and then becomes sway by exec, so manager_ holds the pid
    // of sway itself and not of a wrapper.
    std::vector<std::string> argv = {"setpriv", "--reuid=" + std::to_string(kSwayUser),
                                     "--regid=" + std::to_string(kSwayUser), "--clear-groups"};
    argv.insert(argv.end(), recipe.command.begin(), recipe.command.end());
    argv.insert(argv.end(), {"-c", config});
    // The environment is written out here and not taken from Environment, since no session bus is
    // started for sway. WLR_XWAYLAND makes it start the wrapper script in place of Xwayland.
    manager_ = ChildProcess(argv, {"PATH=/usr/bin:/bin", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
                                   "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                                   "WLR_XWAYLAND=" + wrapper});
    pid_t xwayland = 0;
    // The wrapper writes its pid and then becomes Xwayland, whose arguments name the
    // display once the exec is done.
    const bool fStarted = WaitUntil(kStartDeadline, [&] {
        // Reads as 0 while the file is missing or still empty, which means no pid yet.
        xwayland = static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str()));
        // Without a pid the wait goes on as long as sway runs. This return and the last one also
        // end the wait when a process has gone, so the checks after the wait have to tell success
        // from failure.
        if (xwayland <= 0)
            return !ProcessExists(manager_.pid());
        for (const std::string& argument : ArgumentsOf(xwayland)) {
            if (!argument.empty() && argument[0] == ':')
                display_ = argument;
        }
        return !display_.empty() || !ProcessExists(xwayland);
    });
    if (!fStarted || xwayland <= 0) {
        error_ = "sway started no Xwayland";
        return false;
    }
    // As an orphan, this Xwayland is no longer a descendant of sway, and stopping the manager
    // would miss it. Adopted, it is stopped as the server, and SignalServer reaches it too.
    server_ = ChildProcess::Adopt(xwayland);
    if (display_.empty())
        error_ = "sway's Xwayland names no display";
    return !display_.empty();
}

// The manager is ready once it owns the screen's selection or has set its EWMH check
// window, and has managed a probe window: map requests that arrive while it is still
// starting may be dropped.
void XServer::SignalWindowManager(int signal) const
{
    if (manager_.pid() > 0)
        kill(manager_.pid(), signal);
}

// Waits for the process first and then for the X server to notice. The selection is released only
// when the server handles the closed connection, which can be a little after the exit. With a
// manager that never took the selection, the second wait ends at its first look.
bool XServer::WaitForWindowManagerToEnd()
{
    if (!manager_.WaitForExit(kStartDeadline))
        return false;
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    const xcb_atom_t selection = InternAtom(c, "WM_S0");
    const bool fReleased = WaitUntil(kStartDeadline, [&] {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        // A missing reply says nothing about the owner, so it does not count as released.
        const bool fNone = owner != nullptr && owner->owner == XCB_WINDOW_NONE;
        std::free(owner);
        return fNone;
    });
    xcb_disconnect(c);
    return fReleased;
}

bool XServer::ReplaceWindowManager()
{
    // Moved out so that the old manager keeps running: the new one is to take over from it through
    // --replace, not to find an empty screen. If it does not end in time, the destructor of this
    // local ends it.
    ChildProcess previous = std::move(manager_);
    std::vector<std::string> argv = recipe_->command;
    argv.emplace_back("--replace");
    manager_ = ChildProcess(argv, Environment(recipe_->environment));
    if (!previous.WaitForExit(milliseconds(5000))) {
        error_ = "the old window manager did not give way";
        return false;
    }
    // The new manager has to pass the same test as at the start, since it too may drop map
    // requests while it is getting ready.
    return WaitForManager();
}

bool XServer::WaitForManager()
{
    // The program under test and our own clients find the bus and the authority here.
    for (const std::string& entry : clientEnvironment_) {
        // Split at the first equals sign only, because a bus address has more of them:
        // "DBUS_SESSION_BUS_ADDRESS=unix:path=/x" must give the value "unix:path=/x".
        const size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    xcb_connection_t* c = nullptr;
    const bool fConnected = WaitUntil(kStartDeadline, [&] {
        // xcb_connect returns an object even when it fails, and that has to be released before the
        // next try. The last failed one is released after the wait.
        if (c != nullptr)
            xcb_disconnect(c);
        c = xcb_connect(display_.c_str(), nullptr);
        return xcb_connection_has_error(c) == 0;
    });
    if (!fConnected) {
        xcb_disconnect(c);
        error_ = "cannot connect to " + display_;
        return false;
    }
    const xcb_atom_t selection = InternAtom(c, "WM_S0");
    const xcb_atom_t check = InternAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const bool fRunning = WaitUntil(kStartDeadline, [&] {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        const bool fOwned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        // The length is in bytes, so 4 means exactly one window id.
        const bool fChecked = property != nullptr && xcb_get_property_value_length(property) == 4;
        std::free(property);
        // Some managers (fluxbox, wmaker) never take the selection.
        return fOwned || fChecked;
    });
    const xcb_atom_t wmState = InternAtom(c, "WM_STATE");
    const bool fManaging = fRunning && WaitUntil(kStartDeadline, [&] {
        // Every round uses a new probe: if the manager dropped the map request of the last one,
        // waiting longer on it would not help. The rounds last up to a second each, within the
        // start deadline.
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, probe);
        xcb_flush(c);
        // WM_STATE is set by the manager, as ICCCM lays down, so its presence on the probe proves
        // that the map request was handled.
        const bool fManaged = WaitUntil(milliseconds(1000), [&] {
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
    // fRunning is asked first, because fManaging is false in both cases and would hide which step
    // failed.
    if (!fRunning)
        error_ = "no window manager took the screen of " + display_;
    else if (!fManaging)
        error_ = "the window manager on " + display_ + " did not manage a window";
    return fManaging;
}

// ---------------------------------------------------------------------------

RunResult RunVordelan(const std::vector<std::string>& arguments, const char* display,
                      milliseconds limit)
{
    return RunProgram(VORDELAN_PROGRAM, arguments, display, limit);
}

// Runs a program to its end or to the limit, collecting both output streams. One limit covers
// everything from the start: reading the output and waiting for the exit share the same clock.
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
    // As long as we hold the write ends ourselves, the pipes never report their end and the loop
    // below would run until the limit.
    close(out[1]);
    close(err[1]);

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
    // Both pipes are read in turn as data comes. Reading one to its end first could block for
    // good, with the program stuck on writing to the other, full pipe.
    while (open > 0) {
        const auto left = std::chrono::duration_cast<milliseconds>(start + limit - Clock::now());
        if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A writer that has gone shows up in revents without new data too. The read then
            // returns 0, and that is how the end of a stream is found.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                // poll skips entries with a negative descriptor, so the array can stay as it is
                // while the other stream goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // The streams may be closed before the program has ended, so the exit is waited for
    // separately, in what is left of the limit but never less than zero.
    result.fExited = WaitUntil(std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(
                                                             start + limit - Clock::now())),
                               [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!result.fExited) {
        kill(pid, SIGKILL);
        // Blocks, but only briefly, since SIGKILL cannot be ignored; it also fills status for the
        // code below.
        waitpid(pid, &status, 0);
    }
    result.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    for (pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    // Follows the shell: an exit with 3 gives 3, an end by signal 9 gives 137. A program killed
    // here for taking too long also shows 137, and fExited tells the two apart.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// ---------------------------------------------------------------------------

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
    // The reply matters only for its timing. The server answers in order, so once it is here both
    // event masks are in force and nothing the test does next can be missed.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

RequestRecorder::~RequestRecorder()
{
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

// The name in the reply has no NUL at its end, so the length has to come from the reply.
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

// Takes all events that have arrived and turns those about the watched window into texts. With a
// null list they are thrown away, but an activation request still updates activationTime_.
void RequestRecorder::Drain(std::vector<std::string>* recorded)
{
    // A round trip: events the server sent before the reply are in the queue once it has come, so
    // polling until the queue is empty is enough.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        std::string text;
        // The top bit marks events sent by a client and is no part of the type.
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->window == window_)
                text = "ClientMessage " + AtomName(message->type);
            // EWMH puts the timestamp of the request in the second data word, after the source
            // indication.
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
            // The name is looked up for the watched window alone, which saves a round trip for
            // every property of any other window.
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

// Called before a run, this drops what the window's own setup caused, so that Recorded returns
// only what came after.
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

Emacs::Emacs(const XServer& server)
{
    const std::string home = server.folder() + "/emacs";
    mkdir(home.c_str(), 0700);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home, "DISPLAY=" + server.display(),
                                    // No accessibility bus, no dconf: neither runs here.
                                    "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"};
    env.insert(env.end(), server.clientEnvironment().begin(), server.clientEnvironment().end());
    // Started directly and not through a shell, so the pid held here is the one Emacs puts on its
    // windows, by which FrameOfProcess finds the frame.
    emacs_ = ChildProcess({"emacs", "-Q"}, env);
    TestClient client(server.display());
    if (!client.ok())
        return;
    // The result shows in frame_ alone, which is set only when a frame was seen in one of the two
    // shown states before the deadline.
    WaitUntil(kStartDeadline, [&] {
        const xcb_window_t frame = client.FrameOfProcess(emacs_.pid());
        // Shown; sway tiles it, and marks a tiled window maximised.
        const WinState state = frame != XCB_WINDOW_NONE ? client.StateOf(frame) : WinState::Other;
        if (state != WinState::N && state != WinState::X)
            return false;
        frame_ = frame;
        return true;
    });
}

// ---------------------------------------------------------------------------

MaximisedShown MaximisedShownOn(const std::string& desktop)
{
    return desktop == "fvwm2" ? MaximisedShown::BySize : MaximisedShown::InNetWmState;
}

TestClient::TestClient(const std::string& display, MaximisedShown maximisedShown)
    : maximisedShown_(maximisedShown)
{
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        // connection_ stays null, which is how the destructor knows that there is nothing to
        // release.
        return;
    }
    connection_ = c;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Fetches all EWMH atoms at once into ewmh_, which every xcb_ewmh call below needs. The two
    // after it belong to no EWMH list and are interned one by one.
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
    // The instance is the class in small letters, as toolkits name it.
    std::string value = className;
    // The detour through unsigned char is needed because tolower is undefined for negative values,
    // which a plain char can hold.
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // WM_CLASS is two strings, each with its NUL: "XTerm" becomes "xterm", NUL, "XTerm", NUL, 12
    // bytes in all. The length is passed along, so the inner NUL does not cut it short.
    value.push_back('\0');
    value += className;
    value.push_back('\0');
    xcb_icccm_set_wm_class(connection_, window, static_cast<uint32_t>(value.size()), value.data());
}

// Creates the window with its class and title, but neither maps nor flushes: callers add their
// properties first and then send everything together.
xcb_window_t TestClient::CreateWindow(const char* className, uint16_t windowClass,
                                      bool fOverrideRedirect)
{
    const xcb_window_t window = xcb_generate_id(connection_);
    // Moves each window 30 pixels further right and down and starts again after ten, so the offset
    // runs from 0 to 270.
    const int offset = 30 * (created_++ % 10);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const bool fInputOnly = windowClass == XCB_WINDOW_CLASS_INPUT_ONLY;
    // A window that paints nothing gives an Xwayland surface no content, and a Wayland
    // compositor (sway) never takes it as a window: these are filled in white.
    const uint32_t paintedValues[] = {screen->white_pixel, fOverrideRedirect ? 1u : 0u};
    // X reads the values in the order of their mask bits, with the background pixel before
    // override-redirect. An InputOnly window has no background, so its list holds the second value
    // alone.
    const uint32_t inputOnlyValues[] = {fOverrideRedirect ? 1u : 0u};
    // An InputOnly window must have depth 0, or the server refuses to create it. Its visual is
    // copied from the parent, which is what 0 stands for here.
    xcb_create_window(connection_, fInputOnly ? 0 : screen->root_depth, window, root_,
                      static_cast<int16_t>(50 + offset), static_cast<int16_t>(40 + offset),
                      fInputOnly ? 10 : 400, fInputOnly ? 10 : 300, 0, windowClass,
                      fInputOnly ? 0 : screen->root_visual,
                      fInputOnly ? XCB_CW_OVERRIDE_REDIRECT : XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      fInputOnly ? inputOnlyValues : paintedValues);
    SetClass(window, className);
    const std::string title = "emacs test " + std::to_string(created_);
    xcb_icccm_set_wm_name(connection_, window, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(title.size()), title.c_str());
    return window;
}

std::vector<xcb_window_t> TestClient::CreateBareWindows(size_t count)
{
    std::vector<xcb_window_t> windows;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    for (size_t i = 0; i < count; ++i) {
        windows.push_back(xcb_generate_id(connection_));
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, windows.back(), root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    }
    // The round trip makes sure that the windows exist in the server before the caller passes them
    // to another connection.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return windows;
}

// Writes the list a window manager would otherwise keep on the root, so a test can set up a
// stacking order by itself. The order is that of EWMH, lowest window first.
void TestClient::SetStackingList(const std::vector<xcb_window_t>& bottomFirst)
{
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, ewmh_._NET_CLIENT_LIST_STACKING,
                        XCB_ATOM_WINDOW, 32, static_cast<uint32_t>(bottomFirst.size()), bottomFirst.data());
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

xcb_window_t TestClient::CreateLeader(const char* className, bool fInputOnly)
{
    const xcb_window_t leader = CreateWindow(
        className, fInputOnly ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT, false);
    // The leader names itself in WM_CLIENT_LEADER, as the session conventions ask. It is never
    // mapped, so no manager shows it.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, leader, wmClientLeader_, XCB_ATOM_WINDOW,
                        32, 1, &leader);
    xcb_flush(connection_);
    return leader;
}

xcb_window_t TestClient::CreateFrame(const char* className, xcb_window_t leader)
{
    const xcb_window_t frame = CreateWindow(className, XCB_WINDOW_CLASS_INPUT_OUTPUT, false);
    // A frame without a leader gets no WM_CLIENT_LEADER at all, which is not the same as one that
    // names window 0.
    if (leader != XCB_WINDOW_NONE) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, frame, wmClientLeader_,
                            XCB_ATOM_WINDOW, 32, 1, &leader);
    }
    // The hints go on before the map, because managers read them when they take the window over.
    // They ask for the keyboard focus and for a normal, not iconic, start.
    xcb_icccm_wm_hints_t hints = {};
    xcb_icccm_wm_hints_set_input(&hints, 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(connection_, frame, &hints);
    xcb_map_window(connection_, frame);
    xcb_flush(connection_);
    return frame;
}

// Imitates what a reparenting manager builds: a frame of 400x330 on the root, in it a title bar 20
// high with a button, and below that the client at y 20. Returned is the client, not the frame
// around it.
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
    // Set by hand, since the window gets its frame from us and not from a manager. The second word
    // is the icon window, of which there is none.
    const uint32_t normal[] = {XCB_ICCCM_WM_STATE_NORMAL, XCB_WINDOW_NONE};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, client, wmState_, wmState_, 32, 2, normal);
    // Mapped from the inside out, so that everything appears together when the frame itself is
    // mapped last.
    xcb_map_subwindows(connection_, title);
    xcb_map_subwindows(connection_, frame);
    xcb_map_window(connection_, frame);
    xcb_flush(connection_);
    return client;
}

// The server does not pass the mapping of such a window to the manager, so it appears without a
// frame and is never managed.
xcb_window_t TestClient::CreateOverrideRedirect(const char* className)
{
    const xcb_window_t window = CreateWindow(className, XCB_WINDOW_CLASS_INPUT_OUTPUT, true);
    xcb_ewmh_set_wm_window_type(&ewmh_, window, 1, &ewmh_._NET_WM_WINDOW_TYPE_TOOLTIP);
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    return window;
}

// Writes the bytes as they are, so a test can give the class a missing NUL or an odd number of
// parts, which SetClass never produces.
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

// Works the state out from three sources: whether the window is mapped, WM_STATE and
// _NET_WM_STATE. Combinations that match no rule give Other, which callers take as in between and
// ask again.
WinState TestClient::StateOf(xcb_window_t window)
{
    xcb_connection_t* c = connection_;
    // All three requests go out before the first reply is read. That saves round trips and keeps
    // the answers close together in time, so that they seldom show two different moments.
    const auto attributesCookie = xcb_get_window_attributes(c, window);
    const auto wmStateCookie = xcb_get_property(c, 0, window, wmState_, wmState_, 0, 2);
    const auto netStateCookie = xcb_ewmh_get_wm_state(&ewmh_, window);

    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    xcb_get_property_reply_t* wmState = xcb_get_property_reply(c, wmStateCookie, nullptr);
    xcb_ewmh_get_atoms_reply_t netState = {};
    const bool fHasNetState = xcb_ewmh_get_wm_state_reply(&ewmh_, netStateCookie, &netState, nullptr) != 0;
    const int maximised = MaximisedCount(window, netState);
    bool fHidden = false;
    for (uint32_t i = 0; i < netState.atoms_len; ++i)
        fHidden = fHidden || netState.atoms[i] == ewmh_._NET_WM_STATE_HIDDEN;
    if (fHasNetState)
        xcb_ewmh_get_atoms_reply_wipe(&netState);
    // A window without WM_STATE is not managed, and that counts as withdrawn.
    uint32_t icccmState = XCB_ICCCM_WM_STATE_WITHDRAWN;
    if (wmState != nullptr && wmState->format == 32 && xcb_get_property_value_length(wmState) >= 4)
        icccmState = *static_cast<uint32_t*>(xcb_get_property_value(wmState));
    const bool fViewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    // A mapped window with an unmapped ancestor is neither viewable nor unmapped, so both flags
    // are needed.
    const bool fUnmapped = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_UNMAPPED;
    const bool fExists = attributes != nullptr;
    std::free(attributes);
    std::free(wmState);

    if (!fExists)
        return WinState::Other;
    // Only both directions together count as maximised. With a count of 2 a shown window is X,
    // with 0 it is N, and with 1 it is Other.
    const bool fMaximised = maximised == 2;
    if (icccmState == XCB_ICCCM_WM_STATE_NORMAL && fViewable)
        return fMaximised ? WinState::X : maximised == 0 ? WinState::N : WinState::Other;
    // fluxbox leaves WM_STATE Iconic on an iconic window it withdraws: no longer its client.
    if (icccmState == XCB_ICCCM_WM_STATE_ICONIC && fUnmapped && !InClientList(window))
        return WinState::H;
    // mutter keeps an iconic window mapped, and says it is hidden.
    if (icccmState == XCB_ICCCM_WM_STATE_ICONIC && (fUnmapped || fHidden))
        return fMaximised ? WinState::MX : maximised == 0 ? WinState::M : WinState::Other;
    // Reached by a window never mapped as well as by one that was withdrawn.
    if (icccmState == XCB_ICCCM_WM_STATE_WITHDRAWN && fUnmapped)
        return WinState::H;
    return WinState::Other;
}

// How many of the maximised pair the window has, the way its manager shows them.
int TestClient::MaximisedCount(xcb_window_t window, const xcb_ewmh_get_atoms_reply_t& netState)
{
    // Judged by size there is no half-maximised state, so the count is 2 or 0 and never 1.
    if (maximisedShown_ == MaximisedShown::BySize)
        return FrameCoversWorkArea(window) ? 2 : 0;
    int maximised = 0;
    for (uint32_t i = 0; i < netState.atoms_len; ++i) {
        if (netState.atoms[i] == ewmh_._NET_WM_STATE_MAXIMIZED_VERT ||
            netState.atoms[i] == ewmh_._NET_WM_STATE_MAXIMIZED_HORZ)
            ++maximised;
    }
    return maximised;
}

// The window with its frame (_NET_FRAME_EXTENTS), where it stands on the root, is the
// first desktop's work area, short of less than one resize step (a terminal's or
// Emacs's character cell). A manager keeps that size while the window is iconic.
bool TestClient::FrameCoversWorkArea(xcb_window_t window)
{
    xcb_connection_t* c = connection_;
    xcb_size_hints_t hints = {};
    const auto hintsCookie = xcb_icccm_get_wm_normal_hints(c, window);
    const auto geometryCookie = xcb_get_geometry(c, window);
    // Translated to root coordinates, because under a reparenting manager the window's own
    // position is relative to its frame.
    const auto originCookie = xcb_translate_coordinates(c, window, root_, 0, 0);
    const auto extentsCookie = xcb_ewmh_get_frame_extents(&ewmh_, window);
    const auto workAreaCookie = xcb_ewmh_get_workarea(&ewmh_, 0);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(c, originCookie, nullptr);
    xcb_ewmh_get_extents_reply_t extents = {};
    const bool fHasExtents = xcb_ewmh_get_frame_extents_reply(&ewmh_, extentsCookie, &extents, nullptr) != 0;
    xcb_ewmh_get_workarea_reply_t workArea = {};
    const bool fHasWorkArea = xcb_ewmh_get_workarea_reply(&ewmh_, workAreaCookie, &workArea, nullptr) != 0;
    const bool fHasSteps = xcb_icccm_get_wm_normal_hints_reply(c, hintsCookie, &hints, nullptr) != 0 &&
                           (hints.flags & XCB_ICCCM_SIZE_HINT_P_RESIZE_INC) != 0;
    // Without resize steps, or with a step of 0, the step is 1, and then only an exact fit passes.
    const int64_t widthStep = fHasSteps ? std::max(hints.width_inc, 1) : 1;
    const int64_t heightStep = fHasSteps ? std::max(hints.height_inc, 1) : 1;
    // With an area of 1024 and a step of 9, a size of 1016 fills it, as 8 pixels are too few for
    // another step, while 1015 does not. A size above the area never passes.
    const auto fills = [](int64_t size, int64_t area, int64_t step) { return size <= area && area - size < step; };
    bool fCovers = false;
    if (geometry != nullptr && origin != nullptr && fHasExtents && fHasWorkArea && workArea.workarea_len > 0) {
        const xcb_ewmh_geometry_t& area = workArea.workarea[0];
        // The top left corner has to match exactly; only width and height have room for a step.
        // With the window at x 4 and a left border of 4, the frame starts at 0. The casts keep the
        // subtraction signed, so a frame that starts off screen does not wrap around.
        fCovers = origin->dst_x - static_cast<int>(extents.left) == static_cast<int>(area.x) &&
                  origin->dst_y - static_cast<int>(extents.top) == static_cast<int>(area.y) &&
                  fills(geometry->width + extents.left + extents.right, area.width, widthStep) &&
                  fills(geometry->height + extents.top + extents.bottom, area.height, heightStep);
    }
    if (fHasWorkArea)
        xcb_ewmh_get_workarea_reply_wipe(&workArea);
    std::free(geometry);
    std::free(origin);
    return fCovers;
}

// Reads the property the manager keeps on the root, not the X input focus. XCB_WINDOW_NONE means
// no active window as well as no answer.
xcb_window_t TestClient::ActiveWindow()
{
    xcb_window_t active = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, 0), &active, nullptr))
        return XCB_WINDOW_NONE;
    return active;
}

// Without a client list on the root the answer is false, and StateOf then takes an iconic,
// unmapped window for hidden.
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

std::vector<xcb_window_t> TestClient::StackingList()
{
    std::vector<xcb_window_t> stacking;
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_stacking_reply(&ewmh_, xcb_ewmh_get_client_list_stacking(&ewmh_, 0), &clients,
                                                 nullptr))
        return stacking;
    // Copied out before the wipe, which frees the memory the window ids lie in.
    stacking.assign(clients.windows, clients.windows + clients.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return stacking;
}

// Says whether the window itself is mapped, even if an ancestor is not. A window that no longer
// exists counts as not mapped, so waiting for an unmap also succeeds when it is destroyed.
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
    return WaitForStateIn(window, {expected});
}

// Returns an expected state once it has held for the settle time, or else whatever was seen last
// at the deadline, so callers have to compare the result.
WinState TestClient::WaitForStateIn(xcb_window_t window, const std::vector<WinState>& expected)
{
    const auto isExpected = [&](WinState state) {
        return std::find(expected.begin(), expected.end(), state) != expected.end();
    };
    const auto deadline = Clock::now() + kStateDeadline;
    WinState state = StateOf(window);
    auto since = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        // Each change restarts the clock, even one from one expected state to another. If N is
        // seen at 0 ms and X at 150 ms, X is returned at about 350 ms at the earliest.
        if (isExpected(state) && now - since >= kSettleTime)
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
    // xcb_send_event always sends 32 bytes, and the unmap event is shorter, so it is copied into a
    // buffer of full length filled with zeros.
    char event[32] = {};
    xcb_unmap_notify_event_t unmap = {};
    unmap.response_type = XCB_UNMAP_NOTIFY;
    unmap.event = root_;
    unmap.window = window;
    std::memcpy(event, &unmap, sizeof unmap);
    // An iconic window is often unmapped already, and unmapping it again causes no real event. The
    // sent one is then all that tells the manager.
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, event);
    xcb_flush(connection_);
    // The manager is done once it has put the window back on the root.
    return WaitUntil(kStateDeadline, [&] { return StateOf(window) == WinState::H && ParentIsRoot(window); });
}

bool TestClient::SetState(xcb_window_t window, WinState state)
{
    // Every start state is reached from withdrawn, so that no earlier case leaves anything
    // behind: mapped with the maximised state that a client may set before the map, then
    // asked for what the manager did not take from that, as a user would ask for it.
    if (!Withdraw(window))
        return false;
    if (state == WinState::H)
        return true;
    const bool fMaximised = state == WinState::X || state == WinState::MX;
    xcb_atom_t maximised[] = {ewmh_._NET_WM_STATE_MAXIMIZED_VERT, ewmh_._NET_WM_STATE_MAXIMIZED_HORZ};
    // With a count of 0 this writes an empty list, which clears the maximised atoms of an earlier
    // case.
    xcb_ewmh_set_wm_state(&ewmh_, window, fMaximised ? 2 : 0, maximised);
    xcb_icccm_wm_hints_t hints = {};
    xcb_icccm_wm_hints_set_input(&hints, 1);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(connection_, window, &hints);
    // Back at the size it was made with: a manager (fvwm2) keeps the size a window
    // had when it was withdrawn, maximised or not.
    const uint32_t size[] = {400, 300};
    // Sent while the window is still withdrawn, when no manager stands between it and its new
    // size.
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    // Shown, at whatever size: wmaker maps a window that asks for both maximised
    // states maximised only vertically.
    if (!WaitUntil(kStateDeadline, [&] { return IsShownNormally(window); }))
        return false;
    // Other is accepted too, so that a window maximised in one direction alone counts as settled
    // and is then asked to go the whole way.
    const WinState shown = WaitForStateIn(window, {WinState::N, WinState::X, WinState::Other});
    // Some managers (mutter) bring a window back at the size it had when they last
    // managed it, whatever its property says.
    if (fMaximised != (shown == WinState::X)) {
        // Reached only when wish and result differ. X wanted but N or Other shown asks to add both
        // atoms; N wanted but X shown asks to remove them.
        xcb_ewmh_request_change_wm_state(&ewmh_, 0, window, fMaximised ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
                                         maximised[0], maximised[1], XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
        xcb_flush(connection_);
    }
    // The shown state must be complete before the window is made iconic: MX is reached as X and
    // then iconic, and the manager is to keep the maximised state meanwhile.
    if (WaitForState(window, fMaximised ? WinState::X : WinState::N) != (fMaximised ? WinState::X : WinState::N))
        return false;
    if (state == WinState::M || state == WinState::MX)
        RequestIconic(window);
    return WaitForState(window, state) == state;
}

// Wider than N or X: a window with WM_STATE Normal that is mapped counts too, even when StateOf
// calls it Other for being maximised in one direction.
bool TestClient::IsShownNormally(xcb_window_t window)
{
    const WinState state = StateOf(window);
    if (state == WinState::N || state == WinState::X)
        return true;
    xcb_get_property_reply_t* wmState = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, wmState_, wmState_, 0, 2), nullptr);
    const bool fNormal = wmState != nullptr && wmState->format == 32 && xcb_get_property_value_length(wmState) >= 4 &&
                         *static_cast<uint32_t*>(xcb_get_property_value(wmState)) == XCB_ICCCM_WM_STATE_NORMAL;
    std::free(wmState);
    return fNormal && IsMapped(window);
}

// The ICCCM way for a client to ask to be made iconic: a WM_CHANGE_STATE message to the root,
// where the manager receives it through the redirect mask. It does not wait; SetState does that.
void TestClient::RequestIconic(xcb_window_t window)
{
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = InternAtom(connection_, "WM_CHANGE_STATE");
    message.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

xcb_window_t TestClient::FrameOfProcess(pid_t pid)
{
    // Depth first through the whole tree: a reparenting manager puts frames under its own.
    std::vector<xcb_window_t> pending = {root_};
    while (!pending.empty()) {
        const xcb_window_t window = pending.back();
        pending.pop_back();
        uint32_t windowPid = 0;
        xcb_icccm_wm_hints_t hints;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        // The leader is InputOnly; wmaker gives it WM_HINTS too.
        const bool fInputOutput = attributes != nullptr && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attributes);
        // The order of the tests matters: the later ones cost a round trip each and are skipped as
        // soon as one fails. WM_HINTS comes last and separates the frame from other windows with
        // the same process id.
        if (fInputOutput &&
            xcb_ewmh_get_wm_pid_reply(&ewmh_, xcb_ewmh_get_wm_pid(&ewmh_, window), &windowPid, nullptr) &&
            windowPid == static_cast<uint32_t>(pid) &&
            xcb_icccm_get_wm_hints_reply(connection_, xcb_icccm_get_wm_hints(connection_, window), &hints, nullptr))
            return window;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        // The window may have been destroyed since its parent was asked, and the search goes on
        // with the rest.
        if (tree == nullptr)
            continue;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        pending.insert(pending.end(), children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return XCB_WINDOW_NONE;
}

// The source type says that a pager or the user asks, which managers follow more readily than a
// program's own request. Success means that the manager has named the window as active on the
// root.
bool TestClient::Activate(xcb_window_t window)
{
    xcb_ewmh_request_change_active_window(&ewmh_, 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, XCB_WINDOW_NONE);
    xcb_flush(connection_);
    return WaitUntil(kStateDeadline, [&] { return ActiveWindow() == window; });
}

// For a managed window the server turns this into a request to the manager, which decides. Nothing
// is waited for here.
void TestClient::RequestRaise(xcb_window_t window)
{
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection_);
}

// X adds both maximised atoms and any other state removes them, so the call makes sense for X and
// N on a window that is shown.
bool TestClient::AskToResize(xcb_window_t window, WinState state)
{
    const auto action = state == WinState::X ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE;
    xcb_ewmh_request_change_wm_state(&ewmh_, 0, window, action, ewmh_._NET_WM_STATE_MAXIMIZED_VERT,
                                     ewmh_._NET_WM_STATE_MAXIMIZED_HORZ, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    xcb_flush(connection_);
    return WaitForState(window, state) == state;
}

std::vector<xcb_window_t> TestClient::MaximisedClients()
{
    std::vector<xcb_window_t> maximised;
    xcb_ewmh_get_windows_reply_t clients;
    if (!xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, 0), &clients, nullptr))
        return maximised;
    std::vector<xcb_get_property_cookie_t> cookies;
    // All requests are sent before the first reply is read, so a long client list costs about one
    // round trip instead of one per window.
    for (uint32_t i = 0; i < clients.windows_len; ++i)
        cookies.push_back(xcb_ewmh_get_wm_state(&ewmh_, clients.windows[i]));
    for (uint32_t i = 0; i < clients.windows_len; ++i) {
        xcb_ewmh_get_atoms_reply_t states;
        if (!xcb_ewmh_get_wm_state_reply(&ewmh_, cookies[i], &states, nullptr))
            continue;
        for (uint32_t j = 0; j < states.atoms_len; ++j) {
            // The vertical atom alone is enough here, while StateOf wants both. Leaving the loop
            // at the first match keeps a window from being listed twice.
            if (states.atoms[j] == ewmh_._NET_WM_STATE_MAXIMIZED_VERT) {
                maximised.push_back(clients.windows[i]);
                break;
            }
        }
        xcb_ewmh_get_atoms_reply_wipe(&states);
    }
    xcb_ewmh_get_windows_reply_wipe(&clients);
    return maximised;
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
    // Checked, so that a refusal is known at once: connection_ then stays null, as after a failed
    // connect, and is set only when the mask is in force.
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

// The mask replaces the one this connection already has on the window, so watching the root this
// way would lose its other events. The request may wait in the buffer until the next round trip,
// such as Atom or TakeEvents.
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
    // As in the recorder, the round trip brings in every event the server sent before the reply,
    // so the loop below can stop at an empty queue.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    std::vector<RootEvent> events;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The low seven bits are the type, and the top bit tells whether a client sent the event.
        // A sent UnmapNotify, as Withdraw makes it, arrives as 0x92 and becomes type 18 with the
        // flag set.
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
        // Events of other types are returned too, with no window and no atom.
        default:
            break;
        }
        if (taken.type != 0)   // errors are no events
            events.push_back(taken);
        std::free(event);
    }
    return events;
}
