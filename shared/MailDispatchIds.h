// The numbers of the operations that the mail objects answer and the main program's drivers
// call, by object. The same number means different operations on different objects.
#pragma once

#include <cstdint>

namespace maildispatch {

// Any collection (folder lists and item lists).
inline constexpr std::uint32_t kCollectionCount = 0x1;

// Session.
inline constexpr std::uint32_t kSessionLoggedOn = 0x2;
inline constexpr std::uint32_t kSessionLogon = 0x4;
inline constexpr std::uint32_t kSessionLogonExchangeMailbox = 0x5;
inline constexpr std::uint32_t kSessionStores = 0x6;
inline constexpr std::uint32_t kSessionTable = 0xD;
inline constexpr std::uint32_t kSessionLogoff = 0x12;
inline constexpr std::uint32_t kSessionMessageFromFile = 0x14;
inline constexpr std::uint32_t kSessionProfileNames = 0x60020018;
inline constexpr std::uint32_t kSessionOutlookVersion = 0x6002001D;
inline constexpr std::uint32_t kSessionLogonPstStore = 0x6002001F;
inline constexpr std::uint32_t kSessionOption29 = 0x60020029;
inline constexpr std::uint32_t kSessionParentWindow = 0x6002002B;
inline constexpr std::uint32_t kSessionOption2D = 0x6002002D;
inline constexpr std::uint32_t kSessionFolderFor = 0x6002002F;
inline constexpr std::uint32_t kSessionOption30 = 0x60020030;
inline constexpr std::uint32_t kSessionLogonHostedExchangeMailbox = 0x6002003E;
inline constexpr std::uint32_t kSessionOption44 = 0x60020044;
// Put: the path of a CA file trusted besides the system's authorities by later live log-ons.
inline constexpr std::uint32_t kSessionCaFile = 0x60021001;
// Puts: the Office 365 sign-in's application id, tenant, sign-in service, Graph and EWS addresses.
inline constexpr std::uint32_t kSessionCloudClientId = 0x60021002;
inline constexpr std::uint32_t kSessionCloudTenant = 0x60021003;
inline constexpr std::uint32_t kSessionCloudAuthority = 0x60021004;
inline constexpr std::uint32_t kSessionCloudGraphUrl = 0x60021005;
inline constexpr std::uint32_t kSessionCloudEwsUrl = 0x60021006;
// Put: hosted log-ons without a server sign in to Office 365 (by device code when needed).
inline constexpr std::uint32_t kSessionCloudSignIn = 0x60021007;
// Get: "code\naddress\nseconds" while a sign-in waits for the user; else empty.
inline constexpr std::uint32_t kSessionSignInPrompt = 0x60021008;
// Method: stops the sign-in that waits (from another thread than the log-on's).
inline constexpr std::uint32_t kSessionCancelSignIn = 0x60021009;

// Store list.
inline constexpr std::uint32_t kStoresCount = 0x2;
inline constexpr std::uint32_t kStoresItem = 0x3;
inline constexpr std::uint32_t kStoresDefaultStore = 0x4;

// Store.
inline constexpr std::uint32_t kStoreName = 0xA;
inline constexpr std::uint32_t kStoreKind = 0x65;
inline constexpr std::uint32_t kStoreRootFolder67 = 0x67;
inline constexpr std::uint32_t kStoreRootFolder68 = 0x68;
inline constexpr std::uint32_t kStoreInvoke60040001 = 0x60040001;
inline constexpr std::uint32_t kStoreFolder11 = 0x60020011;

// Store kinds (the kStoreKind answer); a PST store is 0.
inline constexpr std::int32_t kStoreKindMailbox = 1;
inline constexpr std::int32_t kStoreKindPublicFolders = 5;
inline constexpr std::int32_t kStoreKindArchive = 6;

// Folder list.
inline constexpr std::uint32_t kFoldersAdd = 0x4;
inline constexpr std::uint32_t kFoldersFirst = 0x5;
inline constexpr std::uint32_t kFoldersNext = 0x7;
inline constexpr std::uint32_t kFoldersItem = 0x9;

// Folder.
inline constexpr std::uint32_t kFolderDefaultName = 0x0;
inline constexpr std::uint32_t kFolderItems = 0x11;
inline constexpr std::uint32_t kFolderFolders = 0x12;
inline constexpr std::uint32_t kFolderSession = 0x3EF;

// Item list.
inline constexpr std::uint32_t kItemsAdd = 0x4;

// Message (and Save on a folder).
inline constexpr std::uint32_t kMessageCopyTo = 0x5;
inline constexpr std::uint32_t kMessageSave = 0x6;
inline constexpr std::uint32_t kMessageImport = 0x47;
inline constexpr std::uint32_t kMessageSaveAs = 0x48;
// Get: the facts shown above the message's body when it is saved as a document, chosen by its
// class (times, place and recurrence of appointments, addresses and numbers of contacts, ...):
// one line per fact, label and value separated by a tab; line breaks inside a value become ", ".
inline constexpr std::uint32_t kMessageHeaderFacts = 0x60021100;

// Profile-name list.
inline constexpr std::uint32_t kProfileNamesCount = 0x60020000;
inline constexpr std::uint32_t kProfileNamesItem = 0x60020002;
inline constexpr std::uint32_t kProfileNamesDefault = 0x60020004;

// Save-as types.
inline constexpr std::int32_t kSaveAsRtf = 1;
inline constexpr std::int32_t kSaveAsMsg = 3;
inline constexpr std::int32_t kSaveAsHtml = 5;
inline constexpr std::int32_t kSaveAsVCard = 6;
inline constexpr std::int32_t kSaveAsVCalendar = 7;
inline constexpr std::int32_t kSaveAsICalendar = 8;
inline constexpr std::int32_t kSaveAsMsgUnicode = 9;
inline constexpr std::int32_t kSaveAsRfc822 = 1024;

}  // namespace maildispatch
