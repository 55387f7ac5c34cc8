#pragma once

// A strict reader of one JSON text (RFC 8259) that another process wrote. It
// checks the whole grammar, that every string is well-formed UTF-8 and every
// escape a character, how deep values nest, and that no object names twice a
// member that its handler tells apart; and it hands what it reads, in the
// text's order, to a handler. It keeps nothing of the text but the name of the
// member being read: a string value reaches the handler as it is spelt, to be
// decoded only if the handler keeps it.

#include <chrono>
#include <string>
#include <string_view>

// Values nested deeper than this in objects and arrays: not a text that any
// peer of ours writes.
constexpr int kMaxJsonDepth = 200;

// A string value as the text spells it, quotes included, already checked.
class JsonString {
public:
    explicit JsonString(std::string_view spelling) : m_spelling(spelling) {}

    // Appends its characters, as UTF-8.
    void AppendTo(std::string& text) const;

private:
    std::string_view m_spelling;
};

// What the reader finds, in the text's order. Until ReadJson returns true the
// text may still be refused, and what the handler made of it must then be
// dropped.
class JsonHandler {
public:
    virtual void BeginObject() = 0;
    // A member's name, before its value. What it returns tells apart the
    // members the handler keeps, one bit each (0 for any other): an object that
    // names one of them twice is refused.
    virtual unsigned Member(std::string_view name) = 0;
    virtual void EndObject() = 0;
    virtual void BeginArray() = 0;
    virtual void EndArray() = 0;
    virtual void String(const JsonString& text) = 0;
    // A number, as the text spells it.
    virtual void Number(std::string_view spelling) = 0;
    // true, false or null.
    virtual void Literal(std::string_view word) = 0;

protected:
    ~JsonHandler() = default;
};

// Reads `json`, one value with white space around it, into `handler`; false
// when it is not such a text, nests values deeper than kMaxJsonDepth, names a
// member twice as above, or is not read by the deadline.
bool ReadJson(std::string_view json, std::chrono::steady_clock::time_point deadline, JsonHandler& handler);
