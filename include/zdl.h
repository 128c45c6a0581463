/*
 * zdl.h - the Zindrel plug-in interface.
 *
 * A plug-in exports one function, GetZDLFunctions. The host calls it once
 * after loading and gets back a count and a table of FunctionEntry pointers;
 * each entry leads to one FunctionDescriptor, which names the function,
 * labels its arguments and holds the FunctionCallback that computes it. From
 * then on the host calls the callbacks directly.
 *
 * All records, lists and strings belong to the plug-in and live as long as it
 * stays loaded; the host only reads them. The host owns the argument values,
 * the array of pointers to them and the result double, for one call.
 *
 * Layout: on 32-bit x86 the records are exactly the host's (little-endian,
 * 4-byte pointers, no gaps): FunctionEntry 24 bytes, FunctionDescriptor 48.
 * Elsewhere the fields keep their order and widths, pointers take the
 * platform's width and natural alignment decides the gaps. The assertions at
 * the end of this file pin both.
 *
 * This header compiles as C99 and as C++.
 */
#ifndef ZDL_H
#define ZDL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The calling convention of GetZDLFunctions and of every callback: cdecl on
 * 32-bit x86 (arguments pushed right to left, the caller pops them), the
 * platform's standard convention for plain functions elsewhere. */
#if defined(__i386__) || defined(_M_IX86)
#  if defined(_MSC_VER) || defined(_WIN32)
#    define ZDL_CALL __cdecl
#  else
#    define ZDL_CALL __attribute__((cdecl))
#  endif
#else
#  define ZDL_CALL
#endif

/* The only type code of the interface: an argument or result that is a double. */
#define ZDL_TYPE_DOUBLE 48u

/* Slots in the table a plug-in hands back; the elements after the last
 * function are null. */
#define ZDL_TABLE_SLOTS 20

/*
 * A computing routine. `args[i]` points to the value of argument i, in label
 * order; the routine reads argumentCount of them, writes one double through
 * `result` and touches nothing else. The first, second, third and fifth
 * arguments are 32-bit values the plug-in ignores.
 */
typedef void(ZDL_CALL *FunctionCallback)(uint32_t unused1, uint32_t unused2, uint32_t unused3,
                                         double *const *args, uint32_t unused5, double *result);

/* argumentCount pointers to NUL-terminated 8-bit labels, then a null pointer. */
typedef const char *const *LabelList;

/* 32-bit type codes, then a zero word. */
typedef const uint32_t *TypeCodeList;

typedef struct FunctionDescriptor {
    uint32_t reserved1[2];      /* zero */
    const char *name;           /* the same pointer as the entry's name */
    FunctionCallback callback;
    uint32_t typeCode;          /* ZDL_TYPE_DOUBLE */
    uint16_t argumentCount;
    uint16_t auxiliary;         /* zero */
    LabelList labels;
    TypeCodeList typeCodes;
    uint32_t reserved2[4];      /* zero */
} FunctionDescriptor;

typedef struct FunctionEntry {
    uint32_t reserved[3];       /* zero */
    const char *name;
    uint32_t descriptorCount;   /* 1 */
    FunctionDescriptor *descriptor;
} FunctionEntry;

/* The exported entry function: stores the number of functions in *count and
 * the address of the first element of the table in *table. */
typedef void(ZDL_CALL *GetZDLFunctionsProc)(int32_t *count, FunctionEntry ***table);

#ifdef ZDL_PLUGIN_BUILD
#  if defined(_WIN32)
#    define ZDL_EXPORT /* exported by name and ordinal through the module definition */
#  else
#    define ZDL_EXPORT __attribute__((visibility("default")))
#  endif
ZDL_EXPORT void ZDL_CALL GetZDLFunctions(int32_t *count, FunctionEntry ***table);
#endif

/* Layout assertions. C99 has no static assertion, so there a negative array
 * size stands in for it. */
#if defined(__cplusplus)
#  define ZDL_ASSERT(cond, tag) static_assert(cond, #tag)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define ZDL_ASSERT(cond, tag) _Static_assert(cond, #tag)
#else
#  define ZDL_ASSERT(cond, tag) typedef char zdl_assert_##tag[(cond) ? 1 : -1]
#endif

#define ZDL_PTR ((size_t)sizeof(void *))
#define ZDL_ALIGN(offset, a) (((offset) + (a) - 1) / (a) * (a))

ZDL_ASSERT(sizeof(FunctionCallback) == sizeof(void *), callback_is_a_plain_pointer);

/* FunctionEntry: three reserved words, name, descriptorCount, descriptor. */
ZDL_ASSERT(offsetof(FunctionEntry, name) == ZDL_ALIGN(12, ZDL_PTR), entry_name_offset);
ZDL_ASSERT(offsetof(FunctionEntry, descriptorCount) == offsetof(FunctionEntry, name) + ZDL_PTR,
           entry_count_offset);
ZDL_ASSERT(offsetof(FunctionEntry, descriptor) ==
               ZDL_ALIGN(offsetof(FunctionEntry, descriptorCount) + 4, ZDL_PTR),
           entry_descriptor_offset);
ZDL_ASSERT(sizeof(FunctionEntry) == offsetof(FunctionEntry, descriptor) + ZDL_PTR, entry_size);

/* FunctionDescriptor: two reserved words, name, callback, typeCode,
 * argumentCount, auxiliary, labels, typeCodes, four reserved words. */
ZDL_ASSERT(offsetof(FunctionDescriptor, name) == ZDL_ALIGN(8, ZDL_PTR), descriptor_name_offset);
ZDL_ASSERT(offsetof(FunctionDescriptor, callback) == offsetof(FunctionDescriptor, name) + ZDL_PTR,
           descriptor_callback_offset);
ZDL_ASSERT(offsetof(FunctionDescriptor, typeCode) ==
               offsetof(FunctionDescriptor, callback) + ZDL_PTR,
           descriptor_type_offset);
ZDL_ASSERT(offsetof(FunctionDescriptor, argumentCount) ==
               offsetof(FunctionDescriptor, typeCode) + 4,
           descriptor_argc_offset);
ZDL_ASSERT(offsetof(FunctionDescriptor, auxiliary) ==
               offsetof(FunctionDescriptor, argumentCount) + 2,
           descriptor_aux_offset);
ZDL_ASSERT(offsetof(FunctionDescriptor, labels) ==
               ZDL_ALIGN(offsetof(FunctionDescriptor, auxiliary) + 2, ZDL_PTR),
           descriptor_labels_offset);
ZDL_ASSERT(offsetof(FunctionDescriptor, typeCodes) ==
               offsetof(FunctionDescriptor, labels) + ZDL_PTR,
           descriptor_codes_offset);
ZDL_ASSERT(offsetof(FunctionDescriptor, reserved2) ==
               offsetof(FunctionDescriptor, typeCodes) + ZDL_PTR,
           descriptor_reserved_offset);
ZDL_ASSERT(sizeof(FunctionDescriptor) ==
               ZDL_ALIGN(offsetof(FunctionDescriptor, reserved2) + 16, ZDL_PTR),
           descriptor_size);

#if defined(__i386__) || defined(_M_IX86)
/* The host's own platform: every offset as the host reads it. */
ZDL_ASSERT(offsetof(FunctionEntry, name) == 12, x86_entry_name);
ZDL_ASSERT(offsetof(FunctionEntry, descriptorCount) == 16, x86_entry_count);
ZDL_ASSERT(offsetof(FunctionEntry, descriptor) == 20, x86_entry_descriptor);
ZDL_ASSERT(sizeof(FunctionEntry) == 24, x86_entry_size);
ZDL_ASSERT(offsetof(FunctionDescriptor, name) == 8, x86_descriptor_name);
ZDL_ASSERT(offsetof(FunctionDescriptor, callback) == 12, x86_descriptor_callback);
ZDL_ASSERT(offsetof(FunctionDescriptor, typeCode) == 16, x86_descriptor_type);
ZDL_ASSERT(offsetof(FunctionDescriptor, argumentCount) == 20, x86_descriptor_argc);
ZDL_ASSERT(offsetof(FunctionDescriptor, auxiliary) == 22, x86_descriptor_aux);
ZDL_ASSERT(offsetof(FunctionDescriptor, labels) == 24, x86_descriptor_labels);
ZDL_ASSERT(offsetof(FunctionDescriptor, typeCodes) == 28, x86_descriptor_codes);
ZDL_ASSERT(offsetof(FunctionDescriptor, reserved2) == 32, x86_descriptor_reserved);
ZDL_ASSERT(sizeof(FunctionDescriptor) == 48, x86_descriptor_size);
#endif

#undef ZDL_ALIGN
#undef ZDL_PTR
#undef ZDL_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* ZDL_H */
