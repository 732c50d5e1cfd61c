// Support for the package engine tests: a ZIP builder that writes exactly the bytes a test asks
// for (sizes, descriptors, CRCs and names may all lie), temporary folders, and package readers.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "package_engine/ooxml/CPartYield.h"
#include "package_engine/ooxml/CXmlPartMender.h"
#include "package_engine/salvage/CDirectoryManager.h"
#include "platform/zip/ZipCommon.h"
#include "platform/zip/ZipReader.h"
#include "tests/package_engine/RawDeflate.h"

extern "C" char** environ;

namespace vxtest {

inline uint32_t Crc(const std::string& s)
{
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Builds ZIP bytes entry by entry.
class ZipBuilder {
public:
    struct Entry {
        std::string name;
        std::string data;             // uncompressed
        bool deflate = true;
        bool descriptor = false;      // flag bit 3, zero sizes in the local header, a descriptor after the data
        bool writeDescriptor = true;  // false: the descriptor is lost
        bool signedDescriptor = true; // false: the descriptor has no signature (it is optional)
        bool badCrc = false;          // the recorded CRC-32 is wrong
        std::string extra;            // local extra field
        std::string trailing;         // stray bytes after the data (before any descriptor)
    };

    ZipBuilder& Add(const Entry& e)
    {
        Record r;
        r.entry = e;
        r.offset = bytes.size();
        r.stored = e.deflate ? RawDeflate(e.data) : e.data;
        r.storedSize = r.stored.size();
        r.dataSize = e.data.size();
        r.crc = Crc(e.data) ^ (e.badCrc ? 0x5A5A5A5Au : 0u);
        const uint16_t flags = e.descriptor ? 8 : 0;
        std::string h;
        ZipAppend32(h, ZIP_SIG_LOCAL);
        ZipAppend16(h, 20);
        ZipAppend16(h, flags);
        ZipAppend16(h, e.deflate ? 8 : 0);
        ZipAppend16(h, 0);      // time
        ZipAppend16(h, 0x21);   // 1 January 1980
        ZipAppend32(h, e.descriptor ? 0 : r.crc);
        ZipAppend32(h, e.descriptor ? 0 : static_cast<uint32_t>(r.stored.size()));
        ZipAppend32(h, e.descriptor ? 0 : static_cast<uint32_t>(e.data.size()));
        ZipAppend16(h, static_cast<uint16_t>(e.name.size()));
        ZipAppend16(h, static_cast<uint16_t>(e.extra.size()));
        bytes += h + e.name + e.extra + r.stored + e.trailing;
        if (e.descriptor && e.writeDescriptor) {
            if (e.signedDescriptor)
                ZipAppend32(bytes, ZIP_SIG_DESCRIPTOR);
            ZipAppend32(bytes, r.crc);
            ZipAppend32(bytes, static_cast<uint32_t>(r.stored.size()));
            ZipAppend32(bytes, static_cast<uint32_t>(e.data.size()));
        }
        records.push_back(r);
        return *this;
    }
    ZipBuilder& Add(const std::string& name, const std::string& data, bool deflate = true)
    {
        Entry e;
        e.name = name;
        e.data = data;
        e.deflate = deflate;
        return Add(e);
    }
    // A further central record for the last entry added, under another name of the same length:
    // both records point at the one local header and its data.
    ZipBuilder& Alias(const std::string& name)
    {
        const Record& last = records.back();
        Record r; // the sizes, not the data again
        r.entry.name = name;
        r.entry.deflate = last.entry.deflate;
        r.entry.descriptor = last.entry.descriptor;
        r.offset = last.offset;
        r.crc = last.crc;
        r.storedSize = last.storedSize;
        r.dataSize = last.dataSize;
        records.push_back(std::move(r));
        return *this;
    }
    ZipBuilder& Raw(const std::string& s)
    {
        bytes += s;
        return *this;
    }
    // Pads with filler bytes up to the given size.
    ZipBuilder& PadTo(std::size_t size, char filler = 'x')
    {
        if (bytes.size() < size)
            bytes.append(size - bytes.size(), filler);
        return *this;
    }
    // Appends a central directory and end record for every entry added.
    std::string Finish() const
    {
        std::string out = bytes;
        const std::size_t cd = out.size();
        for (const Record& r : records) {
            ZipAppend32(out, ZIP_SIG_CENTRAL);
            ZipAppend16(out, 20);
            ZipAppend16(out, 20);
            ZipAppend16(out, r.entry.descriptor ? 8 : 0);
            ZipAppend16(out, r.entry.deflate ? 8 : 0);
            ZipAppend16(out, 0);
            ZipAppend16(out, 0x21);
            ZipAppend32(out, r.crc);
            ZipAppend32(out, static_cast<uint32_t>(r.storedSize));
            ZipAppend32(out, static_cast<uint32_t>(r.dataSize));
            ZipAppend16(out, static_cast<uint16_t>(r.entry.name.size()));
            out.append(12, '\0');
            ZipAppend32(out, static_cast<uint32_t>(r.offset));
            out += r.entry.name;
        }
        const std::size_t cdSize = out.size() - cd;
        ZipAppend32(out, ZIP_SIG_END);
        ZipAppend16(out, 0);
        ZipAppend16(out, 0);
        ZipAppend16(out, static_cast<uint16_t>(records.size()));
        ZipAppend16(out, static_cast<uint16_t>(records.size()));
        ZipAppend32(out, static_cast<uint32_t>(cdSize));
        ZipAppend32(out, static_cast<uint32_t>(cd));
        ZipAppend16(out, 0);
        return out;
    }

    std::string bytes;

private:
    struct Record {
        Entry entry;
        std::size_t offset = 0;
        std::string stored;
        std::size_t storedSize = 0;
        std::size_t dataSize = 0;
        uint32_t crc = 0;
    };
    std::vector<Record> records;
};

// A fresh folder below the temporary folder, removed with the object.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-pkg-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        path = pattern;
    }
    ~TempDir() { CDirectoryManager().DeleteFolderTree(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

// The sheet data of nRows rows of three cells each.
inline std::string SheetRows(int nRows)
{
    std::string rows;
    for (int r = 1; r <= nRows; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><v>" +
                std::to_string(r * 3) + "</v></c><c r=\"C" + n + "\" t=\"b\"><v>1</v></c></row>";
    }
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
           "</sheetData></worksheet>";
}

inline void WriteFile(const std::filesystem::path& p, const std::string& data)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Every entry of an archive by name, read with the package engine's own reader. Entries that the
// reader refuses are missing; *pOk tells whether the archive opened.
// What a tolerant reader takes from a worksheet's or the string table's text (cells with a value, or
// strings holding text).
inline uint64_t YieldOf(EXmlPartKind kind, const std::string& text)
{
    const CPartYield yield(
        kind,
        [&](uint64_t nAt, char* p, std::size_t n) -> std::size_t {
            if (nAt >= text.size())
                return 0;
            const std::size_t nGot = std::min<std::size_t>(n, text.size() - static_cast<std::size_t>(nAt));
            std::memcpy(p, text.data() + nAt, nGot);
            return nGot;
        },
        text.size());
    return yield.Yield();
}

// A part of the Second package that is not well-formed XML was kept as found: it is the First
// package's part byte for byte, a worksheet or the string table. Either way it yields at least what
// the First package's part yields.
inline void ExpectMendedOrAsFound(const std::map<std::string, std::string>& first,
                                  const std::map<std::string, std::string>& second, const std::string& name,
                                  bool bWellFormed, const std::string& what)
{
    const auto itSecond = second.find(name);
    const auto itFirst = first.find(name);
    if (itSecond == second.end() || itFirst == first.end())
        return;
    const bool bStrings = name.size() >= 17 && name.compare(name.size() - 17, 17, "sharedStrings.xml") == 0;
    const bool bSheet = name.find("worksheets/") != std::string::npos;
    if (!bWellFormed) {
        EXPECT_TRUE(bSheet || bStrings) << what << ": " << name << " is not well-formed";
        EXPECT_TRUE(itSecond->second == itFirst->second) << what << ": " << name << " is neither mended nor as found";
    }
    if (bSheet || bStrings) {
        const EXmlPartKind kind = bStrings ? EXmlPartKind::SharedStrings : EXmlPartKind::Worksheet;
        EXPECT_GE(YieldOf(kind, itSecond->second), YieldOf(kind, itFirst->second)) << what << ": " << name;
    }
}

inline std::map<std::string, std::string> ReadPackage(const std::filesystem::path& p, bool* pOk = nullptr)
{
    std::map<std::string, std::string> entries;
    HZIP h = ZipReaderOpenFile(p);
    if (pOk != nullptr)
        *pOk = h != nullptr;
    if (h == nullptr)
        return entries;
    const int n = ZipReaderGetEntryCount(h);
    for (int i = 0; i < n; ++i) {
        ZipEntryInfo info;
        if (ZipReaderGetEntry(h, i, &info) != ZIP_OK)
            continue;
        std::string data;
        if (ZipReaderExtractEntryToMemory(h, i, data) == ZIP_OK)
            entries[info.m_strName] = data;
    }
    ZipReaderClose(h);
    return entries;
}

inline std::map<std::string, std::string> ReadPackageBytes(const std::string& bytes)
{
    std::map<std::string, std::string> entries;
    HZIP h = ZipReaderOpenMemory(bytes.data(), bytes.size());
    if (h == nullptr)
        return entries;
    const int n = ZipReaderGetEntryCount(h);
    for (int i = 0; i < n; ++i) {
        ZipEntryInfo info;
        std::string data;
        if (ZipReaderGetEntry(h, i, &info) == ZIP_OK && ZipReaderExtractEntryToMemory(h, i, data) == ZIP_OK)
            entries[info.m_strName] = data;
    }
    ZipReaderClose(h);
    return entries;
}

// Reproducible damage of a package, as the corpus checks apply it.
enum class Damage { Intact, Truncated80, Zeroed2K, CentralOverwritten, BitsFlipped20 };

inline const char* DamageName(Damage d)
{
    switch (d) {
    case Damage::Intact: return "intact";
    case Damage::Truncated80: return "truncated to 80%";
    case Damage::Zeroed2K: return "2 KiB zeroed mid-file";
    case Damage::CentralOverwritten: return "central directory overwritten";
    case Damage::BitsFlipped20: return "20 bits flipped";
    }
    return "?";
}

inline std::string ApplyDamage(const std::string& data, Damage d, uint32_t seed)
{
    std::string out = data;
    std::mt19937 rng(seed);
    switch (d) {
    case Damage::Intact:
        break;
    case Damage::Truncated80:
        out.resize(data.size() * 8 / 10);
        break;
    case Damage::Zeroed2K: {
        const std::size_t start = data.size() > 2048 ? data.size() / 2 - 1024 : 0;
        for (std::size_t i = start; i < start + 2048 && i < out.size(); ++i)
            out[i] = '\0';
        break;
    }
    case Damage::CentralOverwritten: {
        const std::size_t end = data.rfind(std::string("PK\x05\x06", 4));
        std::size_t cd = data.size();
        if (end != std::string::npos && end + 20 <= data.size())
            cd = ZipGet32(reinterpret_cast<const unsigned char*>(data.data() + end + 16));
        for (std::size_t i = std::min(cd, data.size()); i < out.size(); ++i)
            out[i] = static_cast<char>(rng() & 0xFF);
        break;
    }
    case Damage::BitsFlipped20:
        for (int i = 0; i < 20 && !out.empty(); ++i) {
            const std::size_t bit = rng() % (out.size() * 8);
            out[bit / 8] = static_cast<char>(out[bit / 8] ^ (1 << (bit % 8)));
        }
        break;
    }
    return out;
}

inline std::vector<std::filesystem::path> CorpusFiles(const std::string& sub, const std::string& ext)
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path dir = std::filesystem::path(VX_CORPUS) / sub;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (ext.empty() || it->path().extension() == ext)
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

#ifdef VX_PACKAGE_ENGINE_PROGRAM_PATH
struct ProgramRun {
    int exitCode = -1;
    std::string stderrText;
};

// Starts the program without a shell, the parameter text as its one argument, as the
// application does.
inline ProgramRun RunProgram(const std::string& parameters, const std::filesystem::path& tempBase)
{
    TempDir io;
    const std::string errPath = (io / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string program = VX_PACKAGE_ENGINE_PROGRAM_PATH;
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(parameters.c_str()), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0)
            env.emplace_back(*e);
    env.push_back("TMPDIR=" + tempBase.string());
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ProgramRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.stderrText = ReadFile(errPath);
    return run;
}

#endif

} // namespace vxtest
