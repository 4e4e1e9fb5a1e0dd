// Reading EWS answers: the first response message of an operation (its class, code and text),
// SOAP faults, the ErrorServerBusy back-off, the folders a GetFolder, FindFolder or CreateFolder
// answer lists with FindFolder's paging, and the Office 365 refusal that says EWS is switched
// off. Everything read is the server's: texts are cut to a length, numbers checked.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "MailDll/live/EwsXml.h"
#include "MailDll/live/HttpTransport.h"
#include "MailDll/live/LiveBackend.h"

namespace live::ews {

struct ResponseMessage {
    std::string responseClass;  // "Success", "Warning" or "Error"
    std::string code;           // ResponseCode ("NoError", "ErrorFolderExists", ...)
    std::string text;           // MessageText, cut to a readable length
    XmlElement element;         // the whole response message

    bool Failed() const { return responseClass == "Error"; }
};

// The first response message in the answer's SOAP body; none when it has none.
std::optional<ResponseMessage> FirstResponseMessage(const XmlElement& envelope);
// "faultstring (code)" of a SOAP fault in the answer; none when it is not one.
std::optional<std::string> FaultText(const XmlElement& envelope);
// The wait an ErrorServerBusy answer (a fault or a response message) asks for with its
// BackOffMilliseconds; none for every other answer.
std::optional<std::chrono::milliseconds> ServerBusyWait(const HttpResponse& response);
// True for a 401 or 403 answer in which the service says that EWS is switched off or access to
// it is denied.
bool SaysEwsSwitchedOff(const HttpResponse& response);

// The folders of a response message (search folders left out, and folders without an id).
std::vector<LiveFolder> FoldersIn(const XmlElement& message);

// Where FindFolder's next page starts; none when this page held the last folder.
std::optional<std::size_t> NextPageOffset(const XmlElement& message, std::size_t offset);

// "text (code)", or whichever of the two there is.
std::string ErrorText(const std::string& text, const std::string& code);

}  // namespace live::ews
