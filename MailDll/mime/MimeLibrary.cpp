/*
 * Runs g_mime_init once, on the first call from any thread, and pairs it with g_mime_shutdown at
 * static destruction only if it ran.
 */
#include "MailDll/mime/MimeLibrary.h"

#include <gmime/gmime.h>

#include <mutex>

namespace mime {

namespace {

struct MimeLibrary {
    std::once_flag once;
    bool started = false;
    ~MimeLibrary() {
        if (started) g_mime_shutdown();
    }
};

MimeLibrary g_library;

}  // namespace

void EnsureMimeLibrary() {
    std::call_once(g_library.once, [] {
        g_mime_init();
        g_library.started = true;
    });
}

}  // namespace mime
