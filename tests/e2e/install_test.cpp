// `cmake --install` of this build into a prefix of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

using InstallE2E = E2ETest;

bool executable(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0100);
}

int shell(const std::string& command) { return std::system(command.c_str()); }

TEST_F(InstallE2E, BinariesAndManPagesUnderThePrefix) {
    const std::string prefix = path("prefix");
    ASSERT_EQ(shell("cmake --install '" KO_BUILD_DIR "' --prefix '" + prefix + "' > '" +
                    path("log") + "' 2>&1"),
              0)
        << read("log");
    for (const char* program : {"ko", "tarn-as", "tarn-dis"}) {
        SCOPED_TRACE(program);
        EXPECT_TRUE(executable(prefix + "/bin/" + program));
        const std::string page = prefix + "/share/man/man1/" + program + ".1";
        if (shell("command -v man > /dev/null") != 0) continue;
        ASSERT_EQ(shell("MANWIDTH=80 man -l '" + page + "' > '" + path("page") + "' 2>&1"), 0);
        EXPECT_NE(read("page").find("NAME"), std::string::npos) << read("page");
    }
    for (const char* example : {"init.tarn", "emacs.tarn"})
        EXPECT_EQ(shell("test -f '" + prefix + "/share/doc/ko/examples/" + example + "'"), 0)
            << example;
    ASSERT_EQ(shell("'" + prefix + "/bin/ko' --version > '" + path("version") + "'"), 0);
    EXPECT_EQ(read("version").substr(0, 7), "KO 1.0:");
}

}  // namespace
}  // namespace ko
