#include "bench/LiveExportRun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/model/FolderPath.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAccountName[] = "storewalk";
constexpr int kSlotWaitMs = 200;

// A JSON string literal of the text.
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

LiveExportRun::LiveExportRun(LiveExportOptions options) : m_options(std::move(options)) {
    std::string folder = (fs::temp_directory_path() / "storewalk-account.XXXXXX").string();
    if (::mkdtemp(folder.data()) != nullptr) m_configFolder = folder;
    ::setenv("QUINTARO_CONFIG_DIR", m_configFolder.c_str(), 1);
    // Plain text: the walker's option takes only a loopback address, which the mail objects check.
    std::ofstream accounts(fs::path(m_configFolder) / "accounts.json");
    accounts << "{\"accounts\":[{\"name\":" << JsonString(kAccountName)
             << ",\"kind\":\"imap\",\"server\":" << JsonString(m_options.host)
             << ",\"port\":" << m_options.port
             << ",\"security\":\"none\",\"user\":" << JsonString(m_options.user) << ",\"default\":true}]}\n";
}

LiveExportRun::~LiveExportRun() {
    m_pool.reset();
    m_target.reset();
    if (m_configFolder.empty()) return;
    std::error_code ec;
    fs::remove_all(m_configFolder, ec);
}

bool LiveExportRun::Logon(std::wstring& errorText) {
    m_target = std::make_unique<CExchangeTarget>();
    m_target->SetExportMode(EXPORT_LIVE_MAILBOX);
    // The password goes with the log-on and stays in this process: no file or keyring holds it,
    // so a run that is killed leaves it nowhere.
    if (!m_target->LogonProfile(platform::WideFromUtf8(kAccountName), errorText, platform::WindowHandle::Null,
                                platform::WideFromUtf8(m_options.password))) {
        if (errorText.empty()) errorText = L"The account could not be logged on to.";
        return false;
    }
    m_pool = std::make_unique<CWorkerSlotPool>(CWorkerSlotPool::kMaxSlots);
    return true;
}

bool LiveExportRun::OpenFolder(const std::wstring& levels, const std::wstring& classes,
                               std::wstring& errorText) {
    Finish();
    const std::wstring top = platform::WideFromUtf8(m_options.folder) + std::wstring(FolderPathSeparator);
    m_folderOpen = m_target->OpenTargetFolderPath(
        top + levels, L"IPF.Note" + std::wstring(FolderPathSeparator) + classes, errorText);
    return m_folderOpen;
}

void LiveExportRun::Export(const std::function<bool(platform::DispatchDriver&, std::wstring&)>& recreate) {
    if (!m_folderOpen) {
        ++m_failed;
        return;
    }
    CWorkerSlot* slot = nullptr;
    while ((slot = m_pool->WaitAnyFree(kSlotWaitMs)) == nullptr) {
    }
    slot->errorText.clear();
    platform::DispatchDriver created;
    if (recreate(created, slot->errorText)) slot->message.AttachDispatch(created.DetachDispatch());
    slot->targetHelper = &m_target->TargetHelper();
    slot->skip = false;
    const LiveWriteSink sink = [this](LiveItemOutcome outcome, int, int, int, const std::wstring& errorText) {
        if (outcome == LiveItemOutcome::Imported) {
            ++m_exported;
            return;
        }
        ++m_failed;
        std::fprintf(stderr, "storewalk: a message was not exported: %s\n",
                     platform::Utf8FromWide(errorText).c_str());
    };
    const bool started = m_pool->StartWriter(
        slot, [this, sink](CWorkerSlot& writing) { ExportLiveItemThreadProc(writing, m_counters, sink); });
    if (!started) ++m_failed;
}

void LiveExportRun::Finish() {
    if (!m_pool) return;
    while (m_pool->WaitAllFree(kSlotWaitMs) != WaitResult::AllFree) {
    }
}
