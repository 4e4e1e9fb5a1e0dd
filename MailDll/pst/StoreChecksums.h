// The two checks every page, block and header carries: the CRC-32 (reflected polynomial
// 0xEDB88320, initial value 0, no final inversion) and the 16-bit signature made from a page's
// or block's file offset and id.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pst {

std::uint32_t StoreCrc(std::span<const std::uint8_t> bytes);

// The checksum a password-protected store keeps in its message store (0x67FF): the CRC above of
// the password's single-byte form (Latin-1, '?' for characters past it). 0 means no password.
std::uint32_t PasswordChecksum(const std::wstring& password);

// The low 32 bits of offset and id exclusive-ored, then both halves folded together.
inline std::uint16_t StoreSignature(std::uint64_t offset, std::uint64_t id) {
    const auto mixed = static_cast<std::uint32_t>(offset ^ id);
    return static_cast<std::uint16_t>((mixed >> 16) ^ mixed);
}

}  // namespace pst
