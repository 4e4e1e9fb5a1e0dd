#include "platform/Dispatch.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/Text.h"

namespace platform {

namespace {

struct ClassEntry {
    DispatchFactory factory = nullptr;
    std::wstring libraryPath;
    std::string factoryExport;
};

struct ClassRegistry {
    std::mutex lock;
    std::map<std::wstring, ClassEntry> classes;
};

ClassRegistry& Registry() {
    static ClassRegistry registry;
    return registry;
}

const wchar_t kTypeMismatch[] = L"Type mismatch.";

}  // namespace

bool Variant::AsBool() const {
    if (const bool* value = std::get_if<bool>(&m_value)) return *value;
    if (const std::int32_t* value = std::get_if<std::int32_t>(&m_value)) return *value != 0;
    throw DispatchException(kTypeMismatch);
}

std::int32_t Variant::AsInt() const {
    if (const std::int32_t* value = std::get_if<std::int32_t>(&m_value)) return *value;
    if (const bool* value = std::get_if<bool>(&m_value)) return *value ? -1 : 0;
    throw DispatchException(kTypeMismatch);
}

const std::wstring& Variant::AsText() const {
    if (const std::wstring* value = std::get_if<std::wstring>(&m_value)) return *value;
    throw DispatchException(kTypeMismatch);
}

DispatchPtr Variant::AsObject() const {
    if (IsEmpty()) return nullptr;
    if (const DispatchPtr* value = std::get_if<DispatchPtr>(&m_value)) return *value;
    throw DispatchException(kTypeMismatch);
}

DispatchException::DispatchException(std::wstring text)
    : m_text(std::move(text)), m_narrow(Utf8FromWide(m_text)) {}

void RegisterDispatchClass(const std::wstring& progId, DispatchFactory factory) {
    auto& registry = Registry();
    std::lock_guard guard(registry.lock);
    registry.classes[progId].factory = factory;
}

void RegisterDispatchLibrary(const std::wstring& progId, const std::wstring& libraryPath,
                             const std::string& factoryExport) {
    auto& registry = Registry();
    std::lock_guard guard(registry.lock);
    ClassEntry& entry = registry.classes[progId];
    entry.libraryPath = libraryPath;
    entry.factoryExport = factoryExport;
}

bool DispatchDriver::CreateDispatch(const std::wstring& progId, std::wstring& errorText) {
    m_object.reset();
    DispatchFactory factory = nullptr;
    {
        auto& registry = Registry();
        std::lock_guard guard(registry.lock);
        const auto found = registry.classes.find(progId);
        if (found == registry.classes.end()) {
            errorText = L"Invalid class string";
            return false;
        }
        ClassEntry& entry = found->second;
        if (entry.factory == nullptr && !entry.libraryPath.empty()) {
            // Loaded once and kept: objects it made may live until the process ends.
            void* library = ::dlopen(Utf8FromWide(entry.libraryPath).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr) {
                const char* why = ::dlerror();
                errorText = L"Class not registered: " +
                            WideFromUtf8(why != nullptr ? why : "the library can't be loaded");
                return false;
            }
            entry.factory = reinterpret_cast<DispatchFactory>(::dlsym(library, entry.factoryExport.c_str()));
        }
        factory = entry.factory;
    }
    if (factory == nullptr) {
        errorText = L"Class not registered";
        return false;
    }
    m_object = factory(progId.c_str());
    if (m_object == nullptr) {
        errorText = L"Class not registered";
        return false;
    }
    return true;
}

Variant DispatchDriver::Invoke(std::uint32_t id, InvokeKind kind, std::initializer_list<Variant> arguments) {
    if (m_object == nullptr) throw DispatchException(L"The object is not available.");
    return m_object->Invoke(id, kind, std::span<const Variant>(arguments.begin(), arguments.size()));
}

}  // namespace platform
