// A mail-store library with one export only: its session never opens, and it has no way to say
// why.
#include <string>

extern "C" __attribute__((visibility("default"))) bool OpenPSTSession(std::wstring) { return false; }
