// The program takes no arguments: stores are added in its window. What it says at start, on
// standard error, about the arguments it was given all the same.
#pragma once

#include <string>
#include <vector>

// One line, ending in a line break, that names each argument as ignored in double quotes, a
// control character in it shown as "?" so that the line stays one line; empty when there are none.
std::string IgnoredArgumentsLine(const std::vector<std::string>& arguments);
