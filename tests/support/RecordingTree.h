// An in-memory tree control on its own thread (or on a message thread the caller gives it) that
// answers the tree messages the library sends (platform/TreeControl.h), for tests of the folder
// tree fill.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TreeControl.h"
#include "platform/Window.h"

namespace testsupport {

class RecordingTree {
public:
    struct Item {
        std::uint64_t id = 0;
        std::uint64_t parent = 0;  // 0: a root item
        std::wstring text;
        int image = 0;
        int selectedImage = 0;
        std::int64_t data = 0;
        bool bold = false;
        bool expanded = false;
        std::vector<std::uint64_t> children;  // kept sorted by CompareTreeTexts
    };

    // Called on the tree's thread after each insertion with the number of items so far.
    using InsertHook = std::function<void(std::size_t)>;
    explicit RecordingTree(InsertHook onInsert = {});
    // A tree whose window belongs to the given message thread.
    RecordingTree(std::shared_ptr<platform::MessageThread> thread, InsertHook onInsert = {});
    ~RecordingTree();
    platform::WindowHandle Handle() const { return m_handle; }

    // Adds a root item as a caller would before handing the tree to the library.
    platform::TreeItemHandle AddRoot(const std::wstring& text);
    // A copy of the item; an empty item (id 0) when unknown.
    Item Get(platform::TreeItemHandle item) const;
    std::vector<Item> Children(platform::TreeItemHandle item) const;
    // The child with that text, or a null handle.
    platform::TreeItemHandle Find(platform::TreeItemHandle parent, const std::wstring& text) const;
    // The texts below the item, one line each, indented by depth ("Inbox\n  Sub\n").
    std::wstring Outline(platform::TreeItemHandle item) const;
    std::size_t Count() const;

private:
    platform::LResult Handle(platform::MessageId message, platform::WParam wparam, platform::LParam lparam);
    std::uint64_t Insert(std::uint64_t parent, const std::wstring& text, int image, int selectedImage);
    void OutlineOf(std::uint64_t id, int depth, std::wstring& out) const;

    std::shared_ptr<platform::MessageThread> m_thread;
    platform::WindowHandle m_handle{};
    mutable std::mutex m_lock;
    std::vector<Item> m_items;           // item id n at index n - 1
    std::vector<std::uint64_t> m_roots;  // sorted like children
    InsertHook m_onInsert;
};

}  // namespace testsupport
