// The partial files of a save: their names, their creation, the no-replace rename, the check that
// what is placed is what was written, and the removal of those that a killed run left (and only
// those: a file whose lock a live run holds stays).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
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

TEST(PartialFiles, AFileWhoseLockALiveRunHoldsStaysThoughItsProcessIdLooksGone) {
    Folder dir;
    const fs::path held = dir.path() / (".vx-save-" + std::to_string(VxTestDeadPid()) + "-0123456789abcdef.xlsx");
    Write(held, "being written by a run elsewhere");
    VxTestLockHolder run(held);
    ASSERT_TRUE(run.Held());
    VxInterruptCleanup::RemoveStalePartials(dir.path());
    EXPECT_EQ(Read(held), "being written by a run elsewhere");
    // Once that run is gone, nothing holds the file.
    run.End();
    VxInterruptCleanup::RemoveStalePartials(dir.path());
    EXPECT_FALSE(fs::exists(held));

    // This process's own partial files are locked from their creation until they are placed.
    fs::path mine;
    const int fd = VxInterruptCleanup::CreatePartial(dir.path() / "book.xlsx", ".xlsx", mine);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const int other = ::open(mine.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock outlives the writer's descriptor";
    ASSERT_TRUE(VxInterruptCleanup::RenamePartialNoReplace(mine, dir.path() / "book.xlsx"));
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "a placed file is no partial file";
    ::close(other);
}

// Another user swaps the partial file's name for a link to a file of the victim's at some
// moment: what is placed must be the file written, and the victim's file is never touched.
TEST(PartialFiles, APlacementPutsOnlyTheFileWrittenInPlace) {
    struct Case {
        const char* name;
        VxInterruptCleanup::Moment moment;  // when the name is swapped
        bool replace;
    } cases[] = {
        {"swapped as it was created", VxInterruptCleanup::Moment::Created, true},
        {"swapped as it was created, no-replace rename", VxInterruptCleanup::Moment::Created, false},
        {"swapped between the check and the rename", VxInterruptCleanup::Moment::Placing, true},
        {"swapped between the check and the no-replace rename", VxInterruptCleanup::Moment::Placing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder dir;
        Folder elsewhere;
        const fs::path victim = elsewhere.path() / "victim.txt";
        Write(victim, "the victim's own");
        ::chmod(victim.c_str(), 0600);
        VxInterruptCleanup::SetTestHook([&](VxInterruptCleanup::Moment moment, const fs::path& name) {
            if (moment != c.moment) return;
            ::unlink(name.c_str());
            ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
        });
        fs::path partial;
        const int fd = VxInterruptCleanup::CreatePartial(dir.path() / "book.xlsx", ".xlsx", partial);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "ours", 4), 4);
        ::close(fd);
        errno = 0;
        EXPECT_FALSE(VxInterruptCleanup::PlacePartial(partial, dir.path() / "book.xlsx", c.replace));
        EXPECT_EQ(errno, VxInterruptCleanup::kReplacedError);
        VxInterruptCleanup::SetTestHook(nullptr);
        VxInterruptCleanup::RemovePartial(partial);
        EXPECT_EQ(Read(victim), "the victim's own");
        // The other hand's link stays where it is, at the partial name or where the rename put it.
        const fs::path link = c.moment == VxInterruptCleanup::Moment::Created ? partial : dir.path() / "book.xlsx";
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), victim);
    }

    // Placed onto another partial file, a file takes that name with its lock, and is then
    // placed from there.
    Folder dir;
    fs::path outer;
    fs::path inner;
    int fd = VxInterruptCleanup::CreatePartial(dir.path() / "book.xlsx", ".xlsx", outer);
    ASSERT_GE(fd, 0);
    ::close(fd);
    fd = VxInterruptCleanup::CreatePartial(outer, ".tmp", inner);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "inner", 5), 5);
    ::close(fd);
    ASSERT_TRUE(VxInterruptCleanup::PlacePartial(inner, outer, true));
    const int other = ::open(outer.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the outer name holds the inner file's lock";
    ::close(other);
    ASSERT_TRUE(VxInterruptCleanup::PlacePartial(outer, dir.path() / "book.xlsx", false));
    EXPECT_EQ(Read(dir.path() / "book.xlsx"), "inner");
}

// The destination folder is removed while a file is written for it (say, in the middle of a
// list): the placement fails saying that the folder is gone, not that another hand swapped the
// file; with the partial file beside the target, and in another folder than the target's.
TEST(PartialFiles, APlacementIntoAFolderRemovedMeanwhileSaysTheFolderIsGone) {
    struct Case {
        const char* name;
        VxInterruptCleanup::Moment moment;  // when the destination folder is removed
        bool replace;
        bool beside;  // the partial file is in the destination folder
    } cases[] = {
        {"removed after the partial file was made", VxInterruptCleanup::Moment::Created, true, true},
        {"removed after the partial file was made, no-replace rename", VxInterruptCleanup::Moment::Created, false, true},
        {"removed between the check and the rename", VxInterruptCleanup::Moment::Placing, true, true},
        {"removed between the check and the no-replace rename", VxInterruptCleanup::Moment::Placing, false, true},
        {"written elsewhere, removed before the rename", VxInterruptCleanup::Moment::Placing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder dir;
        Folder elsewhere;
        const fs::path dest = dir.path() / "out";
        fs::create_directories(dest);
        VxInterruptCleanup::SetTestHook([&](VxInterruptCleanup::Moment moment, const fs::path&) {
            if (moment != c.moment) return;
            std::error_code ec;
            fs::remove_all(dest, ec);
        });
        fs::path partial;
        const int fd = VxInterruptCleanup::CreatePartial((c.beside ? dest : elsewhere.path()) / "book.xlsx", ".xlsx", partial);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "ours", 4), 4);
        ::close(fd);
        errno = 0;
        EXPECT_FALSE(VxInterruptCleanup::PlacePartial(partial, dest / "book.xlsx", c.replace));
        EXPECT_EQ(errno, VxInterruptCleanup::kFolderGoneError);
        VxInterruptCleanup::SetTestHook(nullptr);
        const std::wstring text = VxInterruptCleanup::PlaceErrorText(VxInterruptCleanup::kFolderGoneError);
        EXPECT_NE(text.find(L"its folder does not exist"), std::wstring::npos);
        VxInterruptCleanup::RemovePartial(partial);
        EXPECT_FALSE(fs::exists(partial)) << "the partial file written elsewhere goes";
        EXPECT_FALSE(fs::exists(dest));
    }
}

}  // namespace
