/*
 * Checks how folder records, which may arrive in any order, become a hierarchy, and how that
 * hierarchy is shown as tree items. Tests feed rows to AddFolder, which places a folder under its
 * parent or keeps it as an orphan; AttachOrphanFolders then settles the orphans, and only after
 * that do the tree tests run one of the fill methods. Both steps obey the parser's stop flag, so
 * it has to be set to run first. The expected outlines and pair counts tie each tree item back to
 * its folder record.
 */
#include <gtest/gtest.h>

#include "HarrowmereDll/CKRPstParcer.h"
#include "tests/support/RecordingTree.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::TreeItemHandle;

struct FolderRow {
    const wchar_t* name;
    const wchar_t* containerClass;
    std::uint32_t count;
    std::uint32_t nid;
    std::uint32_t parent;
};

// Each test gets a fresh parser, and so an empty folder container.
class FolderHierarchy : public ::testing::Test {
protected:
    // Declared before the parser because the parser's initializer takes its path; it is also
    // destroyed after the parser.
    testsupport::TempFolder m_work;
    CKRPstParcer m_parser{m_work.Path(), 0};
    CFolderContainer& Folders() { return m_parser.GetFolders(); }

    void SetUp() override { m_parser.SetStopFlag(STOP_FLAG_RUN); }
    // Rows are added strictly in list order, which matters: a row listed before its parent becomes
    // an orphan.
    void Add(std::initializer_list<FolderRow> rows) {
        for (const auto& r : rows)
            Folders().AddFolder(r.name, r.containerClass, L"", r.count, r.nid, r.parent, false, false);
    }
    // Gives each record as name(parent id); with the id in decimal, so the root folder shows as
    // 290 and 0x8042 as 32834. Only the given list is printed, not the children below it.
    static std::wstring Names(const FolderList& list) {
        std::wstring out;
        for (const auto& r : list) out += r->displayName + L"(" + std::to_wstring(r->parentNodeId) + L");";
        return out;
    }
};

TEST_F(FolderHierarchy, ParentsListedAfterChildrenAreFoundByTheOrphanPasses) {
    // Sub comes before its parent Top, and the parent of Lost is never added, so these two start
    // as orphans while Top is placed at once.
    Add({{L"Sub", L"", 0, 0x8022, 0x8042},
         {L"Top", L"", 0, 0x8042, kRootFolderNid},
         {L"Lost", L"", 0, 0x8062, 0x9999}});
    ASSERT_EQ(Folders().Orphans().size(), 2u);
    m_parser.AttachOrphanFolders();
    EXPECT_TRUE(Folders().Orphans().empty());
    ASSERT_EQ(Folders().TopLevel().size(), 2u);
    // Lost has its parent id rewritten from 0x9999 to the root's 290 when it falls back to the top
    // level.
    EXPECT_EQ(Names(Folders().TopLevel()), L"Top(290);Lost(290);");
    // Sub keeps its own parent id, 0x8042, because that parent was found.
    EXPECT_EQ(Names(Folders().TopLevel()[0]->children), L"Sub(32834);");
}

TEST_F(FolderHierarchy, ChainOfNineOrphansUsesSevenPassesThenTheFinalLoop) {
    // O1 .. O9, each listed before its parent O(i+1); O9's parent K is known.
    for (std::uint32_t i = 1; i <= 9; ++i) {
        Folders().AddFolder(L"O" + std::to_wstring(i), L"", L"", 0, 0x1000 + i,
                            i == 9 ? 0x2000u : 0x1000 + i + 1, false, false);
    }
    // K arrives last, so none of the nine has a placed parent when it is added, and all of them
    // wait as orphans.
    Folders().AddFolder(L"K", L"", L"", 0, 0x2000, kRootFolderNid, false, false);
    // Orphans are tried in the order added, so a pass places just the last one left: O9 in the
    // first, O3 in the seventh. The final loop meets O1 while O2 is still unplaced and sends it to
    // the top level, then puts O2 under O3.
    m_parser.AttachOrphanFolders();
    // O1 ends at top level with the root as parent; O2 sits under O3, ... O9 under K.
    EXPECT_EQ(Names(Folders().TopLevel()), L"K(290);O1(290);");
    // Walks down from K, where each level must hold exactly one child, from O9 to O2.
    const ST_FOLDER_DETAILS* node = Folders().TopLevel()[0].get();
    for (int i = 9; i >= 2; --i) {
        ASSERT_EQ(node->children.size(), 1u) << i;
        node = node->children[0].get();
        EXPECT_EQ(node->displayName, L"O" + std::to_wstring(i));
    }
    EXPECT_TRUE(node->children.empty());
}

// Siblings are told apart by node id: names that differ only in case, or are equal, are folders
// of their own; the same folder met again is placed once.
TEST_F(FolderHierarchy, SiblingsDifferingOnlyInCaseOrEqualAndEmptyNames) {
    // The second row with id 0x8102 is the repeated folder. The last two rows are orphans: one
    // without a name, and one whose parent is that nameless folder.
    Add({{L"Top", L"", 0, 0x8042, kRootFolderNid},
         {L"Inbox", L"", 0, 0x8062, 0x8042},
         {L"INBOX", L"", 0, 0x8082, 0x8042},
         {L"Twin", L"", 0, 0x80E2, 0x8042},
         {L"Twin", L"", 0, 0x8102, 0x8042},
         {L"Twin", L"", 0, 0x8102, 0x8042},
         {L"", L"", 0, 0x80A2, 0x9999},
         {L"child of nameless", L"", 0, 0x80C2, 0x80A2}});
    EXPECT_EQ(Names(Folders().TopLevel()[0]->children),
              L"Inbox(32834);INBOX(32834);Twin(32834);Twin(32834);");
    m_parser.AttachOrphanFolders();
    // The nameless orphan is dropped rather than placed, so its child finds no parent and goes to
    // the top level itself.
    EXPECT_EQ(Names(Folders().TopLevel()), L"Top(290);child of nameless(290);");
}

TEST_F(FolderHierarchy, ThousandsOfFoldersArePlacedWithoutWalkingAllEarlierOnes) {
    // 20000 folders under one parent and a chain of 20000: each placement once walked every
    // folder placed before it, which took minutes.
    constexpr std::uint32_t kCount = 20000;
    Folders().AddFolder(L"Top", L"", L"", 0, 0x10, kRootFolderNid, false, false);
    // Alternates a wide and a deep shape: every F folder goes under Top, while each C folder goes
    // under the C before it, with C0 under Top.
    for (std::uint32_t i = 0; i < kCount; ++i) {
        Folders().AddFolder(L"F" + std::to_wstring(i), L"", L"", 0, 0x100000 + i, 0x10, false, false);
        Folders().AddFolder(L"C" + std::to_wstring(i), L"", L"", 0, 0x200000 + i,
                            i == 0 ? 0x10 : 0x200000 + i - 1, false, false);
    }
    Folders().AddFolder(L"F17", L"", L"", 0, 0x100000 + 17, 0x10, false, false);  // a folder already there
    ASSERT_EQ(Folders().TopLevel().size(), 1u);
    // The children are the 20000 F folders and C0; the repeated F17 adds nothing.
    EXPECT_EQ(Folders().TopLevel()[0]->children.size(), kCount + 1);
    // F0 was added first and C0 second, so index 1 is the head of the chain.
    const ST_FOLDER_DETAILS* node = Folders().TopLevel()[0]->children[1].get();
    for (std::uint32_t i = 1; i < kCount; ++i) {
        ASSERT_EQ(node->children.size(), 1u) << i;
        node = node->children[0].get();
    }
    EXPECT_EQ(node->displayName, L"C" + std::to_wstring(kCount - 1));
}

TEST_F(FolderHierarchy, RecordsPutInPlaceByASnapshotAndSharedNodeIdsAreFound) {
    // As a snapshot load does: a subtree pushed straight into the top level.
    auto restored = std::make_unique<ST_FOLDER_DETAILS>();
    restored->displayName = L"Restored";
    restored->nodeId = 0x8042;
    restored->children.push_back(std::make_unique<ST_FOLDER_DETAILS>());
    restored->children[0]->displayName = L"Inbox";
    restored->children[0]->nodeId = 0x8062;
    Folders().TopLevel().push_back(std::move(restored));
    // Inbox is already there from the restored subtree, so this row must not add a second one, and
    // Sub must find it as its parent.
    Add({{L"Inbox", L"", 0, 0x8062, 0x8042}, {L"Sub", L"", 0, 0x9020, 0x8062}});
    // The parent id 0 shows that the restored record was kept as it was, since nothing set that
    // field on it.
    EXPECT_EQ(Names(Folders().TopLevel()[0]->children), L"Inbox(0);");
    EXPECT_EQ(Names(Folders().TopLevel()[0]->children[0]->children), L"Sub(32866);");

    // Two records share node id 0xA000: the later-added one comes first depth first, and gets the child.
    Add({{L"B", L"", 0, 0xB000, kRootFolderNid},
         {L"Twin2", L"", 0, 0xA000, 0xB000},
         {L"Twin1", L"", 0, 0xA000, 0x8062},
         {L"Kid", L"", 0, 0xC000, 0xA000}});
    EXPECT_EQ(Names(Folders().TopLevel()[0]->children[0]->children), L"Sub(32866);Twin1(32866);");
    EXPECT_EQ(Names(Folders().TopLevel()[0]->children[0]->children[1]->children), L"Kid(40960);");
    // Twin2 under B shares the id but stays without children.
    EXPECT_TRUE(Folders().TopLevel()[1]->children[0]->children.empty());
}

TEST_F(FolderHierarchy, StopDuringTheOrphanPassesDiscardsTheRest) {
    // Neither parent exists, so without the stop both folders would end at the top level, as Lost
    // does above.
    Add({{L"A", L"", 0, 0x8022, 0x9999}, {L"B", L"", 0, 0x8042, 0x9999}});
    m_parser.SetStopFlag(STOP_FLAG_STOP);
    m_parser.AttachOrphanFolders();
    EXPECT_TRUE(Folders().Orphans().empty());
    EXPECT_TRUE(Folders().TopLevel().empty());
}

TEST_F(FolderHierarchy, VeryDeepChainsNeitherRecurseNorLeak) {
    auto root = std::make_unique<ST_FOLDER_DETAILS>();
    root->nodeId = 1;
    ST_FOLDER_DETAILS* tip = root.get();
    // Builds one chain with ids 1 to 199999, linking records directly without the container.
    for (std::uint32_t i = 2; i < 200000; ++i) {
        tip->children.push_back(std::make_unique<ST_FOLDER_DETAILS>());
        tip = tip->children.back().get();
        tip->nodeId = i;
        tip->displayName = L"f";
    }
    // The record with id 199999 is the tip and has no children.
    EXPECT_FALSE(FolderHasChildNamed(*root, 199999, L"f"));
    // The child of 199998 is named f, so finding it as F shows that letter case is ignored.
    EXPECT_TRUE(FolderHasChildNamed(*root, 199998, L"F"));
    EXPECT_NE(AddChildFolder(*root, 199999), nullptr);
    // Frees the whole chain here; a destructor that recursed once per level could exhaust the
    // stack.
    root.reset();
}

// Adds a recording tree, so that a fill can be checked by the items it creates.
class FolderTreeFill : public FolderHierarchy {
protected:
    testsupport::RecordingTree m_tree;
    // Must stay below m_tree, whose AddRoot its initializer calls.
    TreeItemHandle m_store = m_tree.AddRoot(L"/stores/a.pst");

    void AddDefaultStore() {
        // Seven folders: a top folder, four children, a second Inbox inside the first, and Search
        // Root, whose unknown parent makes it an orphan until the call below moves it to the top
        // level.
        Add({{L"Top of Personal Folders", L"", 0, 0x8022, kRootFolderNid},
             {L"Inbox", L"IPF.Note", 2, 0x8042, 0x8022},
             {L"Drafts", L"IPF.Note", 0, 0x8062, 0x8022},
             {L"Sent Items", L"IPF.Note", 0, 0x8082, 0x8022},
             {L"Calendar", L"IPF.Appointment", 1, 0x80A2, 0x8022},
             {L"Inbox", L"", 0, 0x80C2, 0x8042},
             {L"Search Root", L"", 0, 0x80E2, 0x9999}});
        m_parser.AttachOrphanFolders();
    }
};

TEST_F(FolderTreeFill, PstLayoutShowsTheSubtreesChildrenUnderPersonalFolders) {
    AddDefaultStore();
    m_parser.FillPstFolderTree(m_tree.Handle(), m_store);
    const TreeItemHandle personal = m_tree.Find(m_store, L"Personal Folders");
    ASSERT_NE(personal, TreeItemHandle::Null);
    EXPECT_EQ(m_tree.Get(personal).data, TREE_ITEM_STORE_ROOT);
    EXPECT_EQ(m_tree.Get(personal).image, 12);
    EXPECT_EQ(m_tree.Outline(personal),
              L"Calendar\nDrafts\nInbox\n  Inbox\nOther Folders\n  Search Root\nSent Items\n");
    struct Expect {
        const wchar_t* name;
        int image;
        bool bold;
    };
    // Bold follows the message count: Inbox has 2 and Calendar 1, while Drafts and Sent Items have
    // none.
    for (const Expect& e : {Expect{L"Inbox", 3, true}, Expect{L"Drafts", 2, false},
                            Expect{L"Sent Items", 7, false}, Expect{L"Calendar", 1, true}}) {
        const auto item = m_tree.Get(m_tree.Find(personal, e.name));
        EXPECT_EQ(item.image, e.image) << std::wstring(e.name).size();
        EXPECT_EQ(item.selectedImage, e.image);
        EXPECT_EQ(item.bold, e.bold);
        EXPECT_EQ(item.data, TREE_ITEM_FOLDER);
    }
    // Below the first level the name does not choose the image.
    const auto inner = m_tree.Get(m_tree.Find(m_tree.Find(personal, L"Inbox"), L"Inbox"));
    EXPECT_EQ(inner.image, 10);
    const TreeItemHandle other = m_tree.Find(personal, L"Other Folders");
    EXPECT_EQ(m_tree.Get(other).data, TREE_ITEM_OTHER_FOLDERS);
    EXPECT_EQ(m_tree.Get(other).image, 13);
    EXPECT_EQ(m_tree.Get(m_tree.Find(other, L"Search Root")).data, TREE_ITEM_FOLDER);
    // Every folder item names its record.
    EXPECT_EQ(m_parser.GetFolderName(m_tree.Find(personal, L"Drafts")), L"Drafts");
    // "Personal Folders" names the record whose children it shows, so its messages can be listed.
    EXPECT_EQ(m_parser.GetFolderName(personal), L"Top of Personal Folders");
    // Six folder items and "Personal Folders" are paired with records; "Other Folders" stands for
    // no record and is not counted.
    EXPECT_EQ(Folders().PairCount(), 7u);
}

TEST_F(FolderTreeFill, PlainAndOstLayouts) {
    AddDefaultStore();
    // The orphan placed at top level counts as a child of the root folder in the plain layout.
    m_parser.FillFolderTree(m_tree.Handle(), m_store);
    const TreeItemHandle personal = m_tree.Find(m_store, L"Personal Folders");
    EXPECT_EQ(
        m_tree.Outline(personal),
        L"Search Root\nTop of Personal Folders\n  Calendar\n  Drafts\n  Inbox\n    Inbox\n  Sent Items\n");

    // SetUp prepares only m_parser, so this second parser needs its own run flag.
    CKRPstParcer ost(m_work.Path(), 0);
    ost.SetStopFlag(STOP_FLAG_RUN);
    ost.GetFolders().AddFolder(L"Root - Mailbox", L"", L"", 0, 0x8022, kRootFolderNid, false, false);
    ost.GetFolders().AddFolder(L"IPM_SUBTREE", L"", L"", 0, 0x8042, 0x8022, false, false);
    ost.GetFolders().AddFolder(L"Inbox", L"IPF.Note", L"", 3, 0x8062, 0x8042, false, false);
    ost.GetFolders().AddFolder(L"Freebusy Data", L"", L"", 0, 0x8082, 0x8022, false, false);
    testsupport::RecordingTree tree;
    const TreeItemHandle store = tree.AddRoot(L"/stores/b.ost");
    ost.FillOstFolderTree(tree.Handle(), store);
    // IPM_SUBTREE gets no item of its own: its Inbox moves up under the mailbox root, and its
    // sibling goes under "Other Folders".
    EXPECT_EQ(tree.Outline(store), L"Root - Mailbox\n  Inbox\n  Other Folders\n    Freebusy Data\n");
    EXPECT_EQ(tree.Get(tree.Find(store, L"Root - Mailbox")).data, TREE_ITEM_STORE_ROOT);
}

TEST_F(FolderTreeFill, AStoppedFillKeepsItsItemsAndASecondFillAddsOnlyTheRest) {
    AddDefaultStore();
    // A tree that asks the parser to stop once it holds four items (the store root included).
    testsupport::RecordingTree tree([this](std::size_t count) {
        // Equality makes this stop only once: the second fill starts with four items already in
        // the tree and goes past that count.
        if (count == 4) m_parser.SetStopFlag(STOP_FLAG_STOP);
    });
    const TreeItemHandle store = tree.AddRoot(L"/stores/a.pst");
    m_parser.FillPstFolderTree(tree.Handle(), store);
    EXPECT_EQ(Folders().PairCount(), 3u);  // two folders and "Personal Folders"
    m_parser.SetStopFlag(STOP_FLAG_RUN);
    m_parser.FillPstFolderTree(tree.Handle(), store);
    // The 3 pairs from before, a new "Personal Folders" and the 4 folders still without an item
    // make 8.
    EXPECT_EQ(Folders().PairCount(), 8u);  // every folder, and each fill's "Personal Folders"
}

TEST(FolderImages, ClassBeforeName) {
    struct Case {
        const wchar_t* name;
        const wchar_t* containerClass;
        int image;
    };
    // A specific class beats the name, so Inbox with IPF.Appointment gives 1, and it matches in
    // any case and with a suffix. IPF.Note or no class leaves the choice to the whole name, so the
    // trailing space in the last row gives the default 10.
    const Case cases[] = {{L"Tasks", L"IPF.Task", 8},
                          {L"x", L"ipf.contact.custom", 11},
                          {L"Inbox", L"IPF.Appointment", 1},
                          {L"Notes", L"IPF.StickyNote", 5},
                          {L"Journal", L"IPF.Journal", 4},
                          {L"", L"IPF.Note", 10},
                          {L"inbox", L"IPF.Note", 3},
                          {L"Deleted Items", L"", 9},
                          {L"OUTBOX", L"", 6},
                          {L"Sent Items ", L"", 10}};
    for (const auto& c : cases) EXPECT_EQ(FolderImageIndex(c.name, c.containerClass), c.image) << c.image;
}

}  // namespace
