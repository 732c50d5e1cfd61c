/*
 * Checks that external targets reach a launcher only when allowed. ClassifyExternalTarget sorts a
 * string into an address, a workbook file or refused, and OpenExternal passes allowed ones to a
 * given launcher or to the one installed with SetExternalLauncher. A fixture builds a private
 * temporary folder of sample files, plus a directory named like a workbook, so file checks run
 * against real entries. RecordingLauncher records what it is asked to open instead of opening it.
 */
#include "controls/ControlDocument.h"
#include "controls/OpenExternal.h"

#include <gtest/gtest.h>

#include <fstream>

#include <stdlib.h>

namespace {

struct RecordingLauncher : IVxExternalLauncher {
    std::vector<std::wstring> addresses;
    std::vector<std::filesystem::path> files;
    // Both calls report success every time, so the tests see only what OpenExternal chose to pass
    // on.
    bool OpenAddress(const std::wstring& a) override { addresses.push_back(a); return true; }
    bool OpenFile(const std::filesystem::path& f) override { files.push_back(f); return true; }
};

class OpenExternalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test runs in a process of its own, side by side: the folder must be this one's alone.
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-open-external-XXXXXX").string();
        // mkdtemp creates the folder and rewrites the trailing XXXXXX in the buffer itself, which
        // is why pattern is read back into folder afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // A directory with a workbook extension shows that an existing name is not enough on its
        // own. Each file gets one byte of content.
        std::filesystem::create_directories(folder / "folder.xls");
        for (const char* name : {"book.xls", "BOOK2.XLSX", "notes.txt", "macro.xlsm", "-v.xls", "space name.xlsx"})
            std::ofstream(folder / name) << "x";
    }
    // folder stays empty when SetUp stops before assigning it, and then nothing is removed.
    void TearDown() override { if (!folder.empty()) std::filesystem::remove_all(folder); }
    std::wstring At(const char* name) const { return (folder / name).wstring(); }

    std::filesystem::path folder;
};

} // namespace

TEST_F(OpenExternalTest, AllowListTable)
{
    struct Case {
        std::wstring target;
        ExternalTarget expected;
    } cases[] = {
        {L"https://www.vexmora.example/", ExternalTarget::Address},
        {L"http://www.vexmora.example/page?x=1", ExternalTarget::Address},
        {L"HTTPS://WWW.VEXMORA.EXAMPLE/", ExternalTarget::Address},
        {L"mailto:support@vexmora.example", ExternalTarget::Address},
        {L"https://", ExternalTarget::Refused},                      // nothing after the scheme
        {L"https://example.com/a b", ExternalTarget::Refused},       // blank inside
        {L"https://example.com/\nrm -rf", ExternalTarget::Refused},  // control character
        {L"https://example.com/\"quoted\"", ExternalTarget::Refused},
        {L"mailto:a@b.example'x", ExternalTarget::Refused},
        {L"file:///etc/passwd", ExternalTarget::Refused},
        {L"javascript:alert(1)", ExternalTarget::Refused},
        {L"ftp://example.com/book.xls", ExternalTarget::Refused},
        {L"xdg-open /tmp/x", ExternalTarget::Refused},
        {L"", ExternalTarget::Refused},
        {At("book.xls"), ExternalTarget::File},
        {At("BOOK2.XLSX"), ExternalTarget::File},                    // extension in capitals
        {At("space name.xlsx"), ExternalTarget::File},
        {At("notes.txt"), ExternalTarget::Refused},                  // not a workbook
        {At("macro.xlsm"), ExternalTarget::Refused},
        {At("missing.xls"), ExternalTarget::Refused},                // does not exist
        {At("folder.xls"), ExternalTarget::Refused},                 // a folder, not a file
    };
    // Per the table, http, https and mailto addresses are accepted in any letter case. Blanks,
    // control characters, quotes, nothing after the scheme, and other schemes are refused.
    // Existing regular files ending in .xls or .xlsx are accepted in any case; other extensions,
    // missing files and folders are refused.
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyExternalTarget(c.target), c.expected)
            << std::string(c.target.begin(), c.target.end());
    }
}

// Refused targets return false and never reach the launcher, and the accepted file arrives equal
// to folder / book.xls.
TEST_F(OpenExternalTest, LauncherGetsOnlyWhatIsAllowed)
{
    RecordingLauncher launcher;
    EXPECT_TRUE(OpenExternal(L"https://www.vexmora.example/", launcher));
    EXPECT_TRUE(OpenExternal(At("book.xls"), launcher));
    EXPECT_FALSE(OpenExternal(At("notes.txt"), launcher));
    EXPECT_FALSE(OpenExternal(L"file:///etc/passwd", launcher));
    EXPECT_EQ(launcher.addresses, std::vector<std::wstring>{L"https://www.vexmora.example/"});
    ASSERT_EQ(launcher.files.size(), 1u);
    EXPECT_EQ(launcher.files[0], folder / "book.xls");
}

TEST_F(OpenExternalTest, RelativeWorkbookPathReachesTheLauncherAbsolute)
{
    // A file named like an option must never reach the launcher as one.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    RecordingLauncher launcher;
    // A bare relative name beginning with a dash must arrive absolute, still named -v.xls.
    EXPECT_TRUE(OpenExternal(L"-v.xls", launcher));
    // The working directory is process-wide, so it is put back before any ASSERT can end the test
    // early.
    std::filesystem::current_path(previous);
    ASSERT_EQ(launcher.files.size(), 1u);
    EXPECT_TRUE(launcher.files[0].is_absolute());
    EXPECT_EQ(launcher.files[0].filename(), "-v.xls");
}

TEST_F(OpenExternalTest, InstalledLauncherIsUsedAndRestored)
{
    RecordingLauncher launcher;
    // SetExternalLauncher returns the launcher it replaces, and the one-argument OpenExternal uses
    // whichever is installed.
    IVxExternalLauncher* previous = SetExternalLauncher(&launcher);
    EXPECT_TRUE(OpenExternal(L"mailto:sales@vexmora.example"));
    EXPECT_FALSE(OpenExternal(L"/bin/sh"));
    // Reinstalling the previous launcher hands back ours, which proves it was in place, and leaves
    // the global as it was for later tests.
    EXPECT_EQ(SetExternalLauncher(previous), &launcher);
    EXPECT_EQ(launcher.addresses, std::vector<std::wstring>{L"mailto:sales@vexmora.example"});
    EXPECT_TRUE(launcher.files.empty());
}

TEST(FirstDroppedPath, KeepsTheFirstWhole)
{
    const std::wstring longPath = L"/data/" + std::wstring(700, L'x') + L".xls";
    // A path over 700 characters comes back unshortened, and only the first of several is kept. An
    // empty list, or a lone empty string, gives no path.
    EXPECT_EQ(FirstDroppedPath({longPath, L"/b.xls", L"/c.xls"}), longPath);
    EXPECT_EQ(FirstDroppedPath({}), std::nullopt);
    EXPECT_EQ(FirstDroppedPath({L""}), std::nullopt);
}
