// A private IMAP server for tests: Dovecot started on 127.0.0.1 by dovecot_fixture.py in a
// temporary folder, with one user, a plain port and a TLS port whose self-signed certificate is
// in `caFile`; stopped when the object goes. imap_read.py reads back what a test stored.
#pragma once

#include <string>

#include "tests/support/TestSupport.h"

namespace testsupport {

class DovecotServer {
public:
    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // False only when Dovecot is not installed (Reason() says so): tests skip then. A server that
    // is installed but fails to start gives Running() false with the script's text in Reason().
    bool Available() const { return m_available; }
    bool Running() const { return m_running; }
    const std::string& Reason() const { return m_reason; }

    std::string host, user, password, caFile;
    int port = 0, tlsPort = 0;

    // A walker time ("2026-02-28T14:00:26Z") as IMAP shows an internal date ("28-Feb-2026
    // 14:00:26 +0000"); empty when the time can't be read.
    static std::string InternalDateOf(const std::string& iso);

    // The JSON imap_read.py prints of every mailbox and message, read over the TLS port; empty
    // when the script fails (its text then in `error`).
    std::string ReadMailboxes(std::string& error) const;

private:
    TempFolder m_folder;
    bool m_available = false;
    bool m_running = false;
    std::string m_reason;
};

}  // namespace testsupport
