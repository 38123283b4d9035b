// Linked into every test program: its flight library and data stay under the build folder, never
// the user's own, whether the program runs under CTest or by hand. Tests that want a library of
// their own set PELNORA_LIBRARY or XDG_DATA_HOME again later.

#include <cstdlib>

namespace {

const bool kOwnDataHome = [] {
    setenv("XDG_DATA_HOME", PELNORA_BIN_DIR "/test-data-home", 1);
    unsetenv("PELNORA_LIBRARY");  // would win over XDG_DATA_HOME
    return true;
}();

}  // namespace
