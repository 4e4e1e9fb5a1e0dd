// The main window's enable rules and the save-format codes its save commands open with.
#include <gtest/gtest.h>

#include "app/model/CommandTable.h"
#include "shared/ParserProtocol.h"

namespace {

using namespace command;

// Ties a command id to the state it needs. A plain function pointer is enough because the rules
// capture nothing, so the lambdas in the table convert to it.
struct RuleCase {
    int id;
    bool (*needs)(const WindowState&);  // true when the state meets the command's rule
};

// Ignores the state, so these commands are expected to be enabled even at bits 0, where all the
// facts are false.
bool Always(const WindowState&) { return true; }
bool TreeNode(const WindowState& s) { return s.treeNodeSelected; }
bool ItemRow(const WindowState& s) { return s.itemRowSelected; }

// Every combination of the state's eight facts, each command enabled exactly when its rule holds.
TEST(CommandTable, EachCommandFollowsItsRule) {
    // The expected rules are written out here by hand and not read from the command table. A rule
    // changed there fails until its row here is changed too, and a command without a row is not
    // checked by this test.
    const RuleCase cases[] = {
        {ID_ADD_PST_FILE, Always},
        {ID_TREE_ADD_PST, Always},
        {ID_APP_EXIT, Always},
        {ID_LOAD_SNAPSHOTS, Always},
        {ID_ABOUT, Always},
        {ID_HELP_CONTENTS, Always},
        {ID_VISUAL_STYLE, Always},
        {ID_CLOSE_PST_FILE, [](const WindowState& s) { return s.treeHasTopLevelNode; }},
        {ID_SAVE_SNAPSHOTS, [](const WindowState& s) { return s.firstTopLevelNodeHasChild; }},
        {ID_FOLDER_SAVE_ITEM, TreeNode},
        {ID_FOLDER_SAVE_MSG_UNICODE, TreeNode},
        {ID_FOLDER_SAVE_VCARD, TreeNode},
        {ID_FOLDER_SAVE_ATTACHMENT, TreeNode},
        {ID_REFRESH, TreeNode},
        {ID_EXPORT_OUTLOOK_PST, TreeNode},
        {ID_LIVE_EXCHANGE_ARCHIVE, TreeNode},
        {ID_OFFICE365_PUBLIC_FOLDER, TreeNode},
        {ID_SEARCH, TreeNode},
        {ID_TREE_CLOSE_PST, TreeNode},
        {ID_OPEN_ITEM, ItemRow},
        {ID_SAVE_ITEM, ItemRow},
        {ID_ITEM_SAVE_MSG_UNICODE, ItemRow},
        {ID_ITEM_SAVE_VCARD, ItemRow},
        {ID_SAVE_ATTACHMENT, ItemRow},
        {ID_SELECT_ALL_ITEMS, [](const WindowState& s) { return s.itemListHasUnselectedRow; }},
        {ID_ATTACHMENT_OPEN,
         [](const WindowState& s) { return s.attachmentTabActive && s.attachmentRowSelected; }},
        {ID_ATTACHMENT_SAVE,
         [](const WindowState& s) { return s.attachmentTabActive && s.attachmentRowSelected; }},
        {ID_ATTACHMENT_SELECT_ALL,
         [](const WindowState& s) { return s.attachmentTabActive && s.attachmentListHasUnselectedRow; }},
    };
    // Eight yes-or-no facts give 2 to the power 8, or 256, states. A ninth fact would need 512.
    for (unsigned bits = 0; bits < 256; ++bits) {
        // The bits fill the members by position: bits = 5 sets the first and the third. Since all
        // combinations are visited and the rules read members by name, reordering the members
        // would not reduce what is covered.
        const WindowState state{(bits & 1) != 0,  (bits & 2) != 0,  (bits & 4) != 0,  (bits & 8) != 0,
                                (bits & 16) != 0, (bits & 32) != 0, (bits & 64) != 0, (bits & 128) != 0};
        // The state number in the failure text gives back the exact combination of facts.
        for (const RuleCase& rule : cases)
            EXPECT_EQ(IsCommandEnabled(rule.id, state), rule.needs(state)) << rule.id << " state " << bits;
    }
}

// Checks that the folder and item save commands map to the same formats in the same order.
TEST(CommandTable, SaveCommandsOpenWithTheirFormat) {
    // The position in this array is the command's offset from the first id of its group.
    const int dropDownOrder[] = {SAVE_FORMAT_MSG_UNICODE, SAVE_FORMAT_MSG,  SAVE_FORMAT_EML,
                                 SAVE_FORMAT_HTML,        SAVE_FORMAT_RTF,  SAVE_FORMAT_CAL,
                                 SAVE_FORMAT_VCAL,        SAVE_FORMAT_VCARD};
    // The ids are reached by adding i, so both groups must stay consecutive and in this order.
    // With i = 2, both the folder and the item command must give SAVE_FORMAT_EML. The bound 8 is
    // the length of the array.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(FolderSaveFormat(ID_FOLDER_SAVE_MSG_UNICODE + i), dropDownOrder[i]) << i;
        EXPECT_EQ(ItemSaveFormat(ID_ITEM_SAVE_MSG_UNICODE + i), dropDownOrder[i]) << i;
    }
    // The general save commands lie outside the loop's groups and start with Unicode MSG.
    EXPECT_EQ(FolderSaveFormat(ID_FOLDER_SAVE_ITEM), SAVE_FORMAT_MSG_UNICODE);
    EXPECT_EQ(ItemSaveFormat(ID_SAVE_ITEM), SAVE_FORMAT_MSG_UNICODE);
    // An id that is no save command falls back to the same format instead of failing.
    EXPECT_EQ(ItemSaveFormat(0), SAVE_FORMAT_MSG_UNICODE);
}

}  // namespace
