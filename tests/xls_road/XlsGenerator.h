// Generates BIFF8 workbooks of known content for the tests and the benchmark of the .xls
// road: a globals substream (BOUNDSHEET per sheet, a shared-string table split over
// CONTINUE records the way Excel splits it), then one worksheet substream per sheet with
// NUMBER, RK, MULRK, LABELSST, BOOLERR and FORMULA records (string results followed by
// their STRING record). The stream can be wrapped in a compound file.
//
// Every generated cell remembers where its record lies in the stream, so that a test can
// tell which cells lie before a damaged spot.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/xls_road/CfbBuilder.h"

namespace xlsgen {

struct Cell {
    uint16_t row = 0;
    uint16_t col = 0;
    char kind = 'N';  // N, S, B, E
    double number = 0;
    std::wstring text;  // S: the string; B: TRUE/FALSE; E: the error text
    uint8_t code = 0;   // B: 0/1; E: the error code
    bool formula = false;
    // Where the cell's record (with a formula's STRING record) lies in the stream.
    uint32_t recordStart = 0;
    uint32_t recordEnd = 0;
};

struct Sheet {
    std::wstring name;
    std::vector<Cell> cells;  // in row-major order
    uint32_t bofOffset = 0;   // filled by Build
    uint32_t eofEnd = 0;      // filled by Build
};

struct Book {
    std::vector<Sheet> sheets;
    uint32_t sstTotal = 0;  // filled by Build: the SST's total string count
    bool shortBofs = false;  // BOF records of 8 bytes (version, type, build, year), as some writers make them
    bool labels = false;     // text cells as LABEL records that hold their text, not in the SST
};

// A text cell, or a formula cell whose result is that text.
inline Cell TextCell(uint16_t row, uint16_t col, const std::wstring& text, bool formula = false)
{
    Cell c;
    c.row = row;
    c.col = col;
    c.kind = 'S';
    c.text = text;
    c.formula = formula;
    return c;
}

inline std::wstring ErrorText(uint8_t code)
{
    switch (code) {
    case 0x00: return L"#NULL!";
    case 0x07: return L"#DIV/0!";
    case 0x0F: return L"#VALUE!";
    case 0x17: return L"#REF!";
    case 0x1D: return L"#NAME?";
    case 0x24: return L"#NUM!";
    case 0x2A: return L"#N/A";
    default: return L"";
    }
}

class Writer {
public:
    void U8(unsigned v) { b.push_back(static_cast<uint8_t>(v)); }
    void U16(unsigned v) { U8(v & 0xFF); U8((v >> 8) & 0xFF); }
    void U32(uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); }
    void F64(double d)
    {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        U32(static_cast<uint32_t>(u));
        U32(static_cast<uint32_t>(u >> 32));
    }
    void Record(uint16_t id, const std::vector<uint8_t>& body)
    {
        U16(id);
        U16(static_cast<unsigned>(body.size()));
        b.insert(b.end(), body.begin(), body.end());
    }
    uint32_t Size() const { return static_cast<uint32_t>(b.size()); }
    std::vector<uint8_t> b;
};

inline bool NeedsWide(const std::wstring& s)
{
    for (wchar_t c : s)
        if (static_cast<uint32_t>(c) > 0xFF) return true;
    return false;
}

// A record whose body is head followed by text as a string with a 2-byte count, split over
// CONTINUE records where it passes the record limit. Each part is 8-bit or 16-bit on its
// own, as its characters need, and every CONTINUE opens with its part's option byte.
inline void StringRecord(Writer& w, uint16_t id, const std::vector<uint8_t>& head, const std::wstring& text)
{
    const size_t kMax = 8224;
    std::vector<uint8_t> body = head;
    body.push_back(static_cast<uint8_t>(text.size()));
    body.push_back(static_cast<uint8_t>(text.size() >> 8));
    size_t done = 0;
    do {
        const size_t room = kMax - body.size() - 1;
        // As many characters as the part holds: 16-bit where one of them needs it.
        size_t n = std::min(text.size() - done, room);
        bool wide = NeedsWide(text.substr(done, n));
        if (wide) n = std::min(text.size() - done, room / 2);
        body.push_back(wide ? 1 : 0);
        for (size_t k = 0; k < n; ++k) {
            const uint32_t ch = static_cast<uint32_t>(text[done + k]);
            body.push_back(static_cast<uint8_t>(ch));
            if (wide) body.push_back(static_cast<uint8_t>(ch >> 8));
        }
        done += n;
        w.Record(id, body);
        id = 0x003C;
        body.clear();
    } while (done < text.size());
}

// The RK code of a number, when it has one.
inline bool ToRK(double v, uint32_t& rk)
{
    for (int scaled = 0; scaled < 2; ++scaled) {
        double x = scaled ? v * 100 : v;
        // A scaled code is taken only when its value reads back the same whether the reader
        // divides by 100 or multiplies by 0.01.
        if (std::floor(x) == x && x >= -(1 << 29) && x < (1 << 29) && (!scaled || (x / 100 == v && x * 0.01 == v))) {
            rk = (static_cast<uint32_t>(static_cast<int32_t>(x)) << 2) | 2u | (scaled ? 1u : 0u);
            return true;
        }
    }
    uint64_t u;
    std::memcpy(&u, &v, 8);
    if ((u & 0x3FFFFFFFFull) == 0) {  // low 34 bits zero: the high word without its 2 flag bits
        rk = static_cast<uint32_t>(u >> 32) & ~3u;
        return true;
    }
    return false;
}

// The body of a BOF record of the given substream type.
inline std::vector<uint8_t> BofBody(uint16_t type, bool shortForm = false)
{
    Writer w;
    w.U16(0x0600);
    w.U16(type);
    w.U16(0x0DBB);
    w.U16(0x07CC);
    if (shortForm) return w.b;
    w.U32(0x000100C1);
    w.U32(0x00000406);
    return w.b;
}

// Builds the workbook stream; fills the book's offsets and SST total.
inline std::vector<uint8_t> Build(Book& book)
{
    // Shared strings, in order of first use.
    std::vector<std::wstring> strings;
    std::map<std::wstring, uint32_t> index;
    uint32_t total = 0;
    for (const Sheet& s : book.sheets)
        for (const Cell& c : s.cells)
            if (c.kind == 'S' && !c.formula && !book.labels) {
                ++total;
                if (index.emplace(c.text, static_cast<uint32_t>(strings.size())).second) strings.push_back(c.text);
            }
    book.sstTotal = total;

    Writer w;
    w.Record(0x0809, BofBody(0x0005, book.shortBofs));
    std::vector<uint32_t> positionFields;
    for (const Sheet& s : book.sheets) {
        positionFields.push_back(w.Size() + 4);
        Writer body;
        body.U32(0);
        body.U8(0);
        body.U8(0);
        const bool wide = NeedsWide(s.name);
        body.U8(static_cast<unsigned>(s.name.size()));
        body.U8(wide ? 1 : 0);
        for (wchar_t ch : s.name) wide ? body.U16(static_cast<unsigned>(ch)) : body.U8(static_cast<unsigned>(ch));
        w.Record(0x0085, body.b);
    }
    // SST, split over CONTINUE records as Excel does: a string's header never splits, and
    // characters that continue in the next record are preceded by an option byte.
    {
        const size_t kMax = 8224;
        std::vector<std::vector<uint8_t>> records(1);
        auto room = [&]() { return kMax - records.back().size(); };
        auto put = [&](uint8_t v) { records.back().push_back(v); };
        Writer head;
        head.U32(total);
        head.U32(static_cast<uint32_t>(strings.size()));
        records.back() = head.b;
        for (const std::wstring& s : strings) {
            const bool wide = NeedsWide(s);
            if (room() < 4) records.emplace_back();
            put(static_cast<uint8_t>(s.size()));
            put(static_cast<uint8_t>(s.size() >> 8));
            put(wide ? 1 : 0);
            const size_t unit = wide ? 2 : 1;
            size_t done = 0;
            while (done < s.size()) {
                if (room() < unit) {
                    records.emplace_back();
                    put(wide ? 1 : 0);
                }
                size_t n = std::min(s.size() - done, room() / unit);
                for (size_t k = 0; k < n; ++k) {
                    uint32_t ch = static_cast<uint32_t>(s[done + k]);
                    put(static_cast<uint8_t>(ch));
                    if (wide) put(static_cast<uint8_t>(ch >> 8));
                }
                done += n;
            }
        }
        w.Record(0x00FC, records[0]);
        for (size_t k = 1; k < records.size(); ++k) w.Record(0x003C, records[k]);
    }
    w.Record(0x000A, {});

    for (size_t si = 0; si < book.sheets.size(); ++si) {
        Sheet& s = book.sheets[si];
        s.bofOffset = w.Size();
        for (int k = 0; k < 4; ++k) w.b[positionFields[si] + k] = static_cast<uint8_t>(s.bofOffset >> (8 * k));
        w.Record(0x0809, BofBody(0x0010, book.shortBofs));
        std::vector<Cell>& cells = s.cells;
        for (size_t i = 0; i < cells.size();) {
            Cell& c = cells[i];
            uint32_t rk = 0;
            // Runs of RK numbers in one row become a MULRK record.
            if (c.kind == 'N' && !c.formula && ToRK(c.number, rk)) {
                size_t j = i + 1;
                uint32_t rk2 = 0;
                while (j < cells.size() && j - i < 200 && cells[j].row == c.row && cells[j].col == cells[j - 1].col + 1 &&
                       cells[j].kind == 'N' && !cells[j].formula && ToRK(cells[j].number, rk2))
                    ++j;
                const uint32_t start = w.Size();
                Writer body;
                body.U16(c.row);
                body.U16(c.col);
                if (j - i == 1) {
                    body.U16(15);
                    body.U32(rk);
                    w.Record(0x027E, body.b);
                } else {
                    for (size_t k = i; k < j; ++k) {
                        ToRK(cells[k].number, rk2);
                        body.U16(15);
                        body.U32(rk2);
                    }
                    body.U16(cells[j - 1].col);
                    w.Record(0x00BD, body.b);
                }
                for (size_t k = i; k < j; ++k) {
                    cells[k].recordStart = start;
                    cells[k].recordEnd = w.Size();
                }
                i = j;
                continue;
            }
            c.recordStart = w.Size();
            Writer body;
            body.U16(c.row);
            body.U16(c.col);
            body.U16(15);
            if (c.formula) {
                switch (c.kind) {
                case 'N': body.F64(c.number); break;
                case 'S': body.U8(0); body.U8(0); body.U8(0); body.U8(0); body.U8(0); body.U8(0); body.U16(0xFFFF); break;
                case 'B': body.U8(1); body.U8(0); body.U8(c.code); body.U8(0); body.U16(0); body.U16(0xFFFF); break;
                default: body.U8(2); body.U8(0); body.U8(c.code); body.U8(0); body.U16(0); body.U16(0xFFFF); break;
                }
                body.U16(0);  // options
                body.U32(0);
                body.U16(3);  // the expression: the integer 7
                body.U8(0x1E);
                body.U16(7);
                w.Record(0x0006, body.b);
                if (c.kind == 'S') StringRecord(w, 0x0207, {}, c.text);
            } else if (c.kind == 'N') {
                body.F64(c.number);
                w.Record(0x0203, body.b);
            } else if (c.kind == 'S' && book.labels) {
                StringRecord(w, 0x0204, body.b, c.text);
            } else if (c.kind == 'S') {
                body.U32(index[c.text]);
                w.Record(0x00FD, body.b);
            } else {
                body.U8(c.code);
                body.U8(c.kind == 'E' ? 1 : 0);
                w.Record(0x0205, body.b);
            }
            c.recordEnd = w.Size();
            ++i;
        }
        w.Record(0x000A, {});
        s.eofEnd = w.Size();
    }
    return w.b;
}

// A compound file holding the stream as "Workbook" (first in the file: with sequential
// sectors, stream offset o lies at file offset o + sector size).
inline std::vector<uint8_t> WrapInCompoundFile(const std::vector<uint8_t>& stream, const cfb::Options& opt = {},
                                               cfb::Layout* pLayout = nullptr)
{
    cfb::Builder b;
    b.AddStream(u"Workbook", stream);
    b.AddStream(u"\x05SummaryInformation", std::vector<uint8_t>(200, 0));
    return b.Build(opt, pLayout);
}

// A sheet of rows x cols cells of every kind, deterministic for a seed.
inline Sheet MakeSheet(const std::wstring& name, uint16_t rows, uint16_t cols, uint32_t seed)
{
    Sheet s;
    s.name = name;
    std::mt19937 rng(seed);
    for (uint16_t r = 0; r < rows; ++r) {
        for (uint16_t c = 0; c < cols; ++c) {
            Cell cell;
            cell.row = r;
            cell.col = c;
            const uint32_t pick = rng() % 100;
            if (pick < 30) {  // RK-able integers and hundredths
                cell.number = static_cast<double>(static_cast<int>(rng() % 200000) - 100000) / ((pick & 1) ? 1 : 100);
            } else if (pick < 50) {  // any double
                cell.number = std::ldexp(static_cast<double>(rng()) + 0.123456789, static_cast<int>(rng() % 40) - 20);
            } else if (pick < 80) {
                cell.kind = 'S';
                static const wchar_t* words[] = {L"alpha", L"beta\tgamma", L"line\nbreak", L"Zürich", L"\u65e5\u672c\u8a9e",
                                                 L"x", L"a somewhat longer string that repeats"};
                cell.text = std::wstring(words[rng() % 7]) + L" " + std::to_wstring(rng() % 5000);
            } else if (pick < 85) {
                cell.kind = 'B';
                cell.code = rng() & 1;
                cell.text = cell.code ? L"TRUE" : L"FALSE";
            } else if (pick < 88) {
                cell.kind = 'E';
                static const uint8_t codes[] = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A};
                cell.code = codes[rng() % 7];
                cell.text = ErrorText(cell.code);
            } else {
                cell.formula = true;
                const uint32_t k = rng() % 4;
                if (k == 0) {
                    cell.kind = 'S';
                    cell.text = L"result " + std::to_wstring(rng() % 1000);
                } else if (k == 1) {
                    cell.kind = 'B';
                    cell.code = rng() & 1;
                    cell.text = cell.code ? L"TRUE" : L"FALSE";
                } else if (k == 2) {
                    cell.kind = 'E';
                    cell.code = 0x07;
                    cell.text = ErrorText(cell.code);
                } else {
                    cell.number = static_cast<double>(rng()) / 7.0;
                }
            }
            s.cells.push_back(cell);
        }
    }
    return s;
}

// The kinds of texts BookOfTexts makes.
enum class Texts {
    CrLfOrLf,  // 0 to 3 line breaks, each a CR LF pair or a bare LF
    CrLfOnly,  // 0 to 3 line breaks, each a CR LF pair: a CR lost from any has one place
    Mixed,     // CR LF pairs only, in texts of one- and two-byte characters, of many lengths, some
               // beginning or ending with line breaks
};

// A sheet "Texts" of cells / cols rows of cols cells: a number in the last column, texts in
// the others, as LABEL records (labels) or in the shared-string table.
inline Book BookOfTexts(bool labels, uint32_t cells, Texts texts, uint16_t cols, uint32_t seed = 7)
{
    Book book;
    book.labels = labels;
    Sheet sheet;
    sheet.name = L"Texts";
    std::mt19937 rng(seed);
    const uint32_t rows = cells / cols;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint16_t c = 0; c < cols; ++c) {
            Cell cell;
            cell.row = static_cast<uint16_t>(r);
            cell.col = c;
            cell.kind = c + 1 == cols ? 'N' : 'S';
            cell.number = r * 10.0 + c;
            if (cell.kind == 'S') {
                std::wstring t = L"cell " + std::to_wstring(r) + L"," + std::to_wstring(c) + L" of a longer text line";
                if (texts == Texts::Mixed) {
                    const uint32_t pick = rng() % 8;
                    if (pick == 0) t = L"Gr\u00fc\u00dfe " + std::to_wstring(r) + L" \u2014 Stra\u00dfe " + std::to_wstring(c);
                    else if (pick == 1) t = std::to_wstring(r * 7 + c);
                    else if (pick == 2) t += L" and then some more words to make a longer paragraph of text " + std::to_wstring(rng() % 1000);
                }
                const uint32_t breaks = rng() % 4;
                for (uint32_t k = 0; k < breaks; ++k)
                    t += (texts != Texts::CrLfOrLf || rng() % 2 ? L"\r\n" : L"\n") + std::wstring(L"part ") + std::to_wstring(k);
                if (texts == Texts::Mixed && rng() % 16 == 0) t = L"\r\n" + t + L"\r\n\r\n";
                cell.text = t;
            }
            sheet.cells.push_back(cell);
        }
    book.sheets.push_back(sheet);
    return book;
}

}  // namespace xlsgen
