#include "shared/BlockDecoderProtocol.h"

#include <chrono>

#include "platform/CopyData.h"
#include "platform/LocalEndpoint.h"
#include "platform/Paths.h"
#include "platform/RuntimeFolder.h"

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t GetU32(std::span<const std::uint8_t> in, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[offset + i]) << (8 * i);
    return value;
}

std::wstring InFolder(const std::wstring& folder, const wchar_t* name) {
    return folder.empty() ? std::wstring() : platform::JoinPath(folder, name);
}

}  // namespace

std::vector<std::uint8_t> ST_DECRYPT_REQUEST::ToBytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(kSize);
    PutU32(out, reserved);
    PutU32(out, length);
    PutU32(out, key);
    PutU32(out, result);
    return out;
}

bool ST_DECRYPT_REQUEST::FromBytes(std::span<const std::uint8_t> bytes, ST_DECRYPT_REQUEST& out) {
    if (bytes.size() != kSize) return false;
    out.reserved = GetU32(bytes, 0);
    out.length = GetU32(bytes, 4);
    out.key = GetU32(bytes, 8);
    out.result = GetU32(bytes, 12);
    return true;
}

std::vector<std::uint8_t> ST_ZIP_REQUEST::ToBytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(kSize);
    PutU32(out, length);
    PutU32(out, unused);
    return out;
}

bool ST_ZIP_REQUEST::FromBytes(std::span<const std::uint8_t> bytes, ST_ZIP_REQUEST& out) {
    if (bytes.size() != kSize) return false;
    out.length = GetU32(bytes, 0);
    out.unused = GetU32(bytes, 4);
    return true;
}

std::wstring GetDecoderRuntimeFolder() { return platform::PrivateRuntimeFolder(); }

std::wstring GetDecoderEndpointPath(const std::wstring& runtimeFolder) {
    return InFolder(runtimeFolder, DecoderWindowTitle);
}

std::wstring GetDecryptDataPath(const std::wstring& runtimeFolder) {
    return InFolder(runtimeFolder, DecryptExchangeFile);
}

std::wstring GetZipDataPath(const std::wstring& runtimeFolder) {
    return InFolder(runtimeFolder, ZipExchangeFile);
}

bool SendAppClosingToDecoder() {
    const std::wstring endpoint = GetDecoderEndpointPath(GetDecoderRuntimeFolder());
    if (endpoint.empty()) return false;
    platform::LocalSocket socket = platform::ConnectToEndpoint(endpoint);
    if (!socket.IsOpen()) return false;
    platform::CopyDataFrame request{COPYDATA_APP_CLOSING, std::vector<std::uint8_t>(4, 0)};
    platform::CopyDataFrame answer;
    return platform::SendCopyData(socket, request, answer, std::chrono::seconds(5)) ==
           platform::LocalSocket::Transfer::Complete;
}
