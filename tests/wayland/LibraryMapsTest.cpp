// What a run maps: on X11, with no compositor named or the named one's socket
// absent, no Wayland library and not libffi; with a compositor named, the Wayland
// client library (which shows that the check sees a library the run opens itself).
// The maps are read when the run ends, stopped there by ptrace, so that nothing
// the run opened late is missed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "X11TestEnvironment.h"

namespace {

struct MappedRun {
    bool fStoppedAtExit = false;
    std::string maps;
    std::string err;
};

// Runs vordelan with the environment given, stops it as it ends, and reads its maps.
MappedRun RunAndReadMaps(const std::vector<std::string>& arguments, std::vector<std::string> env)
{
    std::vector<std::string> argv = {VORDELAN_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args = PointersTo(argv);
    std::vector<char*> envp = PointersTo(env);
    char errPath[] = "/tmp/vordelan-maps-err-XXXXXX";
    const int errFd = mkstemp(errPath);
    const pid_t pid = fork();
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(errFd, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    MappedRun run;
    int status = 0;
    waitpid(pid, &status, 0);   // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int signal = WSTOPSIG(status);
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            run.fStoppedAtExit = true;
            run.maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
            signal = 0;
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    run.err = ReadFile(errPath);
    close(errFd);
    unlink(errPath);
    return run;
}

// The Wayland and libffi files among the maps, one a line.
std::string WaylandLibrariesIn(const std::string& maps)
{
    std::istringstream lines(maps);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("libwayland") != std::string::npos || line.find("libffi") != std::string::npos)
            found += line.substr(line.find('/')) + "\n";
    }
    return found;
}

// A compositor's socket that accepts and never answers: the run opens the
// library, then gives the compositor up within its budget.
class SilentSocket {
public:
    explicit SilentSocket(const std::string& path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 4);
    }
    ~SilentSocket()
    {
        close(fd_);
        unlink(path_.c_str());
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};

enum class Named { Nothing, AbsentSocket, SilentSocket };

struct MapsCase {
    const char* name;
    Named waylandDisplay;
    bool fWaylandMapped;
};

// Paths of this process's own.
std::string SocketPath(const char* what)
{
    return "/tmp/vordelan-maps-" + std::to_string(getpid()) + "-" + what;
}

class LibraryMaps : public testing::TestWithParam<MapsCase> {
protected:
    static void SetUpTestSuite() { server_ = new XServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    static XServer* server_;
};

XServer* LibraryMaps::server_ = nullptr;

const MapsCase kMapsCases[] = {
    {"NoCompositorNamed", Named::Nothing, false},
    {"SocketAbsent", Named::AbsentSocket, false},
    {"CompositorNamed", Named::SilentSocket, true},
};

TEST_P(LibraryMaps, OfARunOnX11)
{
    ASSERT_TRUE(server_->ok()) << server_->error();
    const MapsCase& c = GetParam();
    const SilentSocket silent(SocketPath("silent"));
    // LeakSanitizer cannot work under ptrace, which stops the run at its exit to
    // read the maps: a sanitize build leaves the leak check to the other suites.
    std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
    for (const std::string& entry : EnvironmentWith(server_->display().c_str(), server_->clientEnvironment())) {
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
            env.front() = entry + ":detect_leaks=0";
        else if (entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_SOCKET=", 0) != 0)
            env.push_back(entry);
    }
    if (c.waylandDisplay != Named::Nothing)
        env.push_back("WAYLAND_DISPLAY=" + SocketPath(c.waylandDisplay == Named::SilentSocket ? "silent" : "absent"));
    const MappedRun run = RunAndReadMaps({"show", "max"}, env);
    ASSERT_TRUE(run.fStoppedAtExit);
    EXPECT_EQ(run.err, "");
    if (c.fWaylandMapped)
        EXPECT_NE(WaylandLibrariesIn(run.maps).find("libwayland-client"), std::string::npos) << run.maps;
    else
        EXPECT_EQ(WaylandLibrariesIn(run.maps), "");
}

INSTANTIATE_TEST_SUITE_P(Runs, LibraryMaps, testing::ValuesIn(kMapsCases),
                         [](const testing::TestParamInfo<MapsCase>& runCase) { return std::string(runCase.param.name); });

} // namespace
