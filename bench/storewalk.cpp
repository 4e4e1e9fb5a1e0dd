// storewalk: a developers' tool that walks a whole store through the parser library, loaded by
// name and bound export by export as the main program binds it. It fills the folder tree into
// an in-memory tree control, lists every folder into an item window on a window thread of its
// own (the window calls back into the library inside each row's send, as the item list does),
// fills and releases the information of every listed message, and optionally saves every
// attachment. It prints one line per message and per folder, then a summary:
//
//   M <folder path> <message class> <subject> <sender name> <delivery or submit time, ISO 8601 UTC>
//     <recipients> <attachments> <attachment names joined by "|"> <plain-text body bytes>
//   F <folder path> <content count> <rows listed>          (after the folder's M lines)
//   S <folders> <messages> <attachments> <bytes read> <elapsed seconds>
//
// With --save DIR the attachments of every listed message are saved into
// DIR/<folder levels>/<row number>/; an attachment that could not be saved whole gives a line
//   E <folder below DIR> <error text>
// and after the walk one line counts them (before the summary):
//   A <attachments saved> <attachments not saved>
//
// With --save-as CODE DIR every listed message is also re-created through the mail-store library
// (loaded by name from the walker's folder, as the main program loads it) and saved as a file of
// the save format CODE (0-7) into DIR/<folder levels>/<row number><extension> (a number added to
// the name when folders whose names clean alike already put a file of that name there), and a
// line says what became of it (after the message's M line):
//   W <file path>                 the file was written
//   E <file path> <error text>    it was not
//
// With --export-pst OUT every folder and message is also re-created through the mail-store
// library and imported into the PST file OUT through the export wizard's PST target: a new file
// (Unicode, or ANSI with --ansi) when OUT is not there yet, else added to. Folder paths are kept:
// the top of the personal folders is the file's top,
// and the folders below it are made there with the classes of their kinds (the folders outside
// the personal folders are not exported). A failed message gives a line on standard error; a
// message a folder counts but the listing could not read counts as failed too; after the walk one
// line counts the messages (before the summary):
//   P <messages exported> <messages failed>
// A file that could not be completed counts every message as failed.
//
// With --export-imap HOST:PORT USER FOLDER every folder and message is exported the same way into
// the IMAP mailbox at HOST:PORT (plain text, so a loopback address only), below its folder FOLDER,
// through the live export target and its writer threads; after the walk:
//   I <messages exported> <messages failed>
// The password is read from the environment variable QUINTARO_IMAP_PASSWORD, else from the first
// line of standard input (never from the command line, which every local user can read).
//
// A run that saves or exports reads at most a multiple of what the store can hold
// (app/model/RunOutputBudget.h): a store whose items share their data would otherwise give out
// the same bytes over and over. Once that allowance is taken, each further message is not read:
// it gives a line instead of its M line, counts as failed in the P or I line, and after the walk
// one line says how many were not read (before the summary, only when there were any):
//   X <folder path> <row number> <error text>
//   B <messages not read> <bytes allowed>
// Standard error then says how much the run read: "run read: <bytes> bytes of <bytes> allowed".
//
// Fields are tab-separated and escaped as bench/WalkFormat.h says; folder paths join the tree
// texts below the store's item with "/". Exit status: 0 done, 1 bad arguments, 2 the store
// can't be opened, 3 the library can't be loaded, 4 the block decoder could not be reached (the
// listing lacks what it should have decoded; no summary line), 5 the PST file to export to could
// not be made or completed, is the store being read (under any path or link), or the mailbox
// could not be logged on to, 6 an item was not saved or exported (an E or X line, or a failed
// count above 0 in the A, P or I line).
//
// Usage: storewalk [--deep] [--save DIR] [--save-as CODE DIR] [--export-pst OUT [--ansi]]
//                  [--export-imap HOST:PORT USER FOLDER] STORE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HarrowmereDll/HarrowmereExports.h"
#include "HarrowmereDll/ndb/BlockDecoderClient.h"
#include "MailDll/MailExports.h"
#include "MailDll/message/MailMessage.h"
#include "app/export/PstTarget.h"
#include "app/model/MainFileHelpers.h"
#include "app/model/ParserLibrary.h"
#include "app/model/RunOutputBudget.h"
#include "bench/LiveExportRun.h"
#include "bench/WalkFormat.h"
#include "platform/Files.h"
#include "platform/HeapReuse.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "shared/CMessageInfo.h"
#include "shared/FileHelpers.h"
#include "shared/MailDispatchIds.h"
#include "shared/ParserProtocol.h"
#include "shared/PropertyIds.h"
#include "tests/support/RecordingTree.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitUsage = 1;
constexpr int kExitStoreNotOpened = 2;
constexpr int kExitLibraryNotLoaded = 3;
constexpr int kExitDecoderUnreachable = 4;
constexpr int kExitExportFailed = 5;
constexpr int kExitItemsFailed = 6;

// The environment variable that gives the IMAP password.
constexpr char kImapPasswordVariable[] = "QUINTARO_IMAP_PASSWORD";

// The display name of the PST file exported to; the top of the source's personal folders is
// exported as the folder path of this name.
constexpr wchar_t kExportDisplayName[] = L"Personal Folders";
// Rows listed between two runs of what the library posted to the walker's windows.
constexpr std::size_t kRowsBetweenPumps = 64;

// Properties the walker prints.

struct Options {
    bool deep = false;
    std::string saveFolder;
    int saveAsCode = -1;  // a save-format code, or -1 for none
    std::string saveAsFolder;
    std::string exportPath;  // the PST file to export to; empty for none
    bool exportAnsi = false;
    std::string pstPasswordVariable;  // the environment variable with a new PST's password
    std::wstring pstPassword;
    bool exportImap = false;
    LiveExportOptions imap;
    std::string storePath;
};

// The store being read is never written to: a PST file to export to that is the store itself,
// under another path, a hard link or a symbolic link, is refused before anything is opened.
bool ExportsIntoTheStore(const Options& options) {
    return !options.exportPath.empty() && platform::IsSameFile(platform::WideFromUtf8(options.exportPath),
                                                               platform::WideFromUtf8(options.storePath));
}

void PrintUsage() {
    std::fprintf(stderr,
                 "usage: storewalk [--deep] [--save DIR] [--save-as CODE DIR]\n"
                 "                 [--export-pst OUT [--ansi] [--pst-password-env NAME]]\n"
                 "                 [--export-imap HOST:PORT USER FOLDER] STORE\n"
                 "A new PST file's password is read from the environment variable NAME.\n"
                 "The IMAP password is read from %s, else from the first line of standard input.\n",
                 kImapPasswordVariable);
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--deep") {
            options.deep = true;
        } else if (arg == "--save" && i + 1 < argc) {
            options.saveFolder = argv[++i];
        } else if (arg == "--save-as" && i + 2 < argc) {
            const std::string code = argv[++i];
            if (code.size() != 1 || code[0] < '0' || code[0] > '7') return false;
            options.saveAsCode = code[0] - '0';
            options.saveAsFolder = argv[++i];
        } else if (arg == "--export-pst" && i + 1 < argc) {
            options.exportPath = argv[++i];
        } else if (arg == "--export-imap" && i + 3 < argc) {
            const std::string address = argv[++i];
            const std::size_t colon = address.rfind(':');
            if (colon == std::string::npos || colon == 0) return false;
            options.imap.host = address.substr(0, colon);
            options.imap.port = std::atoi(address.c_str() + colon + 1);
            options.imap.user = argv[++i];
            options.imap.folder = argv[++i];
            if (options.imap.port <= 0 || options.imap.port > 65535 || options.imap.folder.empty())
                return false;
            options.exportImap = true;
        } else if (arg == "--ansi") {
            options.exportAnsi = true;
        } else if (arg == "--pst-password-env" && i + 1 < argc) {
            options.pstPasswordVariable = argv[++i];
        } else if (arg.starts_with("-") || !options.storePath.empty()) {
            return false;
        } else {
            options.storePath = arg;
        }
    }
    return !options.storePath.empty() && (!options.exportAnsi || !options.exportPath.empty()) &&
           (options.pstPasswordVariable.empty() || !options.exportPath.empty()) &&
           (options.exportPath.empty() || !options.exportImap);
}

// The new PST file's password from the environment variable the options name; false when it is
// not set or empty.
bool ReadPstPassword(Options& options) {
    const char* given = std::getenv(options.pstPasswordVariable.c_str());
    if (given == nullptr || *given == '\0') return false;
    options.pstPassword = platform::WideFromUtf8(given);
    return true;
}

// The IMAP password from the environment, else the first line of standard input (its line end
// dropped); false when neither gives one.
bool ReadImapPassword(std::string& password) {
    if (const char* given = std::getenv(kImapPasswordVariable); given != nullptr && *given != '\0') {
        password = given;
        return true;
    }
    if (!std::getline(std::cin, password)) return false;
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return !password.empty();
}

// The exports the walker binds, looked up by name in the library loaded by name.
struct TarnwickLibrary {
    void* handle = nullptr;
    PFN_OpenPSTFile OpenPSTFile = nullptr;
    PFN_ClosePSTFile ClosePSTFile = nullptr;
    PFN_CloseAllPSTFile CloseAllPSTFile = nullptr;
    PFN_GetPSTErrorMessage GetPSTErrorMessage = nullptr;
    PFN_SetPSTParentGUI SetPSTParentGUI = nullptr;
    PFN_FillAllPstFolderInTree FillAllPstFolderInTree = nullptr;
    PFN_GetAllPSTItemFromFolder GetAllPSTItemFromFolder = nullptr;
    PFN_GetPSTMessageInformation GetPSTMessageInformation = nullptr;
    PFN_MapPSTNamedProperty MapPSTNamedProperty = nullptr;
    PFN_RelesePSTData RelesePSTData = nullptr;
    PFN_SaveAllPSTAttachments SaveAllPSTAttachments = nullptr;
    PFN_SavePSTAttachment SavePSTAttachment = nullptr;
    PFN_GetPSTTempFolderPath GetPSTTempFolderPath = nullptr;
    PFN_GetPSTItemTypeFlag GetPSTItemTypeFlag = nullptr;
    PFN_GetPSTEmbededAttachmentInfo GetPSTEmbededAttachmentInfo = nullptr;

    template <typename Pointer>
    bool Bind(Pointer& pointer, const char* name, std::string& error) {
        pointer = reinterpret_cast<Pointer>(::dlsym(handle, name));
        if (pointer == nullptr) error = std::string("export not found: ") + name;
        return pointer != nullptr;
    }

    // Loads the library from the walker's own folder, else by name from the library search path.
    bool Load(std::string& error) {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) handle = ::dlopen((self.parent_path() / kTarnwickLibraryFileName).c_str(), RTLD_NOW);
        if (handle == nullptr) handle = ::dlopen(kTarnwickLibraryFileName, RTLD_NOW);
        if (handle == nullptr) {
            const char* reason = ::dlerror();
            error = reason != nullptr ? reason : "cannot load the library";
            return false;
        }
        return Bind(OpenPSTFile, "OpenPSTFile", error) && Bind(ClosePSTFile, "ClosePSTFile", error) &&
               Bind(CloseAllPSTFile, "CloseAllPSTFile", error) &&
               Bind(GetPSTErrorMessage, "GetPSTErrorMessage", error) &&
               Bind(SetPSTParentGUI, "SetPSTParentGUI", error) &&
               Bind(FillAllPstFolderInTree, "FillAllPstFolderInTree", error) &&
               Bind(GetAllPSTItemFromFolder, "GetAllPSTItemFromFolder", error) &&
               Bind(GetPSTMessageInformation, "GetPSTMessageInformation", error) &&
               Bind(MapPSTNamedProperty, "MapPSTNamedProperty", error) &&
               Bind(RelesePSTData, "RelesePSTData", error) &&
               Bind(SaveAllPSTAttachments, "SaveAllPSTAttachments", error) &&
               Bind(SavePSTAttachment, "SavePSTAttachment", error) &&
               Bind(GetPSTTempFolderPath, "GetPSTTempFolderPath", error) &&
               Bind(GetPSTItemTypeFlag, "GetPSTItemTypeFlag", error) &&
               Bind(GetPSTEmbededAttachmentInfo, "GetPSTEmbededAttachmentInfo", error);
    }
};

// The mail-store library's exports the walker binds, from the library beside the walker.
constexpr char kMailLibraryFileName[] = "libQuintaroMailDll.so";

struct MailLibrary {
    void* handle = nullptr;
    std::string path;  // the file it was loaded from
    PFN_OpenPSTSession OpenPSTSession = nullptr;
    PFN_ClosePSTSession ClosePSTSession = nullptr;
    PFN_GetPSTError GetPSTError = nullptr;
    PFN_CreateMailInPST CreateMailInPST = nullptr;

    bool Load(std::string& error) {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            path = (self.parent_path() / kMailLibraryFileName).string();
            handle = ::dlopen(path.c_str(), RTLD_NOW);
        }
        if (handle == nullptr) {
            const char* reason = ::dlerror();
            error = reason != nullptr ? reason : "cannot load the library";
            return false;
        }
        OpenPSTSession = reinterpret_cast<PFN_OpenPSTSession>(::dlsym(handle, "OpenPSTSession"));
        ClosePSTSession = reinterpret_cast<PFN_ClosePSTSession>(::dlsym(handle, "ClosePSTSession"));
        GetPSTError = reinterpret_cast<PFN_GetPSTError>(::dlsym(handle, "GetPSTError"));
        CreateMailInPST = reinterpret_cast<PFN_CreateMailInPST>(::dlsym(handle, "CreateMailInPST"));
        if (OpenPSTSession == nullptr || ClosePSTSession == nullptr || GetPSTError == nullptr ||
            CreateMailInPST == nullptr) {
            error = "an export is missing";
            return false;
        }
        return true;
    }
    std::wstring Error() const {
        std::wstring text;
        GetPSTError(&text);
        return text;
    }
};

// Bytes this process read through system calls so far (0 when the kernel does not say).
std::uint64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return 0;
}

// A folder name made safe as one level of the save folder.
// A folder's name as one level of the save folders: "/" would start another level.
std::wstring SaveFolderLevel(const std::wstring& name) {
    std::wstring level = name;
    for (wchar_t& c : level) {
        if (c == L'/') c = L'_';
    }
    return level;
}

std::size_t SizeOfValue(const CSCPropertyData* value) {
    if (value == nullptr) return 0;
    if (value->m_length > 0) return value->m_length;
    std::error_code ec;
    const auto size = value->m_spillFilePath.empty()
                          ? 0
                          : fs::file_size(platform::Utf8FromWide(value->m_spillFilePath), ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

// The class of the folders of a kind, by the image the parser library gives folders of the kind.
const wchar_t* FolderClassOfImage(int image) {
    switch (image) {
        case 1:
            return L"IPF.Appointment";
        case 4:
            return L"IPF.Journal";
        case 5:
            return L"IPF.StickyNote";
        case 8:
            return L"IPF.Task";
        case 11:
            return L"IPF.Contact";
        default:
            return L"IPF.Note";
    }
}

std::uint64_t MessageTime(const CSCPropertySet& properties) {
    const CSCPropertyData* value = properties.FindProperty(propid::kMessageDeliveryTime);
    if (value == nullptr) value = properties.FindProperty(propid::kClientSubmitTime);
    std::uint64_t fileTime = 0;
    if (value != nullptr) value->GetFileTime(fileTime);
    return fileTime;
}

// Where a folder of the source goes in the PST exported to: its levels below the top of the
// personal folders and their classes, each level ended by the export code's separator (empty for
// the top itself); folders outside the personal folders are not exported.
struct ExportPath {
    bool exported = false;
    std::wstring levels;
    std::wstring classes;

    static ExportPath Top() { return {true, {}, {}}; }
    // The top's own path: the display name of the file and one separator.
    static std::wstring TopPath(const CPstTarget& target) {
        return target.StoreDisplayName() + kFolderPathSeparator;
    }

    ExportPath Below(const testsupport::RecordingTree::Item& item) const {
        if (!exported || item.data == TREE_ITEM_OTHER_FOLDERS) return {};
        if (item.data == TREE_ITEM_STORE_ROOT) return Top();
        return {true, levels + item.text + kFolderPathSeparator,
                classes + FolderClassOfImage(item.image) + kFolderPathSeparator};
    }
};

// The walk's state. The window procedures run on the window thread while the walker's thread
// waits inside the library's send; the two never touch this state at the same time.
class StoreWalker {
public:
    StoreWalker(TarnwickLibrary& library, MailLibrary& mail, const Options& options)
        : m_library(library), m_mail(mail), m_options(options) {}
    ~StoreWalker() { CloseWindows(); }
    std::uint64_t WorkFolderPeak() const { return m_workFolderPeak; }
    StoreWalker(const StoreWalker&) = delete;
    StoreWalker& operator=(const StoreWalker&) = delete;

    int Run() {
        const auto started = std::chrono::steady_clock::now();
        const std::uint64_t bytesAtStart = BytesReadSoFar();
        // No base for the work folder: the library makes a private one in the temporary folder,
        // which a later run removes should this walker be killed.
        const std::wstring storePath = platform::WideFromUtf8(m_options.storePath);
        if (!m_library.OpenPSTFile(storePath, std::wstring(), m_options.deep ? 1 : 0)) {
            std::fprintf(stderr, "storewalk: cannot open store %s: %s\n", m_options.storePath.c_str(),
                         platform::Utf8FromWide(m_library.GetPSTErrorMessage()).c_str());
            m_library.ClosePSTFile(storePath);
            return kExitStoreNotOpened;
        }
        if (Writes()) m_budget.emplace(CRunOutputBudget::ForStoreFile(storePath));
        // Asked for once: a path handed out has the library empty the folder before the next message.
        m_workFolder = m_library.GetPSTTempFolderPath();
        CreateWindows();
        testsupport::RecordingTree tree(m_windowThread);
        const platform::TreeItemHandle root = tree.AddRoot(L"store");
        m_library.SetPSTParentGUI(m_itemWindow, m_progressWindow);
        m_library.FillAllPstFolderInTree(tree.Handle(), root, platform::WindowHandle::Null,
                                         platform::WindowHandle::Null);
        if (!m_options.exportPath.empty() && !OpenExportTarget()) {
            m_library.CloseAllPSTFile();
            CloseWindows();
            return kExitExportFailed;
        }
        if (m_options.exportImap && !OpenLiveExport()) {
            m_library.CloseAllPSTFile();
            CloseWindows();
            return kExitExportFailed;
        }
        WalkTree(tree, root);
        // Blocks the block decoder should have decoded could not be read: the listing is not the
        // store's, and the walk says so rather than ending as if it were.
        const std::wstring error = m_library.GetPSTErrorMessage();
        const bool decoderMissing = error == kDecoderUnreachableText;
        m_library.CloseAllPSTFile();
        CloseWindows();
        if (decoderMissing) {
            std::fprintf(stderr, "storewalk: %s\n", platform::Utf8FromWide(error).c_str());
            return kExitDecoderUnreachable;
        }
        const bool liveExportCompleted = !m_live || CloseLiveExport();
        const bool exportCompleted = !m_target || CloseExportTarget();
        if (!m_options.saveFolder.empty())
            PrintLine({"A", std::to_string(m_attachmentsSaved), std::to_string(m_attachmentsNotSaved)});
        if (m_messagesNotRead > 0)
            PrintLine({"B", std::to_string(m_messagesNotRead), std::to_string(m_budget->Allowance())});
        if (m_budget)
            std::fprintf(stderr, "run read: %llu bytes of %llu allowed\n",
                         static_cast<unsigned long long>(m_budget->Taken()),
                         static_cast<unsigned long long>(m_budget->Allowance()));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", elapsed);
        PrintLine({"S", std::to_string(m_folders), std::to_string(m_messages), std::to_string(m_attachments),
                   std::to_string(BytesReadSoFar() - bytesAtStart), seconds});
        if (!exportCompleted) return kExitExportFailed;
        const bool itemsFailed = m_itemsFailed || m_exportFailed > 0 || m_attachmentsNotSaved > 0 ||
                                 m_messagesNotRead > 0 || !liveExportCompleted;
        return itemsFailed ? kExitItemsFailed : 0;
    }

private:
    // The run saves or exports what it reads.
    bool Writes() const {
        return !m_options.saveFolder.empty() || m_options.saveAsCode >= 0 || !m_options.exportPath.empty() ||
               m_options.exportImap;
    }

    void CreateWindows() {
        // The windows belong to this thread, which also calls the library: its sends of rows run
        // the walk at once, as calls, with no hand-over to another thread and back per row.
        m_windowThread = std::make_shared<platform::MessageQueue>();
        m_itemWindow = platform::CreateWindowHandle(
            m_windowThread,
            [this](platform::MessageId message, platform::WParam wparam, platform::LParam lparam) {
                if (message == UM_PST_ITEM && wparam == PST_ITEM_RECORD && lparam != 0) {
                    WalkMessage(*reinterpret_cast<const CSCPropertySet*>(lparam));
                }
                return platform::LResult{0};
            });
        m_progressWindow = platform::CreateWindowHandle(
            m_windowThread,
            [this](platform::MessageId message, platform::WParam wparam, platform::LParam lparam) {
                if (message == UM_PARSER_PROGRESS && wparam == PROGRESS_TOTAL) m_contentCount = lparam;
                return platform::LResult{0};
            });
    }

    // Destroys the windows and joins their thread. The library's sends run library code on that
    // thread until each task returns, after the answer was given; the library may be unloaded
    // only once the thread has ended.
    void CloseWindows() {
        platform::DestroyWindowHandle(m_itemWindow);
        platform::DestroyWindowHandle(m_progressWindow);
        m_itemWindow = platform::WindowHandle::Null;
        m_progressWindow = platform::WindowHandle::Null;
        m_windowThread.reset();  // the last owner: what is still queued (progress steps) is dropped
    }

    // Lists every folder item below the item, depth first in tree order (an explicit stack, as a
    // damaged store may nest folders very deep).
    void WalkTree(const testsupport::RecordingTree& tree, platform::TreeItemHandle root) {
        struct Pending {
            testsupport::RecordingTree::Item item;
            std::wstring path;
            std::wstring saveLevels;  // "/"-separated
            ExportPath exportPath;
        };
        std::vector<Pending> stack;
        const auto pushChildren = [&](platform::TreeItemHandle parent, const std::wstring& path,
                                      const std::wstring& saveLevels, const ExportPath& exportPath) {
            auto children = tree.Children(parent);
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                std::wstring levels = saveLevels + L"/" + SaveFolderLevel(child->text);
                stack.push_back({*child, path.empty() ? child->text : path + L"/" + child->text,
                                 std::move(levels), exportPath.Below(*child)});
            }
        };
        pushChildren(root, std::wstring(), {}, ExportPath::Top());
        while (!stack.empty()) {
            Pending next = std::move(stack.back());
            stack.pop_back();
            const auto handle = static_cast<platform::TreeItemHandle>(next.item.id);
            m_saveLevels = next.saveLevels;
            // Every item that stands for a folder is listed, as the main program lists any
            // selected item: folders, and the store roots of the layouts ("Personal Folders"
            // for the top folder of a PST, each top-level folder of an OST).
            if (next.item.data == TREE_ITEM_FOLDER || next.item.data == TREE_ITEM_STORE_ROOT)
                ListFolder(handle, next.path, next.exportPath);
            pushChildren(handle, next.path, next.saveLevels, next.exportPath);
        }
    }

    void ListFolder(platform::TreeItemHandle item, const std::wstring& path, const ExportPath& exportPath) {
        m_folderPath = path;
        m_exporting = (m_target || m_live) && exportPath.exported;
        if (m_exporting && m_live) {
            std::wstring error;
            if (!m_live->OpenFolder(exportPath.levels, exportPath.classes, error))
                std::fprintf(stderr, "storewalk: folder %s not exported: %s\n",
                             platform::Utf8FromWide(path).c_str(), platform::Utf8FromWide(error).c_str());
        } else if (m_exporting) {
            std::wstring error;
            m_target->OpenFolderPath(
                exportPath.levels.empty() ? ExportPath::TopPath(*m_target) : exportPath.levels,
                exportPath.classes, error);
        }
        m_contentCount = 0;
        m_rowsListed = 0;
        m_saveAsFolder.reset();
        m_library.SetPSTParentGUI(m_itemWindow, m_progressWindow);
        m_library.GetAllPSTItemFromFolder(item);
        RunPostedMessages();
        ++m_folders;
        // Messages the folder counts but the listing could not read (damage) are not exported.
        const auto counted = static_cast<std::size_t>(std::max<platform::LParam>(m_contentCount, 0));
        if (m_exporting && counted > m_rowsListed) {
            if (m_live)
                m_live->CountFailed(counted - m_rowsListed);
            else
                m_exportFailed += counted - m_rowsListed;
        }
        PrintLine({"F", storewalk::EscapeField(path), std::to_string(m_contentCount),
                   std::to_string(m_rowsListed)});
    }

    // Runs what the library posted to the windows (progress steps), so that no queue grows.
    void RunPostedMessages() {
        while (m_windowThread->PumpOne()) {
        }
    }

    // Runs inside the library's send of one row, as the main program's item list does.
    void WalkMessage(const CSCPropertySet& row) {
        ++m_rowsListed;
        ++m_messages;
        if (m_rowsListed % kRowsBetweenPumps == 0) RunPostedMessages();
        if (m_budget && m_budget->Exhausted()) {
            SkipMessage();
            return;
        }
        CMessageInfo info;
        m_library.GetPSTMessageInformation(row.m_dataBlockId, row.m_nodeId, row.m_subnodeBlockId, &info,
                                           row.m_recovered ? 1 : 0);
        m_library.MapPSTNamedProperty(&info);
        if (m_budget) m_budget->Take(CRunOutputBudget::RecordBytes(info));
        const CSCPropertySet empty;
        const CSCPropertySet& properties = info.m_properties ? *info.m_properties : empty;
        std::wstring sender = properties.GetString(propid::kSenderName);
        if (sender.empty()) sender = properties.GetString(propid::kSentRepresentingName);
        std::size_t recipients = 0;
        if (info.m_recipients && info.m_recipients->m_recipients)
            recipients = info.m_recipients->m_recipients->size();
        std::size_t attachments = 0;
        std::wstring names;
        if (info.m_attachments && info.m_attachments->m_attachments) {
            for (const auto& attachment : *info.m_attachments->m_attachments) {
                if (attachments++ > 0) names += L"|";
                if (attachment->m_properties) names += attachment->m_properties->GetAttachmentFileName();
            }
        }
        m_attachments += attachments;
        PrintLine({"M", storewalk::EscapeField(m_folderPath),
                   storewalk::EscapeField(properties.GetString(propid::kMessageClass)),
                   storewalk::EscapeField(properties.GetString(propid::kSubject)),
                   storewalk::EscapeField(sender), storewalk::IsoUtcFromFileTime(MessageTime(properties)),
                   std::to_string(recipients), std::to_string(attachments), storewalk::EscapeField(names),
                   std::to_string(SizeOfValue(properties.FindProperty(propid::kBody)))});
        if (!m_options.saveFolder.empty() && attachments > 0) SaveAttachments(info);
        if (m_options.saveAsCode >= 0) SaveMessageAs(info);
        if (m_exporting && m_live)
            ExportLiveMessage(info);
        else if (m_exporting)
            ExportMessage(info);
        m_workFolderPeak = std::max(m_workFolderPeak, WorkFolderBytes());
        m_library.RelesePSTData(&info);
    }

    // A message left unread once the run's allowance is taken: said, and failed for the exports.
    void SkipMessage() {
        ++m_messagesNotRead;
        PrintLine({"X", storewalk::EscapeField(m_folderPath), std::to_string(m_rowsListed),
                   storewalk::EscapeField(m_budget->ExhaustedText())});
        if (m_exporting && m_live)
            m_live->CountFailed(1);
        else if (m_exporting)
            ++m_exportFailed;
    }

    // Saves the record's attachments into the work folder, each attached message as a message file
    // made from its record (its own attachments saved first), as the main program's binder does.
    void SaveIntoWorkFolder(CMessageInfo& info, int depth = 0) {
        m_library.SaveAllPSTAttachments(&info, L"");
        for (const auto& attachment : *info.m_attachments->m_attachments) {
            const CSCPropertySet* properties = attachment->m_properties.get();
            if (properties == nullptr ||
                properties->GetLong(propid::kAttachMethod) != attachmethod::kEmbeddedMessage)
                continue;
            if (depth == 0) m_embeddedRead = 0;
            if (depth >= mail::kMaxEmbeddingDepth ||
                m_embeddedRead >= CParserLibrary::kMaxEmbeddedPerAttachment)
                return;
            ++m_embeddedRead;
            CMessageInfo inner;
            if (m_library.GetPSTEmbededAttachmentInfo(attachment.get(), &inner)) {
                if (inner.m_attachments && inner.m_attachments->m_attachments)
                    SaveIntoWorkFolder(inner, depth + 1);
                attachment->m_savedFilePath = WriteMessageFile(inner, properties->GetAttachmentFileName());
            }
            m_library.RelesePSTData(&inner);
        }
    }

    // Writes the record as a message file under a new name in the work folder; its path, or
    // empty when none was written.
    std::wstring WriteMessageFile(CMessageInfo& record, std::wstring name) {
        std::wstring extension = L".msg";
        name = ReplaceInvalidFileChars(name);
        const std::wstring path = MakeUniqueFileName(m_library.GetPSTTempFolderPath(), name, extension);
        platform::DispatchDriver message;
        if (path.empty() || !m_mail.CreateMailInPST(&message, &record, 0)) return {};
        try {
            message.Invoke(maildispatch::kMessageSaveAs, platform::InvokeKind::Method,
                           {path, maildispatch::kSaveAsMsgUnicode});
        } catch (const platform::DispatchException&) {
            return {};
        }
        return platform::PathExists(path) ? path : std::wstring();
    }

    // Takes the files the attachments were saved to from the run's allowance.
    void TakeSavedAttachments(const CMessageInfo& info) {
        if (!m_budget || !info.m_attachments || !info.m_attachments->m_attachments) return;
        for (const auto& attachment : *info.m_attachments->m_attachments)
            m_budget->Take(CRunOutputBudget::FileBytes(attachment->m_savedFilePath));
    }

    // The bytes of the files below the folder (links are not followed).
    static std::uint64_t BytesBelow(const std::wstring& folder) {
        std::uint64_t bytes = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(platform::Utf8FromWide(folder), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->is_regular_file(ec)) bytes += it->file_size(ec);
        }
        return bytes;
    }

    // The bytes of the files in the work folder, as BytesBelow weighs them, listed through a handle
    // opened once (not through a link) rather than opened again after every message.
    std::uint64_t WorkFolderBytes() {
        if (!m_workFolderListing) {
            const int fd = ::open(platform::Utf8FromWide(m_workFolder).c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
            if (listing == nullptr) {
                if (fd >= 0) ::close(fd);
                return BytesBelow(m_workFolder);
            }
            m_workFolderListing.reset(listing);
        }
        DIR* listing = m_workFolderListing.get();
        ::rewinddir(listing);
        std::uint64_t bytes = 0;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // A link counts the file it names; a folder below is weighed by its path.
            struct stat st {};
            if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                bytes += BytesBelow(m_workFolder + L"/" + platform::WideFromUtf8(name));
                continue;
            }
            if (S_ISLNK(st.st_mode) && ::fstatat(::dirfd(listing), entry->d_name, &st, 0) != 0) continue;
            if (S_ISREG(st.st_mode)) bytes += static_cast<std::uint64_t>(st.st_size);
        }
        return bytes;
    }

    // Saves the message's attachments into <save folder>/<folder levels>/<row number>/ and keeps
    // the files when the record is released. Each attachment is weighed against the run's
    // allowance before it is saved; one not saved whole gives its line and is counted.
    void SaveAttachments(CMessageInfo& info) {
        char number[32];
        std::snprintf(number, sizeof number, "/%05zu", m_rowsListed);
        const std::wstring below = m_saveLevels + platform::WideFromUtf8(number);
        const std::wstring folder = SaveFolder(m_options.saveFolder, platform::WideFromUtf8(number));
        for (const auto& attachment : *info.m_attachments->m_attachments) {
            std::wstring error;
            if (folder.empty()) {
                error = L"The folder path leaves the chosen folder.";
            } else if (m_budget->Exhausted()) {
                error = m_budget->ExhaustedText();
            } else {
                attachment->m_savedFilePath = m_library.SavePSTAttachment(folder, attachment.get());
                attachment->m_keepFile = 1;
                error = attachment->m_text1;
                m_budget->Take(CRunOutputBudget::FileBytes(attachment->m_savedFilePath));
            }
            if (error.empty()) {
                m_attachmentsSaved += attachment->m_savedFilePath.empty() ? 0 : 1;
                continue;
            }
            ++m_attachmentsNotSaved;
            PrintLine({"E", storewalk::EscapeField(below), storewalk::EscapeField(error)});
        }
    }

    // The folder of the listed folder's files below the chosen one, with the levels below it
    // (as the list-save dialog makes it: store names never lead out of the chosen folder);
    // empty when it can't be made.
    std::wstring SaveFolder(const std::string& chosen, const std::wstring& below) const {
        std::error_code ec;
        // "." and ".." the user typed mean what they say; only store names are cleaned.
        const std::wstring root =
            platform::WideFromUtf8(fs::absolute(chosen, ec).lexically_normal().string());
        return CreateSubFolderChainUnder(root, m_saveLevels + below);
    }

    // Re-creates the message and saves it as a file of the chosen format, as the list-save dialog
    // does: the attachments are saved into the work folder first, so the message gets their data.
    void SaveMessageAs(CMessageInfo& info) {
        std::wstring extension;
        const int saveAsType = m_library.GetPSTItemTypeFlag(m_options.saveAsCode, &extension);
        // Made once per listed folder, at its first message, as the list-save dialog makes its
        // folder once per run: every level is checked when it is made.
        if (!m_saveAsFolder) m_saveAsFolder = SaveFolder(m_options.saveAsFolder, L"");
        const std::wstring& folder = *m_saveAsFolder;
        char number[32];
        std::snprintf(number, sizeof number, "%05zu", m_rowsListed);
        // Folders whose names clean alike share one folder: each file there gets a name of its own.
        std::wstring name = platform::WideFromUtf8(number);
        std::wstring fileExtension = extension;
        const std::wstring unique =
            folder.empty() ? std::wstring() : MakeUniqueFileName(folder, name, fileExtension);
        const std::string path =
            unique.empty() ? platform::Utf8FromWide(folder) + "/" + number + platform::Utf8FromWide(extension)
                           : platform::Utf8FromWide(unique);
        if (unique.empty()) {
            m_itemsFailed = true;
            PrintLine({"E", storewalk::EscapeField(platform::WideFromUtf8(path)),
                       storewalk::EscapeField(L"The folder could not be made inside the chosen folder.")});
            return;
        }
        if (info.m_attachments && info.m_attachments->m_attachments) SaveIntoWorkFolder(info);
        TakeSavedAttachments(info);
        platform::DispatchDriver message;
        if (!m_mail.CreateMailInPST(&message, &info, 0)) {
            m_itemsFailed = true;
            PrintLine({"E", storewalk::EscapeField(platform::WideFromUtf8(path)),
                       storewalk::EscapeField(m_mail.Error())});
            return;
        }
        try {
            message.Invoke(maildispatch::kMessageSaveAs, platform::InvokeKind::Method,
                           {platform::WideFromUtf8(path), std::int32_t{saveAsType}});
            PrintLine({"W", storewalk::EscapeField(platform::WideFromUtf8(path))});
        } catch (const platform::DispatchException& error) {
            m_itemsFailed = true;
            PrintLine({"E", storewalk::EscapeField(platform::WideFromUtf8(path)),
                       storewalk::EscapeField(error.Text())});
        }
    }

    // Opens the PST target on the file, made new when it is not there yet; false with a line on
    // standard error when it can't be.
    bool OpenExportTarget() {
        const std::wstring path = platform::WideFromUtf8(m_options.exportPath);
        std::wstring error;
        m_target = std::make_unique<CPstTarget>();
        if (m_target->OpenOrCreatePst(path, kExportDisplayName, error, platform::WindowHandle::Null,
                                      !m_options.exportAnsi, m_options.pstPassword))
            return true;
        std::fprintf(stderr, "storewalk: cannot open %s: %s\n", m_options.exportPath.c_str(),
                     platform::Utf8FromWide(error).c_str());
        m_target.reset();
        return false;
    }

    // Completes the PST file and prints the counts; false when it could not be completed (every
    // message then counts as failed).
    bool CloseExportTarget() {
        std::wstring error;
        m_target->Logoff(error);
        m_target.reset();
        const bool completed = error.empty();
        if (!completed) {
            std::fprintf(stderr, "storewalk: cannot complete %s: %s\n", m_options.exportPath.c_str(),
                         platform::Utf8FromWide(error).c_str());
            m_exportFailed += m_exported;
            m_exported = 0;
        }
        PrintLine({"P", std::to_string(m_exported), std::to_string(m_exportFailed)});
        return completed;
    }

    // Re-creates the message (its attachments saved into the work folder first, so that it gets
    // their data) and imports it into the target folder of the PST target.
    void ExportMessage(CMessageInfo& info) {
        if (info.m_attachments && info.m_attachments->m_attachments) SaveIntoWorkFolder(info);
        TakeSavedAttachments(info);
        platform::DispatchDriver created;
        std::wstring error;
        bool exported = m_mail.CreateMailInPST(&created, &info, 0);
        if (!exported) {
            error = m_mail.Error();
        } else {
            CRdoMailDriver message(created.DetachDispatch());
            // A message copied but not saved leaves the save's text: it is not in the file.
            exported = m_target->ImportItem(message, error, 0) && error.empty();
        }
        if (exported) {
            ++m_exported;
            return;
        }
        ++m_exportFailed;
        std::fprintf(stderr, "storewalk: message %zu of %s not exported: %s\n", m_rowsListed,
                     platform::Utf8FromWide(m_folderPath).c_str(), platform::Utf8FromWide(error).c_str());
    }

    bool OpenLiveExport() {
        m_live = std::make_unique<LiveExportRun>(m_options.imap);
        std::wstring error;
        if (m_live->Logon(error)) return true;
        std::fprintf(stderr, "storewalk: cannot log on to %s:%d: %s\n", m_options.imap.host.c_str(),
                     m_options.imap.port, platform::Utf8FromWide(error).c_str());
        m_live.reset();
        return false;
    }

    // Waits for the last writers, logs off and prints the count line; false when a message was
    // not exported.
    bool CloseLiveExport() {
        m_live->Finish();
        const std::size_t exported = m_live->Exported();
        const std::size_t failed = m_live->Failed();
        m_live.reset();
        PrintLine({"I", std::to_string(exported), std::to_string(failed)});
        return failed == 0;
    }

    // Re-creates the message as for a PST and hands it to a writer of the live export.
    void ExportLiveMessage(CMessageInfo& info) {
        if (info.m_attachments && info.m_attachments->m_attachments) SaveIntoWorkFolder(info);
        TakeSavedAttachments(info);
        m_live->Export([&](platform::DispatchDriver& created, std::wstring& error) {
            if (m_mail.CreateMailInPST(&created, &info, 0)) return true;
            error = m_mail.Error();
            return false;
        });
    }

    static void PrintLine(const std::vector<std::string>& fields) {
        const std::string line = storewalk::JoinFields(fields) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }

    TarnwickLibrary& m_library;
    MailLibrary& m_mail;
    const Options& m_options;
    std::shared_ptr<platform::MessageQueue> m_windowThread;  // runs both windows, on the walker's thread
    platform::WindowHandle m_itemWindow{};                   // receives the rows
    platform::WindowHandle m_progressWindow{};               // receives the progress messages
    std::wstring m_folderPath;                               // folder being listed
    std::wstring m_saveLevels;                               // its "/"-separated levels below the save folder
    std::optional<std::wstring> m_saveAsFolder;  // its --save-as folder, once made (empty: not made)
    platform::LParam m_contentCount = 0;         // content count the listing announced
    std::size_t m_rowsListed = 0;                // rows of the folder being listed
    std::size_t m_folders = 0;
    std::size_t m_messages = 0;
    std::size_t m_attachments = 0;
    std::uint64_t m_workFolderPeak = 0;  // most bytes the store's work folder held after a message
    std::wstring m_workFolder;           // the store's work folder, weighed after each message
    struct ListingCloser {
        void operator()(DIR* listing) const { ::closedir(listing); }
    };
    std::unique_ptr<DIR, ListingCloser> m_workFolderListing;  // the work folder, listed after each message
    int m_embeddedRead = 0;                                   // attached messages read below one attachment
    std::unique_ptr<CPstTarget> m_target;                     // the PST exported to, while it is open
    std::unique_ptr<LiveExportRun> m_live;                    // the live mailbox exported to, while logged on
    bool m_exporting = false;                                 // the folder being listed is exported
    std::size_t m_exported = 0;
    std::size_t m_exportFailed = 0;
    bool m_itemsFailed = false;  // a message could not be saved as a file (an E line of --save-as)
    std::optional<CRunOutputBudget> m_budget;  // what a run that writes may still read
    std::size_t m_messagesNotRead = 0;         // messages left unread once the allowance was taken
    std::size_t m_attachmentsSaved = 0;        // by --save
    std::size_t m_attachmentsNotSaved = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // As the main program does: a message's blocks reuse the last one's memory.
    platform::KeepFreedHeapForReuse();
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage();
        return kExitUsage;
    }
    if (options.exportImap && !ReadImapPassword(options.imap.password)) {
        std::fprintf(stderr, "storewalk: no IMAP password in %s or on standard input\n",
                     kImapPasswordVariable);
        return kExitUsage;
    }
    if (!options.pstPasswordVariable.empty() && !ReadPstPassword(options)) {
        std::fprintf(stderr, "storewalk: no PST password in %s\n", options.pstPasswordVariable.c_str());
        return kExitUsage;
    }
    if (ExportsIntoTheStore(options)) {
        std::fprintf(stderr, "storewalk: cannot export into %s: it is the store being read\n",
                     options.exportPath.c_str());
        return kExitExportFailed;
    }
    // Asks the library to report its block decoder requests when it is unloaded, into a file that
    // lives in memory only and goes with this process however it ends.
    int statsFd = -1;
    if (std::getenv("QUINTARO_DECODER_STATS") == nullptr) {
        statsFd = ::memfd_create("storewalk-decoder-stats", MFD_CLOEXEC);
        if (statsFd >= 0)
            ::setenv("QUINTARO_DECODER_STATS", ("/proc/self/fd/" + std::to_string(statsFd)).c_str(), 1);
    }
    TarnwickLibrary library;
    std::string error;
    if (!library.Load(error)) {
        std::fprintf(stderr, "storewalk: cannot load %s: %s\n", kTarnwickLibraryFileName, error.c_str());
        return kExitLibraryNotLoaded;
    }
    MailLibrary mail;
    if (options.saveAsCode >= 0 || !options.exportPath.empty() || options.exportImap) {
        if (!mail.Load(error)) {
            std::fprintf(stderr, "storewalk: cannot load %s: %s\n", kMailLibraryFileName, error.c_str());
            return kExitLibraryNotLoaded;
        }
        // The PST target makes its session by the class name, from the library loaded here, as
        // the main program registers it.
        platform::RegisterDispatchLibrary(kMailSessionProgId, platform::WideFromUtf8(mail.path),
                                          kMailObjectFactoryExport);
        if (!mail.OpenPSTSession(platform::JoinPath(platform::TempFolder(), L"Harrowmere.Pst"))) {
            std::fprintf(stderr, "storewalk: %s\n", platform::Utf8FromWide(mail.Error()).c_str());
            return kExitLibraryNotLoaded;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    {
        StoreWalker walker(library, mail, options);
        status = walker.Run();
        if (status == 0)
            std::fprintf(stderr, "work folder: at most %llu bytes\n",
                         static_cast<unsigned long long>(walker.WorkFolderPeak()));
    }  // the walker's window thread is joined here, before the library is unloaded
    std::fflush(stdout);
    const double walked = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    library.CloseAllPSTFile();
    ::dlclose(library.handle);
    // The mail-store library stays loaded until the process ends: unloading it and the many
    // libraries it brought in costs more than the exit that follows.
    if (mail.handle != nullptr) mail.ClosePSTSession();
    // The block decoder's share of the walk, on standard error so the listing stays as it is.
    if (statsFd >= 0) {
        char text[128] = {};
        const ssize_t length = ::pread(statsFd, text, sizeof text - 1, 0);
        unsigned long long requests = 0;
        double seconds = 0;
        unsigned long long blocks = 0;
        if (length > 0 && std::sscanf(text, "%llu %lf %llu", &requests, &seconds, &blocks) == 3) {
            std::fprintf(stderr, "decoder: %llu requests, %.3f s of %.3f s walking, %llu blocks\n", requests,
                         seconds, walked, blocks);
        }
        ::close(statsFd);
    }
    return status;
}
