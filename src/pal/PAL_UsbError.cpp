/*
 * Translates libusb results into Win32 error codes. A libusb error is looked up in kCodes, and any
 * error the table lacks becomes ERROR_GEN_FAILURE. A transfer status is first turned into a libusb
 * error and then goes through the same table. For example, a stalled transfer becomes
 * LIBUSB_ERROR_PIPE and then ERROR_GEN_FAILURE. Several errors share ERROR_GEN_FAILURE, so a Win32
 * code cannot be mapped back to a single libusb error.
 */
#include "pal/internal/PAL_UsbError.h"

#include <libusb.h>

#include "pal/PAL_Error.h"

namespace pal {
namespace {

// One libusb error paired with the Win32 code it is reported as.
struct Mapping_t {
    int error;
    DWORD code;
};

// The one table; transfer statuses are first put in terms of these errors.
constexpr Mapping_t kCodes[] = {
    {LIBUSB_SUCCESS, ERROR_SUCCESS},
    {LIBUSB_ERROR_IO, ERROR_GEN_FAILURE},
    {LIBUSB_ERROR_INVALID_PARAM, ERROR_INVALID_PARAMETER},
    {LIBUSB_ERROR_ACCESS, ERROR_ACCESS_DENIED},
    {LIBUSB_ERROR_NO_DEVICE, ERROR_DEVICE_NOT_CONNECTED},
    {LIBUSB_ERROR_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {LIBUSB_ERROR_BUSY, ERROR_BUSY},
    {LIBUSB_ERROR_TIMEOUT, ERROR_SEM_TIMEOUT},
    {LIBUSB_ERROR_OVERFLOW, ERROR_MORE_DATA},
    {LIBUSB_ERROR_PIPE, ERROR_GEN_FAILURE},  // the endpoint stalled
    {LIBUSB_ERROR_INTERRUPTED, ERROR_OPERATION_ABORTED},
    {LIBUSB_ERROR_NO_MEM, ERROR_NOT_ENOUGH_MEMORY},
    {LIBUSB_ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
    {LIBUSB_ERROR_OTHER, ERROR_GEN_FAILURE},
};

// Maps only the listed transfer statuses to distinct errors, so a cancelled transfer ends as
// ERROR_OPERATION_ABORTED and a timed-out one as ERROR_SEM_TIMEOUT.
int ErrorOfStatus(int status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return LIBUSB_SUCCESS;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return LIBUSB_ERROR_TIMEOUT;
        case LIBUSB_TRANSFER_CANCELLED:
            return LIBUSB_ERROR_INTERRUPTED;
        case LIBUSB_TRANSFER_STALL:
            return LIBUSB_ERROR_PIPE;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return LIBUSB_ERROR_NO_DEVICE;
        case LIBUSB_TRANSFER_OVERFLOW:
            return LIBUSB_ERROR_OVERFLOW;
        default:  // LIBUSB_TRANSFER_ERROR and anything newer
            return LIBUSB_ERROR_IO;
    }
}

}  // namespace

// Scans kCodes linearly and returns the code of the first row whose error matches.
DWORD UsbErrorCode(int error) {
    for (const Mapping_t& mapping : kCodes) {
        if (mapping.error == error) {
            return mapping.code;
        }
    }
    // Reached for any value that is not a libusb error in the table, including positive counts.
    return ERROR_GEN_FAILURE;
}

// Two steps, so transfer statuses and call errors always agree on their Win32 codes.
DWORD UsbTransferStatusCode(int status) {
    return UsbErrorCode(ErrorOfStatus(status));
}

}  // namespace pal
