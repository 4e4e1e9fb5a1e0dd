// Builds a compound file (version 3, 512-byte sectors) from storages and streams held in
// memory, and writes it out in one pass. Streams under 4096 bytes go in the mini stream; the
// sector tables grow past the header's 109 entries through DIFAT sectors as needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "MailDll/cfb/CompoundFileFormat.h"

namespace cfb {

class CompoundFileWriter {
public:
    using NodeId = std::size_t;
    static constexpr NodeId kRoot = 0;
    using Clsid = std::array<std::uint8_t, 16>;

    CompoundFileWriter();

    // Adds a storage or a stream under a storage. Nothing is added (no value, false) when the
    // parent is no storage, or the name is empty, longer than 31 UTF-16 units, or taken among its
    // siblings as the directory compares names.
    std::optional<NodeId> AddStorage(NodeId parent, const std::wstring& name);
    bool AddStream(NodeId parent, const std::wstring& name, std::vector<std::uint8_t> data);
    // Adds a stream whose bytes stay where they are: they must not change or go away until the
    // file has been written (for large values, which are then never copied).
    bool AddStreamView(NodeId parent, const std::wstring& name, std::span<const std::uint8_t> bytes);
    // Fills `into` with the stream's bytes from the offset on; false when they can't be had.
    using StreamReader = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;
    // Adds a stream of `size` bytes that the reader gives, in pieces, while the file is written
    // (for values held in files, which are then never in memory whole). A reader that fails
    // makes the write fail.
    bool AddStreamFrom(NodeId parent, const std::wstring& name, std::uint64_t size, StreamReader reader);
    void SetClsid(NodeId storage, const Clsid& clsid);

    // Hands the file's bytes to the sink in order; false when the sink refused some.
    bool Write(const std::function<bool(std::span<const std::uint8_t>)>& sink) const;
    std::vector<std::uint8_t> Build() const;
    // Writes a new file at the path (never over an existing one); false with nothing left behind
    // when that fails.
    bool WriteFile(const std::wstring& path) const;

private:
    // A stream's reader and its size (held apart, so that nodes stay small to move).
    struct ReadStream {
        StreamReader reader;
        std::uint64_t size = 0;
    };
    // The hash of a name's units. A hasher of its own: with the standard library's, a set of up
    // to 20 names is searched by comparing the name with each in turn (names here share long
    // prefixes, and every stream of a message file is added so).
    struct NameHash {
        std::size_t operator()(const std::u16string& name) const noexcept {
            return std::hash<std::u16string_view>{}(name);
        }
    };
    struct Node {
        std::u16string name;
        std::u16string upperName;  // the name in upper case, which siblings are ordered by
        EntryType type = EntryType::Storage;
        std::vector<NodeId> children;
        std::unordered_set<std::u16string, NameHash> childNames;  // the children's upper-case names
        std::vector<std::uint8_t> data;                           // a stream's own bytes
        std::span<const std::uint8_t> viewed;                     // or the bytes it refers to
        bool isView = false;
        std::unique_ptr<ReadStream> read;  // or the reader that gives them
        std::span<const std::uint8_t> Content() const { return isView ? viewed : std::span(data); }
        std::uint64_t Size() const { return read ? read->size : Content().size(); }
        Clsid clsid{};
    };
    std::optional<NodeId> Add(NodeId parent, const std::wstring& name, EntryType type);
    // The children in the order the directory keeps siblings in.
    std::vector<NodeId> SortedSiblings(const std::vector<NodeId>& children) const;
    // Hands the stream's bytes to the sink, a reader's in pieces; false when either failed.
    static bool PutStream(const Node& node, const std::function<bool(std::span<const std::uint8_t>)>& put);

    std::vector<Node> m_nodes;
};

}  // namespace cfb
