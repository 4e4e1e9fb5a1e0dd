// The store's CRC-32, table driven.
#include "MailDll/pst/StoreChecksums.h"

#include <array>
#include <vector>

#include "platform/SecretMemory.h"

namespace pst {
namespace {

// Entry i is the CRC register after the eight bits of i are shifted out, lowest bit first, so
// StoreCrc can take a whole byte per step.
constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint32_t StoreCrc(std::span<const std::uint8_t> bytes) {
    // Starting from 0, empty input gives 0, and so does an empty password.
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : bytes) crc = kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::uint32_t PasswordChecksum(const std::wstring& password) {
    std::vector<std::uint8_t> bytes;
    // Reserved in full so the vector never reallocates, which would leave a copy of password bytes
    // that the wipe below does not reach.
    bytes.reserve(password.size());
    for (const wchar_t ch : password) {
        const auto code = static_cast<std::uint32_t>(ch);
        bytes.push_back(code <= 0xFF ? static_cast<std::uint8_t>(code) : '?');
    }
    const std::uint32_t checksum = StoreCrc(bytes);
    platform::WipeMemory(bytes.data(), bytes.size());
    return checksum;
}

}  // namespace pst
