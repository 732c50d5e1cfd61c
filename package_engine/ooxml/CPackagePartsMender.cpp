/*
 * Brings the parts of an unpacked spreadsheet package in a work folder to a state a rebuilt
 * workbook can stand on. Mend is the entry point. It lists the regular files into m_parts and a
 * case-folded index m_folded. It then, in order, drops damaged or ill-formed parts, mends or keeps
 * the shared strings, keeps or drops the styles, prunes relationships until nothing changes, mends
 * each worksheet within the limits the tables give, and writes any missing strings and styles.
 * Every write and removal passes through TakeRoom, which keeps m_nRoom as the bytes still allowed;
 * m_stats counts what was done, and m_writeFailure stops the run after a storage error.
 */
#include "package_engine/ooxml/CPackagePartsMender.h"

#include <expat.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "package_engine/ooxml/CPartYield.h"
#include "package_engine/ooxml/CWorkbookPartsBuilder.h"
#include "package_engine/ooxml/CXmlPartMender.h"
#include "package_engine/salvage/CFileHandle.h"

namespace {

// Relationships parts larger than 16 MiB are not read at all.
constexpr uint64_t kMaxRelsBytes = 16ull << 20;
// The string-index bound used when no intact table gives a count, and the cap for strings supplied
// empty.
constexpr uint64_t kMaxSuppliedStrings = 1ull << 20;
// Style and differential-format index bounds for worksheets when no styles part survives; step 8
// then writes as many formats as the worksheets name.
constexpr uint64_t kMaxSuppliedStyles = 65536;
constexpr uint64_t kMaxSuppliedDxfs = 4096;
// A declared uniqueCount above 16,777,216 is taken as that many, so an outsized count cannot set
// an enormous string limit.
constexpr uint64_t kMaxDeclaredStrings = 1ull << 24;

const char kMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kPackageRelationshipsNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";
// A shared string whose text was lost keeps its place under this mark (the package reader's
// lost-string namespace), empty to readers that do not know it.
const std::string& LostStringItem()
{
    // Built once on first use, because the namespace is joined in at run time. Its size is the
    // byte cost of each supplied string in step 6.
    static const std::string item = std::string("<si xmlns:vx=\"") + kXmlLostStringNamespace + "\" vx:lost=\"1\"><t></t></si>";
    return item;
}
const char kPivotTableType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/pivotTable";

std::string FoldCase(const std::string& s)
{
    // Lowers ASCII only: 'XL/SharedStrings.XML' becomes 'xl/sharedstrings.xml'. Bytes outside A to
    // Z, UTF-8 included, stay as they are.
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

bool EndsWithNoCase(const std::string& s, const std::string& suffix)
{
    // Only s is folded, so suffix must be given in lower case, as every caller here does.
    return s.size() >= suffix.size() && FoldCase(s.substr(s.size() - suffix.size())) == suffix;
}

std::string PercentDecode(const std::string& s)
{
    std::string out;
    // Decodes only well-formed %XX escapes. 'a%20b' gives 'a b', while a '%' not followed by two
    // hex digits, as in '50%', stays literal.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

struct CRelsParse {
    // Each Relationship element, as its qualified name plus its attributes in document order.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> elements;
};

void XMLCALL RelsStart(void* user, const XML_Char* name, const XML_Char** attributes)
{
    auto* parse = static_cast<CRelsParse*>(user);
    // Elements are matched by local name, so a prefixed Relationship counts too; every other
    // element is ignored.
    if (std::strcmp(XmlLocalName(name), "Relationship") != 0)
        return;
    std::vector<std::pair<std::string, std::string>> attrs;
    // Expat passes attributes as a null-terminated list of name and value pairs.
    for (int i = 0; attributes[i] != nullptr; i += 2)
        attrs.emplace_back(attributes[i], attributes[i + 1]);
    parse->elements.emplace_back(name, std::move(attrs));
}

void XMLCALL RelsDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    (void)user;
}

} // namespace

CPackagePartsMender::CPackagePartsMender(const std::filesystem::path& workFolder, const std::set<std::string>& damagedParts,
                                         uint64_t nRoom)
    : m_workFolder(workFolder), m_damaged(damagedParts), m_nRoom(nRoom)
{
}

bool CPackagePartsMender::TakeRoom(uint64_t nOld, uint64_t nNew)
{
    // Charges the room for a part that goes from nOld to nNew bytes. Shrinking gives back the
    // difference, saturating at UINT64_MAX. Growing past what is left sets the bound flag and
    // changes nothing. Example: with room 100, going from 40 to 90 takes 50 and leaves 50, while
    // going from 40 to 200 needs 160 and fails.
    if (nNew <= nOld) {
        m_nRoom = m_nRoom > UINT64_MAX - (nOld - nNew) ? UINT64_MAX : m_nRoom + (nOld - nNew);
        return true;
    }
    if (nNew - nOld > m_nRoom) {
        m_stats.m_bRoomBoundReached = true;
        return false;
    }
    m_nRoom -= nNew - nOld;
    return true;
}

bool CPackagePartsMender::MendPart(const CXmlPartMender& mender, const std::string& part)
{
    const std::filesystem::path path = m_workFolder / part;
    struct stat st {};
    const uint64_t nOld = ::lstat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    int nError = 0;
    // Rewrites the part in place, passing the room left as the mender's size limit.
    if (!mender.WriteMended(path, path, &nError, m_nRoom)) {
        // A failure with no errno means the mended text did not fit the room. Only storage errors
        // are recorded as write failures that end the run.
        if (nError == 0)
            m_stats.m_bRoomBoundReached = true;
        else if (CFileHandle::IsStorageError(nError))
            m_writeFailure.Record(path, nError);
        return false;
    }
    // The room is charged with the actual size change after the write, which can also give room
    // back.
    TakeRoom(nOld, ::lstat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0);
    return true;
}

CPackagePartsMender::EMendResult CPackagePartsMender::MendOrKeep(const CXmlPartMender& mender, const std::string& part,
                                                                EXmlPartKind kind, uint64_t nTableStrings,
                                                                uint64_t* pFoundStrings)
{
    const std::filesystem::path path = m_workFolder / part;
    CFileHandle file;
    if (!file.OpenForReading(path))
        return EMendResult::Lost;
    // Measures what a tolerant reader takes from the part as it is, reading through the open
    // handle.
    const CPartYield found(kind, [&](uint64_t nAt, char* p, std::size_t n) { return file.ReadAt(nAt, p, n); },
                           file.Size(), nTableStrings);
    if (pFoundStrings != nullptr)
        *pFoundStrings = found.Strings();
    if (mender.IsUsable()) {
        uint64_t nMendedSize = 0;
        // The mended text, read through MendedReader, is measured the same way. The part is
        // rewritten only when the mended text yields at least as much as the original.
        const auto read = mender.MendedReader(file, &nMendedSize);
        const CPartYield mended(kind, read, nMendedSize, nTableStrings);
        if (mended.HoldsAtLeast(found)) {
            // The reading handle is closed before MendPart rewrites the same path.
            file.Close();
            if (MendPart(mender, part))
                return EMendResult::Mended;
            // A storage error ends with Lost; a room failure falls through to keeping the part as
            // found.
            if (m_writeFailure.Happened())
                return EMendResult::Lost;
        }
    }
    // The mended text would lose what a tolerant reader takes from the part as found (or it could
    // not be mended within the room): the part stays as found.
    if (found.Yield() == 0)
        return EMendResult::Lost;
    ++m_stats.m_nPartsAsFound;
    return EMendResult::AsFound;
}

void CPackagePartsMender::ListParts()
{
    m_parts.clear();
    m_folded.clear();
    std::error_code ec;
    // A directory error ends the listing quietly, keeping what was found. symlink_status makes
    // links count as non-regular, so they are not parts. Paths are stored relative, with '/'
    // separators, e.g. 'xl/worksheets/sheet1.xml'.
    for (std::filesystem::recursive_directory_iterator it(m_workFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ecStatus;
        if (std::filesystem::is_regular_file(it->symlink_status(ecStatus))) {
            const std::string part = it->path().lexically_relative(m_workFolder).generic_string();
            m_parts.insert(part);
            // emplace keeps the first spelling when two names differ only in case.
            m_folded.emplace(FoldCase(part), part);
        }
    }
}

bool CPackagePartsMender::Exists(const std::string& part) const
{
    // Case-blind fallback: 'XL/Workbook.xml' exists if 'xl/workbook.xml' was listed.
    return m_parts.count(part) != 0 || m_folded.count(FoldCase(part)) != 0;
}

void CPackagePartsMender::RemovePart(const std::string& part)
{
    // Only listed parts are removed, so removing a part a second time does nothing and is not
    // counted again.
    if (m_parts.erase(part) == 0)
        return;
    m_folded.erase(FoldCase(part));
    struct stat st {};
    // The room is given back by the file's size before DeleteForRewrite is called on its path.
    if (::lstat((m_workFolder / part).c_str(), &st) == 0)
        TakeRoom(static_cast<uint64_t>(st.st_size), 0);
    DeleteForRewrite(m_workFolder / part);
    ++m_stats.m_nPartsRemoved;
}

void CPackagePartsMender::RemovePartWithSource(const std::string& part)
{
    RemovePart(part);
    // A part other than a worksheet cannot stand without its relationships.
    if (EndsWithNoCase(part, ".rels")) {
        const std::string source = SourceOfRels(part);
        if (!source.empty() && !IsWorksheet(source) && m_rebuilt.count(FoldCase(source)) == 0)
            RemovePart(source);
    }
}

std::string CPackagePartsMender::RelsOf(const std::string& part)
{
    // 'xl/worksheets/sheet1.xml' gives 'xl/worksheets/_rels/sheet1.xml.rels'; a part at the root,
    // 'a.xml', gives '_rels/a.xml.rels'.
    const std::size_t nSlash = part.find_last_of('/');
    if (nSlash == std::string::npos)
        return "_rels/" + part + ".rels";
    return part.substr(0, nSlash) + "/_rels/" + part.substr(nSlash + 1) + ".rels";
}

std::string CPackagePartsMender::SourceOfRels(const std::string& rels)
{
    // dir/_rels/name.rels -> dir/name
    const std::size_t nSlash = rels.find_last_of('/');
    // Anything not ending in .rels, or not inside a _rels folder, has no source and yields empty.
    if (nSlash == std::string::npos || !EndsWithNoCase(rels, ".rels"))
        return {};
    const std::string folder = rels.substr(0, nSlash);
    // The name drops the five characters of '.rels'. The package's '_rels/.rels' yields an empty
    // name, so it has no source part.
    const std::string name = rels.substr(nSlash + 1, rels.size() - nSlash - 1 - 5);
    if (FoldCase(folder) == "_rels")
        return name;
    // 'xl/_rels/workbook.xml.rels' has the folder 'xl/_rels' and gives 'xl/workbook.xml'.
    if (folder.size() < 6 || FoldCase(folder.substr(folder.size() - 6)) != "/_rels")
        return {};
    return folder.substr(0, folder.size() - 6) + "/" + name;
}

bool CPackagePartsMender::IsWorksheet(const std::string& part) const
{
    const std::size_t nSlash = part.find_last_of('/');
    // Only files directly in the worksheets folder count, and the folder name must match in exact
    // case. Their _rels files sit one level down and do not count.
    return nSlash != std::string::npos && part.substr(0, nSlash) == m_strWorksheets && EndsWithNoCase(part, ".xml");
}

std::string CPackagePartsMender::ResolveTarget(const std::string& sourcePart, const std::string& target)
{
    // Resolves a relationship target to a part path. The target is percent-decoded and its
    // fragment cut. Empty targets and URLs containing '://' give empty. A leading '/' starts from
    // the package root; anything else is relative to the source's folder.
    std::string t = PercentDecode(target);
    const std::size_t nHash = t.find('#');
    if (nHash != std::string::npos)
        t = t.substr(0, nHash);
    if (t.empty() || t.find("://") != std::string::npos)
        return {};
    std::string joined;
    if (t.front() == '/') {
        joined = t.substr(1);
    } else {
        const std::size_t nSlash = sourcePart.find_last_of('/');
        joined = (nSlash == std::string::npos ? std::string() : sourcePart.substr(0, nSlash + 1)) + t;
    }
    // Segments are normalised: '.' and empty ones drop, '..' removes one, and a '..' above the
    // root makes the target unresolvable. Example: source 'xl/worksheets/sheet1.xml' with target
    // '../drawings/drawing1.xml' gives 'xl/drawings/drawing1.xml'.
    std::vector<std::string> parts;
    std::size_t nStart = 0;
    while (nStart <= joined.size()) {
        std::size_t nEnd = joined.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = joined.size();
        const std::string part = joined.substr(nStart, nEnd - nStart);
        if (part == "..") {
            if (parts.empty())
                return {};
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        nStart = nEnd + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

bool CPackagePartsMender::ReadRelationships(const std::filesystem::path& path, std::vector<CRelationship>& rels)
{
    rels.clear();
    CFileHandle file;
    // A part that cannot be opened, is over 16 MiB or reads short returns false with rels empty.
    if (!file.OpenForReading(path) || file.Size() > kMaxRelsBytes)
        return false;
    std::string text(static_cast<std::size_t>(file.Size()), '\0');
    if (file.ReadAt(0, text.data(), text.size()) != text.size())
        return false;
    CRelsParse parse;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr)
        return false;
    XML_SetUserData(parser, &parse);
    XML_SetStartElementHandler(parser, RelsStart);
    XML_SetStartDoctypeDeclHandler(parser, RelsDoctype);
    // The whole text is parsed in one final call. A parse error, or any '<!DOCTYPE' in the text,
    // fails the read.
    const bool bOk = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK &&
                     text.find("<!DOCTYPE") == std::string::npos;
    XML_ParserFree(parser);
    if (!bOk)
        return false;
    for (const auto& [name, attrs] : parse.elements) {
        CRelationship r;
        for (const auto& [key, value] : attrs) {
            // Only these exact attribute names are taken and others are dropped; a missing
            // attribute leaves its field empty.
            if (key == "Id")
                r.m_strId = value;
            else if (key == "Type")
                r.m_strType = value;
            else if (key == "Target")
                r.m_strTarget = value;
            else if (key == "TargetMode")
                r.m_strMode = value;
        }
        rels.push_back(r);
    }
    return true;
}

bool CPackagePartsMender::WriteRelationships(const std::string& part, const std::vector<CRelationship>& rels)
{
    // Writes a fresh part holding only the given relationships. Values are escaped, and TargetMode
    // appears only when set.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships xmlns=\"";
    text += kPackageRelationshipsNamespace;
    text += "\">";
    for (const auto& r : rels) {
        text += "<Relationship Id=\"" + XmlEscapeAttribute(r.m_strId) + "\" Type=\"" + XmlEscapeAttribute(r.m_strType) +
                "\" Target=\"" + XmlEscapeAttribute(r.m_strTarget) + "\"";
        if (!r.m_strMode.empty())
            text += " TargetMode=\"" + XmlEscapeAttribute(r.m_strMode) + "\"";
        text += "/>";
    }
    text += "</Relationships>";
    return WriteText(part, text);
}

bool CPackagePartsMender::WriteText(const std::string& part, const std::string& text)
{
    const std::filesystem::path path = m_workFolder / part;
    struct stat st {};
    const uint64_t nOld = ::lstat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // The room is charged before writing; when the text does not fit, nothing is written and false
    // is returned.
    if (!TakeRoom(nOld, text.size()))
        return false;
    CFileHandle file;
    bool bOk = file.CreateForWriting(DeleteForRewrite(path), 0666) && file.Write(text);
    // Close runs even after a failed write, and a failed close also fails the write.
    bOk = file.Close() && bOk;
    // A failed write leaves no file, and only storage errors are recorded. On success the part is
    // listed, so later Exists checks see it.
    if (!bOk) {
        if (CFileHandle::IsStorageError(file.Error()))
            m_writeFailure.Record(path, file.Error());
        ::unlink(path.c_str());
    } else {
        m_parts.insert(part);
        m_folded.emplace(FoldCase(part), part);
    }
    return bOk;
}

bool CPackagePartsMender::Mend(const std::string& xl, const std::string& worksheets)
{
    bool bAllWritten = true;
    // Each step below uses what the steps before it left, and m_parts changes as they go.
    m_strWorksheets = xl + "/" + worksheets;
    ListParts();
    // These four parts count as rebuilt, so the steps below never check, prune or remove them.
    // They are stored folded for case-blind lookups.
    m_rebuilt = {"[content_types].xml", "_rels/.rels", FoldCase(xl + "/workbook.xml"),
                 FoldCase(xl + "/_rels/workbook.xml.rels")};
    auto isRebuilt = [&](const std::string& part) { return m_rebuilt.count(FoldCase(part)) != 0; };

    // The shared strings and the styles under the names the rebuilt relationships give them.
    const std::string sst = xl + "/sharedStrings.xml";
    const std::string styles = xl + "/styles.xml";
    for (const std::string& canonical : {sst, styles}) {
        const auto it = m_folded.find(FoldCase(canonical));
        // A case variant such as 'xl/SharedStrings.xml' is renamed to the canonical spelling and
        // keeps its damaged mark. If the rename fails, the old name stays, and steps 3 and 4 do
        // not find the part.
        if (it != m_folded.end() && it->second != canonical) {
            const std::string old = it->second;
            if (::rename((m_workFolder / old).c_str(), (m_workFolder / canonical).c_str()) == 0) {
                m_parts.erase(old);
                m_parts.insert(canonical);
                m_folded[FoldCase(canonical)] = canonical;
                if (m_damaged.erase(old) != 0)
                    m_damaged.insert(canonical);
            }
        }
    }

    // 1. Damaged parts go, except worksheets and the shared strings, which are checked and cut.
    std::set<std::string> usesRelationships;
    // Iterates over a copy, because RemovePartWithSource erases from m_parts.
    for (const std::string& part : std::set<std::string>(m_parts)) {
        if (isRebuilt(part) || IsWorksheet(part) || part == sst)
            continue;
        if (m_damaged.count(part) != 0) {
            RemovePartWithSource(part);
            continue;
        }
        // 2. So do XML parts that are not well-formed (VML is not XML to every writer; it is left).
        if (part == styles || !(EndsWithNoCase(part, ".xml") || EndsWithNoCase(part, ".rels")))
            continue;
        CXmlPartMender check(EXmlPartKind::Generic);
        if (!check.Read(m_workFolder / part) || !check.IsUsable()) {
            RemovePartWithSource(part);
            continue;
        }
        // A usable but damaged part is mended in place. A storage error stops Mend at once; a room
        // failure removes the part.
        if (!check.IsIntact() && !MendPart(check, part)) {
            if (m_writeFailure.Happened())
                return false;
            RemovePartWithSource(part); // it could not be mended (no room)
            continue;
        }
        // Parts whose XML names relationships are kept for step 5, which removes them if their
        // .rels part is gone.
        if (check.UsesRelationships())
            usesRelationships.insert(part);
    }

    // 3. The shared strings, mended where damage lies: a damaged string keeps its place, and a
    //    table that ends early is cut back after its last string. A table that mending would leave
    //    with fewer strings than a tolerant reader takes from it stays as found.
    uint64_t nStrings = 0;
    uint64_t nDeclaredStrings = 0;
    bool bHaveStrings = false;
    bool bStringsCut = false;
    bool bStringsAsFound = false;
    if (m_parts.count(sst) != 0) {
        CXmlPartMender strings(EXmlPartKind::SharedStrings);
        if (strings.Read(m_workFolder / sst)) {
            // An intact, usable table is kept untouched; any other table is mended or kept as
            // MendOrKeep decides.
            bHaveStrings = strings.IsUsable() && strings.IsIntact();
            uint64_t nFound = 0;
            if (!bHaveStrings) {
                const EMendResult result = MendOrKeep(strings, sst, EXmlPartKind::SharedStrings, 0, &nFound);
                if (m_writeFailure.Happened())
                    return false;
                bHaveStrings = result != EMendResult::Lost;
                bStringsAsFound = result == EMendResult::AsFound;
                m_stats.m_bSharedStringsMended = result == EMendResult::Mended;
            }
            // For a table kept as found, the count is what a tolerant reader finds; otherwise it
            // is the items the mender counted.
            nStrings = bStringsAsFound ? nFound : strings.CountedItems();
            nDeclaredStrings = std::min(strings.DeclaredUniqueCount(), kMaxDeclaredStrings);
            // A table whose data was damaged and that holds fewer strings than it declares lost
            // the others, even where what is left reads as whole XML.
            bStringsCut = strings.WasCut() || bStringsAsFound ||
                          (m_damaged.count(sst) != 0 && nStrings < nDeclaredStrings);
            if (bHaveStrings && !bStringsAsFound) {
                // Readers take every string element, also one that damage left inside another:
                // string cells may name as many strings as they find.
                CFileHandle file;
                if (file.OpenForReading(m_workFolder / sst)) {
                    const CPartYield table(EXmlPartKind::SharedStrings,
                                           [&](uint64_t nAt, char* p, std::size_t n) { return file.ReadAt(nAt, p, n); },
                                           file.Size());
                    // Strings that damage left nested inside others still count, so nStrings can
                    // exceed CountedItems.
                    nStrings = std::max(nStrings, table.Strings());
                }
            }
        }
        // A table that can be neither kept nor mended is removed; step 7 may write a new one.
        if (!bHaveStrings)
            RemovePart(sst);
    }

    // 4. The styles, whole or not at all.
    uint64_t nStyles = 0;
    uint64_t nDxfs = 0;
    bool bHaveStyles = false;
    if (m_parts.count(styles) != 0) {
        CXmlPartMender sheet(EXmlPartKind::Styles);
        // Styles survive only when undamaged, intact and holding at least one counted item. In
        // every other case they are removed, and step 8 writes plain formats.
        if (m_damaged.count(styles) == 0 && sheet.Read(m_workFolder / styles) && sheet.IsIntact() &&
            sheet.CountedItems() > 0) {
            bHaveStyles = true;
            nStyles = sheet.CountedItems();
            nDxfs = sheet.CountedDifferential();
        } else {
            RemovePart(styles);
        }
    }

    // 5. Relationships to parts that are gone. A worksheet loses the relationship (and, below, the
    //    elements that name it); any other part cannot stand without it and goes too, and so on.
    //    Pivot tables need the workbook's pivot caches, which the rebuilt workbook does not have.
    for (bool bChanged = true; bChanged;) {
        // Repeats until a full pass removes or rewrites nothing, since each removal can orphan
        // another part or empty another relationships list.
        bChanged = false;
        // A part that names relationships but lost its relationships part cannot stand.
        for (const std::string& part : usesRelationships) {
            // A non-worksheet part from step 2 that names relationships but has lost its .rels
            // part is removed.
            if (m_parts.count(part) != 0 && !IsWorksheet(part) && m_parts.count(RelsOf(part)) == 0) {
                RemovePart(part);
                bChanged = true;
            }
        }
        for (const std::string& rels : std::set<std::string>(m_parts)) {
            // Skips non-.rels parts, rebuilt ones, and any removed earlier in this pass.
            if (!EndsWithNoCase(rels, ".rels") || isRebuilt(rels) || m_parts.count(rels) == 0)
                continue;
            const std::string source = SourceOfRels(rels);
            // A .rels part whose source is missing, or that has no source, is removed.
            if (source.empty() || !Exists(source)) {
                RemovePart(rels);
                bChanged = true;
                continue;
            }
            const bool bSheet = IsWorksheet(source);
            std::vector<CRelationship> list;
            // When the relationships are unreadable, a worksheet just loses them; any other source
            // goes with them.
            if (!ReadRelationships(m_workFolder / rels, list)) {
                RemovePart(rels);
                if (!bSheet)
                    RemovePart(source);
                bChanged = true;
                continue;
            }
            std::vector<CRelationship> kept;
            for (const auto& r : list) {
                const bool bExternal = r.m_strMode == "External";
                // External targets are always kept. An internal target must resolve to a listed
                // part, matched case-blind.
                bool bGone = !bExternal && (r.m_strTarget.empty() || !Exists(ResolveTarget(source, r.m_strTarget)));
                if (bSheet && r.m_strType == kPivotTableType)
                    bGone = true;
                if (!bGone)
                    kept.push_back(r);
            }
            if (kept.size() == list.size())
                continue;
            m_stats.m_nRelationshipsDropped += list.size() - kept.size();
            // A worksheet keeps a rewritten list without the dropped entries. Any other source
            // cannot lose a relationship, so it is removed together with its .rels part.
            if (bSheet) {
                bAllWritten = WriteRelationships(rels, kept) && bAllWritten;
                if (m_writeFailure.Happened())
                    return false;
            } else {
                RemovePart(rels);
                RemovePart(source);
            }
            bChanged = true;
        }
    }

    // 6. The worksheets: checked cell by cell and cut back where their text ends or turns to garbage.
    // A string index must name a string the table holds: a cell whose index is past them is damage
    // and goes. Only indexes past a table that was cut short may name strings that were lost; those
    // get empty strings, up to the count the table declared (or a bound when it declared none).
    uint64_t nStringLimit = kMaxSuppliedStrings;
    // Example: an intact table of 10 strings gives a limit of 10. A cut table of 10 that declared
    // 50 gives 50. A cut table declaring nothing, or no table at all, keeps 1,048,576.
    if (bHaveStrings && !bStringsCut)
        nStringLimit = nStrings;
    else if (bHaveStrings && nDeclaredStrings > 0)
        nStringLimit = std::max(nStrings, nDeclaredStrings);
    // Strings supplied empty take room: at most half of what is left goes to them.
    const uint64_t nSuppliedStringBytes = LostStringItem().size();
    const uint64_t nHave = bHaveStrings ? nStrings : 0;
    // Past the strings held, the limit is capped so that empty items for the rest would take at
    // most half the room: with room R and item size S, at most R/2/S more.
    if (nStringLimit > nHave && (nStringLimit - nHave) > m_nRoom / 2 / nSuppliedStringBytes)
        nStringLimit = nHave + m_nRoom / 2 / nSuppliedStringBytes;
    // -1 means no kept worksheet names any string, style or differential format.
    int64_t nMaxString = -1;
    int64_t nMaxStyle = -1;
    int64_t nMaxDxf = -1;
    for (const std::string& part : std::set<std::string>(m_parts)) {
        if (!IsWorksheet(part))
            continue;
        std::set<std::string> ids;
        const std::string rels = RelsOf(part);
        std::vector<CRelationship> list;
        // Collects the ids of the worksheet's remaining relationships for the mender's limits; an
        // unreadable list leaves none.
        if (m_parts.count(rels) != 0 && ReadRelationships(m_workFolder / rels, list))
            for (const auto& r : list)
                ids.insert(r.m_strId);
        CXmlPartMender::CLimits limits;
        // Without a styles part, any index up to the fixed bounds is allowed, since step 8 then
        // writes that many formats.
        limits.m_nStyles = bHaveStyles ? nStyles : kMaxSuppliedStyles;
        limits.m_nDifferential = bHaveStyles ? nDxfs : kMaxSuppliedDxfs;
        limits.m_nSharedStrings = nStringLimit;
        limits.m_pRelationshipIds = &ids;
        limits.m_bCellsOnly = m_damaged.count(part) != 0;
        CXmlPartMender sheet(EXmlPartKind::Worksheet, limits);
        const bool bRead = sheet.Read(m_workFolder / part);
        if (bRead && !sheet.IsIntact()) {
            // Mended where that keeps every cell a tolerant reader takes from it, else as found.
            const EMendResult result = MendOrKeep(sheet, part, EXmlPartKind::Worksheet, nHave, nullptr);
            if (m_writeFailure.Happened())
                return false;
            if (result == EMendResult::Lost) {
                RemovePart(part);
                RemovePart(rels);
                ++m_stats.m_nSheetsLost;
                continue;
            }
            if (result == EMendResult::Mended)
                ++m_stats.m_nSheetsMended;
        } else if (!bRead) {
            RemovePart(part);
            RemovePart(rels);
            ++m_stats.m_nSheetsLost;
            continue;
        }
        // Maxima over the kept sheets decide how many strings and formats steps 7 and 8 must
        // supply.
        nMaxString = std::max(nMaxString, sheet.MaxSharedString());
        nMaxStyle = std::max(nMaxStyle, sheet.MaxStyle());
        nMaxDxf = std::max(nMaxDxf, sheet.MaxDifferential());
        // Stores the name relative to the worksheets folder, e.g. 'sheet1.xml' from
        // 'xl/worksheets/sheet1.xml'.
        m_usableSheets.insert(part.substr(m_strWorksheets.size() + 1));
    }

    // 7. Shared strings that the worksheets name but that were lost are supplied empty, marked
    //    lost: readers that know the mark leave out the cells that name them.
    //    A table kept as found is left as it is: its text is not whole.
    const uint64_t nNeeded = static_cast<uint64_t>(nMaxString + 1);
    // Also runs when no table exists; with nNeeded at 0, that writes an sst with no items.
    if (!bStringsAsFound && (!bHaveStrings || nStrings < nNeeded)) {
        std::string text;
        std::string padding;
        for (uint64_t i = bHaveStrings ? nStrings : 0; i < nNeeded; ++i)
            padding += LostStringItem();
        if (bHaveStrings) {
            // The mended table ends with its root's end tag: the missing strings go before it.
            CFileHandle file;
            if (file.OpenForReading(m_workFolder / sst)) {
                text.assign(static_cast<std::size_t>(file.Size()), '\0');
                text.resize(file.ReadAt(0, text.data(), text.size()));
            }
            // The padding goes before the last end tag. If a '/>' follows that tag, or there is no
            // end tag, the table is written anew.
            const std::size_t nClose = text.rfind("</");
            const std::size_t nSelfClose = text.rfind("/>");
            if (nClose == std::string::npos || (nSelfClose != std::string::npos && nSelfClose > nClose))
                text.clear(); // an empty <sst/>: written anew below
            else
                text.insert(nClose, padding);
        }
        if (text.empty()) {
            text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><sst xmlns=\"";
            text += kMainNamespace;
            text += "\" count=\"" + std::to_string(nNeeded) + "\" uniqueCount=\"" + std::to_string(nNeeded) + "\">";
            for (uint64_t i = 0; i < nNeeded; ++i)
                text += LostStringItem();
            text += "</sst>";
        }
        bAllWritten = WriteText(sst, text) && bAllWritten;
        if (m_writeFailure.Happened())
            return false;
        // Counts only the items added: nNeeded minus the strings held, never below zero.
        m_stats.m_nStringsSupplied = nNeeded - std::min(nNeeded, bHaveStrings ? nStrings : 0);
    }

    // 8. Styles that were lost are supplied as plain cell formats, as many as the worksheets name.
    if (!bHaveStyles) {
        // At least one cell format is written even when no sheet names a style; a highest style
        // index of 4 writes 5 plain formats. nDx is 0 when no sheet names a differential format.
        const uint64_t nXfs = static_cast<uint64_t>(std::max<int64_t>(nMaxStyle + 1, 1));
        const uint64_t nDx = static_cast<uint64_t>(nMaxDxf + 1);
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><styleSheet xmlns=\"";
        text += kMainNamespace;
        text += "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
                "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/><bottom/>"
                "<diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"" +
                std::to_string(nXfs) + "\">";
        for (uint64_t i = 0; i < nXfs; ++i)
            text += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
        text += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
        text += "<dxfs count=\"" + std::to_string(nDx) + "\">";
        for (uint64_t i = 0; i < nDx; ++i)
            text += "<dxf/>";
        text += "</dxfs></styleSheet>";
        bAllWritten = WriteText(styles, text) && bAllWritten;
        m_stats.m_bStylesSupplied = true;
    }
    // True only when every relationships, strings and styles text written in the steps above was
    // stored.
    return bAllWritten;
}
