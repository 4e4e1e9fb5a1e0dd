// The "List Attachment Save" dialog: saves the attachments of the rows selected in the item list
// (or in the search results) as files under a target folder, optionally below the message's
// folder path, a folder named after its date and one named after its subject. The parser library
// writes each attachment (embedded messages as message files) on the dialog's worker thread; the
// dialog counts the files written, and the attachments that were not written are named in the
// end's message.
#pragma once

#include <string>

#include "app/browse/items/ListSaveDialog.h"

class CDlgListAttachmentSave : public CListSaveDialog {
public:
    explicit CDlgListAttachmentSave(CBrowseHost* frame);
    ~CDlgListAttachmentSave() override;

    wxCheckBox* BySubjectName() const { return m_bySubjectName; }
    wxStaticText* SavedText() const { return m_savedText; }
    // Attachment files written in the current (or last) run.
    int SavedCount() const { return m_savedCount; }

private:
    bool PrepareRun() override;
    int SaveRow(const ListSaveRow& row, const std::wstring& folder) override;
    std::wstring FailureText(int failed) const override;
    void EnableOwnControls(bool on) override;
    void OnRunEnded() override;
    void OnAttachmentSaved();
    void ShowSavedCount();

    wxCheckBox* m_bySubjectName = nullptr;
    wxStaticText* m_savedText = nullptr;
    int m_savedCount = 0;
    CRowPacer m_countPacer;
    // Taken when a run starts, read by the worker.
    bool m_folderBySubject = false;
};
