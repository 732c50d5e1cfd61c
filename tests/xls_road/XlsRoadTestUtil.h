// Shared helpers of the .xls road tests: files in and out, dumping bytes through the real
// parse road, and cells as comparable lines.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/biff/BiffBuilder.h"
#include "tests/xls_road/XlsGenerator.h"
#include "engine/biff/Utf16Text.h"
#include "tools/xlsdump/XlsDump.h"
#include "platform/ui/UiBridge.h"

namespace xlsroad {

// Answers every message box with OK and shows nothing: the repairs under test run unattended.
class SilentSink : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring&, const std::wstring&, VxButtons) override { return VxAnswer::Ok; }
};

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// "sheet row col kind value", tab-separated.
inline std::string Line(uint32_t sheet, uint32_t row, uint32_t col, char kind, const std::wstring& value)
{
    return std::to_string(sheet) + "\t" + std::to_string(row) + "\t" + std::to_string(col) + "\t" + kind + "\t" +
           WStringToUtf8(value);
}

inline std::multiset<std::string> Lines(const XlsDumpResult& r)
{
    std::multiset<std::string> out;
    for (const XlsDumpCell& c : r.cells) out.insert(Line(c.sheet, c.row, c.col, c.kind, c.value));
    return out;
}

inline std::string ExpectedLine(uint32_t sheet, const xlsgen::Cell& c)
{
    return Line(sheet, c.row, c.col, c.kind, c.kind == 'N' ? XlsDumpNumber(c.number) : c.text);
}

// Every cell of the book (its expected dump lines).
inline std::multiset<std::string> ExpectedLines(const xlsgen::Book& book)
{
    std::multiset<std::string> out;
    for (uint32_t s = 0; s < book.sheets.size(); ++s)
        for (const xlsgen::Cell& c : book.sheets[s].cells) out.insert(ExpectedLine(s, c));
    return out;
}

// Lines of a that b lacks (counting repeats).
inline std::vector<std::string> Minus(const std::multiset<std::string>& a, const std::multiset<std::string>& b)
{
    std::vector<std::string> out;
    std::multiset<std::string> rest = b;
    for (const std::string& line : a) {
        auto it = rest.find(line);
        if (it == rest.end()) out.push_back(line);
        else rest.erase(it);
    }
    return out;
}

// Describes how got differs from want (empty when equal), with a few lines of each side.
inline std::string Difference(const std::multiset<std::string>& got, const std::multiset<std::string>& want)
{
    const std::vector<std::string> missing = Minus(want, got), extra = Minus(got, want);
    if (missing.empty() && extra.empty()) return "";
    std::string out = std::to_string(missing.size()) + " missing, " + std::to_string(extra.size()) + " extra";
    for (size_t i = 0; i < missing.size() && i < 5; ++i) out += "\n  missing: " + missing[i];
    for (size_t i = 0; i < extra.size() && i < 5; ++i) out += "\n  extra:   " + extra[i];
    return out;
}

// Dumps bytes as a file named name in dir, through the real parse road.
inline XlsDumpResult DumpBytes(const biff::TempDir& dir, const std::vector<uint8_t>& bytes,
                               const std::string& name = "input.xls")
{
    WriteBytes(dir / name, bytes);
    return XlsDumpFile(dir / name);
}

// ---- the text form of a dump (ours or the independent reader's)

struct Value {
    char kind;
    std::string text;
};

// Numbers agree when they are the same to Excel's precision of 15 significant digits
// (exactly tells whether they are the same double).
inline bool Same(const Value& a, const Value& b, bool exactly = false)
{
    if (a.kind != b.kind) return false;
    if (a.kind != 'N') return a.text == b.text;
    double x = std::strtod(a.text.c_str(), nullptr), y = std::strtod(b.text.c_str(), nullptr);
    if (x == y || (std::isnan(x) && std::isnan(y))) return true;
    if (exactly) return false;
    char tx[40], ty[40];
    std::snprintf(tx, sizeof tx, "%.15g", x);
    std::snprintf(ty, sizeof ty, "%.15g", y);
    return std::strcmp(tx, ty) == 0;
}


inline std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '\t')) f.push_back(part);
    return f;
}

// A dump in the text form: sheet names by index, then cells by (sheet name, row, column).
struct Dump {
    int biff = 0;
    std::map<int, std::string> sheetNames;
    std::map<std::tuple<std::string, int, int>, std::vector<Value>> cells;
};

inline Dump ParseDump(const std::string& text)
{
    Dump d;
    std::stringstream ss(text);
    std::string line;
    std::vector<std::tuple<int, int, int, Value>> raw;
    while (std::getline(ss, line)) {
        std::vector<std::string> f = Split(line);
        if (line.rfind("# biff\t", 0) == 0 && f.size() >= 2) d.biff = std::stoi(f[1]);
        else if (line.rfind("# Sheet\t", 0) == 0 && f.size() >= 3) d.sheetNames[std::stoi(f[1])] = f[2];
        else if (!line.empty() && line[0] != '#' && f.size() >= 4)
            raw.emplace_back(std::stoi(f[0]), std::stoi(f[1]), std::stoi(f[2]), Value{f[3][0], f.size() > 4 ? f[4] : ""});
    }
    for (const auto& [sheet, row, col, v] : raw) {
        // Text cells whose text is empty count as empty.
        if (v.kind == 'S' && v.text.empty()) continue;
        auto name = d.sheetNames.count(sheet) ? d.sheetNames[sheet] : "#" + std::to_string(sheet);
        d.cells[{name, row, col}].push_back(v);
    }
    return d;
}

// How many of the reference's non-empty cells the other dump has with the same kind and
// value (exact: the same double for numbers).
struct Agreement {
    size_t cells = 0, agree = 0, exact = 0;
    double Rate() const { return cells ? static_cast<double>(agree) / static_cast<double>(cells) : 1.0; }
    double ExactRate() const { return cells ? static_cast<double>(exact) / static_cast<double>(cells) : 1.0; }
};

inline Agreement Compare(const Dump& reference, const Dump& other)
{
    Agreement a;
    for (const auto& [key, values] : reference.cells) {
        const Value& want = values.back();
        ++a.cells;
        auto it = other.cells.find(key);
        if (it == other.cells.end()) continue;
        // Several records may name one cell (damage, or a writer's slip): one of them agreeing
        // is enough, as the model keeps them all.
        const auto& mine = it->second;
        if (std::any_of(mine.begin(), mine.end(), [&](const Value& v) { return Same(v, want); })) ++a.agree;
        if (std::any_of(mine.begin(), mine.end(), [&](const Value& v) { return Same(v, want, true); })) ++a.exact;
    }
    return a;
}

}  // namespace xlsroad
