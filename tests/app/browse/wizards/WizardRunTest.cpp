// The wizards' run through the real pages, the built parser library and a fixture store: the
// walk over the ticked folders (the store's top node and store roots never processed), the stop
// question from Stop and from the close box with either answer, and the export-to-PST wizard
// writing new PST files (whole, split by size, and a file that can't be made) and adding to one
// with a password, read back by the structure checker and the store walker.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/dirdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "app/browse/wizards/DlgPstPassword.h"
#include "app/browse/wizards/ExportSheet.h"
#include "app/browse/wizards/ExportStatusPage.h"
#include "app/browse/wizards/ExportTargetPage.h"
#include "app/browse/wizards/RunStatusPage.h"
#include "app/browse/wizards/RunWizardSheet.h"
#include "app/browse/wizards/SourceFilterPage.h"
#include "app/browse/wizards/SourceFolderPage.h"
#include "app/model/CommandTable.h"
#include "bench/pstcheck/PstChecker.h"
#include "platform/Text.h"
#include "tests/app/browse/BrowseFixture.h"
#include "tests/bench/PeerExport.h"
#include "tests/bench/WalkRun.h"

namespace guitest {
namespace {

const std::string kStore = "asposenet-Outlook-3MB.pst";

// A status page that only records what the run hands it.
class ProbePage : public CRunStatusPage {
public:
    ProbePage()
        : CRunStatusPage({{L"Source Folder", 120},
                          {L"Item Count", 60, true},
                          {L"Filtered Items", 60, true},
                          {L"Copied Items", 60, true},
                          {L"Status", 70}},
                         L"Copied Items") {}

    std::function<void(ProbePage&)> onItem;
    std::vector<std::wstring> folders;
    std::vector<std::wstring> subjects;

protected:
    std::vector<wxString> StartFolder(const SourceFolderStep& step) override {
        folders.push_back(step.DisplayPath());
        return {step.DisplayPath()};
    }
    void HandleItem(const ListedItem& item) override {
        subjects.push_back(item.subject);
        ProgressStep(PROGRESS_TOTAL);
        ProgressStep(IsExcluded(item) ? PROGRESS_FILTERED : PROGRESS_DONE);
        if (onItem) onItem(*this);
    }
};

class ProbeSheet : public CRunWizardSheet {
public:
    explicit ProbeSheet(wxWindow* parent) : CRunWizardSheet(parent, L"Probe") {
        AddPage(new CSourceFolderPage());
        AddPage(new CSourceFilterPage(0));
        AddPage(new CWizardPage());
        AddPage(probe = new ProbePage());
    }
    ProbePage* probe;
};

// The structure checker's findings on the file, each a failure.
void ExpectCleanStore(const std::wstring& path) {
    const pstcheck::Report report = pstcheck::CheckStore(path);
    EXPECT_TRUE(report.opened) << platform::Utf8FromWide(path);
    for (const auto& finding : report.findings)
        ADD_FAILURE() << platform::Utf8FromWide(path) << ": " << finding.where << ": " << finding.what;
}

// The subjects of every message the walker lists in the store, sorted.
std::vector<std::string> WalkSubjects(const std::wstring& path) {
    const walkrun::Result walk = walkrun::RunWalker({platform::Utf8FromWide(path)});
    EXPECT_EQ(walk.exitStatus, 0) << walk.output;
    std::vector<std::string> subjects;
    for (const auto& [name, folder] : walk.folders)
        for (const auto& message : folder.messages) subjects.push_back(message.subject);
    std::sort(subjects.begin(), subjects.end());
    return subjects;
}

class WizardRun : public BrowseTest {
protected:
    void SetUp() override {
        m_sourceSubjects = WalkSubjects(testsupport::FixturePath(kStore));
        StartProgram();
        AddStore(testsupport::FixturePath(kStore));
        // The store's top node: the whole copy is ticked.
        Tree().SelectItem(Tree().TopLevelNodes()[0]);
    }

    // Runs the sheet modally (made by the factory when the event loop runs it), with the script's
    // steps already queued.
    template <typename Sheet>
    int RunSheet(const std::function<Sheet*()>& make) {
        int result = -1;
        bool done = false;
        Frame().CallAfter([&] {
            std::unique_ptr<Sheet> sheet(make());
            result = sheet->ShowModal();
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }, std::chrono::seconds(120)));
        return result;
    }

    // On the shown sheet: waits for the source tree, then Next to the status page.
    static void WalkToStatusPage(CWizardSheet& sheet, const std::function<void()>& onTargetPage = {}) {
        auto* source = dynamic_cast<CSourceFolderPage*>(sheet.GetPage(0));
        ASSERT_TRUE(PumpUntil([&] { return source->Tree()->GetCount() > 1; }));
        PumpFor(std::chrono::milliseconds(50));
        ClickButton(&sheet, wxID_FORWARD);  // filter page
        ClickButton(&sheet, wxID_FORWARD);  // target page
        if (onTargetPage) onTargetPage();
        ClickButton(&sheet, wxID_FORWARD);  // status page
    }

    static bool FinishOffered(CWizardSheet& sheet) {
        wxWindow* finish = sheet.FindWindow(wxID_APPLY);
        return finish->IsShown() && finish->IsEnabled();
    }

    std::vector<std::string> m_sourceSubjects;
};

TEST_F(WizardRun, WalksTickedFoldersAndNeverTheTopNode) {
    std::vector<std::wstring> folders;
    std::size_t items = 0;
    m_script.When<ProbeSheet>([&](ProbeSheet& sheet) {
        WalkToStatusPage(sheet);
        ASSERT_TRUE(PumpUntil([&] { return sheet.probe->IsDone(); }));
        EXPECT_TRUE(PumpUntil([&] { return FinishOffered(sheet); }));
        EXPECT_FALSE(sheet.CancelButton()->IsEnabled());
        EXPECT_EQ(sheet.probe->StatusText()->GetLabel(),
                  wxString::Format(L"Process %d of %d Item", (int)m_sourceSubjects.size(),
                                   (int)m_sourceSubjects.size()));
        CReportGrid* report = sheet.probe->Report();
        for (int row = 0; row < report->GetNumberRows(); ++row) EXPECT_EQ(report->Text(row, 4), L"Completed");
        folders = sheet.probe->folders;
        items = sheet.probe->subjects.size();
        ClickButton(&sheet, wxID_APPLY);
    });
    EXPECT_EQ(RunSheet<ProbeSheet>([&] { return new ProbeSheet(&Frame()); }), wxID_OK);
    EXPECT_EQ(items, m_sourceSubjects.size());
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::wstring>{L"Process completed successfully"});
    // Every folder below the store root, in tree order (siblings sorted), parents first; the
    // store root itself and the top node have no row.
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), L"Calendar");
    EXPECT_NE(std::find(folders.begin(), folders.end(), L"Inbox/SubInbox"), folders.end());
    EXPECT_EQ(std::find(folders.begin(), folders.end(), L""), folders.end());
    const auto inbox = std::find(folders.begin(), folders.end(), L"Inbox");
    EXPECT_LT(inbox, std::find(folders.begin(), folders.end(), L"Inbox/SubInbox"));
}

TEST_F(WizardRun, StopAnsweredYesEndsTheWalkAndLeavesFinish) {
    std::size_t items = 0;
    std::vector<std::wstring> folders;
    m_script.When<ProbeSheet>([&](ProbeSheet& sheet) {
        sheet.probe->onItem = [&](ProbePage& page) {
            if (page.subjects.size() != 1) return;
            m_boxes.QueueAnswers({true});
            ClickButton(&sheet, wxID_CANCEL);
            EXPECT_TRUE(page.IsStopMarked());
            EXPECT_EQ(sheet.CancelButton()->GetLabel(), L"Cancel");
            EXPECT_FALSE(sheet.CancelButton()->IsEnabled());
            // The close box now refuses without asking.
            sheet.Close();
            EXPECT_TRUE(sheet.IsModal());
        };
        WalkToStatusPage(sheet);
        ASSERT_TRUE(PumpUntil([&] { return sheet.probe->IsDone(); }));
        EXPECT_TRUE(PumpUntil([&] { return FinishOffered(sheet); }));
        items = sheet.probe->subjects.size();
        folders = sheet.probe->folders;
        // Once the run has ended the close box closes without a question.
        sheet.Close();
    });
    EXPECT_EQ(RunSheet<ProbeSheet>([&] { return new ProbeSheet(&Frame()); }), wxID_CANCEL);
    EXPECT_EQ(items, 1u);
    EXPECT_EQ(folders, std::vector<std::wstring>{L"Calendar"});
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::wstring>{L"Do you want to stop process?", L"Process stop by user"}));
}

TEST_F(WizardRun, StopAnsweredNoAndTheCloseBoxLetTheRunGoOn) {
    std::size_t items = 0;
    m_script.When<ProbeSheet>([&](ProbeSheet& sheet) {
        sheet.probe->onItem = [&](ProbePage& page) {
            if (page.subjects.size() == 1) ClickButton(&sheet, wxID_CANCEL);  // answered No
            if (page.subjects.size() == 2) sheet.Close();                     // answered No
            EXPECT_TRUE(sheet.IsModal());
            EXPECT_EQ(page.StopFlag(), STOP_FLAG_RUN);
        };
        WalkToStatusPage(sheet);
        ASSERT_TRUE(PumpUntil([&] { return sheet.probe->IsDone(); }));
        EXPECT_TRUE(PumpUntil([&] { return FinishOffered(sheet); }));
        items = sheet.probe->subjects.size();
        ClickButton(&sheet, wxID_APPLY);
    });
    EXPECT_EQ(RunSheet<ProbeSheet>([&] { return new ProbeSheet(&Frame()); }), wxID_OK);
    EXPECT_EQ(items, m_sourceSubjects.size());
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::wstring>{L"Do you want to stop process?", L"Do you want to stop process?",
                                         L"Process completed successfully"}));
}

class ExportWizard : public WizardRun {
protected:
    // Runs the export wizard from the tree's command with the target page filled by the hook.
    void RunExport(const std::function<void(CExportTargetPage&)>& fill) {
        m_script.When<CExportSheet>([&](CExportSheet& sheet) {
            WalkToStatusPage(sheet, [&] { fill(*sheet.TargetPage()); });
            ASSERT_TRUE(PumpUntil([&] { return sheet.StatusPage()->IsDone(); }, std::chrono::seconds(120)));
            EXPECT_TRUE(PumpUntil([&] { return FinishOffered(sheet); }));
            m_files.clear();
            for (const auto& entry :
                 std::filesystem::directory_iterator(platform::Utf8FromWide(m_temp.Path() + L"/out")))
                m_files.push_back(platform::WideFromUtf8(entry.path().string()));
            std::sort(m_files.begin(), m_files.end());
            m_failed = sheet.StatusPage()->FailedCount();
            ClickButton(&sheet, wxID_APPLY);
        });
        RunExportCommand();
    }

    // The tree's export command, run as the event loop would, with the scripted wizard.
    void RunExportCommand() {
        bool done = false;
        Frame().CallAfter([&] {
            Tree().RunMenuCommand(command::ID_EXPORT_OUTLOOK_PST);
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done; }, std::chrono::seconds(180)));
        EXPECT_EQ(m_script.Pending(), 0u);
    }

    void NewPst(CExportTargetPage& page, const std::wstring& name) {
        page.TakeFields();
        page.m_folder = m_temp.Path() + L"/out";
        page.m_fileName = name;
        page.ShowFields();
    }

    void SetUp() override {
        WizardRun::SetUp();
        std::filesystem::create_directories(platform::Utf8FromWide(m_temp.Path() + L"/out"));
    }
    void TearDown() override {
        CExportStatusPage::SetSplitLimitForTests(0);
        WizardRun::TearDown();
    }

    std::vector<std::wstring> m_files;
    int m_failed = -1;
};

TEST_F(ExportWizard, ExportsEveryTickedFolderIntoANewPst) {
    RunExport([&](CExportTargetPage& page) {
        EXPECT_FALSE(page.m_storeName.empty());  // the source store's root name is proposed
        NewPst(page, L"archive");
    });
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::wstring>{L"Process completed successfully"});
    ASSERT_EQ(m_files, std::vector<std::wstring>{m_temp.Path() + L"/out/archive.pst"});
    EXPECT_EQ(m_failed, 0);
    ExpectCleanStore(m_files[0]);
    EXPECT_EQ(WalkSubjects(m_files[0]), m_sourceSubjects);
    // A reader that is not ours finds the same items, folder for folder.
    if (!peer::PffexportAvailable()) GTEST_SKIP() << "pffexport is not installed";
    const auto count = [](const peer::Export& exported) {
        std::map<std::string, std::multiset<std::string>> subjects;
        for (const auto& [path, folder] : exported.folders) {
            const std::string name = path.substr(path.rfind('/') + 1);
            for (const auto& item : folder.items) subjects[name].insert(item.subject);
        }
        return subjects;
    };
    for (const char* folder : {"/peer-source", "/peer-written"})
        std::filesystem::create_directories(platform::Utf8FromWide(m_temp.Path()) + folder);
    const peer::Export source = peer::RunPffexport(platform::Utf8FromWide(testsupport::FixturePath(kStore)),
                                                   platform::Utf8FromWide(m_temp.Path() + L"/peer-source"));
    const peer::Export written = peer::RunPffexport(platform::Utf8FromWide(m_files[0]),
                                                    platform::Utf8FromWide(m_temp.Path() + L"/peer-written"));
    ASSERT_TRUE(source.ran && written.ran);
    auto expected = count(source);
    auto got = count(written);
    for (auto it = expected.begin(); it != expected.end();)
        it = it->second.empty() ? expected.erase(it) : std::next(it);
    for (auto it = got.begin(); it != got.end();) it = it->second.empty() ? got.erase(it) : std::next(it);
    EXPECT_EQ(got, expected);
}

TEST_F(ExportWizard, SplitsIntoNumberedFilesWithEveryItemInExactlyOne) {
    constexpr std::int64_t kLimit = 300 * 1024;
    CExportStatusPage::SetSplitLimitForTests(kLimit);
    RunExport([&](CExportTargetPage& page) {
        NewPst(page, L"archive");
        page.m_split = 1;
        page.ShowFields();
        page.SizeEdit()->ChangeValue(L"100");
    });
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::wstring>{L"Process completed successfully"});
    ASSERT_GE(m_files.size(), 3u);
    EXPECT_EQ(m_files[0], m_temp.Path() + L"/out/archive.pst");
    EXPECT_EQ(m_files[1], m_temp.Path() + L"/out/archive1.pst");
    EXPECT_EQ(m_files[2], m_temp.Path() + L"/out/archive2.pst");
    std::vector<std::string> all;
    for (const std::wstring& file : m_files) {
        ExpectCleanStore(file);
        const std::vector<std::string> subjects = WalkSubjects(file);
        EXPECT_FALSE(subjects.empty()) << platform::Utf8FromWide(file);
        all.insert(all.end(), subjects.begin(), subjects.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, m_sourceSubjects);
}

TEST_F(ExportWizard, APstThatCantBeMadeEndsTheRunWithItsError) {
    RunExport([&](CExportTargetPage& page) {
        NewPst(page, L"archive");
        page.m_folder = m_temp.Path() + L"/out/missing/folder";
        page.ShowFields();
    });
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].kind, BoxKind::Error);
    EXPECT_NE(m_boxes.Shown()[0].text, L"Process completed successfully");
    EXPECT_TRUE(m_files.empty());
}

// The folder the system's folder chooser shows, asked of the window kit the program runs on (its
// own function, found in the process); empty while it shows no folder (its recent places).
std::wstring ChooserFolder(wxDirDialog& chooser) {
    using CurrentFolder = char* (*)(void*);
    using Free = void (*)(void*);
    const auto current =
        reinterpret_cast<CurrentFolder>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_folder"));
    const auto release = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_free"));
    if (current == nullptr || release == nullptr) return {};
    char* folder = current(chooser.GetHandle());
    const std::wstring shown = folder != nullptr ? platform::WideFromUtf8(folder) : std::wstring();
    release(folder);
    return shown;
}

// "Folder:" takes a typed folder, and its chooser opens in the folder the field holds, else in
// the home folder.
TEST_F(ExportWizard, TheFolderFieldTakesATypedFolderAndItsChooserOpensThere) {
    const std::wstring out = m_temp.Path() + L"/out";
    const std::wstring home = wxGetHomeDir().ToStdWstring();
    std::vector<std::wstring> opened;
    std::wstring target;
    m_script.When<CExportSheet>([&](CExportSheet& sheet) {
        auto* source = dynamic_cast<CSourceFolderPage*>(sheet.GetPage(0));
        EXPECT_TRUE(PumpUntil([&] { return source->Tree()->GetCount() > 1; }));
        PumpFor(std::chrono::milliseconds(50));
        ClickButton(&sheet, wxID_FORWARD);  // filter page
        ClickButton(&sheet, wxID_FORWARD);  // target page
        CExportTargetPage& page = *sheet.TargetPage();
        wxTextCtrl* folder = page.FolderEdit();
        if (folder == nullptr || sheet.GetActivePage() != &page) {
            ADD_FAILURE() << "the target page was not reached";
            sheet.EndModal(wxID_CANCEL);
            return;
        }
        EXPECT_TRUE(folder->IsEditable());
        for (const std::wstring& field : {std::wstring(), m_temp.Path() + L"/none", out}) {
            folder->ChangeValue(field);
            m_script.When<wxDirDialog>([&](wxDirDialog& chooser) {
                PumpUntil([&] { return !ChooserFolder(chooser).empty(); }, std::chrono::seconds(5));
                opened.push_back(ChooserFolder(chooser));
                chooser.EndModal(wxID_CANCEL);
            });
            page.OnBrowseFolder();
        }
        folder->ChangeValue(std::wstring());
        folder->SetFocus();
        folder->WriteText(out);
        page.FileNameEdit()->ChangeValue(L"archive");
        if (page.OnWizardNext() == 0) target = page.GetPstPath();
        sheet.EndModal(wxID_CANCEL);
    });
    RunExportCommand();
    EXPECT_EQ(opened, (std::vector<std::wstring>{home, home, out}));
    EXPECT_EQ(target, out + L"/archive.pst");
}

// A store that is open is never the target, under any name: Next shows why and the page stays,
// for an existing PST reached through a link and for a new PST whose path is the store's; the
// store keeps its bytes.
TEST_F(ExportWizard, AnOpenStoreIsRefusedAsTheTarget) {
    const std::wstring store = testsupport::CopyFixture("pstsdk-sample2.pst", m_temp);
    const std::wstring link = m_temp.Path() + L"/link.pst";
    std::filesystem::create_symlink(platform::Utf8FromWide(store), platform::Utf8FromWide(link));
    AddStore(store);
    const auto before = testsupport::ReadFileBytes(store);
    const auto refusal = [&](const std::wstring& target) {
        return L"\"" + target + L"\" is the open store \"" + store +
               L"\", and a store that is read is never written to. Please choose another PST file.";
    };
    m_script.When<CExportSheet>([&](CExportSheet& sheet) {
        ASSERT_TRUE(PumpUntil([&] { return sheet.SourcePage()->Tree()->GetCount() > 1; }));
        PumpFor(std::chrono::milliseconds(50));
        ClickButton(&sheet, wxID_FORWARD);
        ClickButton(&sheet, wxID_FORWARD);
        ASSERT_EQ(sheet.GetActiveIndex(), 2);
        CExportTargetPage& page = *sheet.TargetPage();
        page.OnExistingPst();
        page.m_existingPath = link;
        page.ShowFields();
        ClickButton(&sheet, wxID_FORWARD);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        page.OnNewPst();
        NewPst(page, L"pstsdk-sample2");
        page.m_folder = m_temp.Path();
        page.ShowFields();
        ClickButton(&sheet, wxID_FORWARD);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        ClickButton(&sheet, wxID_CANCEL);
    });
    RunExportCommand();
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::wstring>{refusal(link), refusal(store)}));
    EXPECT_TRUE(testsupport::ReadFileBytes(store) == before);
}

// Whether the password dialog lies above the export wizard in the window manager's stack and is
// transient for it.
bool PasswordDialogAboveWizard() {
    const std::vector<ManagedWindow> stack = ManagedWindowStack();
    const auto titled = [&stack](const std::string& title) {
        return std::find_if(stack.begin(), stack.end(),
                            [&title](const ManagedWindow& window) { return window.title == title; });
    };
    const auto wizard = titled("Export Item in PST");
    const auto dialog = titled("PST Password");
    return wizard != stack.end() && dialog != stack.end() && dialog > wizard &&
           dialog->transientFor == wizard->id;
}

class ExistingPstWizard : public ExportWizard {
protected:
    void SetUp() override {
        ExportWizard::SetUp();
        // The client's own store with the password "123456", in the folder the run's files are
        // listed from.
        const std::wstring copy = testsupport::CopyFixture(kProtectedStore, m_temp);
        m_target = m_temp.Path() + L"/out/protected.pst";
        std::filesystem::rename(platform::Utf8FromWide(copy), platform::Utf8FromWide(m_target));
    }
    // Runs the export into the existing file; the password dialog gets the step.
    void RunIntoTarget(const std::function<void(CDlgPstPassword&)>& answer) {
        m_script.When<CDlgPstPassword>([this, answer](CDlgPstPassword& dialog) {
            m_ownedByWizard = dynamic_cast<CExportSheet*>(dialog.GetParent()) != nullptr &&
                              PumpUntil(PasswordDialogAboveWizard, std::chrono::seconds(10));
            answer(dialog);
        });
        RunExport([this](CExportTargetPage& page) {
            page.OnExistingPst();
            page.m_existingPath = m_target;
            page.ShowFields();
        });
    }

    static constexpr char kProtectedStore[] = "pst2john-Outlook_enc.pst";
    std::wstring m_target;
    bool m_ownedByWizard = false;
};

// An existing PST file with a password: the run asks for it in a dialog owned by the wizard.
// Cancel ends the run with the refusal and leaves the file's bytes; the password typed and OK
// add every item to the file, which keeps its own.
TEST_F(ExistingPstWizard, AsksForThePasswordInADialogOwnedByTheWizard) {
    ASSERT_TRUE(WindowManagerRuns());
    const auto bytes = testsupport::ReadFileBytes(m_target);
    RunIntoTarget([](CDlgPstPassword& dialog) { ClickButton(&dialog, wxID_CANCEL); });
    EXPECT_TRUE(m_ownedByWizard);
    ASSERT_EQ(m_boxes.Shown().size(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].kind, BoxKind::Error);
    EXPECT_NE(m_boxes.Shown()[0].text.find(L"protected by a password, and none was given"),
              std::wstring::npos)
        << platform::Utf8FromWide(m_boxes.Shown()[0].text);
    EXPECT_TRUE(testsupport::ReadFileBytes(m_target) == bytes);

    std::vector<std::string> expected = WalkSubjects(m_target);
    expected.insert(expected.end(), m_sourceSubjects.begin(), m_sourceSubjects.end());
    std::sort(expected.begin(), expected.end());
    m_boxes.Clear();
    m_ownedByWizard = false;
    RunIntoTarget([](CDlgPstPassword& dialog) {
        dialog.PasswordEdit()->SetFocus();
        dialog.PasswordEdit()->WriteText(L"123456");
        ClickButton(&dialog, wxID_OK);
    });
    EXPECT_TRUE(m_ownedByWizard);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::wstring>{L"Process completed successfully"});
    EXPECT_EQ(m_failed, 0);
    ExpectCleanStore(m_target);
    EXPECT_EQ(WalkSubjects(m_target), expected);
}

class ScreensWizards : public ExportWizard {};

TEST_F(ScreensWizards, ExportPages) {
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    m_script.When<CExportSheet>([&](CExportSheet& sheet) {
        auto* source = sheet.SourcePage();
        ASSERT_TRUE(PumpUntil([&] { return source->Tree()->GetCount() > 1; }));
        Capture("wizard-export-1-source");
        ClickButton(&sheet, wxID_FORWARD);
        Capture("wizard-export-2-filter");
        ClickButton(&sheet, wxID_FORWARD);
        NewPst(*sheet.TargetPage(), L"archive");
        sheet.TargetPage()->m_split = 1;
        sheet.TargetPage()->ShowFields();
        sheet.TargetPage()->OnSplitCheck();
        sheet.TargetPage()->SizeEdit()->ChangeValue(L"500");
        Capture("wizard-export-3-target");
        ClickButton(&sheet, wxID_FORWARD);
        ASSERT_TRUE(PumpUntil([&] { return sheet.StatusPage()->IsDone(); }, std::chrono::seconds(120)));
        ASSERT_TRUE(PumpUntil([&] { return FinishOffered(sheet); }));
        Capture("wizard-export-4-status");
        ClickButton(&sheet, wxID_APPLY);
    });
    RunExportCommand();
}

class ScreensPstPassword : public ExistingPstWizard {};

TEST_F(ScreensPstPassword, PasswordDialog) {
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    RunIntoTarget([](CDlgPstPassword& dialog) {
        dialog.PasswordEdit()->WriteText(L"123456");
        Capture("wizard-export-pst-password");
        ClickButton(&dialog, wxID_CANCEL);
    });
}

TEST(ExportTargetRules, SplitSizesAndFileNames) {
    struct Case {
        int value;
        bool gigabytes;
        std::int64_t limit;
    };
    for (const Case& c :
         {Case{100, false, 100LL << 20}, Case{99, false, 0}, Case{51200, false, 51200LL << 20},
          Case{51201, false, 0}, Case{0, false, 0}, Case{1, true, 1LL << 30}, Case{50, true, 50LL << 30},
          Case{51, true, 0}, Case{-1, true, 0}}) {
        std::wstring refusal;
        EXPECT_EQ(SplitSizeLimit(c.value, c.gigabytes, refusal), c.limit) << c.value;
        EXPECT_EQ(refusal.empty(), c.limit != 0) << c.value;
    }
    testsupport::TempFolder folder;
    EXPECT_EQ(NextSplitFilePath(folder.Path(), L"archive.pst"), folder.Path() + L"/archive1.pst");
    std::FILE* taken = std::fopen(platform::Utf8FromWide(folder.Path() + L"/archive1.pst").c_str(), "w");
    std::fclose(taken);
    EXPECT_EQ(NextSplitFilePath(folder.Path(), L"archive.pst"), folder.Path() + L"/archive2.pst");
}

}  // namespace
}  // namespace guitest
