// A large plain workbook package for the tests that need a save to take a while.
#pragma once

#include <string>

#include "tests/package_engine/PackageTestSupport.h"

namespace xlsxroad {

// A package of one sheet of rows x 8 numbers, complete enough for every reader on the road.
inline std::string LargeWorkbook(int rows) {
    // The spreadsheet namespace goes on both the worksheet and the workbook root elements, so
    // readers that match elements by namespace find them in each part.
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string sheet = "<worksheet xmlns=\"" + ns + "\"><sheetData>";
    // Rows are numbered from 1, and each row holds eight cells whose values are r*8+c. Row 1 holds
    // 8 to 15 and row 2 holds 16 to 23, so no value repeats.
    for (int r = 1; r <= rows; ++r) {
        sheet += "<row r=\"" + std::to_string(r) + "\">";
        // c runs from 0 to 7, so char('A'+c) gives the column letters A to H. Row 2, c=2 makes
        // reference "C2" with value 18.
        for (int c = 0; c < 8; ++c)
            sheet += "<c r=\"" + std::string(1, char('A' + c)) + std::to_string(r) + "\"><v>" +
                     std::to_string(r * 8 + c) + "</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    // The workbook's sheet r:id "rId1" must match the Id in workbook.xml.rels that targets
    // worksheets/sheet1.xml. The content-type overrides name exactly the workbook and sheet parts
    // added here.
    return vxtest::ZipBuilder()
        .Add("[Content_Types].xml",
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>")
        .Add("_rels/.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")
        .Add("xl/workbook.xml", "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
                                    "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")
        .Add("xl/_rels/workbook.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>")
        .Add("xl/worksheets/sheet1.xml", sheet)
        .Finish();
}

}  // namespace xlsxroad
