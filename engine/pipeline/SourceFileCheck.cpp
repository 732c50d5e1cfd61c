#include "engine/pipeline/SourceFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/biff/Utf16Text.h"
#include "platform/text/VxUtf8.h"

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
        std::vector<char> block(kOverlap + kBlock);
        std::size_t kept = 0;
        bool bFirst = true;
        for (;;) {
            const ssize_t got = ::read(fd, block.data() + kept, kBlock);
            if (got <= 0) break;
            const std::string_view view(block.data(), kept + static_cast<std::size_t>(got));
            if (bFirst) marks.bCompound = view.substr(0, kCompound.size()) == kCompound;
            bFirst = false;
            for (std::string_view zip : kZip) marks.bZip = marks.bZip || view.find(zip) != std::string_view::npos;
            for (std::string_view name : kPackage)
                marks.bPackage = marks.bPackage || view.find(name) != std::string_view::npos;
            if (marks.bZip && marks.bPackage) break;
            kept = std::min(kOverlap, view.size());
            std::memmove(block.data(), view.data() + view.size() - kept, kept);
        }
    }
    ::close(fd);
    return marks;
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

std::wstring VxDescribeNonWorkbook(const std::filesystem::path& source, bool xlsxName) {
    const CFileMarks marks = ReadMarks(source);
    if (marks.bZip) {
        if (!marks.bPackage) return L"It is a ZIP archive but not an .xlsx package.";
        return xlsxName ? std::wstring()
                        : L"It is an .xlsx package (Excel 2007 or later): repair it under a name ending in .xlsx.";
    }
    if (marks.bCompound) return L"It is a compound document that holds no Excel 97-2003 workbook.";
    return L"It holds neither Excel records nor ZIP entries: it is no workbook at all.";
}
