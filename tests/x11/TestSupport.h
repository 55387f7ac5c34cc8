#pragma once

// What the pieces of the X11 test environment share: its time limits, and the
// processes and files it works with.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline constexpr milliseconds kStateDeadline{5000};
inline constexpr milliseconds kSettleTime{200};
inline constexpr milliseconds kPollInterval{10};
inline constexpr milliseconds kStartDeadline{20000};

// The environment of this process with DISPLAY set as given (left out when null), and more.
std::vector<std::string> EnvironmentWith(const char* display, const std::vector<std::string>& extra);
// Starts a program with standard input from /dev/null, standard output and error to the
// given descriptors, and extraFd (if any) as descriptor 3.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int outFd, int errFd, int extraFd);
std::vector<pid_t> ChildrenOf(pid_t parent);
std::vector<pid_t> DescendantsOf(pid_t ancestor);
std::vector<std::string> ArgumentsOf(pid_t pid);
bool ProcessExists(pid_t pid);
void EndProcess(pid_t pid);
void ReapOrphans();
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& text, mode_t mode);
std::string ReadLine(int fd, milliseconds limit);
