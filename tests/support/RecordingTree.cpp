#include "tests/support/RecordingTree.h"

#include <algorithm>

namespace testsupport {

RecordingTree::RecordingTree(InsertHook onInsert)
    : RecordingTree(std::make_shared<platform::WorkerMessageThread>(), std::move(onInsert)) {}

RecordingTree::RecordingTree(std::shared_ptr<platform::MessageThread> thread, InsertHook onInsert)
    : m_thread(std::move(thread)), m_onInsert(std::move(onInsert)) {
    m_handle = platform::CreateWindowHandle(m_thread, [this](platform::MessageId m, platform::WParam w,
                                                             platform::LParam l) { return Handle(m, w, l); });
}

RecordingTree::~RecordingTree() {
    platform::DestroyWindowHandle(m_handle);
    m_thread.reset();
}

std::uint64_t RecordingTree::Insert(std::uint64_t parent, const std::wstring& text, int image,
                                    int selectedImage) {
    if (parent > m_items.size()) return 0;
    Item item;
    item.id = m_items.size() + 1;
    item.parent = parent;
    item.text = text;
    item.image = image;
    item.selectedImage = selectedImage;
    m_items.push_back(item);
    auto& siblings = parent == 0 ? m_roots : m_items[parent - 1].children;
    const auto pos =
        std::upper_bound(siblings.begin(), siblings.end(), item.id, [this](std::uint64_t a, std::uint64_t b) {
            return platform::CompareTreeTexts(m_items[a - 1].text, m_items[b - 1].text) < 0;
        });
    siblings.insert(pos, item.id);
    return item.id;
}

platform::LResult RecordingTree::Handle(platform::MessageId message, platform::WParam wparam,
                                        platform::LParam lparam) {
    std::lock_guard guard(m_lock);
    auto known = [this](platform::WParam id) { return id >= 1 && id <= m_items.size(); };
    switch (message) {
        case platform::kTreeInsertSortedMessage: {
            const auto* request = reinterpret_cast<const platform::TreeInsertRequest*>(lparam);
            if (request == nullptr || request->text == nullptr) return 0;
            const std::uint64_t id = Insert(static_cast<std::uint64_t>(request->parent), request->text,
                                            request->image, request->selectedImage);
            if (m_onInsert) m_onInsert(m_items.size());
            return static_cast<platform::LResult>(id);
        }
        case platform::kTreeSetItemDataMessage:
            if (known(wparam)) m_items[wparam - 1].data = lparam;
            return known(wparam) ? 1 : 0;
        case platform::kTreeSetBoldMessage:
            if (known(wparam)) m_items[wparam - 1].bold = lparam != 0;
            return known(wparam) ? 1 : 0;
        case platform::kTreeGetParentMessage:
            return known(wparam) ? static_cast<platform::LResult>(m_items[wparam - 1].parent) : 0;
        case platform::kTreeExpandMessage:
            if (known(wparam)) m_items[wparam - 1].expanded = true;
            return known(wparam) ? 1 : 0;
        default:
            return 0;
    }
}

platform::TreeItemHandle RecordingTree::AddRoot(const std::wstring& text) {
    std::lock_guard guard(m_lock);
    return static_cast<platform::TreeItemHandle>(Insert(0, text, 0, 0));
}

RecordingTree::Item RecordingTree::Get(platform::TreeItemHandle item) const {
    std::lock_guard guard(m_lock);
    const auto id = static_cast<std::uint64_t>(item);
    return (id >= 1 && id <= m_items.size()) ? m_items[id - 1] : Item{};
}

std::vector<RecordingTree::Item> RecordingTree::Children(platform::TreeItemHandle item) const {
    std::lock_guard guard(m_lock);
    const auto id = static_cast<std::uint64_t>(item);
    std::vector<Item> out;
    if (id < 1 || id > m_items.size()) return out;
    for (auto child : m_items[id - 1].children) out.push_back(m_items[child - 1]);
    return out;
}

platform::TreeItemHandle RecordingTree::Find(platform::TreeItemHandle parent,
                                             const std::wstring& text) const {
    for (const auto& child : Children(parent)) {
        if (child.text == text) return static_cast<platform::TreeItemHandle>(child.id);
    }
    return platform::TreeItemHandle::Null;
}

void RecordingTree::OutlineOf(std::uint64_t id, int depth, std::wstring& out) const {
    for (auto child : m_items[id - 1].children) {
        out += std::wstring(static_cast<std::size_t>(depth) * 2, L' ') + m_items[child - 1].text + L"\n";
        OutlineOf(child, depth + 1, out);
    }
}

std::wstring RecordingTree::Outline(platform::TreeItemHandle item) const {
    std::lock_guard guard(m_lock);
    const auto id = static_cast<std::uint64_t>(item);
    std::wstring out;
    if (id >= 1 && id <= m_items.size()) OutlineOf(id, 0, out);
    return out;
}

std::size_t RecordingTree::Count() const {
    std::lock_guard guard(m_lock);
    return m_items.size();
}

}  // namespace testsupport
