// The JSON reader on its own: what its handler is told and in which order, the
// members told apart, and where the nesting limit lies. What it refuses of the
// grammar and of UTF-8 is tried through sway's layout (SwayTreeTest.cpp).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "JsonReader.h"

namespace {

// Writes down every event, a word each; tells apart the members named "kept".
class RecordingHandler final : public JsonHandler {
public:
    std::string events;

    void BeginObject() override { Add("{"); }
    unsigned Member(std::string_view name) override
    {
        Add(std::string(name) + ":");
        return name == "kept" ? 1u : 0u;
    }
    void EndObject() override { Add("}"); }
    void BeginArray() override { Add("["); }
    void EndArray() override { Add("]"); }
    void String(const JsonString& text) override
    {
        std::string decoded;
        text.AppendTo(decoded);
        Add("'" + decoded + "'");
    }
    void Number(std::string_view spelling) override { Add(std::string(spelling)); }
    void Literal(std::string_view word) override { Add(std::string(word)); }

private:
    void Add(const std::string& event)
    {
        if (!events.empty())
            events += ' ';
        events += event;
    }
};

bool Read(const std::string& json, RecordingHandler& handler)
{
    return ReadJson(json, std::chrono::steady_clock::now() + std::chrono::hours(1), handler);
}

TEST(JsonReader, TellsEveryValueInOrder)
{
    RecordingHandler handler;
    ASSERT_TRUE(Read(R"( {"a": [1, "x\u0041\n", true, null, {}, []], "b\/": -2.5e+3, "c": {"d": false}} )", handler));
    EXPECT_EQ(handler.events, "{ a: [ 1 'xA\n' true null { } [ ] ] b/: -2.5e+3 c: { d: false } }");
}

// Only a member the handler tells apart may not come twice in one object; the
// same name in another object is another member.
TEST(JsonReader, RefusesOnlyTheMembersToldApartTwice)
{
    RecordingHandler twice;
    EXPECT_FALSE(Read(R"({"kept": 1, "other": 2, "kept": 3})", twice));
    RecordingHandler others;
    EXPECT_TRUE(Read(R"({"other": 1, "other": 2})", others));
    RecordingHandler nested;
    EXPECT_TRUE(Read(R"({"kept": {"kept": 1}, "list": [{"kept": 2}, {"kept": 3}]})", nested));
}

// A value inside kMaxJsonDepth objects and arrays is read; one level deeper,
// whatever the value, the text is refused.
TEST(JsonReader, NestingLimit)
{
    const auto nested = [](int levels, const std::string& value) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += i % 2 == 0 ? "[" : "{\"a\": ";
        text += value;
        for (int i = levels - 1; i >= 0; --i)
            text += i % 2 == 0 ? "]" : "}";
        return text;
    };
    for (const std::string value : {"1", "\"s\"", "null", "[]", "{}"}) {
        SCOPED_TRACE(value);
        RecordingHandler within;
        EXPECT_TRUE(Read(nested(kMaxJsonDepth, value), within));
        RecordingHandler deeper;
        EXPECT_FALSE(Read(nested(kMaxJsonDepth + 1, value), deeper));
    }
}

} // namespace
