// Late-bound automation: objects that answer numbered operations (property reads and writes and
// methods) with arguments of a few kinds, and the driver that holds one such object for its
// caller. A failed operation throws DispatchException with its text. Objects are created by the
// name they are registered under (a ProgID): a library registers its classes when it is loaded,
// or is named as the library that makes objects of a name and is loaded on first use.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace platform {

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;

// An argument or a result: nothing, a truth value, a 32-bit number, a text or an object.
class Variant {
public:
    Variant() = default;
    Variant(bool value) : m_value(value) {}
    Variant(std::int32_t value) : m_value(value) {}
    Variant(std::wstring value) : m_value(std::move(value)) {}
    Variant(const wchar_t* value) : m_value(std::wstring(value)) {}
    Variant(DispatchPtr value) : m_value(std::move(value)) {}

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(m_value); }
    // The value as the kind asked for; DispatchException("Type mismatch.") for another kind (a
    // number counts as a truth value and a truth value as a number).
    bool AsBool() const;
    std::int32_t AsInt() const;
    const std::wstring& AsText() const;
    // The object, or null for an empty value.
    DispatchPtr AsObject() const;

private:
    std::variant<std::monostate, bool, std::int32_t, std::wstring, DispatchPtr> m_value;
};

enum class InvokeKind { Method, PropertyGet, PropertyPut };

class DispatchException : public std::exception {
public:
    explicit DispatchException(std::wstring text);
    const std::wstring& Text() const { return m_text; }
    const char* what() const noexcept override { return m_narrow.c_str(); }

private:
    std::wstring m_text;
    std::string m_narrow;
};

class Dispatch {
public:
    virtual ~Dispatch() = default;
    // Runs the operation with the number; throws DispatchException when it fails, or when the
    // object has no such operation of that kind ("Unknown name.") or the arguments do not fit.
    virtual Variant Invoke(std::uint32_t id, InvokeKind kind, std::span<const Variant> arguments) = 0;
};

using DispatchFactory = DispatchPtr (*)(const wchar_t* progId);

// Registers the factory of the objects of a name (a library does this for its own classes).
void RegisterDispatchClass(const std::wstring& progId, DispatchFactory factory);
// Names the library (a full path) whose export `factoryExport` (a DispatchFactory) makes the
// objects of a name; it is loaded when such an object is first asked for.
void RegisterDispatchLibrary(const std::wstring& progId, const std::wstring& libraryPath,
                             const std::string& factoryExport);

// Holds one object; releasing or destroying the driver lets go of it.
class DispatchDriver {
public:
    DispatchDriver() = default;
    explicit DispatchDriver(DispatchPtr object) : m_object(std::move(object)) {}

    // Makes a new object of the registered name. False with the error text when the name is not
    // registered, its library can't be loaded or the factory gives nothing.
    bool CreateDispatch(const std::wstring& progId, std::wstring& errorText);
    void AttachDispatch(DispatchPtr object) { m_object = std::move(object); }
    DispatchPtr DetachDispatch() { return std::move(m_object); }
    void ReleaseDispatch() { m_object.reset(); }
    const DispatchPtr& Object() const { return m_object; }
    bool IsEmpty() const { return m_object == nullptr; }

    // Runs an operation of the object; DispatchException when the driver holds none.
    Variant Invoke(std::uint32_t id, InvokeKind kind, std::initializer_list<Variant> arguments = {});

private:
    DispatchPtr m_object;
};

}  // namespace platform
