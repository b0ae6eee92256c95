/*
 * Passes each board operation unchanged to the C function of the same name and returns that
 * function's result as it came. It keeps no state, checks no argument and turns no status into an
 * exception, so callers must look at the returned codes themselves.
 */
#include "ZarnixBoard.h"

#include <zarnix.h>

uint32_t ZarnixBoard::GetDevices()
{
    // The leading :: reaches the C function; without it the name would find this member, which
    // would call itself without end.
    return ::GetDevices();
}

uint32_t ZarnixBoard::QueryDeviceInfo(int32_t index, uint32_t *productId, uint32_t *nameSize,
                                      char *name, void *reserved1, void *reserved2)
{
    return ::QueryDeviceInfo(index, productId, nameSize, name, reserved1, reserved2);
}

uint32_t ZarnixBoard::ADC_QueryCal(int32_t index)
{
    return ::ADC_QueryCal(index);
}

uint32_t ZarnixBoard::ADC_SetCal(int32_t index, const char *calName)
{
    return ::ADC_SetCal(index, calName);
}

uint32_t ZarnixBoard::CTR_StartOutputFreq(int32_t index, uint32_t counter, double *hz)
{
    return ::CTR_StartOutputFreq(index, counter, hz);
}

uint32_t ZarnixBoard::ADC_SetConfig(int32_t index, uint8_t *config, uint32_t *size)
{
    return ::ADC_SetConfig(index, config, size);
}

uint32_t ZarnixBoard::ADC_BulkAcquire(int32_t index, uint32_t byteCount, void *buffer)
{
    return ::ADC_BulkAcquire(index, byteCount, buffer);
}

uint32_t ZarnixBoard::ADC_BulkPoll(int32_t index, uint32_t *bytesLeft)
{
    return ::ADC_BulkPoll(index, bytesLeft);
}
