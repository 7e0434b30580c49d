/*
 * Implements the Win32-style registry calls on top of per-file stores. Each call checks its
 * arguments, takes the single global lock and resolves the handle through Lookup into an OpenKey_t
 * holding the store, key id and granted rights. It then checks that the handle carries a needed
 * right, forwards to a Store_t method and returns that method's error code. Handles live in g_keys
 * and name a key inside the store they were opened in, while HKEY_LOCAL_MACHINE is a pseudo-handle
 * that resolves to the root of the current location's store on every call. Stores are kept in
 * g_stores by file path and shared by every handle opened in them, so a store outlives a location
 * change while any of its handles stays open.
 */
#include "pal/PAL_Registry.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "pal/PAL_Error.h"
#include "pal/PAL_Locations.h"
#include "pal/internal/PAL_RegistryStore.h"

namespace pal {
namespace {

using registry::KeyId;
using registry::Path_t;
using registry::Store_t;

// Any one of these bits makes a request a read for Refused.
constexpr REGSAM kReadRights = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | READ_CONTROL;
// DeleteKey and RegSetKeyReadDenied accept a handle carrying any single one of these bits.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE;

// The state behind one handle; Lookup copies it out of g_keys, so the shared_ptr keeps the store
// alive for the length of a call.
struct OpenKey_t {
    std::shared_ptr<Store_t> store;  // a key stays in the file it was opened in
    // Id of the key inside store; it can go stale if another handle deletes that key, which the
    // store reports as ERROR_KEY_DELETED.
    KeyId id = registry::kRootKey;
    // Rights requested when the handle was opened; they are not narrowed to the parent handle's
    // rights.
    REGSAM access = 0;
};

// Every registry call runs under this one lock: the handle table and the
// stores (an SQLite connection is used by one thread at a time).
std::mutex g_mutex;
// Open handles only; HKEY_LOCAL_MACHINE is never entered here.
std::map<HKEY, OpenKey_t> g_keys;
std::map<std::string, std::shared_ptr<Store_t>> g_stores;
// Next handle to try; AddKey steps it by 4 and wraps it back to 0x100.
HKEY g_nextKey = 0x100;

// The store of the current location; QUORVEL_ROOT may change between calls.
std::shared_ptr<Store_t> CurrentStore() {
    const std::string path = RegistryFilePath();
    // Drops stores of other paths that only this map still references (use_count 1, so no handle
    // is open in them); the current path's store is kept even when unused.
    for (auto it = g_stores.begin(); it != g_stores.end();) {
        if (it->first != path && it->second.use_count() == 1) {
            it = g_stores.erase(it);
        } else {
            ++it;
        }
    }
    // operator[] inserts an empty pointer the first time a path is seen; the store is built then
    // and reused by later calls.
    std::shared_ptr<Store_t>& store = g_stores[path];
    if (!store) {
        store = std::make_shared<Store_t>(path);
    }
    return store;
}

DWORD Lookup(HKEY key, OpenKey_t& open) {
    // The pseudo-handle is resolved again on each call, so it follows location changes, and it
    // grants KEY_ALL_ACCESS at the root.
    if (key == HKEY_LOCAL_MACHINE) {
        open = {CurrentStore(), registry::kRootKey, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    const auto it = g_keys.find(key);
    if (it == g_keys.end()) {
        return ERROR_INVALID_HANDLE;
    }
    open = it->second;
    return ERROR_SUCCESS;
}

HKEY AddKey(const OpenKey_t& open) {
    // Skips values in use, 0, and anything at or above 0x80000000; for example, after 0x7FFFFFFC
    // is handed out, the candidate 0x80000000 wraps to 0x100 and then steps past any handle still
    // open there.
    while (g_keys.count(g_nextKey) != 0 || g_nextKey == 0 || g_nextKey >= 0x80000000u) {
        g_nextKey = g_nextKey >= 0x80000000u ? 0x100 : g_nextKey + 4;
    }
    const HKEY key = g_nextKey;
    // Moves past the handle just given, so the next call starts from a fresh candidate.
    g_nextKey += 4;
    g_keys[key] = open;
    return key;
}

// Rights are the handle's; root reads everything, others not what is denied.
bool Refused(bool readDenied, REGSAM access) {
    // Only requests that carry a read right are refused, so a handle opened with write rights
    // alone still opens a read-denied key; an effective uid of 0 bypasses the flag.
    return readDenied && (access & kReadRights) != 0 && ::geteuid() != 0;
}

DWORD ValueName(const char* name, std::string& result) {
    // A null name means the unnamed value, held as "".
    result = name != nullptr ? name : "";
    return result.size() > kMaxValueNameLength ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Copies a name with its NUL into a buffer of size characters.
LONG CopyName(const std::string& name, char* buffer, DWORD* size) {
    if (buffer == nullptr || size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // *size must leave room for the NUL: "abc" needs at least 4, so 3 gives ERROR_MORE_DATA and
    // leaves *size unchanged.
    if (*size <= name.size()) {
        return ERROR_MORE_DATA;
    }
    // On success *size becomes the length without the NUL, which is 3 for "abc".
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Shared body of RegOpenKeyExA and RegCreateKeyExA: it splits the path before taking the lock,
// resolves the parent handle, opens or creates the key in the parent's store and registers a new
// handle with the requested rights.
LONG OpenOrCreate(HKEY key, const char* subKey, REGSAM access, HKEY* result, DWORD* disposition,
                  bool create) {
    // Every failure after this check leaves *result as 0.
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = 0;
    Path_t path;
    LONG status = static_cast<LONG>(registry::SplitPath(subKey, path));
    if (status != ERROR_SUCCESS) {
        return status;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenKey_t parent;
    status = static_cast<LONG>(Lookup(key, parent));
    if (status != ERROR_SUCCESS) {
        return status;
    }
    OpenKey_t opened{parent.store, 0, access};
    bool readDenied = false;
    bool created = false;
    if (create) {
        // The open is tried first, so KEY_CREATE_SUB_KEY on the parent is needed only when part of
        // the path is missing; an existing key opens whatever rights the parent carries.
        status = static_cast<LONG>(parent.store->OpenPath(parent.id, path, opened.id, readDenied));
        if (status == ERROR_FILE_NOT_FOUND) {
            if ((parent.access & KEY_CREATE_SUB_KEY) == 0) {
                return ERROR_ACCESS_DENIED;
            }
            status = static_cast<LONG>(
                parent.store->CreatePath(parent.id, path, opened.id, readDenied, created));
        }
    } else {
        status = static_cast<LONG>(parent.store->OpenPath(parent.id, path, opened.id, readDenied));
    }
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // readDenied belongs to the last key in the path, or to the parent itself for an empty path; a
    // key created here is never read-denied.
    if (Refused(readDenied, access)) {
        return ERROR_ACCESS_DENIED;
    }
    // disposition is written only on success; created stays false when the key was merely opened.
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = AddKey(opened);
    return ERROR_SUCCESS;
}

// Looks the handle up and checks that it carries one of the rights.
LONG Use(HKEY key, REGSAM rights, OpenKey_t& open) {
    const LONG status = static_cast<LONG>(Lookup(key, open));
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // At least one bit of rights must be granted, not all of them.
    return (open.access & rights) != 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Runs call(open) under the lock once the handle is known to carry one of
// the rights.
template <typename Call>
LONG WithKey(HKEY key, REGSAM rights, Call call) {
    // The lock covers both the handle check and the store call, so RegCloseKey cannot remove the
    // handle while the call runs.
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenKey_t open;
    const LONG status = Use(key, rights, open);
    return status != ERROR_SUCCESS ? status : static_cast<LONG>(call(open));
}

// As WithKey, for calls that name a value; the name is checked first.
template <typename Call>
LONG WithValue(HKEY key, const char* valueName, REGSAM rights, Call call) {
    // The name is checked before the lock, so an over-long name fails with ERROR_INVALID_PARAMETER
    // even when the handle is bad.
    std::string name;
    const LONG status = static_cast<LONG>(ValueName(valueName, name));
    if (status != ERROR_SUCCESS) {
        return status;
    }
    return WithKey(key, rights, [&](const OpenKey_t& open) { return call(open, name); });
}

// With tree false the store refuses a key that has subkeys; any single write right on the handle
// is enough.
LONG DeleteKey(HKEY key, const char* subKey, bool tree) {
    Path_t path;
    LONG status = static_cast<LONG>(registry::SplitPath(subKey, path));
    if (status != ERROR_SUCCESS) {
        return status;
    }
    return WithKey(key, kWriteRights, [&](const OpenKey_t& open) {
        return open.store->DeleteKey(open.id, path, tree);
    });
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD /*options*/, REGSAM access, HKEY* result) {
    // A null subKey gives an empty path, so the call opens the parent key itself under a new
    // handle with the requested rights.
    return OpenOrCreate(key, subKey, access, result, nullptr, false);
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD /*reserved*/, char* /*keyClass*/,
                     DWORD /*options*/, REGSAM access, const SECURITY_ATTRIBUTES* /*security*/,
                     HKEY* result, DWORD* disposition) {
    // Unlike RegOpenKeyExA, a null subKey is rejected here.
    if (subKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return OpenOrCreate(key, subKey, access, result, disposition, true);
}

LONG RegCloseKey(HKEY key) {
    // The pseudo-handle is never stored, so closing it always succeeds.
    if (key == HKEY_LOCAL_MACHINE) {
        return ERROR_SUCCESS;
    }
    std::shared_ptr<Store_t> store;  // released after the lock
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_keys.find(key);
    if (it == g_keys.end()) {
        return ERROR_INVALID_HANDLE;
    }
    store = it->second.store;
    g_keys.erase(it);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    // A data buffer without dataSize gives no way to learn its capacity.
    if (data != nullptr && dataSize == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithValue(
        key, valueName, KEY_QUERY_VALUE,
        [&](const OpenKey_t& open, const std::string& name) -> LONG {
            DWORD storedType = REG_NONE;
            DWORD size = 0;
            // With data null the store gets capacity 0 and only reports type and size, which lets
            // a caller ask for the size first.
            const DWORD bufferSize = dataSize != nullptr ? *dataSize : 0;
            const LONG status = static_cast<LONG>(open.store->QueryValue(
                open.id, name, storedType, size, data, data != nullptr ? bufferSize : 0));
            if (status != ERROR_SUCCESS) {
                return status;
            }
            if (type != nullptr) {
                *type = storedType;
            }
            if (dataSize != nullptr) {
                *dataSize = size;
            }
            // The store copies nothing into a short buffer, and *dataSize already holds the needed
            // size: a 10-byte value with *dataSize 4 returns ERROR_MORE_DATA and sets *dataSize to
            // 10.
            return data != nullptr && bufferSize < size ? ERROR_MORE_DATA : ERROR_SUCCESS;
        });
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD /*reserved*/, DWORD type,
                    const BYTE* data, DWORD dataSize) {
    // Null data with size 0 is allowed and stores an empty value.
    if ((data == nullptr && dataSize != 0) || dataSize > kMaxValueSize) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithValue(key, valueName, KEY_SET_VALUE,
                     [&](const OpenKey_t& open, const std::string& name) {
                         return open.store->SetValue(open.id, name, type, data, dataSize);
                     });
}

LONG RegDeleteValueA(HKEY key, const char* valueName) {
    // Deleting a value needs KEY_SET_VALUE, the same right as setting one.
    return WithValue(key, valueName, KEY_SET_VALUE,
                     [&](const OpenKey_t& open, const std::string& name) {
                         return open.store->DeleteValue(open.id, name);
                     });
}

LONG RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameSize,
                   DWORD* /*reserved*/, DWORD* type, BYTE* data, DWORD* dataSize) {
    // valueName and its size are required, and data needs dataSize, as in RegQueryValueExA.
    if (valueName == nullptr || valueNameSize == nullptr ||
        (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithKey(key, KEY_QUERY_VALUE, [&](const OpenKey_t& open) -> LONG {
        registry::ValueHead_t head;
        // index counts values in the store's enumeration order; past the end the store reports
        // ERROR_NO_MORE_ITEMS.
        LONG status = static_cast<LONG>(open.store->ValueAt(open.id, index, head));
        if (status != ERROR_SUCCESS) {
            return status;
        }
        // The name is copied first, so a short name buffer fails before any data is read.
        status = CopyName(head.name, valueName, valueNameSize);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        if (type != nullptr) {
            *type = head.type;
        }
        if (dataSize == nullptr) {
            return ERROR_SUCCESS;
        }
        DWORD size = head.size;
        // Data is read only when the buffer holds the size seen in the listing, and that second
        // read may report a different size if the value changed in between.
        if (data != nullptr && *dataSize >= head.size) {
            DWORD storedType = REG_NONE;
            status = static_cast<LONG>(
                open.store->QueryValue(open.id, head.name, storedType, size, data, *dataSize));
            if (status != ERROR_SUCCESS) {
                return status;
            }
        }
        // tooSmall compares the caller's capacity with the final size: head.size 8 with *dataSize
        // 4 skips the read, sets *dataSize to 8 and returns ERROR_MORE_DATA, with the name already
        // copied.
        const bool tooSmall = data != nullptr && *dataSize < size;
        *dataSize = size;
        return tooSmall ? ERROR_MORE_DATA : ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* /*reserved*/,
                   char* keyClass, DWORD* keyClassSize, void* /*lastWriteTime*/) {
    if (name == nullptr || nameSize == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithKey(key, KEY_ENUMERATE_SUB_KEYS, [&](const OpenKey_t& open) -> LONG {
        std::string subKey;
        LONG status = static_cast<LONG>(open.store->SubKeyAt(open.id, index, subKey));
        if (status != ERROR_SUCCESS) {
            return status;
        }
        status = CopyName(subKey, name, nameSize);
        // Keys carry no class here, so a class buffer with room gets an empty string and a size of
        // 0.
        if (status == ERROR_SUCCESS && keyClass != nullptr && keyClassSize != nullptr &&
            *keyClassSize > 0) {
            keyClass[0] = '\0';
            *keyClassSize = 0;
        }
        return status;
    });
}

LONG RegQueryInfoKeyA(HKEY key, char* keyClass, DWORD* keyClassSize, DWORD* /*reserved*/,
                      DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                      DWORD* maxValueNameLength, DWORD* maxValueLength,
                      DWORD* securityDescriptorSize, void* /*lastWriteTime*/) {
    // Needs KEY_QUERY_VALUE, not KEY_ENUMERATE_SUB_KEYS, even though it also reports subkey
    // counts.
    return WithKey(key, KEY_QUERY_VALUE, [&](const OpenKey_t& open) -> LONG {
        registry::KeyInfo_t info;
        const LONG status = static_cast<LONG>(open.store->QueryInfo(open.id, info));
        if (status != ERROR_SUCCESS) {
            return status;
        }
        if (keyClass != nullptr && keyClassSize != nullptr && *keyClassSize > 0) {
            keyClass[0] = '\0';
        }
        if (keyClassSize != nullptr) {
            *keyClassSize = 0;
        }
        // Writes only the outputs the caller passed; class and security descriptor sizes are
        // always reported as 0.
        const auto store = [](DWORD* target, DWORD value) {
            if (target != nullptr) {
                *target = value;
            }
        };
        store(subKeys, info.subKeys);
        store(maxSubKeyLength, info.maxSubKeyLength);
        store(maxClassLength, 0);
        store(values, info.values);
        store(maxValueNameLength, info.maxValueNameLength);
        store(maxValueLength, info.maxValueLength);
        store(securityDescriptorSize, 0);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyA(HKEY key, const char* subKey) {
    return DeleteKey(key, subKey, false);
}

LONG RegDeleteTreeA(HKEY key, const char* subKey) {
    return DeleteKey(key, subKey, true);
}

LONG RegSetKeyReadDenied(HKEY key, BOOL denied) {
    // Changing the flag needs any write right on the handle.
    return WithKey(key, kWriteRights, [&](const OpenKey_t& open) {
        return open.store->SetReadDenied(open.id, denied != FALSE);
    });
}

LONG RegGetKeyReadDenied(HKEY key, BOOL* denied) {
    if (denied == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Needs only a valid handle, not any particular right; because CheckKey starts from false,
    // *denied is FALSE whenever the store reports an error.
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenKey_t open;
    LONG status = static_cast<LONG>(Lookup(key, open));
    if (status != ERROR_SUCCESS) {
        return status;
    }
    bool readDenied = false;
    status = static_cast<LONG>(open.store->CheckKey(open.id, readDenied));
    *denied = readDenied ? TRUE : FALSE;
    return status;
}

LONG RegApplyEdits(const std::vector<RegEdit_t>& edits, std::size_t* failedEdit) {
    // Edits address paths from the root of the current location's store rather than through a
    // handle; the store applies them in one transaction, so either all of them take effect or none
    // do.
    std::lock_guard<std::mutex> lock(g_mutex);
    std::size_t failed = 0;
    const LONG status = static_cast<LONG>(CurrentStore()->Apply(edits, failed));
    if (failedEdit != nullptr) {
        *failedEdit = failed;
    }
    return status;
}

}  // namespace pal
