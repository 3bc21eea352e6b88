#include "platform/key_decoder.h"

#include <string_view>

#include "platform/pc_keys.h"

namespace ko {

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t BACKSPACE = 0x08;
constexpr uint8_t NUL_SCAN = pc_scan("NUL");  // the PC's Ctrl-2, which reads as ASCII 0
// Longer than any sequence we know; a longer run of parameters is not a key.
constexpr size_t LONGEST_SEQUENCE = 16;
constexpr std::string_view PASTE_BEGIN = "\x1b[200~";
constexpr std::string_view PASTE_END = "\x1b[201~";

// Keys that terminals name by escape sequence. F1..F10 are consecutive so that a function key's
// number is an offset from F1.
enum class Key {
    UP,
    DOWN,
    LEFT,
    RIGHT,
    HOME,
    END,
    INS,
    DEL,
    PG_UP,
    PG_DN,
    BEGIN,  // keypad 5: the PC gives it no extended code
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    SHIFT_TAB,
};

// Modifier bits as xterm encodes them: its parameter is 1 plus these.
constexpr int SHIFT = 1;
constexpr int ALT = 2;
constexpr int CTRL = 4;

bool is_function_key(Key key) { return key >= Key::F1 && key <= Key::F10; }

// The PC scan code of a key with modifiers, or -1 when the PC keyboard reports no such key.
int scan_code(Key key, int modifiers) {
    if (is_function_key(key)) {
        int offset = static_cast<int>(key) - static_cast<int>(Key::F1);
        switch (modifiers) {
            case 0: return pc_scan("F1") + offset;
            case SHIFT: return pc_scan("S-F1") + offset;
            case CTRL: return pc_scan("C-F1") + offset;
            case ALT: return pc_scan("M-F1") + offset;
            default: return -1;
        }
    }
    // The PC's grey cursor keys give the same code with Shift held.
    if (modifiers == 0 || modifiers == SHIFT) {
        switch (key) {
            case Key::UP: return pc_scan("Up");
            case Key::DOWN: return pc_scan("Down");
            case Key::LEFT: return pc_scan("Left");
            case Key::RIGHT: return pc_scan("Right");
            case Key::HOME: return pc_scan("Home");
            case Key::END: return pc_scan("End");
            case Key::INS: return pc_scan("Ins");
            case Key::DEL: return pc_scan("Delete");
            case Key::PG_UP: return pc_scan("PgUp");
            case Key::PG_DN: return pc_scan("PgDn");
            case Key::SHIFT_TAB: return pc_scan("S-Tab");
            default: return -1;
        }
    }
    if (modifiers == CTRL) {
        switch (key) {
            case Key::HOME: return pc_scan("C-Home");
            case Key::END: return pc_scan("C-End");
            case Key::PG_UP: return pc_scan("C-PgUp");
            case Key::PG_DN: return pc_scan("C-PgDn");
            default: return -1;
        }
    }
    return -1;
}

enum class Status { INCOMPLETE, UNKNOWN, DONE };

struct Match {
    Status status;
    int scan = -1;  // for Done: -1 when the key has no PC code and is dropped
};

Match incomplete() { return {Status::INCOMPLETE}; }
Match unknown() { return {Status::UNKNOWN}; }
Match done(Key key, int modifiers) { return {Status::DONE, scan_code(key, modifiers)}; }

bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Finals shared by CSI and SS3 forms of the cursor and F1-F4 keys.
bool letter_key(uint8_t final_byte, Key* key) {
    switch (final_byte) {
        case 'A': *key = Key::UP; return true;
        case 'B': *key = Key::DOWN; return true;
        case 'C': *key = Key::RIGHT; return true;
        case 'D': *key = Key::LEFT; return true;
        case 'H': *key = Key::HOME; return true;
        case 'F': *key = Key::END; return true;
        case 'E': *key = Key::BEGIN; return true;
        case 'P': *key = Key::F1; return true;
        case 'Q': *key = Key::F2; return true;
        case 'R': *key = Key::F3; return true;
        case 'S': *key = Key::F4; return true;
        default: return false;
    }
}

// rxvt's lower-case arrows: Shift after CSI, Ctrl after SS3.
bool rxvt_arrow(uint8_t final_byte, Key* key) {
    switch (final_byte) {
        case 'a': *key = Key::UP; return true;
        case 'b': *key = Key::DOWN; return true;
        case 'c': *key = Key::RIGHT; return true;
        case 'd': *key = Key::LEFT; return true;
        default: return false;
    }
}

// The key of a CSI n ~ sequence. Numbers 23 to 34 are F11 to F20 on the VT220, which the Linux
// console and rxvt send for Shift-F1 to Shift-F10; *shifted says so.
bool tilde_key(int number, Key* key, bool* shifted) {
    *shifted = false;
    switch (number) {
        case 1:
        case 7: *key = Key::HOME; return true;
        case 4:
        case 8: *key = Key::END; return true;
        case 2: *key = Key::INS; return true;
        case 3: *key = Key::DEL; return true;
        case 5: *key = Key::PG_UP; return true;
        case 6: *key = Key::PG_DN; return true;
        default: break;
    }
    static constexpr int FUNCTION_NUMBERS[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};
    static constexpr int SHIFTED_NUMBERS[] = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 10; ++i) {
        if (number == FUNCTION_NUMBERS[i] || number == SHIFTED_NUMBERS[i]) {
            *key = static_cast<Key>(static_cast<int>(Key::F1) + i);
            *shifted = number == SHIFTED_NUMBERS[i];
            return true;
        }
    }
    return false;
}

// Numeric parameters separated by ';'; an empty one reads as 0. False when there are too many.
bool parse_parameters(const std::string& s, size_t begin, size_t end, int* values, int* count) {
    *count = 0;
    if (begin == end) return true;
    values[0] = 0;
    *count = 1;
    for (size_t i = begin; i < end; ++i) {
        if (s[i] == ';') {
            if (*count == 2) return false;
            values[(*count)++] = 0;
        } else if (values[*count - 1] < 1000) {
            values[*count - 1] = values[*count - 1] * 10 + (s[i] - '0');
        }
    }
    return true;
}

// An xterm modifier parameter to modifier bits; -1 when it is not one.
int xterm_modifiers(int parameter) { return parameter >= 1 ? parameter - 1 : -1; }

// s holds ESC O and what follows.
Match parse_ss3(const std::string& s) {
    size_t i = 2;
    // Old xterms put a modifier digit between O and the final.
    while (i < s.size() && is_digit(static_cast<uint8_t>(s[i]))) ++i;
    if (i == s.size()) return incomplete();
    if (i + 1 != s.size()) return unknown();
    int modifiers = 0;
    if (i > 2) {
        int values[2];
        int count;
        parse_parameters(s, 2, i, values, &count);
        modifiers = xterm_modifiers(values[0]);
        if (modifiers < 0) return unknown();
    }
    uint8_t final_byte = static_cast<uint8_t>(s[i]);
    Key key;
    if (letter_key(final_byte, &key)) return done(key, modifiers);
    if (i == 2 && rxvt_arrow(final_byte, &key)) return done(key, CTRL);
    return unknown();
}

// s holds ESC [ and what follows.
Match parse_csi(const std::string& s) {
    if (s.size() == 2) return incomplete();
    if (s[2] == '[') {
        // The Linux console's F1 to F5.
        if (s.size() == 3) return incomplete();
        uint8_t final_byte = static_cast<uint8_t>(s[3]);
        if (final_byte < 'A' || final_byte > 'E') return unknown();
        return done(static_cast<Key>(static_cast<int>(Key::F1) + (final_byte - 'A')), 0);
    }
    size_t end = 2;
    while (end < s.size() && (is_digit(static_cast<uint8_t>(s[end])) || s[end] == ';')) ++end;
    if (end == s.size()) return incomplete();
    if (end + 1 != s.size()) return unknown();

    int values[2];
    int count;
    if (!parse_parameters(s, 2, end, values, &count)) return unknown();
    uint8_t final_byte = static_cast<uint8_t>(s[end]);
    Key key;

    if (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@') {
        if (count == 0) return unknown();
        bool shifted;
        if (!tilde_key(values[0], &key, &shifted)) return unknown();
        int modifiers = 0;
        if (count == 2) {
            if (final_byte != '~') return unknown();
            modifiers = xterm_modifiers(values[1]);
            if (modifiers < 0) return unknown();
        } else if (final_byte == '$') {
            modifiers = SHIFT;  // rxvt's suffixes
        } else if (final_byte == '^') {
            modifiers = CTRL;
        } else if (final_byte == '@') {
            modifiers = CTRL | SHIFT;
        }
        if (shifted) {
            // Already Shift-Fn; with more modifiers it is xterm's F11 and up, which the PC lacks.
            if (modifiers != 0) return {Status::DONE, -1};
            modifiers = SHIFT;
        }
        return done(key, modifiers);
    }

    if (final_byte == 'Z' && count == 0) return done(Key::SHIFT_TAB, 0);
    if (rxvt_arrow(final_byte, &key) && count == 0) return done(key, SHIFT);
    if (!letter_key(final_byte, &key)) return unknown();
    if (count == 0) return done(key, 0);
    // xterm's modified form: CSI 1 ; m final.
    if (count == 2 && values[0] <= 1) {
        int modifiers = xterm_modifiers(values[1]);
        if (modifiers >= 0) return done(key, modifiers);
    }
    return unknown();
}

// s starts with ESC.
Match parse_sequence(const std::string& s) {
    if (s.size() == 1) return incomplete();
    if (s.size() > LONGEST_SEQUENCE) return unknown();
    if (s[1] == '[') return parse_csi(s);
    if (s[1] == 'O') return parse_ss3(s);
    return unknown();
}

}  // namespace

KeyDecoder::KeyDecoder(uint8_t erase_character) : erase_character_(erase_character) {}

void KeyDecoder::feed(const uint8_t* bytes, size_t count, std::vector<Keystroke>& out) {
    for (size_t i = 0; i < count; ++i) {
        if (in_paste_) {
            feed_pasted(bytes[i], out);
        } else if (!held_.empty()) {
            held_.push_back(static_cast<char>(bytes[i]));
            decode_held(out);
        } else if (bytes[i] == ESC) {
            held_.push_back(static_cast<char>(bytes[i]));
        } else {
            emit_byte(bytes[i], out);
        }
    }
}

void KeyDecoder::feed_pasted(uint8_t byte, std::vector<Keystroke>& out) {
    held_.push_back(static_cast<char>(byte));
    while (!held_.empty()) {
        if (held_ == PASTE_END) {
            held_.clear();
            in_paste_ = false;
            out.push_back({0, PASTE_END_SCAN});
            return;
        }
        if (PASTE_END.starts_with(held_)) return;
        out.push_back({static_cast<uint8_t>(held_[0]), 0});
        held_.erase(0, 1);
    }
}

void KeyDecoder::elapsed(std::chrono::milliseconds since_last_byte, std::vector<Keystroke>& out) {
    if (pending() && since_last_byte >= ESC_TIMEOUT) flush_held(out);
}

void KeyDecoder::flush_held(std::vector<Keystroke>& out) {
    for (char byte : held_) {
        if (in_paste_) {
            out.push_back({static_cast<uint8_t>(byte), 0});
        } else {
            emit_byte(static_cast<uint8_t>(byte), out);
        }
    }
    held_.clear();
}

void KeyDecoder::decode_held(std::vector<Keystroke>& out) {
    if (held_ == PASTE_BEGIN) {
        held_.clear();
        in_paste_ = true;
        out.push_back({0, PASTE_BEGIN_SCAN});
        return;
    }
    Match match = parse_sequence(held_);
    switch (match.status) {
        case Status::INCOMPLETE: return;
        case Status::DONE:
            if (match.scan >= 0) out.push_back({0, static_cast<uint8_t>(match.scan)});
            held_.clear();
            return;
        case Status::UNKNOWN: {
            // The ESC is a plain key; what followed it is decoded afresh, since it may hold
            // the start of a real sequence (ESC ESC [ A is ESC, then Up).
            std::string rest = held_.substr(1);
            held_.clear();
            emit_byte(ESC, out);
            feed(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), out);
            return;
        }
    }
}

void KeyDecoder::emit_byte(uint8_t byte, std::vector<Keystroke>& out) const {
    if (byte == 0) {
        out.push_back({0, NUL_SCAN});
    } else if (byte == erase_character_) {
        out.push_back({BACKSPACE, 0});
    } else {
        out.push_back({byte, 0});
    }
}

}  // namespace ko
