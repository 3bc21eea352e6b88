#include "core/editor.h"
#include "platform/posix_host.h"

int main(int argc, char** argv) {
    ko::PosixHost posix_host;
    ko::set_host(&posix_host);
    ko::editor_main(argc, argv);
}
