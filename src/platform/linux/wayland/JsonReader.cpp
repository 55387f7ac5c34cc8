#include "JsonReader.h"

#include <cstddef>
#include <cstdint>

namespace {

// How much of the text is read between two looks at the clock.
constexpr std::size_t kClockStride = 1u << 16;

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

// A place in the text and the tokens read from there: the reader's, and a
// string's own when its characters are wanted.
class TextCursor {
public:
    TextCursor(const char* at, const char* end) : m_at(at), m_end(end) {}

    const char* At() const { return m_at; }
    bool AtEnd() const { return m_at >= m_end; }
    bool Peek(char c) const { return m_at < m_end && *m_at == c; }
    void Skip() { ++m_at; }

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

    bool TakeWord(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // number = [ minus ] int [ frac ] [ exp ]
    bool ReadNumber()
    {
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
        return true;
    }

    // A string, its characters appended to `text` unless that is null.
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

private:
    const char* m_at;
    const char* m_end;

    bool TakeDigits()
    {
        const char* start = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        return m_at > start;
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
    // character and nothing a peer could name anything with.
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
};

class Reader {
public:
    Reader(std::string_view json, std::chrono::steady_clock::time_point deadline, JsonHandler& handler)
        : m_text(json.data(), json.data() + json.size()), m_nextClock(json.data()), m_deadline(deadline),
          m_handler(handler)
    {
    }

    bool ReadDocument()
    {
        if (!ReadValue(0))
            return false;
        m_text.SkipSpace();
        return m_text.AtEnd();
    }

private:
    TextCursor m_text;
    const char* m_nextClock;
    std::chrono::steady_clock::time_point m_deadline;
    JsonHandler& m_handler;
    std::string m_name;   // the member being read

    // False once the run's time is spent; the clock is read only now and then.
    bool InTime()
    {
        if (m_text.At() < m_nextClock)
            return true;
        m_nextClock = m_text.At() + kClockStride;
        return std::chrono::steady_clock::now() < m_deadline;
    }

    bool ReadValue(int depth)
    {
        if (depth > kMaxJsonDepth || !InTime())
            return false;
        m_text.SkipSpace();
        if (m_text.AtEnd())
            return false;
        switch (*m_text.At()) {
        case '{':
            return ReadObject(depth);
        case '[':
            return ReadArray(depth);
        case '"':
            return ReadStringValue();
        case 't':
            return ReadLiteral("true");
        case 'f':
            return ReadLiteral("false");
        case 'n':
            return ReadLiteral("null");
        default:
            return ReadNumberValue();
        }
    }

    bool ReadMember(int depth, unsigned& seen)
    {
        m_name.clear();
        if (!m_text.ReadString(&m_name))
            return false;
        const unsigned member = m_handler.Member(m_name);
        if ((seen & member) != 0)
            return false;
        seen |= member;
        return m_text.Take(':') && ReadValue(depth + 1);
    }

    bool ReadObject(int depth)
    {
        m_text.Skip();
        m_handler.BeginObject();
        if (!m_text.Take('}')) {
            unsigned seen = 0;
            do {
                if (!ReadMember(depth, seen))
                    return false;
            } while (m_text.Take(','));
            if (!m_text.Take('}'))
                return false;
        }
        m_handler.EndObject();
        return true;
    }

    bool ReadArray(int depth)
    {
        m_text.Skip();
        m_handler.BeginArray();
        if (!m_text.Take(']')) {
            do {
                if (!ReadValue(depth + 1))
                    return false;
            } while (m_text.Take(','));
            if (!m_text.Take(']'))
                return false;
        }
        m_handler.EndArray();
        return true;
    }

    bool ReadStringValue()
    {
        const char* start = m_text.At();
        if (!m_text.ReadString(nullptr))
            return false;
        m_handler.String(JsonString(std::string_view(start, static_cast<std::size_t>(m_text.At() - start))));
        return true;
    }

    bool ReadNumberValue()
    {
        const char* start = m_text.At();
        if (!m_text.ReadNumber())
            return false;
        m_handler.Number(std::string_view(start, static_cast<std::size_t>(m_text.At() - start)));
        return true;
    }

    bool ReadLiteral(std::string_view word)
    {
        if (!m_text.TakeWord(word))
            return false;
        m_handler.Literal(word);
        return true;
    }
};

} // namespace

void JsonString::AppendTo(std::string& text) const
{
    TextCursor cursor(m_spelling.data(), m_spelling.data() + m_spelling.size());
    cursor.ReadString(&text);
}

bool ReadJson(std::string_view json, std::chrono::steady_clock::time_point deadline, JsonHandler& handler)
{
    Reader reader(json, deadline, handler);
    return reader.ReadDocument();
}
