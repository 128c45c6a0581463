/*
 * control_word_plugin.c - a test plug-in for the example host: its one
 * function, KEX_Far2Cel, ignores its argument and returns the x87 control
 * word it runs under, so the host's output shows the precision, rounding and
 * exception masks it calls with (0x27f: 53-bit precision, round to nearest,
 * all masked; 0x37f: the same at 64-bit precision).
 */
#include <stdint.h>

#include "zdl.h"

#if defined(_WIN32)
#  define CONTROL_EXPORT __declspec(dllexport)
#else
#  define CONTROL_EXPORT __attribute__((visibility("default")))
#endif

CONTROL_EXPORT void ZDL_CALL GetZDLFunctions(int32_t *count, FunctionEntry ***out);

static void ZDL_CALL control_word(uint32_t a, uint32_t b, uint32_t c, double *const *args, uint32_t e,
                                  double *result) {
    uint16_t word;
    (void)a, (void)b, (void)c, (void)args, (void)e;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    *result = word;
}

static const char name[] = "KEX_Far2Cel";
static const char *const labels[] = {"Farenheit Degrees", 0};
static const uint32_t typeCodes[] = {ZDL_TYPE_DOUBLE, 0};
static FunctionDescriptor descriptor;
static FunctionEntry entry;
static FunctionEntry *table[ZDL_TABLE_SLOTS];

CONTROL_EXPORT void ZDL_CALL GetZDLFunctions(int32_t *count, FunctionEntry ***out) {
    descriptor.name = name;
    descriptor.callback = control_word;
    descriptor.typeCode = ZDL_TYPE_DOUBLE;
    descriptor.argumentCount = 1;
    descriptor.labels = labels;
    descriptor.typeCodes = typeCodes;
    entry.name = name;
    entry.descriptorCount = 1;
    entry.descriptor = &descriptor;
    table[0] = &entry;
    *count = 1;
    *out = table;
}
