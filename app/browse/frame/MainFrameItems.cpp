// The main window's work on listed messages: the preview of the selected row and opening a
// message or one of its attachments in the desktop's programs. Each reads the message again from
// the parser library by the row's ids and works on copies in the store's work folder.
#include "app/browse/controls/GridSelection.h"
#include "app/browse/controls/MessageBoxes.h"
#include "app/browse/frame/DesktopLauncher.h"
#include "app/browse/frame/MainFrame.h"
#include "app/browse/items/ItemList.h"
#include "app/browse/items/ItemView.h"
#include "app/browse/preview/PreviewView.h"
#include "app/model/ItemRow.h"
#include "app/model/MailStoreLibrary.h"
#include "app/model/MainFileHelpers.h"
#include "app/model/ParserLibrary.h"
#include "platform/OwnedFolder.h"
#include "shared/CMessageInfo.h"
#include "shared/CSCAttachment.h"
#include "shared/FileHelpers.h"
#include "shared/MailDispatchIds.h"
#include "shared/PropertyIds.h"

namespace {

// Empties the work folder below the store's work folder and makes it again, marked as this
// process's own so that the next use can empty it; its path.
std::wstring FreshWorkFolder(CParserLibrary& parser, const wchar_t* name) {
    const std::wstring folder = parser.GetPSTTempFolderPath() + L"/" + name;
    ClearTempFolder(folder);
    if (!platform::ClaimOwnedFolder(folder)) CreateFolderChain(folder);
    return folder;
}

void ReadMessage(CParserLibrary& parser, const ItemRowIds& ids, CMessageInfo& record) {
    parser.GetPSTMessageInformation(ids.subnodeBlockId, ids.dataBlockId, ids.nodeId, &record,
                                    ids.recovered ? 1 : 0);
}

enum class AttachmentCopies { ForPreview, Whole };

// Reads the message with its named properties resolved, and copies its attachments out into the
// library's own folder for the mail-store library to put into the re-created message: only the
// pictures the body shows for a preview, every attachment for opening the message.
void ReadForRecreation(CParserLibrary& parser, const ItemRowIds& ids, CMessageInfo& record,
                       AttachmentCopies copies) {
    ReadMessage(parser, ids, record);
    parser.MapPSTNamedProperty(&record);
    CSCAttachmentList* attachments = record.GetAttachments();
    if (attachments == nullptr) return;
    for (int index = 0; index < attachments->GetCount(); ++index) {
        CSCAttachment* attachment = attachments->GetAt(index);
        if (attachment == nullptr) continue;
        if (copies == AttachmentCopies::ForPreview)
            attachment->m_savedFilePath = parser.SavePSTAttachmentForPriview(L"", attachment);
        else
            parser.SavePSTAttachment(L"", attachment);
    }
}

// The facts the mail-store library shows above the body of a saved document, for items other
// than mail (whose sender and date the header shows already); the subject has its own line.
std::vector<PreviewFact> ItemFacts(platform::DispatchDriver& message, const std::wstring& messageClass) {
    const int image = GetIconForMessageClass(messageClass, true);
    if (message.IsEmpty() || image == itemimage::kReadNote) return {};
    std::wstring text;
    try {
        text = message.Invoke(maildispatch::kMessageHeaderFacts, platform::InvokeKind::PropertyGet).AsText();
    } catch (...) {
        return {};  // a library without facts: the header as for mail
    }
    std::vector<PreviewFact> facts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find(L'\t');
        if (tab == std::wstring::npos || line.compare(0, tab, L"Subject") == 0) continue;
        facts.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return facts;
}

void ReleaseQuietly(platform::DispatchDriver& driver) {
    try {
        driver.ReleaseDispatch();
    } catch (...) {
        // The object's release is not allowed to end the command.
    }
}

}  // namespace

bool CMainFrame::GetSelectedItemRow(ItemRowIds& ids) const {
    CSCItemList* list = m_itemView->List();
    const int row = GetFirstSelectedRow(*list);
    if (row < 0) return false;
    ids = list->IdsOf(row);
    return true;
}

void CMainFrame::ShowPreview(const ItemRowIds* row, const std::wstring& subject, const std::wstring& from,
                             const std::wstring& date) {
    if (row == nullptr) {
        m_preview->ShowDefaultView();
        m_preview->ShowItem(nullptr);
        return;
    }
    const ItemRowIds ids = *row;
    CParserLibrary* parser = GetParserForStore(std::wstring());
    if (parser == nullptr) return;

    CMessageInfo record;
    ReadForRecreation(*parser, ids, record, AttachmentCopies::ForPreview);
    const CSCPropertySet* properties = record.GetProperties();
    const std::wstring messageClass =
        properties != nullptr ? properties->GetString(propid::kMessageClass) : L"";
    platform::DispatchDriver message;
    std::wstring errorText;
    if (m_mailStore != nullptr) m_mailStore->CreateMailInPST(&message, &record, &errorText, 0);
    m_preview->ShowItem(&record);
    parser->RelesePSTData(&record);

    // Only the newest page is kept: the folder is emptied before each preview.
    const std::wstring folder = FreshWorkFolder(*parser, L"HarrowmerePreview");
    const std::wstring path = folder + L"/" + NewGuidString() + L".mht";
    if (m_mailStore != nullptr && !message.IsEmpty()) m_mailStore->SaveRDOMailInMHTFormate(&message, path);
    m_preview->SetHeader(subject, from, date);
    m_preview->SetFacts(ItemFacts(message, messageClass));
    m_preview->ShowBody(path);
    ReleaseQuietly(message);
}

void CMainFrame::OpenItem(const ItemRowIds* row) {
    if (row == nullptr) return;
    const ItemRowIds ids = *row;
    CParserLibrary* parser = GetParserForStore(std::wstring());
    if (parser == nullptr) return;

    CMessageInfo record;
    ReadForRecreation(*parser, ids, record, AttachmentCopies::Whole);
    const CSCPropertySet* properties = record.GetProperties();
    const std::wstring subject = properties != nullptr ? properties->GetString(propid::kSubject) : L"";
    platform::DispatchDriver message;
    std::wstring errorText;
    const bool created =
        m_mailStore != nullptr && m_mailStore->CreateMailInPST(&message, &record, &errorText, 0);
    parser->RelesePSTData(&record);

    if (created && !message.IsEmpty()) {
        // The desktop's program shows the file's name: the subject, made safe as a file name.
        const std::wstring folder = FreshWorkFolder(*parser, L"OpenItem");
        const auto save = [&](const std::wstring& path) {
            try {
                message.Invoke(maildispatch::kMessageSaveAs, platform::InvokeKind::Method,
                               {path, maildispatch::kSaveAsMsgUnicode});
                return true;
            } catch (...) {
                // A message the mail-store library can't write is not opened.
                return false;
            }
        };
        std::wstring path;
        if (SaveUnderUniqueName(folder, subject, L"msg", save, path)) ShellOpenFile(path, this);
    } else if (!errorText.empty()) {
        ShowMessageBox(errorText, BoxKind::Error, {}, this);
    }
    ReleaseQuietly(message);
}

void CMainFrame::OpenAttachment(const std::wstring& name, int index) {
    ItemRowIds ids;
    if (!GetSelectedItemRow(ids)) return;
    CParserLibrary* parser = GetParserForStore(std::wstring());
    if (parser == nullptr) return;

    CMessageInfo record;
    ReadMessage(*parser, ids, record);
    const std::wstring folder = FreshWorkFolder(*parser, L"Attachment");
    std::wstring path;
    if (CSCAttachmentList* attachments = record.GetAttachments()) {
        CSCAttachment* attachment = attachments->GetAt(index);
        // The list may have changed since the row was shown: only the same name is opened.
        if (attachment != nullptr && attachment->GetFileName() == name)
            path = parser->SavePSTAttachment(folder, attachment);
    }
    parser->RelesePSTData(&record);
    if (!path.empty()) ShellOpenFile(path, this);
}
