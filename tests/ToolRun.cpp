/*
 * Runs programs as child processes for tests and reads back the files they leave. RunProgram
 * connects three pipes to the child, spawns it, moves input and output through one poll loop under
 * a deadline, then reaps the child and fills the result. If the pipes or the spawn fail, the test
 * is marked failed and the result's status stays -1. Of the two PNG readers, one converts to 8-bit
 * RGB and the other keeps 16-bit samples as stored.
 */
#include "tests/ToolRun.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

extern char** environ;

namespace pelmar {

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Pointers to the texts, ended by a null pointer, as exec wants them.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
    // The pointers lead into the strings themselves, so texts must outlive the result and stay
    // unchanged; growing the vector could move the characters.
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Sets the descriptor to -1 so that a second call does nothing. RunProgram's loop also takes -1 as
// the mark of a finished stream.
void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& TreeEvaluator() {
    static const std::vector<std::pair<std::string, std::string>> tree = {
        {"PELMAR_EVALUATOR", "tree"}};
    return tree;
}

TProgramRun RunProgram(const fs::path& program, const std::vector<std::string>& arguments,
                       const std::string& input, const fs::path& folder,
                       const std::vector<std::pair<std::string, std::string>>& environment) {
    constexpr auto kTimeLimit = std::chrono::minutes(5);
    // A child that exits before reading all its input must not kill us.
    signal(SIGPIPE, SIG_IGN);

    TProgramRun result;
    int inPipe[2];
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies below survive.
    // A child holding the write end of its own input would never see that input end.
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
    // The child changes folder before the program is started, so a relative program path is looked
    // up from folder, not from the test's own directory.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::vector<std::string> argumentTexts = {program.string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        // An entry without '=' is taken whole as the name. Inherited entries that are also in
        // environment are left out, so each such name comes only from the loop below.
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(environment.begin(), environment.end(),
                                          [&](const auto& added) { return added.first == name; });
        if (!replaced) {
            environmentTexts.emplace_back(text);
        }
    }
    for (const auto& [name, value] : environment) {
        environmentTexts.push_back(name + "=" + value);
    }
    std::vector<char*> argv = PointersTo(argumentTexts);
    std::vector<char*> envp = PointersTo(environmentTexts);

    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, argumentTexts[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the child's ends: while it held the write end of an
    // output pipe, reading that pipe would never reach the end.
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
        // poll ignores negative descriptors and clears their revents, so closed streams keep their
        // places and indices 1 and 2 stay right for the outputs.
        pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            kill(child, SIGKILL);
            break;
        }
        // Any event counts, not just POLLOUT: once the child has closed its input, poll reports an
        // error, the write fails with EPIPE and the pipe is closed.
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
            // A hang-up can arrive with data still in the pipe, so the stream is closed only when
            // read returns 0 or fails.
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
    rusage usage{};
    // wait4 reports the usage of this child alone, so peakKiB is not mixed with that of earlier
    // runs.
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakKiB = usage.ru_maxrss;
    result.out = SplitLines(out);
    result.err = SplitLines(err);
    result.outText = std::move(out);
    return result;
}

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TScratchFolder::TScratchFolder() {
    // This is null outside a running test, so the folder can only be made inside one.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "pelmar_test_" + std::to_string(getpid()) + "_" + test->test_suite_name() +
                       "_" + test->name();
    // Parameterised tests have slashes in their names, which would otherwise make nested folders.
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = fs::temp_directory_path() / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TScratchFolder::~TScratchFolder() {
    // With an error_code, file errors do not throw; an exception leaving the destructor would end
    // the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TScratchFolder::Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return name;
}

TPngPicture ReadPng(const fs::path& path) {
    TPngPicture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        picture.error = image.message;
        return picture;
    }
    // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: 3 x 2
    // pixels of three bytes need 18. The stride of 0 below means rows without padding.
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        picture.error = image.message;
        return picture;
    }
    picture.read = true;
    picture.width = image.width;
    picture.height = image.height;
    return picture;
}

namespace {

// libpng reports errors by longjmp: this frame holds nothing that needs a
// destructor between setjmp and the end.
bool ReadRows(FILE* file, TPng16Picture& picture, std::vector<unsigned char>& bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Errors in the libpng calls below come back here. png and info are not changed between setjmp
    // and such a jump, so they can still be freed. The picture may be partly filled by then; only
    // the return value tells.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    picture.bitDepth = png_get_bit_depth(png, info);
    picture.colorType = png_get_color_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    bytes.assign(rowBytes * picture.height, 0);
    for (unsigned y = 0; y < picture.height; ++y) {
        png_read_row(png, bytes.data() + y * rowBytes, nullptr);
    }
    // Reads on to the closing chunk, so a file cut off after its pixels fails too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

std::size_t IdatChunks(const std::string& bytes) {
    std::size_t chunks = 0;
    // Starts past the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
    // checksum. With an IHDR of 13 bytes, an IDAT of 10 and an empty IEND, at goes 8, 33, 55, 67,
    // and a 67-byte file gives 1.
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[at + k]); };
        const std::size_t length = (std::size_t{byte(0)} << 24) | (std::size_t{byte(1)} << 16) |
                                   (std::size_t{byte(2)} << 8) | byte(3);
        chunks += bytes.compare(at + 4, 4, "IDAT") == 0 ? 1 : 0;
        at += 12 + length;
    }
    // A length running past the end carries at beyond the size, and stray trailing bytes leave it
    // short; both give 0.
    return at == bytes.size() ? chunks : 0;
}

TPng16Picture ReadPng16(const fs::path& path) {
    TPng16Picture picture;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        picture.error = "cannot open";
        return picture;
    }
    std::vector<unsigned char> bytes;
    const bool read = ReadRows(file, picture, bytes);
    std::fclose(file);
    if (!read) {
        picture.error = "not a PNG file libpng can read";
        return picture;
    }
    picture.read = true;
    // PNG stores 16-bit samples high byte first: 0x12 0x34 becomes 0x1234. At other depths samples
    // stays empty although read is true.
    if (picture.bitDepth == 16) {
        picture.samples.resize(bytes.size() / 2);
        for (std::size_t k = 0; k < picture.samples.size(); ++k) {
            picture.samples[k] = static_cast<std::uint16_t>((bytes[2 * k] << 8) | bytes[2 * k + 1]);
        }
    }
    return picture;
}

}  // namespace test_support

}  // namespace pelmar
