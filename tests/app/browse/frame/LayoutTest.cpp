// The main window's panes at the sizes people use, under the window manager: each pane keeps its
// minimum size and the preview about half the height below the ribbon, after a maximize, a drag of
// the preview's splitter and a resize too. With QUINTARO_SCREENSHOT_DIR set, each size is saved.
#include <gtest/gtest.h>

#include "app/browse/frame/PaneLayout.h"
#include "app/browse/items/ItemView.h"
#include "app/browse/preview/PreviewView.h"
#include "tests/app/browse/BrowseFixture.h"

namespace guitest {
namespace {

class Layout : public BrowseTest {
protected:
    wxWindow* DockHost() { return Frame().PreviewView()->GetParent(); }

    // Whether the panes fill the dock host as the last size left it.
    bool LaidOut() {
        const wxRect preview = Frame().PreviewView()->GetRect();
        const int bottom = DockHost()->GetClientSize().y;
        return preview.GetBottom() < bottom && preview.GetBottom() >= bottom - 8;
    }

    // Resizes the frame (maximizes it for an empty size) and waits until the window manager has
    // done so and the panes are laid out for the new size.
    void SizeFrame(const wxSize& size) {
        if (size == wxSize()) {
            Frame().Maximize();
            ASSERT_TRUE(PumpUntil([&] { return Frame().IsMaximized(); }, std::chrono::seconds(10)));
        } else {
            Frame().Maximize(false);
            Frame().SetSize(size);
            ASSERT_TRUE(PumpUntil([&] { return Frame().GetSize() == size; }, std::chrono::seconds(10)))
                << Frame().GetSize().x << "x" << Frame().GetSize().y;
        }
        ASSERT_TRUE(PumpUntil([&] { return LaidOut(); }, std::chrono::seconds(10)));
    }

    void ExpectPanesKeepTheirMinimums() {
        const wxSize folders = Frame().FolderPane()->GetSize();
        const wxSize items = Frame().ItemView()->GetSize();
        const wxSize preview = Frame().PreviewView()->GetSize();
        EXPECT_GE(folders.x, CPaneLayout::kFolderMinWidth);
        EXPECT_GE(folders.y, CPaneLayout::kListMinHeight);
        EXPECT_GE(items.x, CPaneLayout::kListMinWidth);
        EXPECT_GE(items.y, CPaneLayout::kListMinHeight);
        EXPECT_GE(preview.y, CPaneLayout::kPreviewMinHeight);
        EXPECT_GE(preview.x, folders.x + items.x);
    }

    // The preview's height over the height below the ribbon (the caption bar and the panes).
    double PreviewShareBelowRibbon() {
        const int below = Frame().CaptionBar()->GetSize().y + DockHost()->GetClientSize().y;
        return static_cast<double>(Frame().PreviewView()->GetSize().y) / below;
    }

    // Drags the splitter above the preview to the height in the dock host, as the mouse would.
    void DragPreviewSplitterTo(int y) {
        wxAuiDockArt* art = const_cast<CPaneLayout&>(Frame().PaneLayout()).GetArtProvider();
        const int top = Frame().PreviewView()->GetPosition().y - art->GetMetric(wxAUI_DOCKART_CAPTION_SIZE) -
                        art->GetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE);
        const int sash = top - (art->GetMetric(wxAUI_DOCKART_SASH_SIZE) + 1) / 2;
        const int x = DockHost()->GetClientSize().x / 2;
        const auto send = [&](wxEventType type, int at) {
            wxMouseEvent mouse(type);
            mouse.SetPosition(wxPoint(x, at));
            mouse.m_leftDown = type != wxEVT_LEFT_UP;
            mouse.SetEventObject(DockHost());
            DockHost()->GetEventHandler()->ProcessEvent(mouse);
        };
        send(wxEVT_LEFT_DOWN, sash);
        send(wxEVT_MOTION, (sash + y) / 2);
        send(wxEVT_MOTION, y);
        send(wxEVT_LEFT_UP, y);
        PumpUntil([&] { return LaidOut(); }, std::chrono::seconds(5));
    }
};

TEST_F(Layout, EveryPaneKeepsItsMinimumAndThePreviewHalfTheHeightAtEverySize) {
    StartProgram();
    AddStore(testsupport::FixturePath("asposenet-Outlook-3MB.pst"));
    Tree().SelectItem(FindNode(Tree(), Tree().TopLevelNodes()[0], L"Inbox"));
    struct Case {
        const char* name;
        wxSize size;  // empty: maximized
    };
    const Case cases[] = {
        {"1024x768", {1024, 768}}, {"1600x1000", {1600, 1000}}, {"800x600", {800, 600}}, {"maximized", {}}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        SizeFrame(item.size);
        ExpectPanesKeepTheirMinimums();
        EXPECT_NEAR(PreviewShareBelowRibbon(), 0.5, 0.1);
        if (!ScreenshotFolder().empty()) Capture(std::string("layout-") + item.name);
    }

    // A splitter dragged almost to the top of the maximized window leaves the lists their
    // minimum, and the share it set holds when the window is made small.
    DragPreviewSplitterTo(5);
    ExpectPanesKeepTheirMinimums();
    EXPECT_GT(Frame().PaneLayout().PreviewShare(), 0.6);
    SizeFrame({800, 600});
    ExpectPanesKeepTheirMinimums();
    // Dragged back down, the lists grow again.
    DragPreviewSplitterTo(DockHost()->GetClientSize().y * 2 / 3);
    ExpectPanesKeepTheirMinimums();
    EXPECT_LT(Frame().PaneLayout().PreviewShare(), 0.6);
    EXPECT_GT(Frame().ItemView()->GetSize().y, CPaneLayout::kListMinHeight + 20);
}

}  // namespace
}  // namespace guitest
