#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ko {
namespace {

using std::chrono::milliseconds;

Keystroke ch(uint8_t ascii) { return {ascii, 0}; }
Keystroke scan(uint8_t code) { return {0, code}; }

// Keystrokes as text, so that a failure shows which key went wrong: "a78" is ASCII 0x78, "s48"
// is scan code 0x48.
std::string describe(const std::vector<Keystroke>& keys) {
    std::string text;
    char item[8];
    for (const Keystroke& key : keys) {
        if (key.ascii != 0 || key.scan == 0) {
            snprintf(item, sizeof item, "a%02x ", key.ascii);
        } else {
            snprintf(item, sizeof item, "s%02x ", key.scan);
        }
        text += item;
    }
    return text;
}

std::vector<Keystroke> feed(KeyDecoder& decoder, const std::string& bytes) {
    std::vector<Keystroke> out;
    decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    return out;
}

struct Case {
    std::string bytes;
    std::vector<Keystroke> keys;
};

const Keystroke ESC_KEY = ch(0x1B);
const Keystroke PASTE_BEGIN = scan(PASTE_BEGIN_SCAN);
const Keystroke PASTE_END = scan(PASTE_END_SCAN);

// Every row is complete at its last byte: nothing is held after it.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // Cursor keys: CSI, SS3 (application mode), rxvt's shifted arrows.
        {"\x1b[A", {scan(0x48)}},
        {"\x1b[B", {scan(0x50)}},
        {"\x1b[C", {scan(0x4D)}},
        {"\x1b[D", {scan(0x4B)}},
        {"\x1b[H", {scan(0x47)}},
        {"\x1b[F", {scan(0x4F)}},
        {"\x1bOA", {scan(0x48)}},
        {"\x1bOB", {scan(0x50)}},
        {"\x1bOC", {scan(0x4D)}},
        {"\x1bOD", {scan(0x4B)}},
        {"\x1bOH", {scan(0x47)}},
        {"\x1bOF", {scan(0x4F)}},
        {"\x1b[1;2A", {scan(0x48)}},
        {"\x1b[a", {scan(0x48)}},
        {"\x1b[d", {scan(0x4B)}},
        // The editing keypad, VT220 / Linux / tmux numbering and rxvt's Home and End.
        {"\x1b[1~", {scan(0x47)}},
        {"\x1b[7~", {scan(0x47)}},
        {"\x1b[4~", {scan(0x4F)}},
        {"\x1b[8~", {scan(0x4F)}},
        {"\x1b[2~", {scan(0x52)}},
        {"\x1b[3~", {scan(0x53)}},
        {"\x1b[5~", {scan(0x49)}},
        {"\x1b[6~", {scan(0x51)}},
        {"\x1b[3;2~", {scan(0x53)}},
        // Ctrl: xterm parameters and rxvt's ^ suffix.
        {"\x1b[1;5H", {scan(0x77)}},
        {"\x1b[1;5F", {scan(0x75)}},
        {"\x1b[5;5~", {scan(0x84)}},
        {"\x1b[6;5~", {scan(0x76)}},
        {"\x1b[7^", {scan(0x77)}},
        {"\x1b[8^", {scan(0x75)}},
        {"\x1b[5^", {scan(0x84)}},
        {"\x1b[6^", {scan(0x76)}},
        {"\x1b[1;5~", {scan(0x77)}},
        {"\x1b[5$", {scan(0x49)}},
        // F1-F10: SS3, CSI n ~, the Linux console's CSI [ A-E.
        {"\x1bOP", {scan(0x3B)}},
        {"\x1bOQ", {scan(0x3C)}},
        {"\x1bOR", {scan(0x3D)}},
        {"\x1bOS", {scan(0x3E)}},
        {"\x1b[11~", {scan(0x3B)}},
        {"\x1b[14~", {scan(0x3E)}},
        {"\x1b[15~", {scan(0x3F)}},
        {"\x1b[17~", {scan(0x40)}},
        {"\x1b[20~", {scan(0x43)}},
        {"\x1b[21~", {scan(0x44)}},
        {"\x1b[[A", {scan(0x3B)}},
        {"\x1b[[E", {scan(0x3F)}},
        // Shift-F1..F10: xterm parameters, old xterm's SS3 digit, VT220 F11-F20.
        {"\x1b[1;2P", {scan(0x54)}},
        {"\x1bO2Q", {scan(0x55)}},
        {"\x1b[15;2~", {scan(0x58)}},
        {"\x1b[21;2~", {scan(0x5D)}},
        {"\x1b[23~", {scan(0x54)}},
        {"\x1b[24~", {scan(0x55)}},
        {"\x1b[25~", {scan(0x56)}},
        {"\x1b[26~", {scan(0x57)}},
        {"\x1b[28~", {scan(0x58)}},
        {"\x1b[29~", {scan(0x59)}},
        {"\x1b[31~", {scan(0x5A)}},
        {"\x1b[32~", {scan(0x5B)}},
        {"\x1b[33~", {scan(0x5C)}},
        {"\x1b[34~", {scan(0x5D)}},
        // Ctrl-F and Alt-F.
        {"\x1b[1;5P", {scan(0x5E)}},
        {"\x1b[11^", {scan(0x5E)}},
        {"\x1b[20^", {scan(0x66)}},
        {"\x1b[21;5~", {scan(0x67)}},
        {"\x1b[1;3S", {scan(0x6B)}},
        {"\x1b[15;3~", {scan(0x6C)}},
        {"\x1b[21;3~", {scan(0x71)}},
        {"\x1b[Z", {scan(0x0F)}},
        // Keys the PC keyboard has no code for are dropped whole.
        {"\x1b[1;5D", {}},
        {"\x1bOd", {}},
        {"\x1b[1;3A", {}},
        {"\x1b[E", {}},
        {"\x1b[23;2~", {}},
        {"\x1b[1;6P", {}},
        {"\x1b[11@", {}},
        {"\x1b[2;9~", {}},
        {"\x1b[24^", {}},
        // Plain bytes.
        {"a", {ch('a')}},
        {"\x7f", {ch(0x08)}},
        {"\x08", {ch(0x08)}},
        {"\x03", {ch(0x03)}},
        {std::string(1, '\0'), {scan(0x03)}},
        {"\r", {ch(0x0D)}},
        {"\xe9", {ch(0xE9)}},
        {"[A", {ch('['), ch('A')}},
        // An ESC that starts nothing known is a plain ESC; what follows is decoded afresh.
        {"\x1bx", {ESC_KEY, ch('x')}},
        {"\x1b[9~", {ESC_KEY, ch('['), ch('9'), ch('~')}},
        {"\x1bOz", {ESC_KEY, ch('O'), ch('z')}},
        {"\x1b[[Z", {ESC_KEY, ch('['), ch('['), ch('Z')}},
        {"\x1b[?1c", {ESC_KEY, ch('['), ch('?'), ch('1'), ch('c')}},
        {"\x1b[1;5;7A", {ESC_KEY, ch('['), ch('1'), ch(';'), ch('5'), ch(';'), ch('7'), ch('A')}},
        {"\x1b[2;0~", {ESC_KEY, ch('['), ch('2'), ch(';'), ch('0'), ch('~')}},
        {"\x1b\x1b[A", {ESC_KEY, scan(0x48)}},
        {"\x1b[\x1b[B", {ESC_KEY, ch('['), scan(0x50)}},
        {"\x1b\x7f", {ESC_KEY, ch(0x08)}},
        // Bracketed paste: the text's bytes as they stand, whatever they would mean typed; only
        // the whole end mark ends it.
        {"\x1b[200~a\x7f\x1b[A\r\n\x1b[201~x",
         {PASTE_BEGIN, ch('a'), ch(0x7F), ESC_KEY, ch('['), ch('A'), ch('\r'), ch('\n'), PASTE_END,
          ch('x')}},
        {"\x1b[200~\x1b\x1b[201~", {PASTE_BEGIN, ESC_KEY, PASTE_END}},
        {"\x1b[200~\x1b[20x\x1b[201~",
         {PASTE_BEGIN, ESC_KEY, ch('['), ch('2'), ch('0'), ch('x'), PASTE_END}},
        {std::string("\x1b[200~\0\x1b[201~", 13), {PASTE_BEGIN, ch(0), PASTE_END}},
        {"\x1b[200~\x1b[201~", {PASTE_BEGIN, PASTE_END}},
    };
    return table;
}

TEST(KeyDecoder, DecodesTableWholeAndByteByByte) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        KeyDecoder whole;
        EXPECT_EQ(describe(feed(whole, c.bytes)), describe(c.keys));
        EXPECT_FALSE(whole.pending());

        KeyDecoder split;
        std::vector<Keystroke> keys;
        for (char byte : c.bytes) {
            std::vector<Keystroke> some = feed(split, std::string(1, byte));
            keys.insert(keys.end(), some.begin(), some.end());
        }
        EXPECT_EQ(describe(keys), describe(c.keys));
    }
}

TEST(KeyDecoder, EraseCharacterIsBackspace) {
    KeyDecoder decoder(0x08);
    EXPECT_EQ(describe(feed(decoder, "\x7f\x08")), describe({ch(0x7F), ch(0x08)}));
}

TEST(KeyDecoder, HeldBytesGoOutPlainOnlyAfterTimeout) {
    // A lone ESC, and the starts of sequences typed as Alt-[ and Alt-O.
    const Case held[] = {
        {"\x1b", {ESC_KEY}},
        {"\x1b[", {ESC_KEY, ch('[')}},
        {"\x1bO", {ESC_KEY, ch('O')}},
        {"\x1b[1;", {ESC_KEY, ch('['), ch('1'), ch(';')}},
    };
    for (const Case& c : held) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        KeyDecoder decoder;
        EXPECT_TRUE(feed(decoder, c.bytes).empty());
        std::vector<Keystroke> out;
        decoder.elapsed(KeyDecoder::ESC_TIMEOUT - milliseconds(1), out);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(decoder.pending());
        decoder.elapsed(KeyDecoder::ESC_TIMEOUT, out);
        EXPECT_EQ(describe(out), describe(c.keys));
        EXPECT_FALSE(decoder.pending());
    }
}

TEST(KeyDecoder, SequenceCompletesAcrossFeedsWithinTimeout) {
    KeyDecoder decoder;
    std::vector<Keystroke> out = feed(decoder, "x\x1b[1");
    decoder.elapsed(milliseconds(60), out);
    decoder.elapsed(milliseconds(99), out);
    std::vector<Keystroke> rest = feed(decoder, ";5H");
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(describe(out), describe({ch('x'), scan(0x77)}));
}

// Held bytes inside a paste that time out are still text, and the paste goes on.
TEST(KeyDecoder, HeldBytesInPasteTimeOutAsText) {
    KeyDecoder decoder;
    std::vector<Keystroke> out = feed(decoder, "\x1b[200~\x1b[");
    decoder.elapsed(KeyDecoder::ESC_TIMEOUT, out);
    EXPECT_FALSE(decoder.pending());
    std::vector<Keystroke> rest = feed(decoder, "\x7f\x1b[201~\x7f");
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(describe(out),
              describe({PASTE_BEGIN, ESC_KEY, ch('['), ch(0x7F), PASTE_END, ch(0x08)}));
}

// A stream made of table rows cut at random places decodes to the rows' keys in order.
TEST(KeyDecoder, RandomStreamsOfKnownPiecesInRandomChunks) {
    std::mt19937 random(12345);
    const std::vector<Case>& table = cases();
    for (int round = 0; round < 200; ++round) {
        std::string stream;
        std::vector<Keystroke> expected;
        for (int piece = 0; piece < 20; ++piece) {
            const Case& c = table[random() % table.size()];
            stream += c.bytes;
            expected.insert(expected.end(), c.keys.begin(), c.keys.end());
        }
        KeyDecoder decoder;
        std::vector<Keystroke> got;
        for (size_t at = 0; at < stream.size();) {
            size_t length = std::min<size_t>(1 + random() % 6, stream.size() - at);
            std::vector<Keystroke> some = feed(decoder, stream.substr(at, length));
            got.insert(got.end(), some.begin(), some.end());
            at += length;
        }
        ASSERT_EQ(describe(got), describe(expected)) << testing::PrintToString(stream);
    }
}

// Arbitrary bytes, rich in the bytes sequences are made of: how they are cut never changes the
// keys, nothing is held once the time has run out, and no byte makes more than one key.
TEST(KeyDecoder, ArbitraryBytesAreDecodedTheSameHoweverCut) {
    std::mt19937 random(54321);
    const char alphabet[] = "\x1b\x1b\x1b[[OO0123456789;;~$^@ABCDEFHPQRSZabcdx\x7f";
    for (int round = 0; round < 500; ++round) {
        std::string stream;
        for (int i = 0; i < 40; ++i) {
            stream += (random() % 4 == 0) ? static_cast<char>(random() % 256)
                                          : alphabet[random() % (sizeof alphabet - 1)];
        }
        KeyDecoder whole;
        std::vector<Keystroke> expected = feed(whole, stream);
        whole.elapsed(KeyDecoder::ESC_TIMEOUT, expected);
        EXPECT_FALSE(whole.pending());
        EXPECT_LE(expected.size(), stream.size());

        KeyDecoder cut;
        std::vector<Keystroke> got;
        for (size_t at = 0; at < stream.size();) {
            size_t length = std::min<size_t>(1 + random() % 5, stream.size() - at);
            std::vector<Keystroke> some = feed(cut, stream.substr(at, length));
            got.insert(got.end(), some.begin(), some.end());
            at += length;
        }
        cut.elapsed(KeyDecoder::ESC_TIMEOUT, got);
        ASSERT_EQ(describe(got), describe(expected)) << testing::PrintToString(stream);
    }
}

}  // namespace
}  // namespace ko
