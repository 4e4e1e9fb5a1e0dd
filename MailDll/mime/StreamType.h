// Registration of this library's own GMime types (streams and parts).
#pragma once

#include <gmime/gmime.h>

#include <cstddef>

namespace mime {

// Registers a subclass of the parent type under the first free name made of the base name and a
// number, and returns it. The type system is one per process, while this code may be loaded more
// than once (linked into a program and inside the mail-store library, or the library loaded again
// after an unload), and a name can be registered only once: each copy registers a name of its own,
// whose functions are its own. Call it once per type and copy.
GType RegisterOwnType(GType parent, const char* baseName, std::size_t classSize, GClassInitFunc initClass,
                      std::size_t instanceSize, GInstanceInitFunc initInstance);
// The same for a subclass of GMime's stream.
GType RegisterStreamType(const char* baseName, std::size_t classSize, GClassInitFunc initClass,
                         std::size_t instanceSize, GInstanceInitFunc initInstance);

// The functions of a stream type, in the order of GMime's stream class.
struct StreamFunctions {
    decltype(GMimeStreamClass::read) read;
    decltype(GMimeStreamClass::write) write;
    decltype(GMimeStreamClass::flush) flush;
    decltype(GMimeStreamClass::close) close;
    decltype(GMimeStreamClass::eos) eos;
    decltype(GMimeStreamClass::reset) reset;
    decltype(GMimeStreamClass::seek) seek;
    decltype(GMimeStreamClass::tell) tell;
    decltype(GMimeStreamClass::length) length;
    decltype(GMimeStreamClass::substream) substream;
};

// Sets a stream class's functions, from its class initialiser.
void SetStreamFunctions(GMimeStreamClass& stream, const StreamFunctions& functions);

}  // namespace mime
