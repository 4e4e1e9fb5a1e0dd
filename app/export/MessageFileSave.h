// Saving one listed message as a file of a chosen format: the message is read again from the
// parser library by its row's ids, its attachments are copied out so that they can be attached
// again (every attachment for message files, only pictures for the other formats), it is
// re-created as a message object of the mail-store library, and that object writes itself.
//
// Two steps, so that the caller can choose the folder (which may depend on the message's date)
// between them: Recreate, then SaveAs. Runs on any one thread at a time; no window code.
#pragma once

#include <string>

#include "app/export/RdoDrivers.h"
#include "app/model/ItemRowIds.h"
#include "shared/CMessageInfo.h"

class CMailStoreLibrary;
class CParserLibrary;
class CRunOutputBudget;

class CMessageFileSave {
public:
    // Neither binder nor the budget is owned; a null mail-store binder re-creates nothing. With a
    // budget (the run's allowance of what it may read from the store), nothing is read once it is
    // taken, and what the message reads is taken from it.
    CMessageFileSave(CParserLibrary& parser, CMailStoreLibrary* mailStore,
                     CRunOutputBudget* budget = nullptr);
    // Releases the record and the message object when a step was left out.
    ~CMessageFileSave();
    CMessageFileSave(const CMessageFileSave&) = delete;
    CMessageFileSave& operator=(const CMessageFileSave&) = delete;

    // Reads the message with its named properties, saves its attachments (whole, embedded
    // messages included, for the extensions ".msg" and ".eml"; otherwise pictures only) and
    // re-creates it. False, with the record released and ErrorText saying why, when no message
    // object came back (the run's allowance was taken, or a value or an attachment could not be
    // read whole).
    bool Recreate(const ItemRowIds& ids, const std::wstring& extension);
    // Why Recreate failed; empty when it did not, or no reason was given.
    const std::wstring& ErrorText() const { return m_errorText; }
    // The message's date in the strftime format; "Unknown Date" when it has none. Valid between
    // Recreate and SaveAs.
    std::wstring DateText(const std::wstring& format) const;
    // Releases the record, then has the message object write itself to a new file in the folder
    // (an absolute path) named after the name (cleaned and shortened, "Unknown" when empty, a number
    // added when taken) with the extension, as the save-as type; the object is released. True when a file
    // with content is there afterwards; a save that throws or writes nothing is false.
    bool SaveAs(const std::wstring& folder, const std::wstring& name, const std::wstring& extension,
                int saveAsType);
    // The re-created message object (empty before Recreate or after a failed one), for callers
    // that import it into a store rather than saving it as a file.
    CRdoMailDriver& Message() { return m_message; }
    // The path SaveAs chose (empty before, or when no name could be made).
    const std::wstring& Path() const { return m_path; }

private:
    void SaveAttachments(const std::wstring& extension);
    void ReleaseRecord();

    CParserLibrary& m_parser;
    CMailStoreLibrary* m_mailStore;
    CRunOutputBudget* m_budget;
    CMessageInfo m_record;
    std::wstring m_errorText;
    CRdoMailDriver m_message;
    std::wstring m_path;
};
