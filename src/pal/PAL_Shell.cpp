/*
 * Starts a program the way the shell's "open" verb would, but directly through posix_spawn.
 * ShellExecuteA first checks the verb, the file and the working directory. CheckProgramFile turns
 * stat failures into shell result codes, and SplitCommandLine builds the argument vector. Spawn
 * then launches the file with an optional chdir and with descriptors from 3 up closed. stat and
 * posix_spawn errors both pass through ResultFromErrno. A successful child is handed to a detached
 * thread that waits for it, so the caller never blocks.
 */
#include "pal/PAL_Shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Passed to posix_spawn so the child gets this process's environment unchanged.
extern char** environ;

namespace pal {
namespace {

// Any errno not listed, such as EACCES or EPERM, becomes 5. For example, ENOENT gives 2, and E2BIG
// from an over-long argument list gives 8.
HINSTANCE ResultFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return SE_ERR_FNF;
        case ENOTDIR:
            return SE_ERR_PNF;
        case ENOMEM:
        case E2BIG:
        case EAGAIN:
            return SE_ERR_OOM;
        case ENOEXEC:
        case ELIBBAD:
            return ERROR_BAD_FORMAT_RESULT;
        default:
            return SE_ERR_ACCESSDENIED;
    }
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    // stat follows symlinks; a path that cannot be stat'ed at all counts as not a directory.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0 when the file looks startable; otherwise the shell's result for it.
HINSTANCE CheckProgramFile(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return ResultFromErrno(errno);
        }
        // For a missing file the parent decides between 2 and 3. For "/opt/tool/run" the parent is
        // "/opt/tool/" with the slash kept; for "run" it is ".". An existing parent means only the
        // file is missing (2); otherwise the path is (3).
        const std::string::size_type slash = file.rfind('/');
        const std::string parent = slash == std::string::npos ? "." : file.substr(0, slash + 1);
        return IsDirectory(parent) ? SE_ERR_FNF : SE_ERR_PNF;
    }
    // An existing directory cannot be started, so it gives 5. Execute permission is not checked
    // here; posix_spawn reports it later as EACCES, which also maps to 5.
    return S_ISDIR(st.st_mode) ? SE_ERR_ACCESSDENIED : 0;
}

// Reaps the child whenever it ends; nobody waits for it otherwise.
void ReapLater(pid_t child) {
    // The thread retries waitpid only when a signal interrupts it, and the exit status is dropped.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

HINSTANCE Spawn(const std::string& file, const std::vector<std::string>& arguments,
                const char* directory) {
    std::vector<char*> argv;
    // argv[0] is the program path itself. The pointers borrow from file and arguments, which
    // outlive the posix_spawn call.
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        return SE_ERR_OOM;
    }
    // Each file action is added only if the previous step succeeded, and the actions are destroyed
    // on every path once initialised.
    int error = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (error == 0 && directory != nullptr && *directory != '\0') {
        error = ::posix_spawn_file_actions_addchdir_np(&actions, directory);
    }
    pid_t child = 0;
    if (error == 0) {
        // posix_spawn, not posix_spawnp, so the path is used as given with no PATH search.
        error = ::posix_spawn(&child, file.c_str(), &actions, nullptr, argv.data(), environ);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return ResultFromErrno(error);
    }
    ReapLater(child);
    // Any value above 32 means success to callers.
    return 42;
}

}  // namespace

// One pass with two flags: quoted tracks the quote state, and inArgument lets an argument that is
// only quotes still be kept. Example: a "b c" d\"e gives the three arguments a, "b c" without its
// quotes, and d"e.
std::vector<std::string> SplitCommandLine(const std::string& parameters) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < parameters.size();) {
        const char c = parameters[i];
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inArgument) {
                arguments.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        // Set before quotes are handled, so "" on its own produces an empty argument.
        inArgument = true;
        if (c == '\\') {
            std::size_t count = 0;
            while (i < parameters.size() && parameters[i] == '\\') {
                ++count;
                ++i;
            }
            // Three backslashes before a quote give one backslash and a literal quote. Two give
            // one backslash, and the quote is left at i so the next pass toggles quoting.
            if (i < parameters.size() && parameters[i] == '"') {
                current.append(count / 2, '\\');
                if (count % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
            } else {
                current.append(count, '\\');
            }
            continue;
        }
        if (c == '"') {
            // "a""b" gives a"b: the doubled quote is literal and quoting stays on.
            if (quoted && i + 1 < parameters.size() && parameters[i + 1] == '"') {
                current.push_back('"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    // A trailing argument is kept even when its quote was never closed.
    if (inArgument) {
        arguments.push_back(std::move(current));
    }
    return arguments;
}

HINSTANCE ShellExecuteA(HWND /*owner*/, const char* verb, const char* file, const char* parameters,
                        const char* directory, int /*showCommand*/) {
    // A null verb counts as "open", and owner and showCommand are ignored. The checks run in a
    // fixed order, so an unknown verb gives 31 even when the file is missing.
    if (verb != nullptr && std::strcmp(verb, "open") != 0) {
        return SE_ERR_NOASSOC;
    }
    if (file == nullptr || *file == '\0') {
        return SE_ERR_FNF;
    }
    // Checked before spawning: a failing chdir inside posix_spawn would come back as ENOENT and so
    // as 2, not 3.
    if (directory != nullptr && *directory != '\0' && !IsDirectory(directory)) {
        return SE_ERR_PNF;
    }
    const std::string path(file);
    if (const HINSTANCE refused = CheckProgramFile(path); refused != 0) {
        return refused;
    }
    return Spawn(path, SplitCommandLine(parameters != nullptr ? parameters : ""), directory);
}

}  // namespace pal
