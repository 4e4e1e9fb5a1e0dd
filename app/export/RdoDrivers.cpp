#include "app/export/RdoDrivers.h"

#include "shared/MailDispatchIds.h"

namespace {

namespace id = maildispatch;
using platform::InvokeKind;
using platform::Variant;

constexpr auto kGet = InvokeKind::PropertyGet;
constexpr auto kPut = InvokeKind::PropertyPut;
constexpr auto kMethod = InvokeKind::Method;

}  // namespace

std::int32_t CRdoCollectionDriver::GetCount() { return Invoke(id::kCollectionCount, kGet).AsInt(); }

bool CRdoSessionDriver::GetLoggedOn() { return Invoke(id::kSessionLoggedOn, kGet).AsBool(); }
void CRdoSessionDriver::Logon(const Variant& profile, const Variant& password, const Variant& showDialog,
                              const Variant& newSession, const Variant& parentWindow, const Variant& noMail) {
    Invoke(id::kSessionLogon, kMethod, {profile, password, showDialog, newSession, parentWindow, noMail});
}
void CRdoSessionDriver::LogonExchangeMailbox(const std::wstring& mailbox, const std::wstring& server) {
    Invoke(id::kSessionLogonExchangeMailbox, kMethod, {mailbox, server});
}
platform::DispatchPtr CRdoSessionDriver::GetStores() { return Invoke(id::kSessionStores, kGet).AsObject(); }
void CRdoSessionDriver::Logoff() { Invoke(id::kSessionLogoff, kMethod); }
platform::DispatchPtr CRdoSessionDriver::GetMessageFromFile(const std::wstring& path, bool readOnly) {
    return Invoke(id::kSessionMessageFromFile, kMethod, {path, readOnly}).AsObject();
}
platform::DispatchPtr CRdoSessionDriver::GetProfileNames() {
    return Invoke(id::kSessionProfileNames, kGet).AsObject();
}
std::wstring CRdoSessionDriver::GetOutlookVersion() {
    return Invoke(id::kSessionOutlookVersion, kGet).AsText();
}
platform::DispatchPtr CRdoSessionDriver::LogonPstStore(const std::wstring& path, const Variant& format,
                                                       const Variant& displayName, const Variant& password,
                                                       const Variant& encryption) {
    return Invoke(id::kSessionLogonPstStore, kMethod, {path, format, displayName, password, encryption})
        .AsObject();
}
void CRdoSessionDriver::SetOption29(bool value) { Invoke(id::kSessionOption29, kPut, {value}); }
void CRdoSessionDriver::SetParentWindow(const Variant& window) {
    Invoke(id::kSessionParentWindow, kPut, {window});
}
void CRdoSessionDriver::SetOption2D(bool value) { Invoke(id::kSessionOption2D, kPut, {value}); }
platform::DispatchPtr CRdoSessionDriver::GetFolderFor(const Variant& object, std::int32_t first,
                                                      std::int32_t second) {
    return Invoke(id::kSessionFolderFor, kMethod, {object, first, second}).AsObject();
}
void CRdoSessionDriver::SetOption30(bool value) { Invoke(id::kSessionOption30, kPut, {value}); }
void CRdoSessionDriver::LogonHostedExchangeMailbox(const std::wstring& first, const std::wstring& second,
                                                   const std::wstring& third) {
    Invoke(id::kSessionLogonHostedExchangeMailbox, kMethod, {first, second, third});
}
void CRdoSessionDriver::LogonHostedExchangeMailbox(const std::wstring& first, const std::wstring& second,
                                                   const std::wstring& third, const std::wstring& server) {
    Invoke(id::kSessionLogonHostedExchangeMailbox, kMethod, {first, second, third, server});
}
void CRdoSessionDriver::SetOption44(bool value) { Invoke(id::kSessionOption44, kPut, {value}); }
void CRdoSessionDriver::SetCaFile(const std::wstring& path) { Invoke(id::kSessionCaFile, kPut, {path}); }
void CRdoSessionDriver::SetCloudSettings(const CloudSignInSettings& settings) {
    const std::pair<std::uint32_t, const std::wstring*> puts[] = {
        {id::kSessionCloudClientId, &settings.clientId},
        {id::kSessionCloudTenant, &settings.tenant},
        {id::kSessionCloudAuthority, &settings.authority},
        {id::kSessionCloudGraphUrl, &settings.graphUrl},
        {id::kSessionCloudEwsUrl, &settings.ewsUrl}};
    for (const auto& [operation, value] : puts)
        if (!value->empty()) Invoke(operation, kPut, {*value});
}
void CRdoSessionDriver::SetCloudSignIn(bool on) { Invoke(id::kSessionCloudSignIn, kPut, {on}); }
std::wstring CRdoSessionDriver::GetSignInPrompt() { return Invoke(id::kSessionSignInPrompt, kGet).AsText(); }
void CRdoSessionDriver::CancelSignIn() { Invoke(id::kSessionCancelSignIn, kMethod); }
platform::DispatchPtr CRdoSessionDriver::GetFolder11(const Variant& first, const Variant& second,
                                                     const Variant& third) {
    return Invoke(id::kStoreFolder11, kMethod, {first, second, third}).AsObject();
}

platform::DispatchPtr CRdoItemsDriver::GetTable() { return Invoke(id::kSessionTable, kGet).AsObject(); }
platform::DispatchPtr CRdoItemsDriver::Add(const Variant& messageClass) {
    return Invoke(id::kItemsAdd, kMethod, {messageClass}).AsObject();
}

std::int32_t CRdoStoresDriver::GetCount() { return Invoke(id::kStoresCount, kGet).AsInt(); }
platform::DispatchPtr CRdoStoresDriver::GetItem(const Variant& index, const Variant& flags) {
    return Invoke(id::kStoresItem, kMethod, {index, flags}).AsObject();
}
platform::DispatchPtr CRdoStoresDriver::GetDefaultStore() {
    return Invoke(id::kStoresDefaultStore, kGet).AsObject();
}

std::int32_t CRdoStoreDriver::GetStoreKind() { return Invoke(id::kStoreKind, kGet).AsInt(); }
platform::DispatchPtr CRdoStoreDriver::GetRootFolder68() {
    return Invoke(id::kStoreRootFolder68, kGet).AsObject();
}
platform::DispatchPtr CRdoStoreDriver::GetRootFolder67() {
    return Invoke(id::kStoreRootFolder67, kGet).AsObject();
}
void CRdoStoreDriver::Invoke60040001() { Invoke(id::kStoreInvoke60040001, kMethod); }
std::wstring CRdoStoreDriver::GetName() { return Invoke(id::kStoreName, kGet).AsText(); }

platform::DispatchPtr CRdoFoldersDriver::Add(const std::wstring& name, const Variant& containerClass) {
    return Invoke(id::kFoldersAdd, kMethod, {name, containerClass}).AsObject();
}
platform::DispatchPtr CRdoFoldersDriver::GetFirst() { return Invoke(id::kFoldersFirst, kMethod).AsObject(); }
platform::DispatchPtr CRdoFoldersDriver::GetNext() { return Invoke(id::kFoldersNext, kMethod).AsObject(); }
platform::DispatchPtr CRdoFoldersDriver::GetItem(const Variant& index) {
    return Invoke(id::kFoldersItem, kMethod, {index}).AsObject();
}

std::wstring CRdoFolderDriver::GetDefaultName() { return Invoke(id::kFolderDefaultName, kGet).AsText(); }
platform::DispatchPtr CRdoFolderDriver::GetItems() { return Invoke(id::kFolderItems, kGet).AsObject(); }
platform::DispatchPtr CRdoFolderDriver::GetFolders() { return Invoke(id::kFolderFolders, kGet).AsObject(); }
platform::DispatchPtr CRdoFolderDriver::GetSession() { return Invoke(id::kFolderSession, kGet).AsObject(); }

void CRdoMailDriver::CopyTo(const Variant& target) { Invoke(id::kMessageCopyTo, kMethod, {target}); }
void CRdoMailDriver::Save() { Invoke(id::kMessageSave, kMethod); }
void CRdoMailDriver::Import(const std::wstring& path, const Variant& saveAsType) {
    Invoke(id::kMessageImport, kMethod, {path, saveAsType});
}
void CRdoMailDriver::SaveAs(const std::wstring& path, const Variant& saveAsType) {
    Invoke(id::kMessageSaveAs, kMethod, {path, saveAsType});
}

std::int32_t CRdoProfileNamesDriver::GetCount() { return Invoke(id::kProfileNamesCount, kGet).AsInt(); }
std::wstring CRdoProfileNamesDriver::GetItem(std::int32_t index) {
    return Invoke(id::kProfileNamesItem, kMethod, {index}).AsText();
}
std::wstring CRdoProfileNamesDriver::GetDefaultProfileName() {
    return Invoke(id::kProfileNamesDefault, kGet).AsText();
}
