// A small ANSI store written by our own store writer in one Windows code page (932: Japanese,
// 1251: Cyrillic): folders, subjects, bodies, sender, recipient and attachment names in that
// code page's script. Each message names its code page, except one that names only its locale, so
// readers show whether they follow the fallback from locale to code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct CodePageMessage {
    std::wstring folder;  // the folder's path below the top of the personal folders ("A/B")
    std::wstring subject;
    std::wstring body;
    std::wstring sender;
    std::wstring recipient;
    std::wstring attachmentName;
    std::vector<std::uint8_t> attachmentData;
    bool localeOnly = false;  // names its locale (1041, 1049), not its code page
};

struct CodePageStore {
    int codePage = 0;
    std::vector<std::wstring> folders;  // paths below the top of the personal folders, parents first
    std::vector<CodePageMessage> messages;
};

// The texts a store of the code page (932 or 1251) holds; empty for another code page.
CodePageStore CodePageStoreTexts(int codePage);
// Writes a new ANSI store with those texts at the path, which must not exist; false with the
// error text when it can't be written.
bool MakeCodePageStore(const std::wstring& path, int codePage, CodePageStore& written,
                       std::string& errorText);

}  // namespace testsupport
