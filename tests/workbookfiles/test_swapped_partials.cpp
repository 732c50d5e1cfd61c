// A destination folder that other users may write to: one of them swaps a writer's partial file
// for a link to a file of the victim's at some moment of the save. Every writer writes only
// through the file it created and places only that file: the victim's file stays as it was, and
// a save either fails saying why or has put in place what it wrote.
#include "platform/process/VxInterruptCleanup.h"
#include "platform/workbookfiles/WorkbookFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using Moment = VxInterruptCleanup::Moment;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Where a partial file's name is swapped: at the nth time (from 1) a partial file reaches moment.
struct Swap {
    Moment moment;
    int nth;
};

struct Case {
    const char* name;
    int format;
    bool retyped;   // an error value: the .xlsx writer makes a retyped copy of the library's package
    bool date1904;  // the copy must be placed (its dates would move otherwise)
    Swap swap;
    bool saved;     // the save puts a file of its own in place nevertheless
    const char* magic;  // how that file begins
};

void FillBook(VxXlWorkbook& book, const Case& c) {
    VxXlSheet& s = book.InsertSheet(0, L"Data");
    for (unsigned r = 0; r < 200; ++r)
        for (unsigned col = 0; col < 6; ++col) s.SetNumber(r, col, r * 10.0 + col);
    s.SetText(200, 0, L"the end");
    if (c.retyped) s.SetError(201, 0, 0x2A);  // kept as a formula whose result is typed as the error
    book.date1904 = c.date1904;
}

TEST(SwappedPartialFiles, NoWriterWritesThroughAnotherHandsLink) {
    const Case cases[] = {
        {".xls, swapped as created", VX_XL_FORMAT_XLS, false, false, {Moment::Created, 1}, false, ""},
        {".xls, swapped before the rename", VX_XL_FORMAT_XLS, false, false, {Moment::Placing, 1}, false, ""},
        {".xlsx, swapped as created", VX_XL_FORMAT_XLSX, false, false, {Moment::Created, 1}, false, ""},
        {".xlsx, swapped before the rename", VX_XL_FORMAT_XLSX, false, false, {Moment::Placing, 1}, false, ""},
        // The retyped copy swapped as it is made: without it the results would lose their types,
        // so nothing is saved.
        {".xlsx, retyped copy swapped as created", VX_XL_FORMAT_XLSX, true, false, {Moment::Created, 2}, false, ""},
        {".xlsx, retyped copy swapped before its rename", VX_XL_FORMAT_XLSX, true, false, {Moment::Placing, 1}, false, ""},
        {".xlsx, retyped package swapped before the rename", VX_XL_FORMAT_XLSX, true, false, {Moment::Placing, 2}, false, ""},
        {".xlsx 1904, copy swapped as created", VX_XL_FORMAT_XLSX, false, true, {Moment::Created, 2}, false, ""},
        {"web archive, swapped as created", VX_XL_FORMAT_WEBARCHIVE, false, false, {Moment::Created, 1}, false, ""},
        {"web archive, swapped before the rename", VX_XL_FORMAT_WEBARCHIVE, false, false, {Moment::Placing, 1}, false, ""},
    };
    const fs::path base = fs::temp_directory_path() / ("vx_swap_" + std::to_string(::getpid()));
    auto writer = VxCreateFileWorkbookWriter(std::vector<uint32_t>(56, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        const fs::path shared = base / "shared";
        const fs::path home = base / "home";
        fs::create_directories(shared);
        fs::create_directories(home);
        const fs::path victim = home / "victim.dat";
        const std::string victimText = "the victim's own data, not to be overwritten";
        std::ofstream(victim, std::ios::binary) << victimText;
        ::chmod(victim.c_str(), 0600);

        int seen = 0;
        fs::path swapped;
        VxInterruptCleanup::SetTestHook([&](Moment moment, const fs::path& name) {
            if (moment != c.swap.moment || ++seen != c.swap.nth) return;
            ::unlink(name.c_str());
            if (::symlink(victim.c_str(), name.c_str()) == 0) swapped = name;
        });
        VxXlWorkbook book;
        FillBook(book, c);
        const fs::path target = shared / "result.out";
        std::wstring error;
        const bool saved = writer->Write(book, target, c.format, error);
        VxInterruptCleanup::SetTestHook(nullptr);
        ASSERT_FALSE(swapped.empty()) << "the name was never swapped";

        struct stat st {};
        ASSERT_EQ(::lstat(victim.c_str(), &st), 0);
        EXPECT_EQ(Read(victim), victimText);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(saved, c.saved) << Narrow(error);
        if (saved) {
            // What stands at the target is a file of the save's own, not the link.
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(Read(target).compare(0, std::string(c.magic).size(), c.magic), 0);
        } else {
            EXPECT_NE(error.find(L"replaced by another file"), std::wstring::npos) << Narrow(error);
            // Nothing of the save's stands as a result: at most the other hand's link, when the
            // rename of the swapped name put it there, and that is left as it is.
            if (::lstat(target.c_str(), &st) == 0) {
                EXPECT_TRUE(S_ISLNK(st.st_mode));
                EXPECT_EQ(fs::read_symlink(target), victim);
            }
        }
        // No partial file of ours is left; links of the other hand stay.
        for (const auto& entry : fs::directory_iterator(shared)) {
            EXPECT_TRUE(fs::is_symlink(entry.symlink_status()) || entry.path() == target) << entry.path();
        }
    }
    fs::remove_all(base);
}

}  // namespace
