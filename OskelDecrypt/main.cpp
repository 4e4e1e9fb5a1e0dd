// QuintaroOskelData, the block decoder program. The parser library starts it with
// "--runtime-folder PATH", the private runtime folder where the library looks for it (without
// it the program finds the folder itself, as the library does); "--idle-seconds N" (1 to 86400)
// sets how long it waits with no user connected before it ends (default 30). It works from the
// root folder and raises the soft resource limits its starter may have lowered for itself.
// Exit codes: DECODER_EXIT_* in shared/BlockDecoderProtocol.h.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "OskelDecrypt/OskelDecryptApp.h"
#include "platform/ResourceLimits.h"
#include "platform/RuntimeFolder.h"
#include "platform/Text.h"
#include "shared/BlockDecoderProtocol.h"

namespace {

bool ParseSeconds(const char* text, long& seconds) {
    char* end = nullptr;
    seconds = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && seconds >= 1 && seconds <= 86400;
}

}  // namespace

int main(int argc, char** argv) {
    RequestLoopOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        long seconds = 0;
        if (argument == "--idle-seconds" && i + 1 < argc && ParseSeconds(argv[i + 1], seconds)) {
            options.idleTimeout = std::chrono::seconds(seconds);
            ++i;
            continue;
        }
        if (argument == "--runtime-folder" && i + 1 < argc && argv[i + 1][0] == '/') {
            platform::UsePrivateRuntimeFolder(platform::WideFromUtf8(argv[i + 1]));
            ++i;
            continue;
        }
        std::fprintf(stderr, "usage: QuintaroOskelData [--runtime-folder PATH] [--idle-seconds N]\n");
        return DECODER_EXIT_BAD_ARGUMENTS;
    }
    // It outlives its starter: it holds no folder of the starter's and keeps none of its bounds.
    if (::chdir("/") != 0) return DECODER_EXIT_BAD_ARGUMENTS;
    platform::RaiseOwnSoftLimits();
    COskelDecryptApp app;
    return app.InitInstance(options);
}
