// A folder, the list of its sub-folders (with its own place for walking it first to last) and
// the list of its items. A PST or live folder's sub-folder list is the file's or the server's; its
// items are not held.
#include "MailDll/objects/MailObjects.h"
#include "shared/MailDispatchIds.h"

namespace mailobj {

namespace {

using platform::DispatchException;
using platform::InvokeKind;
using platform::Variant;
namespace id = maildispatch;

const wchar_t kDefaultContainerClass[] = L"IPF.Note";
const wchar_t kDefaultMessageClass[] = L"IPM.Note";

class FoldersObject final : public platform::Dispatch {
public:
    FoldersObject(Session session, std::shared_ptr<FolderState> parent)
        : m_session(std::move(session)), m_parent(std::move(parent)) {}

    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        std::shared_ptr<FolderState> folder;
        {
            std::lock_guard guard(m_session->lock);
            auto& folders = m_parent->folders;
            if (operation == id::kCollectionCount && kind == InvokeKind::PropertyGet)
                return static_cast<std::int32_t>(folders.size());
            if (kind != InvokeKind::Method) ThrowUnknownOperation();
            switch (operation) {
                case id::kFoldersAdd: {
                    const std::wstring& name = Argument(arguments, 0).AsText();
                    if (name.empty()) throw DispatchException(L"A folder needs a name.");
                    for (const auto& existing : folders) {
                        if (existing->name == name)
                            throw DispatchException(L"A folder with this name exists already.");
                    }
                    folder = std::make_shared<FolderState>();
                    folder->name = name;
                    const Variant& containerClass = arguments.size() > 1 ? arguments[1] : Variant();
                    folder->containerClass =
                        containerClass.IsEmpty() ? kDefaultContainerClass : containerClass.AsText();
                    folders.push_back(folder);
                    break;
                }
                case id::kFoldersFirst:
                    m_next = 0;
                    [[fallthrough]];
                case id::kFoldersNext:
                    if (m_next >= folders.size()) return {};
                    folder = folders[m_next++];
                    break;
                case id::kFoldersItem: {
                    const std::int32_t index = Argument(arguments, 0).AsInt();
                    if (index < 1 || static_cast<std::size_t>(index) > folders.size())
                        throw DispatchException(L"There is no folder with this number.");
                    folder = folders[static_cast<std::size_t>(index) - 1];
                    break;
                }
                default:
                    ThrowUnknownOperation();
            }
        }
        return NewFolderObject(m_session, std::move(folder));
    }

private:
    Session m_session;
    std::shared_ptr<FolderState> m_parent;
    std::size_t m_next = 0;
};

class FolderObject final : public platform::Dispatch {
public:
    FolderObject(Session session, std::shared_ptr<FolderState> folder)
        : m_session(std::move(session)), m_folder(std::move(folder)) {}

    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant>) override {
        if (kind == InvokeKind::PropertyGet) {
            switch (operation) {
                case id::kFolderDefaultName: {
                    std::lock_guard guard(m_session->lock);
                    return m_folder->name;
                }
                case id::kFolderItems:
                    return NewItemsObject(m_session, m_folder);
                case id::kFolderFolders:
                    return NewFoldersObject(m_session, m_folder);
                case id::kFolderSession:
                    return NewSessionObject(m_session);
                default:
                    ThrowUnknownOperation();
            }
        }
        if (operation == id::kMessageSave && kind == InvokeKind::Method) return {};  // folders live in memory
        ThrowUnknownOperation();
    }

    const std::shared_ptr<FolderState>& Folder() const { return m_folder; }

private:
    Session m_session;
    std::shared_ptr<FolderState> m_folder;
};

class ItemsObject final : public platform::Dispatch {
public:
    ItemsObject(Session session, std::shared_ptr<FolderState> folder)
        : m_session(std::move(session)), m_folder(std::move(folder)) {}

    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        if (operation == id::kCollectionCount && kind == InvokeKind::PropertyGet) {
            if (m_folder->pst) throw DispatchException(L"The items of a PST folder are not counted.");
            if (m_folder->live) throw DispatchException(L"The items of a live folder are not counted.");
            std::lock_guard guard(m_session->lock);
            return static_cast<std::int32_t>(m_folder->items.size());
        }
        if (operation == id::kItemsAdd && kind == InvokeKind::Method) {
            const Variant& messageClass = arguments.empty() ? Variant() : arguments[0];
            std::wstring text = messageClass.IsEmpty() ? std::wstring() : messageClass.AsText();
            auto message = std::make_shared<mail::MailMessage>();
            message->properties.SetUnicode(mail::pid::kMessageClass,
                                           text.empty() ? kDefaultMessageClass : text);
            return NewMessageObject(m_session, m_folder, std::move(message), false);
        }
        ThrowUnknownOperation();
    }

private:
    Session m_session;
    std::shared_ptr<FolderState> m_folder;
};

}  // namespace

platform::DispatchPtr NewFoldersObject(Session session, std::shared_ptr<FolderState> parent) {
    if (parent->pst) return NewPstFoldersObject(std::move(session), std::move(parent));
    if (parent->live) return NewLiveFoldersObject(std::move(session), std::move(parent));
    return std::make_shared<FoldersObject>(std::move(session), std::move(parent));
}

platform::DispatchPtr NewFolderObject(Session session, std::shared_ptr<FolderState> folder) {
    return std::make_shared<FolderObject>(std::move(session), std::move(folder));
}

platform::DispatchPtr NewItemsObject(Session session, std::shared_ptr<FolderState> folder) {
    return std::make_shared<ItemsObject>(std::move(session), std::move(folder));
}

std::shared_ptr<FolderState> FolderOf(const platform::DispatchPtr& object) {
    const auto* folder = dynamic_cast<const FolderObject*>(object.get());
    return folder != nullptr ? folder->Folder() : nullptr;
}

}  // namespace mailobj
