// A parser library in which every attached message holds attached messages in its turn without
// end, as a store does whose attachments lead back to a message that holds them: for the binder's
// bound on attached messages. It counts the messages it hands out.
#include "shared/CMessageInfo.h"
#include "shared/PropertyIds.h"

#define LOOPING_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int g_fanOut = 1;  // attached messages in each message handed out
int g_read = 0;    // messages handed out since the fan-out was set

}  // namespace

// An embedded-message attachment, as the store's reading gives one.
LOOPING_EXPORT void LoopingMakeAttachedMessage(CSCAttachment* attachment) {
    const std::uint8_t method[4] = {attachmethod::kEmbeddedMessage, 0, 0, 0};
    attachment->m_properties->AddProperty(static_cast<std::uint16_t>(propid::kAttachMethod),
                                          static_cast<std::uint16_t>(proptype::kLong), sizeof method, method,
                                          std::wstring(), std::wstring());
    attachment->m_properties->SetStringProperty(propid::kDisplayName, L"Forwarded");
}

LOOPING_EXPORT void LoopingSetFanOut(int fanOut) {
    g_fanOut = fanOut;
    g_read = 0;
}

LOOPING_EXPORT int LoopingReadCount() { return g_read; }

LOOPING_EXPORT bool GetPSTEmbededAttachmentInfo(CSCAttachment*, CMessageInfo* info) {
    ++g_read;
    info->Reset();
    info->m_attachments->m_attachments = std::make_unique<CSCAttachmentPointerList>();
    for (int i = 0; i < g_fanOut; ++i) {
        auto attachment = std::make_unique<CSCAttachment>();
        LoopingMakeAttachedMessage(attachment.get());
        info->m_attachments->m_attachments->push_back(std::move(attachment));
    }
    return true;
}

LOOPING_EXPORT void RelesePSTData(CMessageInfo* info) { info->Release(); }
