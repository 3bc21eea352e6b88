// The syntaxes shipped with the editor, each on its sample file: the syntax its name (or first
// line) chooses, and the colours of chosen places.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/result.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/syntax.h"

namespace ko {
namespace {

// Reads from the real disk, unlike the editor under test, which sees the fake host's files. A path
// that cannot be opened gives an empty string.
std::string read_real_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Row and column count from 0 and are screen cells, so a tab before the place would shift the
// column.
struct Probe {
    int row;
    int col;
    const char* colour;  // as a rule names it
};

// One file to visit, the name of the syntax it must get, and the places to look at.
struct Sample {
    const char* file;
    const char* syntax;
    std::vector<Probe> probes;
};

class ShippedSyntaxTest : public TarnTest {
protected:
    // With no keys reported as waiting, redisplay runs fully, and the cells read later hold
    // finished colours.
    void SetUp() override {
        TarnTest::SetUp();
        host.report_waiting = false;
    }
};

// Loads the shipped rules once, then visits the samples one by one as a user would and compares
// the faces drawn on the fake screen with the expected colours. This covers the choice of syntax,
// the rules and the drawing together.
TEST_F(ShippedSyntaxTest, EachSampleInItsColours) {
    // The load command looks in the host's directory, so the real file is copied there first.
    host.write_file("syntaxes.tnb", read_real_file(KO_SYNTAXES));
    ASSERT_EQ(load("syntaxes"), TRUE) << message();
    EXPECT_EQ(message(), "") << "every shipped rule compiles";
    // Probes sit where a rule could start or stop wrongly. In sample.c, row 2 is cyan because the
    // comment opened on row 1 carries over; in row 5 the escaped quote at column 25 is still red,
    // the comma at 33 is plain again and the number at 35 is yellow.
    const Sample samples[] = {
        {"sample.c",
         "c",
         {{0, 0, "magenta"},
          {1, 0, "cyan"},
          {2, 5, "cyan"},
          {3, 0, "bold blue"},
          {3, 7, "green"},
          {3, 11, "plain"},
          {4, 4, "cyan"},
          {5, 4, "bold blue"},
          {5, 11, "plain"},
          {5, 18, "red"},
          {5, 25, "red"},
          {5, 33, "plain"},
          {5, 35, "yellow"},
          {6, 0, "plain"}}},
        {"sample.sh",
         "shell",
         {{0, 0, "cyan"},
          {1, 0, "cyan"},
          {2, 0, "bold blue"},
          {2, 9, "bold blue"},
          {2, 12, "red"},
          {2, 18, "bold blue"},
          {3, 4, "plain"},
          {3, 9, "red"},
          {3, 25, "yellow"},
          {4, 0, "bold blue"}}},
        {"sample.py",
         "python",
         {{0, 0, "cyan"},
          {1, 0, "red"},
          {2, 0, "red"},
          {3, 0, "magenta"},
          {4, 0, "bold blue"},
          {4, 11, "cyan"},
          {5, 4, "bold blue"},
          {5, 11, "green"},
          {5, 26, "red"},
          {5, 32, "red"},
          {5, 38, "plain"},
          {5, 42, "yellow"}}},
        {"sample.md",
         "markdown",
         {{0, 0, "bold blue"},
          {1, 0, "plain"},
          {1, 7, "bold"},
          {1, 18, "green"},
          {1, 31, "magenta"},
          {2, 0, "yellow"},
          {3, 0, "cyan"},
          {4, 0, "green"},
          {5, 0, "green"},
          {6, 0, "green"}}},
        {"sample.tarn",
         "tarn",
         {{0, 0, "cyan"},
          {1, 0, "bold blue"},
          {1, 8, "plain"},
          {1, 21, "green"},
          {2, 4, "bold blue"},
          {2, 11, "yellow"},
          {2, 18, "plain"},
          {2, 32, "bold blue"},
          {3, 11, "red"},
          {3, 17, "red"},
          {3, 19, "plain"}}},
        {"sample.diff",
         "diff",
         {{0, 0, "bold"},
          {1, 0, "bold"},
          {2, 0, "bold"},
          {3, 0, "cyan"},
          {4, 0, "plain"},
          {5, 0, "red"},
          {6, 0, "green"}}},
        {"COMMIT_EDITMSG", "git-commit", {{0, 0, "plain"}, {2, 0, "yellow"}, {3, 0, "cyan"}}},
        {"Makefile",
         "makefile",
         {{0, 0, "green"},
          {1, 0, "cyan"},
          {2, 0, "bold blue"},
          {3, 8, "yellow"},
          {4, 0, "magenta"},
          {4, 6, "yellow"},
          {5, 0, "magenta"}}},
    };
    for (const Sample& sample : samples) {
        // The copy must exist before the visit below, which opens it by its bare name.
        host.write_file(
            sample.file,
            read_real_file(std::string(KO_SOURCE_DIR "/tests/syntaxes/samples/") + sample.file));
        run(std::string("C-X C-F ") + sample.file + " RET");
        run("C-X 1");  // the file came up in a window of its own: the screen's rows are its lines
        // Null when no syntax was chosen for the buffer; the assertion then ends the test before h
        // is used.
        const HIGHLIGHT* h = current_buffer()->highlight;
        ASSERT_NE(h, nullptr) << sample.file;
        EXPECT_EQ(syntaxes.syntaxes[h->syntax]->name, sample.syntax);
        for (const Probe& p : sample.probes) {
            uint8_t face;
            // A colour name that is not understood stops the test, since face would have no value
            // to compare.
            ASSERT_TRUE(colour_face(p.colour, &face));
            // A wrong cell does not stop the loop, so one run shows all the misplaced colours of a
            // sample.
            EXPECT_EQ(host.cell_at(p.row, p.col).face, face)
                << sample.file << " row " << p.row << " col " << p.col << " " << p.colour;
        }
    }
}

}  // namespace
}  // namespace ko
