// `cmake --install` of this build into a prefix of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

// Installs the build into a prefix directory of the test's own, then checks what arrived there.
// SetUp runs the install before each test, so a test starts from a complete tree and needs nothing
// from another. One test covers the programs and documents; the other renders the manual pages,
// gathers the names that they and the documents mention, and looks each one up on disk. PROGRAMS
// drives both, so a name added there needs a binary and a page.
class InstallE2E : public E2ETest {
protected:
    void SetUp() override {
        E2ETest::SetUp();
        prefix_ = path("prefix");
        // A fatal failure here keeps the test body from running on a half-made prefix, and the log
        // shows why cmake stopped.
        ASSERT_EQ(shell("cmake --install '" KO_BUILD_DIR "' --prefix '" + prefix_ + "' > '" +
                        path("log") + "' 2>&1"),
                  0)
            << read("log");
    }
    // Gives back the raw status of std::system, not an exit code: compare it with 0 only.
    static int shell(const std::string& command) { return std::system(command.c_str()); }
    // Takes a full path, unlike read(), which is given names within the test's directory. A file
    // that cannot be opened comes back as an empty string.
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string prefix_;
};

const char* const PROGRAMS[] = {"ko", "tarn-as", "tarn-dis", "tarnc"};

bool executable(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0100);
}

// Every match of pattern's first group in text.
std::set<std::string> matches(const std::string& text, const char* pattern) {
    std::set<std::string> found;
    // Named because the iterators keep a pointer to it; a temporary would be gone before the loop
    // ran.
    const std::regex expression(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it)
        found.insert((*it)[1].str());
    return found;
}

TEST_F(InstallE2E, BinariesManPagesAndDocumentsUnderThePrefix) {
    for (const char* program : PROGRAMS) EXPECT_TRUE(executable(prefix_ + "/bin/" + program));
    for (const char* doc : {"docs/tarn.md", "README.md", "examples/init.tarn"}) {
        const std::string name = std::filesystem::path(doc).filename();
        // docs/tarn.md is installed as share/doc/ko/tarn.md, without its docs/, while
        // examples/init.tarn keeps its subdirectory.
        const std::string installed =
            prefix_ + "/share/doc/ko/" + (name == "init.tarn" ? "examples/" : "") + name;
        EXPECT_EQ(contents(installed), contents(KO_SOURCE_DIR "/" + std::string(doc))) << doc;
    }
    for (const char* example : {"init.tarn", "emacs.tarn"})
        EXPECT_EQ(shell("test -f '" + prefix_ + "/share/doc/ko/examples/" + example + "'"), 0)
            << example;
    ASSERT_EQ(shell("'" + prefix_ + "/bin/ko' --version > '" + path("version") + "'"), 0);
    EXPECT_EQ(read("version").substr(0, 7), "KO 1.0:");
}

// The pages render without a warning, and every page and file they or the documents name is
// there: installed files under the prefix, the sources' docs/ and examples/ in the sources.
TEST_F(InstallE2E, ManPagesRenderAndNameNothingThatIsMissing) {
    if (shell("command -v man > /dev/null") != 0) GTEST_SKIP() << "no man here";
    std::string named;
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        const std::string page = prefix_ + "/share/man/man1/" + program + ".1";
        ASSERT_EQ(shell("MANWIDTH=80 man --warnings -l '" + page + "' > '" + path("page") +
                        "' 2> '" + path("warnings") + "'"),
                  0);
        EXPECT_EQ(read("warnings"), "");
        const std::string text = read("page");
        EXPECT_NE(text.find("NAME"), std::string::npos) << text;
        EXPECT_NE(text.find("share/doc/ko/"), std::string::npos) << "no pointer to the docs";
        // Lower case only: tarnc(1) gives tarnc, while a heading such as KO(1) is passed over.
        for (const std::string& other : matches(text, R"(\b([a-z][a-z-]*)\(1\))"))
            EXPECT_TRUE(std::filesystem::exists(prefix_ + "/share/man/man1/" + other + ".1"))
                << other << "(1)";
        named += text;
    }
    const std::string docs = prefix_ + "/share/doc/ko/";
    named += contents(docs + "README.md") + contents(docs + "tarn.md");
    // The last character must be a letter or digit, so a full stop that ends a sentence stays out
    // of the name: "share/doc/ko/tarn.md." gives tarn.md.
    for (const std::string& file : matches(named, R"(share/doc/ko/([A-Za-z0-9_./-]*[A-Za-z0-9]))"))
        EXPECT_TRUE(std::filesystem::exists(docs + file)) << "share/doc/ko/" << file;
    for (const std::string& file : matches(named, R"(\b((docs|examples)/[A-Za-z0-9_.-]+\.\w+))"))
        EXPECT_TRUE(std::filesystem::exists(KO_SOURCE_DIR "/" + file)) << file;
    // This is the page's source, not its rendering, hence the .BR macro in the text looked for.
    const std::string ko_page = contents(prefix_ + "/share/man/man1/ko.1");
    EXPECT_NE(ko_page.find("init.tarn"), std::string::npos);
    EXPECT_NE(ko_page.find(".BR tarnc (1)"), std::string::npos);
}

}  // namespace
}  // namespace ko
