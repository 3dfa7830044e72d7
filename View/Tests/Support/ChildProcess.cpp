/*
 * Starts a program with fork and execv, reads what it writes through a pipe until the pipe closes,
 * then takes its exit status. The order matters: waiting before reading would hang on a child that
 * fills the pipe.
 */
#include "Support/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace kbe::test {

ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args, ChildStreams streams)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        if (streams == ChildStreams::OutputAndErrors)
            ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        // argv points into these strings, so the vector is complete before their addresses are
        // taken.
        std::vector<std::string> storage{program.string()};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    ChildResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // 0 means that every write end is closed, which is why the parent closes its own copy
        // before the loop.
        if (n <= 0)
            break;
        result.output.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program that execv cannot start shows up as exit code 127.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::filesystem::path BinaryFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

} // namespace kbe::test
