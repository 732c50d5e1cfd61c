/*
 * Maps BIFF8 worksheet function numbers to names and argument ranges, and names back to numbers. A
 * number lookup indexes the static array directly, because an entry's position in the array is its
 * function number. Numbers past the array's end fall back to one shared empty entry. A name lookup
 * upper-cases the query's ASCII letters and searches a hash map that is built once, on first use,
 * from every named entry. GetName, GetMinArgs, GetMaxArgs and GetArity all read through GetEntry,
 * so unused and out-of-range numbers look the same to each of them.
 */
#include "platform/functions/CExcelFunctionTable.h"

#include <string>
#include <unordered_map>

namespace {

// Numbers 0 to 367: the worksheet functions of BIFF8 (macro-sheet commands and the
// numbers between them are empty). Every number from 368 on is empty.
const CExcelFunctionTable::Entry g_functions[] = {
    {L"COUNT", 0, 30}, // 0
    {L"IF", 2, 3}, // 1
    {L"ISNA", 1, 1}, // 2
    {L"ISERROR", 1, 1}, // 3
    {L"SUM", 0, 30}, // 4
    {L"AVERAGE", 1, 30}, // 5
    {L"MIN", 1, 30}, // 6
    {L"MAX", 1, 30}, // 7
    {L"ROW", 0, 1}, // 8
    {L"COLUMN", 0, 1}, // 9
    {L"NA", 0, 0}, // 10
    {L"NPV", 2, 30}, // 11
    {L"STDEV", 1, 30}, // 12
    {L"DOLLAR", 1, 2}, // 13
    {L"FIXED", 2, 3}, // 14
    {L"SIN", 1, 1}, // 15
    {L"COS", 1, 1}, // 16
    {L"TAN", 1, 1}, // 17
    {L"ATAN", 1, 1}, // 18
    {L"PI", 0, 0}, // 19
    {L"SQRT", 1, 1}, // 20
    {L"EXP", 1, 1}, // 21
    {L"LN", 1, 1}, // 22
    {L"LOG10", 1, 1}, // 23
    {L"ABS", 1, 1}, // 24
    {L"INT", 1, 1}, // 25
    {L"SIGN", 1, 1}, // 26
    {L"ROUND", 2, 2}, // 27
    {L"LOOKUP", 2, 3}, // 28
    {L"INDEX", 2, 4}, // 29
    {L"REPT", 2, 2}, // 30
    {L"MID", 3, 3}, // 31
    {L"LEN", 1, 1}, // 32
    {L"VALUE", 1, 1}, // 33
    {L"TRUE", 0, 0}, // 34
    {L"FALSE", 0, 0}, // 35
    {L"AND", 1, 30}, // 36
    {L"OR", 1, 30}, // 37
    {L"NOT", 1, 1}, // 38
    {L"MOD", 2, 2}, // 39
    {L"DCOUNT", 3, 3}, // 40
    {L"DSUM", 3, 3}, // 41
    {L"DAVERAGE", 3, 3}, // 42
    {L"DMIN", 3, 3}, // 43
    {L"DMAX", 3, 3}, // 44
    {L"DSTDEV", 3, 3}, // 45
    {L"VAR", 1, 30}, // 46
    {L"DVAR", 3, 3}, // 47
    {L"TEXT", 2, 2}, // 48
    {L"LINEST", 1, 4}, // 49
    {L"TREND", 1, 4}, // 50
    {L"LOGEST", 1, 4}, // 51
    {L"GROWTH", 1, 4}, // 52
    {L"", 0, 0}, // 53
    {L"", 0, 0}, // 54
    {L"", 0, 0}, // 55
    {L"PV", 3, 5}, // 56
    {L"FV", 3, 5}, // 57
    {L"NPER", 3, 5}, // 58
    {L"PMT", 3, 5}, // 59
    {L"RATE", 3, 6}, // 60
    {L"MIRR", 3, 3}, // 61
    {L"IRR", 1, 2}, // 62
    {L"RAND", 0, 0}, // 63
    {L"MATCH", 2, 3}, // 64
    {L"DATE", 3, 3}, // 65
    {L"TIME", 3, 3}, // 66
    {L"DAY", 1, 1}, // 67
    {L"MONTH", 1, 1}, // 68
    {L"YEAR", 1, 1}, // 69
    {L"WEEKDAY", 1, 2}, // 70
    {L"HOUR", 1, 1}, // 71
    {L"MINUTE", 1, 1}, // 72
    {L"SECOND", 1, 1}, // 73
    {L"NOW", 0, 0}, // 74
    {L"AREAS", 1, 1}, // 75
    {L"ROWS", 1, 1}, // 76
    {L"COLUMNS", 1, 1}, // 77
    {L"OFFSET", 3, 5}, // 78
    {L"", 0, 0}, // 79
    {L"", 0, 0}, // 80
    {L"", 0, 0}, // 81
    {L"SEARCH", 2, 3}, // 82
    {L"TRANSPOSE", 1, 1}, // 83
    {L"", 0, 0}, // 84
    {L"", 0, 0}, // 85
    {L"TYPE", 1, 1}, // 86
    {L"", 0, 0}, // 87
    {L"", 0, 0}, // 88
    {L"", 0, 0}, // 89
    {L"", 0, 0}, // 90
    {L"", 0, 0}, // 91
    {L"", 0, 0}, // 92
    {L"", 0, 0}, // 93
    {L"", 0, 0}, // 94
    {L"", 0, 0}, // 95
    {L"", 0, 0}, // 96
    {L"ATAN2", 2, 2}, // 97
    {L"ASIN", 1, 1}, // 98
    {L"ACOS", 1, 1}, // 99
    {L"CHOOSE", 2, 30}, // 100
    {L"HLOOKUP", 3, 4}, // 101
    {L"VLOOKUP", 3, 4}, // 102
    {L"", 0, 0}, // 103
    {L"", 0, 0}, // 104
    {L"ISREF", 1, 1}, // 105
    {L"", 0, 0}, // 106
    {L"", 0, 0}, // 107
    {L"", 0, 0}, // 108
    {L"LOG", 1, 2}, // 109
    {L"", 0, 0}, // 110
    {L"CHAR", 1, 1}, // 111
    {L"LOWER", 1, 1}, // 112
    {L"UPPER", 1, 1}, // 113
    {L"PROPER", 1, 1}, // 114
    {L"LEFT", 1, 2}, // 115
    {L"RIGHT", 1, 2}, // 116
    {L"EXACT", 2, 2}, // 117
    {L"TRIM", 1, 1}, // 118
    {L"REPLACE", 4, 4}, // 119
    {L"SUBSTITUTE", 3, 4}, // 120
    {L"CODE", 1, 1}, // 121
    {L"", 0, 0}, // 122
    {L"", 0, 0}, // 123
    {L"FIND", 2, 3}, // 124
    {L"CELL", 1, 2}, // 125
    {L"ISERR", 1, 1}, // 126
    {L"ISTEXT", 1, 1}, // 127
    {L"ISNUMBER", 1, 1}, // 128
    {L"ISBLANK", 1, 1}, // 129
    {L"T", 1, 1}, // 130
    {L"N", 1, 1}, // 131
    {L"", 0, 0}, // 132
    {L"", 0, 0}, // 133
    {L"", 0, 0}, // 134
    {L"", 0, 0}, // 135
    {L"", 0, 0}, // 136
    {L"", 0, 0}, // 137
    {L"", 0, 0}, // 138
    {L"", 0, 0}, // 139
    {L"DATEVALUE", 1, 1}, // 140
    {L"TIMEVALUE", 1, 1}, // 141
    {L"SLN", 3, 3}, // 142
    {L"SYD", 4, 4}, // 143
    {L"DDB", 4, 5}, // 144
    {L"", 0, 0}, // 145
    {L"", 0, 0}, // 146
    {L"", 0, 0}, // 147
    {L"INDIRECT", 1, 2}, // 148
    {L"", 0, 0}, // 149
    {L"", 0, 0}, // 150
    {L"", 0, 0}, // 151
    {L"", 0, 0}, // 152
    {L"", 0, 0}, // 153
    {L"", 0, 0}, // 154
    {L"", 0, 0}, // 155
    {L"", 0, 0}, // 156
    {L"", 0, 0}, // 157
    {L"", 0, 0}, // 158
    {L"", 0, 0}, // 159
    {L"", 0, 0}, // 160
    {L"", 0, 0}, // 161
    {L"CLEAN", 1, 1}, // 162
    {L"MDETERM", 1, 1}, // 163
    {L"MINVERSE", 1, 1}, // 164
    {L"MMULT", 2, 2}, // 165
    {L"", 0, 0}, // 166
    {L"IPMT", 4, 6}, // 167
    {L"PPMT", 4, 6}, // 168
    {L"COUNTA", 0, 30}, // 169
    {L"", 0, 0}, // 170
    {L"", 0, 0}, // 171
    {L"", 0, 0}, // 172
    {L"", 0, 0}, // 173
    {L"", 0, 0}, // 174
    {L"", 0, 0}, // 175
    {L"", 0, 0}, // 176
    {L"", 0, 0}, // 177
    {L"", 0, 0}, // 178
    {L"", 0, 0}, // 179
    {L"", 0, 0}, // 180
    {L"", 0, 0}, // 181
    {L"", 0, 0}, // 182
    {L"PRODUCT", 0, 30}, // 183
    {L"FACT", 1, 1}, // 184
    {L"", 0, 0}, // 185
    {L"", 0, 0}, // 186
    {L"", 0, 0}, // 187
    {L"", 0, 0}, // 188
    {L"DPRODUCT", 3, 3}, // 189
    {L"ISNONTEXT", 1, 1}, // 190
    {L"", 0, 0}, // 191
    {L"", 0, 0}, // 192
    {L"STDEVP", 1, 30}, // 193
    {L"VARP", 1, 30}, // 194
    {L"DSTDEVP", 3, 3}, // 195
    {L"DVARP", 3, 3}, // 196
    {L"TRUNC", 1, 2}, // 197
    {L"ISLOGICAL", 1, 1}, // 198
    {L"DCOUNTA", 3, 3}, // 199
    {L"", 0, 0}, // 200
    {L"", 0, 0}, // 201
    {L"", 0, 0}, // 202
    {L"", 0, 0}, // 203
    {L"USDOLLAR", 1, 2}, // 204
    {L"FINDB", 2, 3}, // 205
    {L"SEARCHB", 2, 3}, // 206
    {L"REPLACEB", 4, 4}, // 207
    {L"LEFTB", 1, 2}, // 208
    {L"RIGHTB", 1, 2}, // 209
    {L"MIDB", 3, 3}, // 210
    {L"LENB", 1, 1}, // 211
    {L"ROUNDUP", 2, 2}, // 212
    {L"ROUNDDOWN", 2, 2}, // 213
    {L"ASC", 1, 1}, // 214
    {L"DBCS", 1, 1}, // 215
    {L"RANK", 2, 3}, // 216
    {L"", 0, 0}, // 217
    {L"", 0, 0}, // 218
    {L"ADDRESS", 2, 5}, // 219
    {L"DAYS360", 2, 3}, // 220
    {L"TODAY", 0, 0}, // 221
    {L"VDB", 5, 7}, // 222
    {L"", 0, 0}, // 223
    {L"", 0, 0}, // 224
    {L"", 0, 0}, // 225
    {L"", 0, 0}, // 226
    {L"MEDIAN", 1, 30}, // 227
    {L"SUMPRODUCT", 1, 30}, // 228
    {L"SINH", 1, 1}, // 229
    {L"COSH", 1, 1}, // 230
    {L"TANH", 1, 1}, // 231
    {L"ASINH", 1, 1}, // 232
    {L"ACOSH", 1, 1}, // 233
    {L"ATANH", 1, 1}, // 234
    {L"DGET", 3, 3}, // 235
    {L"", 0, 0}, // 236
    {L"", 0, 0}, // 237
    {L"", 0, 0}, // 238
    {L"", 0, 0}, // 239
    {L"", 0, 0}, // 240
    {L"", 0, 0}, // 241
    {L"", 0, 0}, // 242
    {L"", 0, 0}, // 243
    {L"INFO", 1, 1}, // 244
    {L"", 0, 0}, // 245
    {L"", 0, 0}, // 246
    {L"DB", 4, 5}, // 247
    {L"", 0, 0}, // 248
    {L"", 0, 0}, // 249
    {L"", 0, 0}, // 250
    {L"", 0, 0}, // 251
    {L"FREQUENCY", 2, 2}, // 252
    {L"", 0, 0}, // 253
    {L"", 0, 0}, // 254
    {L"", 0, 0}, // 255
    {L"", 0, 0}, // 256
    {L"", 0, 0}, // 257
    {L"", 0, 0}, // 258
    {L"", 0, 0}, // 259
    {L"", 0, 0}, // 260
    {L"ERROR.TYPE", 1, 1}, // 261
    {L"", 0, 0}, // 262
    {L"", 0, 0}, // 263
    {L"", 0, 0}, // 264
    {L"", 0, 0}, // 265
    {L"", 0, 0}, // 266
    {L"", 0, 0}, // 267
    {L"", 0, 0}, // 268
    {L"AVEDEV", 1, 30}, // 269
    {L"BETADIST", 3, 5}, // 270
    {L"GAMMALN", 1, 1}, // 271
    {L"BETAINV", 3, 5}, // 272
    {L"BINOMDIST", 4, 4}, // 273
    {L"CHIDIST", 2, 2}, // 274
    {L"CHIINV", 2, 2}, // 275
    {L"COMBIN", 2, 2}, // 276
    {L"CONFIDENCE", 3, 3}, // 277
    {L"CRITBINOM", 3, 3}, // 278
    {L"EVEN", 1, 1}, // 279
    {L"EXPONDIST", 3, 3}, // 280
    {L"FDIST", 3, 3}, // 281
    {L"FINV", 3, 3}, // 282
    {L"FISHER", 1, 1}, // 283
    {L"FISHERINV", 1, 1}, // 284
    {L"FLOOR", 2, 2}, // 285
    {L"GAMMADIST", 4, 4}, // 286
    {L"GAMMAINV", 3, 3}, // 287
    {L"CEILING", 2, 2}, // 288
    {L"HYPGEOMDIST", 4, 4}, // 289
    {L"LOGNORMDIST", 3, 3}, // 290
    {L"LOGINV", 3, 3}, // 291
    {L"NEGBINOMDIST", 3, 3}, // 292
    {L"NORMDIST", 4, 4}, // 293
    {L"NORMSDIST", 1, 1}, // 294
    {L"NORMINV", 3, 3}, // 295
    {L"NORMSINV", 1, 1}, // 296
    {L"STANDARDIZE", 3, 3}, // 297
    {L"ODD", 1, 1}, // 298
    {L"PERMUT", 2, 2}, // 299
    {L"POISSON", 3, 3}, // 300
    {L"TDIST", 3, 3}, // 301
    {L"WEIBULL", 4, 4}, // 302
    {L"SUMXMY2", 2, 2}, // 303
    {L"SUMX2MY2", 2, 2}, // 304
    {L"SUMX2PY2", 2, 2}, // 305
    {L"CHITEST", 2, 2}, // 306
    {L"CORREL", 2, 2}, // 307
    {L"COVAR", 2, 2}, // 308
    {L"FORECAST", 3, 3}, // 309
    {L"FTEST", 2, 2}, // 310
    {L"INTERCEPT", 2, 2}, // 311
    {L"PEARSON", 2, 2}, // 312
    {L"RSQ", 2, 2}, // 313
    {L"STEYX", 2, 2}, // 314
    {L"SLOPE", 2, 2}, // 315
    {L"TTEST", 4, 4}, // 316
    {L"PROB", 3, 4}, // 317
    {L"DEVSQ", 1, 30}, // 318
    {L"GEOMEAN", 1, 30}, // 319
    {L"HARMEAN", 1, 30}, // 320
    {L"SUMSQ", 0, 30}, // 321
    {L"KURT", 1, 30}, // 322
    {L"SKEW", 1, 30}, // 323
    {L"ZTEST", 2, 3}, // 324
    {L"LARGE", 2, 2}, // 325
    {L"SMALL", 2, 2}, // 326
    {L"QUARTILE", 2, 2}, // 327
    {L"PERCENTILE", 2, 2}, // 328
    {L"PERCENTRANK", 2, 3}, // 329
    {L"MODE", 1, 30}, // 330
    {L"TRIMMEAN", 2, 2}, // 331
    {L"TINV", 2, 2}, // 332
    {L"", 0, 0}, // 333
    {L"", 0, 0}, // 334
    {L"", 0, 0}, // 335
    {L"CONCATENATE", 0, 30}, // 336
    {L"POWER", 2, 2}, // 337
    {L"", 0, 0}, // 338
    {L"", 0, 0}, // 339
    {L"", 0, 0}, // 340
    {L"", 0, 0}, // 341
    {L"RADIANS", 1, 1}, // 342
    {L"DEGREES", 1, 1}, // 343
    {L"SUBTOTAL", 2, 30}, // 344
    {L"SUMIF", 2, 3}, // 345
    {L"COUNTIF", 2, 2}, // 346
    {L"COUNTBLANK", 1, 1}, // 347
    {L"", 0, 0}, // 348
    {L"", 0, 0}, // 349
    {L"ISPMT", 4, 4}, // 350
    {L"DATEDIF", 3, 3}, // 351
    {L"DATESTRING", 1, 1}, // 352
    {L"NUMBERSTRING", 2, 2}, // 353
    {L"ROMAN", 1, 2}, // 354
    {L"", 0, 0}, // 355
    {L"", 0, 0}, // 356
    {L"", 0, 0}, // 357
    {L"GETPIVOTDATA", 2, 30}, // 358
    {L"HYPERLINK", 1, 2}, // 359
    {L"PHONETIC", 1, 1}, // 360
    {L"AVERAGEA", 1, 30}, // 361
    {L"MAXA", 1, 30}, // 362
    {L"MINA", 1, 30}, // 363
    {L"STDEVPA", 1, 30}, // 364
    {L"VARPA", 1, 30}, // 365
    {L"STDEVA", 1, 30}, // 366
    {L"VARA", 1, 30}, // 367
};

// Taken from the array's size, so it tracks the rows actually listed; GetEntry treats every number
// at or above it as unused.
constexpr unsigned kNamedRange = sizeof(g_functions) / sizeof(g_functions[0]);
// Fails the build if a row is added or dropped, which would shift every later function onto the
// wrong number.
static_assert(kNamedRange == 368, "the built-in function table covers numbers 0 to 367");

// Static, so the reference GetEntry returns for out-of-range numbers stays valid for the program's
// life; its empty name makes GetArity report Unused.
const CExcelFunctionTable::Entry g_emptyEntry = {L"", 0, 0};

// Only 'a' to 'z' change, each by a fixed offset: L'g' becomes 'g' - 'a' + 'A', which is 'G'.
// Digits, dots and non-ASCII letters pass through unchanged, so they must match exactly.
wchar_t AsciiUpper(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Returns a new std::wstring because the map's keys are std::wstring; "Error.type" becomes
// "ERROR.TYPE" and "log10" becomes "LOG10".
std::wstring AsciiUpper(std::wstring_view s)
{
    std::wstring out(s);
    for (wchar_t& c : out)
        c = AsciiUpper(c);
    return out;
}

// The lambda runs once, on the first call. A function-local static is initialised only once even
// if the first calls race. A program that never looks up a name never builds the map.
const std::unordered_map<std::wstring, int>& NameIndex()
{
    static const std::unordered_map<std::wstring, int> index = [] {
        std::unordered_map<std::wstring, int> m;
        for (unsigned i = 0; i < kNamedRange; ++i) {
            // Empty rows are skipped, so an unused number is never found by name. The names in the
            // table are upper-case, which is why upper-casing the query is enough. If a name were
            // listed twice, emplace would keep the lower number.
            if (g_functions[i].name[0] != L'\0')
                m.emplace(g_functions[i].name, static_cast<int>(i));
        }
        return m;
    }();
    return index;
}

} // namespace

// The bound is the array's size, not kEntryCount, so numbers 368 to 511 get g_emptyEntry just as
// numbers of 512 or more do. GetEntry(4) is SUM with 0 to 30 arguments, GetEntry(53) is the
// array's own empty row, and GetEntry(400) is g_emptyEntry.
const CExcelFunctionTable::Entry& CExcelFunctionTable::GetEntry(unsigned nId)
{
    return nId < kNamedRange ? g_functions[nId] : g_emptyEntry;
}

std::wstring CExcelFunctionTable::GetName(unsigned nId)
{
    // Copies the name into a new string; the result is empty for any unused number.
    return GetEntry(nId).name;
}

CExcelFunctionTable::Arity CExcelFunctionTable::GetArity(unsigned nId)
{
    const Entry& e = GetEntry(nId);
    // The name is tested first because an empty row also has 0/0, which the min/max test below
    // would report as Fixed.
    if (e.name[0] == L'\0')
        return Arity::Unused;
    // IF (2 to 3) gives Variable, ABS (1 to 1) gives Fixed, and PI (0 to 0) gives Fixed, since a
    // named entry with equal bounds is always Fixed.
    return e.minArgs == e.maxArgs ? Arity::Fixed : Arity::Variable;
}

int CExcelFunctionTable::FindByName(std::wstring_view name)
{
    // Returns before the map is touched, so an empty query never triggers the map's first build.
    if (name.empty())
        return -1;
    const auto& index = NameIndex();
    // "vlookup" is searched as "VLOOKUP" and gives 102; an unknown name such as "foo" gives -1.
    // The int return type leaves room for that -1 beside the unsigned function numbers.
    auto it = index.find(AsciiUpper(name));
    return it == index.end() ? -1 : it->second;
}
