// quorvel-reg: exports, imports and deletes keys of Quorvel's registry
// store, sets the per-key read right, and tells where the store and the
// serial ports are. See docs/registry.md.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/ProgramInfo.h"
#include "glo/GLO_Exception.h"
#include "pal/PAL_Comm.h"
#include "pal/PAL_Error.h"
#include "pal/PAL_Locations.h"
#include "pal/PAL_Registry.h"
#include "regtool/RegText.h"
#include "win/WIN_Exception.h"

namespace {

constexpr const char* kUsage =
    "usage: quorvel-reg export [KEY]\n"
    "       quorvel-reg import FILE|-\n"
    "       quorvel-reg delete KEY [VALUE]\n"
    "       quorvel-reg deny-read KEY | allow-read KEY\n"
    "       quorvel-reg where [PORT]\n"
    "       quorvel-reg --help | --version\n";

constexpr const char* kCommands =
    "\n"
    "  export [KEY]        the key and all below it as text (all of the store without KEY)\n"
    "  import FILE|-       apply a text file (or standard input), all or nothing\n"
    "  delete KEY [VALUE]  a key with everything below it, or one of its values\n"
    "  deny-read KEY       refuse reading the key to everyone but root\n"
    "  allow-read KEY      allow it again\n"
    "  where               the store file in use\n"
    "  where PORT          the file a serial port name opens\n"
    "\n"
    "KEY is a path below HKEY_LOCAL_MACHINE, with or without that prefix.\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage.\n";

// Writes the description of a registry status code and always returns 1, the failure status, so
// callers can return its result directly.
int Failed(const std::string& what, pal::LONG code) {
    std::cerr << "quorvel-reg: " << what << ": "
              << win::DescribeError(static_cast<std::uint32_t>(code)) << "\n";
    return 1;
}

// A build that is not a release adds its build type after the version. A version block that cannot
// be read gives status 1.
int PrintVersion() {
    try {
        const app::ProgramInfo_t& info = app::ProgramInfo_t::Get();
        std::cout << "quorvel-reg (" << info.ProductName() << ") " << info.FileVersion().Text();
        if (!info.IsRelease()) {
            std::cout << " " << info.BuildType();
        }
        std::cout << "\n" << info.LegalCopyright() << "\n";
        return 0;
    } catch (const glo::Exception_t& error) {
        std::cerr << "quorvel-reg: cannot read the version block: " << error.what() << "\n";
        return 1;
    }
}

// On success, path holds the key below HKEY_LOCAL_MACHINE, whether or not the argument carried
// that prefix. An argument that is rejected gets a message, and the caller returns 1.
bool KeyArgument(const std::string& argument, std::string& path) {
    if (regtool::KeyPathOfArgument(argument, path)) {
        return true;
    }
    std::cerr << "quorvel-reg: keys are below HKEY_LOCAL_MACHINE: " << argument << "\n";
    return false;
}

// The text is printed only when the whole export succeeded, so a failure leaves standard output
// empty.
int Export(const std::string& path) {
    std::string text;
    const pal::LONG status = regtool::ExportText(path, text);
    if (status != pal::ERROR_SUCCESS) {
        return Failed("export of \"" + path + "\"", status);
    }
    std::cout << text;
    return 0;
}

int Import(const std::string& file) {
    std::string text;
    // "-" reads all of standard input. A file is opened in binary mode, so its bytes reach
    // ParseText unchanged.
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream input(file, std::ios::binary);
        if (!input) {
            std::cerr << "quorvel-reg: cannot read " << file << ": " << std::strerror(errno)
                      << "\n";
            return 1;
        }
        text.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    }
    regtool::Import_t import;
    std::string error;
    // The whole text is parsed before anything is applied, so a syntax error leaves the store
    // untouched.
    if (!regtool::ParseText(text, import, error)) {
        std::cerr << "quorvel-reg: " << file << ": " << error << "; nothing changed\n";
        return 1;
    }
    std::size_t failed = 0;
    const pal::LONG status = pal::RegApplyEdits(import.edits, &failed);
    if (status != pal::ERROR_SUCCESS) {
        const std::string line =
            failed < import.lines.size() ? std::to_string(import.lines[failed]) : "?";
        return Failed(file + ": line " + line + " (nothing changed)", status);
    }
    return 0;
}

int Delete(const std::string& path, const char* value) {
    // Without VALUE, the key and its whole subtree are deleted. With VALUE, the key is opened only
    // for setting values, one value is deleted, and the key is closed before the status is
    // checked.
    if (value == nullptr) {
        const pal::LONG status = pal::RegDeleteTreeA(pal::HKEY_LOCAL_MACHINE, path.c_str());
        return status == pal::ERROR_SUCCESS ? 0 : Failed("delete \"" + path + "\"", status);
    }
    pal::HKEY key = 0;
    pal::LONG status =
        pal::RegOpenKeyExA(pal::HKEY_LOCAL_MACHINE, path.c_str(), 0, pal::KEY_SET_VALUE, &key);
    if (status == pal::ERROR_SUCCESS) {
        status = pal::RegDeleteValueA(key, value);
        pal::RegCloseKey(key);
    }
    return status == pal::ERROR_SUCCESS
               ? 0
               : Failed("delete value \"" + std::string(value) + "\"", status);
}

int SetReadDenied(const std::string& path, bool denied) {
    pal::HKEY key = 0;
    // Changing the read right needs the key opened with all access. The key is closed whether or
    // not the change succeeded.
    pal::LONG status =
        pal::RegOpenKeyExA(pal::HKEY_LOCAL_MACHINE, path.c_str(), 0, pal::KEY_ALL_ACCESS, &key);
    if (status == pal::ERROR_SUCCESS) {
        status = pal::RegSetKeyReadDenied(key, denied ? pal::TRUE : pal::FALSE);
        pal::RegCloseKey(key);
    }
    return status == pal::ERROR_SUCCESS ? 0 : Failed("read right of \"" + path + "\"", status);
}

// The file a port name resolves to, and the terminal behind a virtual port.
int WherePort(const std::string& name) {
    std::string path;
    const pal::DWORD status = pal::ResolvePortName(name, path);
    if (status == pal::ERROR_FILE_NOT_FOUND) {
        return Failed("no serial port \"" + name + "\" was found", static_cast<pal::LONG>(status));
    }
    if (status != pal::ERROR_SUCCESS) {
        return Failed("\"" + name + "\" is no usable port name", static_cast<pal::LONG>(status));
    }
    // The resolved path is printed first. If that path is a symbolic link, its target follows
    // after an arrow; otherwise the line ends there.
    std::cout << path;
    std::string target(4096, '\0');
    // readlink does not add a terminator, so the buffer is cut down to the length it returns.
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length > 0) {
        target.resize(static_cast<std::size_t>(length));
        std::cout << " -> " << target;
    }
    std::cout << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Each branch checks the command and the argument count together. Any other combination,
    // including no command at all, prints the usage and returns 2.
    const std::string command = argc > 1 ? argv[1] : "";
    std::string path;
    if ((command == "--help" || command == "-h") && argc == 2) {
        std::cout << kUsage << kCommands;
        return 0;
    }
    if (command == "--version" && argc == 2) {
        return PrintVersion();
    }
    if (command == "export" && argc <= 3) {
        // Without KEY, an empty argument is passed, which stands for the whole store.
        return KeyArgument(argc == 3 ? argv[2] : "", path) ? Export(path) : 1;
    }
    if (command == "import" && argc == 3) {
        return Import(argv[2]);
    }
    if (command == "delete" && (argc == 3 || argc == 4)) {
        // argv[3], when present, is the name of the value to delete, not a key.
        return KeyArgument(argv[2], path) ? Delete(path, argc == 4 ? argv[3] : nullptr) : 1;
    }
    if ((command == "deny-read" || command == "allow-read") && argc == 3) {
        return KeyArgument(argv[2], path) ? SetReadDenied(path, command == "deny-read") : 1;
    }
    if (command == "where" && argc == 2) {
        // "where" without PORT only prints the store's file path and opens nothing.
        std::cout << pal::RegistryFilePath() << "\n";
        return 0;
    }
    if (command == "where" && argc == 3) {
        return WherePort(argv[2]);
    }
    std::cerr << kUsage;
    return 2;
}
