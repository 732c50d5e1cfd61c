#include "package_engine/ooxml/CWorkbookPartsBuilder.h"

#include "package_engine/salvage/EngineText.h"

#include <unordered_set>
#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "package_engine/ooxml/CPackagePartsMender.h"
#include "package_engine/salvage/CDirectoryManager.h"
#include "package_engine/salvage/CFileHandle.h"
#include "platform/zip/ZipCommon.h"
#include "platform/ui/UiBridge.h"
#include "platform/text/VxUtf8.h"
#include "platform/xmlbound/VxDate1904Attribute.h"

namespace {

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
const char kMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelationshipsNamespace[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kPackageRelationshipsNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char kContentTypesNamespace[] = "http://schemas.openxmlformats.org/package/2006/content-types";
const char kStylesType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
const char kSharedStringsType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
const char kWorksheetType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char kOfficeDocumentType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
// The package relationships and the content types together stay below this.
constexpr uint64_t kFixedPartsBytes = 2048;

std::string FoldCase(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// The files (not folders, not links) of a folder: case-folded name -> spelling on disk. Of two
// names that differ only in case the first in byte order stands.
std::map<std::string, std::string> ListFiles(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ecStatus;
        if (std::filesystem::is_regular_file(it->symlink_status(ecStatus)))
            names.push_back(it->path().filename().native());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        files.emplace(FoldCase(name), name);
    return files;
}

// The spelling on disk of a child folder, matched without case (the exact spelling first).
std::string FolderSpelling(const std::filesystem::path& parent, const std::string& name)
{
    std::error_code ec;
    struct stat st {};
    if (::lstat((parent / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return name;
    std::vector<std::string> matches;
    const std::string folded = FoldCase(name);
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ecStatus;
        const std::string child = it->path().filename().native();
        if (FoldCase(child) == folded && std::filesystem::is_directory(it->symlink_status(ecStatus)))
            matches.push_back(child);
    }
    if (matches.empty())
        return name;
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

// Removes every file of the folder whose name matches without case, so that one part remains.
void DeleteAnyCase(const std::filesystem::path& folder, const std::string& name)
{
    const std::string folded = FoldCase(name);
    for (const auto& [key, disk] : ListFiles(folder))
        if (key == folded)
            DeleteForRewrite(folder / disk);
}

// Writes one of the four parts anew. A part that could not be written whole is removed.
bool WritePart(const std::filesystem::path& folder, const std::string& name, const std::string& content,
               CWriteFailure& failure)
{
    DeleteAnyCase(folder, name);
    CFileHandle file;
    bool bWritten = file.CreateForWriting(DeleteForRewrite(folder / name), 0666) && file.Write(content);
    bWritten = file.Close() && bWritten;
    if (!bWritten) {
        // A full or failing file system fails the run; a name in the way fails this part only.
        if (CFileHandle::IsStorageError(file.Error()))
            failure.Record(folder / name, file.Error());
        ::unlink((folder / name).c_str());
    }
    return bWritten;
}

bool FileExists(const std::filesystem::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}


// Reading the workbook part up to its workbookPr element (any prefix).
struct DateSystemParse {
    XML_Parser parser = nullptr;
    bool seen = false;
    bool date1904 = false;
};

void XMLCALL OnDateSystemElement(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* parse = static_cast<DateSystemParse*>(data);
    const char* colon = std::strrchr(name, ':');
    if (std::strcmp(colon != nullptr ? colon + 1 : name, "workbookPr") != 0)
        return;
    parse->seen = true;
    for (std::size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
        const char* attribute = std::strrchr(attributes[i], ':');
        if (std::strcmp(attribute != nullptr ? attribute + 1 : attributes[i], "date1904") == 0)
            parse->date1904 = VxXmlBooleanIsTrue(attributes[i + 1]);
    }
    XML_StopParser(parse->parser, XML_FALSE);
}

// The date system of the salvaged workbook part: true when its workbookPr says date1904. A part
// that breaks off before its workbookPr is whole gives the first date1904 attribute still
// readable anywhere in its bytes.
bool SalvagedDate1904(const std::filesystem::path& workbookPart)
{
    const int fd = ::open(workbookPart.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DateSystemParse parse;
    parse.parser = XML_ParserCreate(nullptr);
    bool bBroken = parse.parser == nullptr;
    if (!bBroken) {
        XML_SetUserData(parse.parser, &parse);
        XML_SetStartElementHandler(parse.parser, OnDateSystemElement);
    }
    // Scanned in pieces; the tail of one piece is kept before the next so that an attribute
    // split between two pieces is still found.
    constexpr std::size_t kPiece = 64 << 10;
    constexpr std::size_t kKept = 64;
    std::string scan;
    int found = -1;
    std::vector<char> piece(kPiece);
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR)
            continue;
        const bool bLast = n <= 0;
        if (!bBroken && !parse.seen) {
            const XML_Status status = XML_Parse(parse.parser, piece.data(), bLast ? 0 : static_cast<int>(n), bLast);
            if (status == XML_STATUS_ERROR)
                bBroken = true;
        }
        if (parse.seen)
            break;
        if (n > 0 && found < 0) {
            scan.append(piece.data(), static_cast<std::size_t>(n));
            found = VxDate1904InBytes(scan);
            if (scan.size() > kKept)
                scan.erase(0, scan.size() - kKept);
        }
        if (bLast || (bBroken && found >= 0))
            break;
    }
    ::close(fd);
    if (parse.parser != nullptr)
        XML_ParserFree(parse.parser);
    if (parse.seen)
        return parse.date1904;
    return bBroken && found == 1;
}

} // namespace

std::filesystem::path DeleteForRewrite(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        if (S_ISREG(st.st_mode))
            ::chmod(path.c_str(), 0666);
        ::unlink(path.c_str());
    }
    return path;
}

std::string FolderOfPath(const std::string& path)
{
    const std::size_t nSlash = path.find_last_of('/');
    if (nSlash == std::string::npos || nSlash == 0)
        return path;
    return path.substr(0, nSlash);
}

std::string XmlEscapeAttribute(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

void CWorkbookPartsBuilder::CollectSheetParts(const std::filesystem::path& worksheetsFolder,
                                              std::vector<std::string>& sheets) const
{
    const auto files = ListFiles(worksheetsFolder);
    char name[32];
    for (int i = 1; i <= 999; ++i) {
        std::snprintf(name, sizeof name, "sheet%d.xml", i);
        const auto it = files.find(name);
        if (it != files.end())
            sheets.push_back(it->second);
    }
}

void CWorkbookPartsBuilder::AddOtherSheetParts(const std::filesystem::path& worksheetsFolder,
                                               std::vector<std::string>& sheets) const
{
    // The listed names folded once, so that a folder of many sheets is not compared name by name.
    std::unordered_set<std::string> listed;
    listed.reserve(sheets.size());
    for (const std::string& s : sheets)
        listed.insert(FoldCase(s));
    for (const auto& entry : ListFiles(worksheetsFolder)) {
        const std::string& folded = entry.first;
        const std::string& disk = entry.second;
        const bool bListed = listed.count(folded) != 0;
        // A name that cannot stand in an XML attribute as UTF-8 text is not listed.
        const bool bUsable = ZipIsValidUtf8(disk) && std::none_of(disk.begin(), disk.end(), [](char c) {
                                 const auto u = static_cast<unsigned char>(c);
                                 return u < 0x20 || u == 0x7F;
                             });
        if (!bListed && bUsable) {
            sheets.push_back(disk);
            listed.insert(folded);
        }
    }
}

bool CWorkbookPartsBuilder::Rebuild(const std::filesystem::path& workFolder, const std::set<std::string>* damagedParts,
                                    uint64_t nRoom)
{
    m_workFolder = workFolder;
    m_arrSheets.clear();
    m_writeFailure = CWriteFailure{};
    m_bRoomBoundReached = false;
    const CDirectoryManager folders;
    bool bAllWritten = true;

    // 1. The folders xl and xl/_rels (an existing folder of another case is used as it is).
    const std::string xl = FolderSpelling(workFolder, "xl");
    folders.CreateFolderBelow(workFolder, xl);
    const std::filesystem::path xlFolder = workFolder / xl;
    const std::string rels = FolderSpelling(xlFolder, "_rels");
    folders.CreateFolderBelow(xlFolder, rels);
    const std::filesystem::path xlRelsFolder = xlFolder / rels;

    // The rebuilt workbook part keeps the salvaged one's date system: every date serial counts from it.
    bool bDate1904 = false;
    for (const auto& [folded, disk] : ListFiles(xlFolder))
        if (folded == "workbook.xml")
            bDate1904 = SalvagedDate1904(xlFolder / disk);

    // The salvaged parts are made to agree first; only worksheets that stand are listed.
    const std::string worksheets = FolderSpelling(xlFolder, "worksheets");
    CPackagePartsMender mender(workFolder, damagedParts != nullptr ? *damagedParts : std::set<std::string>{}, nRoom);
    bAllWritten = mender.Mend(xl, worksheets) && bAllWritten;
    m_menderStats = mender.GetStats();
    if (mender.GetWriteFailure().Happened()) {
        m_writeFailure = mender.GetWriteFailure();
        return false;
    }

    // 2.-4. The workbook part and its relationships.
    CollectSheetParts(xlFolder / worksheets, m_arrSheets);
    AddOtherSheetParts(xlFolder / worksheets, m_arrSheets);
    const auto& usable = mender.GetUsableSheets();
    m_arrSheets.erase(std::remove_if(m_arrSheets.begin(), m_arrSheets.end(),
                                     [&](const std::string& s) { return usable.count(s) == 0; }),
                      m_arrSheets.end());

    std::string workbook = kXmlDeclaration;
    workbook += "<workbook xmlns=\"";
    workbook += kMainNamespace;
    workbook += "\" xmlns:r=\"";
    workbook += kRelationshipsNamespace;
    workbook += "\"><fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4506\"/>";
    workbook += bDate1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>";
    workbook += "<bookViews><workbookView xWindow=\"0\" yWindow=\"0\" windowWidth=\"16380\" windowHeight=\"8190\" "
                "tabRatio=\"517\" activeTab=\"9\"/></bookViews><sheets>";
    std::string relsText = kXmlDeclaration;
    relsText += "<Relationships xmlns=\"";
    relsText += kPackageRelationshipsNamespace;
    relsText += "\">";
    relsText += "<Relationship Id=\"rId0\" Type=\"";
    relsText += kStylesType;
    relsText += "\" Target=\"styles.xml\" /> ";
    relsText += "<Relationship Id=\"rId1\" Type=\"";
    relsText += kSharedStringsType;
    relsText += "\" Target=\"sharedStrings.xml\" /> ";
    char sheet[128];
    for (std::size_t k = 1; k <= m_arrSheets.size(); ++k) {
        relsText += "<Relationship Id=\"rId" + std::to_string(k + 1) + "\" Type=\"" + kWorksheetType + "\" Target=\"" +
                    XmlEscapeAttribute(worksheets + "/" + m_arrSheets[k - 1]) + "\"/>";
        std::snprintf(sheet, sizeof sheet, "<sheet name=\"Recovered_Sheet%zu\" sheetId=\"%zu\" r:id=\"rId%zu\"/>", k,
                      k + 255, k + 1);
        workbook += sheet;
    }
    relsText += "</Relationships>";
    workbook += "</sheets><calcPr calcId=\"125725\"/><fileRecoveryPr repairLoad=\"1\"/></workbook>";
    // The four parts are written within what is left of the room.
    if (workbook.size() + relsText.size() + kFixedPartsBytes > mender.RoomLeft()) {
        m_bRoomBoundReached = true;
        return false;
    }
    const bool bWorkbook = WritePart(xlFolder, "workbook.xml", workbook, m_writeFailure);
    bAllWritten = bAllWritten && bWorkbook;
    if (bWorkbook)
        bAllWritten = WritePart(xlRelsFolder, "workbook.xml.rels", relsText, m_writeFailure) && bAllWritten;

    // 5.-6. The package relationships.
    const std::string packageRels = FolderSpelling(workFolder, "_rels");
    folders.CreateFolderBelow(workFolder, packageRels);
    std::string packageRelsText = kXmlDeclaration;
    packageRelsText += "<Relationships xmlns=\"";
    packageRelsText += kPackageRelationshipsNamespace;
    packageRelsText += "\"><Relationship Id=\"rId1\" Type=\"";
    packageRelsText += kOfficeDocumentType;
    packageRelsText += "\" Target=\"" + XmlEscapeAttribute(xl + "/workbook.xml") + "\"/></Relationships>";
    bAllWritten = WritePart(workFolder / packageRels, ".rels", packageRelsText, m_writeFailure) && bAllWritten;

    // 7. The content types.
    std::string types = kXmlDeclaration;
    types += "<Types xmlns=\"";
    types += kContentTypesNamespace;
    types += "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\" />"
             "<Override PartName=\"/xl/sharedStrings.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>";
    bAllWritten = WritePart(workFolder, "[Content_Types].xml", types, m_writeFailure) && bAllWritten;
    if (m_writeFailure.Happened())
        return false; // the reason goes with the run's failure

    // 8. Without content types the package is no workbook.
    if (!FileExists(workFolder / "[Content_Types].xml"))
        VxMessageBox(L"The content types part '" + VxPathText((workFolder / "[Content_Types].xml")) +
                         L"' could not be written: the Second package is no workbook.",
                     L"Parser Engine", VxButtons::Ok);
    return bAllWritten;
}
