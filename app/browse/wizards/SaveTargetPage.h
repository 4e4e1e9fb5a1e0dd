// The save-items wizard's target page: the target folder and sub-folder choices, and the format
// the messages are saved in.
#pragma once

#include "app/browse/wizards/FolderTargetPage.h"

class CSaveTargetPage : public CFolderTargetPage {
public:
    CSaveTargetPage() = default;

    void ShowFields() override;
    void TakeFields() override;

    int m_initialSaveFormat = 0;  // written by the opener
    int m_formatIndex = 0;        // the save-format code the run uses

    wxChoice* FormatList() const { return m_formats; }

protected:
    void AddOwnControls(wxBoxSizer& page) override;

private:
    wxChoice* m_formats = nullptr;  // 1064
};
