// Making and opening stores to write: a new store is written empty and whole (a temporary file
// put in place by a rename, so the path never holds half a store) and then opened like any other
// store to be added to.
#include "MailDll/pst/StoreWriter.h"

#include <filesystem>

#include "MailDll/pst/FileStoreWriter.h"

namespace pst {

std::unique_ptr<StoreWriter> StoreWriter::Create(const std::wstring& path, const EmptyStoreOptions& options,
                                                 std::string& errorText) {
    std::error_code error;
    if (std::filesystem::symlink_status(std::filesystem::path(path), error).type() !=
        std::filesystem::file_type::not_found) {
        errorText = "The file exists already.";
        return nullptr;
    }
    try {
        if (!WriteEmptyStore(path, options, errorText)) return nullptr;
    } catch (const std::exception& failure) {
        errorText = failure.what();
        return nullptr;
    }
    const PasswordPrompt givenPassword = [&options] { return std::optional<std::wstring>(options.password); };
    auto writer = FileStoreWriter::OpenFile(path, errorText, givenPassword);
    if (!writer) std::filesystem::remove(std::filesystem::path(path), error);
    return writer;
}

std::unique_ptr<StoreWriter> StoreWriter::Open(const std::wstring& path, std::string& errorText,
                                               const PasswordPrompt& askPassword) {
    return FileStoreWriter::OpenFile(path, errorText, askPassword);
}

}  // namespace pst
