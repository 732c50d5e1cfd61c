// A plain, valid package of sheets "S1", "S2", ... each of rows x cols cells: in row r (1-based)
// of sheet s, column c holds the number r * 10 + c where c is even (A, C, E, ...) and the inline
// text "s<s> r<r> c<c>" where it is odd. Written entry by entry, so a large one costs little
// memory. For the tests of the .xlsx preview of large workbooks.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/StreamedPackage.h"

namespace vxtest {

inline std::string ColumnName(unsigned c) {
    std::string name;
    for (unsigned n = c + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

inline bool WriteRowsPackage(const std::filesystem::path& path, unsigned sheets, unsigned rows, unsigned cols) {
    StreamedPackage package(path);
    const std::string pkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
    std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    std::string workbook = "<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" + kRelNs + "\"><sheets>";
    std::string rels = "<Relationships xmlns=\"" + pkgRel + "\">";
    for (unsigned s = 1; s <= sheets; ++s) {
        const std::string n = std::to_string(s);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRelNs + "/worksheet\" Target=\"worksheets/sheet" + n +
                ".xml\"/>";
    }
    package.Add("[Content_Types].xml", types + "</Types>");
    package.Add("_rels/.rels", "<Relationships xmlns=\"" + pkgRel + "\"><Relationship Id=\"rId1\" Type=\"" +
                                   std::string(kRelNs) + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    package.Add("xl/workbook.xml", workbook + "</sheets></workbook>");
    package.Add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    for (unsigned s = 1; s <= sheets; ++s) {
        package.Add("xl/worksheets/sheet" + std::to_string(s) + ".xml", [&](const auto& put) {
            put("<worksheet xmlns=\"" + std::string(kMainNs) + "\"><sheetData>");
            std::string chunk;
            for (unsigned r = 1; r <= rows; ++r) {
                const std::string row = std::to_string(r);
                chunk += "<row r=\"" + row + "\">";
                for (unsigned c = 0; c < cols; ++c) {
                    const std::string ref = ColumnName(c) + row;
                    if (c % 2 == 0)
                        chunk += "<c r=\"" + ref + "\"><v>" + std::to_string(uint64_t(r) * 10 + c) + "</v></c>";
                    else
                        chunk += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>s" + std::to_string(s) + " r" + row +
                                 " c" + std::to_string(c) + "</t></is></c>";
                }
                chunk += "</row>";
                if (chunk.size() > (1u << 16)) {
                    put(chunk);
                    chunk.clear();
                }
            }
            put(chunk + "</sheetData></worksheet>");
        });
    }
    package.Close();
    return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0;
}

}  // namespace vxtest
