#include "HarrowmereDll/OpenStoreList.h"

#include "HarrowmereDll/HarrowmereExports.h"
#include "platform/Text.h"

std::unique_ptr<OpenStoreListType> OpenStoreList;
CKRPstParcer* CurrentStore = nullptr;

namespace {

// The library's application object: its destruction at unload closes every store. It is defined
// after the list in this file so that it is destroyed before the list (objects of one file are
// destroyed in the reverse order of their definitions; across files the order is not fixed).
class CHarrowmereDllApp {
public:
    CHarrowmereDllApp() {
        CurrentStore = nullptr;
        OpenStoreList.reset();
    }
    ~CHarrowmereDllApp() { CloseAllPSTFile(); }
    CHarrowmereDllApp(const CHarrowmereDllApp&) = delete;
    CHarrowmereDllApp& operator=(const CHarrowmereDllApp&) = delete;
    bool InitInstance() { return true; }
};

CHarrowmereDllApp theApp;

}  // namespace

namespace {

bool SamePath(const std::wstring& a, const std::wstring& b) { return platform::Trim(a) == platform::Trim(b); }

}  // namespace

void EnsureOpenStoreList() {
    if (!OpenStoreList) OpenStoreList = std::make_unique<OpenStoreListType>();
}

CKRPstParcer* AddOpenStore(const std::wstring& path, const std::wstring& tempBase, std::uint8_t deep) {
    EnsureOpenStoreList();
    auto entry = std::make_unique<ST_PST_FILE_NAME>();
    entry->parser = std::make_unique<CKRPstParcer>(tempBase, deep);
    entry->path = path;
    CKRPstParcer* parser = entry->parser.get();
    OpenStoreList->push_back(std::move(entry));
    return parser;
}

CKRPstParcer* FindOpenStore(const std::wstring& path) {
    if (!OpenStoreList) return nullptr;
    for (const auto& entry : *OpenStoreList) {
        if (SamePath(entry->path, path)) return entry->parser.get();
    }
    return nullptr;
}

void RemoveOpenStore(const std::wstring& path) {
    if (!OpenStoreList) return;
    for (auto it = OpenStoreList->begin(); it != OpenStoreList->end(); ++it) {
        if (SamePath((*it)->path, path)) {
            OpenStoreList->erase(it);
            return;
        }
    }
}

void RemoveAllOpenStores() {
    if (!OpenStoreList) return;
    while (!OpenStoreList->empty()) OpenStoreList->pop_front();
}
