#include "SwayTree.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

// The reply is read in one pass that checks the whole grammar and keeps only
// the members a container needs, so that its memory follows the windows, not
// the reply's size.

namespace {

// Another process writes the reply: nesting deeper than this is not a layout.
constexpr int kMaxDepth = 200;
// How much of the reply is read between two looks at the clock.
constexpr std::size_t kClockStride = 1u << 16;
// sway keeps the scratchpad as a hidden workspace of this name.
constexpr std::string_view kScratchpadName = "__i3_scratch";

// The members of a layout node that the reader keeps, one bit each, so that
// one read twice can be told.
enum Member : unsigned {
    kId = 1u << 0,
    kType = 1u << 1,
    kName = 1u << 2,
    kAppId = 1u << 3,
    kShell = 1u << 4,
    kWindowProperties = 1u << 5,
    kNodes = 1u << 6,
    kFloatingNodes = 1u << 7,
    kOther = 0,
};

struct MemberName {
    std::string_view name;
    Member member;
};
const MemberName kMembers[] = {
    {"id", kId},       {"type", kType},   {"name", kName},
    {"app_id", kAppId}, {"shell", kShell}, {"window_properties", kWindowProperties},
    {"nodes", kNodes}, {"floating_nodes", kFloatingNodes},
};

Member MemberNamed(std::string_view name)
{
    for (const MemberName& entry : kMembers) {
        if (entry.name == name)
            return entry.member;
    }
    return kOther;
}

// What a layout node says about itself, as far as a container needs it.
struct NodeFacts {
    std::int64_t id = 0;      // 0: none, or not an integer in range
    std::string type;
    std::string name;
    std::string appId;
    std::string xClass;
    std::string shell;
    bool fAppId = false;      // app_id is a string
    bool fXClass = false;     // window_properties.class is a string
    unsigned seen = 0;
};

// An id as sway writes one: digits only, no sign, fraction or exponent, from
// 1 to INT64_MAX; 0 for anything else.
std::int64_t ContainerId(std::string_view spelling)
{
    std::int64_t value = 0;
    for (const char c : spelling) {
        if (c < '0' || c > '9')
            return 0;
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::string& text, std::uint32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The one-character escapes and what they stand for.
struct Escape {
    char letter;
    char value;
};
const Escape kEscapes[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                           {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'}};

class TreeReader {
public:
    TreeReader(std::string_view json, std::chrono::steady_clock::time_point deadline,
               std::vector<SwayContainer>& containers)
        : m_at(json.data()), m_end(json.data() + json.size()), m_nextClock(m_at), m_deadline(deadline),
          m_containers(containers)
    {
    }

    bool ReadDocument()
    {
        SkipSpace();
        if (!(Peek('{') ? ReadNode(0, false) : ReadValue(0)))
            return false;
        SkipSpace();
        return m_at == m_end;
    }

private:
    const char* m_at;
    const char* m_end;
    const char* m_nextClock;
    std::chrono::steady_clock::time_point m_deadline;
    std::vector<SwayContainer>& m_containers;

    bool Peek(char c) const { return m_at < m_end && *m_at == c; }

    void SkipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool Take(char c)
    {
        SkipSpace();
        if (!Peek(c))
            return false;
        ++m_at;
        return true;
    }

    // False once the run's time is spent; the clock is read only now and then.
    bool InTime()
    {
        if (m_at < m_nextClock)
            return true;
        m_nextClock = m_at + kClockStride;
        return std::chrono::steady_clock::now() < m_deadline;
    }

    bool TakeWord(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    bool TakeDigits()
    {
        const char* start = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        return m_at > start;
    }

    // number = [ minus ] int [ frac ] [ exp ]
    bool ReadNumber(std::string_view& spelling)
    {
        const char* start = m_at;
        if (Peek('-'))
            ++m_at;
        if (Peek('0'))
            ++m_at;
        else if (!TakeDigits())
            return false;
        if (Peek('.')) {
            ++m_at;
            if (!TakeDigits())
                return false;
        }
        if (Peek('e') || Peek('E')) {
            ++m_at;
            if (Peek('+') || Peek('-'))
                ++m_at;
            if (!TakeDigits())
                return false;
        }
        spelling = std::string_view(start, static_cast<std::size_t>(m_at - start));
        return true;
    }

    bool ReadHex4(std::uint32_t& code)
    {
        if (m_end - m_at < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(*m_at++);
            if (digit < 0)
                return false;
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // After the 'u': a character, or a surrogate pair; a lone surrogate is no
    // character and nothing the compositor could name a window with.
    bool ReadUnicodeEscape(std::string* text)
    {
        std::uint32_t code = 0;
        if (!ReadHex4(code) || (code >= 0xDC00 && code <= 0xDFFF))
            return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!TakeWord("\\u") || !ReadHex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (text != nullptr)
            AppendUtf8(*text, code);
        return true;
    }

    bool ReadEscape(std::string* text)
    {
        if (m_at >= m_end)
            return false;
        const char letter = *m_at++;
        if (letter == 'u')
            return ReadUnicodeEscape(text);
        for (const Escape& escape : kEscapes) {
            if (escape.letter != letter)
                continue;
            if (text != nullptr)
                *text += escape.value;
            return true;
        }
        return false;
    }

    // One character of two to four bytes, well-formed UTF-8 (RFC 3629): no
    // overlong form, no surrogate, nothing above U+10FFFF.
    bool ReadMultibyte(std::string* text)
    {
        const auto lead = static_cast<unsigned char>(*m_at);
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (m_end - m_at < length)
            return false;
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(m_at[i]);
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
                return false;
        }
        if (text != nullptr)
            text->append(m_at, static_cast<std::size_t>(length));
        m_at += length;
        return true;
    }

    // A string, kept in `text` unless that is null.
    bool ReadString(std::string* text)
    {
        if (!Take('"'))
            return false;
        while (m_at < m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                ++m_at;
                if (!ReadEscape(text))
                    return false;
            } else if (c >= 0x80) {
                if (!ReadMultibyte(text))
                    return false;
            } else {
                if (text != nullptr)
                    *text += static_cast<char>(c);
                ++m_at;
            }
        }
        return false;
    }

    // Any value, checked and passed over.
    bool ReadValue(int depth)
    {
        if (depth > kMaxDepth || !InTime())
            return false;
        SkipSpace();
        if (m_at >= m_end)
            return false;
        switch (*m_at) {
        case '{':
            return ReadObjectOf(depth, [this](std::string_view, int memberDepth) { return ReadValue(memberDepth); });
        case '[':
            return ReadArrayOf(depth, [this](int elementDepth) { return ReadValue(elementDepth); });
        case '"':
            return ReadString(nullptr);
        case 't':
            return TakeWord("true");
        case 'f':
            return TakeWord("false");
        case 'n':
            return TakeWord("null");
        default: {
            std::string_view ignored;
            return ReadNumber(ignored);
        }
        }
    }

    // An object whose members' values `readMember(name, depth)` reads.
    template <typename ReadMember>
    bool ReadObjectOf(int depth, ReadMember readMember)
    {
        if (!Take('{'))
            return false;
        if (Take('}'))
            return true;
        std::string name;
        do {
            name.clear();
            if (!ReadString(&name) || !Take(':') || !readMember(std::string_view(name), depth + 1))
                return false;
        } while (Take(','));
        return Take('}');
    }

    template <typename ReadElement>
    bool ReadArrayOf(int depth, ReadElement readElement)
    {
        if (!Take('['))
            return false;
        if (Take(']'))
            return true;
        do {
            if (!readElement(depth + 1))
                return false;
        } while (Take(','));
        return Take(']');
    }

    // A string member kept in `text`, any other value passed over.
    bool ReadStringOrValue(int depth, std::string& text, bool& fString)
    {
        SkipSpace();
        fString = Peek('"');
        return fString ? ReadString(&text) : ReadValue(depth);
    }

    bool ReadId(int depth, std::int64_t& id)
    {
        SkipSpace();
        if (m_at >= m_end || !(*m_at == '-' || (*m_at >= '0' && *m_at <= '9')))
            return ReadValue(depth);
        std::string_view spelling;
        if (!ReadNumber(spelling))
            return false;
        id = ContainerId(spelling);
        return true;
    }

    bool ReadWindowProperties(int depth, NodeFacts& facts)
    {
        SkipSpace();
        if (!Peek('{'))
            return ReadValue(depth);
        if (depth > kMaxDepth)
            return false;
        bool fSeenClass = false;
        return ReadObjectOf(depth, [&](std::string_view name, int memberDepth) {
            if (name != "class")
                return ReadValue(memberDepth);
            if (fSeenClass)
                return false;
            fSeenClass = true;
            return ReadStringOrValue(memberDepth, facts.xClass, facts.fXClass);
        });
    }

    // A list of child nodes; what is not an object in it is passed over.
    bool ReadChildren(int depth, bool fInScratchpad)
    {
        SkipSpace();
        if (!Peek('['))
            return ReadValue(depth);
        if (depth > kMaxDepth)
            return false;
        return ReadArrayOf(depth, [&](int elementDepth) {
            SkipSpace();
            return Peek('{') ? ReadNode(elementDepth, fInScratchpad) : ReadValue(elementDepth);
        });
    }

    bool ReadNodeMember(std::string_view name, int depth, NodeFacts& facts, bool fInScratchpad)
    {
        const Member member = MemberNamed(name);
        if ((facts.seen & member) != 0)
            return false;
        facts.seen |= member;
        bool fString = false;
        switch (member) {
        case kId:
            return ReadId(depth, facts.id);
        case kType:
            return ReadStringOrValue(depth, facts.type, fString);
        case kName:
            return ReadStringOrValue(depth, facts.name, fString);
        case kAppId:
            return ReadStringOrValue(depth, facts.appId, facts.fAppId);
        case kShell:
            return ReadStringOrValue(depth, facts.shell, fString);
        case kWindowProperties:
            return ReadWindowProperties(depth, facts);
        case kNodes:
        case kFloatingNodes:
            return ReadChildren(depth, fInScratchpad);
        case kOther:
            break;
        }
        return ReadValue(depth);
    }

    // A node of the layout; its own container goes after its children's. Its
    // place in the scratchpad is known only once its name and type are read,
    // which may come after its children.
    bool ReadNode(int depth, bool fInScratchpad)
    {
        if (depth > kMaxDepth || !InTime())
            return false;
        const std::size_t firstChild = m_containers.size();
        NodeFacts facts;
        if (!ReadObjectOf(depth, [&](std::string_view name, int memberDepth) {
                return ReadNodeMember(name, memberDepth, facts, fInScratchpad);
            }))
            return false;
        if (facts.type == "workspace" && facts.name == kScratchpadName) {
            for (std::size_t i = firstChild; i < m_containers.size(); ++i)
                m_containers[i].fInScratchpad = true;
            fInScratchpad = true;
        }
        AddContainer(facts, fInScratchpad);
        return true;
    }

    void AddContainer(NodeFacts& facts, bool fInScratchpad)
    {
        const bool fXwayland = facts.shell == "xwayland";
        const bool fNamed = fXwayland ? facts.fXClass : facts.fAppId;
        if (facts.id == 0 || !fNamed)
            return;
        SwayContainer container;
        container.id = facts.id;
        container.appId = std::move(fXwayland ? facts.xClass : facts.appId);
        container.title = std::move(facts.name);
        container.fInScratchpad = fInScratchpad;
        container.fXwayland = fXwayland;
        m_containers.push_back(std::move(container));
    }
};

// An app_id and a title as one key; the NUL between them is in neither, as
// Wayland strings end at one.
std::string KeyOf(std::string_view appId, std::string_view title)
{
    std::string key;
    key.reserve(appId.size() + 1 + title.size());
    key.append(appId);
    key += '\0';
    key.append(title);
    return key;
}

} // namespace

std::vector<SwayContainer> SwayContainers(std::string_view json, std::chrono::steady_clock::time_point deadline)
{
    std::vector<SwayContainer> containers;
    TreeReader reader(json, deadline, containers);
    if (!reader.ReadDocument())
        containers.clear();
    return containers;
}

std::vector<std::size_t> PairWithSwayContainers(const std::vector<SwayWindowKey>& windows,
                                                const std::vector<SwayContainer>& containers)
{
    // Each key's containers, highest id first, so that the newest window takes the newest container.
    std::vector<std::size_t> order(containers.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return containers[a].id > containers[b].id; });
    struct Candidates {
        std::vector<std::size_t> containers;
        std::size_t next = 0;   // the first not taken yet
    };
    std::unordered_map<std::string, Candidates> byKey;
    byKey.reserve(containers.size());
    for (const std::size_t i : order)
        byKey[KeyOf(containers[i].appId, containers[i].title)].containers.push_back(i);
    std::vector<std::size_t> pairs(windows.size(), kNoContainer);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto found = byKey.find(KeyOf(windows[i].appId, windows[i].title));
        if (found == byKey.end())
            continue;
        Candidates& candidates = found->second;
        if (candidates.next < candidates.containers.size())
            pairs[i] = candidates.containers[candidates.next++];
    }
    return pairs;
}
