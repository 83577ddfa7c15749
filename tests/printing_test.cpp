// Printing: keys and text values quoted with escapes, so that the text reads back.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container/assoc_array.hpp"

namespace {

// Prints associative arrays and single elements to string streams, then compares the text with a
// literal or parses it back. Reader is a strict parser that consumes one view from the front and
// gives null at the first departure from the grammar. entriesOf builds the same Entry list
// straight from the container, in iteration order, so comparing the two lists checks order, keys,
// values and null pointers at once. randomText feeds that round trip, and the later tests pin
// exact outputs.
template <typename T>
std::string printed(const T& what) {
    std::ostringstream os;
    os << what;
    return os.str();
}

// ---- reading printed arrays back, by the grammar README gives ---------------------------

// array = "{" [element *(", " element)] "}"; element = "[" key "] = " value;
// key = integer / text; value = text / "(null)" / what T streams as;
// text = DQUOTE *(unit / "\" ("\"" / "\\" / "n" / "r" / "t" / "x" 2HEXDIG)) DQUOTE.
class Reader {
public:
    // Keeps a view, not a copy, so the text must outlive the Reader. Parsing uses the view up,
    // also on failure, so one Reader serves one call of array().
    explicit Reader(std::string_view text) : rest(text) {}

    struct Entry {
        std::optional<std::int32_t> index;
        std::string key;
        std::optional<std::string> value;  // none: (null)
        // An index entry leaves key empty, so index must be compared too: it is what tells index 0
        // from the empty text key.
        bool operator==(const Entry& o) const {
            return index == o.index && key == o.key && value == o.value;
        }
    };

    // Null when the text does not follow the grammar to its end.
    std::optional<std::vector<Entry>> array() {
        std::vector<Entry> out;
        if (!take("{")) return std::nullopt;
        if (!take("}")) {
            do {
                Entry e;
                if (!take("[")) return std::nullopt;
                if (peek() == '"') {
                    auto key = text();
                    if (!key) return std::nullopt;
                    e.key = *key;
                } else {
                    e.index = integer();
                    if (!e.index) return std::nullopt;
                }
                if (!take("] = ")) return std::nullopt;
                // Tried before text(): the bare word leaves value empty, while a quoted "(null)"
                // starts with a quote, fails here and is read as an ordinary text.
                if (!take("(null)")) {
                    e.value = text();
                    if (!e.value) return std::nullopt;
                }
                out.push_back(e);
            } while (take(", "));
            if (!take("}")) return std::nullopt;
        }
        if (!rest.empty()) return std::nullopt;
        return out;
    }

private:
    // The end of the text shows as NUL, which is neither a quote nor a minus, so callers need no
    // length check of their own.
    char peek() const { return rest.empty() ? '\0' : rest.front(); }
    // Leaves rest untouched when s does not match, so alternatives can be tried in turn. substr
    // clamps to what is left, so a short rest compares unequal.
    bool take(std::string_view s) {
        if (rest.substr(0, s.size()) != s) return false;
        rest.remove_prefix(s.size());
        return true;
    }
    std::optional<std::int32_t> integer() {
        std::size_t n = peek() == '-' ? 1 : 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        if (n == 0 || (n == 1 && rest[0] == '-')) return std::nullopt;
        const long long v = std::stoll(std::string(rest.substr(0, n)));
        rest.remove_prefix(n);
        return static_cast<std::int32_t>(v);
    }
    // Accepts lower-case digits alone, so an upper-case escape such as \x1F does not parse.
    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }
    std::optional<std::string> text() {
        if (!take("\"")) return std::nullopt;
        std::string out;
        while (!rest.empty()) {
            const char c = rest.front();
            rest.remove_prefix(1);
            // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
            // character below 0x20.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"') return out;
            // Raw, these would make the text ambiguous or unprintable.
            if (byte < 0x20 || byte == 0x7F) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (rest.empty()) return std::nullopt;
            const char e = rest.front();
            rest.remove_prefix(1);
            if (e == '"' || e == '\\') {
                out += e;
            } else if (e == 'n' || e == 'r' || e == 't') {
                out += e == 'n' ? '\n' : e == 'r' ? '\r' : '\t';
            } else if (e == 'x' && rest.size() >= 2 && hex(rest[0]) >= 0 && hex(rest[1]) >= 0) {
                // For \x1f this gives 1 * 16 + 15 = 31, a control character, which is accepted;
                // \x41 gives 65 and is refused, since that letter is written raw.
                const int v = hex(rest[0]) * 16 + hex(rest[1]);
                // Only what has no shorter escape is written this way.
                if (!(v < 0x20 || v == 0x7F) || v == '\n' || v == '\r' || v == '\t') {
                    return std::nullopt;
                }
                out += static_cast<char>(v);
                rest.remove_prefix(2);
            } else {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::string_view rest;
};

template <typename T>
std::vector<Reader::Entry> entriesOf(const AssocArray<T>& a) {
    std::vector<Reader::Entry> out;
    for (const auto& e : a) {
        Reader::Entry r;
        if (e.isIndex) {
            r.index = e.index;
        } else {
            r.key = e.key;
        }
        // Decided at compile time, because a std::string value could not be compared with nullptr.
        // A null pointer leaves value empty, which is how Reader reports the bare word.
        if constexpr (std::is_pointer_v<T>) {
            if (e.value != nullptr) r.value = std::string(e.value);
        } else {
            r.value = std::string(e.value);
        }
        out.push_back(r);
    }
    return out;
}

// Keys of any byte but NUL, values of any byte (NUL too, in a std::string), and
// texts made of the characters the grammar itself uses.
std::string randomText(std::mt19937& random, bool nul) {
    static const std::string tricky = "\"\\[]{}=, (null)x";
    std::string out(random() % 12, ' ');
    for (char& c : out) {
        if (random() % 2 == 0) {
            c = tricky[random() % tricky.size()];
        } else {
            // With NUL the range is 0 to 255. Without it the remainder is 0 to 254 and is moved up
            // by one, giving 1 to 255.
            c = static_cast<char>(random() % (nul ? 256 : 255) + (nul ? 0 : 1));
        }
    }
    return out;
}

TEST(PrintedArray, ReadsBackAsTheSameElements) {
    std::mt19937 random(2027);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        AssocArray<std::string> strings;
        AssocArray<const char*> pointers;
        std::vector<std::string> texts;  // what the pointers point at
        // The pointer array keeps c_str() results, and growing the vector could move short strings
        // along with their characters. At most 19 are added, so 40 places rule that out.
        texts.reserve(40);
        const int n = static_cast<int>(random() % 20);
        for (int i = 0; i < n; ++i) {
            const std::string value = randomText(random, true);
            texts.push_back(randomText(random, false));
            const bool isNull = random() % 5 == 0;
            if (random() % 3 == 0) {
                const auto index = static_cast<std::int32_t>(random());
                strings[index] = value;
                pointers[index] = isNull ? nullptr : texts.back().c_str();
            } else {
                const std::string key = randomText(random, false);
                strings[key] = value;
                pointers[key] = isNull ? nullptr : texts.back().c_str();
            }
        }
        const std::string s = printed(strings);
        EXPECT_EQ(Reader(s).array(), entriesOf(strings)) << s;
        const std::string p = printed(pointers);
        EXPECT_EQ(Reader(p).array(), entriesOf(pointers)) << p;
    }
}

// Texts that printed alike before keys and text values were quoted.
TEST(PrintedArray, NoTwoArraysPrintAlike) {
    AssocArray<int> one;
    // Without the escapes this single key and its value would print as {["x"] = 1, ["y"] = 2},
    // exactly the text of the two-element array below.
    one["x\"] = 1, [\"y"] = 2;
    AssocArray<int> two;
    // y goes in first because printing starts with the newest element, and x has to come out first
    // to match.
    two["y"] = 2;
    two["x"] = 1;
    EXPECT_NE(printed(one), printed(two));
    EXPECT_EQ(printed(one), R"({["x\"] = 1, [\"y"] = 2})");
    EXPECT_EQ(printed(two), R"({["x"] = 1, ["y"] = 2})");

    AssocArray<const char*> texts;
    texts["null"] = nullptr;
    texts["word"] = "(null)";
    texts["lines"] = "a\nb";
    // The ~ in the raw string delimiter is needed because the expected text itself contains a
    // parenthesis followed by a quote.
    EXPECT_EQ(printed(texts), R"~({["lines"] = "a\nb", ["word"] = "(null)", ["null"] = (null)})~");
}

struct Escape {
    std::string text;
    const char* shown;
};

TEST(PrintedText, EscapesExactlyWhatTheGrammarSays) {
    // The text with NUL is given its length, since a plain literal would end at the first byte.
    // Bytes from 0x80 up are expected raw, and the backslash before x41 is doubled so that it does
    // not read as a hex escape.
    const Escape table[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\n\r\t", R"("\n\r\t")"},
        {std::string("\0\x01\x1f", 3), R"("\x00\x01\x1f")"},
        {"\x7f~ ", R"("\x7f~ ")"},
        {"\x08\x0b\x0c\x1b", R"("\x08\x0b\x0c\x1b")"},
        {"\xc3\xa9\x80\xff", "\"\xc3\xa9\x80\xff\""},
        {"\\x41", R"("\\x41")"},
    };
    for (const auto& [text, shown] : table) {
        SCOPED_TRACE(shown);
        AssocArray<std::string> a;
        a[1] = text;
        EXPECT_EQ(printed(a[1]), shown);
        EXPECT_EQ(printed(a), std::string("{[1] = ") + shown + "}");
        if (text.find('\0') == std::string::npos) {
            AssocArray<int> keyed;
            keyed[text] = 0;
            EXPECT_EQ(printed(keyed), std::string("{[") + shown + "] = 0}");
            AssocArray<std::string_view> views;
            views[0] = text;
            EXPECT_EQ(printed(views[0]), shown);
        }
    }
}

TEST(PrintedText, EveryTextTypeIsQuotedAndOnlyANullPointerIsBare) {
    char text[] = "a\"b";
    auto* const bytes = reinterpret_cast<unsigned char*>(text);
    AssocArray<char*> chars;
    chars[0] = text;
    chars[1] = nullptr;
    AssocArray<const signed char*> signedChars;
    signedChars[0] = reinterpret_cast<const signed char*>(text);
    AssocArray<unsigned char*> unsignedChars;
    unsignedChars[0] = bytes;
    EXPECT_EQ(printed(chars), R"({[1] = (null), [0] = "a\"b"})");
    EXPECT_EQ(printed(signedChars), R"({[0] = "a\"b"})");
    EXPECT_EQ(printed(unsignedChars[0]), R"("a\"b")");
    AssocArray<char> single;  // a character is no text: it streams as it is
    single[0] = 'q';
    EXPECT_EQ(printed(single), "{[0] = q}");
}

// Padding applies to the quoted text as a whole, as it does to a string.
TEST(PrintedText, AWidthPadsTheWholeQuotedText) {
    AssocArray<std::string> a;
    a["k"] = "a\tb";
    std::ostringstream os;
    // The quoted text is 6 characters long, its tab being written as two. Width 10 puts 4 spaces
    // in front, width 8 with left alignment adds 2 dots behind, and width 3 cuts nothing. The bars
    // stay unpadded, so each element must reset the width.
    os << std::setw(10) << a["k"] << '|' << std::left << std::setfill('.') << std::setw(8) << a["k"]
       << '|' << std::setw(3) << a["k"] << '|';
    EXPECT_EQ(os.str(), R"(    "a\tb"|"a\tb"..|"a\tb"|)");
    AssocArray<const char*> n;
    n[0] = nullptr;
    std::ostringstream null;
    null << std::setw(8) << n[0];
    EXPECT_EQ(null.str(), "  (null)");
}

TEST(PrintedText, WideStreamsQuoteWideAndNarrowTexts) {
    AssocArray<const wchar_t*> wide;
    // The two key bytes print as two wide units, whereas the value holds its accented letter as
    // one unit, printed raw.
    wide["\xc3\xa9"] = L"w\"\u00e9\x7f";
    wide[1] = nullptr;
    std::wostringstream w;
    w << wide;
    // A key's bytes are wide units of the same values: no locale is asked to widen.
    EXPECT_EQ(w.str(), L"{[1] = (null), [\"\u00c3\u00a9\"] = \"w\\\"\u00e9\\x7f\"}");
    EXPECT_TRUE(w.good());

    AssocArray<std::wstring> strings;
    strings["s"] = L"a\nb";
    AssocArray<const char*> narrow;
    narrow["n"] = "c\td";
    std::wostringstream both;
    both << strings << narrow[std::string_view("n")];
    EXPECT_EQ(both.str(), LR"({["s"] = "a\nb"}"c\td")");
}

}  // namespace
