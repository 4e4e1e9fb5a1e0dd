// Fuzz target: the compound file reader on hostile bytes. Every storage is walked and every
// stream read (up to 1 MiB each), and the file is read as a message; nothing may crash, loop or
// read past a buffer.
//
// With QUINTARO_FUZZ_MAKE_SEEDS=DIR the target writes a few well-formed files into DIR as seeds
// and ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "MailDll/cfb/CompoundFileReader.h"
#include "MailDll/cfb/CompoundFileWriter.h"
#include "MailDll/msg/MsgReader.h"
#include "MailDll/msg/MsgWriter.h"
#include "platform/Text.h"

namespace {

void Walk(const cfb::CompoundFileReader& reader, cfb::CompoundFileReader::EntryId storage, int depth) {
    if (depth > 8) return;
    for (const auto id : reader.Children(storage)) {
        const auto* entry = reader.EntryAt(id);
        if (entry->type == cfb::EntryType::Storage) {
            Walk(reader, id, depth + 1);
        } else {
            std::vector<std::uint8_t> data;
            if (reader.ReadStream(id, data, 1u << 20) && data.size() != entry->size) std::abort();
        }
    }
}

void MakeSeeds(const std::string& folder) {
    cfb::CompoundFileWriter small;
    small.AddStream(cfb::CompoundFileWriter::kRoot, L"__properties_version1.0",
                    std::vector<std::uint8_t>(64, 1));
    const auto recipient = small.AddStorage(cfb::CompoundFileWriter::kRoot, L"__recip_version1.0_#00000000");
    if (recipient) small.AddStream(*recipient, L"__substg1.0_3001001F", std::vector<std::uint8_t>(10, 'a'));
    small.AddStream(cfb::CompoundFileWriter::kRoot, L"__substg1.0_1000001F",
                    std::vector<std::uint8_t>(5000, 'b'));
    small.WriteFile(platform::WideFromUtf8(folder + "/small.cfb"));
    // A message with a recipient, an attachment, an attached message and named properties.
    mail::MailMessage message;
    message.properties.SetUnicode(mail::pid::kSubject, L"Seed");
    mail::MailProperty named;
    named.named = mail::NamedPropertyKey{mail::kPsPublicStrings, true, 0, L"Keywords"};
    named.type = mail::ptype::kMultiple | mail::ptype::kUnicode;
    named.values = {{'a', 0}, {'b', 0}};
    message.properties.Set(named);
    message.recipients.emplace_back();
    message.recipients.back().properties.SetUnicode(mail::pid::kDisplayName, L"R");
    message.attachments.emplace_back();
    message.attachments.back().properties.SetBytes(mail::pid::kAttachData, mail::ptype::kBinary, {1, 2, 3});
    message.attachments.emplace_back();
    message.attachments.back().embedded = std::make_unique<mail::MailMessage>();
    message.attachments.back().embedded->properties.SetUnicode(mail::pid::kSubject, L"Inner");
    msg::BuildMsg(message, msg::TextEncoding::Unicode)
        .WriteFile(platform::WideFromUtf8(folder + "/message.msg"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("QUINTARO_FUZZ_MAKE_SEEDS")) {
        MakeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cfb::CompoundFileReader reader;
    if (!reader.Open(std::vector<std::uint8_t>(data, data + size))) return 0;
    Walk(reader, cfb::CompoundFileReader::kRoot, 0);
    mail::MailMessage message;
    std::wstring error;
    msg::ReadMsg(reader, message, error);
    return 0;
}
