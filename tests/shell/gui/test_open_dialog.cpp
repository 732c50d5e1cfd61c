// The desktop's open dialog itself, as the start page's "Select file" opens it: a workbook whose
// name is not UTF-8 is listed under the workbook filter, and choosing it with the pointer makes
// it the source, with its own bytes.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include <wx/timer.h>

#include "GuiTestSupport.h"
#include "shell/CViewManger.h"
#include "shell/CZRExcelDoc.h"
#include "shell/ShellCommands.h"
#include "shell/wx/CMainFrame.h"
#include "shell/wx/WxCommandIds.h"

#include <gtk/gtk.h>

// Last: the X headers define macros that clash with names above.
#include "ServerPixels.h"

namespace fs = std::filesystem;

namespace {

// The column of the list's model that holds each row's file; -1 when none does.
int FileColumn(GtkTreeModel* model) {
    for (int c = 0; model && c < gtk_tree_model_get_n_columns(model); ++c)
        if (gtk_tree_model_get_column_type(model, c) == G_TYPE_FILE) return c;
    return -1;
}

// The file list of a file chooser: the tree view below the dialog whose rows hold files.
GtkTreeView* FileList(GtkWidget* widget) {
    if (GTK_IS_TREE_VIEW(widget) && gtk_widget_get_mapped(widget) &&
        FileColumn(gtk_tree_view_get_model(GTK_TREE_VIEW(widget))) >= 0)
        return GTK_TREE_VIEW(widget);
    GtkTreeView* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c && !found; c = c->next) found = FileList(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return found;
}

// The paths the list shows, in its order, with their bytes.
std::vector<std::string> ListedPaths(GtkTreeView* view) {
    std::vector<std::string> paths;
    GtkTreeModel* model = gtk_tree_view_get_model(view);
    const int column = FileColumn(model);
    GtkTreeIter iter;
    for (bool ok = column >= 0 && gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
        GFile* file = nullptr;
        gtk_tree_model_get(model, &iter, column, &file, -1);
        if (!file) continue;
        char* path = g_file_get_path(file);
        paths.push_back(path ? path : "");
        g_free(path);
        g_object_unref(file);
    }
    return paths;
}

// The screen point in the middle of a row of the list.
wxPoint RowOnScreen(GtkTreeView* view, int row) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GdkRectangle cell;
    gtk_tree_view_get_background_area(view, path, nullptr, &cell);
    gtk_tree_path_free(path);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_tree_view_get_bin_window(view), &x, &y);
    return wxPoint(x + 40, y + cell.y + cell.height / 2);
}

// The dialog's button of the response (Open, Cancel) on the screen.
wxPoint ButtonOnScreen(GtkDialog* dialog, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    if (!button) return wxPoint(-1, -1);
    GtkAllocation a;
    gtk_widget_get_allocation(button, &a);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(button), &x, &y);
    return wxPoint(x + a.x + a.width / 2, y + a.y + a.height / 2);
}

// The toolkit's open dialog on the screen, if one is.
GtkWidget* OpenFileDialog() {
    GtkWidget* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t && !found; t = t->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_mapped(GTK_WIDGET(t->data))) found = GTK_WIDGET(t->data);
    g_list_free(tops);
    return found;
}

wxRect ScreenRectOf(GtkWidget* widget) {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    return wxRect(x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
}

}  // namespace

TEST(OpenDialog, NameThatIsNotUtf8IsListedAndChosenWithThePointer) {
    VX_REQUIRE_APP();
    CMainFrame& frame = *ShellApp::App()->GetMainFrame();
    CViewManger& views = ShellApp::App()->GetViewManager();
    const fs::path dir = ShellApp::Home() / "open-dialog";
    fs::create_directories(dir);
    const fs::path odd = dir / "\xff\xfe odd.xls";
    const fs::path plain = dir / "plain.XLSX";
    for (const fs::path& f : {odd, plain, dir / "notes.txt"}) std::ofstream(f) << "x";

    views.SetCCFSSelectFileView();
    views.SwitchView();
    Pump(200);
    auto* page = dynamic_cast<wxWindow*>(views.GetView(VxPage::Start));
    ASSERT_NE(page, nullptr);
    if (!frame.IsSingleFileMode()) RealClick(wxWindow::FindWindowById(VxWxId(61518), page));  // "Repair single file"
    wxWindow* select = wxWindow::FindWindowById(VxWxId(VxCmd::Select), page);
    ASSERT_NE(select, nullptr);

    // While the dialog runs (its own loop), a timer looks at it step by step and clicks as a
    // user does: the folder, the listed names, a click on the odd name's row, then Open.
    std::vector<std::string> listed;
    int step = 0;
    const auto start = std::chrono::steady_clock::now();
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        GtkWidget* widget = OpenFileDialog();
        if (!widget) return;
        wxUIActionSimulator sim;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);  // give up: the test fails below
            return;
        }
        if (step == 0) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(widget), dir.c_str());
            step = 1;
        } else if (step == 1) {
            GtkTreeView* view = FileList(widget);
            if (!view) return;
            listed = ListedPaths(view);
            if (listed.size() < 2) return;  // still loading
            SaveServerPixels(ScreenRectOf(widget),
                             fs::path(VX_BINARY_DIR) / "tests" / "shell" / "gui" / "open_dialog_odd_name.png");
            int row = -1;
            for (std::size_t i = 0; i < listed.size(); ++i)
                if (listed[i] == odd.native()) row = static_cast<int>(i);
            if (row < 0) {
                gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
                return;
            }
            sim.MouseMove(RowOnScreen(view, row));
            sim.MouseClick();
            step = 2;
        } else if (step == 2) {
            sim.MouseMove(ButtonOnScreen(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT));
            sim.MouseClick();
            step = 3;
        }
    });
    timer.Start(300);
    RealClick(select);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (OpenFileDialog() && std::chrono::steady_clock::now() < end) Pump(100);
    timer.Stop();

    // The workbook filter lists both workbooks, the odd one too, and not the text file.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{plain.native(), odd.native()}));
    EXPECT_EQ(step, 3);
    EXPECT_EQ(frame.GetDocument().GetSourceFileName().native(), odd.native());
}
