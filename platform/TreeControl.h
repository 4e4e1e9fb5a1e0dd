// The tree-control operations that the parser library drives on the caller's tree: insert an
// item sorted under a parent with text, image and selected image; set its item data; set its
// bold state; get its parent; expand it. Each is a message sent to the tree's window handle, so
// it runs on the control's own thread and returns its answer synchronously. A null or dead
// handle does nothing and answers 0 (a null item).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Window.h"

namespace platform {

enum class TreeItemHandle : std::uint64_t { Null = 0 };

// The request that kTreeInsertSortedMessage carries by pointer in its lparam.
struct TreeInsertRequest {
    TreeItemHandle parent;
    const wchar_t* text;
    int image;
    int selectedImage;
};

inline constexpr MessageId kTreeInsertSortedMessage = 0x1132;  // lparam: TreeInsertRequest*; answers the item
inline constexpr MessageId kTreeSetItemDataMessage = 0x113F;   // wparam: item; lparam: data
inline constexpr MessageId kTreeSetBoldMessage = 0x1140;       // wparam: item; lparam: 1 bold, 0 normal
inline constexpr MessageId kTreeGetParentMessage = 0x110A;     // wparam: item; answers its parent
inline constexpr MessageId kTreeExpandMessage = 0x1102;        // wparam: item

// The order of sibling items: texts compared without regard to case, the same in every locale.
// Negative, zero or positive like a three-way comparison.
int CompareTreeTexts(std::wstring_view a, std::wstring_view b);

inline TreeItemHandle TreeInsertSorted(WindowHandle tree, TreeItemHandle parent, const std::wstring& text,
                                       int image, int selectedImage) {
    TreeInsertRequest request{parent, text.c_str(), image, selectedImage};
    return static_cast<TreeItemHandle>(
        SendWindowMessage(tree, kTreeInsertSortedMessage, 0, reinterpret_cast<LParam>(&request)));
}

inline void TreeSetItemData(WindowHandle tree, TreeItemHandle item, std::int64_t data) {
    SendWindowMessage(tree, kTreeSetItemDataMessage, static_cast<WParam>(item), static_cast<LParam>(data));
}

inline void TreeSetBold(WindowHandle tree, TreeItemHandle item, bool bold) {
    SendWindowMessage(tree, kTreeSetBoldMessage, static_cast<WParam>(item), bold ? 1 : 0);
}

inline TreeItemHandle TreeGetParent(WindowHandle tree, TreeItemHandle item) {
    return static_cast<TreeItemHandle>(
        SendWindowMessage(tree, kTreeGetParentMessage, static_cast<WParam>(item), 0));
}

inline void TreeExpand(WindowHandle tree, TreeItemHandle item) {
    SendWindowMessage(tree, kTreeExpandMessage, static_cast<WParam>(item), 0);
}

}  // namespace platform
