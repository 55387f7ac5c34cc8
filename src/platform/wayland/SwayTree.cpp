#include "SwayTree.h"

#include <cstdlib>

namespace {

// Another process writes the reply: nesting deeper than this is not a layout.
constexpr int kMaxDepth = 200;

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
    std::string text;                 // a string's value, a number's or a boolean's spelling
    std::vector<std::string> keys;    // an object's member names, one per item
    std::vector<JsonValue> items;     // an array's elements or an object's member values
};

class JsonReader {
public:
    explicit JsonReader(const std::string& json) : m_json(json) {}

    bool ReadDocument(JsonValue& value)
    {
        if (!ReadValue(value, 0))
            return false;
        SkipSpace();
        return m_at == m_json.size();
    }

private:
    const std::string& m_json;
    std::size_t m_at = 0;

    void SkipSpace()
    {
        while (m_at < m_json.size() &&
               (m_json[m_at] == ' ' || m_json[m_at] == '\n' || m_json[m_at] == '\r' || m_json[m_at] == '\t'))
            ++m_at;
    }

    bool Take(char c)
    {
        SkipSpace();
        if (m_at < m_json.size() && m_json[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Only the characters that can be compared with an app_id or a title need
    // to come out right; other \u escapes keep their place as one '?'.
    bool ReadString(std::string& text)
    {
        if (!Take('"'))
            return false;
        while (m_at < m_json.size()) {
            const char c = m_json[m_at++];
            if (c == '"')
                return true;
            if (c != '\\') {
                text += c;
                continue;
            }
            if (m_at >= m_json.size())
                return false;
            const char escaped = m_json[m_at++];
            switch (escaped) {
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case 'r': text += '\r'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'u': {
                if (m_at + 4 > m_json.size())
                    return false;
                const long code = std::strtol(m_json.substr(m_at, 4).c_str(), nullptr, 16);
                text += code < 0x80 ? static_cast<char>(code) : '?';
                m_at += 4;
                break;
            }
            default: text += escaped; break;
            }
        }
        return false;
    }

    bool ReadWord(JsonValue& value)
    {
        const std::size_t start = m_at;
        while (m_at < m_json.size() && m_json[m_at] != ',' && m_json[m_at] != '}' && m_json[m_at] != ']' &&
               m_json[m_at] != ' ' && m_json[m_at] != '\n' && m_json[m_at] != '\r' && m_json[m_at] != '\t')
            ++m_at;
        value.text = m_json.substr(start, m_at - start);
        if (value.text == "null")
            value.kind = JsonValue::Kind::Null;
        else if (value.text == "true" || value.text == "false")
            value.kind = JsonValue::Kind::Boolean;
        else
            value.kind = JsonValue::Kind::Number;
        return !value.text.empty();
    }

    bool ReadMembers(JsonValue& value, int depth)
    {
        value.kind = JsonValue::Kind::Object;
        if (Take('}'))
            return true;
        do {
            std::string key;
            JsonValue item;
            if (!ReadString(key) || !Take(':') || !ReadValue(item, depth + 1))
                return false;
            value.keys.push_back(std::move(key));
            value.items.push_back(std::move(item));
        } while (Take(','));
        return Take('}');
    }

    bool ReadElements(JsonValue& value, int depth)
    {
        value.kind = JsonValue::Kind::Array;
        if (Take(']'))
            return true;
        do {
            JsonValue item;
            if (!ReadValue(item, depth + 1))
                return false;
            value.items.push_back(std::move(item));
        } while (Take(','));
        return Take(']');
    }

    bool ReadValue(JsonValue& value, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        SkipSpace();
        if (m_at >= m_json.size())
            return false;
        if (Take('{'))
            return ReadMembers(value, depth);
        if (Take('['))
            return ReadElements(value, depth);
        if (m_json[m_at] == '"') {
            value.kind = JsonValue::Kind::String;
            return ReadString(value.text);
        }
        return ReadWord(value);
    }
};

const JsonValue* Member(const JsonValue& object, const char* key)
{
    for (std::size_t i = 0; i < object.keys.size(); ++i) {
        if (object.keys[i] == key)
            return &object.items[i];
    }
    return nullptr;
}

bool IsString(const JsonValue* value, const char* text)
{
    return value != nullptr && value->kind == JsonValue::Kind::String && value->text == text;
}

// sway keeps the scratchpad as a hidden workspace of this name.
constexpr char kScratchpadName[] = "__i3_scratch";

void Collect(const JsonValue& node, bool fInScratchpad, std::vector<SwayContainer>& containers)
{
    if (node.kind != JsonValue::Kind::Object)
        return;
    fInScratchpad = fInScratchpad ||
                    (IsString(Member(node, "type"), "workspace") && IsString(Member(node, "name"), kScratchpadName));
    const JsonValue* appId = Member(node, "app_id");
    const JsonValue* id = Member(node, "id");
    if (appId != nullptr && appId->kind == JsonValue::Kind::String && id != nullptr &&
        id->kind == JsonValue::Kind::Number) {
        const JsonValue* name = Member(node, "name");
        SwayContainer container;
        container.id = std::strtoll(id->text.c_str(), nullptr, 10);
        container.appId = appId->text;
        container.title = name != nullptr && name->kind == JsonValue::Kind::String ? name->text : std::string();
        container.fInScratchpad = fInScratchpad;
        container.fXwayland = IsString(Member(node, "shell"), "xwayland");
        containers.push_back(container);
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        const JsonValue* list = Member(node, children);
        if (list == nullptr || list->kind != JsonValue::Kind::Array)
            continue;
        for (const JsonValue& child : list->items)
            Collect(child, fInScratchpad, containers);
    }
}

} // namespace

std::vector<SwayContainer> SwayContainers(const std::string& json)
{
    JsonValue root;
    JsonReader reader(json);
    std::vector<SwayContainer> containers;
    if (reader.ReadDocument(root))
        Collect(root, false, containers);
    return containers;
}
