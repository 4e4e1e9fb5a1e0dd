// Message records: filling starts from new empty holders; release frees them in a fixed order.
#include "shared/CMessageInfo.h"

CMessageInfo::~CMessageInfo() { Release(); }

void CMessageInfo::Reset() {
    Release();
    m_attachments = std::make_unique<CSCAttachmentList>();
    m_properties = std::make_unique<CSCPropertySet>();
    m_recipients = std::make_unique<CSCRecipientList>();
}

void CMessageInfo::Release() {
    if (m_recipients) {
        m_recipients->Clear();
        m_recipients.reset();
    }
    if (m_attachments) {
        m_attachments->Clear();
        m_attachments.reset();
    }
    m_properties.reset();
    m_text1.clear();
}
