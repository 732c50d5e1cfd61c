/*
 * Tests for the settings store, a single file of key-value entries kept under a root folder. Each
 * test gets a fresh folder from mkdtemp and points the store's root at a subfolder of it, so no
 * real user settings are touched; TearDown clears that override and removes the folder. The tests
 * check round trips of text and 32-bit numbers under case-insensitive key paths, the file's
 * header, escaping and owner-only mode, that any damaged file reads as empty, that concurrent
 * writers lose no key, the folder chosen from XDG_CONFIG_HOME or HOME, and that a failed write
 * leaves the previous file and records why.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/settings/VxSettingsStore.h"
#include "tests/support/WriteFailures.h"

namespace fs = std::filesystem;

namespace {

// File, Write and Read reach the store file directly, not through the store, so tests can inspect
// its bytes or plant damaged ones.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder, which is why it
        // needs the string's writable buffer.
        std::string pattern = (fs::temp_directory_path() / "vx-store-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        VxSettingsStore::SetRootFolder(m_dir / "VexmoraExcel");
    }
    void TearDown() override {
        // An empty path drops the override; FolderFromTheEnvironment relies on the store then
        // deriving its folder from the environment.
        VxSettingsStore::SetRootFolder({});
        fs::remove_all(m_dir);
    }
    fs::path File() const { return m_dir / "VexmoraExcel" / "settings.txt"; }
    // The folder may not exist yet if the store never wrote; trunc makes a shorter planted content
    // replace a longer good one entirely.
    void Write(const std::string& bytes) {
        fs::create_directories(File().parent_path());
        std::ofstream(File(), std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string Read() const {
        std::ifstream in(File(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::path m_dir;
};

TEST_F(SettingsStore, TextsAndNumbersRoundTrip) {
    // The explicit length 12 keeps the characters after the embedded NUL, which the C-string
    // constructor would drop. Tab, newline, carriage return and backslash matter because the file
    // separates fields with tabs, ends entries with newlines and escapes with backslashes.
    const std::vector<std::wstring> texts = {
        L"plain", L"tab\there", L"line\nfeed\r\n", L"back\\slash\\", L"\x01\x7F control",
        L"ünïcödé € \U0001F600", std::wstring(L"embedded\0nul", 12), std::wstring(5000, L'x'),
    };
    for (const std::wstring& t : texts) {
        ASSERT_TRUE(VxSettingsStore::SetText(L"SOFTWARE\\VexmoraExcel\\T", t));
        std::wstring back;
        ASSERT_TRUE(VxSettingsStore::QueryText(L"SOFTWARE\\VexmoraExcel\\T", back));
        EXPECT_EQ(back, t);
    }
    // Zero, a set high bit and all bits set catch sign or width mistakes in the number's stored
    // form.
    for (std::uint32_t v : {0u, 1u, 0xEFu, 0x80000000u, 0xFFFFFFFFu}) {
        ASSERT_TRUE(VxSettingsStore::SetDword(L"SOFTWARE\\VexmoraExcel\\N", v));
        // Seeded with 7, which is in none of the cases, so a query that reports success without
        // storing is caught.
        std::uint32_t back = 7;
        ASSERT_TRUE(VxSettingsStore::QueryDword(L"SOFTWARE\\VexmoraExcel\\N", back));
        EXPECT_EQ(back, v);
    }
    // Each value kept its type; the key paths compare without case.
    std::uint32_t n = 0;
    std::wstring t;
    // Queries check the stored type: reading T as a number or N as text fails even though each key
    // exists.
    EXPECT_FALSE(VxSettingsStore::QueryDword(L"SOFTWARE\\VexmoraExcel\\T", n));
    EXPECT_FALSE(VxSettingsStore::QueryText(L"SOFTWARE\\VexmoraExcel\\N", t));
    EXPECT_TRUE(VxSettingsStore::QueryDword(L"software\\vexmoraexcel\\n", n));
    EXPECT_FALSE(VxSettingsStore::QueryText(L"SOFTWARE\\VexmoraExcel\\Missing", t));

    // Deleting T leaves N in place.
    ASSERT_TRUE(VxSettingsStore::DeleteKey(L"SOFTWARE\\VexmoraExcel\\T"));
    EXPECT_FALSE(VxSettingsStore::QueryText(L"SOFTWARE\\VexmoraExcel\\T", t));
    EXPECT_TRUE(VxSettingsStore::QueryDword(L"SOFTWARE\\VexmoraExcel\\N", n));
}

TEST_F(SettingsStore, WritesAreAtomicAndPrivate) {
    ASSERT_TRUE(VxSettingsStore::SetText(L"K\\A", L"one"));
    ASSERT_TRUE(VxSettingsStore::SetText(L"K\\B", L"two"));
    // Only the store file is left in its folder, readable by its owner alone.
    std::vector<std::string> names;
    // Only the store file may remain, so whatever a write uses on the way must be gone afterwards.
    for (const auto& e : fs::directory_iterator(File().parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.txt"});
    struct stat st {};
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string content = Read();
    // rfind at position 0 is a starts-with test: the file must open with the header line carrying
    // format version 1.
    EXPECT_EQ(content.rfind("VexmoraExcel settings 1\n", 0), 0u);
    // Key K\A is written with its backslash doubled, then tab, type tag sz, tab, value and
    // newline; the damaged cases below alter this layout.
    EXPECT_NE(content.find("K\\\\A\tsz\tone\n"), std::string::npos) << content;
}

TEST_F(SettingsStore, DamagedStoreReadsEmpty) {
    ASSERT_TRUE(VxSettingsStore::SetText(L"K\\A", L"one"));
    const std::string good = Read();
    // Each case differs from the sound bytes in good by one defect; the last is 2 << 20 =
    // 2,097,152 bytes of one character with no header.
    const std::vector<std::string> damaged = {
        "",
        good.substr(0, good.size() - 1),                        // last line cut
        "VexmoraExcel settings 2\nK\\\\A\tsz\tone\n",           // unknown version
        good + "K\\\\B\tqword\t00\n",                           // unknown type
        good + "K\\\\B\tdword\t123\n",                          // short number
        good + "K\\\\A\tsz\tagain\n",                           // a key twice
        good + "K\\\\B\tsz\tbad \\q escape\n",
        good + "K\\\\B\tsz\t\xC0\xAF\n",                        // overlong UTF-8
        good + "K\\\\B\tsz\t\xED\xA0\x80\n",                    // encoded surrogate
        good + "\tsz\tno key\n",
        good + "no tabs at all\n",
        std::string(2 << 20, 'x'),                             // far too large
    };
    for (const std::string& bytes : damaged) {
        Write(bytes);
        std::wstring t;
        // The intact K\A entry from good is not found either: a damaged store reads as wholly
        // empty, never in part.
        EXPECT_FALSE(VxSettingsStore::QueryText(L"K\\A", t)) << bytes.substr(0, 60);
    }
    // And a write replaces it with a sound store.
    ASSERT_TRUE(VxSettingsStore::SetDword(L"K\\N", 3));
    std::uint32_t n = 0;
    EXPECT_TRUE(VxSettingsStore::QueryDword(L"K\\N", n));
    EXPECT_EQ(n, 3u);
}

// Four threads write ten distinct keys each into one file; all 40 must be read back, so no write
// may overwrite another's key.
TEST_F(SettingsStore, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i)
                VxSettingsStore::SetDword(L"K\\T" + std::to_wstring(t) + L"_" + std::to_wstring(i), i);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i) {
            // 99 lies outside the written values 0 to 9.
            std::uint32_t n = 99;
            ASSERT_TRUE(VxSettingsStore::QueryDword(L"K\\T" + std::to_wstring(t) + L"_" + std::to_wstring(i), n));
            EXPECT_EQ(n, static_cast<std::uint32_t>(i));
        }
}

TEST_F(SettingsStore, FolderFromTheEnvironment) {
    VxSettingsStore::SetRootFolder({});
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copies are kept because setenv may overwrite the strings getenv returned.
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";

    setenv("XDG_CONFIG_HOME", (m_dir / "xdg").c_str(), 1);
    EXPECT_EQ(VxSettingsStore::GetFolder(), m_dir / "xdg" / "VexmoraExcel");
    EXPECT_EQ(VxSettingsStore::GetFilePath(), m_dir / "xdg" / "VexmoraExcel" / "settings.txt");
    ASSERT_TRUE(VxSettingsStore::SetText(L"K\\A", L"x"));
    EXPECT_TRUE(fs::exists(m_dir / "xdg" / "VexmoraExcel" / "settings.txt"));

    // A relative XDG_CONFIG_HOME is passed over in favour of HOME/.config, exactly as when it is
    // unset.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);  // not absolute: not used
    setenv("HOME", (m_dir / "home").c_str(), 1);
    EXPECT_EQ(VxSettingsStore::GetFolder(), m_dir / "home" / ".config" / "VexmoraExcel");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(VxSettingsStore::GetFolder(), m_dir / "home" / ".config" / "VexmoraExcel");

    // The environment is restored so later tests in the process see it unchanged.
    if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
    if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

TEST_F(SettingsStore, UnwritableFolderKeepsThePreviousStore) {
    // Root bypasses the folder permissions, so the write would not fail.
    if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    ASSERT_TRUE(VxSettingsStore::SetText(L"K\\A", L"one"));
    // With read and search rights only, the file can still be read but nothing new can be made in
    // the folder, so the write must fail and the old value stay.
    fs::permissions(File().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(VxSettingsStore::SetText(L"K\\A", L"two"));
    fs::permissions(File().parent_path(), fs::perms::owner_all);
    std::wstring t;
    ASSERT_TRUE(VxSettingsStore::QueryText(L"K\\A", t));
    EXPECT_EQ(t, L"one");
}

TEST_F(SettingsStore, UnusableFolderFailsWithoutCrashing) {
    // A file where the folder should be.
    std::ofstream(m_dir / "blocker") << "x";
    // A regular file on the path makes the folder impossible to create; both calls return false
    // instead of crashing.
    VxSettingsStore::SetRootFolder(m_dir / "blocker" / "VexmoraExcel");
    EXPECT_FALSE(VxSettingsStore::SetText(L"K\\A", L"x"));
    std::wstring t;
    EXPECT_FALSE(VxSettingsStore::QueryText(L"K\\A", t));
}

}  // namespace

TEST_F(SettingsStore, AFailedWriteGivesItsReasonAndKeepsTheStoreAsItWas) {
    // Writes past 512 bytes fail as on a full disk: the change is refused with the reason, the
    // store keeps what it held and no half-written file is left beside it.
    ASSERT_TRUE(VxSettingsStore::SetText(L"SOFTWARE\\VexmoraExcel\\Suffix", L"(kept)"));
    const std::string before = Read();
    bool written = true;
    {
        // The limit lasts only for this block, so the later reads and the retry run without it.
        vxtest::ScopedFileSizeLimit limit(512);
        ASSERT_TRUE(limit.Active());
        // 2000 characters exceed the 512-byte limit once written.
        written = VxSettingsStore::SetText(L"SOFTWARE\\VexmoraExcel\\RecLocation", std::wstring(2000, L'x'));
    }
    EXPECT_FALSE(written);
    const std::wstring error = VxSettingsStore::GetLastWriteError();
    // The reason carries the system's error message and the store file's path.
    EXPECT_NE(error.find(L"File too large"), std::wstring::npos);
    EXPECT_NE(error.find(File().wstring()), std::wstring::npos);
    EXPECT_EQ(Read(), before);
    // Exactly one entry in the folder: the failed write left no partial file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), fs::directory_iterator()), 1);
    std::wstring value;
    EXPECT_TRUE(VxSettingsStore::QueryText(L"SOFTWARE\\VexmoraExcel\\Suffix", value));
    EXPECT_EQ(value, L"(kept)");
    // With room the change is written and the reason cleared.
    EXPECT_TRUE(VxSettingsStore::SetText(L"SOFTWARE\\VexmoraExcel\\RecLocation", std::wstring(2000, L'x')));
    // A successful write empties the recorded reason.
    EXPECT_TRUE(VxSettingsStore::GetLastWriteError().empty());
}
