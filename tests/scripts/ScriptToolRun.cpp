#include "tests/scripts/ScriptToolRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

extern char** environ;

namespace script_tool_test {

std::filesystem::path ScriptsFolder() {
    return PELMAR_SCRIPTS_DIR;
}

const char* ScriptTool() {
    return PELMAR_SCRIPT_TOOL;
}

namespace {

// Pointers to the texts, ended by a null pointer, as exec wants them.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

const char* RenderTool() {
    return PELMAR_RENDER_TOOL;
}

const char* Viewer() {
    return PELMAR_VIEWER;
}

TRunResult RunTool(const std::vector<std::string>& arguments, const std::string& input,
                   const std::filesystem::path& folder) {
    return RunProgram(ScriptTool(), arguments, input, folder);
}

TRunResult RunProgram(const char* program, const std::vector<std::string>& arguments,
                      const std::string& input, const std::filesystem::path& folder) {
    constexpr auto kTimeLimit = std::chrono::minutes(5);
    // A child that exits before reading all its input must not kill us.
    signal(SIGPIPE, SIG_IGN);

    TRunResult result;
    int inPipe[2];
    int outPipe[2];
    int errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
        pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::vector<std::string> argumentTexts = {program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "PELMAR_NONINTERACTIVE=", 22) != 0) {
            environmentTexts.emplace_back(*entry);
        }
    }
    environmentTexts.emplace_back("PELMAR_NONINTERACTIVE=1");
    std::vector<char*> argv = PointersTo(argumentTexts);
    std::vector<char*> envp = PointersTo(environmentTexts);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    int inFd = inPipe[1];
    int outFd = outPipe[0];
    int errFd = errPipe[0];
    if (spawned != 0) {
        CloseIfOpen(inFd);
        CloseIfOpen(outFd);
        CloseIfOpen(errFd);
        ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
        return result;
    }

    // Feed the input and drain both outputs in one loop, so that neither
    // side waits for the other.
    std::string out;
    std::string err;
    std::size_t written = 0;
    if (input.empty()) {
        CloseIfOpen(inFd);
    }
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    while (outFd >= 0 || errFd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            result.timedOut = true;
            break;
        }
        pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            kill(child, SIGKILL);
            break;
        }
        if (inFd >= 0 && fds[0].revents != 0) {
            const ssize_t count = write(inFd, input.data() + written, input.size() - written);
            if (count > 0) {
                written += static_cast<std::size_t>(count);
            }
            if ((count < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
                CloseIfOpen(inFd);
            }
        }
        for (int stream = 1; stream <= 2; ++stream) {
            int& fd = stream == 1 ? outFd : errFd;
            std::string& text = stream == 1 ? out : err;
            if (fd >= 0 && fds[stream].revents != 0) {
                char buffer[4096];
                const ssize_t count = read(fd, buffer, sizeof buffer);
                if (count > 0) {
                    text.append(buffer, static_cast<std::size_t>(count));
                } else if (count == 0 || errno != EINTR) {
                    CloseIfOpen(fd);
                }
            }
        }
    }
    CloseIfOpen(inFd);
    CloseIfOpen(outFd);
    CloseIfOpen(errFd);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = SplitLines(out);
    result.err = SplitLines(err);
    return result;
}

}  // namespace script_tool_test
