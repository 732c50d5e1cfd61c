// The page controls on a real page background under a private X server.
#include "FakeLauncher.h"
#include "WxTestEnvironment.h"

#include "controls/ButtonCursor.h"
#include "controls/CBmpToolbarButton.h"
#include "controls/CButtonCustomRadio.h"
#include "controls/CEditFormulaBar.h"
#include "controls/CEditSourceFile.h"
#include "controls/CExcelIMageDC.h"
#include "controls/CHyperLink.h"
#include "controls/CHyperLinkCustom.h"
#include "controls/CListCtrlFile.h"
#include "controls/CTransHyperLink.h"
#include "controls/CTransparentStatic.h"
#include "controls/CTransparentradiobtn.h"
#include "controls/CZRCheckBox.h"
#include "controls/CZRStatic.h"
#include "controls/ArtBitmap.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <fstream>

namespace {

// A page as the shell paints it: the skinned background first, controls on top.
class TestPage : public wxPanel {
public:
    // Each paint fills the whole client rect with background art 141 through CExcelIMageDC, so
    // after a resize the next Refresh draws it at the new size. Button events from child controls
    // propagate up to the page, and their ids are collected in `clicks`.
    explicit TestPage(wxWindow* parent) : wxPanel(parent, wxID_ANY)
    {
        // wxAutoBufferedPaintDC needs the paint background style. With the default style the
        // toolkit also erases, and a toolkit assertion would fail the test through the
        // environment's assert handler.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            CExcelIMageDC painter;
            painter.PaintBackground(141, dc, GetClientRect());
        });
        // Ids are appended in arrival order, so tests can compare the exact sequence. For example,
        // two separate clicks on the link give {28694, 28694}.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { clicks.push_back(e.GetId()); });
    }
    std::vector<int> clicks;
};

// Records what the edit and list controls tell their document: the last source name, every dropped
// path in order, and a count of updates.
struct FakeDocument : IVxControlDocument {
    std::wstring source;
    std::vector<std::wstring> added;
    // Counts both AddDroppedFiles calls and UpdateAllViews calls. When a test expects 1 after one
    // drop, the control made exactly one of those calls.
    int updates = 0;
    void SetSourceFileName(const std::wstring& path) override { source = path; }
    std::wstring GetSourceFileName() const override { return source; }
    bool AddDroppedFiles(const std::vector<std::wstring>& paths) override
    {
        added.insert(added.end(), paths.begin(), paths.end());
        ++updates;
        // An empty drop still counts as an update, but it answers false.
        return !paths.empty();
    }
    void UpdateAllViews() override { ++updates; }
};

// Each test gets a fresh 1000x700 frame filled by a TestPage. The frame is created only when an X
// server is available.
class WindowControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP inside SetUp skips the test body. `frame` stays null, so TearDown has nothing
        // to destroy.
        VX_REQUIRE_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "Vexmora for Excel", wxPoint(0, 0), wxSize(1000, 700),
                            wxDEFAULT_FRAME_STYLE);
        page = new TestPage(frame);
        // The page is the frame's only child, so the frame lays it out over the whole client area.
        // Setting the client size after creating the page makes the page 1000x700.
        frame->SetClientSize(1000, 700);
        frame->Show();
        // The pumping gives the frame time to be mapped, sized and painted before tests read
        // positions or pixels.
        wxtest::Pump(300);
    }
    void TearDown() override
    {
        if (frame) {
            // Destroy only schedules deletion. The pump runs idle processing, which deletes the
            // frame and every control on it before the next test starts.
            frame->Destroy();
            wxtest::Pump(100);
        }
    }
    // Moves the real pointer to a client point converted to screen coordinates, then pumps so the
    // control sees the pointer enter before the press. It pumps again after the click so the
    // handlers have run before the caller asserts.
    void ClickAt(wxWindow* window, wxPoint where, bool twice = false)
    {
        wxUIActionSimulator sim;
        sim.MouseMove(window->ClientToScreen(where));
        wxtest::Pump(100);
        if (twice)
            sim.MouseDblClick();
        else
            sim.MouseClick();
        wxtest::Pump(200);
    }

    wxFrame* frame = nullptr;
    TestPage* page = nullptr;
};

wxColour PixelAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

} // namespace

TEST_F(WindowControls, PageWithEveryControl)
{
    // A tool bar with the banner at its right end, as the main frame places it.
    wxToolBar* bar = frame->CreateToolBar(wxTB_HORIZONTAL | wxTB_TEXT | wxTB_FLAT);
    // The stretchable space pushes the banner added after it to the right end of the bar.
    bar->SetToolBitmapSize(wxSize(24, 24));
    bar->AddTool(wxID_ANY, "Repair", LoadArtBitmap(146u));
    bar->AddTool(wxID_ANY, "Save", LoadArtBitmap(154u));
    bar->AddStretchableSpace();
    auto* banner = new CBmpToolbarButton(bar, 28746, "&Ok", wxDefaultPosition, wxSize(145, 44));
    banner->SetBitmap(LoadArtBitmap(217u), 0xC8D0D4);
    bar->AddControl(banner);
    bar->Realize();
    // Creating the tool bar takes height from the client area. Setting the size again restores the
    // page to 1000x700, which the ASSERT_EQ further down checks.
    frame->SetClientSize(1000, 700);

    new CTransparentStatic(page, 1, "Select destination directory", wxPoint(230, 90), wxSize(300, 20));
    auto* custom = new CHyperLinkCustom(page, 28722, "Save repaired file", wxPoint(20, 120));
    custom->SetLeftSpace(true);
    // The link is created 50 pixels high. The final checks expect it to have fitted itself to a
    // smaller height.
    auto* link = new CHyperLink(page, 28694, "Filesaved", wxPoint(230, 130), wxSize(100, 50));
    link->SetText(L"/home/user/Recovered/Budget 2026(Vexmora).xls");
    auto* about = new CTransHyperLink(page, 1039, "www.vexmora.example", wxPoint(230, 160));
    (void)about;
    auto* label = new CZRStatic(page, wxID_ANY, "", wxPoint(230, 200), wxSize(200, 18));
    label->SetText(L"Label drawn by itself");
    auto* checkA = new CZRCheckBox(page, 28700, "", wxPoint(230, 230), wxSize(220, 20));
    checkA->SetText(L"Save number");
    checkA->SetValue(true);
    auto* checkB = new CZRCheckBox(page, 28701, "", wxPoint(230, 256), wxSize(220, 20));
    checkB->SetText(L"Save formula");
    auto* radioA = new CTransparentradiobtn(page, 28750, "Repair single file", wxPoint(500, 230), wxDefaultSize,
                                            wxRB_GROUP);
    auto* radioB = new CTransparentradiobtn(page, 28751, "Repair multiple files", wxPoint(500, 256));
    // Both radio buttons are in the group that radioA starts with wxRB_GROUP. The values are set
    // in this order so that radioA ends checked and radioB clear.
    radioB->SetValue(false);
    radioA->SetValue(true);
    // wxRB_GROUP starts a new group here, so checking this button does not clear radioA.
    new CButtonCustomRadio(page, wxID_ANY, "Start in single-file mode", wxPoint(500, 290), wxDefaultSize, wxRB_GROUP);
    auto* formula = new CEditFormulaBar(page, 28685, "=SUM(A1:B4)*2", wxPoint(230, 290), wxSize(250, -1));
    (void)formula;
    auto* source = new CEditSourceFile(page, 28732, "/home/user/Documents/damaged.xls", wxPoint(230, 330),
                                       wxSize(550, -1));
    (void)source;
    auto* list = new CListCtrlFile(page, 28698, wxPoint(230, 380), wxSize(550, 150));
    // SetItem on column 1 needs the columns to exist first.
    list->InsertColumns();
    list->InsertItem(0, "1");
    list->SetItem(0, 1, "/home/user/Documents/damaged.xls");
    list->InsertItem(1, "2");
    list->SetItem(1, 1, "/home/user/Documents/sales 2025.xlsx");
    // Placed 135 and 62 pixels from the page's right and bottom edges: at (865, 638), ending at
    // (980, 680), inside the 1000x700 page.
    auto* button = new wxButton(page, 28680, "&Repair", wxPoint(1000 - 135, 700 - 62), wxSize(115, 42));
    button->SetBitmap(LoadArtBitmap(146u));
    UseHandCursor(button);
    // At x = 730 and 115 wide, this button ends at 845, which leaves a 20-pixel gap before the
    // Repair button.
    auto* select = new wxButton(page, 28681, "&Select file", wxPoint(1000 - 270, 700 - 62), wxSize(115, 42));
    select->SetBitmap(LoadArtBitmap(148u));
    UseHandCursor(select);
    page->Refresh();
    // The background and every child get time to paint before the frame is grabbed.
    wxtest::Pump(400);

    // Written to screenshots/controls/page_with_controls.png in the build tree for inspection. It
    // is also returned for the pixel checks.
    wxImage shot = wxtest::SaveShot(frame, "page_with_controls");
    ASSERT_TRUE(shot.IsOk());
    ASSERT_EQ(page->GetClientSize(), wxSize(1000, 700));
    // The shot covers the whole frame, including its decorations and tool bar. `at` is the page's
    // offset inside the shot and is added to every page coordinate.
    const wxPoint at = page->GetScreenPosition() - frame->GetScreenPosition();
    // The working area is white, the bottom strip and banner dark, the left panel pale blue.
    EXPECT_EQ(PixelAt(shot, at.x + 600, at.y + 560), *wxWHITE);
    // y = 695 is 5 pixels above the bottom edge of the 700-high page.
    const wxColour strip = PixelAt(shot, at.x + 600, at.y + 695);
    EXPECT_LT(strip.Red(), 80);
    const wxColour panel = PixelAt(shot, at.x + 100, at.y + 300);
    EXPECT_GT(panel.Blue(), 200);
    EXPECT_GT(panel.Blue(), panel.Red());
    // The band between the banner and the corner is stretched over 300 pixels, all blue.
    for (int x : {460, 600, 740}) {
        const wxColour band = PixelAt(shot, at.x + x, at.y + 30);
        EXPECT_GT(band.Blue(), band.Red() + 60) << x;
    }
    EXPECT_TRUE(radioA->GetValue());
    EXPECT_FALSE(radioB->GetValue());
    // The link fitted itself to its text (18 pixels high at least).
    EXPECT_GE(link->GetSize().y, 18);
    EXPECT_LT(link->GetSize().y, 50);
}

TEST_F(WindowControls, NarrowPageStillPaints)
{
    // 520x260 is smaller than the 847x504 background art. The background still has to place its
    // top-left corner and its bottom strip.
    frame->SetClientSize(520, 260);
    page->Refresh();
    wxtest::Pump(300);
    wxImage shot = wxtest::SaveShot(frame, "page_narrow");
    ASSERT_TRUE(shot.IsOk());
    const wxPoint at = page->GetScreenPosition() - frame->GetScreenPosition();
    // The top-left banner is still there, the strip along the bottom too.
    const wxColour banner = PixelAt(shot, at.x + 5, at.y + 5);
    EXPECT_LT(banner.Red(), 60);
    // y = 255 is 5 pixels above the bottom of the 260-high page.
    const wxColour strip = PixelAt(shot, at.x + 300, at.y + 255);
    EXPECT_LT(strip.Red(), 80);
}

TEST_F(WindowControls, LinkClickFollowsOnceAndTellsTheParent)
{
    FakeLauncher launcher;
    // The ScopedLauncher is destroyed at the end of the test body, which puts the previous
    // launcher back before TearDown destroys the frame.
    ScopedLauncher scoped(&launcher);
    auto* link = new CHyperLink(page, 28694, "Open the product page", wxPoint(300, 300));
    link->SetURL(L"https://www.vexmora.example/");
    wxtest::Pump(200);
    // The link's size is read rather than assumed, because it is created with the default size.
    const wxPoint middle(link->GetSize().x / 2, link->GetSize().y / 2);

    ClickAt(link, middle);
    EXPECT_EQ(launcher.addresses, std::vector<std::wstring>{L"https://www.vexmora.example/"});
    EXPECT_EQ(page->clicks, std::vector<int>{28694});

    // A double click follows once more, not twice.
    wxtest::Pump(700);
    // A count of 2 means the first click plus exactly one follow from the double click. The page
    // likewise hears two clicks, not three.
    ClickAt(link, middle, true);
    EXPECT_EQ(launcher.Count(), 2u);
    EXPECT_EQ(page->clicks.size(), 2u);

    // A press that begins on the link and ends elsewhere does nothing.
    wxUIActionSimulator sim;
    sim.MouseMove(link->ClientToScreen(middle));
    wxtest::Pump(100);
    sim.MouseDown();
    wxtest::Pump(100);
    // y = 200 in the link's client coordinates is far below a link that is less than 50 pixels
    // high. The release therefore lands outside the link.
    sim.MouseMove(link->ClientToScreen(wxPoint(middle.x, 200)));
    wxtest::Pump(100);
    sim.MouseUp();
    wxtest::Pump(200);
    EXPECT_EQ(launcher.Count(), 2u);
    EXPECT_EQ(page->clicks.size(), 2u);
    // Releasing outside must also leave the link out of its pressed state.
    EXPECT_FALSE(link->CurrentState() == hyperlink::State::Pressed);
}

TEST_F(WindowControls, LinkStatesShowTheirColours)
{
    auto* link = new CHyperLink(page, 28694, "Coloured link", wxPoint(300, 300));
    wxtest::Pump(200);
    // Counts strongly blue and strongly red pixels. For example, (30, 40, 200) counts as blue,
    // (200, 40, 30) counts as red, and grey anti-aliasing counts as neither.
    auto textColourSeen = [&](const wxImage& shot) {
        // The strongest non-white pixel's colour family.
        int blue = 0, red = 0;
        for (int y = 0; y < shot.GetHeight(); ++y)
            for (int x = 0; x < shot.GetWidth(); ++x) {
                const int r = shot.GetRed(x, y), g = shot.GetGreen(x, y), b = shot.GetBlue(x, y);
                if (b > 150 && r < 100 && g < 100) ++blue;
                if (r > 150 && b < 100 && g < 100) ++red;
            }
        return std::make_pair(blue, red);
    };
    auto normal = textColourSeen(wxtest::SaveShot(link, "link_normal"));
    EXPECT_GT(normal.first, 10);
    EXPECT_EQ(normal.second, 0);

    wxUIActionSimulator sim;
    sim.MouseMove(link->ClientToScreen(wxPoint(link->GetSize().x / 2, link->GetSize().y / 2)));
    wxtest::Pump(200);
    EXPECT_EQ(link->CurrentState(), hyperlink::State::Hover);
    auto hover = textColourSeen(wxtest::SaveShot(link, "link_hover"));
    EXPECT_GT(hover.second, 10);
    EXPECT_EQ(hover.first, 0);
    // Screen point (5, 1000) is far from the link at (300, 300), so the pointer leaves the link
    // and the hover ends.
    sim.MouseMove(wxPoint(5, 1000));
    wxtest::Pump(200);
    EXPECT_EQ(link->CurrentState(), hyperlink::State::Normal);
}

TEST_F(WindowControls, SavedFileLinkOpensOnlyAWorkbook)
{
    FakeLauncher launcher;
    ScopedLauncher scoped(&launcher);
    // ShotPath creates the screenshots folder. Only its parent is used here, so the name "x" does
    // not matter.
    const std::filesystem::path folder = wxtest::ShotPath("x").parent_path() / "saved";
    std::filesystem::create_directories(folder);
    // Each file gets a byte of content, so both exist as regular files when the link is clicked.
    std::ofstream(folder / "Budget(Vexmora).xls") << "x";
    std::ofstream(folder / "notes.txt") << "x";

    auto* link = new CHyperLink(page, 28694, "Filesaved", wxPoint(300, 300));
    link->SetURL((folder / "Budget(Vexmora).xls").wstring());
    wxtest::Pump(200);
    ClickAt(link, wxPoint(link->GetSize().x / 2, link->GetSize().y / 2));
    // Waits up to the default 3000 ms for the launcher to receive the file, rather than relying
    // only on ClickAt's pumping.
    wxtest::PumpUntil([&] { return !launcher.files.empty(); });
    ASSERT_EQ(launcher.files.size(), 1u);
    EXPECT_EQ(launcher.files[0], folder / "Budget(Vexmora).xls");

    // Anything else is not opened, but the page still hears the click.
    link->SetURL((folder / "notes.txt").wstring());
    wxtest::Pump(700);   // well apart, so the two clicks are not one double click
    ClickAt(link, wxPoint(link->GetSize().x / 2, link->GetSize().y / 2));
    EXPECT_EQ(launcher.Count(), 1u);
    EXPECT_EQ(page->clicks, (std::vector<int>{28694, 28694}));
}

TEST_F(WindowControls, DisabledLinkStaysInert)
{
    FakeLauncher launcher;
    ScopedLauncher scoped(&launcher);
    auto* link = new CHyperLink(page, 28694, "Not now", wxPoint(300, 300));
    link->SetURL(L"https://www.vexmora.example/");
    // The link is disabled before anything is pumped, so it never gets the chance to react to the
    // click.
    link->Disable();
    wxtest::Pump(200);
    ClickAt(link, wxPoint(link->GetSize().x / 2, link->GetSize().y / 2));
    EXPECT_EQ(launcher.Count(), 0u);
    EXPECT_TRUE(page->clicks.empty());
    EXPECT_EQ(link->CurrentState(), hyperlink::State::Disabled);
    EXPECT_FALSE(link->GetCursor().IsOk());   // no hand
    link->Enable();
    // Checked without pumping, so Enable must restore the cursor at once.
    EXPECT_TRUE(link->GetCursor().IsOk());
}

TEST_F(WindowControls, LinkWithoutTextShowsItsCurrentLabel)
{
    auto* link = new CHyperLink(page, 28694, "First", wxPoint(300, 300));
    wxtest::Pump(200);
    // The width after the link first fitted itself to "First".
    const int firstWidth = link->GetSize().x;
    link->SetLabel("A much longer label than the first");
    link->Refresh();
    wxtest::Pump(200);
    // Fitted once only: the window keeps its size, the new text is painted into it.
    EXPECT_EQ(link->GetSize().x, firstWidth);
    // Setting icons, here three empty bitmaps, makes the link fit itself again to the now longer
    // label, so the link gets wider.
    link->SetIcons(wxBitmap(), wxBitmap(), wxBitmap());
    wxtest::Pump(200);
    EXPECT_GT(link->GetSize().x, firstWidth);
}

TEST_F(WindowControls, BannerOpensTheProductPage)
{
    FakeLauncher launcher;
    ScopedLauncher scoped(&launcher);
    auto* banner = new CBmpToolbarButton(page, 28746, "&Ok", wxPoint(400, 100), wxSize(145, 44));
    banner->SetBitmap(LoadArtBitmap(225u), 0xD8E9EC);
    wxtest::Pump(200);
    // (70, 20) lies inside the 145x44 banner.
    ClickAt(banner, wxPoint(70, 20));
    ASSERT_EQ(launcher.addresses.size(), 1u);
    // Compared with the class's own constant, so the test does not depend on the address itself.
    EXPECT_EQ(launcher.addresses[0], CBmpToolbarButton::kDefaultProductPage);
    EXPECT_EQ(page->clicks, std::vector<int>{28746});
    EXPECT_EQ(banner->GetToolTipText(), "Visit software home page");
}

TEST_F(WindowControls, SourceEditTakesTheFirstDroppedFile)
{
    auto* edit = new CEditSourceFile(page, 28732, "/old/path.xls", wxPoint(230, 330), wxSize(550, -1));
    // A null result means no file drop target was installed. The ASSERT stops the test before any
    // dereference.
    auto* target = dynamic_cast<wxFileDropTarget*>(edit->GetDropTarget());
    ASSERT_NE(target, nullptr);
    wxArrayString three;
    three.Add("/data/first.xls");
    three.Add("/data/second.xlsx");
    three.Add("/data/third.xls");

    // Without a document the field shows the path itself.
    EXPECT_TRUE(target->OnDropFiles(10, 10, three));
    EXPECT_EQ(edit->GetValue(), "/data/first.xls");

    FakeDocument document;
    edit->SetDocument(&document);
    // The path is 6 + 600 + 4 = 610 characters long. The document must receive it without
    // truncation.
    const std::wstring longPath = L"/data/" + std::wstring(600, L'n') + L".xls";
    wxArrayString one;
    one.Add(longPath);
    EXPECT_TRUE(target->OnDropFiles(10, 10, one));
    EXPECT_EQ(document.source, longPath);   // kept whole
    EXPECT_EQ(document.updates, 1);

    // An empty drop answers false and leaves both the source and the update count unchanged.
    EXPECT_FALSE(target->OnDropFiles(10, 10, wxArrayString()));
    EXPECT_EQ(document.source, longPath);
    EXPECT_EQ(document.updates, 1);
}

TEST_F(WindowControls, FileListHandsDropsToTheDocument)
{
    auto* list = new CListCtrlFile(page, 28698, wxPoint(230, 380), wxSize(300, 150));
    list->InsertColumns();
    EXPECT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(list->GetColumnWidth(0), 70);
    // Column 1 is 800 pixels wide, wider than the 300-pixel list.
    EXPECT_EQ(list->GetColumnWidth(1), 800);
    wxListItem header;
    // Without the text mask, GetColumn does not fill in the header text.
    header.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(1, header);
    EXPECT_EQ(header.GetText(), "Source file");

    FakeDocument document;
    list->SetDocument(&document);
    auto* target = dynamic_cast<wxFileDropTarget*>(list->GetDropTarget());
    ASSERT_NE(target, nullptr);
    wxArrayString files;
    files.Add("/data/a.xls");
    files.Add("/data/notes.txt");
    // The .txt file is passed on as well: the list forwards every dropped path, unfiltered.
    EXPECT_TRUE(target->OnDropFiles(5, 5, files));
    EXPECT_EQ(document.added, (std::vector<std::wstring>{L"/data/a.xls", L"/data/notes.txt"}));
}

TEST_F(WindowControls, CheckBoxCaptionIsItsOwnLabel)
{
    auto* box = new CZRCheckBox(page, 28702, "Created text", wxPoint(230, 230), wxSize(220, 20));
    EXPECT_EQ(box->GetText(), L"Created text");
    box->SetText(L"Save bool value");
    EXPECT_EQ(box->GetLabelWindow()->GetText(), L"Save bool value");
    box->SetLabel("Window text changed later");
    // Changing the window label afterwards leaves the drawn caption as it was.
    EXPECT_EQ(box->GetLabelWindow()->GetText(), L"Save bool value");
    // The label covers the area right of the box.
    EXPECT_GE(box->GetLabelWindow()->GetPosition().x, 15);

    int events = 0;
    // Checkbox events propagate from the control up to the page. The id filter ignores events from
    // any other box.
    page->Bind(wxEVT_CHECKBOX, [&](wxCommandEvent& e) {
        if (e.GetId() == 28702)
            ++events;
    });
    EXPECT_FALSE(box->GetValue());
    wxtest::Pump(200);
    // A click on the caption toggles the box just as a click on the box does, and it sends one
    // event.
    ClickAt(box->GetLabelWindow(), wxPoint(30, 8));
    EXPECT_TRUE(box->GetValue());
    EXPECT_EQ(events, 1);
    ClickAt(box->GetBox(), wxPoint(box->GetBox()->GetSize().x / 2, box->GetBox()->GetSize().y / 2));
    EXPECT_FALSE(box->GetValue());
    EXPECT_EQ(events, 2);
}

TEST_F(WindowControls, CaptionIsCutAt400By100)
{
    // 80 copies of 'W' in a 600-pixel-wide window give text wider than kMaxWidth.
    wxString text(wxT('W'), 80);
    auto* caption = new CTransparentStatic(page, 1, text, wxPoint(220, 80), wxSize(600, 40));
    wxtest::Pump(200);
    wxImage shot = wxtest::SaveShot(caption, "caption_cut");
    ASSERT_TRUE(shot.IsOk());
    bool inkInside = false, inkOutside = false;
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x) {
            // A red channel below 128 counts as ink. The shot is of the caption window itself, so
            // x is measured from its left edge.
            if (shot.GetRed(x, y) < 128) {
                (x < CTransparentStatic::kMaxWidth ? inkInside : inkOutside) = true;
            }
        }
    EXPECT_TRUE(inkInside);
    EXPECT_FALSE(inkOutside);
}
