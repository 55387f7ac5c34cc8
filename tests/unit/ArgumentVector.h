#pragma once

// An argument vector as program start-up builds it: the command's name, the
// arguments, then a null entry. The strings stay put for the vector's lifetime.

#include <ostream>
#include <string>
#include <vector>

class ArgumentVector {
public:
    explicit ArgumentVector(const std::vector<std::string>& arguments)
        : texts_{"vordelan"}
    {
        texts_.insert(texts_.end(), arguments.begin(), arguments.end());
        for (std::string& text : texts_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }

    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// Shows a case's arguments as a quoted list in test names and failure messages.
inline void PrintArguments(const std::vector<std::string>& arguments, std::ostream* os)
{
    *os << '[';
    for (const std::string& argument : arguments)
        *os << " '" << argument << "'";
    *os << " ]";
}
