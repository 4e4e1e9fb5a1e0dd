// The mail-store library's exports, called by name by the main program: a session on a temporary
// mail store, messages re-created in it from filled message records, the last error as text,
// and the factory of the mail objects registered as "Redemption.RDOSession".
#pragma once

#include <string>

#include "platform/Dispatch.h"

class CMessageInfo;

#if defined(QUINTARO_MAIL_BUILD)
#define QUINTARO_MAIL_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define QUINTARO_MAIL_EXPORT extern "C"
#endif

// The name of the mail objects' session class.
inline constexpr wchar_t kMailSessionProgId[] = L"Redemption.RDOSession";
// The factory export (a platform::DispatchFactory).
inline constexpr char kMailObjectFactoryExport[] = "QuintaroCreateMailObject";

// Opens the session on the temporary store at the path (a store in memory named after the file).
// True when it is open; a session open already stays and counts.
QUINTARO_MAIL_EXPORT bool OpenPSTSession(std::wstring storePath);
// Closes the session; nothing happens when none is open.
QUINTARO_MAIL_EXPORT void ClosePSTSession();
// Writes the last error text into the caller's string.
QUINTARO_MAIL_EXPORT void GetPSTError(std::wstring* errorText);
// Builds a message in the temporary store from the filled record and attaches it to the driver.
// A record that says a value or an attachment's data could not be read whole gives no message:
// false, with that reason in the error text. The third argument is not used.
QUINTARO_MAIL_EXPORT bool CreateMailInPST(platform::DispatchDriver* driver, CMessageInfo* record, int unused);
// Saves the driver's message as an MHT file at the path.
QUINTARO_MAIL_EXPORT bool SaveRDOMailInMHTFormate(platform::DispatchDriver* driver, std::wstring path);
// Makes a new object of a registered name (the session class); null for any other name.
QUINTARO_MAIL_EXPORT platform::DispatchPtr QuintaroCreateMailObject(const wchar_t* progId);

// The exports' types, for callers that bind them by name.
using PFN_OpenPSTSession = decltype(&OpenPSTSession);
using PFN_ClosePSTSession = decltype(&ClosePSTSession);
using PFN_GetPSTError = decltype(&GetPSTError);
using PFN_CreateMailInPST = decltype(&CreateMailInPST);
using PFN_SaveRDOMailInMHTFormate = decltype(&SaveRDOMailInMHTFormate);
