// Fuzzes the whole driver against the recording stand-in for the window calls.
//
// The input's first byte says whether a window of class Emacs exists (its low
// bit); the rest, split at NUL bytes, is the argument vector, so empty and many
// arguments come up. Every run is checked against a model of the command
// written from its rules in another form: each field is decided by the last
// argument that sets it. The status, the exact output and the window calls must
// all agree with the model.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RecordingWindowSystem.h"
#include "RunDriver.h"

namespace {

// The handle given to the recording when an Emacs window is to exist. It must not be zero, because
// the model reads zero as no window.
constexpr std::int32_t kEmacs = 0x2A0001;

// Folds ASCII letters alone and ignores the locale, so bytes from 0x80 up pass through unchanged.
std::string Folded(const std::string& text)
{
    std::string folded = text;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
    return folded;
}

// Only the text is folded, so the word must be given in lower case or it can't match.
bool Is(const std::string& text, const char* word)
{
    return Folded(text) == word;
}

bool Starts(const std::string& text, const char* prefix)
{
    return Folded(text).rfind(prefix, 0) == 0;
}

// Reads like atoi, but wraps modulo 2^32: "4294967297" gives 1 and "-1" gives -1. Text without
// leading digits gives 0, which the model treats as no handle at all.
std::int32_t HandleNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13)))
        ++i;
    bool fNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        fNegative = text[i++] == '-';
    std::uint64_t value = 0;
    // Masking at each step keeps the value below 2^32, so the multiplication can't overflow 64
    // bits however many digits come.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = (value * 10 + static_cast<std::uint64_t>(text[i] - '0')) & 0xFFFFFFFFu;
    // The mask matters for "-0", where the subtraction gives 0x100000000 and must end as 0.
    if (fNegative)
        value = (0x100000000u - value) & 0xFFFFFFFFu;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// "max" and "min" match as prefixes, the other words only whole. Anything unknown, the empty word
// included, is SW_SHOWNORMAL.
int ShowCommand(const std::string& word)
{
    const std::string w = Folded(word);
    if (w == "hide")
        return SW_HIDE;
    if (w.rfind("max", 0) == 0 || w == "showmaximized")
        return SW_SHOWMAXIMIZED;
    if (w.rfind("min", 0) == 0)
        return SW_MINIMIZE;
    if (w == "showdefault")
        return SW_SHOWDEFAULT;
    if (w == "showminimized")
        return SW_SHOWMINIMIZED;
    if (w == "showminnoactive")
        return SW_SHOWMINNOACTIVE;
    if (w == "showna")
        return SW_SHOWNA;
    if (w == "shownoactivate")
        return SW_SHOWNOACTIVATE;
    return SW_SHOWNORMAL;
}

struct Expected {
    int status = 0;
    std::string out;
    bool fLookedUp = false;
    std::vector<ShowCall> showCalls;
};

Expected Model(const std::vector<std::string>& args, bool fEmacsRunning)
{
    Expected expected;
    bool fDebug = false;
    std::int32_t handle = 0;
    long command = -1;
    long message = -1;   // the last "wm_" command
    // Operands are not skipped, so a value can itself become the command: "show show" leaves the
    // last argument as the command with nothing after it, hence status 1. A later "show" takes
    // over the command but leaves message alone: in "wm_a b c show max" WPARAM is "max" and LPARAM
    // is still "c".
    for (size_t i = 0; i < args.size(); ++i) {
        if (Is(args[i], "/d"))
            fDebug = true;
        else if (Starts(args[i], "hwnd:"))
            handle = HandleNumber(args[i].substr(5));
        else if (Is(args[i], "show"))
            command = static_cast<long>(i);
        else if (Starts(args[i], "wm_"))
            command = message = static_cast<long>(i);
    }
    const auto at = [&](long i) { return i >= 0 && static_cast<size_t>(i) < args.size(); };
    // Decided before any window is looked for, so no lookup is expected here.
    if (command < 0 || !at(command + 1)) {
        expected.status = 1;
        expected.out = "VORDELAN: not enough args specified ([hwnd:n] show {arg})\n";
        return expected;
    }
    // "hwnd:0" counts as no handle, and the lookup is expected even when it finds nothing.
    expected.fLookedUp = handle == 0;
    const std::int32_t window = handle != 0 ? handle : fEmacsRunning ? kEmacs : 0;
    if (window == 0) {
        expected.status = 2;
        expected.out = "VORDELAN: can't find emacs window\n";
        return expected;
    }
    const std::string& wparam = args[static_cast<size_t>(command + 1)];
    // The debug report replaces the action: it returns with no window calls expected.
    if (fDebug) {
        const std::string lparam =
            message >= 0 && at(message + 2) ? args[static_cast<size_t>(message + 2)] : "(null)";
        expected.out = "VORDELAN: debug info\nhWndEmacs = " + std::to_string(window) +
                       "\nWPARAMstr = " + wparam + "\nLPARAMstr = " + lparam + "\n";
        return expected;
    }
    // A "wm_" command falls through to status 0, with no output and no window calls.
    if (Is(args[static_cast<size_t>(command)], "show")) {
        const HWND hWnd = HandleFromNumber(window);
        // Every word first restores, but "restore" itself, which is sent once.
        expected.showCalls.push_back({hWnd, SW_RESTORE});
        if (!Is(wparam, "restore"))
            expected.showCalls.push_back({hWnd, ShowCommand(wparam)});
    }
    return expected;
}

// Aborting makes the fuzzer report the input as a crash and keep it.
void Fail(const char* what, const std::string& got, const std::string& wanted)
{
    std::fprintf(stderr, "mismatch in %s:\n  got    [%s]\n  wanted [%s]\n", what, got.c_str(),
                 wanted.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool fEmacsRunning = (data[0] & 1) != 0;
    std::vector<std::string> args;
    std::string current;
    // A NUL ends an argument, so adjacent NULs give empty ones: after the first byte, "a", NUL,
    // NUL gives "a", "" and "".
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // The last argument has no NUL to end it. A lone first byte means no arguments, not one empty
    // one.
    if (size > 1)
        args.push_back(current);

    // These point into name and args, so neither may change until the run is over.
    std::vector<char*> argv;
    std::string name = "vordelan";
    argv.push_back(name.data());
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Starts each input with a fresh recording, so calls from the one before can't count.
    RecordingWindowSystem& recording = ResetRecording(fEmacsRunning ? HandleFromNumber(kEmacs) : 0);
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    const int status = RunCommandLine(static_cast<int>(argv.size() - 1), argv.data(), out);
    // Closing the stream brings buffer and length up to date, so it comes before they are read.
    // The buffer is then ours to free.
    std::fclose(out);
    const std::string output(buffer, length);
    std::free(buffer);

    const Expected expected = Model(args, fEmacsRunning);
    if (status != expected.status)
        Fail("status", std::to_string(status), std::to_string(expected.status));
    if (output != expected.out)
        Fail("output", output, expected.out);
    if (recording.findCalls.size() != (expected.fLookedUp ? 1u : 0u))
        Fail("lookups", std::to_string(recording.findCalls.size()), expected.fLookedUp ? "1" : "0");
    // Handles, commands and order must all match. The message shows only the counts, which can be
    // equal when the calls differ.
    if (recording.showCalls != expected.showCalls)
        Fail("window calls", std::to_string(recording.showCalls.size()),
             std::to_string(expected.showCalls.size()));
    return 0;
}
