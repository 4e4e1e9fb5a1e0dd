// A live mailbox as the mail objects see it: its stores by role, each a tree of folders known by
// their server ids, and new folders and messages stored into it. One back-end per log-on; every
// operation may be called from several threads at once. Failures throw
// platform::DispatchException with a plain text for the user (never a password or token).
#pragma once

#include <string>
#include <vector>

#include "MailDll/message/MailMessage.h"

namespace live {

enum class StoreRole { Mailbox, PublicFolders, Archive };

struct LiveFolder {
    std::string id;  // the server's id of the folder (an IMAP mailbox name, a Graph or EWS id)
    std::wstring name;
    std::wstring containerClass;
};

class LiveBackend {
public:
    virtual ~LiveBackend() = default;

    // The display name of the mailbox (its address for IMAP).
    virtual std::wstring MailboxName() = 0;
    // The stores this mailbox offers, the mailbox first.
    virtual std::vector<StoreRole> Stores() = 0;
    virtual LiveFolder Root(StoreRole role) = 0;
    virtual std::vector<LiveFolder> Children(const LiveFolder& parent) = 0;
    virtual LiveFolder CreateFolder(const LiveFolder& parent, const std::wstring& name,
                                    const std::wstring& containerClass) = 0;
    // Stores the message as a new item of the folder, with its read state and dates kept.
    virtual void AddMessage(const LiveFolder& folder, const mail::MailMessage& message) = 0;
    // Ends the back-end's connections (the session logs off); a later call may connect anew.
    virtual void Close() {}
};

}  // namespace live
