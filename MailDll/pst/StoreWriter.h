// A store file being filled: a new one made empty and then added to, or one that exists (made by
// this writer or by the mail client) added to in place. Folders are found and made by name under
// the top of the personal folders; messages are added to folders. What is added becomes part of
// the file at each commit; a store cut off between commits reads as the last commit left it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MailDll/message/MailMessage.h"
#include "MailDll/pst/EmptyStore.h"

namespace pst {

struct StoreFolder {
    std::uint32_t nid = 0;
    std::wstring name;
    std::wstring containerClass;
};

// Asks for the password of a store protected by one; none when the user gave none (Cancel).
using PasswordPrompt = std::function<std::optional<std::wstring>()>;

class StoreWriter {
public:
    virtual ~StoreWriter() = default;

    // A new store at the path, which must not exist yet; null with a text when it can't be made.
    static std::unique_ptr<StoreWriter> Create(const std::wstring& path, const EmptyStoreOptions& options,
                                               std::string& errorText);
    // The store at the path opened to be added to; null with a text when it can't be opened or is
    // not a store this writer can add to. A store protected by a password is opened only when the
    // prompt gives its password; without a prompt it is not opened.
    static std::unique_ptr<StoreWriter> Open(const std::wstring& path, std::string& errorText,
                                             const PasswordPrompt& askPassword = {});

    // The store's display name.
    virtual std::wstring DisplayName() const = 0;
    // The top of the personal folders.
    virtual std::uint32_t RootFolder() const = 0;
    // The folders directly below a folder, in the order its hierarchy table lists them. Throws
    // std::runtime_error for an unknown folder or one that can't be read.
    virtual std::vector<StoreFolder> Subfolders(std::uint32_t folder) = 0;
    // A new folder below the parent; its node id. Throws std::runtime_error with a text when it
    // can't be added.
    virtual std::uint32_t AddFolder(std::uint32_t parent, const std::wstring& name,
                                    const std::wstring& containerClass) = 0;
    // The message as a new message of the folder; false with a text when it can't be added.
    virtual bool AddMessage(std::uint32_t folder, const mail::MailMessage& message,
                            std::string& errorText) = 0;
    // Bytes the file takes with everything added so far.
    virtual std::uint64_t FileSize() const = 0;
    // Makes everything added so far part of the file; false with a text when it can't.
    virtual bool Commit(std::string& errorText) = 0;
    // Commits and lets go of the file; false with a text when the commit fails.
    virtual bool Close(std::string& errorText) = 0;
};

}  // namespace pst
