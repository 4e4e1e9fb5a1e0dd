// Opening files with the desktop's programs through GIO: content types from the MIME database,
// programs from the desktop's application entries. Paths reach the programs as absolute file
// names (GIO resolves them), so a name starting with "-" is never taken for an option.
#include "platform/DesktopOpen.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <memory>
#include <set>
#include <string_view>

#include "platform/Text.h"

namespace platform {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct TextFree {
    void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, TextFree>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

using ProgramList = std::vector<ObjectPtr<GAppInfo>>;

// Extensions of programs and scripts that some installed program may run when asked to open them
// (lower case).
constexpr std::array<std::wstring_view, 26> kProgramExtensions = {
    L"sh",  L"bash", L"csh", L"ksh",      L"zsh", L"py",  L"pl",      L"rb",  L"php",
    L"jar", L"run",  L"bin", L"appimage", L"exe", L"com", L"bat",     L"cmd", L"msi",
    L"vbs", L"js",   L"wsf", L"ps1",      L"scr", L"lnk", L"desktop", L"pif",
};

// Takes the programs of a GIO list; the list itself is freed.
ProgramList TakePrograms(GList* list) {
    ProgramList programs;
    for (GList* item = list; item != nullptr; item = item->next)
        programs.emplace_back(static_cast<GAppInfo*>(item->data));
    g_list_free(list);
    return programs;
}

std::wstring TextOfError(const GError* error, const wchar_t* otherwise) {
    return error != nullptr && error->message != nullptr ? WideFromUtf8(error->message) : otherwise;
}

// The content type read from the file (by its name and, where that is ambiguous, its first
// bytes); empty when the file can't be examined, with the reason in error.
std::string QueriedContentType(GFile* file, OwnedError& error) {
    GError* raw = nullptr;
    const ObjectPtr<GFileInfo> info(g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                      G_FILE_QUERY_INFO_NONE, nullptr, &raw));
    error.reset(raw);
    if (!info) return {};
    const char* type = g_file_info_get_attribute_string(info.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE);
    return type != nullptr ? type : "";
}

std::string GuessedContentType(const std::string& path) {
    const OwnedText type(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
    return type ? type.get() : "";
}

std::string ContentTypeOf(GFile* file, const std::string& path) {
    OwnedError error;
    const std::string type = QueriedContentType(file, error);
    return type.empty() ? GuessedContentType(path) : type;
}

bool Launch(GAppInfo* program, GFile* file, std::wstring& errorText) {
    GList files = {file, nullptr, nullptr};
    GError* raw = nullptr;
    if (g_app_info_launch(program, &files, nullptr, &raw)) return true;
    const OwnedError error(raw);
    errorText = TextOfError(error.get(), L"The program could not be started.");
    return false;
}

std::wstring Lowered(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Adds the program unless it has no id or is listed already.
void AddChoice(GAppInfo* program, std::set<std::string>& listed, std::vector<ProgramChoice>& choices) {
    const char* id = g_app_info_get_id(program);
    if (id == nullptr || !listed.insert(id).second) return;
    const char* name = g_app_info_get_display_name(program);
    choices.push_back({WideFromUtf8(id), WideFromUtf8(name != nullptr ? name : id)});
}

// A program shown in the desktop's menus that takes files or their addresses.
bool OpensFiles(GAppInfo* program) {
    return g_app_info_should_show(program) &&
           (g_app_info_supports_files(program) || g_app_info_supports_uris(program));
}

ObjectPtr<GAppInfo> InstalledProgram(const std::string& id) {
    for (ObjectPtr<GAppInfo>& program : TakePrograms(g_app_info_get_all())) {
        const char* programId = g_app_info_get_id(program.get());
        if (programId != nullptr && id == programId) return std::move(program);
    }
    return nullptr;
}

bool HasProgramExtension(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos) return false;
    const std::wstring extension = Lowered(name.substr(dot + 1));
    return std::find(kProgramExtensions.begin(), kProgramExtensions.end(), extension) !=
           kProgramExtensions.end();
}

// A compiled program (ELF) or a script that names its interpreter ("#!").
bool StartsLikeAProgram(const std::string& path) {
    // Not blocking: a named pipe in place of the file must not hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    unsigned char head[4] = {};
    const ssize_t count = ::read(fd, head, sizeof head);
    ::close(fd);
    if (count >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
    return count >= 2 && head[0] == '#' && head[1] == '!';
}

// A content type the desktop runs: its application entries, and the types GIO says can be
// executable. GIO counts every text type as possibly executable (a script is text), so of those
// only the ones the MIME database files under programs count; JSON, which the database files
// under JavaScript, is data.
bool IsProgramType(const std::string& type) {
    const char* t = type.c_str();
    if (g_content_type_is_a(t, "application/x-desktop")) return true;
    return g_content_type_can_be_executable(t) && g_content_type_is_a(t, "application/x-executable") &&
           !g_content_type_is_a(t, "application/json");
}

}  // namespace

OpenOutcome OpenWithDefaultProgram(const std::wstring& path) {
    using Result = OpenOutcome::Result;
    const std::string native = Utf8FromWide(path);
    const ObjectPtr<GFile> file(g_file_new_for_path(native.c_str()));
    OwnedError error;
    std::string type = QueriedContentType(file.get(), error);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND))
        return {Result::Failed, TextOfError(error.get(), L"")};
    if (type.empty()) type = GuessedContentType(native);
    const ObjectPtr<GAppInfo> program(g_app_info_get_default_for_type(type.c_str(), FALSE));
    if (!program) return {Result::NoAssociation, kNoAssociationText};
    std::wstring errorText;
    if (!Launch(program.get(), file.get(), errorText)) return {Result::Failed, errorText};
    return {Result::Opened, {}};
}

std::vector<ProgramChoice> ProgramsForFile(const std::wstring& path) {
    const std::string native = Utf8FromWide(path);
    const ObjectPtr<GFile> file(g_file_new_for_path(native.c_str()));
    const std::string type = ContentTypeOf(file.get(), native);
    std::set<std::string> listed;
    std::vector<ProgramChoice> choices;
    for (const ObjectPtr<GAppInfo>& program : TakePrograms(g_app_info_get_recommended_for_type(type.c_str())))
        AddChoice(program.get(), listed, choices);
    std::vector<ProgramChoice> others;
    for (const ObjectPtr<GAppInfo>& program : TakePrograms(g_app_info_get_all())) {
        if (OpensFiles(program.get())) AddChoice(program.get(), listed, others);
    }
    std::sort(others.begin(), others.end(), [](const ProgramChoice& a, const ProgramChoice& b) {
        const std::wstring left = Lowered(a.name);
        const std::wstring right = Lowered(b.name);
        return left != right ? left < right : a.id < b.id;
    });
    choices.insert(choices.end(), others.begin(), others.end());
    return choices;
}

bool OpenWithProgram(const std::wstring& programId, const std::wstring& path, std::wstring& errorText) {
    const ObjectPtr<GAppInfo> program = InstalledProgram(Utf8FromWide(programId));
    if (!program) {
        errorText = L"The program \"" + programId + L"\" is not installed.";
        return false;
    }
    const ObjectPtr<GFile> file(g_file_new_for_path(Utf8FromWide(path).c_str()));
    return Launch(program.get(), file.get(), errorText);
}

bool IsExecutableKind(const std::wstring& path) {
    if (HasProgramExtension(path)) return true;
    const std::string native = Utf8FromWide(path);
    struct stat status {};
    if (::stat(native.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
        if (StartsLikeAProgram(native)) return true;
    }
    const ObjectPtr<GFile> file(g_file_new_for_path(native.c_str()));
    return IsProgramType(ContentTypeOf(file.get(), native));
}

}  // namespace platform
