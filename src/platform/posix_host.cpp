// PosixHost: the terminal, the keyboard, the video rows, exit and fatal signals. Files,
// processes, the environment and the heap are in posix_files.cpp.
#include "platform/posix_host.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/cp437.h"

namespace ko {

PosixSignals posix_signals;

namespace {

constexpr uint8_t ESC = 0x1B;

// What a signal handler needs to put the terminal back. A handler can reach no object, so this
// copy of the host's terminal state lives at file scope; the handlers only read it.
termios signal_saved_termios;
bool handlers_installed = false;

// The editor saves the user's work before these end it.
constexpr int TERMINATION_SIGNALS[] = {SIGHUP, SIGTERM, SIGINT};
// After these nothing of the editor can be trusted: only the terminal is put back.
constexpr int FATAL_SIGNALS[] = {SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Attributes off, the cursor shown and line wrapping back on, whatever the editor had sent.
constexpr char RESET_SEQUENCE[] = "\x1b[0m\x1b[?25h\x1b[?7h";
// While the editor runs the terminal does not wrap: text echoed past the last column of the
// message line must never scroll the screen.
constexpr char WRAP_OFF[] = "\x1b[?7l";
constexpr char WRAP_ON[] = "\x1b[?7h";
// The editor's screen: the alternate screen, so that the user's own comes back afterwards; Alt
// sending ESC before the key (xterm's metaSendsEscape, saved and put back after), since an Alt
// that sets the eighth bit arrives as a foreign character; and bracketed paste, so that pasted
// text is not taken for typed keys.
constexpr char EDITOR_SCREEN_ON[] = "\x1b[?1036s\x1b[?1036h\x1b[?1049h\x1b[?2004h";
constexpr char EDITOR_SCREEN_OFF[] = "\x1b[?2004l\x1b[?1049l\x1b[?1036r";

void note_resize(int) { posix_signals.resized = 1; }
void note_stop(int) { posix_signals.stop = 1; }
void note_continue(int) { posix_signals.continued = 1; }

// Async-signal-safe: the terminal as it was found, and the child ended.
void restore_terminal_now() {
    if (posix_signals.terminal_raw) tcsetattr(STDIN_FILENO, TCSANOW, &signal_saved_termios);
    ssize_t ignored = write(STDOUT_FILENO, RESET_SEQUENCE, sizeof RESET_SEQUENCE - 1);
    if (posix_signals.editor_screen) {
        ignored = write(STDOUT_FILENO, EDITOR_SCREEN_OFF, sizeof EDITOR_SCREEN_OFF - 1);
    }
    (void)ignored;
    if (posix_signals.child > 0) kill(-static_cast<pid_t>(posix_signals.child), SIGTERM);
}

void restore_terminal_on_signal(int signal_number) {
    restore_terminal_now();
    // SA_RESETHAND has put the default action back: raised again, the signal ends the process as
    // soon as this handler returns.
    raise(signal_number);
}

void set_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

void note_termination(int signal_number) {
    if (posix_signals.termination == 0) {
        posix_signals.termination = signal_number;
        return;
    }
    // Asked twice while busy: the editor is not getting to its save, so it goes now. The signal
    // is held until this handler returns, and then takes its default action.
    set_handler(signal_number, SIG_DFL, 0);
    restore_terminal_now();
    raise(signal_number);
}

bool started_ignoring(int signal_number) {
    struct sigaction old_action;
    return sigaction(signal_number, nullptr, &old_action) == 0 && old_action.sa_handler == SIG_IGN;
}

void set_blocked(int signal_number, bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// None with SA_RESTART, so that a wait for a key ends and the editor can act on the signal.
void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    set_handler(SIGWINCH, note_resize, 0);
    set_handler(SIGCONT, note_continue, 0);
    // Started ignoring a signal (nohup): it stays ignored.
    if (!started_ignoring(SIGTSTP)) set_handler(SIGTSTP, note_stop, 0);
    for (int signal_number : TERMINATION_SIGNALS) {
        if (!started_ignoring(signal_number)) set_handler(signal_number, note_termination, 0);
    }
    for (int signal_number : FATAL_SIGNALS) {
        if (!started_ignoring(signal_number)) {
            set_handler(signal_number, restore_terminal_on_signal, SA_RESETHAND);
        }
    }
}

constexpr size_t OUTPUT_ROOM = 16384;

// Console output states around the escape sequences the editor sends.
enum ConsoleState { TEXT, ESCAPE, CONTROL_SEQUENCE };

bool is_printable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

VideoMode terminal_size() {
    winsize size{};
    bool known =
        ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 || ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0;
    if (known && size.ws_row > 0 && size.ws_col > 0) {
        return {size.ws_row, size.ws_col};
    }
    return {};
}

// The colours a terminal of this name shows. Without a name, a dumb or a VT terminal, or with
// NO_COLOR set, it has none the editor uses.
int terminal_colours() {
    const char* term = std::getenv("TERM");
    const char* no_colour = std::getenv("NO_COLOR");
    if (!term || !*term || (no_colour && *no_colour)) return 0;
    const std::string_view name(term);
    if (name == "dumb" || name.starts_with("vt")) return 0;
    const char* colour_term = std::getenv("COLORTERM");
    if (name.find("256") != std::string_view::npos || (colour_term && *colour_term)) return 256;
    if (name.find("16color") != std::string_view::npos || name.starts_with("xterm") ||
        name.starts_with("rxvt"))
        return 16;
    return 8;
}

}  // namespace

PosixHost::PosixHost() : mode_(terminal_size()), colours_(terminal_colours()) {
    // Room that a flush keeps: what the editor sends as memory runs out, and the bytes that put
    // the terminal back before the emergency save, take none from the heap.
    output_.reserve(OUTPUT_ROOM);
    forget_screen();
    // Only looked at here: the terminal is left as it is until raw mode is asked for.
    if (tcgetattr(STDIN_FILENO, &saved_termios_) == 0) {
        have_saved_termios_ = true;
        uint8_t erase = saved_termios_.c_cc[VERASE];
        if (erase == _POSIX_VDISABLE || erase == ESC) erase = 0x7F;
        decoder_ = KeyDecoder(erase);
    }
}

PosixHost::~PosixHost() {
    // A file still being written is not half saved: its old contents stay.
    while (!created_.empty()) file_abandon(created_.back().fd);
    leave_raw_mode();
    console_flush();
}

// ---------------------------------------------------------------------------------------------
// Terminal

void PosixHost::enter_raw_mode() {
    if (raw_ || !have_saved_termios_) return;
    termios raw = saved_termios_;
    // BRKINT: a break would otherwise be a SIGINT. ICRNL: Return must arrive as 0x0D, not
    // 0x0A. INLCR, IGNCR: and C-J and Return as themselves. INPCK, ISTRIP: all eight bits of
    // every byte. IXON: C-S and C-Q are editor keys, not flow control.
    raw.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    // CS8: eight-bit characters. OPOST stays, so a line feed still returns the carriage.
    raw.c_cflag |= CS8;
    // ECHO: the editor draws what is typed. ICANON: bytes come one at a time, not by line.
    // ISIG: C-C, C-\ and C-Z are keys, not signals. IEXTEN: C-V and C-O are keys too.
    raw.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
    // A read returns as soon as one byte is there; poll() does the waiting.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    console_flush();
    signal_saved_termios = saved_termios_;
    install_handlers();
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) {
        raw_ = true;
        posix_signals.terminal_raw = 1;
        output_ += WRAP_OFF;
    }
}

void PosixHost::leave_raw_mode() {
    set_editor_screen(false);
    if (attribute_ != 7) output_ += "\x1b[0m";
    if (raw_) output_ += WRAP_ON;
    console_flush();
    // The terminal is the user's now, and what it shows when it comes back is not known.
    forget_screen();
    attribute_ = 7;
    if (!raw_) return;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios_);
    posix_signals.terminal_raw = 0;
    raw_ = false;
}

void PosixHost::set_editor_screen(bool on) {
    if (on == editor_screen_) return;
    output_ += on ? EDITOR_SCREEN_ON : EDITOR_SCREEN_OFF;
    forget_screen();
    editor_screen_ = on;
    posix_signals.editor_screen = on;
}

void PosixHost::set_break_checking(bool on) {
    if (on) {
        leave_raw_mode();
    } else {
        enter_raw_mode();
    }
}

// ---------------------------------------------------------------------------------------------
// Console

void PosixHost::put_console_byte(uint8_t byte) {
    switch (console_state_) {
        case ESCAPE:
            console_state_ = TEXT;
            if (byte == '[') {
                sequence_.clear();
                console_state_ = CONTROL_SEQUENCE;
                return;
            }
            if (is_printable(byte)) {
                // A sequence of its own (save or restore the cursor, say): where it leaves the
                // cursor is not followed.
                settle_console();
                output_ += static_cast<char>(ESC);
                output_ += static_cast<char>(byte);
                forget_cursor();
                return;
            }
            // An ESC that begins nothing the terminal would take is shown like any control byte.
            console_text(cp437_glyph(ESC), 1);
            break;
        case CONTROL_SEQUENCE:
            if (byte >= 0x20 && byte <= 0x7E) {
                if (byte < 0x40) {
                    sequence_ += static_cast<char>(byte);
                } else {
                    console_state_ = TEXT;
                    control_sequence(static_cast<char>(byte));
                }
                return;
            }
            // Cut short: what came of it goes as it stood.
            console_state_ = TEXT;
            settle_console();
            output_ += "\x1b[";
            output_ += sequence_;
            break;
        default: break;
    }
    switch (byte) {
        case ESC:
            // Held until the next byte shows whether it starts a sequence.
            console_state_ = ESCAPE;
            return;
        case 0x07:  // bell
            output_ += static_cast<char>(byte);
            return;
        case 0x08:  // backspace
        case 0x0A:  // line feed
        case 0x0D:  // carriage return
            settle_console();
            output_ += static_cast<char>(byte);
            if (console_row_ < 0) return;
            if (byte == 0x08) {
                console_col_ = std::max(console_col_ - 1, 0);
            } else if (byte == 0x0D) {
                console_col_ = 0;
            } else if (++console_row_ >= mode_.rows) {
                // The screen scrolled: nothing on it is where it was.
                forget_screen();
                return;
            }
            cursor_row_ = console_row_;
            cursor_col_ = console_col_;
            return;
        default:
            if (is_printable(byte)) {
                const char c = static_cast<char>(byte);
                console_text(std::string_view(&c, 1), 1);
            } else {
                console_text(cp437_glyph(byte), 1);
            }
    }
}

void PosixHost::control_sequence(char final) {
    if (final == 'H') {
        // Sent when something is drawn there, and only when the cursor is not there already.
        int row = 1;
        int col = 1;
        std::sscanf(sequence_.c_str(), "%d;%d", &row, &col);
        console_row_ = std::clamp(row, 1, mode_.rows) - 1;
        console_col_ = std::clamp(col, 1, mode_.cols) - 1;
        return;
    }
    settle_console();
    output_ += "\x1b[";
    output_ += sequence_;
    output_ += final;
    if (final == 'K' || final == 'J') {
        if (console_row_ < 0) {
            forget_screen();
            return;
        }
        blank_shown(console_row_, console_col_);
        if (console_col_ == 0) row_known_[console_row_] = true;
        if (final == 'J') {
            for (int row = console_row_ + 1; row < mode_.rows; ++row) {
                blank_shown(row, 0);
                row_known_[row] = true;
            }
        }
        return;
    }
    if (final == 'm') {
        attribute_ = -1;
        return;
    }
    forget_cursor();
}

void PosixHost::console_text(std::string_view bytes, int cells) {
    settle_console();
    output_ += bytes;
    if (console_row_ < 0) {
        // Where it landed is not known, so neither is any row.
        std::fill(row_known_.begin(), row_known_.end(), false);
        return;
    }
    row_known_[console_row_] = false;
    console_col_ += cells;
    if (console_col_ >= mode_.cols) {
        forget_cursor();
        return;
    }
    cursor_row_ = console_row_;
    cursor_col_ = console_col_;
}

void PosixHost::settle_console() {
    if (console_row_ >= 0) move_to(console_row_, console_col_);
    if (attribute_ != 7) {
        output_ += "\x1b[0m";
        attribute_ = 7;
    }
}

void PosixHost::move_to(int row, int col) {
    if (row == cursor_row_ && col == cursor_col_) return;
    char sequence[32];
    const int length =
        row == cursor_row_ && cursor_col_ >= 0
            ? std::snprintf(sequence, sizeof sequence, "\x1b[%dG", col + 1)
            : std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, col + 1);
    output_.append(sequence, length);
    cursor_row_ = row;
    cursor_col_ = col;
}

void PosixHost::forget_cursor() {
    cursor_row_ = cursor_col_ = -1;
    console_row_ = console_col_ = -1;
}

void PosixHost::forget_screen() {
    forget_cursor();
    const size_t cells = static_cast<size_t>(mode_.rows) * mode_.cols;
    shown_.assign(cells, Cell{});
    shown_attributes_.assign(cells, 7);
    row_known_.assign(mode_.rows, false);
    runs_.reserve(static_cast<size_t>(mode_.cols));
}

void PosixHost::blank_shown(int row, int col) {
    const size_t start = static_cast<size_t>(row) * mode_.cols;
    // Erasing the right half of a wide character erases all of it.
    if (col > 0 && shown_[start + col].kind == CellKind::WIDE_RIGHT) --col;
    std::fill(shown_.begin() + start + col, shown_.begin() + start + mode_.cols, Cell{});
    std::fill(shown_attributes_.begin() + start + col,
              shown_attributes_.begin() + start + mode_.cols, 7);
}

void PosixHost::console_write(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) put_console_byte(static_cast<uint8_t>(bytes[i]));
}

void PosixHost::console_write_char(const char* bytes, size_t count, int cells) {
    if (console_state_ == ESCAPE) console_text(cp437_glyph(ESC), 1);
    console_state_ = TEXT;
    console_text(std::string_view(bytes, count), cells);
}

void PosixHost::console_flush() {
    if (console_row_ >= 0) move_to(console_row_, console_col_);
    size_t done = 0;
    while (done < output_.size()) {
        ssize_t written = write(STDOUT_FILENO, output_.data() + done, output_.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            break;  // the terminal is gone; nothing can be shown any more
        }
        done += static_cast<size_t>(written);
    }
    output_.clear();
}

// ---------------------------------------------------------------------------------------------
// Video

VideoMode PosixHost::video_mode() { return mode_; }

bool PosixHost::take_resize() {
    bool changed = repaint_due_;
    repaint_due_ = false;
    if (posix_signals.resized) {
        posix_signals.resized = 0;
        const VideoMode now = terminal_size();
        if (now.rows != mode_.rows || now.cols != mode_.cols) {
            mode_ = now;
            forget_screen();
            changed = true;
        }
    }
    // A repaint after a stop is reported as a change of size, even to the same size.
    if (changed) mode_changed_ = true;
    return changed;
}

bool PosixHost::video_mode_changed(VideoMode* mode) {
    take_resize();
    if (!mode_changed_) return false;
    mode_changed_ = false;
    *mode = mode_;
    return true;
}

namespace {

// The runs of changed cells of a row into runs, joined when the cells between cost less to send
// again than a move of the cursor. A run never starts on the right half of a wide character,
// which only the character before it draws.
void changed_runs(const Cell* shown, const uint8_t* shown_attributes, const Cell* cells, int width,
                  uint8_t attribute, bool known, std::vector<CellRun>& runs) {
    constexpr int WORTH_A_MOVE = 4;
    runs.clear();
    // Most rows of a repaint are as the terminal shows them: one comparison of the whole row.
    if (known && std::memcmp(shown, cells, width * sizeof(Cell)) == 0 &&
        std::all_of(shown_attributes, shown_attributes + width,
                    [attribute](uint8_t a) { return a == attribute; }))
        return;
    auto differs = [&](int i) {
        return !known || shown_attributes[i] != attribute || !(shown[i] == cells[i]);
    };
    auto right_half = [&](int i) {
        return shown[i].kind == CellKind::WIDE_RIGHT || cells[i].kind == CellKind::WIDE_RIGHT;
    };
    for (int i = 0; i < width;) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        CellRun run{i, i + 1};
        while (run.end < width && differs(run.end)) ++run.end;
        while (run.first > 0 && right_half(run.first)) --run.first;
        if (!runs.empty() && run.first - runs.back().end < WORTH_A_MOVE) {
            runs.back().end = run.end;
        } else {
            runs.push_back(run);
        }
        i = run.end;
    }
}

}  // namespace

void PosixHost::video_write_row(int row, const Cell* cells, int count, uint8_t attribute) {
    if (row < 0 || row >= mode_.rows) return;
    const int width = std::clamp(count, 0, mode_.cols);
    const size_t start = static_cast<size_t>(row) * mode_.cols;
    Cell* shown = &shown_[start];
    uint8_t* shown_attributes = &shown_attributes_[start];
    if (console_row_ < 0) {
        // The console's bytes go where the cursor is: draw the row whole and put it back.
        output_ +=
            "\x1b"
            "7\x1b[";
        output_ += std::to_string(row + 1);
        output_ += ";1H";
        attribute_ = -1;
        put_cells(cells, 0, width, attribute);
        output_ +=
            "\x1b[0m\x1b"
            "8";
        attribute_ = 7;
    } else {
        changed_runs(shown, shown_attributes, cells, width, attribute, row_known_[row], runs_);
        for (const CellRun& run : runs_) {
            move_to(row, run.first);
            put_cells(cells, run.first, run.end, attribute);
            cursor_col_ = run.end;
            // At the last column the terminal may hold the cursor there or past it.
            if (cursor_col_ >= mode_.cols) cursor_row_ = cursor_col_ = -1;
        }
    }
    std::copy(cells, cells + width, shown);
    std::fill(shown_attributes, shown_attributes + width, attribute);
    if (width == mode_.cols) row_known_[row] = true;
}

int PosixHost::video_colours() { return colours_; }

void PosixHost::put_cells(const Cell* cells, int first, int end, uint8_t attribute) {
    for (int i = first; i < end; ++i) {
        const int wanted = attribute | cells[i].face << 8;
        if (attribute_ != wanted) {
            output_ += "\x1b[0;";
            output_ += attribute_sgr(attribute);
            output_ += face_sgr(cells[i].face, colours_);
            output_ += 'm';
            attribute_ = wanted;
        }
        put_cell(cells, i);
    }
}

void PosixHost::put_cell(const Cell* cells, int i) {
    const Cell& cell = cells[i];
    switch (cell.kind) {
        case CellKind::BYTE: {
            const auto byte = static_cast<uint8_t>(cell.text[0]);
            if (is_printable(byte)) {
                output_ += static_cast<char>(byte);
            } else {
                output_ += cp437_glyph(byte);
            }
            break;
        }
        case CellKind::CHAR:
            output_.append(cell.text, std::min<int>(cell.size, CELL_TEXT_SIZE));
            break;
        case CellKind::WIDE_RIGHT:
            // Drawn by the character before it; alone, it is a blank.
            if (i == 0 || cells[i - 1].kind != CellKind::CHAR) output_ += ' ';
            break;
        case CellKind::INVALID:
            // Reverse video on and off again: the row's colours stay as they were.
            output_ += "\x1b[7m";
            output_ += cp437_glyph(static_cast<uint8_t>(cell.text[0]));
            output_ += "\x1b[27m";
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Keyboard

bool PosixHost::fill_keys(int timeout_ms) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, timeout_ms);
    if (ready <= 0) return false;  // timed out, or a signal came
    // The terminal has gone away without a SIGHUP reaching us: a hang-up all the same.
    if (input.revents & POLLNVAL) end_by_signal(SIGHUP);
    uint8_t bytes[256];
    ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count < 0) {
        if (errno == EINTR || errno == EAGAIN) return false;
        end_by_signal(SIGHUP);
    }
    if (count == 0) end_by_signal(SIGHUP);
    last_byte_time_ = std::chrono::steady_clock::now();
    std::vector<Keystroke> decoded;
    decoder_.feed(bytes, static_cast<size_t>(count), decoded);
    keys_.insert(keys_.end(), decoded.begin(), decoded.end());
    return true;
}

void PosixHost::poll_keys() {
    while (fill_keys(0)) {
    }
    if (!decoder_.pending()) return;
    auto waited = std::chrono::steady_clock::now() - last_byte_time_;
    std::vector<Keystroke> decoded;
    decoder_.elapsed(std::chrono::duration_cast<std::chrono::milliseconds>(waited), decoded);
    keys_.insert(keys_.end(), decoded.begin(), decoded.end());
}

Keystroke PosixHost::read_key() {
    console_flush();
    for (;;) {
        take_signals();
        // Each change of size ends the wait once; a signal that changed nothing (the same size
        // again, or another signal) goes back to waiting.
        if (take_resize()) return {0, RESIZE_SCAN};
        if (!keys_.empty()) {
            Keystroke key = keys_.front();
            keys_.pop_front();
            return key;
        }
        if (!decoder_.pending()) {
            fill_keys(-1);
            continue;
        }
        // Bytes of a possible sequence are held: wait for the rest only as long as the
        // decoder would, then let it decide.
        auto waited = std::chrono::steady_clock::now() - last_byte_time_;
        if (waited >= KeyDecoder::ESC_TIMEOUT) {
            poll_keys();
            continue;
        }
        auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(KeyDecoder::ESC_TIMEOUT - waited);
        fill_keys(static_cast<int>(std::max<long long>(remaining.count(), 1)));
    }
}

bool PosixHost::key_waiting() {
    console_flush();
    take_signals();
    poll_keys();
    return !keys_.empty();
}

bool PosixHost::wait_for_key(int milliseconds) {
    console_flush();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        take_signals();
        poll_keys();
        if (!keys_.empty() || posix_signals.resized || repaint_due_) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        long long wait = left.count();
        if (decoder_.pending()) wait = std::min<long long>(wait, KeyDecoder::ESC_TIMEOUT.count());
        fill_keys(static_cast<int>(std::max<long long>(wait, 1)));
    }
}

bool PosixHost::peek_key(Keystroke* key) {
    if (!key_waiting()) return false;
    *key = keys_.front();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Signals

void PosixHost::take_signals() {
    if (ending_) return;
    if (posix_signals.termination) end_by_signal(posix_signals.termination);
    if (posix_signals.stop) {
        posix_signals.stop = 0;
        const bool was_raw = raw_;
        const bool had_screen = editor_screen_;
        leave_raw_mode();
        // Stopped here, with the terminal as the shell expects it, until SIGCONT.
        set_handler(SIGTSTP, SIG_DFL, 0);
        raise(SIGTSTP);
        set_handler(SIGTSTP, note_stop, 0);
        if (was_raw) enter_raw_mode();
        set_editor_screen(had_screen);
        repaint_due_ = true;
    }
    if (posix_signals.continued) {
        // Whoever stopped us may have changed the terminal's modes meanwhile.
        posix_signals.continued = 0;
        if (raw_) {
            const bool had_screen = editor_screen_;
            leave_raw_mode();
            enter_raw_mode();
            set_editor_screen(had_screen);
        }
        repaint_due_ = true;
    }
}

void PosixHost::end_by_signal(int signal_number) {
    ending_ = true;
    // Nothing may cut the save short; a signal that comes meanwhile ends the process after it.
    for (int held : TERMINATION_SIGNALS) set_blocked(held, true);
    while (!created_.empty()) file_abandon(created_.back().fd);
    for (const std::string& name : temporaries_) unlink(name.c_str());
    leave_raw_mode();
    output_ += RESET_SEQUENCE;
    console_flush();
    if (emergency_save_) emergency_save_();
    set_handler(signal_number, SIG_DFL, 0);
    for (int held : TERMINATION_SIGNALS) set_blocked(held, false);
    raise(signal_number);
    _exit(128 + signal_number);  // the signal was ignored when we started
}

void PosixHost::set_emergency_save(EmergencySave save) { emergency_save_ = save; }

namespace {

void write_whole(int fd, const char* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t written = write(fd, bytes + done, count - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<size_t>(written);
    }
}

}  // namespace

// Without allocating: memory may be what ran out.
void PosixHost::report(const char* text) {
    write_whole(STDERR_FILENO, text, std::strlen(text));
    write_whole(STDERR_FILENO, "\n", 1);
}

// ---------------------------------------------------------------------------------------------
// Directories and standard input

bool PosixHost::list_directory(const char* path, std::vector<DirectoryEntry>* entries) {
    const DirectoryListing directory(opendir(path));
    if (!directory) return false;
    std::string base = path;
    if (!base.empty() && base.back() != '/') base += '/';
    while (const dirent* entry = readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status;
        const bool is_directory =
            stat((base + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        entries->push_back({name, is_directory});
    }
    return true;
}

int PosixHost::file_open_standard_input() {
    const int fd = standard_input_;
    standard_input_ = -1;
    return fd;
}

// ---------------------------------------------------------------------------------------------
// Exit

void PosixHost::exit_process(int status) {
    // std::exit may not run our destructor (the host may live in main's frame): tidy up here.
    while (!created_.empty()) file_abandon(created_.back().fd);
    leave_raw_mode();
    console_flush();
    std::exit(status);
}

}  // namespace ko
