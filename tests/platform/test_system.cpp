/*
 * Tests for system helpers: version-4 GUID text, a private per-process temporary folder, exclusive
 * file creation, a relay handing buffers between threads, heap preparation so freed big blocks are
 * reused, and an auto-reset event. Some tests run extra threads or a forked child and judge only
 * outcomes, using generous timeouts rather than exact timings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/system/VxSystem.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(Guid, VersionFourTextForm) {
    // The version nibble 4 opens the third group and the variant digit 8, 9, a or b opens the
    // fourth; 2000 draws must also all be distinct.
    const std::regex lower("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::wstring> seen;
    for (int i = 0; i < 2000; ++i) {
        std::wstring w = VxNewGuidText();
        // Each wchar_t is narrowed by value before matching, as the pattern only admits hex digits
        // and hyphens.
        std::string s(w.begin(), w.end());
        ASSERT_TRUE(std::regex_match(s, lower)) << s;
        seen.insert(w);
    }
    EXPECT_EQ(seen.size(), 2000u);

    // Fields print in order with leading zeros kept: Data1 as 8 digits, Data2 and Data3 as 4, then
    // Data4 as 2 bytes and 6, so 0x00EF gives 00ef and {9F,00,...} gives 9f00-0102a0b0c0ff.
    VxGuid g;
    g.Data1 = 0x0123ABCD;
    g.Data2 = 0x00EF;
    g.Data3 = 0x4A01;
    const std::uint8_t d4[8] = {0x9F, 0x00, 0x01, 0x02, 0xA0, 0xB0, 0xC0, 0xFF};
    std::copy(d4, d4 + 8, g.Data4);
    EXPECT_EQ(VxGuidText(g), L"0123abcd-00ef-4a01-9f00-0102a0b0c0ff");
    EXPECT_EQ(VxGuidText(g, true), L"0123ABCD-00EF-4A01-9F00-0102A0B0C0FF");
}

TEST(PrivateTempFolder, OwnerOnlyAndStable) {
    const fs::path folder = VxPrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.parent_path(), fs::temp_directory_path());
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // 07777 also takes in the setuid, setgid and sticky bits, so the mode must be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(VxPrivateTempFolder(), folder) << "one folder per process";
}

TEST(PrivateTempFolder, RemadeWhenRemovedMeanwhile) {
    const fs::path folder = VxPrivateTempFolder();
    // Only the existence of a directory is checked afterwards; the remade path may differ.
    fs::remove_all(folder);
    const fs::path again = VxPrivateTempFolder();
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(fs::is_directory(again));
}

TEST(PrivateTempFolderDeathTest, RemovedWhenTheProcessExits) {
    // "fast": the child is a fork, so it knows the note path computed here.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The note is named after this process's id so parallel runs do not share it; the child writes
    // its folder path there for the checks below.
    const fs::path note = fs::temp_directory_path() / ("vx-temp-note-" + std::to_string(getpid()));
    EXPECT_EXIT(
        {
            fs::path folder = VxPrivateTempFolder();
            std::ofstream(folder / "leftover.txt") << "x";
            std::ofstream(note) << folder.string();
            std::exit(folder.empty() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(note);
    std::string child;
    std::getline(in, child);
    fs::remove(note);
    ASSERT_FALSE(child.empty());
    EXPECT_NE(fs::path(child), VxPrivateTempFolder()) << "each process has its own folder";
    EXPECT_FALSE(fs::exists(child)) << child;
}

TEST(ExclusiveCreate, NewFilesOnly) {
    const fs::path dir = VxPrivateTempFolder();
    const fs::path p = dir / "exclusive.bin";
    fs::remove(p);
    int fd = VxCreateFileExclusive(p);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(VxCreateFileExclusive(p), -1) << "an existing file is not reopened";
    // Exclusive creation through this link would make target-missing; its absence shows the link
    // was not followed.
    fs::create_symlink(dir / "target-missing", dir / "link");
    EXPECT_EQ(VxCreateFileExclusive(dir / "link"), -1) << "a link is never followed";
    EXPECT_FALSE(fs::exists(dir / "target-missing"));
    fs::remove(p);
    fs::remove(dir / "link");
}

// Minor faults are page faults served without disk reads, such as the first touch of newly mapped
// pages.
[[maybe_unused]] long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A big block freed and taken again is the same memory, already present: filling it again
// costs no page faults. Calling the set-up again changes nothing. (Sanitizers bring their
// own allocator, which keeps blocks in its own way.)
// Two buffers go round between a filler and a user: every value arrives once, in order,
// and the filler never holds more than the set; a cancel frees a waiting filler, and the
// first failure is the one kept.
TEST(BufferRelay, HandsBuffersOverInOrderAndStopsWhenCancelled) {
    // Two buffers circulate: the filler takes a spare, puts 10 values, and the reader takes and
    // gives back; after Close, Take returns null once drained, ending the loop after 100 batches
    // of 10.
    VxBufferRelay<std::vector<int>> relay(2);
    std::thread filler([&relay] {
        for (int n = 0; n < 1000; n += 10) {
            std::unique_ptr<std::vector<int>> buffer = relay.Spare();
            buffer->clear();
            for (int k = n; k < n + 10; ++k) buffer->push_back(k);
            relay.Put(std::move(buffer));
        }
        relay.Close();
    });
    std::vector<int> seen;
    while (std::unique_ptr<std::vector<int>> buffer = relay.Take()) {
        seen.insert(seen.end(), buffer->begin(), buffer->end());
        relay.GiveBack(std::move(buffer));
    }
    filler.join();
    ASSERT_EQ(seen.size(), 1000u);
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(seen[k], k);

    // The only buffer is held, so the waiter's Spare blocks until Cancel makes it return null.
    VxBufferRelay<int> stuck(1);
    std::unique_ptr<int> held = stuck.Spare();
    std::atomic<bool> gotNull{false};
    std::thread waiter([&] { gotNull = stuck.Spare() == nullptr; });
    stuck.Cancel();
    waiter.join();
    EXPECT_TRUE(gotNull);

    stuck.Fail(std::make_exception_ptr(std::runtime_error("first")));
    stuck.Fail(std::make_exception_ptr(std::runtime_error("second")));
    try {
        std::rethrow_exception(stuck.Error());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}

TEST(ProcessHeap, FreedBigBlocksAreReusedWithoutNewPageFaults) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator";
#else
    // Called twice to show a second call changes nothing; kBytes is 8 MiB, 2048 pages of 4 KB.
    VxPrepareProcessHeap(64u << 20);
    VxPrepareProcessHeap(64u << 20);
    constexpr size_t kBytes = 8u << 20;
    for (int round = 0; round < 3; ++round) {
        // A volatile pointer keeps the compiler from dropping the allocation and the writes.
        char* volatile block = static_cast<char*>(std::malloc(kBytes));
        ASSERT_NE(block, nullptr);
        const long before = MinorFaults();
        std::memset(block, round + 1, kBytes);
        const long faults = MinorFaults() - before;
        EXPECT_EQ(block[kBytes - 1], round + 1);
        std::free(block);
        // The first round may bring pages in (at most one per 4 KB); the later ones none.
        if (round > 0) {
            EXPECT_LE(faults, 8) << "round " << round;
        }
    }
#endif
}

TEST(AutoResetEvent, OneSetReleasesOneWait) {
    VxAutoResetEvent ev;
    EXPECT_FALSE(ev.IsSet());
    // A zero timeout only polls.
    EXPECT_FALSE(ev.WaitFor(0ms));
    ev.Set();
    // The second Set adds nothing, so only one wait succeeds below.
    ev.Set();  // not counted
    EXPECT_TRUE(ev.WaitFor(0ms));
    EXPECT_FALSE(ev.WaitFor(5ms)) << "the wait cleared the signal";
    ev.Set();
    ev.Reset();
    EXPECT_FALSE(ev.WaitFor(0ms));
}

TEST(AutoResetEvent, ReleasesExactlyOneOfTwoWaiters) {
    VxAutoResetEvent ev;
    std::atomic<int> released{0};
    std::thread a([&] { if (ev.WaitFor(2s)) ++released; });
    std::thread b([&] { if (ev.WaitFor(2s)) ++released; });
    // The 20 ms pause lets both threads start waiting; the 2 s timeouts bound the test if a Set is
    // lost.
    std::this_thread::sleep_for(20ms);
    ev.Set();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(released.load(), 1);
    ev.Set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(AutoResetEvent, SignalBeforeTheWaitIsKept) {
    VxAutoResetEvent ev;
    ev.Set();
    std::thread t([&] { ev.Wait(); });
    t.join();
    // The signal set before the waiter arrived let Wait return at once and was consumed by it.
    EXPECT_FALSE(ev.IsSet());
}

}  // namespace
