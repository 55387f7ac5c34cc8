// Hostile windows: any client may write any value on its own windows and, posing
// as a window manager, on the root. The program reads all of it as untrusted input:
// every value is passed over or used safely. Each run must end by itself within its
// time limit with the status and output the command defines, write nothing to
// standard error, leave the real window of class Emacs in the state asked for, and
// change nothing but the window it acts on: no property of another window, no
// message to the window manager about another window.
//
// The values come from a seeded generator; a failing round names its seed, and
// VORDELAN_HOSTILE_SEED=N runs that round alone.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RunExpectations.h"
#include "TestSupport.h"
#include "X11TestEnvironment.h"
#include "window_system.h"

namespace {

using std::chrono::milliseconds;

// The program gives up once its budget is spent; the rest is margin for the sanitizers and a loaded machine.
constexpr milliseconds kBudget = kRunBudget + milliseconds(1000);
constexpr size_t kHugeBytes = 1u << 20;
constexpr size_t kManyEntries = 100000;
constexpr int kHostileWindows = 40;
constexpr int kSeeds = 14;




// What the layer expects a property to hold.
enum class Shape { ClassText, StateWords, AtomList, Hints, OneWindow, WindowList };

// A property the layer reads, of the type and shape it expects.
struct PropertyRead {
    const char* name;
    const char* type;
    Shape shape;
};

const PropertyRead kWindowProperties[] = {
    {"WM_CLASS", "STRING", Shape::ClassText},
    {"WM_STATE", "WM_STATE", Shape::StateWords},
    {"_NET_WM_STATE", "ATOM", Shape::AtomList},
    {"WM_HINTS", "WM_HINTS", Shape::Hints},
    {"WM_CLIENT_LEADER", "WINDOW", Shape::OneWindow},
    {"_NET_WM_USER_TIME_WINDOW", "WINDOW", Shape::OneWindow},
};

const PropertyRead kRootProperties[] = {
    {"_NET_CLIENT_LIST_STACKING", "WINDOW", Shape::WindowList},
    {"_NET_SUPPORTING_WM_CHECK", "WINDOW", Shape::OneWindow},
    {"WM_CLASS", "STRING", Shape::ClassText},
    {"WM_STATE", "WM_STATE", Shape::StateWords},
};

// How a value goes wrong.
enum class Flaw { WrongType, WrongFormat, Empty, OddLength, Huge, Many, WellFormedNonsense, Count };
const char* const kFlawNames[] = {"wrong type", "wrong format", "empty",          "odd length",
                                  "1 MiB",      "100,000 entries", "well-formed nonsense"};

struct PropertyValue {
    xcb_atom_t type;
    uint8_t format;
    std::string bytes;   // a whole number of format/8 units
};

// Texts that come close to a WM_CLASS of "Emacs" and are none: unterminated, one string
// only, a class that only begins with it, a class past the first 8 KiB.
std::vector<std::string> NearClassTexts()
{
    using namespace std::string_literals;
    std::string longInstance(8185, 'i');
    return {"emacs\0EmacsX"s, "emacs\0Emacs"s, "Emacs"s, "Emacs\0"s, "\0Emacsen\0"s, "\0"s, "\0\0"s,
            "emacs\0Emac\0"s, longInstance + "\0EmacsXXXXXXXX\0"s, "emacs\0\0Emacs\0"s};
}

// The X side of the hostile rounds: what windows exist to be named.
struct WindowPool {
    xcb_window_t root;
    xcb_window_t frame;    // the real window of class Emacs
    xcb_window_t leader;   // its leader
    xcb_window_t gone;     // a window that existed and was destroyed
    std::vector<xcb_window_t> hostile;
};

class ValueMaker {
public:
    ValueMaker(xcb_connection_t* c, unsigned seed, const WindowPool& pool)
        : c_(c), random_(seed), pool_(pool)
    {
    }

    xcb_atom_t Atom(const char* name) { return InternAtom(c_, name); }

    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    Flaw AnyFlaw() { return static_cast<Flaw>(Below(static_cast<size_t>(Flaw::Count))); }

    PropertyValue Make(const PropertyRead& property, Flaw flaw, xcb_window_t self)
    {
        const xcb_atom_t type = Atom(property.type);
        const uint8_t format = property.shape == Shape::ClassText ? 8 : 32;
        switch (flaw) {
        case Flaw::WrongType:
            return {type == XCB_ATOM_STRING ? Atom("UTF8_STRING") : xcb_atom_t{XCB_ATOM_CARDINAL}, format,
                    Content(property.shape, self, 4)};
        case Flaw::WrongFormat: {
            const uint8_t formats[] = {8, 16, 32};
            uint8_t other = formats[Below(3)];
            if (other == format)
                other = 16;
            std::string bytes = Content(property.shape, self, 4);
            bytes.resize(bytes.size() / (other / 8) * (other / 8));
            return {type, other, bytes};
        }
        case Flaw::Empty:
            return {type, format, ""};
        case Flaw::OddLength: {
            std::string bytes = Content(property.shape, self, 4);
            bytes.resize(std::min<size_t>(bytes.size(), 1 + 2 * Below(4)), '\x01');
            return {type, 8, bytes};
        }
        case Flaw::Huge:
            return {type, format, Filled(property.shape, self, kHugeBytes)};
        case Flaw::Many:
            return {type, format, Filled(property.shape, self, kManyEntries * 4)};
        case Flaw::WellFormedNonsense:
        case Flaw::Count:
            break;
        }
        return {type, format, Content(property.shape, self, 1 + Below(16))};
    }

private:
    static void AddWord(std::string& bytes, uint32_t word)
    {
        bytes.append(reinterpret_cast<const char*>(&word), 4);
    }

    // A window id a hostile client might name: itself, the root, one that does not exist,
    // one that is gone, one of another hostile window (cycles), or the real Emacs window.
    xcb_window_t AnyWindow(xcb_window_t self)
    {
        const xcb_window_t fixed[] = {self,       pool_.root, 0,           1, 0x1FFFFF, 0x7FFFFFF0,
                                      0xFFFFFFFF, pool_.gone, pool_.frame, pool_.leader};
        const size_t pick = Below(std::size(fixed) + 4);
        if (pick < std::size(fixed) || pool_.hostile.empty())
            return fixed[pick % std::size(fixed)];
        return pool_.hostile[Below(pool_.hostile.size())];
    }

    std::string Content(Shape shape, xcb_window_t self, size_t words)
    {
        std::string bytes;
        switch (shape) {
        case Shape::ClassText: {
            const std::vector<std::string> texts = NearClassTexts();
            return texts[Below(texts.size())];
        }
        case Shape::StateWords: {
            const uint32_t states[] = {0, 1, 2, 3, 5, 0xFFFFFFFF};
            for (size_t i = 0; i < words; ++i)
                AddWord(bytes, states[Below(std::size(states))]);
            return bytes;
        }
        case Shape::AtomList: {
            const xcb_atom_t atoms[] = {Atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                        Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), Atom("_NET_WM_STATE_HIDDEN"),
                                        0, 0xFFFFFFFF, 0x12345};
            for (size_t i = 0; i < words; ++i)
                AddWord(bytes, atoms[Below(std::size(atoms))]);
            return bytes;
        }
        case Shape::Hints:
            for (size_t i = 0; i < 9; ++i)
                AddWord(bytes, static_cast<uint32_t>(random_()));
            return bytes;
        case Shape::OneWindow:
            AddWord(bytes, AnyWindow(self));
            return bytes;
        case Shape::WindowList:
            for (size_t i = 0; i < words; ++i)
                AddWord(bytes, AnyWindow(self));
            return bytes;
        }
        return bytes;
    }

    std::string Filled(Shape shape, xcb_window_t self, size_t size)
    {
        if (shape == Shape::ClassText)
            return std::string(size, 'E');   // no terminator anywhere
        std::string bytes;
        bytes.reserve(size);
        while (bytes.size() < size)
            bytes += Content(shape, self, 64);
        bytes.resize(size / 4 * 4);
        return bytes;
    }

    xcb_connection_t* c_;
    std::mt19937 random_;
    const WindowPool& pool_;
};

// A client that writes what it likes on its own windows and on the root.
class HostileClient {
public:
    explicit HostileClient(const std::string& display)
    {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        connection_ = c;
    }
    ~HostileClient()
    {
        if (connection_ != nullptr)
            xcb_disconnect(connection_);   // the server destroys its windows
    }
    bool ok() const { return connection_ != nullptr; }
    xcb_connection_t* connection() const { return connection_; }

    xcb_window_t CreateWindow(xcb_window_t parent, uint16_t windowClass, bool fMapped)
    {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, windowClass == XCB_WINDOW_CLASS_INPUT_ONLY ? 0 : XCB_COPY_FROM_PARENT,
                          window, parent, 10, 10, 50, 50, 0, windowClass, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (fMapped)
            xcb_map_window(connection_, window);
        return window;
    }

    void Put(xcb_window_t window, xcb_atom_t property, const PropertyValue& value)
    {
        const uint32_t units = static_cast<uint32_t>(value.bytes.size() / (value.format / 8));
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, value.type, value.format,
                            units, value.bytes.data());
    }

    void Delete(xcb_window_t window, xcb_atom_t property)
    {
        xcb_delete_property(connection_, window, property);
    }

    void Sync()
    {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_ = nullptr;
};

// One run and what it may touch.
struct Expectation {
    int status;
    std::string out;
    xcb_window_t target;   // only windows of this window's client may change or be named
};

// Every client's ids share the resource mask; the bits above it tell the clients apart.
bool SameClient(xcb_connection_t* c, xcb_window_t a, xcb_window_t b)
{
    const uint32_t mask = xcb_get_setup(c)->resource_id_mask;
    return (a & ~mask) == (b & ~mask);
}

std::string Describe(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

// Checks one run against what it may do, and that nothing else changed.
void ExpectRun(EventWatcher& watcher, xcb_connection_t* c, const std::string& display, const char* program,
               const std::vector<std::string>& arguments, const Expectation& expected, std::string* log)
{
    watcher.TakeEvents();
    const RunResult run = RunProgram(program, arguments, display.c_str(), milliseconds(10000));
    SCOPED_TRACE(Describe(arguments));
    ExpectRunWithin(run, expected.status, expected.out, kBudget);
    for (const WatchedEvent& event : watcher.TakeEvents()) {
        if (event.type == XCB_PROPERTY_NOTIFY) {
            EXPECT_TRUE(SameClient(c, event.window, expected.target))
                << "property " << event.atom << " of window " << event.window << " changed";
        } else if (event.fSynthetic) {
            EXPECT_TRUE(SameClient(c, event.window, expected.target))
                << "event " << int{event.type} << " sent about window " << event.window;
        }
    }
    *log += "  " + Describe(arguments) + ": " + std::to_string(run.status) + " in " +
            std::to_string(run.elapsed.count()) + " ms\n";
}

class X11Hostile : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.ok()) << server_.error();
        ASSERT_TRUE(owner_.ok());
        ASSERT_TRUE(watcher_.ok());
        leader_ = owner_.CreateLeader("Emacs");
        frame_ = owner_.CreateFrame("Emacs", leader_);
        ASSERT_TRUE(owner_.WaitForMapped(frame_, true));
        gone_ = owner_.CreateFrame("Other");
        owner_.Destroy(gone_);
        watcher_.Watch(frame_, XCB_EVENT_MASK_PROPERTY_CHANGE);
        watcher_.Watch(leader_, XCB_EVENT_MASK_PROPERTY_CHANGE);
    }

    // Gives every hostile window and the root malformed values, as the seed says.
    void Populate(HostileClient& hostile, unsigned seed, std::string* log)
    {
        WindowPool pool = {owner_.root(), frame_, leader_, gone_, {}};
        for (int i = 0; i < kHostileWindows; ++i) {
            const uint16_t windowClass = i % 5 == 4 ? XCB_WINDOW_CLASS_INPUT_ONLY : XCB_WINDOW_CLASS_INPUT_OUTPUT;
            const xcb_window_t window = hostile.CreateWindow(owner_.root(), windowClass, i % 3 != 0);
            pool.hostile.push_back(window);
            // Some with a child, as a frame would have.
            if (i % 4 == 0)
                pool.hostile.push_back(hostile.CreateWindow(window, XCB_WINDOW_CLASS_INPUT_OUTPUT, true));
        }
        ValueMaker maker(hostile.connection(), seed, pool);
        // The large values cost the server memory: a few per round.
        int large = 0;
        for (const xcb_window_t window : pool.hostile) {
            watcher_.Watch(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
            for (const PropertyRead& property : kWindowProperties) {
                if (maker.Below(3) == 0)
                    continue;
                Flaw flaw = maker.AnyFlaw();
                if ((flaw == Flaw::Huge || flaw == Flaw::Many) && ++large > 4)
                    flaw = Flaw::WellFormedNonsense;
                hostile.Put(window, maker.Atom(property.name), maker.Make(property, flaw, window));
            }
        }
        // Each seed gives the root's properties a different flaw, so that the seeds
        // together try every one.
        for (size_t i = 0; i < std::size(kRootProperties); ++i) {
            const PropertyRead& property = kRootProperties[i];
            const Flaw flaw = static_cast<Flaw>((seed + i) % static_cast<unsigned>(Flaw::Count));
            hostile.Put(owner_.root(), maker.Atom(property.name), maker.Make(property, flaw, owner_.root()));
            *log += std::string("  root ") + property.name + ": " + kFlawNames[static_cast<int>(flaw)] + "\n";
        }
        hostile.Sync();
        hostile_ = pool.hostile;
        words_.clear();
        const char* const words[] = {"max", "min", "hide", "restore", "shownoactivate", "showna", "x"};
        for (int i = 0; i < 6; ++i)
            words_.push_back(words[maker.Below(std::size(words))]);
    }

    void ClearRoot(HostileClient& hostile)
    {
        for (const PropertyRead& property : kRootProperties)
            hostile.Delete(owner_.root(), InternAtom(hostile.connection(), property.name));
        hostile.Sync();
    }

    // The lookup still finds the real window, and the show requests reach it; named
    // hostile windows are acted on, and only they.
    void RunRound(unsigned seed)
    {
        std::string log = "seed " + std::to_string(seed) + "\n";
        SCOPED_TRACE("seed " + std::to_string(seed) + " (VORDELAN_HOSTILE_SEED=" + std::to_string(seed) +
                     " repeats it)");
        HostileClient hostile(server_.display());
        ASSERT_TRUE(hostile.ok());
        Populate(hostile, seed, &log);
        RunAgainstTheFrame(&log);
        for (size_t i = 0; i < words_.size(); ++i) {
            const xcb_window_t target = hostile_[(seed * 7 + i * 11) % hostile_.size()];
            Expect({Handle(target), "show", words_[i]}, {0, "", target}, &log);
        }
        ClearRoot(hostile);
        std::printf("%s", log.c_str());
    }

    void WatchTheRootsChildren()
    {
        xcb_connection_t* c = owner_.connection();
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, owner_.root()), nullptr);
        if (tree == nullptr)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            watcher_.Watch(children[i], XCB_EVENT_MASK_PROPERTY_CHANGE);
        std::free(tree);
    }

    void Expect(const std::vector<std::string>& arguments, const Expectation& expected, std::string* log)
    {
        ExpectRun(watcher_, owner_.connection(), server_.display(), VORDELAN_PROGRAM, arguments, expected, log);
    }

    // One call of the layer's ShowWindowAsync, without the restore the command sends first.
    void ExpectCall(xcb_window_t window, int nCmdShow, std::string* log)
    {
        ExpectRun(watcher_, owner_.connection(), server_.display(), SHOW_WINDOW_CALL,
                  {std::to_string(window), std::to_string(nCmdShow)}, {0, "", window}, log);
    }

    // Without a window manager, hide and the show words act by unmapping and mapping.
    void RunAgainstTheFrame(std::string* log)
    {
        Expect({"/d", "show", "x"}, {0, DebugReport(frame_, "x"), frame_}, log);
        Expect({"show", "hide"}, {0, "", frame_}, log);
        EXPECT_TRUE(owner_.WaitForMapped(frame_, false)) << "the Emacs window was not hidden";
        // The maps that ask for no focus write the user time.
        for (const int nCmdShow : {SW_SHOWNOACTIVATE, SW_SHOWMINNOACTIVE}) {
            ExpectCall(frame_, nCmdShow, log);
            EXPECT_TRUE(owner_.WaitForMapped(frame_, true)) << "the Emacs window was not shown";
            Expect({"show", "hide"}, {0, "", frame_}, log);
            EXPECT_TRUE(owner_.WaitForMapped(frame_, false)) << "the Emacs window was not hidden";
        }
        Expect({"show", "restore"}, {0, "", frame_}, log);
        EXPECT_TRUE(owner_.WaitForMapped(frame_, true)) << "the Emacs window was not shown";
    }

    XServer server_{"none"};
    TestClient owner_{server_.display()};
    EventWatcher watcher_{server_.display()};
    xcb_window_t frame_ = XCB_WINDOW_NONE;
    xcb_window_t leader_ = XCB_WINDOW_NONE;
    xcb_window_t gone_ = XCB_WINDOW_NONE;
    std::vector<xcb_window_t> hostile_;
    std::vector<std::string> words_;
};

TEST_F(X11Hostile, SeededValuesOnManyWindowsAndTheRoot)
{
    if (const char* chosen = std::getenv("VORDELAN_HOSTILE_SEED")) {
        RunRound(static_cast<unsigned>(std::strtoul(chosen, nullptr, 10)));
        return;
    }
    for (unsigned seed = 1; seed <= kSeeds && !HasFatalFailure(); ++seed)
        RunRound(seed);
}

// Values that name other windows, each set up on its own.
struct PointingCase {
    const char* name;
    // Sets the values, with the hostile client's windows and the real frame at hand.
    std::function<void(HostileClient&, xcb_window_t frame, xcb_window_t root)> arrange;
};

xcb_atom_t Interned(HostileClient& hostile, const char* name)
{
    return InternAtom(hostile.connection(), name);
}

void PutWindow(HostileClient& hostile, xcb_window_t window, const char* property, xcb_window_t value)
{
    std::string bytes(reinterpret_cast<const char*>(&value), 4);
    hostile.Put(window, Interned(hostile, property), {XCB_ATOM_WINDOW, 32, bytes});
}

void PutEmacsClass(HostileClient& hostile, xcb_window_t window)
{
    hostile.Put(window, XCB_ATOM_WM_CLASS, {XCB_ATOM_STRING, 8, std::string("emacs\0Emacs\0", 12)});
}

// The frame is the owner's; these values name windows of the hostile client, the
// root, or none, and each must be passed over or used only within the frame's client.
const PointingCase kPointingCases[] = {
    {"user time window of another client",
     [](HostileClient& hostile, xcb_window_t frame, xcb_window_t root) {
         PutWindow(hostile, frame, "_NET_WM_USER_TIME_WINDOW",
                   hostile.CreateWindow(root, XCB_WINDOW_CLASS_INPUT_OUTPUT, false));
     }},
    {"user time window of another client, typed CARDINAL",
     [](HostileClient& hostile, xcb_window_t frame, xcb_window_t root) {
         const xcb_window_t foreign = hostile.CreateWindow(root, XCB_WINDOW_CLASS_INPUT_OUTPUT, false);
         hostile.Put(frame, Interned(hostile, "_NET_WM_USER_TIME_WINDOW"),
                     {XCB_ATOM_CARDINAL, 32, std::string(reinterpret_cast<const char*>(&foreign), 4)});
     }},
    {"user time window is the root",
     [](HostileClient& hostile, xcb_window_t frame, xcb_window_t root) {
         PutWindow(hostile, frame, "_NET_WM_USER_TIME_WINDOW", root);
     }},
    {"user time window is gone",
     [](HostileClient& hostile, xcb_window_t frame, xcb_window_t root) {
         const xcb_window_t gone = hostile.CreateWindow(root, XCB_WINDOW_CLASS_INPUT_OUTPUT, false);
         xcb_destroy_window(hostile.connection(), gone);
         PutWindow(hostile, frame, "_NET_WM_USER_TIME_WINDOW", gone);
     }},
    {"the root poses as a managed Emacs window at the top of the list",
     [](HostileClient& hostile, xcb_window_t frame, xcb_window_t root) {
         PutEmacsClass(hostile, root);
         const uint32_t normal[] = {1, 0};
         hostile.Put(root, Interned(hostile, "WM_STATE"),
                     {Interned(hostile, "WM_STATE"), 32, std::string(reinterpret_cast<const char*>(normal), 8)});
         const xcb_window_t stack[] = {frame, root};
         hostile.Put(root, Interned(hostile, "_NET_CLIENT_LIST_STACKING"),
                     {XCB_ATOM_WINDOW, 32, std::string(reinterpret_cast<const char*>(stack), 8)});
     }},
    {"another client's Emacs-class window names the frame as its leader",
     [](HostileClient& hostile, xcb_window_t frame, xcb_window_t root) {
         const xcb_window_t follower = hostile.CreateWindow(root, XCB_WINDOW_CLASS_INPUT_ONLY, false);
         PutEmacsClass(hostile, follower);
         PutWindow(hostile, follower, "WM_CLIENT_LEADER", frame);
     }},
    {"leaders in a cycle through another client",
     [](HostileClient& hostile, xcb_window_t frame, xcb_window_t root) {
         const xcb_window_t first = hostile.CreateWindow(root, XCB_WINDOW_CLASS_INPUT_ONLY, false);
         const xcb_window_t second = hostile.CreateWindow(root, XCB_WINDOW_CLASS_INPUT_OUTPUT, false);
         PutEmacsClass(hostile, first);
         PutEmacsClass(hostile, second);
         PutWindow(hostile, first, "WM_CLIENT_LEADER", second);
         PutWindow(hostile, second, "WM_CLIENT_LEADER", frame);
         PutWindow(hostile, frame, "WM_CLIENT_LEADER", first);
     }},
    {"a client list of a million entries, the frame not among them",
     [](HostileClient& hostile, xcb_window_t, xcb_window_t root) {
         std::string bytes;
         for (uint32_t i = 0; i < 1000000; ++i) {
             const uint32_t id = 0x7F000000u + i;
             bytes.append(reinterpret_cast<const char*>(&id), 4);
         }
         hostile.Put(root, Interned(hostile, "_NET_CLIENT_LIST_STACKING"), {XCB_ATOM_WINDOW, 32, bytes});
     }},
};

TEST_F(X11Hostile, ValuesThatNameOtherWindows)
{
    for (const PointingCase& c : kPointingCases) {
        SCOPED_TRACE(c.name);
        std::string log = std::string(c.name) + "\n";
        {
            HostileClient hostile(server_.display());
            ASSERT_TRUE(hostile.ok());
            c.arrange(hostile, frame_, owner_.root());
            hostile.Sync();
            WatchTheRootsChildren();
            RunAgainstTheFrame(&log);
            ClearRoot(hostile);
        }
        // The frame's own properties go back to what its owner set.
        for (const char* property : {"_NET_WM_USER_TIME_WINDOW", "WM_CLIENT_LEADER"})
            xcb_delete_property(owner_.connection(), frame_, InternAtom(owner_.connection(), property));
        xcb_change_property(owner_.connection(), XCB_PROP_MODE_REPLACE, frame_,
                            InternAtom(owner_.connection(), "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 32, 1, &leader_);
        xcb_flush(owner_.connection());
        std::printf("%s", log.c_str());
    }
}

TEST_F(X11Hostile, UserTimeGoesToTheClientsOwnUserTimeWindow)
{
    // As GTK does it: the frame names a window of its own client for its user time.
    xcb_connection_t* c = owner_.connection();
    const xcb_atom_t userTime = InternAtom(c, "_NET_WM_USER_TIME");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, frame_, InternAtom(c, "_NET_WM_USER_TIME_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &leader_);
    xcb_flush(c);
    std::string log;
    RunAgainstTheFrame(&log);
    xcb_get_property_reply_t* written = xcb_get_property_reply(
        c, xcb_get_property(c, 0, leader_, userTime, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(xcb_get_property_value_length(written), 4) << "no user time on the user time window";
    std::free(written);
    xcb_delete_property(c, frame_, InternAtom(c, "_NET_WM_USER_TIME_WINDOW"));
    xcb_flush(c);
}


// Windows that change while the lookup reads them: another client rewrites their
// WM_CLASS (to the class looked for, to other classes, to malformed values) and
// destroys and makes them again, as fast as it can. None of them can be shown
// (they are InputOnly), so every run must still find the real frame.
TEST(X11HostileChurn, WindowsThatChangeWhileTheLookupRuns)
{
    XServer server("none");
    ASSERT_TRUE(server.ok()) << server.error();
    TestClient owner(server.display());
    ASSERT_TRUE(owner.ok());
    const xcb_window_t frame = owner.CreateFrame("Emacs", owner.CreateLeader("Emacs"));
    ASSERT_TRUE(owner.WaitForMapped(frame, true));

    std::atomic<bool> fStop{false};
    std::thread churn([&] {
        TestClient changer(server.display());
        const std::string classes[] = {std::string("emacs\0Emacs\0", 12), std::string("emacs\0EMACS\0", 12),
                                       std::string("xterm\0XTerm\0", 12), std::string("Emacs", 5),
                                       std::string(5000, 'E'), std::string()};
        std::vector<xcb_window_t> windows;
        for (unsigned round = 0; !fStop; ++round) {
            if (windows.size() >= 200) {
                for (size_t i = round % 2; i < windows.size(); i += 2)
                    changer.Destroy(windows[i]);
                windows.clear();
            }
            windows.push_back(changer.CreateLeader("Emacs"));
            for (size_t i = 0; i < windows.size(); ++i)
                changer.SetRawClass(windows[i], classes[(round + i) % std::size(classes)]);
            xcb_flush(changer.connection());
        }
    });
    std::string log;
    for (int run = 0; run < 40; ++run) {
        const RunResult lookup = RunVordelan({"/d", "show", "x"}, server.display().c_str(), milliseconds(10000));
        SCOPED_TRACE("run " + std::to_string(run));
        ExpectRunWithin(lookup, 0, DebugReport(frame, "x"), kBudget);
        log += std::to_string(lookup.elapsed.count()) + " ";
    }
    fStop = true;
    churn.join();
    std::printf("  lookups among changing windows, ms: %s\n", log.c_str());
}


// ---------------------------------------------------------------------------
// Servers that refuse the connection, whatever reason they give: a peer on a TCP
// port of the loopback that speaks the connection setup alone. libxcb writes a
// refusal's reason to standard error as it comes; the program must keep it from
// there.

enum class SetupAnswer { Failed = 0, Authenticate = 2 };

// The bytes of a setup answer, in the byte order the client asked for.
class SetupBytes {
public:
    explicit SetupBytes(bool fBigEndian) : fBigEndian_(fBigEndian) {}
    void Byte(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void Card16(uint16_t value)
    {
        Byte(static_cast<uint8_t>(fBigEndian_ ? value >> 8 : value));
        Byte(static_cast<uint8_t>(fBigEndian_ ? value : value >> 8));
    }
    void Card32(uint32_t value)
    {
        Card16(static_cast<uint16_t>(fBigEndian_ ? value >> 16 : value));
        Card16(static_cast<uint16_t>(fBigEndian_ ? value : value >> 16));
    }
    void Padded(const std::string& text)
    {
        bytes_ += text;
        bytes_.append((4 - text.size() % 4) % 4, '\0');
    }
    const std::string& bytes() const { return bytes_; }

private:
    bool fBigEndian_;
    std::string bytes_;
};

uint16_t Units(size_t size)
{
    return static_cast<uint16_t>((size + 3) / 4);
}

std::string SetupAnswerBytes(SetupAnswer answer, const std::string& reason, bool fBigEndian)
{
    SetupBytes setup(fBigEndian);
    setup.Byte(static_cast<uint8_t>(answer));
    switch (answer) {
    case SetupAnswer::Failed:
        // The reason's length is one byte: at most 255.
        setup.Byte(static_cast<uint8_t>(reason.size()));
        setup.Card16(11);
        setup.Card16(0);
        setup.Card16(Units(reason.size()));
        setup.Padded(reason);
        break;
    case SetupAnswer::Authenticate:
        for (int i = 0; i < 5; ++i)
            setup.Byte(0);
        setup.Card16(Units(reason.size()));
        setup.Padded(reason);
        break;
    }
    return setup.bytes();
}

// Listens on 127.0.0.1:6000+N and gives every connection the same answer, as
// soon as its setup request came in.
class FakeXServer {
public:
    FakeXServer(SetupAnswer answer, std::string reason) : answer_(answer), reason_(std::move(reason))
    {
        for (int number = 100; number < 1000 && listener_ < 0; ++number)
            Listen(number);
        if (listener_ >= 0)
            thread_ = std::thread([this] { Serve(); });
    }
    ~FakeXServer()
    {
        fStop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (const int fd : clients_)
            close(fd);
        if (listener_ >= 0)
            close(listener_);
    }
    bool ok() const { return listener_ >= 0; }
    const std::string& display() const { return display_; }

private:
    void Listen(int number)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
            close(fd);
            return;
        }
        listener_ = fd;
        display_ = "127.0.0.1:" + std::to_string(number);
    }

    // Reads exactly `size` bytes, unless the test ends first.
    bool ReadAll(int fd, std::string* bytes, size_t size)
    {
        while (bytes->size() < size && !fStop_) {
            pollfd readable = {fd, POLLIN, 0};
            if (poll(&readable, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(fd, buffer, std::min(sizeof buffer, size - bytes->size()));
            if (got <= 0)
                return false;
            bytes->append(buffer, static_cast<size_t>(got));
        }
        return bytes->size() == size;
    }

    void Answer(int fd)
    {
        // The request: byte order, pad, version, the lengths of the authorization's
        // name and data, pad; then the name and the data, each padded.
        std::string request;
        if (!ReadAll(fd, &request, 12))
            return;
        const bool fBigEndian = request[0] == 'B';
        const auto card16 = [&](size_t at) {
            const auto hi = static_cast<uint8_t>(request[fBigEndian ? at : at + 1]);
            const auto lo = static_cast<uint8_t>(request[fBigEndian ? at + 1 : at]);
            return size_t{hi} << 8 | size_t{lo};
        };
        const size_t rest = size_t{4} * Units(card16(6)) + size_t{4} * Units(card16(8));
        if (!ReadAll(fd, &request, 12 + rest))
            return;
        const std::string answer = SetupAnswerBytes(answer_, reason_, fBigEndian);
        size_t written = 0;
        while (written < answer.size()) {
            const ssize_t put = send(fd, answer.data() + written, answer.size() - written, MSG_NOSIGNAL);
            if (put <= 0)
                return;
            written += static_cast<size_t>(put);
        }
    }

    void Serve()
    {
        while (!fStop_) {
            pollfd incoming = {listener_, POLLIN, 0};
            if (poll(&incoming, 1, 50) <= 0)
                continue;
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Kept open until the test ends: the client is the one to close.
            clients_.push_back(fd);
            Answer(fd);
        }
    }

    SetupAnswer answer_;
    std::string reason_;
    int listener_ = -1;
    std::string display_;
    std::thread thread_;
    std::atomic<bool> fStop_{false};
    std::vector<int> clients_;
};

// A reason as a hostile server might write it: escape sequences that would set
// the terminal's title, clear it, recolour it and move the cursor.
std::string EscapeSequences(size_t size)
{
    const std::string pattern = "\x1b]0;owned\x07\x1b[2J\x1b[31;1m\x1b[H\r\x08\x1b" "c";
    std::string text;
    while (text.size() < size)
        text += pattern;
    text.resize(size);
    return text;
}

const char kNoAuthorization[] = "Authorization required, but no authorization protocol specified\n";

struct RefusalCase {
    const char* name;
    SetupAnswer answer;
    std::string reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

const RefusalCase kRefusalCases[] = {
    {"FailedPlainText", SetupAnswer::Failed, kNoAuthorization},
    {"FailedEscapeSequences", SetupAnswer::Failed, EscapeSequences(255)},
    {"AuthenticatePlainText", SetupAnswer::Authenticate, "Give me a cookie\n"},
    {"AuthenticateEscapeSequences", SetupAnswer::Authenticate, EscapeSequences(4000)},
    {"Authenticate64KiB", SetupAnswer::Authenticate, std::string(64 * 1024, 'A')},
    {"AuthenticateLongest", SetupAnswer::Authenticate, EscapeSequences(0xFFFF * 4)},
};

// What each run gives when no server lets it in: the lookup finds nothing, and a
// named handle is trusted as it stands.
void ExpectRunsWithoutAServer(const std::string& display)
{
    const std::vector<std::string> kLookups[] = {{"show", "max"}, {"/d", "show", "x"}};
    for (const std::vector<std::string>& arguments : kLookups) {
        SCOPED_TRACE(Describe(arguments));
        ExpectRunWithin(RunVordelan(arguments, display.c_str()), 2, kNoWindow, kBudget);
    }
    const std::vector<std::string> named = {Handle(0x400001), "show", "max"};
    SCOPED_TRACE(Describe(named));
    ExpectRunWithin(RunVordelan(named, display.c_str()), 0, "", kBudget);
}

class RefusingServer : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusingServer, ReasonNeverReachesStandardError)
{
    const RefusalCase& c = GetParam();
    FakeXServer server(c.answer, c.reason);
    ASSERT_TRUE(server.ok()) << "no free port for a fake server";
    ExpectRunsWithoutAServer(server.display());
}

INSTANTIATE_TEST_SUITE_P(Setup, RefusingServer, testing::ValuesIn(kRefusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

// A real server that asks for an authorization (-auth), and a client without one:
// no XAUTHORITY, and a home without an .Xauthority, as a hotkey daemon, sudo or a
// service runs it.
TEST(RefusingXvfb, ClientWithoutAuthorization)
{
    char folder[] = "/tmp/vordelan-auth-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // One MIT-MAGIC-COOKIE-1 entry for any address and display (family FamilyWild).
    const std::string name = "MIT-MAGIC-COOKIE-1";
    std::string entry = "\xff\xff";
    entry += std::string("\0\0\0\0", 4);
    entry += std::string("\0", 1) + static_cast<char>(name.size()) + name;
    entry += std::string("\0\x10", 2) + std::string(16, '\x5a');
    const std::string authFile = std::string(folder) + "/auth";
    ASSERT_TRUE(WriteFile(authFile, entry, 0600));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ChildProcess xvfb({"Xvfb", "-displayfd", "3", "-auth", authFile, "-screen", "0", "640x480x24", "-nolisten",
                       "tcp"},
                      EnvironmentWith(nullptr, {}), Streams::Discarded, fds[1]);
    close(fds[1]);
    const std::string number = ReadLine(fds[0], milliseconds(10000));
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";

    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const char* inherited = std::getenv("XAUTHORITY");
    const std::string savedAuthority = inherited != nullptr ? inherited : "";
    unsetenv("XAUTHORITY");
    setenv("HOME", folder, 1);
    ExpectRunsWithoutAServer(":" + number);
    setenv("HOME", savedHome.c_str(), 1);
    if (inherited != nullptr)
        setenv("XAUTHORITY", savedAuthority.c_str(), 1);
    xvfb.Stop();
    std::remove(authFile.c_str());
    rmdir(folder);
}

} // namespace
