// Renders web archives written by the converter in wxHtmlWindow (the preview's HTML view)
// under Xvfb and saves screenshots into the build tree.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <thread>

#include "engine/automation/CFileFormatConverter.h"
#include "platform/webarchive/MhtmlReader.h"
#include "tests/conversions/PackageFixture.h"
#include "tests/support/XvfbDisplay.h"

namespace fs = std::filesystem;

namespace {

void Pump(int milliseconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct Shot {
    wxString text;
    wxImage image;
};

// Shows the archive's page in an HTML window and takes its picture.
Shot Render(const fs::path& mht, const fs::path& png)
{
    Shot shot;
    MhtmlArchive archive;
    if (!ReadMhtmlFile(mht, archive) || !archive.FirstOfType("text/html")) {
        return shot;
    }
    const std::string& page = archive.FirstOfType("text/html")->body;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Web archive", wxPoint(0, 0), wxSize(900, 600));
    auto* html = new wxHtmlWindow(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_SCROLLBAR_AUTO);
    html->SetPage(wxString::FromUTF8(page.data(), page.size()));
    frame->Show();
    frame->Raise();
    Pump(700);
    html->Refresh();
    html->Update();
    Pump(300);
    shot.text = html->ToText();
    wxSize size = html->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxClientDC source(html);
        wxMemoryDC target(bitmap);
        target.Blit(0, 0, size.x, size.y, &source, 0, 0);
    }
    shot.image = bitmap.ConvertToImage();
    fs::create_directories(png.parent_path());
    shot.image.SaveFile(wxString(png.string()), wxBITMAP_TYPE_PNG);
    frame->Destroy();
    Pump(100);
    return shot;
}

bool HasColour(const wxImage& image, unsigned char r, unsigned char g, unsigned char b)
{
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (image.GetRed(x, y) == r && image.GetGreen(x, y) == g && image.GetBlue(x, y) == b) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

TEST(WebArchiveView, PreviewShowsEverySheetWithItsValuesAndFills)
{
    XvfbDisplay display;
    if (!display.Available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    int argc = 1;
    char name[] = "vx_test_conversions_gui";
    char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    wxInitAllImageHandlers();

    vxtest::TempDir dir;
    const fs::path shots = fs::path(VX_BINARY_DIR) / "screenshots";
    {
        vxtest::WriteFile(dir / "fixture.xlsx", vxconv::BuildPackage(vxconv::WorkbookParts()));
        CFileFormatConverter converter;
        std::wstring error;
        ASSERT_EQ(converter.ConvertToWebArchive(dir / "fixture.xlsx", dir / "fixture.mht", error), 1);
        Shot shot = Render(dir / "fixture.mht", shots / "web_archive_fixture.png");
        for (const char* expected : {"Data", "Second", "Hello", "rich text", "1.500", "inline", "#DIV/0!", "42"}) {
            EXPECT_NE(shot.text.Find(expected), wxNOT_FOUND) << expected;
        }
        ASSERT_TRUE(shot.image.IsOk());
        EXPECT_TRUE(HasColour(shot.image, 0xFF, 0xFF, 0x00));  // B1's yellow fill
    }
    const fs::path corpus = fs::path(VX_CORPUS) / "xlsx" / "45544.xlsx";
    if (fs::exists(corpus)) {
        CFileFormatConverter converter;
        std::wstring error;
        ASSERT_EQ(converter.ConvertToWebArchive(corpus, dir / "45544.mht", error), 1);
        Shot shot = Render(dir / "45544.mht", shots / "web_archive_45544.png");
        EXPECT_NE(shot.text.Find("Profile of the Class of 2007"), wxNOT_FOUND);
    }
    wxEntryCleanup();
}

// The toolkit's font and theme caches live until the process ends; they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\n"
           "leak:libpango\nleak:libcairo\nleak:libharfbuzz\nleak:libX11\n";
}
