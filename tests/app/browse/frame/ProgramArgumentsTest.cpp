// The line the program writes at start about arguments it does not take.
#include <gtest/gtest.h>

#include "app/browse/frame/ProgramArguments.h"

namespace {

TEST(ProgramArguments, EachIgnoredArgumentIsNamedOnOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    // No arguments give an empty string, not a sentence with an empty list. In a quoted argument a
    // space is kept, while a control character becomes one question mark: "two\nlines\t.ost" turns
    // into "two?lines?.ost", so the output stays on a single line.
    const Case cases[] = {
        {{}, ""},
        {{"/home/ann/mail/archive 2019.pst", "--help"},
         "QuintaroHarrowmere takes no arguments and ignores \"/home/ann/mail/archive 2019.pst\" \"--help\": "
         "stores are added in its window (\"Add PST File\").\n"},
        {{"two\nlines\t.ost"},
         "QuintaroHarrowmere takes no arguments and ignores \"two?lines?.ost\": stores are added in its "
         "window "
         "(\"Add PST File\").\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(IgnoredArgumentsLine(c.arguments), c.line);
}

}  // namespace
