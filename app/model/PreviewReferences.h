// The references that the HTML page of a web archive makes to the archive's other parts: by
// content id ("cid:<id>", the "cid:" in any case, the id as written or percent-encoded, compared
// without regard to case) and by the parts' Content-Location URLs (as written, or with "&amp;"
// for "&" as in an attribute value). Each reference found is replaced by the name of the file
// written for its part.
//
// The page is outside input: the scan is one pass, looks at most 2048 characters ahead for a
// reference and never reads past the text.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

class CPreviewPartNames {
public:
    // Names the part with the content id and/or location (either may be empty); the first part
    // named for an id or a location keeps it. The name goes into the page as it stands.
    void Add(std::string_view contentId, std::string_view location, const std::string& name);
    bool Empty() const { return m_byContentId.empty() && m_byLocation.empty(); }
    // The name for the text after "cid:"; null when no part has that id.
    const std::string* ForContentId(std::string_view id) const;
    // The name for a whole URL as the page writes it; null when no part has that location.
    const std::string* ForLocation(std::string_view url) const;

private:
    std::unordered_map<std::string, std::string> m_byContentId;  // lower-case id -> name
    std::unordered_map<std::string, std::string> m_byLocation;   // location as written -> name
};

// The page with every reference to a named part replaced by the part's name.
std::string RewritePartReferences(std::string_view html, const CPreviewPartNames& names);

// The text with every byte outside A-Z, a-z, 0-9 and "-._~" written as "%XX": a file name that
// can stand in a URL path and in an attribute value.
std::string PercentEncoded(std::string_view text);
// "%XX" sequences decoded; false for a "%" not followed by two hexadecimal digits.
bool PercentDecoded(std::string_view text, std::string& out);
