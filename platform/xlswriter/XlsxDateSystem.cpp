#include "platform/xlswriter/XlsxDateSystem.h"

#include "platform/system/VxSystem.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"

#include <random>
#include <system_error>

namespace {

constexpr const char* kWorkbookPart = "xl/workbook.xml";
constexpr const char* kAttribute = " date1904=\"1\"";

// The end of the element name that starts at p ("<workbookPr" is not "<workbookProtection").
bool NameEndsAt(const std::string& xml, size_t p)
{
    return p < xml.size() && (xml[p] == ' ' || xml[p] == '/' || xml[p] == '>' || xml[p] == '\t' ||
                              xml[p] == '\r' || xml[p] == '\n');
}

size_t FindStartTag(const std::string& xml, const std::string& name)
{
    const std::string open = "<" + name;
    for (size_t p = xml.find(open); p != std::string::npos; p = xml.find(open, p + 1))
        if (NameEndsAt(xml, p + open.size())) return p;
    return std::string::npos;
}

// Closes both handles; the first failure's code, or ZIP_OK.
unsigned CloseBoth(HZIP in, HZIP out)
{
    const unsigned r1 = ZipReaderClose(in);
    const unsigned r2 = out != nullptr ? ZipWriterClose(out) : ZIP_OK;
    return r1 != ZIP_OK ? r1 : r2;
}

}  // namespace

bool VxXlsxAddDate1904(std::string& workbookXml)
{
    size_t pr = FindStartTag(workbookXml, "workbookPr");
    if (pr != std::string::npos) {
        const size_t at = pr + sizeof("<workbookPr") - 1;
        const size_t end = workbookXml.find('>', at);
        if (end == std::string::npos) return false;
        const size_t old = workbookXml.find("date1904", at);
        if (old != std::string::npos && old < end) {
            // An attribute of its own already: its value becomes 1.
            const size_t quote = workbookXml.find_first_of("\"'", old);
            const size_t close = quote == std::string::npos ? quote : workbookXml.find(workbookXml[quote], quote + 1);
            if (close == std::string::npos || close > end) return false;
            workbookXml.replace(quote + 1, close - quote - 1, "1");
            return true;
        }
        workbookXml.insert(at, kAttribute);
        return true;
    }
    const size_t book = FindStartTag(workbookXml, "workbook");
    if (book == std::string::npos) return false;
    const size_t end = workbookXml.find('>', book);
    if (end == std::string::npos || workbookXml[end - 1] == '/') return false;
    // workbookPr follows fileVersion and fileSharing when the part has them.
    size_t after = end + 1;
    for (const char* earlier : {"fileVersion", "fileSharing"}) {
        const size_t p = FindStartTag(workbookXml, earlier);
        if (p == std::string::npos) continue;
        const size_t q = workbookXml.find('>', p);
        if (q != std::string::npos && q + 1 > after) after = q + 1;
    }
    workbookXml.insert(after, std::string("<workbookPr") + kAttribute + "/>");
    return true;
}

bool VxXlsxCopyWithDate1904(const std::filesystem::path& from, const std::filesystem::path& to, std::wstring* error)
{
    auto fail = [error](const std::wstring& why) {
        if (error) *error = why;
        return false;
    };
    HZIP in = ZipReaderOpenFile(from);
    if (in == nullptr) return fail(L"cannot read the written workbook again");
    HZIP out = ZipWriterCreate(to);
    if (out == nullptr) {
        ZipReaderClose(in);
        return fail(L"cannot write the workbook with its date system");
    }
    // Entries other than the workbook part go through a file of their own, so that no
    // sheet is held in memory whole.
    std::random_device rd;
    const std::filesystem::path piece =
        VxPrivateTempFolder() / ("xlsx-entry-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    bool sawWorkbook = false;
    bool ok = true;
    const int n = ZipReaderGetEntryCount(in);
    for (int i = 0; ok && i < n; ++i) {
        ZipEntryInfo info;
        if (ZipReaderGetEntry(in, i, &info) != ZIP_OK) {
            ok = false;
            break;
        }
        if (info.m_strName == kWorkbookPart) {
            std::string xml;
            ok = ZipReaderExtractEntryToMemory(in, i, xml) == ZIP_OK && ZipReaderLastExtractionIntact(in) &&
                 VxXlsxAddDate1904(xml) && ZipWriterAddMemory(out, info.m_strName, xml.data(), xml.size()) == ZIP_OK;
            sawWorkbook = true;
        } else {
            ok = ZipReaderExtractEntry(in, i, piece) == ZIP_OK && ZipReaderLastExtractionIntact(in) &&
                 ZipWriterAdd(out, info.m_strName, piece) == ZIP_OK;
        }
    }
    std::error_code ec;
    std::filesystem::remove(piece, ec);
    const unsigned closed = CloseBoth(in, out);
    if (!ok || closed != ZIP_OK) return fail(L"cannot write the workbook with its date system");
    if (!sawWorkbook) return fail(L"the written workbook has no workbook part");
    return true;
}
