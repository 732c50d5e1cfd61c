// Fuzzes the part mender: whatever the text, a part it calls usable must come out well-formed.
#include <expat.h>

#include <cstdint>
#include <set>
#include <string>

#include "FuzzTempFolder.h"
#include "package_engine/ooxml/CXmlPartMender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::filesystem::path part = FuzzTempFolder() / "part.xml";
    FuzzWriteFile(part, data + 1, size - 1);
    const std::string original(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::set<std::string> ids = {"rId1", "rId3"};
    CXmlPartMender::CLimits limits;
    limits.m_nStyles = 8;
    limits.m_nDifferential = 4;
    limits.m_nSharedStrings = 16;
    limits.m_pRelationshipIds = (data[0] & 1) != 0 ? &ids : nullptr;
    limits.m_bCellsOnly = (data[0] & 2) != 0;
    const EXmlPartKind kinds[] = {EXmlPartKind::Worksheet, EXmlPartKind::SharedStrings, EXmlPartKind::Styles,
                                  EXmlPartKind::Generic};
    CXmlPartMender mender(kinds[(data[0] >> 2) & 3], limits);
    if (!mender.Read(part))
        return 0;
    if (!mender.IsUsable())
        return 0;
    const std::string mended = mender.MendedText(original);
    XML_Parser p = XML_ParserCreate(nullptr);
    const bool ok = XML_Parse(p, mended.data(), static_cast<int>(mended.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    if (!ok)
        __builtin_trap();
    // Writing it to a file gives the same text, and so does mending the part in its own file.
    if (!mender.WriteMended(part, FuzzTempFolder() / "mended.xml"))
        __builtin_trap();
    if (FuzzReadFile(FuzzTempFolder() / "mended.xml") != mended)
        __builtin_trap();
    if (!mender.WriteMended(part, part) || FuzzReadFile(part) != mended)
        __builtin_trap();
    return 0;
}
