#pragma once

// Reads tests/show-table.tsv, the start state x show word table that the Wine
// and the X11 end-to-end tests share, into one cell per run of the command.
// States stay names: each platform reads them as its own.

#include <cctype>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct ShowTableCell {
    std::string start;
    std::string word;
    std::string end;
    bool fCommandActivates;   // the word's own show command activates the window it shows
};

// Beside ShowTableCell, where the test names and messages look for it.
inline void PrintTo(const ShowTableCell& cell, std::ostream* os)
{
    *os << cell.start << " '" << cell.word << "' -> " << cell.end;
}

// The words that stand for the column "other": any word of the show-word table's last row.
inline const char* const kOtherShowWords[] = {"normal", "foo", ""};

// False, with the reason, when the file cannot be read or a row does not fit its header.
inline bool ReadShowTable(const char* path, std::vector<ShowTableCell>& cells, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = std::string("cannot open ") + path;
        return false;
    }
    std::vector<std::string> words;
    std::vector<bool> fActivates;
    for (std::string line; std::getline(file, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (words.empty()) {
            words.assign(fields.begin() + 1, fields.end());
            continue;
        }
        if (fields.size() != words.size() + 1) {
            error = "malformed row: " + line;
            return false;
        }
        if (fields[0] == "activates") {
            for (size_t column = 0; column < words.size(); ++column)
                fActivates.push_back(fields[column + 1] == "yes");
            continue;
        }
        if (fActivates.empty()) {
            error = "no row \"activates\" before " + line;
            return false;
        }
        for (size_t column = 0; column < words.size(); ++column) {
            if (words[column] != "other") {
                cells.push_back({fields[0], words[column], fields[column + 1], fActivates[column]});
                continue;
            }
            for (const char* word : kOtherShowWords)
                cells.push_back({fields[0], word, fields[column + 1], fActivates[column]});
        }
    }
    if (cells.empty()) {
        error = std::string("no cells in ") + path;
        return false;
    }
    return true;
}

// The cells, as a suite's parameters: a table that cannot be read stops the suite.
inline std::vector<ShowTableCell> ShowTableCells(const char* path)
{
    std::vector<ShowTableCell> cells;
    std::string error;
    if (!ReadShowTable(path, cells, error))
        throw std::runtime_error(error);
    return cells;
}

// The word as a part of a test's name: letters and digits, "empty" for no word.
inline std::string TestNameOfWord(const std::string& word)
{
    std::string name;
    for (const char c : word)
        name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return name.empty() ? "empty" : name;
}

// The cell as a test's name: start, word and end.
inline std::string TestNameOfCell(const ShowTableCell& cell)
{
    return cell.start + "_" + TestNameOfWord(cell.word) + "_" + cell.end;
}

// Names the cases of a suite whose parameter is a cell, as gtest's name
// generator (it is handed a TestParamInfo).
struct CellTestName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo& info) const
    {
        return TestNameOfCell(info.param);
    }
};
