// Recipients found in the raw bytes of a recipient table that is no readable table: the bytes
// are searched for the address-type markers "SMTP" and "EX" (as UTF-16 and as 8-bit text), the
// address after each marker and the name before it are read, and each address is kept once.
// Also the splitting of "Name <address>" and "Name (address)" texts.
//
// Every read is bounded by the end of the data, names included, and every text read is cut at
// kMaxScannedTextChars characters, so that no input, however crafted, makes the scan slow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Longest name or address text the scan reads, in characters.
inline constexpr std::size_t kMaxScannedTextChars = 1024;

// One recipient found by the scan: its name and its address (lower-cased); either may be empty.
struct ScannedRecipient {
    std::wstring name;
    std::wstring address;
};

// The texts of a recipient made from a scanned name and address: both filled in from each
// other, split, and the address type ("SMTP" when the address holds "@" after its first
// character, else "EX").
struct ScannedRecipientTexts {
    std::wstring name;
    std::wstring address;
    std::wstring addressType;
};

// When the name holds "(" (else "<") after its first character and what follows it holds "@"
// after its first character and ends with ")" (">"): the name becomes the trimmed part before
// the bracket and the address the bracketed text. Otherwise neither changes.
void SplitAddressText(std::wstring& name, std::wstring& address);

// The entry of the list equal to the text (exact, case-sensitive), or null.
const std::wstring* FindInStringList(const std::vector<std::wstring>& list, const std::wstring& text);

// Scans the bytes for recipient markers. Each address is reported once (compared after
// lower-casing); names are trimmed. In the order found. 8-bit texts are read in the code page
// (0: the ANSI code page).
std::vector<ScannedRecipient> ScanRecipientBytes(std::span<const std::uint8_t> data, int codePage = 0);

// The texts of a recipient from a scanned pair; false when both are empty.
bool MakeScannedRecipientTexts(const std::wstring& name, const std::wstring& address,
                               ScannedRecipientTexts& out);
