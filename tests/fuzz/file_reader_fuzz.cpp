// Any file reads line by line without a crash, and its lines never hold more bytes than it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/file_channel.h"
#include "files/paths.h"
#include "platform/posix_host.h"

namespace {

ko::PosixHost* fuzz_host() {
    static ko::PosixHost posix_host;  // one host for the whole fuzzing run
    return &posix_host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ko::set_host(fuzz_host());
    const std::string path = "/tmp/ko-file-reader-fuzz-" + std::to_string(getpid());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    if (ko::file_open_read(path.c_str()) != ko::FIO_SUCCESS) std::abort();
    size_t bytes = 0;
    const uint8_t* text;
    int length;
    int status;
    while ((status = ko::file_read_line(&text, &length)) == ko::FIO_SUCCESS) {
        if (length < 0 || length > ko::LINE_MAX_LENGTH) std::abort();
        bytes += static_cast<size_t>(length);
    }
    if (status != ko::FIO_END || bytes > size) std::abort();
    ko::file_close();
    std::remove(path.c_str());
    return 0;
}
