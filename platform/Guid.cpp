#include "platform/Guid.h"

#include <uuid/uuid.h>

#include <cwchar>

namespace platform {

GuidBytes NewGuid() {
    uuid_t id;
    uuid_generate_random(id);
    GuidBytes out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = id[i];
    return out;
}

std::wstring GuidText(const GuidBytes& g) {
    wchar_t text[40] = {};
    std::swprintf(text, 40, L"{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3],
                  g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                  g[15]);
    return text;
}

std::wstring NewGuidText() { return GuidText(NewGuid()); }

}  // namespace platform
