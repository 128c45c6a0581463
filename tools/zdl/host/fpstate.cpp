#include "host/fpstate.hpp"

#include <cfenv>

#if defined(_WIN32)
#  include <float.h>
#endif

namespace zdl {

void useHostDefaults() {
    std::fesetenv(FE_DFL_ENV);
    std::fesetround(FE_TONEAREST);
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
    _controlfp(_PC_53, _MCW_PC);
    _controlfp(_RC_NEAR, _MCW_RC);
#endif
}

}  // namespace zdl
