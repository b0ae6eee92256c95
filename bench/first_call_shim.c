/* A board library that notes the wall-clock time of the first call made to it,
 * then hands every call to the simulated board. Put first on LD_LIBRARY_PATH,
 * it shows when a program reaches the library; FIRST_CALL_LOG names the file
 * that gets the time, in nanoseconds since the epoch. */
#define _GNU_SOURCE
#include "zarnix.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void *real(const char *name)
{
    static void *library;
    if (!library) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const char *logName = getenv("FIRST_CALL_LOG");
        FILE *log = logName ? fopen(logName, "w") : NULL;
        if (log) {
            fprintf(log, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
            fclose(log);
        }
        /* Its own symbols first, not these of the same names. */
        library = dlopen(SIMULATED_BOARD, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!library)
            abort();
    }
    return dlsym(library, name);
}

/* dlsym gives a function's address as an object pointer, which ISO C does not
 * convert to a function pointer; POSIX makes the two the same size, so the
 * address is copied across. */
#define FORWARD(name, params, args)                                                                \
    uint32_t name params                                                                           \
    {                                                                                              \
        void *symbol = real(#name);                                                                \
        uint32_t(*function) params;                                                                \
        _Static_assert(sizeof function == sizeof symbol, "a function pointer as dlsym gives it");  \
        memcpy(&function, &symbol, sizeof function);                                               \
        return function args;                                                                      \
    }

FORWARD(GetDevices, (void), ())
FORWARD(QueryDeviceInfo,
        (int32_t index, uint32_t *productId, uint32_t *nameSize, char *name, void *reserved1,
         void *reserved2),
        (index, productId, nameSize, name, reserved1, reserved2))
FORWARD(ADC_QueryCal, (int32_t index), (index))
FORWARD(ADC_SetCal, (int32_t index, const char *calName), (index, calName))
FORWARD(CTR_StartOutputFreq, (int32_t index, uint32_t counter, double *hz), (index, counter, hz))
FORWARD(ADC_SetConfig, (int32_t index, uint8_t *config, uint32_t *size), (index, config, size))
FORWARD(ADC_BulkAcquire, (int32_t index, uint32_t byteCount, void *buffer),
        (index, byteCount, buffer))
FORWARD(ADC_BulkPoll, (int32_t index, uint32_t *bytesLeft), (index, bytesLeft))
