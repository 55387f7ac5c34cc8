#include "SwayTree.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "JsonReader.h"

// The IPC holds the whole reply (up to 64 MiB) while the JSON reader reads it
// in one pass. Beside it, this handler keeps only what a container needs: the
// containers found so far, and what each node still open has said of itself,
// so that what it adds to the reply's memory follows the windows and the
// nesting, not the reply's size.

namespace {

// sway keeps the scratchpad as a hidden workspace of this name.
constexpr std::string_view kScratchpadName = "__i3_scratch";

// What a value in the layout is to the handler, by where it stands.
enum class Role {
    Other,              // passed over, with all it holds
    Node,               // an object of the layout (the root, or a child)
    Children,           // a node's nodes or floating_nodes
    WindowProperties,   // an X window's properties
    Id,
    Type,
    Name,
    AppId,
    Shell,
    Focused,
    Class,              // window_properties.class
};

// The members the handler keeps, one bit each, so that the reader refuses a
// node that names one twice.
struct MemberRole {
    std::string_view name;
    Role role;
    unsigned bit;
};
const MemberRole kNodeMembers[] = {
    {"id", Role::Id, 1u << 0},
    {"type", Role::Type, 1u << 1},
    {"name", Role::Name, 1u << 2},
    {"app_id", Role::AppId, 1u << 3},
    {"shell", Role::Shell, 1u << 4},
    {"window_properties", Role::WindowProperties, 1u << 5},
    {"nodes", Role::Children, 1u << 6},
    {"floating_nodes", Role::Children, 1u << 7},
    {"focused", Role::Focused, 1u << 8},
};
const MemberRole kClassMember = {"class", Role::Class, 1u << 0};
const MemberRole kOtherMember = {"", Role::Other, 0};

const MemberRole& NodeMemberNamed(std::string_view name)
{
    for (const MemberRole& member : kNodeMembers) {
        if (member.name == name)
            return member;
    }
    return kOtherMember;
}

const MemberRole& PropertyNamed(std::string_view name)
{
    return name == kClassMember.name ? kClassMember : kOtherMember;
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
    bool fFocused = false;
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

// Takes the reader's events and keeps each window's container. A node's own
// container goes after its children's; its place in the scratchpad is known
// only once its name and type are read, which may come after its children.
class LayoutHandler final : public JsonHandler {
public:
    explicit LayoutHandler(std::vector<SwayContainer>& containers) : m_containers(containers) {}

    void BeginObject() override
    {
        const Role role = NextRole();
        if (role == Role::Node)
            Open(role).firstChild = m_containers.size();
        else if (role == Role::WindowProperties)
            Open(role);
        else
            ++m_passedOver;
    }

    unsigned Member(std::string_view name) override
    {
        if (m_passedOver > 0)
            return 0;
        const MemberRole& member = m_open.back().role == Role::Node ? NodeMemberNamed(name) : PropertyNamed(name);
        m_memberRole = member.role;
        return member.bit;
    }

    void EndObject() override
    {
        if (m_passedOver > 0) {
            --m_passedOver;
            return;
        }
        OpenValue closed = std::move(m_open.back());
        m_open.pop_back();
        if (closed.role == Role::Node)
            CloseNode(closed);
    }

    void BeginArray() override
    {
        if (NextRole() == Role::Children)
            Open(Role::Children);
        else
            ++m_passedOver;
    }

    void EndArray() override
    {
        if (m_passedOver > 0)
            --m_passedOver;
        else
            m_open.pop_back();
    }

    void String(const JsonString& text) override
    {
        std::string* kept = KeptString(NextRole());
        if (kept != nullptr)
            text.AppendTo(*kept);
    }

    void Number(std::string_view spelling) override
    {
        if (NextRole() == Role::Id)
            m_open.back().facts.id = ContainerId(spelling);
    }

    void Literal(std::string_view word) override
    {
        if (NextRole() == Role::Focused)
            m_open.back().facts.fFocused = word == "true";
    }

private:
    // A node, a list of children or an X window's properties being read.
    struct OpenValue {
        Role role = Role::Other;
        bool fInScratchpad = false;   // what the nodes around it say
        std::size_t firstChild = 0;   // a node's: where its children's containers begin
        NodeFacts facts;
    };

    std::vector<SwayContainer>& m_containers;
    std::vector<OpenValue> m_open;
    Role m_memberRole = Role::Other;   // the role of the value of the member just named
    int m_passedOver = 0;              // how deep inside a value passed over

    // The role of the value that begins now.
    Role NextRole() const
    {
        if (m_passedOver > 0)
            return Role::Other;
        if (m_open.empty())
            return Role::Node;
        return m_open.back().role == Role::Children ? Role::Node : m_memberRole;
    }

    OpenValue& Open(Role role)
    {
        OpenValue value;
        value.role = role;
        value.fInScratchpad = !m_open.empty() && m_open.back().fInScratchpad;
        m_open.push_back(std::move(value));
        return m_open.back();
    }

    // Where a string of that role is kept; the members keep none but their first.
    std::string* KeptString(Role role)
    {
        switch (role) {
        case Role::Type:
            return &m_open.back().facts.type;
        case Role::Name:
            return &m_open.back().facts.name;
        case Role::AppId:
            m_open.back().facts.fAppId = true;
            return &m_open.back().facts.appId;
        case Role::Shell:
            return &m_open.back().facts.shell;
        case Role::Class: {
            NodeFacts& facts = m_open[m_open.size() - 2].facts;   // the node whose properties these are
            facts.fXClass = true;
            return &facts.xClass;
        }
        default:
            return nullptr;
        }
    }

    void CloseNode(OpenValue& node)
    {
        if (node.facts.type == "workspace" && node.facts.name == kScratchpadName) {
            for (std::size_t i = node.firstChild; i < m_containers.size(); ++i)
                m_containers[i].fInScratchpad = true;
            node.fInScratchpad = true;
        }
        AddContainer(node.facts, node.fInScratchpad);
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
        container.fFocused = facts.fFocused;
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

// Every container by its key, and within a key lowest id first, which is
// oldest first. A sorted list rather than a hash table: the table's code and
// prime list cost the program a page.
struct Keyed {
    std::string key;
    std::size_t container;
};

struct ByKey {
    bool operator()(const Keyed& entry, const std::string& key) const { return entry.key < key; }
    bool operator()(const std::string& key, const Keyed& entry) const { return key < entry.key; }
};

std::vector<Keyed> KeyContainers(const std::vector<SwayContainer>& containers)
{
    std::vector<Keyed> byKey;
    byKey.reserve(containers.size());
    for (std::size_t i = 0; i < containers.size(); ++i)
        byKey.push_back({KeyOf(containers[i].appId, containers[i].title), i});
    std::sort(byKey.begin(), byKey.end(), [&](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : containers[a.container].id < containers[b.container].id;
    });
    return byKey;
}

// A window among the windows and containers of its key.
struct WindowPlace {
    std::size_t first = 0;         // the key's first entry among the keyed containers
    std::size_t count = 0;         // the key's containers
    std::size_t amongEquals = 0;   // the windows of the key announced before it
    std::size_t equals = 0;        // the windows of the key, itself included
};

std::vector<WindowPlace> PlacesOf(const std::vector<SwayWindowKey>& windows, const std::vector<Keyed>& byKey)
{
    std::vector<WindowPlace> places(windows.size());
    // The windows of each key so far, counted at the key's first entry.
    std::vector<std::size_t> seen(byKey.size(), 0);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto range = std::equal_range(byKey.begin(), byKey.end(), KeyOf(windows[i].appId, windows[i].title),
                                            ByKey());
        WindowPlace& place = places[i];
        place.first = static_cast<std::size_t>(range.first - byKey.begin());
        place.count = static_cast<std::size_t>(range.second - range.first);
        if (place.count > 0)
            place.amongEquals = seen[place.first]++;
    }
    for (WindowPlace& place : places)
        place.equals = place.count > 0 ? seen[place.first] : 0;
    return places;
}

// The order that the windows whose containers are certain tell: those whose
// key one window and one container have, the first against the last.
std::optional<AnnouncementOrder> OrderOfTheCertain(const std::vector<WindowPlace>& places,
                                                   const std::vector<Keyed>& byKey,
                                                   const std::vector<SwayContainer>& containers)
{
    std::int64_t firstId = 0;
    std::int64_t lastId = 0;
    for (const WindowPlace& place : places) {
        if (place.count != 1 || place.equals != 1)
            continue;
        lastId = containers[byKey[place.first].container].id;
        firstId = firstId == 0 ? lastId : firstId;
    }
    if (firstId == lastId)
        return std::nullopt;
    return lastId > firstId ? AnnouncementOrder::OldestFirst : AnnouncementOrder::NewestFirst;
}

// The order that the active window's place among the windows of its key tells,
// against the focused container's among the containers of the key; none where
// either order puts the two in the same place.
std::optional<AnnouncementOrder> OrderOfTheFocused(const std::vector<SwayWindowKey>& windows,
                                                   const std::vector<WindowPlace>& places,
                                                   const std::vector<Keyed>& byKey,
                                                   const std::vector<SwayContainer>& containers)
{
    std::size_t active = 0;
    while (active < windows.size() && !(windows[active].fActive && places[active].count > 0))
        ++active;
    if (active == windows.size() || places[active].equals != places[active].count)
        return std::nullopt;
    const WindowPlace& place = places[active];
    for (std::size_t k = 0; k < place.count; ++k) {
        if (!containers[byKey[place.first + k].container].fFocused)
            continue;
        const bool fOldestFirst = k == place.amongEquals;
        const bool fNewestFirst = place.count - 1 - k == place.amongEquals;
        if (fOldestFirst == fNewestFirst)
            return std::nullopt;
        return fOldestFirst ? AnnouncementOrder::OldestFirst : AnnouncementOrder::NewestFirst;
    }
    return std::nullopt;
}

AnnouncementOrder OrderOfAnnouncement(const std::vector<SwayWindowKey>& windows, const std::vector<WindowPlace>& places,
                                      const std::vector<Keyed>& byKey, const std::vector<SwayContainer>& containers,
                                      AnnouncementOrder presumed)
{
    const std::optional<AnnouncementOrder> certain = OrderOfTheCertain(places, byKey, containers);
    if (certain)
        return *certain;
    return OrderOfTheFocused(windows, places, byKey, containers).value_or(presumed);
}

} // namespace

std::vector<SwayContainer> SwayContainers(std::string_view json, std::chrono::steady_clock::time_point deadline)
{
    std::vector<SwayContainer> containers;
    LayoutHandler handler(containers);
    if (!ReadJson(json, deadline, handler))
        containers.clear();
    return containers;
}

SwayPairing PairWithSwayContainers(const std::vector<SwayWindowKey>& windows,
                                   const std::vector<SwayContainer>& containers, AnnouncementOrder presumed)
{
    const std::vector<Keyed> byKey = KeyContainers(containers);
    const std::vector<WindowPlace> places = PlacesOf(windows, byKey);
    SwayPairing pairing;
    pairing.order = OrderOfAnnouncement(windows, places, byKey, containers, presumed);
    pairing.containerOf.assign(windows.size(), kNoContainer);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const WindowPlace& place = places[i];
        if (place.amongEquals >= place.count)
            continue;
        const std::size_t byAge = pairing.order == AnnouncementOrder::OldestFirst
                                      ? place.amongEquals
                                      : place.count - 1 - place.amongEquals;
        ++pairing.candidatesSeen;
        pairing.containerOf[i] = byKey[place.first + byAge].container;
    }
    return pairing;
}
