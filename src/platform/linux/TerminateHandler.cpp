// The terminate handler of the Linux program, in place of libstdc++'s own,
// which the static C++ runtime would link in with its demangler (some 47 KB of
// a program that KWin reads whole before it answers) only to name the type of
// an exception nothing caught. This one says what libstdc++'s says but for the
// type, then aborts as it does.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

void WriteStandardError(const char* text)
{
    // The abort follows whether or not the text got out.
    const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
    static_cast<void>(written);
}

} // namespace

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    if (!std::current_exception()) {
        WriteStandardError("terminate called without an active exception\n");
        std::abort();
    }
    WriteStandardError("terminate called after throwing an exception\n");
    try {
        throw;
    } catch (const std::exception& e) {
        WriteStandardError("  what():  ");
        WriteStandardError(e.what());
        WriteStandardError("\n");
    } catch (...) {
    }
    std::abort();
}

} // namespace __gnu_cxx
