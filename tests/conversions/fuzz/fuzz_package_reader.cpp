// Feeds arbitrary bytes to the package reader in every load mode. The first byte chooses
// what the rest is: 0 the whole package; 1 to 5 one part (worksheet, shared strings, styles,
// workbook, workbook relationships) of an otherwise sound package, so the XML handling is
// reached without first getting through the ZIP layer.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "engine/automation/WorkbookFileSetup.h"
#include "platform/xlsxreader/PackageWorkbookReader.h"
#include "platform/zip/ZipCommon.h"

namespace {

const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string Rel(const char* id, const char* type, const char* target)
{
    return std::string("<Relationship Id=\"") + id + "\" Type=\"" + kRelNs + type + "\" Target=\"" + target + "\"/>";
}

// Stored (uncompressed) entries, a central directory and its end.
std::string StoredZip(const std::map<std::string, std::string>& parts)
{
    std::string out, central;
    for (const auto& [name, data] : parts) {
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        uint32_t offset = static_cast<uint32_t>(out.size());
        ZipAppend32(out, ZIP_SIG_LOCAL);
        ZipAppend16(out, 20);
        ZipAppend16(out, 0);
        ZipAppend16(out, 0);
        ZipAppend16(out, 0);
        ZipAppend16(out, 0x21);
        ZipAppend32(out, crc);
        ZipAppend32(out, static_cast<uint32_t>(data.size()));
        ZipAppend32(out, static_cast<uint32_t>(data.size()));
        ZipAppend16(out, static_cast<uint16_t>(name.size()));
        ZipAppend16(out, 0);
        out += name + data;
        ZipAppend32(central, ZIP_SIG_CENTRAL);
        ZipAppend16(central, 20);
        ZipAppend16(central, 20);
        ZipAppend16(central, 0);
        ZipAppend16(central, 0);
        ZipAppend16(central, 0);
        ZipAppend16(central, 0x21);
        ZipAppend32(central, crc);
        ZipAppend32(central, static_cast<uint32_t>(data.size()));
        ZipAppend32(central, static_cast<uint32_t>(data.size()));
        ZipAppend16(central, static_cast<uint16_t>(name.size()));
        ZipAppend16(central, 0);
        ZipAppend16(central, 0);
        ZipAppend16(central, 0);
        ZipAppend16(central, 0);
        ZipAppend32(central, 0);
        ZipAppend32(central, offset);
        central += name;
    }
    uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    ZipAppend32(out, ZIP_SIG_END);
    ZipAppend16(out, 0);
    ZipAppend16(out, 0);
    ZipAppend16(out, static_cast<uint16_t>(parts.size()));
    ZipAppend16(out, static_cast<uint16_t>(parts.size()));
    ZipAppend32(out, static_cast<uint32_t>(central.size()));
    ZipAppend32(out, centralOffset);
    ZipAppend16(out, 0);
    return out;
}

std::map<std::string, std::string> SoundParts()
{
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    return {
        {"_rels/.rels", "<Relationships>" + Rel("r1", "officeDocument", "xl/workbook.xml") + "</Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + kRelNs +
                                "\"><sheets><sheet name=\"A\" r:id=\"r1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships>" + Rel("r1", "worksheet", "worksheets/sheet1.xml") +
                                           Rel("r2", "styles", "styles.xml") +
                                           Rel("r3", "sharedStrings", "sharedStrings.xml") + "</Relationships>"},
        {"xl/styles.xml", "<styleSheet><fonts><font><b/></font></fonts><cellXfs><xf fontId=\"0\"/></cellXfs></styleSheet>"},
        {"xl/sharedStrings.xml", "<sst><si><t>a</t></si><si><t>b</t></si></sst>"},
        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c>"
                                     "<c r=\"B1\"><f>A1</f><v>2</v></c></row></sheetData></worksheet>"},
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint32_t> palette = DefaultPaletteRgb();
    if (size == 0) {
        return 0;
    }
    static const char* const kParts[] = {nullptr, "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                         "xl/workbook.xml", "xl/_rels/workbook.xml.rels"};
    unsigned choice = data[0] % 6;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string package;
    if (choice == 0) {
        package = std::move(rest);
    } else {
        auto parts = SoundParts();
        parts[kParts[choice]] = std::move(rest);
        package = StoredZip(parts);
    }
    for (int mode = 0; mode <= 2; ++mode) {
        VxXlWorkbook book;
        std::wstring error;
        VxReadWorkbookPackageMemory(package.data(), package.size(), mode, palette, book, error);
    }
    return 0;
}
