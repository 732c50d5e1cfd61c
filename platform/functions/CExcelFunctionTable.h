// The BIFF8 built-in worksheet function table: function number <-> name and
// argument counts. The formula text decoder reads it by number; the automation
// server's formula parser reads it by name to build ptgFunc / ptgFuncVar tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CExcelFunctionTable {
public:
    // Number of entries: function numbers 0 to 511.
    static constexpr unsigned kEntryCount = 512;
    // Function number of a call of an add-in or user-defined function (its name is
    // the call's first operand).
    static constexpr unsigned kExternalFunction = 255;

    // How a call of the function is stored in a token stream.
    enum class Arity {
        Unused,   // no worksheet function has this number
        Fixed,    // minimum == maximum: ptgFunc, which carries no argument count
        Variable  // minimum < maximum: ptgFuncVar, which carries the argument count
    };

    struct Entry {
        const wchar_t* name;  // empty text for an unused number
        uint8_t minArgs;
        uint8_t maxArgs;      // the number of operands a ptgFunc call pops
    };

    // The entry of function number nId; an empty entry (name "", 0/0) for any
    // unused number and for every number of 512 or more.
    static const Entry& GetEntry(unsigned nId);
    static std::wstring GetName(unsigned nId);
    static unsigned GetMinArgs(unsigned nId) { return GetEntry(nId).minArgs; }
    static unsigned GetMaxArgs(unsigned nId) { return GetEntry(nId).maxArgs; }
    static Arity GetArity(unsigned nId);

    // The function number of a function name compared without regard to case
    // (ASCII letters), or -1 when no entry has that name. An empty name is never found.
    static int FindByName(std::wstring_view name);
};
