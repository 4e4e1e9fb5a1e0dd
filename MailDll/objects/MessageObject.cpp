// A message: copied into a folder or over another message, saved into its folder, filled from a
// message file, and written to a file of a save-as type. Copied or saved into a PST folder or a
// live folder, it is stored in the file or on the server and not held by the folder.
#include <algorithm>

#include "MailDll/cfb/CompoundFileFormat.h"
#include "MailDll/contact/VCardWriter.h"
#include "MailDll/html/HtmlWriter.h"
#include "MailDll/message/ItemHeader.h"
#include "MailDll/mime/MimeReader.h"
#include "MailDll/mime/MimeWriter.h"
#include "MailDll/msg/MsgReader.h"
#include "MailDll/msg/MsgWriter.h"
#include "MailDll/objects/CalendarWritersOfObjects.h"
#include "MailDll/objects/MailObjects.h"
#include "MailDll/objects/OutputFile.h"
#include "MailDll/rtf/RtfWriter.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "shared/MailDispatchIds.h"

namespace mailobj {

namespace {

using platform::DispatchException;
using platform::InvokeKind;
using platform::Variant;
namespace id = maildispatch;

// The item's header facts as lines of label, tab and value; a value's line breaks (and tabs)
// become ", " (and blanks), so that every fact stays on its line.
std::wstring HeaderFactsText(const mail::MailMessage& message) {
    std::wstring text;
    for (const mail::HeaderField& field : mail::HeaderFields(message)) {
        std::wstring value;
        // The value "A\nB\tC" comes out as "A, B C". A carriage return becomes a blank too, since
        // a reader may take it for the end of the line.
        for (const wchar_t c : field.value) {
            if (c == L'\n')
                value += L", ";
            else
                value += c == L'\t' || c == L'\r' ? L' ' : c;
        }
        text += field.label + L'\t' + value + L'\n';
    }
    return text;
}

// The message is shared, not owned: once saved into a memory folder, this object and the folder's
// item list hold the same message, and what Import or a copy onto it changes is seen through both.
// Copies into folders are separate messages.
class MessageObject final : public platform::Dispatch {
public:
    MessageObject(Session session, std::shared_ptr<FolderState> folder,
                  std::shared_ptr<mail::MailMessage> message, bool saved)
        : m_session(std::move(session)),
          m_folder(std::move(folder)),
          m_message(std::move(message)),
          m_saved(saved) {}

    // The header facts are the one property; every other operation must come as a method call.
    // Arguments are fetched before the work starts, so a call with too few throws with nothing
    // changed.
    Variant Invoke(std::uint32_t operation, InvokeKind kind, std::span<const Variant> arguments) override {
        if (kind == InvokeKind::PropertyGet && operation == id::kMessageHeaderFacts)
            return HeaderFactsText(*m_message);
        if (kind != InvokeKind::Method) ThrowUnknownOperation();
        switch (operation) {
            case id::kMessageCopyTo:
                CopyTo(Argument(arguments, 0).AsObject());
                return {};
            case id::kMessageSave:
                Save();
                return {};
            case id::kMessageImport:
                Import(Argument(arguments, 0).AsText(), Argument(arguments, 1).AsInt());
                return {};
            case id::kMessageSaveAs:
                SaveAs(Argument(arguments, 0).AsText(), Argument(arguments, 1).AsInt());
                return {};
            default:
                ThrowUnknownOperation();
        }
    }

    const std::shared_ptr<mail::MailMessage>& Message() const { return m_message; }

private:
    // Values left in their files are read into the message for every use but the writers that
    // stream them (message files and Internet messages): copies and other files take them whole.
    void ReadValuesWhole() {
        // Takes the lock because reading the values in changes the message, which other objects
        // may share. Callers must not hold it. On failure the operation stops here, so no copy
        // with missing attachment data is made.
        std::lock_guard guard(m_session->lock);
        if (!mail::ReadFileValues(*m_message))
            throw DispatchException(
                L"The data of an attachment could not be read back from the file it was saved to.");
    }

    // The target is a folder or another message, told apart by what FolderOf and MessageOf give.
    // Whatever the target, the source message stays as it is apart from its values being read in.
    void CopyTo(const platform::DispatchPtr& target) {
        ReadValuesWhole();
        if (const auto folder = FolderOf(target)) {
            // Both branches leave before the lock is taken: AddPstMessage takes the same lock
            // itself and would deadlock, and AddLiveMessage talks to the server, which must not
            // hold up other threads.
            if (folder->pst) {
                AddPstMessage(*folder, *m_message);
                return;
            }
            if (folder->live) {
                AddLiveMessage(*folder, *m_message);
                return;
            }
            // Cloned before locking, so that the lock is held just for the push. The clone keeps
            // later changes to this message out of the folder.
            auto copy = std::make_shared<mail::MailMessage>(mail::Clone(*m_message));
            std::lock_guard guard(m_session->lock);
            folder->items.push_back(std::move(copy));
            return;
        }
        if (const auto message = MessageOf(target)) {
            // Copying a message onto itself changes nothing, so the cloning is spared. The
            // pointers are compared, so two message objects that share one message count as the
            // same.
            if (message == m_message) return;
            // The clone is moved into the target's existing message rather than put in its place,
            // so everyone holding that message, its folder's list included, sees the new content.
            mail::MailMessage copy = mail::Clone(*m_message);
            std::lock_guard guard(m_session->lock);
            *message = std::move(copy);
            return;
        }
        throw DispatchException(L"Type mismatch.");
    }

    void Save() {
        // A message already saved, or one without a folder, such as one opened from a file, is
        // left alone without an error. That also keeps a second Save from adding the message to
        // its folder twice.
        if (m_saved || !m_folder) return;
        ReadValuesWhole();
        if (m_folder->pst) {
            AddPstMessage(*m_folder, *m_message);
            // Set after the message is stored: if the store throws, the message still counts as
            // unsaved and Save can be tried again. The live branch keeps the same order.
            m_saved = true;
            return;
        }
        if (m_folder->live) {
            AddLiveMessage(*m_folder, *m_message);
            m_saved = true;
            return;
        }
        std::lock_guard guard(m_session->lock);
        // The message itself joins the list, not a clone as in CopyTo, so later changes made
        // through this object show in the folder.
        m_folder->items.push_back(m_message);
        m_saved = true;
    }

    void Import(const std::wstring& path, std::int32_t type) {
        // The type only decides whether reading is supported at all. Which reader runs is decided
        // by the file's first bytes, so an Internet message passed with a message-file type is
        // still read as what it is.
        if (type != id::kSaveAsMsg && type != id::kSaveAsMsgUnicode && type != id::kSaveAsRfc822)
            throw DispatchException(L"Reading a message from a file of this type is not supported.");
        // Read into a local first: a file that can't be read throws with the present message
        // unchanged, and the lock isn't held during file I/O. The message is then replaced as a
        // whole, not merged.
        mail::MailMessage read = ReadMessageFile(path);
        std::lock_guard guard(m_session->lock);
        *m_message = std::move(read);
    }

    void SaveAs(const std::wstring& path, std::int32_t type) {
        if (path.empty()) throw DispatchException(L"The file name is empty.");
        // These three types have writers that stream values left in their files, so large
        // attachments needn't be brought into memory. A new type must be added here only if its
        // writer can do that too.
        if (type != id::kSaveAsMsgUnicode && type != id::kSaveAsMsg && type != id::kSaveAsRfc822)
            ReadValuesWhole();
        switch (type) {
            case id::kSaveAsMsgUnicode:
            case id::kSaveAsMsg: {
                const auto encoding =
                    type == id::kSaveAsMsg ? msg::TextEncoding::Ansi : msg::TextEncoding::Unicode;
                // The writer must write to `partial`, the path handed to it, and not to `path`. It
                // reports failure by returning false with the reason in `error`; the other cases
                // follow the same pattern.
                WriteNewOutputFile(path, [&](const std::wstring& partial, std::wstring& error) {
                    return msg::WriteMsgFile(*m_message, encoding, partial, error);
                });
                return;
            }
            case id::kSaveAsRfc822:
                WriteNewOutputFile(path, [&](const std::wstring& partial, std::wstring& error) {
                    return mime::WriteMimeFile(*m_message, partial, error);
                });
                return;
            case id::kSaveAsRtf:
                WriteNewOutputFile(path, [&](const std::wstring& partial, std::wstring& error) {
                    return rtf::WriteRtfFile(*m_message, partial, error);
                });
                return;
            case id::kSaveAsHtml:
                WriteNewOutputFile(path, [&](const std::wstring& partial, std::wstring& error) {
                    return html::WriteHtmlFile(*m_message, partial, error);
                });
                return;
            case id::kSaveAsICalendar:
                WriteNewOutputFile(path, [&](const std::wstring& partial, std::wstring& error) {
                    // The writers may be null when their library can't be loaded; the reason is
                    // then in `error` already, and the && gives false without calling through the
                    // null pointer. They are fetched inside the callback so that this failure
                    // takes the same way as a failed write.
                    const calendar::CalendarWriters* writers = CalendarWritersOfObjects(error);
                    return writers != nullptr && writers->writeICalendarFile(*m_message, partial, error);
                });
                return;
            case id::kSaveAsVCalendar:
                WriteNewOutputFile(path, [&](const std::wstring& partial, std::wstring& error) {
                    const calendar::CalendarWriters* writers = CalendarWritersOfObjects(error);
                    return writers != nullptr && writers->writeVCalendarFile(*m_message, partial, error);
                });
                return;
            case id::kSaveAsVCard:
                WriteNewOutputFile(path, [&](const std::wstring& partial, std::wstring& error) {
                    return contact::WriteVCardFile(*m_message, partial, error);
                });
                return;
            default:
                throw DispatchException(L"Saving a message as this type of file is not supported.");
        }
    }

    Session m_session;
    std::shared_ptr<FolderState> m_folder;
    std::shared_ptr<mail::MailMessage> m_message;
    bool m_saved;
};

}  // namespace

mail::MailMessage ReadMessageFile(const std::wstring& path) {
    // Zeroed so that bytes a short file doesn't fill have a known value when compared. The array
    // must be at least as long as the signature, because std::equal below reads as many bytes from
    // it as the signature has.
    std::uint8_t start[8] = {};
    {
        // The block ends the file object's life before a reader opens the same path for itself.
        platform::ReadWriteFile file;
        if (!file.Open(path, platform::ReadWriteFile::Mode::OpenForReading))
            throw DispatchException(L"The file \"" + path + L"\" can't be opened.");
        file.ReadAt(0, start, sizeof start);
    }
    mail::MailMessage message;
    std::wstring error;
    // A match with the compound file signature picks the message file reader. Everything else goes
    // to the MIME reader, whose error text is what the user sees for a file that is neither.
    const bool compound = std::equal(std::begin(cfb::kSignature), std::end(cfb::kSignature), start);
    const bool read =
        compound ? msg::ReadMsgFile(path, message, error) : mime::ReadMimeFile(path, message, error);
    if (!read) throw DispatchException(error);
    return message;
}

platform::DispatchPtr NewMessageObject(Session session, std::shared_ptr<FolderState> folder,
                                       std::shared_ptr<mail::MailMessage> message, bool saved) {
    return std::make_shared<MessageObject>(std::move(session), std::move(folder), std::move(message), saved);
}

// A null object gives null as well, since dynamic_cast passes a null pointer through. The result
// shares the message with the object, so a change made to it is a change to that object's message;
// CopyTo relies on this.
std::shared_ptr<mail::MailMessage> MessageOf(const platform::DispatchPtr& object) {
    const auto* message = dynamic_cast<const MessageObject*>(object.get());
    return message != nullptr ? message->Message() : nullptr;
}

}  // namespace mailobj
