/*
 * Gives a workbook part's XML text date1904="1" by plain string search, with no parser. It sets
 * the attribute on an existing workbookPr start tag, or inserts one; if there is no workbookPr, it
 * inserts a new self-closing workbookPr after the workbook start tag, or after fileVersion or
 * fileSharing when present. Each false return happens before any edit.
 */
#include "platform/xlswriter/XlsxDateSystem.h"

namespace {

// The leading space lets it go straight after the element name.
constexpr const char* kAttribute = " date1904=\"1\"";

// The end of the element name that starts at p ("<workbookPr" is not "<workbookProtection").
bool NameEndsAt(const std::string& xml, size_t p)
{
    return p < xml.size() && (xml[p] == ' ' || xml[p] == '/' || xml[p] == '>' || xml[p] == '\t' ||
                              xml[p] == '\r' || xml[p] == '\n');
}

// Skips matches whose name runs on, so "<workbookProtection" is passed over when looking for
// "<workbookPr".
size_t FindStartTag(const std::string& xml, const std::string& name)
{
    const std::string open = "<" + name;
    for (size_t p = xml.find(open); p != std::string::npos; p = xml.find(open, p + 1))
        if (NameEndsAt(xml, p + open.size())) return p;
    return std::string::npos;
}

}  // namespace

bool VxXlsxAddDate1904(std::string& workbookXml)
{
    size_t pr = FindStartTag(workbookXml, "workbookPr");
    if (pr != std::string::npos) {
        const size_t at = pr + sizeof("<workbookPr") - 1;
        const size_t end = workbookXml.find('>', at);
        if (end == std::string::npos) return false;
        // A date1904 found beyond this tag's '>' belongs to other markup and is ignored.
        const size_t old = workbookXml.find("date1904", at);
        if (old != std::string::npos && old < end) {
            // An attribute of its own already: its value becomes 1.
            const size_t quote = workbookXml.find_first_of("\"'", old);
            // The closing quote must match the opening one, single or double.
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
    // A self-closing workbook has no children to insert among.
    if (end == std::string::npos || workbookXml[end - 1] == '/') return false;
    // workbookPr follows fileVersion and fileSharing when the part has them.
    size_t after = end + 1;
    for (const char* earlier : {"fileVersion", "fileSharing"}) {
        const size_t p = FindStartTag(workbookXml, earlier);
        if (p == std::string::npos) continue;
        const size_t q = workbookXml.find('>', p);
        // The later of the two tag ends wins, so the element lands after both.
        if (q != std::string::npos && q + 1 > after) after = q + 1;
    }
    workbookXml.insert(after, std::string("<workbookPr") + kAttribute + "/>");
    return true;
}
