/* A C program that includes the C header and links the shared library: the
 * client's life cycle, its own version and the null-object rule. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvel_vspapi.h"

/* Counts failed checks; main turns any count above zero into exit status 1. */
static int failures = 0;

/* Both sides are cast to long so that mixed integer types compare. A mismatch prints the
   expression text and both values and then carries on. */
#define EXPECT_EQ(actual, expected)                                                              \
    do {                                                                                         \
        long a_ = (long)(actual);                                                                \
        long e_ = (long)(expected);                                                              \
        if (a_ != e_) {                                                                          \
            fprintf(stderr, "%s:%d: %s is %ld, expected %ld\n", __FILE__, __LINE__, #actual, a_, \
                    e_);                                                                         \
            ++failures;                                                                          \
        }                                                                                        \
    } while (0)

/* Every entry point given a null object returns 87. The name buffer is not upper-cased either, as
   the final check shows. */
static void NullObjectGives87(void) {
    char name[] = "COM5";
    uint32_t word = 0;
    unsigned char bytes[4] = {0};
    VSP_DCB dcb;
    VSP_BUFFER_STATUS status;
    VSP_TIMEOUTS timeouts;
    VSP_RW_FILE_TIMING timing;
    /* Only the timeouts are zeroed, so the structure passed by address holds defined bytes. */
    memset(&timeouts, 0, sizeof timeouts);
    /* For Construct the null is the place for the new object, and that is refused with 87 as well. */
    EXPECT_EQ(cVspApiConstruct(NULL), 87);
    EXPECT_EQ(cVspApiDestruct(NULL), 87);
    EXPECT_EQ(cVspApiOpen(NULL, name), 87);
    EXPECT_EQ(cVspApiClose(NULL), 87);
    EXPECT_EQ(cVspApiRead(NULL, bytes, 4, &word), 87);
    EXPECT_EQ(cVspApiWrite(NULL, bytes, 4, &word), 87);
    EXPECT_EQ(cVspApiDllVersion(NULL, &word), 87);
    EXPECT_EQ(cVspApiDriverVersion(NULL, &word), 87);
    EXPECT_EQ(cVspApiSetVirtualMsl(NULL, 1), 87);
    EXPECT_EQ(cVspApiGetVirtualMcl(NULL, &word), 87);
    EXPECT_EQ(cVspApiGetOpenCount(NULL, name, &word), 87);
    EXPECT_EQ(cVspApiWaitForChanges(NULL, &word), 87);
    EXPECT_EQ(cVspApiGetDcb(NULL, &dcb), 87);
    EXPECT_EQ(cVspApiGetBufferStatus(NULL, &status), 87);
    EXPECT_EQ(cVspApiSetTimeouts(NULL, &timeouts), 87);
    EXPECT_EQ(cVspApiSetDebugMode(NULL, 2), 87);
    EXPECT_EQ(cVspApiAddSerialPort(NULL, name), 87);
    EXPECT_EQ(cVspApiDeleteSerialPort(NULL, name), 87);
    EXPECT_EQ(cVspApiIsVirtualPort(NULL, name, &word), 87);
    EXPECT_EQ(cVspApiSetDeviceOptions(NULL, name, 3), 87);
    EXPECT_EQ(cVspApiGetDeviceOptions(NULL, name, &word), 87);
    EXPECT_EQ(cVspApiSetReadFileTiming(NULL, 1, 2), 87);
    EXPECT_EQ(cVspApiGetReadFileTiming(NULL, &timing), 87);
    EXPECT_EQ(cVspApiSetWriteFileTiming(NULL, 1, 2), 87);
    EXPECT_EQ(cVspApiGetWriteFileTiming(NULL, &timing), 87);
    EXPECT_EQ(strcmp(name, "COM5"), 0);
}

static void LifeCycle(void) {
    struct cVspApi* api = NULL;
    uint32_t version = 0;
    uint32_t count = 0;
    char name[] = "COM5";
    /* Checks the object pointer as well as the return value, because every later call needs a real
       object. */
    EXPECT_EQ(cVspApiConstruct(&api), 0);
    if (api == NULL) {
        fprintf(stderr, "no object\n");
        ++failures;
        return;
    }
    EXPECT_EQ(cVspApiDllVersion(api, &version), 0);
    /* The library reports its own version as VSP_API_VERSION from the header. */
    EXPECT_EQ(version, VSP_API_VERSION);
    version = 0;
    EXPECT_EQ(cVspApiDriverVersion(api, &version), 0);
    /* The driver version is 234 even though no daemon runs. The daemon's version reply carries the
       same number first. */
    EXPECT_EQ(version, 234);
    /* A null out-pointer is refused with 87 even on a real object, and so is debug mode 3. */
    EXPECT_EQ(cVspApiDllVersion(api, NULL), 87);
    EXPECT_EQ(cVspApiSetDebugMode(api, 3), 87);
    /* No port driver daemon here: the control device stays missing. */
    EXPECT_EQ(cVspApiGetOpenCount(api, name, &count), 1167);
    EXPECT_EQ(cVspApiOpen(api, name), 1167);
    /* Destruct returns 0 once and frees the object; it is not used after this. */
    EXPECT_EQ(cVspApiDestruct(api), 0);
}

int main(void) {
    /* mkdtemp replaces the six X's and creates the directory. A failure here ends the run with
       status 2. */
    char root[] = "/tmp/quorvel-c-test-XXXXXX";
    /* The command is "rm -rf '" (8 characters), the 26-character root and a closing quote: 35
       characters plus the NUL, well inside 64. */
    char command[64];
    if (mkdtemp(root) == NULL) {
        return 2;
    }
    /* The library's root and runtime directory both point at the new directory, where no daemon is
       running. */
    setenv("QUORVEL_ROOT", root, 1);
    setenv("XDG_RUNTIME_DIR", root, 1);
    /* Sets the library's wait-step variable to 1. */
    setenv("QUORVEL_VSP_WAIT_STEP_MS", "1", 1);
    NullObjectGives87();
    LifeCycle();
    snprintf(command, sizeof command, "rm -rf '%s'", root);
    /* A failed removal of the temporary directory counts as a failure. */
    if (system(command) != 0) {
        ++failures;
    }
    if (failures > 0) {
        fprintf(stderr, "%d failures\n", failures);
        return 1;
    }
    puts("C interface: all checks passed");
    return 0;
}
