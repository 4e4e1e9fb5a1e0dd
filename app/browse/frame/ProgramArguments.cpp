/*
 * Builds the notice about ignored arguments, passing each one through a quoting helper before
 * joining them with blanks.
 */
#include "app/browse/frame/ProgramArguments.h"

namespace {

std::string Quoted(std::string argument) {
    for (char& c : argument) {
        // Without the cast, UTF-8 bytes above 0x7f would be negative where char is signed and
        // become "?".
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return "\"" + argument + "\"";
}

}  // namespace

std::string IgnoredArgumentsLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {};
    std::string line = "QuintaroHarrowmere takes no arguments and ignores";
    for (const std::string& argument : arguments) line += " " + Quoted(argument);
    return line + ": stores are added in its window (\"Add PST File\").\n";
}
