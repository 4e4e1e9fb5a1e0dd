// The "List Item Save" dialog: saves the rows selected in the item list (or in the search
// results) as files of one format, each message one file named after its subject, into a target
// folder, optionally below the message's folder path and a folder named after its date. The
// messages are re-created and written on the dialog's worker thread (CMessageFileSave); a row
// that could not be saved is counted and named in the end's message.
#pragma once

#include <string>

#include "app/browse/items/ListSaveDialog.h"
#include "shared/ParserProtocol.h"

class CMailStoreLibrary;

class CDlgListItemSave : public CListSaveDialog {
public:
    // The save formats of the format list, in save-format code order.
    static constexpr const wchar_t* kFormatTexts[] = {L"Msg Unicode", L"Msg",  L"Eml",   L"Rtf",
                                                      L"Cal",         L"VCal", L"VCard", L"HTML"};

    // Re-created messages are made through the mail-store binder (not owned; null saves nothing).
    CDlgListItemSave(CBrowseHost* frame, CMailStoreLibrary* mailStore);
    ~CDlgListItemSave() override;

    // Written by the opener before ShowModal: the format selected at the start.
    int m_saveFormat = SAVE_FORMAT_MSG_UNICODE;

    wxChoice* FormatList() const { return m_formats; }

private:
    void InitOwnControls() override;
    bool PrepareRun() override;
    int SaveRow(const ListSaveRow& row, const std::wstring& folder) override;
    std::wstring FailureText(int failed) const override;
    void EnableOwnControls(bool on) override;

    CMailStoreLibrary* m_mailStore;
    wxChoice* m_formats = nullptr;
    // Taken when a run starts, read by the worker.
    int m_saveAsType = 0;
    std::wstring m_extension;
};
