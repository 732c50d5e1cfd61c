// Packages written entry by entry, each entry's data deflated as it is made: a part of a
// gigabyte costs no more memory than its pieces. For the tests of what bounds leave out.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vxtest {

// A package written to a file, entry by entry.
class StreamedPackage {
public:
    // The file opens at construction and stays open until Close or the destructor; every entry is
    // written at the current end of the file.
    explicit StreamedPackage(const std::filesystem::path& path) : m_file(std::fopen(path.c_str(), "wb")) {}
    // Without Close no central directory or end record is written, so the file holds only local
    // headers and data.
    ~StreamedPackage() {
        if (m_file != nullptr) std::fclose(m_file);
    }
    StreamedPackage(const StreamedPackage&) = delete;
    StreamedPackage& operator=(const StreamedPackage&) = delete;

    // An entry whose data make hands to put, piece by piece.
    void Add(const std::string& name, const std::function<void(const std::function<void(std::string_view)>&)>& make) {
        // The local header's start is recorded so it can be rewritten once the entry is done, and
        // so the central directory can point to it.
        Entry e{name, static_cast<uint32_t>(std::ftell(m_file))};
        // On this first pass the CRC and both sizes are zero. The header's length depends only on
        // the name, so the later rewrite covers exactly the same bytes.
        std::string header = LocalHeader(e);
        std::fwrite(header.data(), 1, header.size(), m_file);
        z_stream z{};
        // Level 1 for speed. Window bits of -15 give raw deflate with no zlib wrapper, which is
        // what a method-8 entry holds.
        deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // A 64 KiB output buffer, reused for each deflate call.
        std::string out(1 << 16, '\0');
        // Feeds one piece to deflate and drains its output to the file. A completely filled buffer
        // means more output may be pending, so the loop repeats until a call leaves room.
        auto pump = [&](std::string_view piece, int flush) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
            z.avail_in = static_cast<uInt>(piece.size());
            do {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, flush);
                std::fwrite(out.data(), 1, out.size() - z.avail_out, m_file);
            } while (z.avail_out == 0);
        };
        // The CRC and the uncompressed size are kept over the raw pieces before they are
        // compressed, so a part of any size needs only one pass.
        make([&](std::string_view piece) {
            e.crc = static_cast<uint32_t>(crc32(e.crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
            e.size += piece.size();
            pump(piece, Z_NO_FLUSH);
        });
        // An empty piece with Z_FINISH drains what deflate still holds and ends the stream.
        pump({}, Z_FINISH);
        // Only 32 bits of the compressed length are stored in the headers.
        e.packed = static_cast<uint32_t>(z.total_out);
        deflateEnd(&z);
        // The header again, with the sizes and the CRC-32 now known.
        const long end = std::ftell(m_file);
        // Returns to the recorded start, writes the completed header over the placeholder, then
        // goes back to the end so the next entry follows the data.
        std::fseek(m_file, e.offset, SEEK_SET);
        header = LocalHeader(e);
        std::fwrite(header.data(), 1, header.size(), m_file);
        std::fseek(m_file, end, SEEK_SET);
        m_entries.push_back(std::move(e));
    }
    // The whole text is handed over as a single piece.
    void Add(const std::string& name, const std::string& text) {
        Add(name, [&text](const auto& put) { put(text); });
    }
    // A folder entry is a local header only: method 0 (stored), no data, and zero CRC and sizes.
    void AddFolder(const std::string& name) {
        Entry e{name, static_cast<uint32_t>(std::ftell(m_file))};
        e.stored = true;
        const std::string header = LocalHeader(e);
        std::fwrite(header.data(), 1, header.size(), m_file);
        m_entries.push_back(std::move(e));
    }
    void Close() {
        // The central directory begins right after the last entry's data.
        const uint32_t start = static_cast<uint32_t>(std::ftell(m_file));
        for (const Entry& e : m_entries) {
            // One record per entry: version 20 both ways, no flags, zero time and date, and the
            // same CRC and sizes as the local header. A name ending in '/' gets external attribute
            // 0x10, the directory bit.
            std::string c = U32(0x02014b50) + U16(20) + U16(20) + U16(0) + U16(e.stored ? 0 : 8) + U32(0) +
                            U32(e.crc) + U32(e.packed) + U32(static_cast<uint32_t>(e.size)) + U16(e.name.size()) +
                            U16(0) + U16(0) + U16(0) + U16(0) + U32(e.name.back() == '/' ? 0x10 : 0) + U32(e.offset) +
                            e.name;
            std::fwrite(c.data(), 1, c.size(), m_file);
        }
        // The directory's length in bytes, as the end record requires.
        const uint32_t size = static_cast<uint32_t>(std::ftell(m_file)) - start;
        // The end record, with disk numbers zero, the entry count given twice in 16 bits, the
        // directory's size and start, and no comment.
        const std::string end = U32(0x06054b50) + U16(0) + U16(0) + U16(m_entries.size()) + U16(m_entries.size()) +
                                U32(size) + U32(start) + U16(0);
        std::fwrite(end.data(), 1, end.size(), m_file);
        // Nulling the pointer keeps the destructor from closing the file a second time.
        std::fclose(m_file);
        m_file = nullptr;
    }

private:
    // The size is kept in 64 bits, but the headers store only its low 32 bits.
    struct Entry {
        std::string name;
        uint32_t offset = 0;
        uint32_t crc = 0;
        uint32_t packed = 0;
        uint64_t size = 0;
        bool stored = false;
    };
    // Little-endian byte strings; for example, U16(0x1234) gives the bytes 0x34 then 0x12.
    static std::string U16(size_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
    static std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
    // 30 fixed bytes followed by the name, with no extra field.
    static std::string LocalHeader(const Entry& e) {
        return U32(0x04034b50) + U16(20) + U16(0) + U16(e.stored ? 0 : 8) + U32(0) + U32(e.crc) + U32(e.packed) +
               U32(static_cast<uint32_t>(e.size)) + U16(e.name.size()) + U16(0) + e.name;
    }

    std::FILE* m_file;
    std::vector<Entry> m_entries;
};

// The namespaces of the workbook and worksheet parts and of their relationship ids.
inline constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A workbook of that many sheets, "S1", "S2", ...: the first sheet part from firstSheet, each other
// one cell (A1, its sheet's number).
inline void AddWorkbook(StreamedPackage& package, unsigned sheets,
                 const std::function<void(const std::function<void(std::string_view)>&)>& firstSheet) {
    // The content types name only the workbook part; sheet parts fall under the default for xml.
    const std::string pkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
    package.Add("[Content_Types].xml",
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>");
    package.Add("_rels/.rels", "<Relationships xmlns=\"" + pkgRel + "\"><Relationship Id=\"rId1\" Type=\"" +
                                   std::string(kRelNs) + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    std::string workbook = "<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" + kRelNs + "\"><sheets>";
    std::string rels = "<Relationships xmlns=\"" + pkgRel + "\">";
    // Sheet i is named "S<i>" with relationship id rId<i>, which maps to worksheets/sheet<i>.xml.
    // For example, with sheets = 3 the ids run rId1 to rId3.
    for (unsigned i = 1; i <= sheets; ++i) {
        const std::string n = std::to_string(i);
        workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRelNs + "/worksheet\" Target=\"worksheets/sheet" + n +
                ".xml\"/>";
    }
    package.Add("xl/workbook.xml", workbook + "</sheets></workbook>");
    package.Add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    package.Add("xl/worksheets/sheet1.xml", firstSheet);
    // Even when sheets is 0, sheet1.xml is still added from firstSheet; it is just not listed in
    // the workbook.
    for (unsigned i = 2; i <= sheets; ++i) {
        const std::string n = std::to_string(i);
        package.Add("xl/worksheets/sheet" + n + ".xml", "<worksheet xmlns=\"" + std::string(kMainNs) +
                                                             "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>" + n +
                                                             "</v></c></row></sheetData></worksheet>");
    }
}

// A sheet part: its sheetData's rows, then whatever comes between them and the end.
inline std::function<void(const std::function<void(std::string_view)>&)> SheetOf(std::string rows,
                                                                           std::function<void(const std::function<void(std::string_view)>&)> after = {}) {
    // rows and after are moved into the closure so it outlives the call. When after is empty, the
    // rows are followed directly by the part's end.
    return [rows = std::move(rows), after = std::move(after)](const auto& put) {
        put("<worksheet xmlns=\"" + std::string(kMainNs) + "\"><sheetData>" + rows);
        if (after) after(put);
        put("</sheetData></worksheet>");
    };
}

// A workbook of that many one-cell sheets and as many folder entries after them.
inline void WriteFoldersPackage(const std::filesystem::path& path, unsigned sheets, unsigned folders) {
    StreamedPackage package(path);
    // Each sheet holds A1 only: 1 in the first sheet and i in sheet i. The folders "f0/", "f1/"
    // and so on come after all the sheet parts.
    AddWorkbook(package, sheets, SheetOf("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    for (unsigned i = 0; i < folders; ++i) package.AddFolder("f" + std::to_string(i) + "/");
    package.Close();
}

}  // namespace vxtest
