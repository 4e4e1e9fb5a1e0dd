// The live export wizard's target page: the log-on route and its fields, the target kind, the
// checks of Next and the log-on itself.
#include "app/browse/live/LiveTargetPage.h"

#include <wx/sizer.h>
#include <wx/utils.h>

#include "app/browse/controls/AppSettings.h"
#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/live/DlgCloudSignIn.h"
#include "app/browse/live/LiveExportSheet.h"
#include "app/export/ExchangeTarget.h"

namespace {

// Collects how to reach the target mailbox, checks the input and logs on when Next is pressed. The
// sheet's export mode picks the entries of the target list and the selection of a hidden exchange
// type list, and that selection later decides which fields show, which checks apply and which
// log-on runs. Next copies the controls into members, builds a new target, and only then checks
// and logs on, because the checks and log-ons read those members. The target is kept in the page
// for the run that follows.
bool HasAt(const std::wstring& text) { return text.find(L'@') != std::wstring::npos; }

// The mode's entry of "Export In" (mailbox, public folder, archive) and whether it is Office 365.
struct ModeChoice {
    // Stays -1 for a mode outside both groups; OnInitDialog then fills no target list and selects
    // no exchange type.
    int index = -1;
    bool office365 = false;
};

// The subtraction turns a mode into a list position, so the first mode of a group gives 0. It
// holds only while each group's modes are consecutive and in the order in which FillLiveTargets
// and FillOffice365Targets insert their entries.
ModeChoice ChoiceOfMode(int mode) {
    if (mode >= EXPORT_LIVE_MAILBOX && mode <= EXPORT_LIVE_ARCHIVE)
        return {mode - EXPORT_LIVE_MAILBOX, false};
    if (mode >= EXPORT_O365_MAILBOX && mode <= EXPORT_O365_ARCHIVE) return {mode - EXPORT_O365_MAILBOX, true};
    return {};
}

}  // namespace

// Goes the other way from ChoiceOfMode, from list positions back to a mode. Route 1 with exchange
// type 1 and position 2 gives EXPORT_O365_ARCHIVE, while route 0 with the same two selections
// gives EXPORT_LIVE_ARCHIVE.
int LiveExportModeFor(int logonRoute, int exchangeType, int exportIn) {
    if (logonRoute == 1 && exchangeType != 0) {
        switch (exportIn) {
            case 0:
                return EXPORT_O365_MAILBOX;
            case 1:
                return EXPORT_O365_PUBLIC_FOLDER;
            case 2:
                return EXPORT_O365_ARCHIVE;
            default:
                return EXPORT_LIVE_MAILBOX;
        }
    }
    // The saved-account route always takes the live modes: the target treats them alike.
    if (exportIn == 1) return EXPORT_LIVE_PUBLIC_FOLDER;
    // Position 0 and a list without a selection (-1) both fall through to the mailbox mode below.
    if (exportIn == 2) return EXPORT_LIVE_ARCHIVE;
    return EXPORT_LIVE_MAILBOX;
}

// A target exists from construction on, though without a log-on; PrepareRun on the status page
// tells the two apart with HasTargetRoot.
CExportInLiveExchangeTargetPage::CExportInLiveExchangeTargetPage()
    : m_target(std::make_unique<CExchangeTarget>()) {}

// Defaulted here, where CExchangeTarget is a complete type, as destroying m_target requires.
CExportInLiveExchangeTargetPage::~CExportInLiveExchangeTargetPage() = default;

// Must run before anything else touches a control, since the pointers are set here. The handlers
// are bound last, when each control they use exists.
void CExportInLiveExchangeTargetPage::BuildControls() {
    // wxRB_GROUP opens a group that the next radio button joins, so choosing one clears the other.
    // A radio button created between them would join it too.
    m_profileRadio = new wxRadioButton(this, 1083, L"Migrate in default store", wxDefaultPosition,
                                       wxDefaultSize, wxRB_GROUP);
    m_mailboxRadio = new wxRadioButton(this, 1084, L"Migrate in selected mailbox");
    m_profileLabel = new wxStaticText(this, 1090, L"Select Profile");
    m_profileList = new wxChoice(this, 1085);
    m_refreshButton = new wxButton(this, 1097, L"Refresh");
    m_exchangeTypeLabel = new wxStaticText(this, 1088, L"Exchange Type");
    m_exchangeTypeList = new wxChoice(this, 1082);
    // The list is never shown to the user but is still used: its selection, set in OnInitDialog,
    // is where the page remembers whether it works with live Exchange (0) or Office 365 (1).
    m_exchangeTypeLabel->Hide();
    m_exchangeTypeList->Hide();
    m_exchangeNameLabel = new wxStaticText(this, 1093, L"Exchnage Name");
    m_exchangeNameEdit = new wxTextCtrl(this, 1068);
    m_mailboxUserLabel = new wxStaticText(this, 1094, L"Mailbox User");
    m_mailboxUserEdit = new wxTextCtrl(this, 1069);
    m_hostedBox = new wxCheckBox(this, 1120, L"Is Hosted Exchange");
    m_mailboxPasswordLabel = new wxStaticText(this, 1096, L"Password");
    m_mailboxPasswordEdit =
        new wxTextCtrl(this, 1072, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    m_userNameLabel = new wxStaticText(this, 1091, L"User Name");
    m_userNameEdit = new wxTextCtrl(this, 1070);
    m_passwordLabel = new wxStaticText(this, 1092, L"Password");
    m_passwordEdit = new wxTextCtrl(this, 1071, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    m_signInHint = new wxStaticText(this, wxID_ANY,
                                    L"After Next, a code is shown to enter on the Office 365 sign-in page.");
    m_exportInLabel = new wxStaticText(this, wxID_ANY, L"Export In");
    m_exportInList = new wxChoice(this, 1087);

    auto* profileRow = new wxBoxSizer(wxHORIZONTAL);
    profileRow->Add(m_profileLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    profileRow->Add(m_profileList, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    profileRow->Add(m_refreshButton, 0, wxALIGN_CENTER_VERTICAL);

    // The Office 365 fields share the cells of the mailbox user and the hosted password; one
    // group is shown at a time, and the rows of the other keep their place.
    const auto pair = [](wxWindow* first, wxWindow* second, int flags) {
        // Both windows have proportion 1, but a box sizer gives a hidden window no room, so the
        // visible one of the pair takes the full width of the cell.
        auto* cell = new wxBoxSizer(wxHORIZONTAL);
        cell->Add(first, 1, flags);
        cell->Add(second, 1, flags);
        return cell;
    };
    auto* grid = new wxFlexGridSizer(2, 6, 10);
    grid->AddGrowableCol(1);
    // Reserving the space keeps the rows below from moving up when the Exchange name and the
    // hosted box are hidden for Office 365.
    const wxSizerFlags kept = wxSizerFlags().CentreVertical().ReserveSpaceEvenIfHidden();
    grid->Add(m_exchangeNameLabel, kept);
    grid->Add(m_exchangeNameEdit, wxSizerFlags(kept).Expand());
    grid->Add(pair(m_mailboxUserLabel, m_userNameLabel, wxALIGN_CENTER_VERTICAL),
              wxSizerFlags().CentreVertical());
    grid->Add(pair(m_mailboxUserEdit, m_userNameEdit, wxEXPAND), wxSizerFlags().Expand());
    // Fills the label column of this row. The grid places its items two to a row in the order they
    // are added, so without the spacer the hosted box would land among the labels and every later
    // pair would shift by one cell.
    grid->AddSpacer(0);
    grid->Add(m_hostedBox, kept);
    grid->Add(pair(m_mailboxPasswordLabel, m_passwordLabel, wxALIGN_CENTER_VERTICAL),
              wxSizerFlags().CentreVertical());
    grid->Add(pair(m_mailboxPasswordEdit, m_passwordEdit, wxEXPAND), wxSizerFlags().Expand());
    grid->AddSpacer(0);
    grid->Add(m_signInHint, wxSizerFlags().CentreVertical());

    auto* exportRow = new wxBoxSizer(wxHORIZONTAL);
    exportRow->Add(m_exportInLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    exportRow->Add(m_exportInList, 1, wxALIGN_CENTER_VERTICAL);

    auto* layout = new wxBoxSizer(wxVERTICAL);
    layout->Add(m_profileRadio, 0, wxBOTTOM, 6);
    layout->Add(profileRow, 0, wxEXPAND | wxLEFT | wxBOTTOM, 20);
    layout->Add(m_mailboxRadio, 0, wxBOTTOM, 6);
    layout->Add(grid, 0, wxEXPAND | wxLEFT | wxBOTTOM, 20);
    layout->AddStretchSpacer();
    layout->Add(exportRow, 0, wxEXPAND);
    layout->Add(m_exchangeTypeLabel, 0);
    layout->Add(m_exchangeTypeList, 0);
    SetSizer(layout);

    m_profileRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { SelectLogonRoute(true, false); });
    m_mailboxRadio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { SelectLogonRoute(false, true); });
    m_hostedBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnHostedClicked(); });
    m_refreshButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefreshProfiles(); });
}

// The controls come first, then the stored values, then the lists and labels of the mode, and the
// log-on route last.
bool CExportInLiveExchangeTargetPage::OnInitDialog() {
    BuildControls();
    ShowFields();
    m_exchangeTypeList->Append(L"Live Exchange");
    m_exchangeTypeList->Append(L"Hosted Exchange\\Office 365");
    const auto* sheet = dynamic_cast<CExportInLiveExchangeSheet*>(Sheet());
    // Without a sheet of the expected type the mode is taken as 0, and ChoiceOfMode decides
    // whether that matches a group.
    const ModeChoice choice = ChoiceOfMode(sheet ? sheet->GetExportMode() : 0);
    if (choice.index >= 0 && !choice.office365) {
        FillLiveTargets(choice.index);
        m_exchangeTypeList->SetSelection(0);
        m_profileRadio->SetLabel(L"Migrate in default store (Microsoft Exchange online profile)");
        m_mailboxRadio->SetLabel(L"Migrate in selected mailbox (Live Exchange)");
    } else if (choice.index >= 0) {
        FillOffice365Targets(choice.index);
        m_exchangeTypeList->SetSelection(1);
        m_profileRadio->SetLabel(L"Migrate in default store (Office365 online profile)");
        m_mailboxRadio->SetLabel(L"Migrate in selected mailbox (Office 365 Mailbox))");
    }
    // Has to follow the SetSelection calls above, because SelectLogonRoute reads the exchange type
    // to decide which group of fields to show.
    SelectLogonRoute(false, true);
    return true;
}

bool CExportInLiveExchangeTargetPage::OnSetActive() {
    if (Sheet()) Sheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    // The flag is cleared by a successful log-on and set again by Back. Coming back from a later
    // page therefore keeps the list and its selection, while coming in again from an earlier page
    // reads the profiles anew.
    if (m_refreshProfiles) ReadProfiles();
    return true;
}

int CExportInLiveExchangeTargetPage::OnWizardBack() {
    m_refreshProfiles = true;
    return 0;
}

// The counterpart of TakeFields. ChangeValue is used since, unlike SetValue, it sends no text
// event for a change the user did not make.
void CExportInLiveExchangeTargetPage::ShowFields() {
    m_profileRadio->SetValue(m_logonRoute == 0);
    m_mailboxRadio->SetValue(m_logonRoute != 0);
    m_userNameEdit->ChangeValue(m_userName);
    m_passwordEdit->ChangeValue(m_password);
    m_exchangeNameEdit->ChangeValue(m_exchangeName);
    m_mailboxUserEdit->ChangeValue(m_mailboxUser);
    m_hostedBox->SetValue(m_hosted != 0);
    m_mailboxPasswordEdit->ChangeValue(m_mailboxPassword);
}

// CheckInput and the log-on methods read these members and not the controls, so this must run
// before them. The profile name is the exception: it is read from its list each time.
void CExportInLiveExchangeTargetPage::TakeFields() {
    m_logonRoute = m_profileRadio->GetValue() ? 0 : 1;
    m_userName = m_userNameEdit->GetValue().ToStdWstring();
    m_password = m_passwordEdit->GetValue().ToStdWstring();
    m_exchangeName = m_exchangeNameEdit->GetValue().ToStdWstring();
    m_mailboxUser = m_mailboxUserEdit->GetValue().ToStdWstring();
    m_hosted = m_hostedBox->GetValue() ? 1 : 0;
    m_mailboxPassword = m_mailboxPasswordEdit->GetValue().ToStdWstring();
}

// The password needs both conditions: the caller allows the group and the hosted box is ticked.
// With on set to false it is disabled whatever the box says.
void CExportInLiveExchangeTargetPage::EnableHostedPassword(bool on) {
    const bool enable = on && m_hostedBox->GetValue();
    m_mailboxPasswordLabel->Enable(enable);
    m_mailboxPasswordEdit->Enable(enable);
}

void CExportInLiveExchangeTargetPage::EnableLogonGroups(bool mailboxGroup, bool office365Group) {
    for (wxWindow* control :
         {static_cast<wxWindow*>(m_exchangeNameLabel), static_cast<wxWindow*>(m_exchangeNameEdit),
          static_cast<wxWindow*>(m_mailboxUserLabel), static_cast<wxWindow*>(m_mailboxUserEdit),
          static_cast<wxWindow*>(m_hostedBox)})
        control->Enable(mailboxGroup);
    // Handled apart from the loop, because an enabled mailbox group does not by itself enable the
    // password: the hosted box must be ticked as well.
    EnableHostedPassword(mailboxGroup);
    for (wxWindow* control : {static_cast<wxWindow*>(m_userNameLabel), static_cast<wxWindow*>(m_userNameEdit),
                              static_cast<wxWindow*>(m_passwordLabel), static_cast<wxWindow*>(m_passwordEdit),
                              static_cast<wxWindow*>(m_signInHint)})
        control->Enable(office365Group);
}

// Visibility is separate from enabling: the group of the exchange type stays visible on the
// profile route too, where EnableLogonGroups merely greys it.
void CExportInLiveExchangeTargetPage::ShowLogonGroups(bool mailboxGroup, bool office365Group) {
    for (wxWindow* control :
         {static_cast<wxWindow*>(m_exchangeNameLabel), static_cast<wxWindow*>(m_exchangeNameEdit),
          static_cast<wxWindow*>(m_mailboxUserLabel), static_cast<wxWindow*>(m_mailboxUserEdit),
          static_cast<wxWindow*>(m_hostedBox), static_cast<wxWindow*>(m_mailboxPasswordLabel),
          static_cast<wxWindow*>(m_mailboxPasswordEdit)})
        control->Show(mailboxGroup);
    m_userNameLabel->Show(office365Group);
    m_userNameEdit->Show(office365Group);
    m_signInHint->Show(office365Group);
    // Office 365 signs in by device code in the service's own page: no password is asked here.
    m_passwordLabel->Hide();
    m_passwordEdit->Hide();
    // Showing and hiding changes who gets the room in the shared cells, so the sizers must be run
    // again.
    Layout();
}

// The callers pass opposite values, so one route's controls are enabled and the other's are
// disabled. The exchange type then picks which of the two mailbox groups is meant.
void CExportInLiveExchangeTargetPage::SelectLogonRoute(bool profileRoute, bool mailboxRoute) {
    m_profileLabel->Enable(profileRoute);
    m_profileList->Enable(profileRoute);
    m_refreshButton->Enable(profileRoute);
    // Only 0 counts as live; 1 and a missing selection (-1) both lead to the Office 365 fields, in
    // line with the tests in CheckInput and OnWizardNext.
    const bool live = m_exchangeTypeList->GetSelection() == 0;
    if (mailboxRoute) {
        EnableLogonGroups(live, !live);
    } else {
        EnableLogonGroups(false, false);
    }
    ShowLogonGroups(live, !live);
}

// The positions are a contract: ChoiceOfMode supplies the index and LiveExportModeFor turns the
// selected position back into a mode. Reordering the entries would export into a different kind of
// target.
void CExportInLiveExchangeTargetPage::FillLiveTargets(int index) {
    m_exportInList->Clear();
    m_exportInList->Insert(L"Live Exchange Mailbox", 0);
    m_exportInList->Insert(L"Live Exchange Public Folder", 1);
    m_exportInList->Insert(L"Live Exchange Archive Mailbox", 2);
    m_exportInList->SetSelection(index);
}

// Keeps the same order of positions as FillLiveTargets, since LiveExportModeFor reads 0, 1 and 2
// alike for both lists.
void CExportInLiveExchangeTargetPage::FillOffice365Targets(int index) {
    m_exportInList->Clear();
    m_exportInList->Insert(L"Office 365 Mailbox", 0);
    m_exportInList->Insert(L"Office 365 Public Folder", 1);
    m_exportInList->Insert(L"Office 365 Archive Mailbox", 2);
    m_exportInList->SetSelection(index);
}

// Lists the names and selects selectName, or the first entry when it is not found. With the names
// "", "A", "B" and selectName "B", A goes to position 0 and B to 1, and 1 is selected.
void CExportInLiveExchangeTargetPage::FillProfiles(const std::list<std::wstring>& names,
                                                   const std::wstring& selectName) {
    m_profileList->Clear();
    if (names.empty()) return;
    int position = 0;
    int selected = 0;
    for (const std::wstring& name : names) {
        // Empty names are left out (an empty default names no account).
        if (name.empty()) continue;
        if (name == selectName) selected = position;
        m_profileList->Insert(name, static_cast<unsigned int>(position));
        // Counts inserted names only, so positions stay without gaps when an empty name is
        // skipped; Insert needs a position within the list.
        ++position;
    }
    // When every name was empty the list has no entry to select, and CheckInput then asks for a
    // profile.
    if (position > 0) m_profileList->SetSelection(selected);
}

void CExportInLiveExchangeTargetPage::OnHostedClicked() {
    // Passing true is enough, as the box can only be clicked while the mailbox group is enabled;
    // the tick itself decides.
    EnableHostedPassword(true);
    // The field changes its meaning between a mailbox name and an email address, so the text typed
    // for the other one is dropped.
    m_mailboxUserEdit->Clear();
    m_mailboxUserLabel->SetLabel(m_hostedBox->GetValue() ? L"Email" : L"Mailbox Name");
    Layout();
}

void CExportInLiveExchangeTargetPage::OnRefreshProfiles() { ReadProfiles(); }

void CExportInLiveExchangeTargetPage::ReadProfiles() {
    std::list<std::wstring> names;
    std::wstring defaultName;
    std::wstring errorText;
    {
        wxBusyCursor busy;
        // A temporary target does the listing, so m_target and its log-on are left alone. It ends
        // with the block, together with the busy cursor.
        CExchangeTarget lister;
        lister.GetProfileNames(names, defaultName, errorText);
    }
    FillProfiles(names, defaultName);
}

// Returns the text of the first rule broken, or an empty string when the log-on may be tried.
// Which fields count depends on the route first, then on the exchange type, then on the hosted
// flag; fields of the other routes are not looked at.
std::wstring CExportInLiveExchangeTargetPage::CheckInput(int exchangeType) const {
    if (m_logonRoute == 0) {
        if (m_profileList->GetStringSelection().empty()) return L"Please Select a profile name from combobox";
        return {};
    }
    if (exchangeType != 0) {
        if (m_userName.empty()) return L"Please Enter the office365 User Name";
        if (!HasAt(m_userName))
            return L"Please Enter the office365 User Name like \"user@yourcompany.onmicrosoft.com\"";
        return {};
    }
    if (m_exchangeName.empty()) return L"Please Enter Exchange Name";
    if (m_hosted == 1) {
        if (m_mailboxUser.empty()) return L"Please Enter User Email Id";
        if (!HasAt(m_mailboxUser)) return L"Please Enter the User Email Id like \"user@example.com\"";
        if (m_mailboxPassword.empty()) return L"Please Enter Hosted Password";
        return {};
    }
    // A mailbox that is not hosted needs no password: LogonExchangeMailbox takes only the Exchange
    // name and the user.
    if (m_mailboxUser.empty()) return L"Please Enter the User Logon Name (user@example.com)";
    return {};
}

// Returns -1 when the input is refused or the log-on fails, and 0 once logged on. The previous
// log-on is gone in either case, because the old target is dropped before anything is checked.
int CExportInLiveExchangeTargetPage::OnWizardNext() {
    m_target.reset();  // logs the previous target off
    TakeFields();
    const int exchangeType = m_exchangeTypeList->GetSelection();
    const int exportIn = m_exportInList->GetSelection();
    // Created before the checks, so that m_target is not left null when one of them returns early.
    m_target = std::make_unique<CExchangeTarget>();
    m_target->SetExportMode(LiveExportModeFor(m_logonRoute, exchangeType, exportIn));
    if (const std::wstring refusal = CheckInput(exchangeType); !refusal.empty()) {
        ShowFailure(refusal);
        return -1;
    }
    // Handed over ahead of the branches below, so that the setting is in place whichever route
    // logs on.
    m_target->SetCaFile(ReadLiveCaFile(SettingsFilePath()));
    bool loggedOn = false;
    // The route is tested first: with a profile the exchange type plays no part in choosing the
    // log-on.
    if (m_logonRoute == 0)
        loggedOn = LogonWithProfile();
    else if (exchangeType == 0)
        loggedOn = LogonWithMailbox();
    else
        loggedOn = LogonWithOffice365();
    if (!loggedOn) return -1;
    // Reached only after a successful log-on; a failed one leaves the flag as it was.
    m_refreshProfiles = false;
    return 0;
}

bool CExportInLiveExchangeTargetPage::LogonWithProfile() {
    const std::wstring profile = m_profileList->GetStringSelection().ToStdWstring();
    if (profile.empty()) return false;
    std::wstring errorText;
    bool loggedOn = false;
    {
        // The inner block restores the normal cursor before ShowFailure opens its message box.
        wxBusyCursor busy;
        loggedOn = m_target->LogonProfile(profile, errorText, platform::WindowHandle::Null);
    }
    if (loggedOn) return true;
    // The target's own reason is preferred; this general text is used only when it gave none.
    if (errorText.empty())
        errorText = L"Can not logon selected profile. Please verify the profile. or logon in outlook";
    ShowFailure(errorText);
    return false;
}

bool CExportInLiveExchangeTargetPage::LogonWithMailbox() {
    // These guards repeat conditions of CheckInput and return without a message, since
    // OnWizardNext has already shown the refusal for such input.
    if (m_exchangeName.empty() || m_mailboxUser.empty()) return false;
    if (m_hosted == 1 && (!HasAt(m_mailboxUser) || m_mailboxPassword.empty())) return false;
    std::wstring errorText;
    bool loggedOn = false;
    {
        wxBusyCursor busy;
        if (m_hosted == 1)
            loggedOn = m_target->LogonHostedMailbox(m_exchangeName, m_mailboxUser, m_mailboxPassword,
                                                    errorText, platform::WindowHandle::Null);
        else
            loggedOn = m_target->LogonExchangeMailbox(m_exchangeName, m_mailboxUser, errorText,
                                                      platform::WindowHandle::Null);
    }
    if (loggedOn) return true;
    if (errorText.empty()) errorText = L"Can not logon selected mailbox.";
    ShowFailure(errorText);
    return false;
}

bool CExportInLiveExchangeTargetPage::LogonWithOffice365() {
    if (m_userName.empty() || !HasAt(m_userName)) return false;
    std::wstring errorText;
    // The sign-in settings are read afresh for each attempt and must be set before the session is
    // started.
    m_target->SetCloudSettings(ReadCloudSignInSettings(SettingsFilePath()));
    bool loggedOn = m_target->StartOffice365Session(errorText, platform::WindowHandle::Null);
    if (loggedOn) {
        // The sign-in may wait minutes for the user: it runs on a worker behind its own window.
        const std::wstring userName = m_userName;
        // The callbacks hold the target by reference, so it must outlive Run. It does, because
        // OnWizardNext, which replaces m_target, is still waiting for this method to return.
        CExchangeTarget& target = *m_target;
        // The dialog gets three callbacks: the log-on itself, the prompt to show meanwhile, and
        // the cancel. The user name is captured by value, so the log-on does not read the page's
        // member from the worker.
        CDlgCloudSignIn dialog(
            this, userName,
            {[&target, userName](std::wstring& text) {
                 return target.LogonOffice365Session(userName, L"", text, platform::WindowHandle::Null);
             },
             [&target] { return target.SignInPrompt(); }, [&target] { target.CancelSignIn(); }});
        // Replaces the result of the session start, so success needs both steps. The error text is
        // shared, and the failure path below serves either one.
        loggedOn = dialog.Run(errorText);
    }
    if (loggedOn) return true;
    if (errorText.empty()) errorText = L"Can not logon selected Hosted mailbox.";
    ShowFailure(errorText);
    return false;
}

// The common way out for refused input and failed log-ons, with the page as the parent of the box.
void CExportInLiveExchangeTargetPage::ShowFailure(const std::wstring& text) {
    ShowMessageBox(text, BoxKind::Information, {}, this);
}
