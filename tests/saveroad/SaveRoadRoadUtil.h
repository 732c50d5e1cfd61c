// Helpers of the whole-road tests: damaged copies of a workbook, the cells a parse
// recovered as the saver writes them, and the comparison script run with Debian's python.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/biff/CExcelRecordBOOLERR.h"
#include "engine/biff/CExcelRecordCOLINFO.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelRecordLABELSST.h"
#include "engine/biff/CExcelRecordNUMBER.h"
#include "engine/biff/CExcelRecordNUMBERList.h"
#include "engine/biff/CExcelRecordRKVALUE.h"
#include "engine/biff/CExcelRecordRKVALUEList.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CTList.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/ProcessStatus.h"

namespace saveroad {

// ---- damaged copies ----

enum class Damage { Truncated, HeaderZeroed, BlockZeroed, BytesFlipped, FatSmashed };

// Gives the short name of a damage kind for messages and file names. The trailing return is
// reached only for a value outside the enumeration.
inline const char* DamageName(Damage d)
{
    switch (d) {
    case Damage::Truncated: return "truncated";
    case Damage::HeaderZeroed: return "header-zeroed";
    case Damage::BlockZeroed: return "block-zeroed";
    case Damage::BytesFlipped: return "bytes-flipped";
    case Damage::FatSmashed: return "fat-smashed";
    }
    return "?";
}

// Takes the bytes by value and returns the damaged copy. Every kind is deterministic, so a run
// gives the same damage each time.
inline std::vector<uint8_t> Damaged(std::vector<uint8_t> b, Damage d)
{
    switch (d) {
    case Damage::Truncated:
        // Keeps the first three fifths. For example, 10000 bytes become 6000.
        b.resize(b.size() * 3 / 5);
        break;
    case Damage::HeaderZeroed:
        // The first 512 bytes hold the compound file header, so zeroing them removes the header's
        // fields.
        for (size_t i = 0; i < 512 && i < b.size(); ++i) b[i] = 0;
        break;
    case Damage::BlockZeroed:
        // Zeroes 4096 bytes starting at two fifths of the file and stops at the end. For example,
        // in a 10000-byte file bytes 4000 through 8095 are zeroed.
        for (size_t i = b.size() * 2 / 5; i < b.size() * 2 / 5 + 4096 && i < b.size(); ++i) b[i] = 0;
        break;
    case Damage::BytesFlipped: {
        uint32_t x = 0x9E3779B9u;
        // The step uses x before it is advanced, so the gap between changed bytes runs from 1 to
        // 1024. The first 700 bytes are never touched.
        for (size_t i = 700; i < b.size(); i += 1 + (x >> 22)) {  // about one byte in 500
            x = x * 1664525u + 1013904223u;
            // The "| 1" makes the XOR mask odd and so never zero. Each byte reached is therefore
            // really changed.
            b[i] ^= static_cast<uint8_t>(x >> 24) | 1u;
        }
        break;
    }
    case Damage::FatSmashed: {
        // The first sector of the allocation table named by the header.
        if (b.size() < 512) break;
        // The sector shift is a little-endian 16-bit value at 0x1E. When it lies outside 7..16 the
        // code uses 9, which gives 512-byte sectors.
        const unsigned shift = b[0x1E] | (b[0x1F] << 8);
        const size_t sector = size_t(1) << (shift >= 7 && shift <= 16 ? shift : 9);
        // Reads the little-endian 32-bit number of the first allocation-table sector from offset
        // 0x4C.
        const uint32_t first = b[0x4C] | (b[0x4D] << 8) | (b[0x4E] << 16) | (uint32_t(b[0x4F]) << 24);
        // Sector n starts after the header, which takes up one sector's space. So sector 0 of a
        // 512-byte-sector file begins at byte 512.
        const size_t at = (size_t(first) + 1) * sector;
        uint32_t x = 12345;
        // Overwrites that one sector with a fixed pseudorandom sequence and stops at the end of
        // the file.
        for (size_t i = at; i < at + sector && i < b.size(); ++i) {
            x = x * 1103515245u + 12345u;
            b[i] = static_cast<uint8_t>(x >> 16);
        }
        break;
    }
    }
    return b;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    // Reads the whole file. A file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- the recovered model ----

// Parses a file through the parse thread, as the application does.
inline std::unique_ptr<CExcelData> ParseModel(const std::filesystem::path& file)
{
    // The source path has to be set before Start, because the parse thread reads it. The function
    // waits on the global finish event, so the manager is destroyed only after the parse has
    // ended.
    auto data = std::make_unique<CExcelData>();
    data->SetSourcePath(file);
    CFileParsingManager parse;
    parse.Start(data.get());
    g_eventParseFinished.Wait();
    return data;
}

// Encodes each wchar_t as one to three UTF-8 bytes. For example, U+00F6 becomes 0xC3 0xB6.
inline std::string Utf8(const std::wstring& w)
{
    std::string out;
    for (wchar_t wc : w) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // lone surrogates print as U+FFFD
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Escapes backslash, tab, CR and LF after UTF-8 encoding, so a value never breaks the
// tab-separated, one-line-per-cell format. For example, "a\tb" becomes "a\\tb".
inline std::string Escaped(const std::wstring& w)
{
    std::string out;
    for (char c : Utf8(w)) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

// The kind is 'N' (number), 'S' (text), 'B' (Boolean) or 'E' (error), as chosen in RecoveredCells.
struct RecoveredCell {
    char kind = 'N';
    std::string value;  // escaped
};

// The value cells a save of data writes, as (sheet index, row, col) -> value: every value
// record the reader recovered inside the grid, later writes over earlier ones in the
// saver's order (numbers, RK, formula results, Booleans and errors, texts).
inline std::map<std::tuple<uint32_t, uint32_t, uint32_t>, RecoveredCell> RecoveredCells(const CExcelData& data)
{
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, RecoveredCell> cells;
    // With "%.17g" a finite double prints with enough digits to read back exactly. That is why
    // non-finite values are skipped before this is called.
    auto number = [](double v) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
    };
    // The index keeps counting across workbooks, so the sheets of a second book follow those of
    // the first.
    uint32_t index = 0;
    for (CExcelWorkBook* book : *data.m_pWorkBooks) {
        for (CExcelWorkSheet* s = book->GetWorkSheetList().GetHead(); s != nullptr; s = s->next, ++index) {
            auto put = [&](unsigned row, unsigned col, char kind, const std::string& value) {
                // Columns past 255 are dropped, which keeps only the 256 columns a sheet can hold.
                // Because the map is assigned, a later record replaces an earlier one for the same
                // cell.
                if (col > 255) return;
                cells[{index, row, col}] = RecoveredCell{kind, value};
            };
            for (CExcelRecordNUMBER* p : s->GetNumberList())
                if (std::isfinite(p->GetValue())) put(p->GetRow(), p->GetColumn(), 'N', number(p->GetValue()));
            for (CExcelRecordRKVALUE* p : s->GetRKValueList())
                if (std::isfinite(p->GetValue())) put(p->GetRow(), p->GetColumn(), 'N', number(p->GetValue()));
            for (CExcelRecordFormula* p : s->GetFormulaList()) {
                // Result type 4 holds a number, 0 text, 1 a Boolean and 2 an error. Empty text and
                // empty error results are not written, and other types are skipped.
                switch (p->GetResultType()) {
                case 4:
                    if (std::isfinite(p->GetNumberValue()))
                        put(p->GetRow(), p->GetColumn(), 'N', number(p->GetNumberValue()));
                    break;
                case 0:
                    if (!p->GetResultText().empty()) put(p->GetRow(), p->GetColumn(), 'S', Escaped(p->GetResultText()));
                    break;
                case 1: put(p->GetRow(), p->GetColumn(), 'B', Escaped(p->GetResultText())); break;
                case 2:
                    if (!p->GetResultText().empty()) put(p->GetRow(), p->GetColumn(), 'E', Escaped(p->GetResultText()));
                    break;
                default: break;
                }
            }
            for (CExcelRecordBOOLERR* p : s->GetBoolErrList())
                if (!p->GetValueText().empty())
                    put(p->GetRow(), p->GetColumn(), p->IsError() ? 'E' : 'B', Escaped(p->GetValueText()));
            for (CExcelRecordLABELSST* p : s->GetLabelSSTList()) {
                bool found = false;
                // A LABELSST whose index is not in the shared string table, or whose text is
                // empty, gives no cell.
                const std::wstring text = book->GetSharedString(p->GetSSTIndex(), found);
                if (found && !text.empty()) put(p->GetRow(), p->GetColumn(), 'S', Escaped(text));
            }
        }
    }
    return cells;
}

// "sheet index<TAB>row<TAB>col<TAB>kind<TAB>value" lines for compare_xls.py --recovered.
inline void WriteRecoveredCells(const CExcelData& data, const std::filesystem::path& file)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // The map is ordered, so lines come out sorted by sheet, row and column.
    for (const auto& [key, cell] : RecoveredCells(data))
        out << std::get<0>(key) << '\t' << std::get<1>(key) << '\t' << std::get<2>(key) << '\t' << cell.kind << '\t'
            << cell.value << '\n';
}

// "sheet name<TAB>column" of every column whose width the reader recovered and a workbook
// can hold (widths up to 255 characters).
inline void WriteRecoveredColumns(const CExcelData& data, const std::filesystem::path& file)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // COLINFO widths are in 1/256 of a character, so 255 * 256 is the bound of 255 characters. A
    // range is written column by column and stops at column 255.
    for (CExcelWorkBook* book : *data.m_pWorkBooks)
        for (CExcelWorkSheet* s = book->GetWorkSheetList().GetHead(); s != nullptr; s = s->next)
            for (CExcelRecordCOLINFO* c : s->GetColInfoList())
                if (c->GetWidth() <= 255 * 256)
                    for (unsigned col = c->GetFirstColumn(); col <= c->GetLastColumn() && col <= 255; ++col)
                        out << Utf8(s->GetName()) << '\t' << col << '\n';
}

// ---- the comparison ----

struct Measure {
    long matched = 0;
    long total = 0;
    // A measure with nothing to count gives a ratio of 1.0 rather than dividing by zero.
    double Ratio() const { return total == 0 ? 1.0 : double(matched) / double(total); }
};

// The results of one script run. ran is set only when the script exits with status 0. biff stays 0
// unless the script reports it. raw holds all of its output, standard error included.
struct Comparison {
    bool ran = false;
    int biff = 0;
    std::map<std::string, Measure> measures;
    std::vector<std::string> misses;
    std::string raw;
};

// Runs one of the comparison scripts of tests/saveroad with the arguments.
inline Comparison RunCompare(const std::string& arguments, const char* script = "compare_xls.py")
{
    Comparison c;
    // VX_PYTHON and VX_SOURCE_DIR are string macros supplied by the build. "2>&1" merges error
    // output into the text that is read and parsed.
    const std::string command = std::string(VX_PYTHON) + " " + VX_SOURCE_DIR "/tests/saveroad/" + script + " " +
                                arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    // If the pipe cannot be opened, the result has ran set to false and no output.
    if (pipe == nullptr) return c;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) c.raw += buffer;
    c.ran = ::pclose(pipe) == 0;
    // The output is split into lines and each line into tab-separated fields. f always has at
    // least one field, so f[0] is always valid. Lines of any other shape, empty ones included, are
    // ignored.
    size_t start = 0;
    while (start < c.raw.size()) {
        size_t end = c.raw.find('\n', start);
        if (end == std::string::npos) end = c.raw.size();
        const std::string line = c.raw.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> f;
        size_t a = 0;
        while (true) {
            size_t t = line.find('\t', a);
            f.push_back(line.substr(a, t == std::string::npos ? std::string::npos : t - a));
            if (t == std::string::npos) break;
            a = t + 1;
        }
        // "biff<TAB>8" sets the version, and every line that starts with "miss" is kept whole. Any
        // other three-field line is "name<TAB>matched<TAB>total". For example,
        // "cells<TAB>9<TAB>10" gives a ratio of 0.9.
        if (f[0] == "biff" && f.size() == 2) {
            c.biff = std::atoi(f[1].c_str());
        } else if (f[0] == "miss") {
            c.misses.push_back(line);
        } else if (f.size() == 3) {
            c.measures[f[0]] = Measure{std::atol(f[1].c_str()), std::atol(f[2].c_str())};
        }
    }
    return c;
}

// Quotes a path for the shell. Each single quote closes the quoted part, adds an escaped quote and
// opens it again. For example, a'b becomes 'a'\''b'.
inline std::string Quoted(const std::filesystem::path& p)
{
    std::string s = "'";
    for (char ch : p.string()) {
        if (ch == '\'')
            s += "'\\''";
        else
            s += ch;
    }
    return s + "'";
}

inline bool HaveXlrd()
{
    // The exit status is 0 only when the module imports, so tests can skip themselves when xlrd is
    // missing.
    const std::string command = std::string(VX_PYTHON) + " -c 'import xlrd' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace saveroad
