/*
 * Runs other programs and takes them down together with the processes they started. A ChildProcess
 * gets its pid from Spawn or Adopt; its Stop takes the process tree from /proc, then hands the
 * process and the descendants that survive it to EndProcess. ReapOrphans has to be called before a
 * started program's own children lose their parent, since only then do they become children that
 * waitpid can collect here. The other functions prepare environments and files for such programs
 * and read what they print.
 */
#include "TestProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

extern char** environ;

namespace {

// A file of /proc: empty when its process ended meanwhile, where a stream's read
// throws (ESRCH).
std::string ReadProcFile(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return text;
    char buffer[4096];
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
        // Entries that are not numbers, such as "self", give 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        const std::string text = ReadProcFile("/proc/" + std::string(entry->d_name) + "/stat");
        // The command name in parentheses may hold spaces; the state and the parent follow it.
        const size_t end = text.rfind(')');
        // An empty text, from a process that ended since readdir, stops here. Otherwise "42 (a) b)
        // S 7" is cut after its last parenthesis, which leaves state S and parent 7.
        if (end == std::string::npos)
            continue;
        std::istringstream rest(text.substr(end + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[pid] = parent;
    }
    closedir(proc);
    return parents;
}

std::string CommandLineOf(pid_t pid)
{
    return ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
}

} // namespace

std::vector<char*> PointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> EnvironmentWith(const char* display, const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The "=" is part of the comparison, so a variable whose name merely begins with DISPLAY
        // is kept.
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0)
            env.emplace_back(*entry);
    }
    if (display != nullptr)
        env.push_back(std::string("DISPLAY=") + display);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The first entry wins when a name occurs twice. Comparing the "=" too keeps HOME from matching
// "HOMEPAGE=x".
std::string EnvironmentValue(const std::vector<std::string>& env, const std::string& name)
{
    for (const std::string& entry : env) {
        if (entry.compare(0, name.size() + 1, name + "=") == 0)
            return entry.substr(name.size() + 1);
    }
    return {};
}


// Returns the child's pid, or -1 when fork fails; a program that cannot be executed shows only
// later, as exit status 127. The pointer arrays are built before the fork, so the child allocates
// no memory between fork and exec.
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
    // An inherited write end of some pipe would keep its reader from seeing the end of file.
    for (int fd = extraFd >= 0 ? 4 : 3; fd < 256; ++fd)
        close(fd);
    // In a group of its own, the program does not get the signals a terminal sends to the test's
    // group, such as that of Ctrl-C.
    setpgid(0, 0);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& [pid, ppid] : ParentsOfAllProcesses()) {
        if (ppid == parent)
            children.push_back(pid);
    }
    return children;
}

std::vector<pid_t> DescendantsOf(pid_t ancestor)
{
    const std::map<pid_t, pid_t> parents = ParentsOfAllProcesses();
    std::vector<pid_t> found = {ancestor};
    // Breadth first over one snapshot, by index because push_back may move the elements. If 10
    // started 11 and 11 started 12, found grows from {10} to {10, 11, 12}, and the ancestor is
    // dropped at the end.
    for (size_t i = 0; i < found.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == found[i])
                found.push_back(pid);
        }
    }
    found.erase(found.begin());
    return found;
}


std::vector<std::string> ArgumentsOf(pid_t pid)
{
    std::vector<std::string> arguments;
    std::istringstream split(CommandLineOf(pid));
    for (std::string argument; std::getline(split, argument, '\0');)
        arguments.push_back(argument);
    return arguments;
}

// Signal 0 only probes. An ended child that nobody has reaped still counts as existing.
bool ProcessExists(pid_t pid)
{
    return kill(pid, 0) == 0;
}

// Ends one process: SIGTERM, and SIGKILL if it is still there after a while. A child of
// ours is reaped; any other process is waited for until it is gone.
void EndProcess(pid_t pid)
{
    // A stopped process would leave SIGTERM pending, so it is continued first.
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    int status = 0;
    const auto gone = [&] {
        // waitpid gives 0 while a child runs and its pid once it is reaped. An error means it is
        // no child to wait for, and the probe decides.
        const pid_t reaped = waitpid(pid, &status, WNOHANG);
        return reaped == pid || (reaped < 0 && !ProcessExists(pid));
    };
    if (WaitUntil(milliseconds(2000), gone))
        return;
    kill(pid, SIGKILL);
    WaitUntil(milliseconds(2000), gone);
}

void ReapOrphans()
{
    static const bool fDone = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)fDone;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream file(path);
    file << text;
    // Closing first writes out the buffer, so a failed write shows in the stream's state below.
    file.close();
    return file && chmod(path.c_str(), mode) == 0;
}

// Reads one line from the descriptor, for at most the limit.
std::string ReadLine(int fd, milliseconds limit)
{
    std::string line;
    pollfd readable = {fd, POLLIN, 0};
    char c;
    // One byte at a time, so nothing after the newline is taken from the descriptor. The limit
    // starts anew for each byte; a timeout, end of file or error returns what has come so far.
    while (poll(&readable, 1, static_cast<int>(limit.count())) > 0 && read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

// ---------------------------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           Streams streams, int extraFd)
{
    int out[2] = {-1, -1};
    if (streams == Streams::Piped && pipe2(out, O_CLOEXEC) != 0)
        return;
    pid_ = Spawn(argv, env, out[1], -1, extraFd);
    if (streams == Streams::Piped) {
        // With this copy open, reading would never reach the end of file after the program ends.
        close(out[1]);
        out_ = out[0];
        // ReadLines reads until nothing is left, which would block on an ordinary pipe.
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
}

ChildProcess ChildProcess::Adopt(pid_t pid)
{
    ChildProcess process;
    process.pid_ = pid;
    return process;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), out_(other.out_), partial_(std::move(other.partial_))
{
    other.pid_ = other.out_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The process held so far is ended before its pid is overwritten; otherwise nothing would
        // stop it.
        Stop();
        pid_ = other.pid_;
        out_ = other.out_;
        partial_ = std::move(other.partial_);
        other.pid_ = other.out_ = -1;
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
    // Once reaped, the pid may be given to another process, so Stop must not signal it.
    pid_ = -1;
    return true;
}

bool ChildProcess::Alive()
{
    return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

void ChildProcess::ClosePipe()
{
    if (out_ >= 0)
        close(out_);
    out_ = -1;
}

void ChildProcess::Stop()
{
    ClosePipe();
    if (pid_ <= 0)
        return;
    // Its own children are named before it ends: afterwards they are ours and nameless.
    const std::vector<pid_t> descendants = DescendantsOf(pid_);
    EndProcess(pid_);
    for (const pid_t descendant : descendants) {
        // An ended orphan that became our child still exists as a zombie, and EndProcess reaps it.
        if (ProcessExists(descendant))
            EndProcess(descendant);
    }
    pid_ = -1;
}

std::vector<std::string> ChildProcess::ReadLines(milliseconds wait)
{
    std::vector<std::string> lines;
    if (out_ < 0)
        return lines;
    pollfd readable = {out_, POLLIN, 0};
    poll(&readable, 1, static_cast<int>(wait.count()));
    char buffer[4096];
    for (ssize_t got; (got = read(out_, buffer, sizeof buffer)) > 0;)
        partial_.append(buffer, static_cast<std::size_t>(got));
    // From "a\nb\nre" this returns "a" and "b"; "re" stays in partial_ until a later call
    // completes the line.
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
        lines.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
    return lines;
}

void ServeUntilStopped(const std::vector<std::string>& environment)
{
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stops, signal);
    // Once blocked, a stop signal that arrives during the printing stays pending until sigwait
    // takes it.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    for (const std::string& entry : environment)
        std::printf("%s\n", entry.c_str());
    std::printf("ready\n");
    // On a pipe stdout is fully buffered, and a reader waiting for "ready" would not get it
    // without the flush.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stops, &signal);
}
