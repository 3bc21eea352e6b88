#include "support/key_stream.h"

#include <iterator>

#include "app/startup.h"
#include "base/result.h"
#include "base/utf8.h"
#include "commands/buffer_commands.h"
#include "core/editor.h"
#include "display/redisplay.h"
#include "support/fake_host.h"
#include "support/invariants.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/undo.h"
#include "text/window.h"

namespace ko {

namespace {

// Extended keys: arrows, Home, End, PgUp, PgDn, Ins, Del, F1, F10, Alt-X, Alt-F, Shift-Tab,
// Ctrl-Home, and one without a translation (Ctrl-Left).
constexpr uint8_t extended_scans[] = {0x48, 0x50, 0x4B, 0x4D, 0x47, 0x4F, 0x49, 0x51, 0x52,
                                      0x53, 0x3B, 0x44, 0x2D, 0x21, 0x0F, 0x77, 0x73};

Keystroke keystroke_for(uint8_t byte) {
    // C-C leaves at once; as a plain c it leaves the session room to do more.
    if (byte == 0x03) return {'c', 0};
    if (byte < 0x80) return {byte, 0};
    if (byte < 0x90) return {0, extended_scans[(byte - 0x80) % sizeof extended_scans]};
    if (byte < 0xA0) return {static_cast<uint8_t>(byte + 0x60), 0};  // bytes 0xF0-0xFF
    if (byte < 0xA8) return {'\r', 0};                               // so that prompts end
    // Most keys are plain text, so that lines grow and commands have something to work on.
    return {static_cast<uint8_t>('a' + byte % 26), 0};
}

// What a UTF-8 session types for the bytes 0xE0-0xFF: whole characters of one to four bytes, a
// combining mark, and bytes that are not valid UTF-8.
constexpr const char* utf8_texts[] = {
    "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xCC\x81", "\xD0\x96",
    "\xA9",     "\xE6\x97",     "\xED\xA0\x80",     "\xC0\xAF", "\xE2\x80\x94",
};

std::string text_of(const BUFFER* b) {
    std::string out;
    for (const LINE* line = b->header->next; line != b->header; line = line->next) {
        out.append(reinterpret_cast<const char*>(line->text), line->used);
        out += '\n';
    }
    return out;
}

// Every buffer began empty: undoing all its history gives that back, and redoing as many steps
// the text the session left (steps the session itself undid stay undone).
std::string history_round_trip_violation() {
    for (BUFFER* b = buffers.buffer_list; b; b = b->next) {
        if (b->flags & BF_DISPOSABLE) continue;
        use_buffer_by_name(b->name.text, false);
        const std::string final_text = text_of(b);
        int undone = 0;
        while (history_undo(1) == TRUE) ++undone;
        if (!text_of(b).empty()) return std::string("undo leaves text in ") + b->name.text;
        while (undone-- > 0 && history_redo(1) == TRUE) continue;
        if (text_of(b) != final_text)
            return std::string("redo changes the text of ") + b->name.text;
        update();
        if (std::string e = editor_invariant_violation(); !e.empty()) return "after undo: " + e;
    }
    return "";
}

}  // namespace

std::string run_key_stream(FakeHost& fake, const uint8_t* bytes, size_t count,
                           const std::string& text, bool utf8) {
    set_host(&fake);
    fake.sandboxed = true;
    fake.report_waiting = false;
    editor_reset();
    char name[] = "ko";
    char* argv[] = {name, nullptr};
    fake.set_env(ENCODING_VARIABLE, utf8 ? "utf-8" : "pc");
    editor_startup(1, argv);
    // The UTF-8 sessions show the position in the mode lines too, which the invariants check.
    display.mode_line_position = utf8 ? 1 : 0;
    if (!text.empty()) {
        insert_text(reinterpret_cast<const uint8_t*>(text.data()), static_cast<long>(text.size()));
        move_dot({current_header()->next, 0});
    }
    std::string failure;
    try {
        for (size_t i = 0; i < count; ++i) {
            if (!utf8 || bytes[i] < 0xE0) {
                fake.push_key(keystroke_for(bytes[i]));
                continue;
            }
            const char* text = utf8_texts[(bytes[i] - 0xE0) % std::size(utf8_texts)];
            for (const char* p = text; *p; ++p) fake.push_key({static_cast<uint8_t>(*p), 0});
        }
        // The screen is checked after every few keys: all of it each time would cost more
        // than the session.
        for (int step = 1; fake.keys_left(); ++step) {
            // In UTF-8 the keys wait while a command runs, as a terminal's bytes of one
            // character do, so typing takes them whole; redisplay sees none and runs fully.
            fake.report_waiting = utf8;
            command_loop_step();
            fake.report_waiting = false;
            update();
            failure = editor_invariant_violation();
            if (failure.empty() && step % 8 == 0) failure = screen_invariant_violation(fake);
            if (!failure.empty()) break;
        }
        update();
    } catch (const FakeExit&) {
        // The session asked to leave: that is an end like any other.
    } catch (const ScriptExhausted&) {
        // A prompt wanted more keys than the stream held.
    }
    if (failure.empty()) failure = editor_invariant_violation();
    if (failure.empty()) failure = screen_invariant_violation(fake);
    if (failure.empty()) failure = history_round_trip_violation();
    editor_reset();
    set_host(nullptr);
    return failure;
}

}  // namespace ko
