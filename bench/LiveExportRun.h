// The store walker's export into a live mailbox over IMAP: a saved account made for the run in a
// settings folder of its own (server and user only; the password is handed to the log-on and kept
// in memory), the live export target logged on to it through the mail objects, and the
// items written by up to 30 writer threads, as the live export wizard writes them. Every folder of
// the walk goes below one folder of the mailbox.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/export/ExchangeTarget.h"
#include "app/export/LiveItemWriter.h"
#include "app/export/WorkerSlotPool.h"

struct LiveExportOptions {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::string folder;  // the mailbox folder the walk's folders go below
};

class LiveExportRun {
public:
    // Makes the account in a new settings folder (which the mail objects read from then on); the
    // folder holds no secret.
    explicit LiveExportRun(LiveExportOptions options);
    // Waits for the writers, logs off and removes the account's folder.
    ~LiveExportRun();
    LiveExportRun(const LiveExportRun&) = delete;
    LiveExportRun& operator=(const LiveExportRun&) = delete;

    // Logs on to the account; false with the reason.
    bool Logon(std::wstring& errorText);
    // Waits for every writer of the folder before, then opens the folder of the levels (each ended
    // by the folder path token; empty for the walk's top) below the run's folder. False with the
    // reason when the path could not be made.
    bool OpenFolder(const std::wstring& levels, const std::wstring& classes, std::wstring& errorText);
    // Hands one message to a writer: `recreate` fills the driver with the re-created message (false
    // with a text when it can't). The outcome is counted when the writer ends.
    void Export(const std::function<bool(platform::DispatchDriver&, std::wstring&)>& recreate);
    // Counts an item that is not handed to a writer as failed.
    void CountFailed(std::size_t count) { m_failed += count; }
    // Waits for every writer.
    void Finish();

    std::size_t Exported() const { return m_exported.load(); }
    std::size_t Failed() const { return m_failed.load(); }

private:
    LiveExportOptions m_options;
    std::string m_configFolder;
    std::unique_ptr<CExchangeTarget> m_target;
    std::unique_ptr<CWorkerSlotPool> m_pool;
    LiveRunCounters m_counters;
    bool m_folderOpen = false;
    std::atomic<std::size_t> m_exported{0};
    std::atomic<std::size_t> m_failed{0};
};
