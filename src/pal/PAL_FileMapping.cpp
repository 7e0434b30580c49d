/*
 * Gives read-only memory views of plain files. CreateFileMappingA checks its arguments, duplicates
 * the descriptor of an open file object and records the file's size in a Mapping held in the
 * handle table. MapViewOfFile checks a page-aligned range against that size, maps it with mmap and
 * records each view's start and length in g_views. UnmapViewOfFile looks the length up and
 * releases the mapping. A view uses only the kernel mapping, so closing the file or mapping handle
 * does not end it.
 */
#include "pal/PAL_FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "pal/PAL_Error.h"
#include "pal/PAL_File.h"
#include "pal/PAL_Kernel.h"
#include "pal/internal/PAL_FileObject.h"

namespace pal {
namespace {

// Holds its own descriptor, so it outlives the file handle.
class Mapping : public KernelObject {
public:
    // The size is the one seen at creation; later views are checked against it, so growth of the
    // file afterwards is never mapped.
    Mapping(int descriptor, std::uint64_t bytes) : fd(descriptor), size(bytes) {}
    ~Mapping() override { ::close(fd); }
    const int fd;
    const std::uint64_t size;
};

std::mutex g_viewsMutex;
// munmap needs a length but UnmapViewOfFile only gets the address, so each view's length is kept
// here by its start.
std::map<const void*, std::size_t> g_views;  // start to length; guarded by g_viewsMutex

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, const SECURITY_ATTRIBUTES* /*attributes*/, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, const char* name) {
    if (protect != PAGE_READONLY || maximumSizeHigh != 0 || maximumSizeLow != 0 ||
        (name != nullptr && *name != '\0')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::shared_ptr<IoObject> object = LookupHandle<IoObject>(file);
    if (!object) {
        return 0;
    }
    if (object->Descriptor() < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // F_DUPFD_CLOEXEC gives the mapping its own descriptor that child processes do not inherit,
    // and closing the file handle leaves it open.
    const int fd = ::fcntl(object->Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(WinErrorFromErrno(errno));
        return 0;
    }
    struct stat st {};
    // mmap cannot map zero bytes, so an empty file is refused here with ERROR_FILE_INVALID.
    if (::fstat(fd, &st) != 0 || st.st_size == 0) {
        ::close(fd);
        SetLastError(ERROR_FILE_INVALID);
        return 0;
    }
    return InsertHandle(std::make_shared<Mapping>(fd, static_cast<std::uint64_t>(st.st_size)));
}

const void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                          std::size_t bytes) {
    const std::shared_ptr<Mapping> object = LookupHandle<Mapping>(mapping);
    if (!object) {
        return nullptr;
    }
    // Example: high 1 and low 0x1000 give 0x100001000.
    const std::uint64_t offset = (std::uint64_t{offsetHigh} << 32) | offsetLow;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Example: size 10000, page 4096, offset 8192; bytes 2000 pass, bytes 0 map the 1808 bytes to
    // the end, bytes 2000 at offset 12288 fail. The subtraction cannot wrap because offset < size
    // is tested first.
    if (access != FILE_MAP_READ || offset % page != 0 || offset >= object->size ||
        bytes > object->size - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::size_t length = bytes != 0 ? bytes : static_cast<std::size_t>(object->size - offset);
    void* view =
        ::mmap(nullptr, length, PROT_READ, MAP_SHARED, object->fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : WinErrorFromErrno(errno));
        return nullptr;
    }
    // Recorded only after mmap succeeded, so a failed map leaves no entry.
    std::lock_guard<std::mutex> lock(g_viewsMutex);
    g_views[view] = length;
    return view;
}

BOOL UnmapViewOfFile(const void* view) {
    std::size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(g_viewsMutex);
        const auto it = g_views.find(view);
        if (it == g_views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        length = it->second;
        // Erased before munmap, so unmapping the same address twice fails the second time with
        // 487.
        g_views.erase(it);
    }
    ::munmap(const_cast<void*>(view), length);
    return TRUE;
}

}  // namespace pal
