/*
 * Keeps one session with an in-memory store for the whole process and builds messages in it from
 * filled records. OpenPSTSession must succeed before CreateMailInPST; saving as MHT needs only a
 * driver that holds a message. The session, store and error text are shared under one lock. Most
 * exports run inside Guarded, which turns exceptions into a failure result and an error text that
 * GetPSTError hands out.
 */
#include "MailDll/MailExports.h"

#include <mutex>

#include "MailDll/mime/MimeWriter.h"
#include "MailDll/objects/MailObjects.h"
#include "MailDll/objects/OutputFile.h"
#include "MailDll/record/MessageFromRecord.h"
#include "shared/CMessageInfo.h"

namespace {

// The session on the temporary store and the last error; the exports may be called from
// several threads.
struct LibraryState {
    std::mutex lock;
    mailobj::Session session;
    std::shared_ptr<mailobj::StoreState> store;
    std::wstring error;
};

LibraryState& State() {
    static LibraryState state;
    return state;
}

// Takes the lock itself, and the mutex is not recursive, so calling this with the lock held would
// deadlock.
void SetError(const std::wstring& text) {
    std::lock_guard guard(State().lock);
    State().error = text;
}

// Runs an export's work; no exception leaves the library, its text becomes the last error.
template <typename Result, typename Work>
Result Guarded(Result failed, Work&& work) {
    // By the time a handler runs, unwinding has destroyed the work's locals, its lock guard among
    // them, so SetError can take the lock.
    try {
        return work();
    } catch (const platform::DispatchException& error) {
        SetError(error.Text());
    } catch (const std::bad_alloc&) {
        SetError(L"Not enough memory.");
    } catch (...) {
        SetError(L"An unexpected error occurred.");
    }
    return failed;
}

}  // namespace

bool OpenPSTSession(std::wstring storePath) {
    return Guarded(false, [&] {
        LibraryState& state = State();
        if (storePath.empty()) {
            SetError(L"The temporary mail store has no path.");
            return false;
        }
        std::lock_guard guard(state.lock);
        // An open session is kept even if the path differs; the new path is then ignored.
        if (state.session) return true;
        state.session = std::make_shared<mailobj::SessionState>();
        state.session->loggedOn = true;
        // "/tmp/a/temp.pst" names the store "temp.pst"; a path without a separator is used whole.
        const std::size_t separator = storePath.find_last_of(L"/\\");
        state.store = mailobj::AddMemoryStore(
            state.session, separator == std::wstring::npos ? storePath : storePath.substr(separator + 1));
        state.error.clear();
        return true;
    });
}

void ClosePSTSession() {
    // Guarded has to return something, so the 0 is only a filler.
    Guarded(0, [] {
        LibraryState& state = State();
        std::lock_guard guard(state.lock);
        state.store.reset();
        state.session.reset();
        return 0;
    });
}

void GetPSTError(std::wstring* errorText) {
    if (errorText == nullptr) return;
    std::lock_guard guard(State().lock);
    *errorText = State().error;
}

bool CreateMailInPST(platform::DispatchDriver* driver, CMessageInfo* record, int) {
    return Guarded(false, [&] {
        if (driver == nullptr || record == nullptr) {
            SetError(L"No message record was given.");
            return false;
        }
        mailobj::Session session;
        std::shared_ptr<mailobj::StoreState> store;
        {
            // Only the shared pointers are copied under the lock. The message is then built
            // without it, so SetError can be called, and a ClosePSTSession on another thread can
            // not free the session or store meanwhile.
            std::lock_guard guard(State().lock);
            session = State().session;
            store = State().store;
        }
        if (!session) {
            SetError(L"The session on the temporary mail store is not open.");
            return false;
        }
        // A message that would lack a value or an attachment's data is not made at all.
        if (const std::wstring notWhole = mail::RecordNotWholeText(*record); !notWhole.empty()) {
            SetError(L"The message could not be re-created whole. " + notWhole);
            return false;
        }
        auto message = std::make_shared<mail::MailMessage>(mail::MessageFromRecord(*record));
        driver->AttachDispatch(mailobj::NewMessageObject(session, store->root, std::move(message), false));
        return true;
    });
}

bool SaveRDOMailInMHTFormate(platform::DispatchDriver* driver, std::wstring path) {
    return Guarded(false, [&] {
        if (driver == nullptr || driver->IsEmpty()) {
            SetError(L"No message was given.");
            return false;
        }
        const auto message = mailobj::MessageOf(driver->Object());
        if (path.empty()) {
            SetError(L"The MHT file has no path.");
            return false;
        }
        if (!message) {
            SetError(L"The object given is no message.");
            return false;
        }
        // The writer must use the partial path handed to it, not the final one. An exception from
        // here makes the export return false through Guarded.
        mailobj::WriteNewOutputFile(path, [&](const std::wstring& partial, std::wstring& error) {
            return mime::WriteMhtFile(*message, partial, error);
        });
        return true;
    });
}

platform::DispatchPtr QuintaroCreateMailObject(const wchar_t* progId) {
    return Guarded(platform::DispatchPtr(), [&] {
        // Compares the text, with case, not the pointers. A null or other name gives a null object
        // and leaves the last error untouched.
        if (progId == nullptr || std::wstring(progId) != kMailSessionProgId) return platform::DispatchPtr();
        // Each call gets a session state of its own, apart from the one OpenPSTSession keeps.
        return mailobj::NewSessionObject(std::make_shared<mailobj::SessionState>());
    });
}
