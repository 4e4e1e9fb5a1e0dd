// Fuzz target: the compound file reader on hostile bytes. Every storage is walked and every
// stream read (up to 1 MiB each); nothing may crash, loop or read past a buffer.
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
    small.AddStream(cfb::CompoundFileWriter::kRoot, L"__properties_version1.0", std::vector<std::uint8_t>(64, 1));
    const auto recipient = small.AddStorage(cfb::CompoundFileWriter::kRoot, L"__recip_version1.0_#00000000");
    if (recipient) small.AddStream(*recipient, L"__substg1.0_3001001F", std::vector<std::uint8_t>(10, 'a'));
    small.AddStream(cfb::CompoundFileWriter::kRoot, L"__substg1.0_1000001F", std::vector<std::uint8_t>(5000, 'b'));
    small.WriteFile(platform::WideFromUtf8(folder + "/small.cfb"));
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
    if (reader.Open(std::vector<std::uint8_t>(data, data + size))) Walk(reader, cfb::CompoundFileReader::kRoot, 0);
    return 0;
}
