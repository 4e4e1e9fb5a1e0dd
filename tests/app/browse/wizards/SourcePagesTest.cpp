// The save and export wizards' first two pages. The source folder page over a real store in the
// main window: the copy of the selected store branch (sorted, ticked from the selected node down,
// linked to the main nodes), ticking with and without sub-folders by a click on the box and by the
// space bar, the two refusals, and the folder and class paths. The filter page: what each date
// mode shows and stores, the refused "Between" ranges, the class text, and a second pass through
// the page in a real wizard sheet replacing the class settings of the first.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/browse/items/DlgMessageClass.h"
#include "app/browse/wizards/SourceFilterPage.h"
#include "app/browse/wizards/SourceFolderPage.h"
#include "app/browse/wizards/WizardSheet.h"
#include "app/model/FolderPath.h"
#include "platform/Text.h"
#include "tests/app/browse/BrowseFixture.h"

namespace guitest {
namespace {

// Serves both as the fixture's name and as the file name of each test's copy.
const std::string kStore = "asposenet-Outlook-3MB.pst";
// This text begins with the whole of kNoFolder, so the tests compare complete strings; a prefix
// check could not tell the two refusals apart.
const std::wstring kStoreRootOnly =
    L"Please select at least one folder from folder list. you are selecting Store Name";
const std::wstring kNoFolder = L"Please select at least one folder from folder list.";
// Compared letter for letter with the box the page shows, so the wording must stay the same as the
// page's.
const std::wstring kDateRefused = L"\"From\" date is less then \"To\" date.";
// Held as a std::wstring so that + can join it to wide literals.
const std::wstring kSep(FolderPathSeparator);

// The copy as indented lines "[x] name" / "[ ] name", the root first.
void OutlineOf(const CSourceFolderTree& tree, const wxTreeItemId& item, int depth, std::wstring& out) {
    // Two spaces for each level: the root has none, its children two, their children four. The
    // expected outlines in the tests are indented the same way.
    out += std::wstring(static_cast<std::size_t>(depth) * 2, L' ') +
           (tree.IsChecked(item) ? L"[x] " : L"[ ] ") + tree.GetItemText(item).ToStdWstring() + L"\n";
    // The cookie holds the place in one child list, so each level of the recursion has its own.
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk();
         child = tree.GetNextChild(item, cookie))
        OutlineOf(tree, child, depth + 1, out);
}

// A tree that is not filled yet gives an empty string.
std::wstring CopyOutline(const CSourceFolderTree& tree) {
    std::wstring out;
    if (tree.GetRootItem().IsOk()) OutlineOf(tree, tree.GetRootItem(), 0, out);
    return out;
}

// Every node of the tree, depth first.
std::vector<wxTreeItemId> AllNodes(const wxTreeCtrl& tree) {
    std::vector<wxTreeItemId> nodes;
    // Nodes wait on a stack, and the last one added is taken first. For a root with children A and
    // B the result is root, B, A, so callers may rely on completeness but not on sibling order;
    // CopyOutline is the one that shows order.
    std::vector<wxTreeItemId> pending;
    if (tree.GetRootItem().IsOk()) pending.push_back(tree.GetRootItem());
    while (!pending.empty()) {
        const wxTreeItemId item = pending.back();
        pending.pop_back();
        nodes.push_back(item);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk();
             child = tree.GetNextChild(item, cookie))
            pending.push_back(child);
    }
    return nodes;
}

// Gives the first match in the order of AllNodes, or an invalid id when no node has the text.
// Names should therefore be unique in the copy.
wxTreeItemId CopyNamed(const CSourceFolderTree& tree, const std::wstring& text) {
    for (const wxTreeItemId& item : AllNodes(tree)) {
        if (tree.GetItemText(item) == text) return item;
    }
    return wxTreeItemId();
}

// A mouse click on the node's check box, as the tree control itself sees it.
void ClickCheckBox(CSourceFolderTree& tree, const wxTreeItemId& item) {
    wxRect rect;
    // The last argument asks for the rectangle of the label alone, which makes its left edge a
    // starting point to the right of the check box.
    ASSERT_TRUE(tree.GetBoundingRect(item, rect, true));
    const int y = rect.y + rect.height / 2;
    // Steps left one pixel at a time until the tree itself reports its state icon for this node,
    // so the helper needs no knowledge of icon widths or indents.
    for (int x = rect.x; x >= 0; --x) {
        int flags = 0;
        if (tree.HitTest(wxPoint(x, y), flags) == item && (flags & wxTREE_HITTEST_ONITEMSTATEICON) != 0) {
            // ProcessEvent runs the handlers before it returns. The clicked node has therefore
            // changed when this helper ends, while work the tree posts for later still waits for
            // the event loop.
            for (const wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
                wxMouseEvent mouse(type);
                mouse.SetPosition(wxPoint(x, y));
                mouse.SetEventObject(&tree);
                tree.GetEventHandler()->ProcessEvent(mouse);
            }
            return;
        }
    }
    FAIL() << "no check box left of the node's text";
}

// The key event carries no node, so the caret is moved to the wanted one first.
void PressSpace(CSourceFolderTree& tree, const wxTreeItemId& item) {
    tree.SetFocusedItem(item);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_SPACE;
    key.SetEventObject(&tree);
    tree.GetEventHandler()->ProcessEvent(key);
}

// A click on a check box control: it turns over, then tells its handlers.
void ClickCheckBoxControl(wxCheckBox* box) {
    // SetValue sends no event, so the click is built by hand, and its int must match the new state
    // because handlers read the state from it.
    box->SetValue(!box->GetValue());
    wxCommandEvent click(wxEVT_CHECKBOX, box->GetId());
    click.SetInt(box->GetValue() ? 1 : 0);
    click.SetEventObject(box);
    box->GetEventHandler()->ProcessEvent(click);
}

// A button of the sheet pressed; its handlers are bound on the button itself.
void Press(wxWindow* sheet, int id) {
    // The ASSERT returns from this helper alone; a caller that goes on is still on the same page.
    wxWindow* button = sheet->FindWindow(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    // Lets events posted by the page change run before the caller looks at the sheet.
    PumpFor(std::chrono::milliseconds(30));
}

// A page shown in a plain frame of its own, its hooks called as a sheet calls them.
template <typename Page>
class HostedPage {
public:
    // Follows the order of a sheet: the page's window is created, then shown, then OnInitDialog
    // and OnSetActive run. The layout comes last so that it takes in controls the hooks showed or
    // hid. The page must be made with new, as the frame becomes its parent and deletes it.
    explicit HostedPage(Page* page) : m_frame(new wxFrame(nullptr, wxID_ANY, L"page")), m_page(page) {
        m_page->Create(m_frame, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_page, wxSizerFlags(1).Expand());
        m_frame->SetSizer(sizer);
        m_frame->SetClientSize(640, 460);
        m_frame->Show();
        m_page->OnInitDialog();
        m_page->OnSetActive();
        m_frame->Layout();
    }
    ~HostedPage() {
        // Destroying a top-level window is put off until the event loop is idle, so the loop runs
        // briefly here. The page goes with the frame and must not be deleted as well.
        m_frame->Destroy();
        PumpFor(std::chrono::milliseconds(20));
    }
    // A copy would destroy the same frame a second time.
    HostedPage(const HostedPage&) = delete;
    HostedPage& operator=(const HostedPage&) = delete;
    Page& operator*() { return *m_page; }
    Page* operator->() { return m_page; }

private:
    wxFrame* m_frame;
    // Not owned here; valid as long as the frame is.
    Page* m_page;
};

class SourceFolderPages : public BrowseTest {
protected:
    // The program with the store open and the named main-tree node selected (the store's top
    // node for an empty name).
    void OpenStoreAndSelect(const std::wstring& name) {
        // The program comes first, then the store is added and a node selected, since the source
        // folder page copies the branch selected at the time it fills. The ASSERTs here leave only
        // this function, which is why the tests wrap the call in ASSERT_NO_FATAL_FAILURE.
        StartProgram();
        // A copy of its own: another program may hold the fixture open.
        const std::filesystem::path copy = std::filesystem::path(m_temp.NativePath()) / kStore;
        // copy_file throws when the target already exists, so call this once for each temporary
        // folder.
        std::filesystem::copy_file(platform::Utf8FromWide(testsupport::FixturePath(kStore)), copy);
        AddStore(platform::WideFromUtf8(copy.string()));
        // If the store did not open, the texts of the boxes shown say why, so they go into the
        // failure message.
        ASSERT_EQ(Tree().TopLevelNodes().size(), 1u) << ::testing::PrintToString(m_boxes.Texts());
        const wxTreeItemId top = Tree().TopLevelNodes().at(0);
        // The top node's text differs with the temporary folder, so expected outlines and paths
        // are built from this value.
        m_storePath = Tree().TextOf(top);
        const wxTreeItemId node = name.empty() ? top : FindNode(Tree(), top, name);
        ASSERT_TRUE(node.IsOk()) << "no node " << name;
        Tree().SelectItem(node);
        PumpFor(std::chrono::milliseconds(50));
    }
    // The page's tree filled: its posted fill and the propagation that follows have run.
    void WaitForFill(CSourceFolderPage& page) {
        CSourceFolderTree* tree = page.Tree();
        // The root appears when the posted fill runs. The ticks are spread by a later event, which
        // has no sign of its own to wait for, hence the short fixed wait after it.
        ASSERT_TRUE(PumpUntil([tree] { return tree->GetRootItem().IsOk(); }));
        PumpFor(std::chrono::milliseconds(50));
    }

    // Set by OpenStoreAndSelect; empty until then.
    std::wstring m_storePath;
};

TEST_F(SourceFolderPages, CopyIsTheSelectedStoreBranchSortedAndTickedFromTheSelectedFolderDown) {
    ASSERT_NO_FATAL_FAILURE(OpenStoreAndSelect(L"Inbox"));
    // Main-tree children out of alphabetical order, one with a child of its own.
    const wxTreeItemId inbox = FindNode(Tree(), Tree().TopLevelNodes().at(0), L"Inbox");
    // Appended after SubInbox in the order zeta, Alpha, so the main tree stays unsorted and the
    // expected order can come only from the copy's own sorting.
    const wxTreeItemId zeta = Tree().AppendItem(inbox, L"zeta", 10, 10);
    Tree().AppendItem(zeta, L"deep", 8, 8);
    Tree().AppendItem(inbox, L"Alpha", 1, 1);

    // Made after the nodes are appended, because the copy is taken when the page fills.
    HostedPage page(new CSourceFolderPage);
    ASSERT_NO_FATAL_FAILURE(WaitForFill(*page));
    CSourceFolderTree& tree = *page->Tree();
    // The copy starts at the store's top node although Inbox is selected. Ticks run downward only:
    // Inbox and the nodes below it have them, while Personal Folders and the store above stay
    // clear.
    EXPECT_EQ(CopyOutline(tree), L"[ ] " + m_storePath +
                                     L"\n"
                                     L"  [ ] Personal Folders\n"
                                     L"    [ ] Calendar\n"
                                     L"    [ ] Contacts\n"
                                     L"    [ ] Custom Folder 1\n"
                                     L"    [ ] Custom Folder 2\n"
                                     L"    [ ] Deleted Items\n"
                                     L"    [ ] Drafts\n"
                                     L"    [x] Inbox\n"
                                     L"      [x] Alpha\n"
                                     L"      [x] SubInbox\n"
                                     L"      [x] zeta\n"
                                     L"        [x] deep\n"
                                     L"    [ ] Journal\n"
                                     L"    [ ] Junk E-mail\n"
                                     L"    [ ] Notes\n"
                                     L"    [ ] Other Folders\n"
                                     L"      [ ] Freebusy Data\n"
                                     L"      [ ] IPM_COMMON_VIEWS\n"
                                     L"      [ ] IPM_VIEWS\n"
                                     L"      [ ] Search Root\n"
                                     L"    [ ] Outbox\n"
                                     L"    [ ] RSS Feeds\n"
                                     L"    [ ] Sent Items\n"
                                     L"    [ ] Tasks\n");
    // Each node links to the main node it copies and shows its images; every parent is open.
    for (const wxTreeItemId& item : AllNodes(tree)) {
        // Each copied node keeps a handle of its main-tree node; ItemOf turns it back into an item
        // so that texts and images can be compared.
        const wxTreeItemId main = Tree().ItemOf(tree.LinkedHandle(item));
        const bool appended = tree.GetItemText(item) == L"zeta" || tree.GetItemText(item) == L"deep" ||
                              tree.GetItemText(item) == L"Alpha";
        // The nodes the test appended are not known to the main tree's handle map.
        if (!appended) {
            ASSERT_TRUE(main.IsOk()) << tree.GetItemText(item);
            EXPECT_EQ(Tree().GetItemText(main), tree.GetItemText(item));
        }
        // Holds for the appended nodes too: they have a handle even where the map cannot resolve
        // it.
        EXPECT_NE(tree.LinkedHandle(item), platform::TreeItemHandle::Null);
        if (main.IsOk()) {
            EXPECT_EQ(tree.GetItemImage(item), Tree().GetItemImage(main)) << tree.GetItemText(item);
            EXPECT_EQ(tree.GetItemImage(item, wxTreeItemIcon_Selected),
                      Tree().GetItemImage(main, wxTreeItemIcon_Selected));
        }
        if (tree.ItemHasChildren(item)) {
            EXPECT_TRUE(tree.IsExpanded(item)) << tree.GetItemText(item);
        }
    }
    EXPECT_TRUE(tree.IsPropagationOn());
    EXPECT_TRUE(page->SelectSubFoldersBox()->GetValue());
}

TEST_F(SourceFolderPages, TheStoresTopNodeSelectedTicksTheWholeCopy) {
    ASSERT_NO_FATAL_FAILURE(OpenStoreAndSelect(L""));
    HostedPage page(new CSourceFolderPage);
    ASSERT_NO_FATAL_FAILURE(WaitForFill(*page));
    const std::vector<wxTreeItemId> nodes = AllNodes(*page->Tree());
    // The store gives 22 nodes. The bound keeps the loop below from passing on an empty or barely
    // filled copy.
    ASSERT_GT(nodes.size(), 20u);
    for (const wxTreeItemId& item : nodes)
        EXPECT_TRUE(page->Tree()->IsChecked(item)) << page->Tree()->GetItemText(item);
}

TEST_F(SourceFolderPages, WithoutSubFoldersATickChangesItsNodeAloneAndTheSpaceBarActsAsAClick) {
    ASSERT_NO_FATAL_FAILURE(OpenStoreAndSelect(L"Personal Folders"));
    HostedPage page(new CSourceFolderPage);
    ASSERT_NO_FATAL_FAILURE(WaitForFill(*page));
    CSourceFolderTree& tree = *page->Tree();
    // Personal Folders was selected, so it and the folders below it start ticked. Other Folders
    // with Search Root, and Inbox with SubInbox, are two separate parent and child pairs in that
    // branch.
    const wxTreeItemId personal = CopyNamed(tree, L"Personal Folders");
    const wxTreeItemId inbox = CopyNamed(tree, L"Inbox");
    const wxTreeItemId subInbox = CopyNamed(tree, L"SubInbox");
    const wxTreeItemId other = CopyNamed(tree, L"Other Folders");
    const wxTreeItemId search = CopyNamed(tree, L"Search Root");
    ASSERT_TRUE(tree.IsChecked(subInbox));

    // "Is Select Sub Folders" off: the click on Inbox's box unticks Inbox only.
    ClickCheckBoxControl(page->SelectSubFoldersBox());
    EXPECT_FALSE(page->IsSelectSubFolders());
    EXPECT_FALSE(page->SelectSubFoldersBox()->GetValue());
    ClickCheckBox(tree, inbox);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(tree.IsChecked(inbox));
    // With sub-folders off, neither the child below nor the parent above follows the clicked node.
    EXPECT_TRUE(tree.IsChecked(subInbox));
    EXPECT_TRUE(tree.IsChecked(personal));

    // On again: the next tick reaches the sub-folders, one event later.
    ClickCheckBoxControl(page->SelectSubFoldersBox());
    EXPECT_TRUE(page->SelectSubFoldersBox()->GetValue());
    ClickCheckBox(tree, other);
    // Checked before the loop runs: the click changes its own node at once, and the child still
    // has its old tick. Only after the wait below has the change reached Search Root.
    EXPECT_FALSE(tree.IsChecked(other));
    EXPECT_TRUE(tree.IsChecked(search));
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(tree.IsChecked(search));
    // SubInbox lies in another branch, so the spread from Other Folders must not touch it.
    EXPECT_TRUE(tree.IsChecked(subInbox));

    // The space bar on the caret node: the same tick and spread.
    PressSpace(tree, other);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(tree.IsChecked(other));
    EXPECT_TRUE(tree.IsChecked(search));
    // Turns sub-folders off once more. The next press then unticks Other Folders and leaves Search
    // Root ticked, as the click on Inbox did with SubInbox.
    ClickCheckBoxControl(page->SelectSubFoldersBox());
    PressSpace(tree, other);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(tree.IsChecked(other));
    EXPECT_TRUE(tree.IsChecked(search));
}

TEST_F(SourceFolderPages, GoingOnNeedsATickedFolderAndNamesATickedStoreRoot) {
    ASSERT_NO_FATAL_FAILURE(OpenStoreAndSelect(L"Inbox"));
    HostedPage page(new CSourceFolderPage);
    ASSERT_NO_FATAL_FAILURE(WaitForFill(*page));
    CSourceFolderTree& tree = *page->Tree();
    // The store root is the Personal Folders node one level below the top node, not the top node
    // itself.
    EXPECT_EQ(tree.GetStoreRootName(), L"Personal Folders");

    // hasItem and hasFolder are the two answers the page's choice rests on. Neither true gives the
    // plain refusal, an item without a folder gives the refusal that names the store, and both let
    // the page go on.
    struct Case {
        std::vector<std::wstring> ticked;  // empty name: the store's top node
        bool hasItem;
        bool hasFolder;
        std::optional<std::wstring> message;  // none: the page goes on
    };
    // The top node ticked alone does not count even as an item. Adding it to Personal Folders
    // changes nothing: the result is still an item without a folder. One ordinary folder at any
    // depth tried here is enough.
    const Case cases[] = {
        {{}, false, false, kNoFolder},
        {{L""}, false, false, kNoFolder},
        {{L"Personal Folders"}, true, false, kStoreRootOnly},
        {{L"", L"Personal Folders"}, true, false, kStoreRootOnly},
        {{L"Calendar"}, true, true, std::nullopt},
        {{L"Other Folders"}, true, true, std::nullopt},
        {{L"SubInbox"}, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ticked));
        // Cleared node by node, since the first fill and the rows before leave ticks behind.
        // SetChecked is expected to change its own node only: Personal Folders ticked this way
        // must not bring its folders with it, or the third row would find one.
        for (const wxTreeItemId& item : AllNodes(tree)) tree.SetChecked(item, false);
        for (const std::wstring& name : c.ticked)
            tree.SetChecked(name.empty() ? tree.GetRootItem() : CopyNamed(tree, name), true);
        EXPECT_EQ(tree.HasCheckedItem(), c.hasItem);
        EXPECT_EQ(tree.HasCheckedFolder(), c.hasFolder);
        // Texts collect over the rows, so the list is emptied before each Next.
        m_boxes.Clear();
        // The page answers -1 to stay and 0 to go on; the hook is called directly, with no sheet
        // around it.
        EXPECT_EQ(page->OnWizardNext(), c.message ? -1 : 0);
        EXPECT_EQ(m_boxes.Texts(),
                  c.message ? std::vector<std::wstring>{*c.message} : std::vector<std::wstring>{});
    }
    EXPECT_FALSE(tree.IsFolderItem(CopyNamed(tree, L"Personal Folders")));
    EXPECT_TRUE(tree.IsFolderItem(CopyNamed(tree, L"Other Folders")));
    // The top node passes as a folder item by itself, yet HasCheckedFolder gives false when it is
    // the only one ticked, as the second row above shows.
    EXPECT_TRUE(tree.IsFolderItem(tree.GetRootItem()));
}

TEST_F(SourceFolderPages, FolderPathsNameTheFoldersBelowTheStoreRootWithTheirClasses) {
    ASSERT_NO_FATAL_FAILURE(OpenStoreAndSelect(L"Inbox"));
    // A branch beside the store root, as a plain store's tree has.
    Tree().AppendItem(Tree().TopLevelNodes().at(0), L"Side", 1, 1);
    HostedPage page(new CSourceFolderPage);
    ASSERT_NO_FATAL_FAILURE(WaitForFill(*page));
    CSourceFolderTree& tree = *page->Tree();

    struct Case {
        std::wstring node;  // empty: the store's top node
        std::wstring path;
        std::wstring classPath;
        std::wstring shown;
    };
    // A path starts below the store root: for Search Root, both the store and Personal Folders are
    // dropped, leaving Other Folders and Search Root. A node that is not under the store root
    // keeps the store's top node as its first part, as Side does. The class path has one class for
    // each part, in the same order; Side was appended with image 1, which gives IPM.Appointment.
    const Case cases[] = {
        {L"Personal Folders", L"", L"", L""},
        {L"Calendar", L"Calendar", L"IPM.Appointment", L"Calendar"},
        {L"SubInbox", L"Inbox" + kSep + L"SubInbox", L"IPM.NOTE" + kSep + L"IPM.NOTE", L"Inbox/SubInbox"},
        {L"Search Root", L"Other Folders" + kSep + L"Search Root", L"IPM.NOTE" + kSep + L"IPM.NOTE",
         L"Other Folders/Search Root"},
        {L"Side", m_storePath + kSep + L"Side", L"IPM.NOTE" + kSep + L"IPM.Appointment",
         m_storePath + L"/Side"},
        {L"", m_storePath, L"IPM.NOTE", m_storePath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        const wxTreeItemId item = c.node.empty() ? tree.GetRootItem() : CopyNamed(tree, c.node);
        ASSERT_TRUE(item.IsOk());
        // Starts with old text, so a class path that was appended to rather than replaced would
        // show up.
        std::wstring classPath = L"old";
        EXPECT_EQ(tree.GetFolderPath(item, classPath), c.path);
        EXPECT_EQ(classPath, c.classPath);
        EXPECT_EQ(DisplayFolderPath(tree.GetFolderPath(item, classPath)), c.shown);
    }
    std::wstring classPath = L"old";
    // An invalid node gives an empty path and also clears the class path, so nothing of an earlier
    // call is left in it.
    EXPECT_EQ(tree.GetFolderPath(wxTreeItemId(), classPath), L"");
    EXPECT_EQ(classPath, L"");
}

TEST(SourceFolderTreeClasses, FolderClassFollowsTheFolderImage) {
    // Images 1, 4, 5, 8 and 11 have a class of their own; the others tried here fall back to
    // IPM.NOTE, and so does -1, which wxWidgets uses for no image. The function is static, so no
    // window or program is needed.
    const std::pair<int, const wchar_t*> cases[] = {
        {0, L"IPM.NOTE"},    {1, L"IPM.Appointment"}, {2, L"IPM.NOTE"},  {3, L"IPM.NOTE"},
        {4, L"IPM.Journal"}, {5, L"IPM.StickyNote"},  {7, L"IPM.NOTE"},  {8, L"IPM.TASK"},
        {10, L"IPM.NOTE"},   {11, L"IPM.CONTACT"},    {13, L"IPM.NOTE"}, {-1, L"IPM.NOTE"},
    };
    for (const auto& [image, expected] : cases)
        EXPECT_EQ(CSourceFolderTree::GetFolderClass(image), expected) << image;
}

TEST(FolderPaths, DisplayPathReplacesEveryToken) {
    EXPECT_EQ(DisplayFolderPath(L""), L"");
    EXPECT_EQ(DisplayFolderPath(L"Inbox"), L"Inbox");
    // Two separators in a row give two slashes, with nothing merged. The piece "<<KT" alone is not
    // a separator and comes through unchanged.
    EXPECT_EQ(DisplayFolderPath(L"A" + kSep + L"B<<KT" + kSep + kSep), L"A/B<<KT//");
}

// ---- The filter page.

class SourceFilterPages : public testing::Test {
protected:
    // Collects the texts of the message boxes, which lets a test compare a refusal or show that
    // there was none.
    BoxAnswers m_boxes;
};

platform::DateTime AtMidnight(const wxDateTime& date) {
    // wxDateTime counts months from 0, so March is 2 there and becomes 3 here. The time of day is
    // dropped: 5 March 2024 15:20 gives 2024-03-05 00:00:00.
    return platform::DateTime(date.GetYear(), static_cast<int>(date.GetMonth()) + 1, date.GetDay(), 0, 0, 0);
}

// Dates are compared as text to the second, so a mismatch prints readable values.
std::wstring Text(const platform::DateTime& date) { return date.Format(L"%Y-%m-%d %H:%M:%S"); }

void ChooseDateMode(CSourceFilterPage& page, int mode) {
    // SetSelection sends no event. The page shows and hides its controls in answer to the choice
    // event, so one is sent by hand with the same index.
    page.DateModeChoice()->SetSelection(mode);
    wxCommandEvent change(wxEVT_CHOICE, page.DateModeChoice()->GetId());
    change.SetInt(mode);
    change.SetEventObject(page.DateModeChoice());
    page.DateModeChoice()->GetEventHandler()->ProcessEvent(change);
}

TEST_F(SourceFilterPages, EachDateModeShowsItsControlsAndStoresItsRange) {
    const wxDateTime today = wxDateTime::Today();
    // Has a time of day on purpose: the stored dates are expected at midnight.
    const wxDateTime picked(5, wxDateTime::Mar, 2024, 15, 20);
    const wxDateTime later(9, wxDateTime::Mar, 2024);
    struct Case {
        int mode;
        std::wstring fromLabel;  // "-": hidden
        bool fromPicker;
        std::wstring toLabel;
        bool toPicker;
        int dateOn;
        int storedMode;
        std::optional<platform::DateTime> from;  // none: as the record was
        std::optional<platform::DateTime> to;
    };
    // The two "last days" modes are stored as a Between range that ends today. On 10 March, 7 days
    // gives 3 March to 10 March. The single-date modes fill only the first date, and All switches
    // the date filter off and leaves both dates alone.
    const Case cases[] = {
        {FILTER_DATE_ALL, L"-", false, L"-", false, 0, FILTER_DATE_ALL, std::nullopt, std::nullopt},
        {FILTER_DATE_LAST_7_DAYS, L"-", false, L"-", false, 1, FILTER_DATE_BETWEEN,
         AtMidnight(today - wxDateSpan::Days(7)), AtMidnight(today)},
        {FILTER_DATE_LAST_30_DAYS, L"-", false, L"-", false, 1, FILTER_DATE_BETWEEN,
         AtMidnight(today - wxDateSpan::Days(30)), AtMidnight(today)},
        {FILTER_DATE_EQUAL, L"", true, L"-", false, 1, FILTER_DATE_EQUAL, AtMidnight(picked), std::nullopt},
        {FILTER_DATE_BEFORE, L"", true, L"-", false, 1, FILTER_DATE_BEFORE, AtMidnight(picked), std::nullopt},
        {FILTER_DATE_AFTER, L"", true, L"-", false, 1, FILTER_DATE_AFTER, AtMidnight(picked), std::nullopt},
        {FILTER_DATE_BETWEEN, L"From:", true, L"To:", true, 1, FILTER_DATE_BETWEEN, AtMidnight(picked),
         AtMidnight(later)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new page for each row, so that no mode or date carries over from the row before.
        HostedPage page(new CSourceFilterPage(1));
        // A copy, not a reference: Next writes to the page's record, and the old dates are needed
        // afterwards.
        const CFilterSettings before = *page->FilterSettings();
        ChooseDateMode(*page, c.mode);
        // A hidden label reads as "-", which keeps it apart from one that is shown with no text,
        // as the single-date modes have.
        const auto label = [](wxStaticText* text) {
            return text->IsShown() ? text->GetLabel().ToStdWstring() : std::wstring(L"-");
        };
        EXPECT_EQ(label(page->FromLabel()), c.fromLabel);
        EXPECT_EQ(page->FromPicker()->IsShown(), c.fromPicker);
        EXPECT_EQ(label(page->ToLabel()), c.toLabel);
        EXPECT_EQ(page->ToPicker()->IsShown(), c.toPicker);

        // Both pickers are set even where they are hidden, so the stored range also shows that a
        // hidden picker's date is not used.
        page->FromPicker()->SetValue(picked);
        page->ToPicker()->SetValue(later);
        EXPECT_EQ(page->OnWizardNext(), 0);
        EXPECT_TRUE(m_boxes.Texts().empty());
        const CFilterSettings& filter = *page->FilterSettings();
        EXPECT_EQ(filter.m_dateOn, c.dateOn);
        EXPECT_EQ(filter.m_dateMode, c.storedMode);
        EXPECT_EQ(Text(filter.m_from), Text(c.from.value_or(before.m_from)));
        EXPECT_EQ(Text(filter.m_to), Text(c.to.value_or(before.m_to)));
        EXPECT_EQ(filter.m_classesOn, 0);
    }
}

TEST_F(SourceFilterPages, BetweenIsRefusedForUntouchedEqualOrReversedDates) {
    struct Case {
        const char* name;
        std::optional<wxDateTime> from;  // none: the picker left untouched
        std::optional<wxDateTime> to;
        bool refused;
    };
    // The first date must lie before the second; the same day is refused and one day apart is
    // enough. Two untouched pickers are refused as well.
    const Case cases[] = {
        {"untouched", std::nullopt, std::nullopt, true},
        {"reversed", wxDateTime(9, wxDateTime::Mar, 2024), wxDateTime(5, wxDateTime::Mar, 2024), true},
        {"same day", wxDateTime(5, wxDateTime::Mar, 2024), wxDateTime(5, wxDateTime::Mar, 2024), true},
        {"ordered", wxDateTime(5, wxDateTime::Mar, 2024), wxDateTime(6, wxDateTime::Mar, 2024), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedPage page(new CSourceFilterPage(0));
        ChooseDateMode(*page, FILTER_DATE_BETWEEN);
        if (c.from) page->FromPicker()->SetValue(*c.from);
        if (c.to) page->ToPicker()->SetValue(*c.to);
        m_boxes.Clear();
        EXPECT_EQ(page->OnWizardNext(), c.refused ? -1 : 0);
        EXPECT_EQ(m_boxes.Texts(),
                  c.refused ? std::vector<std::wstring>{kDateRefused} : std::vector<std::wstring>{});
        // A refusal leaves the record as it was.
        EXPECT_EQ(page->FilterSettings()->m_dateOn, c.refused ? 0 : 1);
    }
}

TEST_F(SourceFilterPages, ClassTextBecomesTheClassListToIncludeOrExclude) {
    struct Case {
        std::wstring text;
        int include;  // choice index: 0 "Include", 1 "Exclude"
        std::vector<std::wstring> classes;
        int classesOn;
        int classesInclude;
    };
    // Empty pieces between semicolons are dropped, but blanks around a class are kept. With no
    // text at all the class filter is off and the include flag goes back to 1, although Exclude is
    // chosen. A text of semicolons alone still turns the filter on, with an empty list.
    const Case cases[] = {
        {L";IPM.Note;;IPM.Task;;", 0, {L"IPM.Note", L"IPM.Task"}, 1, 1},
        {L"IPM.Note;;IPM.Contact;", 1, {L"IPM.Note", L"IPM.Contact"}, 1, 0},
        {L" IPM.Note ; IPM.Task", 0, {L" IPM.Note ", L" IPM.Task"}, 1, 1},
        {L"", 1, {}, 0, 1},
        {L";;", 0, {}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HostedPage page(new CSourceFilterPage(0));
        // ChangeValue sends no text event, unlike SetValue, so the page sees the text only when
        // Next reads it.
        page->ClassEdit()->ChangeValue(c.text);
        page->IncludeChoice()->SetSelection(c.include);
        EXPECT_EQ(page->OnWizardNext(), 0);
        const CFilterSettings& filter = *page->FilterSettings();
        EXPECT_EQ(filter.m_messageClasses, c.classes);
        EXPECT_EQ(filter.m_classesOn, c.classesOn);
        EXPECT_EQ(filter.m_classesInclude, c.classesInclude);
        EXPECT_EQ(filter.m_dateOn, 0);
        EXPECT_EQ(filter.m_duplicateCheck, 0);
    }
}

TEST_F(SourceFilterPages, AddOpensTheMessageClassDialogWithTheClassTextAndTakesItsChoice) {
    testsupport::TempFolder config;
    // The variable is pointed at a temporary folder for the length of the test, to keep the user's
    // own settings out of it. The old value is copied into a string because the pointer from
    // getenv may not outlive the setenv below, and the optional tells an unset variable from an
    // empty one.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> oldConfig = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", config.NativePath().c_str(), 1);

    HostedPage page(new CSourceFilterPage(0));
    page->ClassEdit()->ChangeValue(L"IPM.Task;IPM.Note");
    DialogScript script;
    std::vector<std::wstring> checked;
    const auto takeChecked = [&checked](CDlgMessageClass& dialog) {
        // Emptied first, so a second use of the hook would not add to the rows of the first.
        checked.clear();
        for (int row = 0; row < dialog.Grid()->GetNumberRows(); ++row) {
            if (dialog.IsChecked(row))
                checked.push_back(
                    dialog.Grid()->GetCellValue(row, CDlgMessageClass::kNameColumn).ToStdWstring());
        }
    };
    // The hook has to be registered before OnEditClasses, which does not return until the dialog
    // has closed.
    script.When<CDlgMessageClass>([&](CDlgMessageClass& dialog) {
        takeChecked(dialog);
        ClickButton(&dialog, wxID_CANCEL);
    });
    page->OnEditClasses();
    // The rows come in the grid's order, so IPM.Note is first although the text names IPM.Task
    // first. After Cancel the text keeps its own order.
    EXPECT_EQ(checked, (std::vector<std::wstring>{L"IPM.Note", L"IPM.Task"}));
    EXPECT_EQ(page->ClassEdit()->GetValue(), L"IPM.Task;IPM.Note");

    script.When<CDlgMessageClass>([&](CDlgMessageClass& dialog) { ClickButton(&dialog, wxID_OK); });
    page->OnEditClasses();
    // The dialog gives the checked classes in its own order.
    EXPECT_EQ(page->ClassEdit()->GetValue(), L"IPM.Note;IPM.Task");
    // Both hooks were used, so the dialog really opened twice.
    EXPECT_EQ(script.Pending(), 0u);

    // A variable that was unset before is removed again, not left behind as an empty one.
    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

// ---- Both pages in a real wizard sheet.

// The sheet the wizards open: the source folder page, the filter page and a last page.
std::unique_ptr<CWizardSheet> MakeSheet(wxWindow* parent, CSourceFolderPage*& folders,
                                        CSourceFilterPage*& filter) {
    // Builds the sheet but does not show it. The two pointers let a test reach the pages while the
    // sheet lives; the test must not delete them.
    auto sheet = std::make_unique<CWizardSheet>(parent, L"Save Items");
    folders = new CSourceFolderPage;
    filter = new CSourceFilterPage(0);
    sheet->AddPage(folders);
    sheet->AddPage(filter);
    // A plain page as the third one gives Next on the filter page somewhere to go, so a pass shows
    // as index 2.
    sheet->AddPage(new CWizardPage);
    return sheet;
}

TEST_F(SourceFolderPages, InASheetBackThenNextReplacesTheClassSettingsOfTheFirstPass) {
    ASSERT_NO_FATAL_FAILURE(OpenStoreAndSelect(L"Calendar"));
    CSourceFolderPage* folders = nullptr;
    CSourceFilterPage* filter = nullptr;
    auto sheet = MakeSheet(&Frame(), folders, filter);
    // An ASSERT inside the hook leaves only the hook. This flag is set after the last check, so
    // the test can tell that the hook ran to its end.
    bool ran = false;
    // Registered before ShowModal, which blocks until the sheet closes.
    m_script.When<CWizardSheet>([&](CWizardSheet& shown) {
        WaitForFill(*folders);
        // There is no page before the first one, so Back is disabled until Next has been pressed.
        EXPECT_FALSE(shown.FindWindow(wxID_BACKWARD)->IsEnabled());
        Press(&shown, wxID_FORWARD);
        ASSERT_EQ(shown.GetActiveIndex(), 1);
        EXPECT_TRUE(shown.FindWindow(wxID_BACKWARD)->IsEnabled());

        filter->ClassEdit()->ChangeValue(L"IPM.Note;IPM.Contact");
        // Index 1 is Exclude, which is stored as an include flag of 0.
        filter->IncludeChoice()->SetSelection(1);
        Press(&shown, wxID_FORWARD);
        ASSERT_EQ(shown.GetActiveIndex(), 2);
        EXPECT_EQ(filter->FilterSettings()->m_messageClasses,
                  (std::vector<std::wstring>{L"IPM.Note", L"IPM.Contact"}));
        EXPECT_EQ(filter->FilterSettings()->m_classesInclude, 0);

        // Back, the class text emptied, Next: no class filter is left from the first pass.
        Press(&shown, wxID_BACKWARD);
        ASSERT_EQ(shown.GetActiveIndex(), 1);
        // Going back keeps the text as it was typed, so emptying it is a real change by the user.
        EXPECT_EQ(filter->ClassEdit()->GetValue(), L"IPM.Note;IPM.Contact");
        filter->ClassEdit()->ChangeValue(L"");
        Press(&shown, wxID_FORWARD);
        ASSERT_EQ(shown.GetActiveIndex(), 2);
        EXPECT_TRUE(filter->FilterSettings()->m_messageClasses.empty());
        EXPECT_EQ(filter->FilterSettings()->m_classesOn, 0);
        // The choice still stands on Exclude, but without a class text the flag returns to 1; left
        // at 0 it would be a setting of the first pass.
        EXPECT_EQ(filter->FilterSettings()->m_classesInclude, 1);

        // Back to the first page: its ticks are kept.
        Press(&shown, wxID_BACKWARD);
        Press(&shown, wxID_BACKWARD);
        ASSERT_EQ(shown.GetActiveIndex(), 0);
        // Showing the page again must not fill the copy anew in a way that loses the selected
        // folder's tick.
        EXPECT_TRUE(folders->Tree()->IsChecked(CopyNamed(*folders->Tree(), L"Calendar")));
        ran = true;
        // Cancel comes last because it ends ShowModal.
        Press(&shown, wxID_CANCEL);
    });
    EXPECT_EQ(sheet->ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(ran);
    // Neither pass was refused: a folder was ticked and no date range was asked for.
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// Adds nothing to its base but the suite name, by which the screenshot run can be filtered.
class ScreensSourcePages : public SourceFolderPages {};

TEST_F(ScreensSourcePages, SourceFolderAndFilterPages) {
    // Comes before the store is copied and opened, so a skipped run costs nothing.
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "no screenshot folder";
    ASSERT_NO_FATAL_FAILURE(OpenStoreAndSelect(L"Inbox"));
    CSourceFolderPage* folders = nullptr;
    CSourceFilterPage* filter = nullptr;
    auto sheet = MakeSheet(&Frame(), folders, filter);
    m_script.When<CWizardSheet>([&](CWizardSheet& shown) {
        WaitForFill(*folders);
        Capture("source_folder_page");
        Press(&shown, wxID_FORWARD);
        filter->ClassEdit()->ChangeValue(L"IPM.Note;IPM.Task");
        // Between is the mode that shows both date pickers with their labels, so the picture has
        // the page at its fullest.
        ChooseDateMode(*filter, FILTER_DATE_BETWEEN);
        Capture("source_filter_page");
        Press(&shown, wxID_CANCEL);
    });
    sheet->ShowModal();
}

}  // namespace
}  // namespace guitest
