/* The board library's C interface: eight functions, each returning an unsigned
 * 32-bit value (a bit mask for GetDevices, a status elsewhere, 0 = success).
 * Every function but GetDevices takes the board index first: a slot 0-7, or -3,
 * which the library resolves to a board on its own. */
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define ZARNIX_API __attribute__((visibility("default")))
#else
#define ZARNIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Bit i set: a board is present at slot i. */
ZARNIX_API uint32_t GetDevices(void);

/* nameSize: in, the room in name; out, the characters written. Every pointer but
 * productId may be null. */
ZARNIX_API uint32_t QueryDeviceInfo(int32_t index, uint32_t *productId, uint32_t *nameSize,
                                    char *name, void *reserved1, void *reserved2);

/* 0: the board takes a calibration. */
ZARNIX_API uint32_t ADC_QueryCal(int32_t index);

/* calName: zero-terminated 8-bit text, never null. */
ZARNIX_API uint32_t ADC_SetCal(int32_t index, const char *calName);

/* Sets the output frequency of a counter; 0.0 stops it. */
ZARNIX_API uint32_t CTR_StartOutputFreq(int32_t index, uint32_t counter, double *hz);

/* Applies to the next acquisition. */
ZARNIX_API uint32_t ADC_SetConfig(int32_t index, uint8_t *config, uint32_t *size);

/* Returns at once; the library then fills buffer from its start, in order. */
ZARNIX_API uint32_t ADC_BulkAcquire(int32_t index, uint32_t byteCount, void *buffer);

/* bytesLeft: the bytes of the running acquisition not yet delivered; it only
 * falls, and the bytes before the last bytesLeft are complete on return. */
ZARNIX_API uint32_t ADC_BulkPoll(int32_t index, uint32_t *bytesLeft);

#ifdef __cplusplus
}
#endif
