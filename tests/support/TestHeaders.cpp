// The program that owns the test programs' precompiled headers (GoogleTest's and the standard
// library's, compiled once and reused by every test program); it has no tests of its own.
#include <gtest/gtest.h>
