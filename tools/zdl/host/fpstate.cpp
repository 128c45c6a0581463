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

bool hasX87Precision() {
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
    return true;
#else
    return false;
#endif
}

void enterCallSettings(const CallSettings &settings) {
    static const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    std::fesetround(modes[static_cast<int>(settings.rounding)]);
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
    static const unsigned rc[] = {_RC_NEAR, _RC_UP, _RC_DOWN, _RC_CHOP};
    _controlfp(rc[static_cast<int>(settings.rounding)], _MCW_RC);
    _controlfp(settings.precision == 24 ? _PC_24 : settings.precision == 64 ? _PC_64 : _PC_53, _MCW_PC);
#endif
}

void leaveCallSettings() {
    std::fesetround(FE_TONEAREST);
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
    _controlfp(_RC_NEAR, _MCW_RC);
    _controlfp(_PC_53, _MCW_PC);
#endif
}

}  // namespace zdl
