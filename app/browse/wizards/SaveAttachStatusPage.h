// The save-attachments wizard's last page: the attachments of every listed message of the ticked
// folders that has any and passes the filter are written as files, below sub-folders per source
// folder, message date and subject when asked. Attachments that can't be written are counted and
// named in the end message.
#pragma once

#include <wx/stattext.h>

#include <string>

#include "app/browse/wizards/RunStatusPage.h"

class CSaveAttachStatusPage : public CRunStatusPage {
public:
    CSaveAttachStatusPage();

    bool OnInitDialog() override;

    int AttachmentCount() const { return m_attachmentCount; }
    int FailedCount() const { return m_failed; }
    wxStaticText* TotalText() const { return m_totalText; }

protected:
    void TakeTargetSettings() override;
    std::vector<wxString> StartFolder(const SourceFolderStep& step) override;
    void HandleItem(const ListedItem& item) override;
    void HandlePageProgress(platform::WParam code) override;
    std::wstring EndMessage(bool stopped) const override;

private:
    // Writes the message's attachments; the number that could not be written.
    int SaveAttachments(const ListedItem& item);

    int m_attachmentCount = 0;
    int m_bySubjectName = 0;
    int m_byMessageDate = 0;
    std::wstring m_dateFormat;
    std::wstring m_rootTargetFolder;
    std::wstring m_currentTargetFolder;  // empty while the folder's target could not be made
    int m_byFolderName = 0;
    wxStaticText* m_totalText = nullptr;  // 1072
    int m_failed = 0;
};
