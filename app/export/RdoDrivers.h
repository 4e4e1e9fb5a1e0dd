// The drivers of the mail objects: each method runs one numbered operation of the object the
// driver holds, with the arguments in order, and hands back its result (an object as a new
// reference for the caller to wrap in a driver). The classes only name the methods: any driver
// can hold any object, and a method works on every object that answers its number. A failed
// operation throws platform::DispatchException.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Dispatch.h"

class CRdoCollectionDriver : public platform::DispatchDriver {
public:
    using DispatchDriver::DispatchDriver;
    std::int32_t GetCount();
};

// What the Office 365 sign-in needs besides the user: the application id registered with the
// sign-in service, the tenant, and the service addresses (empty ones keep their defaults).
struct CloudSignInSettings {
    std::wstring clientId;
    std::wstring tenant;
    std::wstring authority;
    std::wstring graphUrl;
    std::wstring ewsUrl;
};

class CRdoSessionDriver : public platform::DispatchDriver {
public:
    using DispatchDriver::DispatchDriver;
    bool GetLoggedOn();
    void Logon(const platform::Variant& profile, const platform::Variant& password,
               const platform::Variant& showDialog, const platform::Variant& newSession,
               const platform::Variant& parentWindow, const platform::Variant& noMail);
    void LogonExchangeMailbox(const std::wstring& mailbox, const std::wstring& server);
    platform::DispatchPtr GetStores();
    void Logoff();
    platform::DispatchPtr GetMessageFromFile(const std::wstring& path, bool readOnly);
    platform::DispatchPtr GetProfileNames();
    std::wstring GetOutlookVersion();
    platform::DispatchPtr LogonPstStore(const std::wstring& path, const platform::Variant& format,
                                        const platform::Variant& displayName,
                                        const platform::Variant& password,
                                        const platform::Variant& encryption);
    void SetOption29(bool value);
    void SetParentWindow(const platform::Variant& window);
    void SetOption2D(bool value);
    platform::DispatchPtr GetFolderFor(const platform::Variant& object, std::int32_t first,
                                       std::int32_t second);
    void SetOption30(bool value);
    void LogonHostedExchangeMailbox(const std::wstring& first, const std::wstring& second,
                                    const std::wstring& third);
    // The same log-on at the named exchange server (a fourth argument).
    void LogonHostedExchangeMailbox(const std::wstring& first, const std::wstring& second,
                                    const std::wstring& third, const std::wstring& server);
    void SetOption44(bool value);
    // A CA file the session trusts besides the system's certificates.
    void SetCaFile(const std::wstring& path);
    // The Office 365 sign-in's application id, tenant and service addresses (empty: the default).
    void SetCloudSettings(const CloudSignInSettings& settings);
    // Hosted log-ons without a server sign in to Office 365, by device code when no saved sign-in
    // serves.
    void SetCloudSignIn(bool on);
    // "code\naddress\nseconds" while the sign-in waits for the user; else empty. May be asked
    // from another thread than the log-on's, as may the cancel.
    std::wstring GetSignInPrompt();
    void CancelSignIn();
    // On a store: the archive look-up.
    platform::DispatchPtr GetFolder11(const platform::Variant& first, const platform::Variant& second,
                                      const platform::Variant& third);
};

class CRdoItemsDriver : public platform::DispatchDriver {
public:
    using DispatchDriver::DispatchDriver;
    // On the session: the object the public-folder and archive look-ups are given.
    platform::DispatchPtr GetTable();
    platform::DispatchPtr Add(const platform::Variant& messageClass);
};

class CRdoStoresDriver : public platform::DispatchDriver {
public:
    using DispatchDriver::DispatchDriver;
    std::int32_t GetCount();
    platform::DispatchPtr GetItem(const platform::Variant& index, const platform::Variant& flags);
    platform::DispatchPtr GetDefaultStore();
};

class CRdoStoreDriver : public platform::DispatchDriver {
public:
    using DispatchDriver::DispatchDriver;
    std::int32_t GetStoreKind();
    platform::DispatchPtr GetRootFolder68();
    platform::DispatchPtr GetRootFolder67();
    void Invoke60040001();
    std::wstring GetName();
};

class CRdoFoldersDriver : public platform::DispatchDriver {
public:
    using DispatchDriver::DispatchDriver;
    platform::DispatchPtr Add(const std::wstring& name, const platform::Variant& containerClass);
    platform::DispatchPtr GetFirst();
    // The next folder; null at the end of the list.
    platform::DispatchPtr GetNext();
    platform::DispatchPtr GetItem(const platform::Variant& index);
};

class CRdoFolderDriver : public platform::DispatchDriver {
public:
    using DispatchDriver::DispatchDriver;
    std::wstring GetDefaultName();
    platform::DispatchPtr GetItems();
    platform::DispatchPtr GetFolders();
    platform::DispatchPtr GetSession();
};

class CRdoMailDriver : public platform::DispatchDriver {
public:
    using DispatchDriver::DispatchDriver;
    void CopyTo(const platform::Variant& target);
    void Save();
    void Import(const std::wstring& path, const platform::Variant& saveAsType);
    void SaveAs(const std::wstring& path, const platform::Variant& saveAsType);
};

class CRdoProfileNamesDriver : public platform::DispatchDriver {
public:
    using DispatchDriver::DispatchDriver;
    std::int32_t GetCount();
    std::wstring GetItem(std::int32_t index);
    std::wstring GetDefaultProfileName();
};
