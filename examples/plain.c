/*
 * plain.c - the seven functions of Tamberlo in plain double arithmetic, as a
 * plug-in of the same interface, in C99: the same names, labels and table.
 *
 * It is the yardstick for `zdl bench Tamberlo... --against plain...`: each
 * function is the formula as a C compiler writes it, in the build's own
 * double arithmetic, with the C library's sqrt and atan2. It is as fast as a
 * plug-in can be, and exact only where that arithmetic happens to be: it
 * overflows where Tamberlo does not (the radius of 1e200, 1e200) and its
 * angle is the C library's, not correctly rounded. `zdl compare` shows where
 * the two differ.
 *
 *   cc -std=c99 -O2 -shared -fPIC -I include examples/plain.c -o plain.so -lm   (Linux)
 *   gcc -std=c99 -O2 -shared -I include examples/plain.c -o plain.dll           (MinGW-w64)
 */
#include <math.h>
#include <stddef.h>

#include "zdl.h"

#if defined(_WIN32)
#  define PLAIN_EXPORT __declspec(dllexport)
#else
#  define PLAIN_EXPORT __attribute__((visibility("default")))
#endif

#define PLAIN_ARGS uint32_t a, uint32_t b, uint32_t c, double *const *args, uint32_t e, double *result
#define PLAIN_UNUSED (void)a, (void)b, (void)c, (void)e

/* The constants as doubles: a C99 compiler for the x87 may keep a literal
 * in long double (FLT_EVAL_METHOD 2). */
static const double five_ninths = 0.5555555555555556, nine_fifths = 1.8, thirty_two = 32,
                    km_per_mile = 1.609344, miles_per_km = 0.621371192237334;

static void ZDL_CALL plain_abs(PLAIN_ARGS) { PLAIN_UNUSED; *result = fabs(*args[0]); }
static void ZDL_CALL plain_far2cel(PLAIN_ARGS) { PLAIN_UNUSED; *result = (*args[0] - thirty_two) * five_ninths; }
static void ZDL_CALL plain_cel2far(PLAIN_ARGS) { PLAIN_UNUSED; *result = *args[0] * nine_fifths + thirty_two; }
static void ZDL_CALL plain_miles2km(PLAIN_ARGS) { PLAIN_UNUSED; *result = *args[0] * km_per_mile; }
static void ZDL_CALL plain_km2miles(PLAIN_ARGS) { PLAIN_UNUSED; *result = *args[0] * miles_per_km; }
static void ZDL_CALL plain_polar_r(PLAIN_ARGS)
{
    double x = *args[0], y = *args[1];
    PLAIN_UNUSED;
    *result = sqrt(y * y + x * x);
}
static void ZDL_CALL plain_polar_theta(PLAIN_ARGS)
{
    PLAIN_UNUSED;
    *result = atan2(*args[1], *args[0]);
}

static const uint32_t one_double[] = {ZDL_TYPE_DOUBLE, 0};
static const char *const number[] = {"Number", NULL};
static const char *const fahrenheit[] = {"Farenheit Degrees", NULL};
static const char *const celsius[] = {"Celsius Degrees", NULL};
static const char *const miles[] = {"Miles", NULL};
static const char *const kilometres[] = {"kilometers", NULL};
static const char *const point[] = {"X Coordinate", "Y Coordinate", NULL};

static const char n_abs[] = "KEX_Abs", n_far2cel[] = "KEX_Far2Cel", n_cel2far[] = "KEX_Cel2Far",
                  n_miles2km[] = "KEX_Miles2Km", n_km2miles[] = "KEX_Km2Miles", n_polar_r[] = "KEX_PolarR",
                  n_polar_theta[] = "KEX_PolarTheta";

/* Reserved words zero, one descriptor an entry, the entry's name pointer
 * in the descriptor too. */
#define PLAIN_DESCRIPTOR(name, routine, count, labels) \
    {{0, 0}, name, routine, ZDL_TYPE_DOUBLE, count, 0, labels, one_double, {0, 0, 0, 0}}
static FunctionDescriptor descriptors[7] = {
    PLAIN_DESCRIPTOR(n_abs, plain_abs, 1, number),
    PLAIN_DESCRIPTOR(n_far2cel, plain_far2cel, 1, fahrenheit),
    PLAIN_DESCRIPTOR(n_cel2far, plain_cel2far, 1, celsius),
    PLAIN_DESCRIPTOR(n_miles2km, plain_miles2km, 1, miles),
    PLAIN_DESCRIPTOR(n_km2miles, plain_km2miles, 1, kilometres),
    PLAIN_DESCRIPTOR(n_polar_r, plain_polar_r, 2, point),
    PLAIN_DESCRIPTOR(n_polar_theta, plain_polar_theta, 2, point),
};
static FunctionEntry entries[7] = {
    {{0, 0, 0}, n_abs, 1, &descriptors[0]},
    {{0, 0, 0}, n_far2cel, 1, &descriptors[1]},
    {{0, 0, 0}, n_cel2far, 1, &descriptors[2]},
    {{0, 0, 0}, n_miles2km, 1, &descriptors[3]},
    {{0, 0, 0}, n_km2miles, 1, &descriptors[4]},
    {{0, 0, 0}, n_polar_r, 1, &descriptors[5]},
    {{0, 0, 0}, n_polar_theta, 1, &descriptors[6]},
};
static FunctionEntry *table_slots[ZDL_TABLE_SLOTS] = {
    &entries[0], &entries[1], &entries[2], &entries[3], &entries[4], &entries[5], &entries[6],
};

PLAIN_EXPORT void ZDL_CALL GetZDLFunctions(int32_t *count, FunctionEntry ***table)
{
    *count = 7;
    *table = table_slots;
}
