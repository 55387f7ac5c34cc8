// Fuzzes the JSON reader, which reads what another process writes, and sway's
// layout handler over it. Any input must end without a fault; the reader's
// events must nest as a JSON text does (a member name only in an object and
// followed by one value, no container deeper than the limit allows, one value
// in all when the text is accepted); every string it passes on must decode to
// well-formed UTF-8; every container read must carry an id in range; and the
// pairing must give each container to one window at most, only to a window of
// its app_id and title, looking at one candidate a window at most.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "JsonReader.h"
#include "SwayTree.h"

namespace {

void Check(bool fHolds)
{
    if (!fHolds)
        std::abort();
}

// Well-formed UTF-8 (RFC 3629), written apart from the reader's own check.
bool IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        std::uint32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Checks the order of the events as they come.
class NestingCheck final : public JsonHandler {
public:
    std::size_t values = 0;   // at the top

    bool Closed() const { return m_open.empty() && values == 1; }

    void BeginObject() override { Open('{'); }
    unsigned Member(std::string_view name) override
    {
        Check(!m_open.empty() && m_open.back() == '{' && !m_fMemberNamed && IsUtf8(name));
        m_fMemberNamed = true;
        return name == "id" ? 1u : 0u;
    }
    void EndObject() override { Close('{'); }
    void BeginArray() override { Open('['); }
    void EndArray() override { Close('['); }
    void String(const JsonString& text) override
    {
        Value();
        std::string decoded;
        text.AppendTo(decoded);
        Check(IsUtf8(decoded));
    }
    void Number(std::string_view spelling) override
    {
        Value();
        Check(!spelling.empty() && spelling.find_first_not_of("0123456789+-.eE") == std::string_view::npos);
    }
    void Literal(std::string_view word) override
    {
        Value();
        Check(word == "true" || word == "false" || word == "null");
    }

private:
    std::vector<char> m_open;
    bool m_fMemberNamed = false;   // in the innermost object, a name waits for its value

    void Value()
    {
        if (m_open.empty()) {
            ++values;
            return;
        }
        Check(m_open.back() == '[' || m_fMemberNamed);
        m_fMemberNamed = false;
    }
    void Open(char kind)
    {
        Value();
        m_open.push_back(kind);
        Check(m_open.size() <= static_cast<std::size_t>(kMaxJsonDepth) + 1);
    }
    void Close(char kind)
    {
        Check(!m_open.empty() && m_open.back() == kind && !m_fMemberNamed);
        m_open.pop_back();
    }
};

void CheckLayout(std::string_view json, std::chrono::steady_clock::time_point deadline)
{
    const std::vector<SwayContainer> containers = SwayContainers(json, deadline);
    std::vector<SwayWindowKey> windows;
    for (const SwayContainer& container : containers) {
        Check(container.id >= 1);
        windows.push_back({container.appId, container.title, container.fFocused});
    }
    const SwayPairing pairing = PairWithSwayContainers(windows, containers, AnnouncementOrder::NewestFirst);
    Check(pairing.candidatesSeen <= windows.size());
    std::vector<bool> taken(containers.size());
    for (std::size_t i = 0; i < pairing.containerOf.size(); ++i) {
        // Each window's own container is there for it, so every window gets one.
        const std::size_t container = pairing.containerOf[i];
        Check(container != kNoContainer && !taken[container]);
        taken[container] = true;
        Check(containers[container].appId == windows[i].appId && containers[container].title == windows[i].title);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    NestingCheck check;
    if (ReadJson(json, deadline, check))
        Check(check.Closed());
    CheckLayout(json, deadline);
    return 0;
}
