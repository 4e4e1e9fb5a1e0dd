// The content lines of a vCard 4.0 and their text form: each line is NAME, its parameters and a
// value in UTF-8; text values have their backslashes, commas, semicolons and line breaks escaped
// and their control characters dropped; parameter values that need it are quoted, with line
// breaks, quotes and carets written as ^n, ^' and ^^; a line longer than 75 octets is folded
// onto continuation lines that start with a space, never inside a UTF-8 sequence. Lines end in
// CRLF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace contact {

// A parameter with one value or several (written comma-separated).
struct Parameter {
    std::string name;
    std::vector<std::wstring> values;
};
using Parameters = std::vector<Parameter>;

// A text value as written: control characters dropped, line breaks (CRLF, CR or LF) as "\n",
// and backslash, comma and semicolon escaped with a backslash.
std::string EscapeText(std::wstring_view text);
// A logical line folded into physical lines of at most 75 octets each, every one ending in CRLF.
std::string FoldLine(std::string_view line);

// The properties of one vCard in the order they are added.
class VCardLines {
public:
    // A line whose value is already in its written form (a URI, a date, escaped text).
    void Add(std::string_view name, const Parameters& parameters, std::string_view value);
    // A text value without the white space around it; nothing when it is blank.
    void AddText(std::string_view name, std::wstring_view text, const Parameters& parameters = {});
    // A list of text values (comma-separated); blank ones are left out, and nothing is written
    // when none is left.
    void AddTextList(std::string_view name, const std::vector<std::wstring>& texts);
    // A value of components separated by semicolons (a name, an address, an organisation),
    // each without the white space around it; nothing when every component is blank, unless
    // keepWhenBlank says the parameters carry something worth the line.
    void AddStructured(std::string_view name, const std::vector<std::wstring>& components,
                       const Parameters& parameters = {}, bool keepWhenBlank = false);

    // BEGIN, VERSION, the lines, END.
    std::string Card() const;

private:
    std::string m_lines;  // folded lines with their CRLFs
};

}  // namespace contact
