// The "Message Class" dialog: opening (built-in rows, the user's classes from their file, the
// caller's checks), the check grid with its Select All button, adding and removing user-defined
// classes, and OK, which gives the checked classes and replaces the user's class file.
#include "app/browse/items/DlgMessageClass.h"

#include <fcntl.h>
#include <unistd.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "app/browse/controls/AppSettings.h"
#include "app/browse/controls/GridSelection.h"
#include "app/browse/controls/MessageBoxes.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "platform/Text.h"

namespace {

constexpr const wchar_t* kBuiltInClasses[] = {
    L"IPM.Activity", L"IPM.Appointment", L"IPM.Contact", L"IPM.DistList", L"IPM.Note",     L"IPM.Task",
    L"IPM.Journal",  L"IPM.StickyNote",  L"IPM.Post",    L"IPM.Document", L"IPM.OLE.Class"};
const wxColour kBuiltInColour(28, 16, 248);
constexpr wchar_t kSeparator = L';';
const wxString kChecked = L"1";
const wxString kUserDefined = L"1";
const wxString kBuiltIn = L"0";
constexpr int kCheckColumnWidth = 20;
constexpr wchar_t kSettingsFileName[] = L"MessageClass.dat";

std::wstring StripSeparators(const std::wstring& text) {
    const std::size_t first = text.find_first_not_of(kSeparator);
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(kSeparator) - first + 1);
}

// The parts of a ";"-joined text: separators and then blanks are stripped from both ends (twice),
// and the rest is cut at each ";", empty pieces skipped. Pieces keep their inner blanks.
std::vector<std::wstring> SplitClassList(const std::wstring& joined) {
    std::wstring text = platform::Trim(StripSeparators(joined));
    text = platform::Trim(StripSeparators(text));
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(kSeparator, start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Names compare without blanks at their ends and without regard to case.
std::wstring ComparableName(const std::wstring& name) { return platform::ToLower(platform::Trim(name)); }

// The first line of the user's class file; empty when the file is missing or unreadable.
std::wstring ReadFirstLine(const std::wstring& path) {
    std::vector<std::uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) return {};
    auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t('\n'));
    if (end != bytes.begin() && *std::prev(end) == '\r') --end;
    return platform::WideFromUtf8(std::string(bytes.begin(), end));
}

// Writes the bytes whole; the result is 0 or the errno of the failed write.
int WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

// Replaces the file's content: the bytes go to a new file (private to the user) in the same
// folder, which is then renamed over the file, so that a failed write leaves the old content as
// it was. The result is 0, or the errno of the step that failed.
int ReplaceFileContent(const std::wstring& path, const std::string& bytes) {
    const std::string target = platform::Utf8FromWide(path);
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = WriteAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

void AppendPart(std::wstring& joined, const std::wstring& part) {
    if (!joined.empty()) joined += kSeparator;
    joined += part;
}

}  // namespace

CDlgMessageClass::CDlgMessageClass(wxWindow* parent)
    : wxDialog(parent, 195, L"Message Class", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, L"Please check the message class using check box "), 0,
                wxLEFT | wxRIGHT | wxTOP, 10);

    m_grid = new wxGrid(this, kGridId, wxDefaultPosition, wxSize(420, 360), wxBORDER_SIMPLE);
    m_grid->CreateGrid(0, 3, wxGrid::wxGridSelectRows);
    m_grid->HideRowLabels();
    m_grid->SetColLabelValue(kCheckColumn, wxString());
    m_grid->SetColLabelValue(kNameColumn, L"Message Class");
    m_grid->SetColLabelValue(kDefaultColumn, L"Default");
    auto* checkColumn = new wxGridCellAttr;
    checkColumn->SetRenderer(new wxGridCellBoolRenderer);
    checkColumn->SetAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    m_grid->SetColAttr(kCheckColumn, checkColumn);
    m_grid->SetColSize(kCheckColumn, kCheckColumnWidth);
    m_grid->SetColFormatNumber(kDefaultColumn);
    m_grid->HideCol(kDefaultColumn);
    m_grid->DisableDragRowSize();
    m_grid->DisableDragColSize();
    m_grid->EnableEditing(false);
    column->Add(m_grid, 1, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 10);

    auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, L"Add and Remove user define message class");
    wxStaticBox* box = group->GetStaticBox();
    m_classEdit = new wxTextCtrl(box, kClassEditId);
    m_addButton = new wxButton(box, kAddId, L"Add");
    m_removeButton = new wxButton(box, kRemoveId, L"Remove");
    group->Add(m_classEdit, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    group->Add(m_addButton, 0, wxTOP | wxBOTTOM | wxRIGHT, 5);
    group->Add(m_removeButton, 0, wxTOP | wxBOTTOM | wxRIGHT, 5);
    column->Add(group, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 10);

    // Sized for the longer of its two captions, so that neither is cut.
    m_selectAllButton = new wxButton(this, kSelectAllId, L"Deselect All");
    m_selectAllButton->SetMinSize(m_selectAllButton->GetBestSize());
    m_selectAllButton->SetLabel(L"Select All");
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_selectAllButton, 0, wxALIGN_CENTER_VERTICAL);
    buttons->AddStretchSpacer();
    buttons->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALIGN_CENTER_VERTICAL);
    column->Add(buttons, 0, wxALL | wxEXPAND, 10);
    SetSizerAndFit(column);
    CentreOnParent();

    Bind(wxEVT_INIT_DIALOG, &CDlgMessageClass::OnInitDialog, this);
    Bind(wxEVT_BUTTON, &CDlgMessageClass::OnAdd, this, kAddId);
    Bind(wxEVT_BUTTON, &CDlgMessageClass::OnRemove, this, kRemoveId);
    Bind(wxEVT_BUTTON, &CDlgMessageClass::OnSelectAll, this, kSelectAllId);
    Bind(wxEVT_BUTTON, &CDlgMessageClass::OnOK, this, wxID_OK);
    Bind(wxEVT_TEXT, &CDlgMessageClass::OnEditChange, this, kClassEditId);
    m_grid->Bind(wxEVT_GRID_CELL_LEFT_CLICK, &CDlgMessageClass::OnCellClick, this);
    m_grid->Bind(wxEVT_GRID_RANGE_SELECTED, [this](wxGridRangeSelectEvent& event) {
        OnSelectionChanged();
        event.Skip();
    });
    m_grid->GetGridWindow()->Bind(wxEVT_CHAR, &CDlgMessageClass::OnGridKey, this);
    m_grid->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        FitNameColumn();
        event.Skip();
    });
}

std::wstring CDlgMessageClass::GetSettingsFilePath() {
    return platform::JoinPath(platform::ParentFolder(SettingsFilePath()), kSettingsFileName);
}

void CDlgMessageClass::OnInitDialog(wxInitDialogEvent& event) {
    m_addButton->Disable();
    m_removeButton->Disable();
    if (m_grid->GetNumberRows() > 0) m_grid->DeleteRows(0, m_grid->GetNumberRows());
    for (const wchar_t* name : kBuiltInClasses) AddRow(name, false);
    const std::wstring userClasses = ReadFirstLine(GetSettingsFilePath());
    if (!userClasses.empty()) AddUserClasses(userClasses);
    CheckCallerClasses(m_classList);
    OnCheckChanged();
    event.Skip();
}

void CDlgMessageClass::AddRow(const std::wstring& name, bool userDefined) {
    const std::wstring trimmed = platform::Trim(name);
    if (trimmed.empty()) return;
    const int row = m_grid->GetNumberRows();
    m_grid->AppendRows(1);
    SetChecked(row, m_newRowsChecked != 0);
    m_grid->SetCellValue(row, kNameColumn, trimmed);
    m_grid->SetCellValue(row, kDefaultColumn, userDefined ? kUserDefined : kBuiltIn);
    if (!userDefined) m_grid->SetCellTextColour(row, kNameColumn, kBuiltInColour);
    FitNameColumn();
}

void CDlgMessageClass::AddUserClasses(const std::wstring& joined) {
    for (const std::wstring& part : SplitClassList(joined)) AddRow(part, true);
}

void CDlgMessageClass::CheckCallerClasses(const std::wstring& joined) {
    for (const std::wstring& part : SplitClassList(joined)) {
        if (!ClassExists(part)) AddRow(part, true);
        CheckClassRow(part);
    }
}

bool CDlgMessageClass::ClassExists(const std::wstring& name) const {
    const std::wstring wanted = ComparableName(name);
    for (int row = 0; row < m_grid->GetNumberRows(); ++row) {
        if (ComparableName(m_grid->GetCellValue(row, kNameColumn).ToStdWstring()) == wanted) return true;
    }
    return false;
}

void CDlgMessageClass::CheckClassRow(const std::wstring& name) {
    const std::wstring wanted = ComparableName(name);
    for (int row = 0; row < m_grid->GetNumberRows(); ++row) {
        if (ComparableName(m_grid->GetCellValue(row, kNameColumn).ToStdWstring()) != wanted) continue;
        SetChecked(row, true);
        return;
    }
}

bool CDlgMessageClass::IsChecked(int row) const {
    return m_grid->GetCellValue(row, kCheckColumn) == kChecked;
}

bool CDlgMessageClass::IsUserDefined(int row) const {
    return m_grid->GetCellValue(row, kDefaultColumn) == kUserDefined;
}

void CDlgMessageClass::SetChecked(int row, bool checked) {
    m_grid->SetCellValue(row, kCheckColumn, checked ? kChecked : wxString());
}

void CDlgMessageClass::ToggleCheck(int row) {
    if (row < 0 || row >= m_grid->GetNumberRows()) return;
    SetChecked(row, !IsChecked(row));
    OnCheckChanged();
}

void CDlgMessageClass::OnCellClick(wxGridEvent& event) {
    if (event.GetCol() == kCheckColumn) ToggleCheck(event.GetRow());
    event.Skip();
}

void CDlgMessageClass::OnGridKey(wxKeyEvent& event) {
    // A blank toggles the check of the current row, as a click on its check does.
    if (event.GetKeyCode() == WXK_SPACE) {
        ToggleCheck(m_grid->GetGridCursorRow());
        return;
    }
    event.Skip();
}

void CDlgMessageClass::OnSelectionChanged() {
    const int row = GetFirstSelectedRow(*m_grid);
    m_removeButton->Enable(row >= 0 && IsUserDefined(row));
}

void CDlgMessageClass::OnEditChange(wxCommandEvent&) {
    const wxString text = m_classEdit->GetValue();
    std::size_t blanks = 0;
    while (blanks < text.length() && platform::IsBlank(text[blanks])) ++blanks;
    if (blanks > 0) {
        const long caret = m_classEdit->GetInsertionPoint();
        m_classEdit->ChangeValue(text.Mid(blanks));
        m_classEdit->SetInsertionPoint(std::max(0L, caret - static_cast<long>(blanks)));
    }
    m_addButton->Enable(!m_classEdit->GetValue().empty());
}

void CDlgMessageClass::OnAdd(wxCommandEvent&) {
    const std::wstring text = m_classEdit->GetValue().ToStdWstring();
    if (text.empty()) return;
    if (ClassExists(text)) {
        ShowMessageBox(L"Message class already exist.", BoxKind::Information, {}, this);
        return;
    }
    m_newRowsChecked = 1;
    AddRow(text, true);
    m_newRowsChecked = 0;
    m_classEdit->Clear();
}

void CDlgMessageClass::OnRemove(wxCommandEvent&) {
    const int row = GetFirstSelectedRow(*m_grid);
    // Built-in rows stay, whatever enabled the button.
    if (row < 0 || !IsUserDefined(row)) return;
    m_grid->DeleteRows(row, 1);
    m_grid->ForceRefresh();
    OnSelectionChanged();
    FitNameColumn();
}

void CDlgMessageClass::OnSelectAll(wxCommandEvent&) {
    for (int row = 0; row < m_grid->GetNumberRows(); ++row) SetChecked(row, m_selectAll);
    m_grid->ForceRefresh();
    m_selectAll = !m_selectAll;
    ShowSelectAllCaption();
}

void CDlgMessageClass::OnCheckChanged() {
    m_selectAll = false;
    for (int row = 0; row < m_grid->GetNumberRows() && !m_selectAll; ++row) m_selectAll = !IsChecked(row);
    ShowSelectAllCaption();
}

void CDlgMessageClass::ShowSelectAllCaption() {
    m_selectAllButton->SetLabel(m_selectAll ? L"Select All" : L"Deselect All");
}

void CDlgMessageClass::OnOK(wxCommandEvent&) {
    std::wstring checked;
    for (int row = 0; row < m_grid->GetNumberRows(); ++row) {
        if (IsChecked(row)) AppendPart(checked, m_grid->GetCellValue(row, kNameColumn).ToStdWstring());
    }
    if (checked.empty()) {
        ShowMessageBox(L"Please select at least one message class.", BoxKind::Information, {}, this);
        return;
    }
    m_classList = checked;
    SaveUserClasses();
    // The choice stands even when the user's classes could not be kept.
    EndModal(wxID_OK);
}

void CDlgMessageClass::SaveUserClasses() {
    std::wstring userClasses;
    for (int row = 0; row < m_grid->GetNumberRows(); ++row) {
        if (IsUserDefined(row))
            AppendPart(userClasses, m_grid->GetCellValue(row, kNameColumn).ToStdWstring());
    }
    const std::wstring path = GetSettingsFilePath();
    const int error = ReplaceFileContent(path, platform::Utf8FromWide(userClasses));
    if (error == 0) return;
    ShowMessageBox(L"The user defined message classes could not be saved in \"" + path + L"\": " +
                       platform::SystemErrorText(error),
                   BoxKind::Error, {}, this);
}

void CDlgMessageClass::FitNameColumn() {
    // The client width leaves out a vertical scroll bar that takes room (the grid is told again,
    // by a size event, when one comes or goes). One pixel stays free: the grid scrolls sideways
    // when its columns fill it to the last one.
    const int width = m_grid->GetClientSize().x - kCheckColumnWidth - 1;
    m_grid->SetColSize(kNameColumn, std::max(width, kCheckColumnWidth));
}
