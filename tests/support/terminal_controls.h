// What a terminal would act on in bytes sent to it: the control functions, read as a UTF-8
// terminal reads them, with the C1 bytes that an eight-bit terminal takes for controls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ko {

enum class AllowedControls {
    LINE_ENDS,  // lines on standard error or output: LF alone
    SCREEN,  // the editor's screen: the cursor placement, erasing and colours PosixHost draws with
};

// Each control function found that is not allowed, named ("ESC ]", "CSI 6n", "C0 0x07",
// "C1 0x9B", "U+202E"), in order; empty when the terminal would act on none.
std::vector<std::string> terminal_controls(std::string_view bytes, AllowedControls allowed);

}  // namespace ko
