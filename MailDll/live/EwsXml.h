// XML as the EWS and Autodiscover code reads and writes it. Answers are parsed by libxml2 without
// network access, without entity expansion and without a DTD (an answer that declares one is
// refused outright), up to a size cap, into a small tree of elements known by their local names.
// Texts put into requests go through Escape, which also drops the characters XML 1.0 can't hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace live::ews {

// Answers larger than this are not parsed.
inline constexpr std::size_t kMaxAnswerBytes = 8u << 20;
// Answers with more elements than this are not read.
inline constexpr std::size_t kMaxAnswerElements = 50000;

struct XmlElement {
    std::string name;  // the local name, without its namespace prefix
    std::vector<std::pair<std::string, std::string>> attributes;  // local names and values
    std::string text;  // the element's own text and CDATA, entity references left out
    std::vector<XmlElement> children;

    // The first child with the local name; null when there is none.
    const XmlElement* Child(std::string_view local) const;
    // The first element with the local name in the subtree below this one, depth first.
    const XmlElement* Find(std::string_view local) const;
    // The text of the first child with the local name; empty when there is none.
    std::string ChildText(std::string_view local) const;
    // The attribute's value; empty when it is absent.
    std::string Attribute(std::string_view local) const;
};

// The answer's element tree; none when it is not well-formed XML, is over the caps or declares a
// DTD.
std::optional<XmlElement> ParseXml(std::string_view bytes);

// The UTF-8 text escaped for an element's text or a quoted attribute value. Characters XML 1.0
// can't hold (controls other than tab, line feed and carriage return) and invalid UTF-8 bytes
// are dropped.
std::string Escape(std::string_view utf8);
std::string Escape(std::wstring_view text);

}  // namespace live::ews
