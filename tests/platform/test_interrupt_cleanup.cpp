// The partial files of a save: their names, their creation, the no-replace rename, and the removal
// of those that a killed run left.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>

#include "platform/process/VxInterruptCleanup.h"
#include "platform/system/VxSystem.h"
#include "tests/support/DeadPid.h"

namespace fs = std::filesystem;

namespace {

class Folder {
public:
    Folder() : m_path(VxPrivateTempFolder() / ("partials-" + std::to_string(++s_count))) { fs::create_directories(m_path); }
    ~Folder() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    static inline int s_count = 0;
    fs::path m_path;
};

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PartialFiles, NamesCarryTheProcessIdAndAreToldFromOtherNames) {
    struct Case {
        std::string name;
        bool partial;
        int pid;
    } cases[] = {
        {".vx-save-42-0123456789abcdef.xlsx", true, 42},
        {".vx-save-42-0123456789ABCDEF0.tmp", true, 42},
        {".vx-save-7-0123456789abcdef", true, 7},
        {".vx-save-42-0123456789abcde.xlsx", false, 0},    // fifteen digits
        {".vx-save-0123456789abcdef.xlsx", false, 0},      // no process id
        {".vx-save--0123456789abcdef.xlsx", false, 0},
        {".vx-save-4x-0123456789abcdef.xlsx", false, 0},
        {".vx-save-99999999999-0123456789abcdef", false, 0},  // beyond any process id
        {"vx-save-42-0123456789abcdef.xlsx", false, 0},
        {"book.xlsx", false, 0},
    };
    for (const Case& c : cases) {
        int pid = 0;
        EXPECT_EQ(VxInterruptCleanup::IsPartialName(c.name, pid), c.partial) << c.name;
        if (c.partial) {
            EXPECT_EQ(pid, c.pid) << c.name;
        }
    }
    Folder dir;
    std::set<fs::path> names;
    for (int i = 0; i < 4; ++i) {
        const fs::path name = VxInterruptCleanup::PartialName(dir.path(), ".xlsx");
        EXPECT_EQ(name.parent_path(), dir.path());
        EXPECT_EQ(name.extension(), ".xlsx");
        int pid = 0;
        EXPECT_TRUE(VxInterruptCleanup::IsPartialName(name.filename().string(), pid)) << name;
        EXPECT_EQ(pid, ::getpid());
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 4u);
}

TEST(PartialFiles, CreatedExclusivelyAndRenamedWithoutReplacing) {
    Folder dir;
    fs::path created;
    const int fd = VxInterruptCleanup::CreatePartial(dir.path() / "book.xlsx", ".xlsx", created);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ::close(fd);
    EXPECT_EQ(created.parent_path(), dir.path());
    struct stat st {};
    ASSERT_EQ(::lstat(created.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    Write(dir.path() / "book.xlsx", "old");
    errno = 0;
    EXPECT_FALSE(VxInterruptCleanup::RenamePartialNoReplace(created, dir.path() / "book.xlsx"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(dir.path() / "book.xlsx"), "old");
    EXPECT_TRUE(VxInterruptCleanup::RenamePartialNoReplace(created, dir.path() / "book_0.xlsx"));
    EXPECT_EQ(Read(dir.path() / "book_0.xlsx"), "new");
    EXPECT_FALSE(fs::exists(created));

    // A folder that does not exist: nothing is made.
    fs::path none;
    EXPECT_LT(VxInterruptCleanup::CreatePartial(dir.path() / "missing" / "book.xlsx", ".xlsx", none), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(PartialFiles, OnlyTheRegularFilesOfProcessesThatAreGoneAreRemoved) {
    Folder dir;
    const std::string gone = std::to_string(VxTestDeadPid());
    const std::string alive = std::to_string(::getpid());
    const std::string tail = "-0123456789abcdef.xlsx";
    Write(dir.path() / (".vx-save-" + gone + tail), "left by a killed run");
    Write(dir.path() / (".vx-save-" + alive + tail), "being written");
    Write(dir.path() / "book.xlsx", "the user's");
    fs::create_directory(dir.path() / (".vx-save-" + gone + "-00000000000000aa"));
    // A link of a partial file's name is not followed and stays.
    fs::create_symlink(dir.path() / "book.xlsx", dir.path() / (".vx-save-" + gone + "-00000000000000bb.xlsx"));

    VxInterruptCleanup::RemoveStalePartials(dir.path());
    EXPECT_FALSE(fs::exists(dir.path() / (".vx-save-" + gone + tail)));
    EXPECT_TRUE(fs::exists(dir.path() / (".vx-save-" + alive + tail)));
    EXPECT_EQ(Read(dir.path() / "book.xlsx"), "the user's");
    EXPECT_TRUE(fs::is_directory(dir.path() / (".vx-save-" + gone + "-00000000000000aa")));
    EXPECT_TRUE(fs::is_symlink(dir.path() / (".vx-save-" + gone + "-00000000000000bb.xlsx")));
}

}  // namespace
