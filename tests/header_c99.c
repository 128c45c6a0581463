/* The host interface as a C99 host sees it: this file only has to compile
 * (-std=c99 -pedantic-errors), the layout assertions in the header included. */
#include "zdl.h"

static void ZDL_CALL ignore(uint32_t a, uint32_t b, uint32_t c, double *const *args, uint32_t e,
                            double *result) {
    (void)a, (void)b, (void)c, (void)e;
    *result = *args[0];
}

int zdl_header_c99_callback_fits(void) {
    FunctionDescriptor d = {{0, 0}, "name", ignore, ZDL_TYPE_DOUBLE, 1, 0, 0, 0, {0, 0, 0, 0}};
    GetZDLFunctionsProc entry = 0;
    return d.callback == ignore && entry == 0;
}
