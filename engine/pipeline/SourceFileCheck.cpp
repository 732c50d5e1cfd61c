#include "engine/pipeline/SourceFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <string_view>
#include <vector>

#include "engine/biff/Utf16Text.h"
#include "platform/filedata/VxFileData.h"
#include "platform/ole/InterfaceOle.h"
#include "platform/text/VxUtf8.h"
#include "platform/zip/ZipReader.h"

namespace {

std::wstring Quoted(const std::filesystem::path& path) { return L"'" + VxPathText(path) + L"'"; }

// The system's text for an error, starting in lower case ("permission denied").
std::wstring ErrorText(int error) {
    std::wstring text = Utf8ToWString(std::strerror(error));
    if (!text.empty() && text[0] >= L'A' && text[0] <= L'Z') text[0] = static_cast<wchar_t>(text[0] - L'A' + L'a');
    return text;
}

// What the file's bytes show, read in blocks that overlap by the longest text looked for.
struct CFileMarks {
    bool bZip = false;      // a ZIP entry header, central directory entry or end record
    bool bPackage = false;  // the name of a workbook package's part
    bool bCompound = false;  // the compound document's signature at the start
};

CFileMarks ReadMarks(const std::filesystem::path& path) {
    static constexpr std::string_view kZip[] = {{"PK\x03\x04", 4}, {"PK\x01\x02", 4}, {"PK\x05\x06", 4}};
    // Part names are stored as they are in every entry header and central directory entry.
    static constexpr std::string_view kPackage[] = {"[Content_Types].xml", "xl/workbook", "xl/worksheets/"};
    static constexpr std::string_view kCompound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    constexpr std::size_t kBlock = 1 << 20;
    constexpr std::size_t kOverlap = 32;
    CFileMarks marks;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return marks;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
        std::vector<char> block(kOverlap + kBlock);
        std::size_t kept = 0;
        std::uint64_t at = 0;
        // Holes read as zeros, which no mark holds: they are passed without reading, and
        // so are blocks of written zeros (nothing is kept of them for the next block).
        while (at < size && !(marks.bZip && marks.bPackage)) {
            const VxDataStretch stretch = VxNextDataStretch(fd, at, size);
            if (stretch.dataAt > at) {
                at = stretch.dataAt;
                kept = 0;
                continue;
            }
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, stretch.holeAt - at));
            const ssize_t got = ::pread(fd, block.data() + kept, want, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            const std::string_view view(block.data(), kept + static_cast<std::size_t>(got));
            if (at == 0) marks.bCompound = view.substr(0, kCompound.size()) == kCompound;
            at += static_cast<std::uint64_t>(got);
            if (VxAllZero(reinterpret_cast<const std::uint8_t*>(view.data() + kept), static_cast<std::size_t>(got))) {
                kept = 0;
                continue;
            }
            for (std::string_view zip : kZip) marks.bZip = marks.bZip || view.find(zip) != std::string_view::npos;
            for (std::string_view name : kPackage)
                marks.bPackage = marks.bPackage || view.find(name) != std::string_view::npos;
            kept = std::min(kOverlap, view.size());
            std::memmove(block.data(), view.data() + view.size() - kept, kept);
        }
    }
    ::close(fd);
    return marks;
}

// True when the compound document holds an Excel 97-2003 workbook, as the .xls road's own
// reader finds it: a "Workbook" stream, or a "Book" stream (the name Excel 5.0/95 gives it,
// which some writers give a BIFF8 workbook too) that begins with a BIFF8 BOF record.
bool HoldsBiff8WorkbookStream(const std::filesystem::path& path) {
    CInterfaceOle ole;
    ole.SetFileNameSrc(path);
    ole.ParseFile();
    if (ole.AnalizeFileStructureOle() == 0) return false;
    std::wstring name = ole.GetWorkbookStreamName();
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    if (name == L"workbook") return true;
    if (name != L"book") return false;
    std::vector<std::uint8_t> stream;
    if (!ole.ReadWorkbookStream(stream) || stream.size() < 6) return false;
    const auto u16 = [&stream](std::size_t at) { return static_cast<unsigned>(stream[at] | stream[at + 1] << 8); };
    return u16(0) == 0x0809 && u16(2) >= 4 && u16(4) == 0x0600;
}

}  // namespace

std::wstring VxSourceFileProblem(const std::filesystem::path& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return L"The file " + Quoted(source) + L" does not exist.";
        return L"The file " + Quoted(source) + L" cannot be read: " + ErrorText(error) + L".";
    }
    if (S_ISDIR(st.st_mode)) return Quoted(source) + L" is a directory, not a workbook.";
    if (!S_ISREG(st.st_mode)) return Quoted(source) + L" is not a regular file (a device, pipe or socket), not a workbook.";
    const int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return L"The file " + Quoted(source) + L" cannot be read: " + ErrorText(errno) + L".";
    ::close(fd);
    if (st.st_size == 0) return L"The file " + Quoted(source) + L" is empty.";
    return {};
}

bool VxHoldsBiffCellRecords(const std::filesystem::path& source) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    auto u16 = [](const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); };
    // A cell record and the header of the record after it: the longest formula body is the
    // longest a record can have.
    constexpr std::size_t kReach = 4 + 8224 + 4;
    constexpr std::size_t kBlock = 1u << 20;
    std::vector<std::uint8_t> block(kBlock + kReach);
    bool found = false;
    for (std::uint64_t base = 0; base < size && !found;) {
        if (const std::uint64_t data = VxNextDataStretch(fd, base, size).dataAt; data > base) {
            if (data >= size) break;
            base = data;
        }
        std::size_t got = 0;
        while (got < block.size()) {
            const ssize_t n = ::pread(fd, block.data() + got, block.size() - got, static_cast<off_t>(base + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        const std::size_t candidates = std::min<std::size_t>(kBlock, got);
        for (std::size_t k = 0; k < candidates && !found; ++k) {
            if (k + 4 > got) break;
            const std::uint8_t* p = block.data() + k;
            const std::uint16_t id = u16(p), length = u16(p + 2);
            const bool cell = (id == 0x0203 && length == 14) || (id == 0x027E && length == 10) ||
                              (id == 0x00FD && length == 10) || (id == 0x0205 && length == 8) ||
                              (id == 0x0006 && length >= 20 && length <= 8224);
            if (!cell || k + 4 + length + 4 > got) continue;
            const std::uint8_t* next = p + 4 + length;
            found = VxIsPlausibleBiffRecord(u16(next), u16(next + 2));
        }
        if (got < block.size()) break;
        base += kBlock;
    }
    ::close(fd);
    return found;
}

std::wstring VxNoCellRecoveredReason(const std::filesystem::path& source) {
    return L"The file " + Quoted(source) + L" holds cell records, but no cell could be recovered from it; it cannot be repaired.";
}

bool VxHoldsCellTag(std::string_view text) {
    auto ends = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/'; };
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        // The tag's name up to white space, ">" or "/"; its local name is what follows a prefix.
        std::size_t end = at + 1;
        while (end < text.size() && !ends(text[end]) && text[end] != '<' && end - at <= 64) ++end;
        if (end >= text.size() || !ends(text[end])) continue;
        const std::string_view name = text.substr(at + 1, end - at - 1);
        const std::size_t colon = name.rfind(':');
        if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == "c") return true;
    }
    return false;
}

bool VxInWorksheetsFolder(const std::string& entryName) {
    std::string name = entryName;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.find("worksheets/") != std::string::npos && name.find("_rels/") == std::string::npos;
}

bool VxAnyPackageEntry(const std::filesystem::path& path,
                       const std::function<bool(HZIP zip, int index, const std::string& name)>& test) {
    HZIP zip = ZipReaderOpenFile(path);
    if (zip == nullptr) return false;
    bool found = false;
    const int count = ZipReaderGetEntryCount(zip);
    for (int i = 0; i < count && !found; ++i) {
        ZipEntryInfo info;
        if (ZipReaderGetEntry(zip, i, &info) == ZIP_OK) found = test(zip, i, info.m_strName);
    }
    ZipReaderClose(zip);
    return found;
}

bool VxPackageHoldsCellElements(const std::filesystem::path& path, bool worksheetsOnly) {
    return VxAnyPackageEntry(path, [worksheetsOnly](HZIP zip, int index, const std::string& name) {
        if (worksheetsOnly && !VxInWorksheetsFolder(name)) return false;
        bool found = false;
        // The last bytes of a piece go before the next: a tag (its prefix too) may span two pieces.
        std::string carry;
        ZipReaderExtractEntryWith(zip, index, 0, [&](const unsigned char* data, std::size_t size) {
            std::string text = carry;
            text.append(reinterpret_cast<const char*>(data), size);
            found = VxHoldsCellTag(text);
            carry = text.substr(text.size() - std::min<std::size_t>(66, text.size()));
            return !found;
        });
        return found;
    });
}

VxSourceKind VxSourceKindOf(const std::filesystem::path& source) {
    const CFileMarks marks = ReadMarks(source);
    if (marks.bZip) return marks.bPackage ? VxSourceKind::Package : VxSourceKind::ZipNotPackage;
    if (marks.bCompound) return HoldsBiff8WorkbookStream(source) ? VxSourceKind::Biff8 : VxSourceKind::CompoundNoWorkbook;
    return VxHoldsBiffCellRecords(source) ? VxSourceKind::Biff8 : VxSourceKind::NoWorkbook;
}

namespace {

// The file name's extension in lower case, from its last "." ("" without one).
std::wstring LowerExtension(const std::filesystem::path& source) {
    std::wstring ext = source.extension().wstring();
    for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return ext;
}

// The sentence after "It ..." / "The file '...' ..." for a kind that no name makes repairable.
const wchar_t* NoWorkbookText(VxSourceKind kind) {
    switch (kind) {
    case VxSourceKind::ZipNotPackage: return L"is a ZIP archive but not an .xlsx package";
    case VxSourceKind::CompoundNoWorkbook: return L"is a compound document that holds no Excel 97-2003 workbook";
    default: return L"is not a workbook at all: it holds neither Excel records nor ZIP entries";
    }
}

constexpr wchar_t kXlsName[] = L"is an Excel 97-2003 workbook (.xls): repair it under a name ending in .xls";
constexpr wchar_t kXlsxName[] =
    L"is an .xlsx package (Excel 2007 or later): repair it under a name ending in .xlsx";

}  // namespace

std::wstring VxWrongKindReason(const std::filesystem::path& source) {
    const std::wstring ext = LowerExtension(source);
    const VxSourceKind kind = VxSourceKindOf(source);
    const wchar_t* what = nullptr;
    if (kind == VxSourceKind::Package)
        what = ext == L".xlsx" ? nullptr : kXlsxName;
    else if (kind == VxSourceKind::Biff8)
        what = ext == L".xls" ? nullptr : kXlsName;
    else
        what = NoWorkbookText(kind);
    if (what == nullptr) return {};
    const std::wstring text = what;
    // A name that needs another extension is told so; any other kind cannot be repaired.
    return L"The file " + Quoted(source) + L" " + text +
           (text.find(L"repair it under") == std::wstring::npos ? L"; it cannot be repaired." : L".");
}

std::wstring VxDescribeNonWorkbook(const std::filesystem::path& source) {
    const VxSourceKind kind = VxSourceKindOf(source);
    if (kind == VxSourceKind::Package) return {};
    return std::wstring(L"It ") + (kind == VxSourceKind::Biff8 ? kXlsName : NoWorkbookText(kind)) + L".";
}
