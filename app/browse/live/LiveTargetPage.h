// The live export wizard's third page: how the target is reached (a saved account of the mail
// objects, or a log-on to a live, hosted or Office 365 mailbox) and what the items go into
// (mailbox, public folders or archive). Next checks the input, logs a new target on (on the GUI
// thread, under a busy cursor) and lets the wizard go on only when a target root was found; the
// status page then takes the target, which stays owned by this page.
//
// Passwords stay in their password-style fields and in the target: they never go into a message
// or any other text.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <list>
#include <memory>
#include <string>

#include "app/browse/wizards/WizardPage.h"

class CExchangeTarget;

class CExportInLiveExchangeTargetPage : public CWizardPage {
public:
    CExportInLiveExchangeTargetPage();
    ~CExportInLiveExchangeTargetPage() override;

    bool OnInitDialog() override;
    bool OnSetActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;

    // The target the last Next made (logged on when that Next went on); null before.
    CExchangeTarget* Target() const { return m_target.get(); }

    // The control groups (enabled, shown) and the log-on route.
    void EnableHostedPassword(bool on);
    void EnableLogonGroups(bool mailboxGroup, bool office365Group);
    void ShowLogonGroups(bool mailboxGroup, bool office365Group);
    void SelectLogonRoute(bool profileRoute, bool mailboxRoute);
    void FillLiveTargets(int index);
    void FillOffice365Targets(int index);
    // Fills the profile list with the names that are not empty, selecting the one named (the
    // first when none is).
    void FillProfiles(const std::list<std::wstring>& names, const std::wstring& selectName);
    void OnHostedClicked();
    void OnRefreshProfiles();

    // Puts the fields into the controls; takes the controls' contents into the fields.
    void ShowFields();
    void TakeFields();

    // The fields, in the order the page keeps them.
    bool m_refreshProfiles = true;
    int m_logonRoute = 1;  // 0 the saved account, 1 a mailbox log-on
    std::wstring m_userName;
    std::wstring m_password;
    std::wstring m_exchangeName;
    std::wstring m_mailboxUser;
    int m_hosted = 0;
    std::wstring m_mailboxPassword;

    wxChoice* ProfileList() const { return m_profileList; }
    wxChoice* ExportInList() const { return m_exportInList; }
    wxChoice* ExchangeTypeList() const { return m_exchangeTypeList; }
    wxRadioButton* ProfileRadio() const { return m_profileRadio; }
    wxRadioButton* MailboxRadio() const { return m_mailboxRadio; }
    wxCheckBox* HostedBox() const { return m_hostedBox; }
    wxStaticText* MailboxUserLabel() const { return m_mailboxUserLabel; }
    wxTextCtrl* MailboxUserEdit() const { return m_mailboxUserEdit; }
    wxTextCtrl* MailboxPasswordEdit() const { return m_mailboxPasswordEdit; }
    wxTextCtrl* UserNameEdit() const { return m_userNameEdit; }
    wxTextCtrl* PasswordEdit() const { return m_passwordEdit; }
    wxTextCtrl* ExchangeNameEdit() const { return m_exchangeNameEdit; }

private:
    void BuildControls();
    // The refusal of the first check that fails; empty when every check passes.
    std::wstring CheckInput(int exchangeType) const;
    bool LogonWithProfile();
    bool LogonWithMailbox();
    bool LogonWithOffice365();
    // The refusal or failure box (OK only).
    void ShowFailure(const std::wstring& text);
    // The saved accounts, through a target of its own that is logged off at once.
    void ReadProfiles();

    std::unique_ptr<CExchangeTarget> m_target;

    wxRadioButton* m_profileRadio = nullptr;         // 1083
    wxRadioButton* m_mailboxRadio = nullptr;         // 1084
    wxStaticText* m_profileLabel = nullptr;          // 1090
    wxChoice* m_profileList = nullptr;               // 1085
    wxButton* m_refreshButton = nullptr;             // 1097
    wxStaticText* m_exchangeTypeLabel = nullptr;     // 1088, never shown
    wxChoice* m_exchangeTypeList = nullptr;          // 1082, never shown
    wxStaticText* m_exchangeNameLabel = nullptr;     // 1093
    wxTextCtrl* m_exchangeNameEdit = nullptr;        // 1068
    wxStaticText* m_mailboxUserLabel = nullptr;      // 1094
    wxTextCtrl* m_mailboxUserEdit = nullptr;         // 1069
    wxCheckBox* m_hostedBox = nullptr;               // 1120
    wxStaticText* m_mailboxPasswordLabel = nullptr;  // 1096
    wxTextCtrl* m_mailboxPasswordEdit = nullptr;     // 1072
    wxStaticText* m_userNameLabel = nullptr;         // 1091
    wxTextCtrl* m_userNameEdit = nullptr;            // 1070
    wxStaticText* m_passwordLabel = nullptr;         // 1092
    wxTextCtrl* m_passwordEdit = nullptr;            // 1071
    wxStaticText* m_signInHint = nullptr;
    wxStaticText* m_exportInLabel = nullptr;
    wxChoice* m_exportInList = nullptr;  // 1087
};

// The export mode Next hands to the target: the log-on route (0 saved account, 1 mailbox), the
// exchange type (0 live) and the "Export In" selection (-1 for none).
int LiveExportModeFor(int logonRoute, int exchangeType, int exportIn);
