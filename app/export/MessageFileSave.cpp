// One listed message saved as a file: read, attachments copied out, re-created, written.
#include "app/export/MessageFileSave.h"

#include "app/export/RdoStoreHelper.h"
#include "app/model/MailStoreLibrary.h"
#include "app/model/MainFileHelpers.h"
#include "app/model/ParserLibrary.h"
#include "app/model/RunOutputBudget.h"
#include "platform/Paths.h"
#include "shared/CSCAttachment.h"
#include "shared/CSCPropertySet.h"
#include "shared/FileHelpers.h"

CMessageFileSave::CMessageFileSave(CParserLibrary& parser, CMailStoreLibrary* mailStore,
                                   CRunOutputBudget* budget)
    : m_parser(parser), m_mailStore(mailStore), m_budget(budget) {}

CMessageFileSave::~CMessageFileSave() {
    ReleaseRecord();
    CRdoStoreHelper::ReleaseDriver(m_message);
}

bool CMessageFileSave::Recreate(const ItemRowIds& ids, const std::wstring& extension) {
    m_errorText.clear();
    if (m_budget != nullptr && m_budget->Exhausted()) {
        m_errorText = m_budget->ExhaustedText();
        return false;
    }
    m_parser.GetPSTMessageInformation(ids.subnodeBlockId, ids.dataBlockId, ids.nodeId, &m_record,
                                      ids.recovered ? 1 : 0);
    m_parser.MapPSTNamedProperty(&m_record);
    SaveAttachments(extension);
    if (m_budget != nullptr) m_budget->Take(CRunOutputBudget::RecordBytes(m_record));
    const bool created =
        m_mailStore != nullptr && m_mailStore->CreateMailInPST(&m_message, &m_record, &m_errorText, 0);
    if (created && !m_message.IsEmpty()) return true;
    ReleaseRecord();
    CRdoStoreHelper::ReleaseDriver(m_message);
    return false;
}

void CMessageFileSave::SaveAttachments(const std::wstring& extension) {
    // A record the library did not fill has no list: no attachments.
    CSCAttachmentList* attachments = m_record.GetAttachments();
    if (attachments == nullptr) return;
    const bool whole = extension == L".msg" || extension == L".eml";
    for (int index = 0; index < attachments->GetCount(); ++index) {
        CSCAttachment* attachment = attachments->GetAt(index);
        if (attachment == nullptr) continue;
        // An empty folder is the store's work folder; the file goes with the record's release.
        attachment->m_savedFilePath = whole ? m_parser.SavePSTAttachment(L"", attachment)
                                            : m_parser.SavePSTAttachmentForPriview(L"", attachment);
    }
}

std::wstring CMessageFileSave::DateText(const std::wstring& format) const {
    const CSCPropertySet* properties = m_record.GetProperties();
    return properties != nullptr ? properties->GetMessageDateText(format, 1) : std::wstring(L"Unknown Date");
}

bool CMessageFileSave::SaveAs(const std::wstring& folder, const std::wstring& name,
                              const std::wstring& extension, int saveAsType) {
    ReleaseRecord();
    bool written = false;
    // A relative folder would be taken below the program's folder: never written to.
    if (!m_message.IsEmpty() && platform::IsAbsolutePath(folder)) {
        const auto save = [&](const std::wstring& path) {
            try {
                m_message.SaveAs(path, platform::Variant(static_cast<std::int32_t>(saveAsType)));
                return true;
            } catch (...) {
                // A message the object can't write (or a name taken meanwhile) is a failed save;
                // its text is not shown.
                return false;
            }
        };
        written = SaveUnderUniqueName(folder, name, extension, save, m_path) && GetFileSizeByName(m_path) > 0;
    }
    CRdoStoreHelper::ReleaseDriver(m_message);
    return written;
}

void CMessageFileSave::ReleaseRecord() { m_parser.RelesePSTData(&m_record); }
