/*
 * Checks how conference lines are filtered, first through the separate functions and then through
 * whole runs on the fake platform. The early tests cover number reading, the verdict for one line
 * and the lookup of its selection character. The later ones build a conference file and a
 * selection string, run the program through filter_output and compare the list it writes, where a
 * line that is not admitted shows up as "@!@".
 */
#include "run/conference_filter.h"
#include "run/number.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"
#include "test_support.h"

TEST(NumericValue, ReadsA32BitNumberAndKeepsItsLow16Bits) {
    struct value_case {
        std::string text;
        int value;
    };
    // Values are cut to a signed 16-bit number: 70000 - 65536 gives 4464, and 32768 turns into
    // -32768. Decimal text beyond the signed 32-bit range gives 0 instead of being cut, which
    // "4294967295" shows, as its low 16 bits alone would be -1. Hexadecimal text may use all 32
    // bits. Blanks are accepted before the number but not after it.
    const value_case cases[] = {
        {"25", 25},
        {"+7", 7},
        {"-5", -5},
        {"  42", 42},
        {"42 ", 0},
        {"$1F", 31},
        {"$ff", 255},
        {"-$10", -16},
        {"", 0},
        {"+", 0},
        {"$", 0},
        {"12abc", 0},
        {"1.5", 0},
        {"32768", -32768},
        {"65535", -1},
        {"70000", 4464},
        {"-32769", 32767},
        {"2147483647", -1},
        {"2147483648", 0},
        {"$FFFFFFFF", -1},
        {"$100000000", 0},
        // Edges of the rules beyond the examples.
        {"-2147483648", 0},
        {"-2147483647", 1},
        {"00000000002147483647", -1},
        {"$00000000FFFFFFFF", -1},
        {"$7fffFFFF", -1},
        {"+-5", 0},
        {"--5", 0},
        {"- 5", 0},
        {"\t5", 0},
        {"5\t", 0},
        {"   ", 0},
        {"-", 0},
        {"-$", 0},
        {"$g", 0},
        {"$1g", 0},
        {"0x10", 0},
        {"-0", 0},
        {"9999", 9999},
        {"-999", -999},
        {"$8000", -32768},
        {"  +$7FFF", 32767},
        {"1 2", 0},
        {"4294967295", 0},
        {"$-1", 0},
    };
    for (const value_case& c : cases) EXPECT_EQ(numeric_value(text_of(c.text)), c.value) << c.text;
}

namespace {

// A conference line: level text, the name from column 5, the star flag in column 37.
std::string line_with(const std::string& level, const std::string& name, char star) {
    std::string line = level;
    // The level is padded or cut to 4 characters so that the name starts at index 4, column 5. The
    // second resize does the same up to index 36, where the star flag lands in column 37.
    line.resize(4, ' ');
    line += name;
    line.resize(36, ' ');
    line += star;
    return line;
}

}  // namespace

TEST(Admission, GivesEachLineItsVerdictFromTheMarkerTheLevelAndTheSelectionCharacter) {
    using v = conference_verdict;
    // Being no byte value, -1 leaves 0 free to mean a real NUL character in the selection.
    constexpr int none = -1;  // the line lies past the selection string
    struct admission_case {
        std::string line;
        int threshold;
        int selection;
        conference_verdict verdict;
    };
    const std::string unused = line_with("0", "NOT USED", '1');
    // The rows fix the order of the tests: the marker first, then the level, and only then the
    // selection character. A level equal to the threshold passes. A '1' admits without looking at
    // the star flag, while a '*' needs that flag to be exactly '1'.
    const admission_case cases[] = {
        {unused, 100, '1', v::not_used},
        {unused, 100, none, v::not_used},  // the marker is tested first
        {line_with("0", "NOT USED here", '1'), 100, '1', v::not_used},
        {line_with("200", "Chat", '1'), 100, '1', v::level_above_threshold},
        {line_with("200", "Chat", '1'), 100, '*', v::level_above_threshold},
        {line_with("200", "Chat", '1'), 100, none, v::level_above_threshold},
        {line_with("100", "Chat", '0'), 100, '1', v::admitted_by_one},
        {line_with("101", "Chat", '0'), 100, '1', v::level_above_threshold},
        {line_with("-5", "Chat", '0'), -4, '1', v::admitted_by_one},
        {line_with("-5", "Chat", '1'), -6, '*', v::level_above_threshold},
        {line_with("50", "Chat", '1'), 100, '*', v::admitted_by_star},
        {line_with("50", "Chat", '0'), 100, '*', v::star_without_flag},
        {line_with("50", "Chat", '2'), 100, '*', v::star_without_flag},
        {line_with("50", "Chat", '1'), 100, '0', v::other_character},
        {line_with("50", "Chat", '1'), 100, ' ', v::other_character},
        {line_with("50", "Chat", '1'), 100, '2', v::other_character},
        {line_with("50", "Chat", '1'), 100, 0, v::other_character},  // NUL is a character too
        {line_with("50", "Chat", '1'), 100, none, v::no_selection_character},
        {line_with("50", "not used", '1'), 100, '1', v::admitted_by_one},
        {line_with("50", " NOT USED", '1'), 100, '1', v::admitted_by_one},
        {"0   NOT USE", 100, '1', v::admitted_by_one},  // 11 characters cannot hold the marker
        {"0   NOT USED", 100, '1', v::not_used},        // 12 can
        {"25", 0, '1', v::admitted_by_one},             // no blank: level 0
        {"25", -1, '1', v::level_above_threshold},
        {" 25 x", 0, '1', v::admitted_by_one},  // a leading blank: empty level text
        {"12abc x", 0, '1', v::admitted_by_one},
        {"70000 x", 4464, '1', v::admitted_by_one},
        {"70000 x", 4463, '1', v::level_above_threshold},
        {"65535 x", -1, '1', v::admitted_by_one},
        {"\t9 x", 0, '1', v::admitted_by_one},  // a tab is part of the level text
        {line_with("0", "Short", '1').substr(0, 36), 100, '*', v::star_without_flag},
        {"", 0, '1', v::admitted_by_one},
        {"", 0, '*', v::star_without_flag},
    };
    for (const admission_case& c : cases) {
        // A NUL character and a missing one both carry byte 0 here, so only the exists field tells
        // them apart.
        selection_character selection{
            c.selection != none, static_cast<unsigned char>(c.selection == none ? 0 : c.selection)};
        conference_verdict verdict =
            verdict_of(text_of(c.line), static_cast<int16_t>(c.threshold), selection);
        EXPECT_EQ(static_cast<int>(verdict), static_cast<int>(c.verdict))
            << '"' << c.line << "\" threshold " << c.threshold << " selection " << c.selection;
        EXPECT_EQ(admitted(verdict),
                  c.verdict == v::admitted_by_one || c.verdict == v::admitted_by_star);
    }
}

TEST(Admission, FindsTheSelectionCharacterByItsPlace) {
    // The explicit length 3 keeps the NUL in the middle, which would otherwise end the string
    // after "1".
    const bounded_text selection = text_of(std::string("1\0*", 3));
    const struct {
        size_t line_number;
        bool exists;
        unsigned char byte;
    } cases[] = {{1, true, '1'}, {2, true, 0}, {3, true, '*'}, {4, false, 0}, {0, false, 0}};
    for (const auto& c : cases) {
        selection_character found = selection_character_of(selection, c.line_number);
        EXPECT_EQ(found.exists, c.exists) << c.line_number;
        // The byte is compared only where a character exists; for places 0 and 4 its value does
        // not matter.
        if (c.exists) {
            EXPECT_EQ(found.byte, c.byte) << c.line_number;
        }
    }
    // The counter stops past the last place a string can have: no wrap onto 1.
    size_t line_number = 0;
    // 70000 steps are more than a 16-bit counter can hold, so one that wrapped would end on a
    // small number instead of staying one past the longest text.
    for (int i = 0; i < 70000; ++i) line_number = next_line_number(line_number);
    EXPECT_EQ(line_number, max_text_length + 1);
}

namespace {

// Runs the whole program on three in-memory files and returns the list it wrote. The prefix "./"
// goes before the conference and selection names, and "O" and "7" join to make "./O7.DAT". The key
// also supplies the level threshold, 100 by default. Each run must exit with 0.
std::string filter_output(const std::string& conferences, const std::string& selection,
                          const std::string& list = "A,100,x\r\n", const char* key = "100") {
    fake::reset();
    fake::the_world().files["L.LST"].bytes = list;
    fake::the_world().files["./C.TXT"].bytes = conferences;
    fake::the_world().files["./S.TXT"].bytes = selection;
    EXPECT_EQ(fake::run_program({"L.LST", "./", "C.TXT", "O", "7", key, "S.TXT"}), 0);
    // Indexing creates a missing entry, so an output that was never made reads back as an empty
    // string.
    return fake::the_world().files["./O7.DAT"].bytes;
}

}  // namespace

TEST(ConferenceFilter, TheNameIsColumns5To35AsTheyStand) {
    // 4 + 31 + 45 makes 80 characters; the name ends at column 35, so the z's are dropped but the
    // two blanks before them are kept.
    const std::string eighty =
        "0   " + std::string("Thirty-one characters of name  ") + std::string(45, 'z');
    const std::string conferences =
        "0\r\n"      // fewer than 5 characters
        "0   \r\n"   // exactly 4
        "0   A\r\n"  // the name is column 5 alone
        "0   Sixteen chars ok\r\n" +
        eighty + "\r\n" + "\r\n";  // an empty line
    // Six selection characters admit all six lines, so even lines too short for a name give an
    // empty line instead of a placeholder.
    EXPECT_EQ(filter_output(conferences, "111111\r\n"),
              "\r\n\r\nA\r\nSixteen chars ok\r\nThirty-one characters of name  \r\n\r\n");
}

TEST(ConferenceFilter, LinesBeyondTheSelectionStringGivePlaceholders) {
    // One character covers only the first line. In the last case the three spare characters have
    // no effect.
    EXPECT_EQ(filter_output("0   a\r\n0   b\r\n0   c\r\n", "1\r\n"), "a\r\n@!@\r\n@!@\r\n");
    EXPECT_EQ(filter_output("0   a\r\n0   b\r\n", ""), "@!@\r\n@!@\r\n");
    EXPECT_EQ(filter_output("0   a\r\n", "1111\r\n"), "a\r\n");
}

TEST(ConferenceFilter, Line256AndLaterHaveNoSelectionCharacter) {
    std::string conferences;
    for (int i = 0; i < 300; ++i) conferences += "0   c\r\n";
    std::string selection(255, '1');
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += i < 255 ? "c\r\n" : "@!@\r\n";
    EXPECT_EQ(filter_output(conferences, selection), expected);
}

TEST(ConferenceFilter, EveryPassStartsAgainAtTheFirstLineAndCharacter) {
    const std::string conferences = "0   one\r\n0   two\r\n";
    // Three list lines carry the key, yet the result has just the two lines of one pass. Its first
    // line is refused because '*' finds no star flag, and the second is admitted by '1'; a
    // position carried over between passes would change that.
    EXPECT_EQ(filter_output(conferences, "*1\r\n", "A,100,\r\nB,100,\r\nC,100,\r\n"),
              "@!@\r\ntwo\r\n");
}

TEST(ConferenceFilter, EmptyOrEndMarkedConferenceFilesGiveAnEmptyList) {
    EXPECT_EQ(filter_output("", "1\r\n"), "");
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
    // would swallow the 0 of the line. The 0x1A byte ends the file before its first line.
    EXPECT_EQ(filter_output("\x1a"
                            "0   a\r\n",
                            "1\r\n"),
              "");
    // A last line without a line end still counts as a line.
    EXPECT_EQ(filter_output("0   a", "1\r\n"), "a\r\n");
}

TEST(ConferenceFilter, AKeyThatIsNoNumberGivesThreshold0) {
    // "ab" reads as 0, so levels 0 and -1 pass and level 1 does not.
    EXPECT_EQ(filter_output("0   a\r\n1   b\r\n-1  c\r\n", "111\r\n", "A,ab,x\r\n", "ab"),
              "a\r\n@!@\r\nc\r\n");
}
