// GMime, set up once for the whole library before its first use and shut down when the library
// is unloaded, so that nothing it allocated outlives the library.
#pragma once

namespace mime {

void EnsureMimeLibrary();

}  // namespace mime
