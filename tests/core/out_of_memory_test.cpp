// Every allocation of a whole editing session made to fail in turn: the editor reports it, keeps
// the text it already holds and goes on.
#include "core/editor.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

using OutOfMemoryTest = EditorTest;

std::string buffer_text(const BUFFER* b) {
    std::string out;
    for (const LINE* line = b->header->next; line != b->header; line = line->next) {
        if (line != b->header->next) out += '\n';
        out.append(reinterpret_cast<const char*>(line->text), line->used);
    }
    return out;
}

TEST_F(OutOfMemoryTest, SessionSurvivesEachFailedAllocation) {
    const std::string session =
        "hello C-X 2 C-X B other RET world C-X ( xyz C-X ) C-X E "
        "M-X bind-local-key RET split-window RET C-Z RET C-Z C-X B *scratch* RET C-U 20 !";
    for (long limit = 0;; ++limit) {
        restart();
        host.fail_allocations_after(limit);
        run(session);
        host.fail_allocations_after(-1);
        BUFFER* scratch = buffer_find("*scratch*", false, 0);
        ASSERT_NE(scratch, nullptr);
        const std::string text = buffer_text(scratch);
        EXPECT_EQ(std::string("hello" + std::string(20, '!')).rfind(text.substr(0, 5), 0), 0u)
            << "limit " << limit << ": " << text;
        if (BUFFER* other = buffer_find("other", false, 0)) {
            const std::string typed = buffer_text(other);
            EXPECT_EQ(std::string("worldxyzxyz").rfind(typed, 0), 0u) << "limit " << limit;
        }
        if (text == "hello" + std::string(20, '!') && buffer_find("other", false, 0) &&
            buffer_text(buffer_find("other", false, 0)) == "worldxyzxyz") {
            EXPECT_GT(limit, 5) << "the session allocates";
            break;
        }
        ASSERT_LT(limit, 200) << "the session never succeeded";
    }
}

}  // namespace
}  // namespace ko
