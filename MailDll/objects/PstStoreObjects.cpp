// Stores in PST files: the log-on that makes a new file or opens one, the folder lists of a PST
// folder (the file's own sub-folders, and new ones made in it), messages stored in it, and the
// closing of the files when the session logs off. Messages stored in a file are not kept in
// memory. Every use of a file's writer holds the lock of the session that logged on to it.
#include <algorithm>
#include <cwchar>
#include <optional>

#include "MailDll/objects/MailObjects.h"
#include "MailDll/pst/StoreWriter.h"
#include "platform/Files.h"
#include "platform/SecretMemory.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"
#include "shared/PstPasswordRequest.h"

namespace mailobj {

struct PstStore {
    ~PstStore() {
        // A session dropped without logging off still completes its files, as far as it can.
        std::string ignored;
        try {
            if (writer) writer->Close(ignored);
        } catch (...) {
        }
    }
    std::weak_ptr<SessionState> session;  // whose lock guards the writer
    std::unique_ptr<pst::StoreWriter> writer;
    std::wstring path;
};

namespace {

using platform::DispatchException;
using platform::InvokeKind;
using platform::Variant;
namespace id = maildispatch;

// The log-on's formats and encodings.
constexpr std::int32_t kFormatExisting = 1, kFormatUnicode = 2, kFormatAnsi = 3;
constexpr std::int32_t kEncodingPermute = 0, kEncodingNone = 1;

const wchar_t kDefaultDisplayName[] = L"Personal Folders";
const wchar_t kDefaultContainerClass[] = L"IPF.Note";

std::wstring TextOrEmpty(std::span<const Variant> arguments, std::size_t index) {
    return index < arguments.size() && !arguments[index].IsEmpty() ? arguments[index].AsText()
                                                                   : std::wstring();
}

std::wstring Wide(const std::string& text) { return platform::WideFromUtf8(text); }

std::unique_ptr<pst::StoreWriter> CreateStore(const std::wstring& path, std::int32_t format,
                                              const std::wstring& displayName, const std::wstring& password,
                                              std::int32_t encoding) {
    if (encoding != kEncodingPermute && encoding != kEncodingNone)
        throw DispatchException(L"This encoding of a PST file is not supported.");
    if (platform::PathExists(path)) throw DispatchException(L"The file \"" + path + L"\" exists already.");
    pst::EmptyStoreOptions options;
    options.kind = format == kFormatAnsi ? pst::StoreKind::Ansi : pst::StoreKind::Unicode;
    options.encoding = encoding == kEncodingNone ? pst::BlockEncoding::None : pst::BlockEncoding::Permute;
    options.displayName = displayName.empty() ? kDefaultDisplayName : displayName;
    options.password = password;
    std::string error;
    auto writer = pst::StoreWriter::Create(path, options, error);
    if (!writer) throw DispatchException(L"The PST file \"" + path + L"\" can't be made: " + Wide(error));
    return writer;
}

// Asks the window for the password of the PST file at the path (UM_PST_PASSWORD); none when it
// answers Cancel, or is gone or null. The answer's buffer is wiped before this returns.
pst::PasswordPrompt AskWindow(platform::WindowHandle window, const std::wstring& path) {
    return [window, path]() -> std::optional<std::wstring> {
        PstPasswordRequest request;
        request.path = path.c_str();
        const platform::LResult answer = platform::SendWindowMessage(
            window, UM_PST_PASSWORD, 0, reinterpret_cast<platform::LParam>(&request));
        std::optional<std::wstring> password;
        if (answer == 1) password.emplace(request.password, ::wcsnlen(request.password, request.kCapacity));
        platform::WipeMemory(request.password, sizeof request.password);
        return password;
    };
}

// An existing file, opened to be added to; a file protected by a password asks the session's
// parent window for it.
std::unique_ptr<pst::StoreWriter> OpenStore(const std::wstring& path, const Session& session) {
    platform::WindowHandle window;
    {
        std::lock_guard guard(session->lock);
        window = session->parentWindow;
    }
    std::string error;
    auto writer = pst::StoreWriter::Open(path, error, AskWindow(window, path));
    if (!writer) throw DispatchException(Wide(error));
    return writer;
}

// The writer of a PST folder's store; DispatchException once the store is closed.
pst::StoreWriter& WriterOf(const FolderState& folder) {
    if (!folder.pst || !folder.pst->writer) throw DispatchException(L"The PST store is closed.");
    return *folder.pst->writer;
}

std::shared_ptr<FolderState> NewPstFolder(const std::shared_ptr<PstStore>& store,
                                          const pst::StoreFolder& folder) {
    auto state = std::make_shared<FolderState>();
    state->name = folder.name;
    state->containerClass = folder.containerClass;
    state->pst = store;
    state->nid = folder.nid;
    return state;
}

// A PST folder's sub-folders as its file lists them, with its own place for walking them first to
// last; the list is read anew at each call.
class PstFoldersObject final : public platform::Dispatch {
public:
    PstFoldersObject(Session session, std::shared_ptr<FolderState> parent)
        : m_session(std::move(session)), m_parent(std::move(parent)) {}

    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        std::shared_ptr<FolderState> folder;
        {
            std::lock_guard guard(m_session->lock);
            const std::vector<pst::StoreFolder> folders = Subfolders();
            if (operation == id::kCollectionCount && kind == InvokeKind::PropertyGet)
                return static_cast<std::int32_t>(folders.size());
            if (kind != InvokeKind::Method) ThrowUnknownOperation();
            switch (operation) {
                case id::kFoldersAdd:
                    folder = Add(folders, Argument(arguments, 0).AsText(),
                                 arguments.size() > 1 ? arguments[1] : Variant());
                    break;
                case id::kFoldersFirst:
                    m_next = 0;
                    [[fallthrough]];
                case id::kFoldersNext:
                    if (m_next >= folders.size()) return {};
                    folder = NewPstFolder(m_parent->pst, folders[m_next++]);
                    break;
                case id::kFoldersItem: {
                    const std::int32_t index = Argument(arguments, 0).AsInt();
                    if (index < 1 || static_cast<std::size_t>(index) > folders.size())
                        throw DispatchException(L"There is no folder with this number.");
                    folder = NewPstFolder(m_parent->pst, folders[static_cast<std::size_t>(index) - 1]);
                    break;
                }
                default:
                    ThrowUnknownOperation();
            }
        }
        return NewFolderObject(m_session, std::move(folder));
    }

private:
    std::vector<pst::StoreFolder> Subfolders() {
        try {
            return WriterOf(*m_parent).Subfolders(m_parent->nid);
        } catch (const std::runtime_error& error) {
            throw DispatchException(Wide(error.what()));
        }
    }

    std::shared_ptr<FolderState> Add(const std::vector<pst::StoreFolder>& folders, const std::wstring& name,
                                     const Variant& containerClass) {
        if (name.empty()) throw DispatchException(L"A folder needs a name.");
        if (std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return f.name == name; }))
            throw DispatchException(L"A folder with this name exists already.");
        pst::StoreFolder added{0, name,
                               containerClass.IsEmpty() ? kDefaultContainerClass : containerClass.AsText()};
        try {
            added.nid = WriterOf(*m_parent).AddFolder(m_parent->nid, added.name, added.containerClass);
        } catch (const std::runtime_error& error) {
            throw DispatchException(Wide(error.what()));
        }
        return NewPstFolder(m_parent->pst, added);
    }

    Session m_session;
    std::shared_ptr<FolderState> m_parent;
    std::size_t m_next = 0;
};

}  // namespace

std::shared_ptr<StoreState> LogonPstStore(const Session& session, std::span<const Variant> arguments) {
    const std::wstring& path = Argument(arguments, 0).AsText();
    const std::int32_t format = Argument(arguments, 1).AsInt();
    const std::wstring displayName = TextOrEmpty(arguments, 2);
    const std::wstring password = TextOrEmpty(arguments, 3);
    const std::int32_t encoding = arguments.size() > 4 && !arguments[4].IsEmpty() ? arguments[4].AsInt() : 0;
    if (path.empty()) throw DispatchException(L"The PST file has no path.");
    if (format != kFormatExisting && format != kFormatUnicode && format != kFormatAnsi)
        throw DispatchException(L"This format of a PST file is not supported.");
    auto pstStore = std::make_shared<PstStore>();
    pstStore->session = session;
    pstStore->path = path;
    pstStore->writer = format == kFormatExisting ? OpenStore(path, session)
                                                 : CreateStore(path, format, displayName, password, encoding);
    auto store = std::make_shared<StoreState>();
    store->name = pstStore->writer->DisplayName();
    store->root = NewPstFolder(pstStore, {pstStore->writer->RootFolder(), store->name, L""});
    std::lock_guard guard(session->lock);
    session->stores.insert(session->stores.begin(), store);  // the default store
    session->loggedOn = true;
    return store;
}

std::wstring ClosePstStores(SessionState& session) {
    std::wstring failures;
    std::erase_if(session.stores, [&](const std::shared_ptr<StoreState>& store) {
        const auto& pstStore = store->root ? store->root->pst : nullptr;
        if (!pstStore) return false;
        std::string error;
        if (pstStore->writer && !pstStore->writer->Close(error))
            failures += std::wstring(failures.empty() ? L"" : L" ") + L"The PST file \"" + pstStore->path +
                        L"\" could not be completed: " + Wide(error);
        pstStore->writer.reset();
        return true;
    });
    return failures;
}

void AddPstMessage(const FolderState& folder, const mail::MailMessage& message) {
    const auto session = folder.pst ? folder.pst->session.lock() : nullptr;
    if (!session) throw DispatchException(L"The PST store is closed.");
    std::lock_guard guard(session->lock);
    std::string error;
    if (!WriterOf(folder).AddMessage(folder.nid, message, error)) throw DispatchException(Wide(error));
}

platform::DispatchPtr NewPstFoldersObject(Session session, std::shared_ptr<FolderState> parent) {
    return std::make_shared<PstFoldersObject>(std::move(session), std::move(parent));
}

}  // namespace mailobj
