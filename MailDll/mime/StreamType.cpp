/*
 * Registers GObject types under names still free in the process and fills in the function table of
 * GMime stream classes. RegisterStreamType passes GMime's stream as the parent to RegisterOwnType;
 * the new type's class initialiser then calls SetStreamFunctions.
 */
#include "MailDll/mime/StreamType.h"

#include <cstdio>

namespace mime {

GType RegisterOwnType(GType parent, const char* baseName, std::size_t classSize, GClassInitFunc initClass,
                      std::size_t instanceSize, GInstanceInitFunc initInstance) {
    for (unsigned number = 0;; ++number) {
        // The base name must leave room for the number in 64 bytes: with the number cut off, each
        // round would try the same name.
        char name[64];
        std::snprintf(name, sizeof name, "%s%u", baseName, number);
        // With "Part0" and "Part1" taken, two rounds move on and "Part2" is registered.
        if (g_type_from_name(name) != 0) continue;
        const GType registered = g_type_register_static_simple(parent, name, static_cast<guint>(classSize),
                                                               initClass, static_cast<guint>(instanceSize),
                                                               initInstance, static_cast<GTypeFlags>(0));
        if (registered != 0) return registered;  // else another copy took the name just now
    }
}

GType RegisterStreamType(const char* baseName, std::size_t classSize, GClassInitFunc initClass,
                         std::size_t instanceSize, GInstanceInitFunc initInstance) {
    return RegisterOwnType(GMIME_TYPE_STREAM, baseName, classSize, initClass, instanceSize, initInstance);
}

// Replaces all ten entries inherited from the parent class, so a null one hides the parent's
// function.
void SetStreamFunctions(GMimeStreamClass& stream, const StreamFunctions& functions) {
    stream.read = functions.read;
    stream.write = functions.write;
    stream.flush = functions.flush;
    stream.close = functions.close;
    stream.eos = functions.eos;
    stream.reset = functions.reset;
    stream.seek = functions.seek;
    stream.tell = functions.tell;
    stream.length = functions.length;
    stream.substream = functions.substream;
}

}  // namespace mime
