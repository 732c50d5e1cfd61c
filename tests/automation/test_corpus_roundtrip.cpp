// Every formula of the real workbooks, read by the .xls road and decoded to text by the
// project's decoder, goes through the server's parser and must decode back to the same
// text, stored as the source stored it (a cell's own formula, a shared formula, an array).
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/biff/CByteBuffer.h"
#include "engine/biff/CExcelRecordFormula.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CTList.h"
#include "engine/formula/CExcelFormulaParser.h"
#include "engine/pipeline/CExcelData.h"
#include "engine/pipeline/CFileParsingManager.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/automation/ExcelServer.h"

namespace {

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return out;
}

// What a source workbook's token stream holds that the saver does not hand to the server as a
// formula (it saves the cached result instead).
struct Origin {
    bool otherSheet = false;  // 3-D references
    bool name = false;        // defined names (decoded as their numbers)
    bool addIn = false;       // add-in or user-defined calls
    bool table = false;       // data-table formulas
};

void Scan(const uint8_t* bytes, size_t count, Origin& o)
{
    if (count < 2) return;
    size_t end = std::min(count, size_t(2) + (bytes[0] | (bytes[1] << 8)));
    for (size_t pos = 2; pos < end;) {
        uint8_t t = bytes[pos];
        size_t size = 0;
        if (t == 0x17) {
            if (pos + 2 >= end) return;
            size_t n = bytes[pos + 1];
            bool wide = bytes[pos + 2] & 1;
            size = 2 + n * (wide ? 2 : 1);
        } else if (t == 0x19) {
            if (pos + 1 >= end) return;
            size = bytes[pos + 1] == 0x04 && pos + 3 < end ? 3 + 2 * ((bytes[pos + 2] | (bytes[pos + 3] << 8)) + 1) : 3;
        } else if (t == 0x01 || t == 0x02) {
            o.table |= t == 0x02;
            size = 4;
        } else if (t >= 0x03 && t <= 0x16) {
            size = 0;
        } else if (t == 0x1C || t == 0x1D) {
            size = 1;
        } else if (t == 0x1E) {
            size = 2;
        } else if (t == 0x1F) {
            size = 8;
        } else if (t >= 0x20 && t < 0x80) {
            static const int sizes[32] = {7, 2, 3, 4, 4, 8, 6, 6, 6, 2, 4, 8, 4, 8, 2, 2,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, 6, 6, 10, 6, 10, -1, -1};
            int base = t & 0x1F;
            size = sizes[base] < 0 ? 0 : static_cast<size_t>(sizes[base]);
            o.name |= base == 0x03;
            o.addIn |= base == 0x19;
            o.otherSheet |= base >= 0x1A && base <= 0x1D;
            if (base == 0x02 && pos + 3 < end) {
                o.addIn |= ((bytes[pos + 2] | (bytes[pos + 3] << 8)) & 0x7FFF) == 255;
            }
        }  // anything else: only the token byte, as the decoder reads it
        pos += 1 + size;
    }
}

const char* ExpectedRefusal(const std::wstring& text, const Origin& o)
{
    if (text.empty() || text == L"deleted") return "no formula text";
    if (o.otherSheet || text.find(L'!') != std::wstring::npos) return "reference to another sheet";
    if (o.table) return "table formula";
    if (o.addIn) return "add-in call";
    if (o.name) return "defined name";
    return nullptr;
}

std::wstring Decode(const VxXlFormulaCode& code)
{
    std::vector<uint8_t> bytes = VxXlFormulaBytes(code);
    CExcelFormulaParser decoder;
    return decoder.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// The size of a token's data, for the tokens the parser writes (-1 for others).
long DataSize(const std::vector<uint8_t>& t, size_t pos)
{
    uint8_t token = t[pos];
    if (token >= 0x03 && token <= 0x16) return 0;
    switch (token) {
    case 0x17: return 2 + long(t[pos + 1]) * ((t[pos + 2] & 1) ? 2 : 1);
    case 0x19: return t[pos + 1] == 0x04 ? 3 + 2 * (long(t[pos + 2] | (t[pos + 3] << 8)) + 1) : 3;
    case 0x1C: case 0x1D: return 1;
    case 0x1E: return 2;
    case 0x1F: return 8;
    default: break;
    }
    switch ((token & 0x1F) | 0x20) {
    case 0x20: return 7;
    case 0x21: return 2;
    case 0x22: return 3;
    case 0x24: case 0x2A: return 4;
    case 0x25: case 0x2B: return 8;
    default: return -1;
    }
}

// The formula as a shared formula stores it: references relative to the cell (row,
// col), decoded the way the reader decodes a cell of a shared range.
std::wstring DecodeAsShared(const VxXlFormulaCode& code, uint16_t row, uint16_t col)
{
    std::vector<uint8_t> t = code.tokens;
    auto rel = [&](size_t rowAt, size_t colAt) {
        uint16_t r = static_cast<uint16_t>(t[rowAt] | (t[rowAt + 1] << 8));
        uint16_t field = static_cast<uint16_t>(t[colAt] | (t[colAt + 1] << 8));
        if (field & 0x8000) r = static_cast<uint16_t>(r - row);
        uint8_t c = static_cast<uint8_t>(field & 0xFF);
        if (field & 0x4000) c = static_cast<uint8_t>(c - col);
        field = static_cast<uint16_t>((field & 0xFF00) | c);
        t[rowAt] = static_cast<uint8_t>(r), t[rowAt + 1] = static_cast<uint8_t>(r >> 8);
        t[colAt] = static_cast<uint8_t>(field), t[colAt + 1] = static_cast<uint8_t>(field >> 8);
    };
    for (size_t pos = 0; pos < t.size();) {
        long size = DataSize(t, pos);
        if (size < 0) return L"<unknown token>";
        uint8_t base = static_cast<uint8_t>((t[pos] & 0x1F) | 0x20);
        // A reference with a relative part is stored relative to the cell; a wholly
        // absolute one stays as it is.
        auto relative = [&](size_t colAt) { return (t[colAt + 1] & 0xC0) != 0; };
        if (t[pos] >= 0x20 && base == 0x24 && relative(pos + 3)) {
            t[pos] = static_cast<uint8_t>(t[pos] + 8);  // ptgRefN
            rel(pos + 1, pos + 3);
        } else if (t[pos] >= 0x20 && base == 0x25 && (relative(pos + 5) || relative(pos + 7))) {
            t[pos] = static_cast<uint8_t>(t[pos] + 8);  // ptgAreaN
            rel(pos + 1, pos + 5);
            rel(pos + 3, pos + 7);
        }
        pos += 1 + static_cast<size_t>(size);
    }
    // SHRFMLA body: range (6 bytes), 2 bytes, cce, tokens, extra.
    std::vector<uint8_t> body = {static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8),
                                 static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8),
                                 static_cast<uint8_t>(col), static_cast<uint8_t>(col), 0, 1,
                                 static_cast<uint8_t>(t.size()), static_cast<uint8_t>(t.size() >> 8)};
    body.insert(body.end(), t.begin(), t.end());
    body.insert(body.end(), code.extra.begin(), code.extra.end());
    CByteBuffer shared(body.data(), static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> exp = {5, 0, 0x01, static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8),
                                static_cast<uint8_t>(col), static_cast<uint8_t>(col >> 8)};
    CExcelFormulaParser decoder;
    return decoder.Parse(exp.data(), static_cast<uint32_t>(exp.size()), row, col, nullptr, &shared, nullptr, nullptr);
}

}  // namespace

TEST(CorpusFormulaRoundTrip, EveryFormulaOfTheXlsCorpusDecodesBackToItsText)
{
    std::filesystem::path folder = std::filesystem::path(VX_CORPUS) / "xls";
    if (!std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "no corpus at " << folder;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".xls") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());

    size_t total = 0, same = 0;
    std::map<std::string, size_t> refusals;
    std::vector<std::string> failures;
    for (const auto& file : files) {
        g_ProcessStatus.ResetCounters();
        auto data = std::make_unique<CExcelData>();
        data->SetSourcePath(file);
        CFileParsingManager manager;
        manager.Start(data.get());
        g_eventParseFinished.Wait();
        if (!data->m_pWorkBooks) {
            continue;
        }
        for (const CExcelWorkBook* book : *data->m_pWorkBooks) {
            for (const CExcelWorkSheet* sheet = book->GetWorkSheetList().GetHead(); sheet; sheet = sheet->next) {
                for (CExcelRecordFormula* formula : sheet->GetFormulaList()) {
                    std::wstring text = formula->GetFormulaText(book, sheet);
                    ++total;
                    // Where the cell's formula lives: its own tokens, a shared formula
                    // or an array formula (the saver writes the last with FormulaArray).
                    std::vector<uint8_t> own = formula->GetTokens();
                    const CExcelRecordFormula* holder = formula->GetSharedMaster() ? formula->GetSharedMaster() : formula;
                    bool viaExp = own.size() >= 3 && own[2] == 0x01;
                    bool shared = viaExp && holder->GetSharedFormula() != nullptr;
                    bool array = viaExp && !shared && holder->GetArray() != nullptr;
                    VxXlFormulaCode code;
                    std::wstring error;
                    bool parsed = VxXlParseFormula(L"=" + text, array ? VxXlFormulaType::Array : VxXlFormulaType::Cell,
                                                   code, &error);
                    Origin origin;
                    Scan(own.data(), own.size(), origin);
                    if (const CByteBuffer* body = shared ? holder->GetSharedFormula() : nullptr; body && body->GetSize() > 8) {
                        Scan(body->GetData() + 8, body->GetSize() - 8, origin);
                    }
                    if (const CByteBuffer* body = array ? holder->GetArray() : nullptr; body && body->GetSize() > 12) {
                        Scan(body->GetData() + 12, body->GetSize() - 12, origin);
                    }
                    const char* refusal = ExpectedRefusal(text, origin);
                    if (parsed) {
                        std::wstring back =
                            shared ? DecodeAsShared(code, formula->GetRow(), formula->GetColumn()) : Decode(code);
                        if (back == text) {
                            ++same;
                        } else if (!refusal) {
                            failures.push_back(file.filename().string() + ": " + Narrow(text) + " -> " + Narrow(back));
                        } else {
                            ++refusals[refusal];
                            if (std::getenv("VX_CORPUS_VERBOSE")) {
                                std::printf("%s | %s -> %s\n", refusal, Narrow(text).c_str(), Narrow(back).c_str());
                            }
                        }
                    } else if (refusal) {
                        ++refusals[refusal];
                        if (std::getenv("VX_CORPUS_VERBOSE")) {
                            std::printf("%s | %s refused\n", refusal, Narrow(text).c_str());
                        }
                    } else {
                        failures.push_back(file.filename().string() + ": refused " + Narrow(text) + " (" +
                                           Narrow(error) + ")");
                    }
                }
            }
        }
    }
    std::printf("[ corpus   ] %zu formulas, %zu decode back to the same text\n", total, same);
    for (const auto& [why, count] : refusals) {
        std::printf("[ corpus   ] %zu left to the saver's value road: %s\n", count, why.c_str());
    }
    for (size_t i = 0; i < failures.size() && i < 40; ++i) {
        ADD_FAILURE() << failures[i];
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " formulas do not round-trip";
    EXPECT_GT(same, 0u);
}
