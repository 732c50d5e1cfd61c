// The built-in function table: lookups by number and by name, and the three
// kinds of entry (unused, fixed argument count, variable argument count).
#include <gtest/gtest.h>

#include <string>

#include "platform/functions/CExcelFunctionTable.h"

using Arity = CExcelFunctionTable::Arity;

TEST(FunctionTable, EntriesByNumber)
{
    struct Row {
        unsigned id;
        const wchar_t* name;
        unsigned minArgs, maxArgs;
        Arity arity;
    };
    const Row rows[] = {
        {0, L"COUNT", 0, 30, Arity::Variable},     {1, L"IF", 2, 3, Arity::Variable},
        {4, L"SUM", 0, 30, Arity::Variable},       {15, L"SIN", 1, 1, Arity::Fixed},
        {19, L"PI", 0, 0, Arity::Fixed},           {27, L"ROUND", 2, 2, Arity::Fixed},
        {74, L"NOW", 0, 0, Arity::Fixed},          {100, L"CHOOSE", 2, 30, Arity::Variable},
        {189, L"DPRODUCT", 3, 3, Arity::Fixed},    {215, L"DBCS", 1, 1, Arity::Fixed},
        {222, L"VDB", 5, 7, Arity::Variable},      {261, L"ERROR.TYPE", 1, 1, Arity::Fixed},
        {289, L"HYPGEOMDIST", 4, 4, Arity::Fixed}, {336, L"CONCATENATE", 0, 30, Arity::Variable},
        {358, L"GETPIVOTDATA", 2, 30, Arity::Variable}, {367, L"VARA", 1, 30, Arity::Variable},
        // Unused numbers: macro-sheet commands, gaps, 255 and everything from 368.
        {53, L"", 0, 0, Arity::Unused},            {92, L"", 0, 0, Arity::Unused},
        {191, L"", 0, 0, Arity::Unused},           {255, L"", 0, 0, Arity::Unused},
        {368, L"", 0, 0, Arity::Unused},           {511, L"", 0, 0, Arity::Unused},
        {512, L"", 0, 0, Arity::Unused},           {0xFFFF, L"", 0, 0, Arity::Unused},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(CExcelFunctionTable::GetName(r.id), r.name);
        EXPECT_EQ(CExcelFunctionTable::GetMinArgs(r.id), r.minArgs);
        EXPECT_EQ(CExcelFunctionTable::GetMaxArgs(r.id), r.maxArgs);
        EXPECT_EQ(CExcelFunctionTable::GetArity(r.id), r.arity);
    }
}

TEST(FunctionTable, NamedEntryCountAndGaps)
{
    unsigned named = 0;
    for (unsigned id = 0; id < CExcelFunctionTable::kEntryCount; ++id) {
        const auto& e = CExcelFunctionTable::GetEntry(id);
        if (e.name[0] != L'\0') {
            ++named;
            EXPECT_LT(id, 368u);
            EXPECT_LE(e.minArgs, e.maxArgs) << id;
            EXPECT_LE(e.maxArgs, 30u) << id;
        } else {
            EXPECT_EQ(e.minArgs, 0u) << id;
            EXPECT_EQ(e.maxArgs, 0u) << id;
        }
    }
    EXPECT_EQ(named, 247u);
}

TEST(FunctionTable, FindByNameIsCaseInsensitiveAndRoundTrips)
{
    EXPECT_EQ(CExcelFunctionTable::FindByName(L"SUM"), 4);
    EXPECT_EQ(CExcelFunctionTable::FindByName(L"sum"), 4);
    EXPECT_EQ(CExcelFunctionTable::FindByName(L"VLookup"), 102);
    EXPECT_EQ(CExcelFunctionTable::FindByName(L"error.type"), 261);
    EXPECT_EQ(CExcelFunctionTable::FindByName(L"LOG10"), 23);
    EXPECT_EQ(CExcelFunctionTable::FindByName(L""), -1);
    EXPECT_EQ(CExcelFunctionTable::FindByName(L"SUMX"), -1);
    EXPECT_EQ(CExcelFunctionTable::FindByName(L"SU"), -1);
    EXPECT_EQ(CExcelFunctionTable::FindByName(L"IFERROR"), -1); // not a BIFF8 built-in
    for (unsigned id = 0; id < CExcelFunctionTable::kEntryCount; ++id) {
        const std::wstring name = CExcelFunctionTable::GetName(id);
        if (!name.empty()) {
            EXPECT_EQ(CExcelFunctionTable::FindByName(name), static_cast<int>(id)) << id;
        }
    }
}
