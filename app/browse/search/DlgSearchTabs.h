// The two criteria tabs of the search dialog and the tab window that holds them: "General"
// (subject, sender and recipient terms, each with "Is Exclude", and the read status) and
// "Advanced" (message class, message date, attachment option with name and type terms). Each tab
// fills its part of the search criteria when a search starts, or refuses the search.
#pragma once

#include <wx/notebook.h>
#include <wx/panel.h>

#include <array>
#include <string>

#include "app/model/ItemFilter.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxDatePickerCtrl;
class wxStaticText;
class wxTextCtrl;

class CDlgSearchGen : public wxPanel {
public:
    // Control ids: the edits and their "Is Exclude" boxes (Subject, From, To, Cc, Bcc).
    static constexpr std::array<int, 5> kEditIds = {240, 242, 244, 246, 248};
    static constexpr std::array<int, 5> kExcludeIds = {241, 243, 245, 247, 249};
    static constexpr int kReadStatusId = 250;

    explicit CDlgSearchGen(wxWindow* parent);

    // Adds the ";"-separated terms of the text to the list: ";" is stripped from both ends of the
    // text and of every term, empty terms are dropped; blanks inside and around terms stay.
    static void SplitTerms(std::wstring text, TermList& list);
    // Fills the subject, sender, recipient and read-status parts; always true.
    bool GetCriteria(CSearchCriteria& criteria);

    wxTextCtrl* Edit(int field) const { return m_edits[static_cast<std::size_t>(field)]; }
    wxCheckBox* ExcludeBox(int field) const { return m_excludes[static_cast<std::size_t>(field)]; }
    wxChoice* ReadStatus() const { return m_readStatus; }

private:
    std::array<wxTextCtrl*, 5> m_edits{};
    std::array<wxCheckBox*, 5> m_excludes{};
    wxChoice* m_readStatus = nullptr;
};

class CDlgSearchAddvanced : public wxPanel {
public:
    static constexpr int kClassEditId = 271, kExcludeClassId = 272, kAddId = 1062, kDateModeId = 1080,
                         kFromPickerId = 1081, kToPickerId = 1082, kFromLabelId = 1050, kToLabelId = 1051,
                         kAttachmentOptionId = 279, kNameEditId = 273, kTypeEditId = 274, kNameLabelId = 275,
                         kTypeLabelId = 276;

    explicit CDlgSearchAddvanced(wxWindow* parent);

    // Fills the class, date and attachment parts; false (having said why) for a "Between" range
    // that can't be searched.
    bool GetCriteria(CSearchCriteria& criteria);
    // Shows the pickers and labels the date mode needs.
    void UpdateDateControls();
    // The attachment name and type are used for "Attachment Item" only.
    void EnableAttachmentFields(bool on);
    // "Add": the message class picker over the class text.
    void OnEditClasses();

    wxTextCtrl* ClassEdit() const { return m_classEdit; }
    wxCheckBox* ExcludeClassBox() const { return m_excludeClass; }
    wxChoice* DateMode() const { return m_dateMode; }
    wxDatePickerCtrl* FromPicker() const { return m_fromPicker; }
    wxDatePickerCtrl* ToPicker() const { return m_toPicker; }
    wxChoice* AttachmentOption() const { return m_attachmentOption; }
    wxTextCtrl* NameEdit() const { return m_nameEdit; }
    wxTextCtrl* TypeEdit() const { return m_typeEdit; }

private:
    wxTextCtrl* m_classEdit = nullptr;
    wxCheckBox* m_excludeClass = nullptr;
    wxChoice* m_dateMode = nullptr;
    wxStaticText* m_fromLabel = nullptr;
    wxStaticText* m_toLabel = nullptr;
    wxDatePickerCtrl* m_fromPicker = nullptr;
    wxDatePickerCtrl* m_toPicker = nullptr;
    wxChoice* m_attachmentOption = nullptr;
    wxStaticText* m_nameLabel = nullptr;
    wxStaticText* m_typeLabel = nullptr;
    wxTextCtrl* m_nameEdit = nullptr;
    wxTextCtrl* m_typeEdit = nullptr;
};

// The tab window: "General" (index 0) and "Advanced" (index 1).
class CSearchTab : public wxNotebook {
public:
    explicit CSearchTab(wxWindow* parent);
    CDlgSearchGen* General() const { return m_general; }
    CDlgSearchAddvanced* Advanced() const { return m_advanced; }

private:
    CDlgSearchGen* m_general;
    CDlgSearchAddvanced* m_advanced;
};
