#include "run/list_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "test_support.h"

TEST(KeyField, IsTheSecondFieldOfOneToFourCharactersFollowedByAComma) {
    struct key_case {
        std::string line;
        std::string key_field;
    };
    const key_case cases[] = {
        {"AAA,100,X", "100"},
        {"AAA,ABCD,X", "ABCD"},
        {"AAA,ABCDE,X", ""},
        {"AAA,12,34,56", "12"},
        {"AAA,100", ""},
        {"AAA,100,", "100"},
        {"AAA,,100,", ""},
        {",7,X", "7"},
        {"AAA", ""},
        {"AAA,", ""},
        {"", ""},
        {"AAA, 100,X", " 100"},
        {"1,2", ""},
        {"12,3", ""},
        {"ab,cd,", "cd"},
        {"a,b", ""},
        {",,", ""},
        {",a,", "a"},
        {std::string(250, 'x') + ",ab,", "ab"},
        {std::string(252, 'x') + ",ab,", ""},  // the closing comma is past column 255
    };
    for (const key_case& c : cases) {
        bounded_text line = text_of(c.line);
        key_field_view field = key_field_of(line);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.bytes), field.length),
                  c.key_field)
            << c.line;
    }
}

namespace {

// Column 37 of the first line holds its star flag.
const std::string general = "0   General" + std::string(24, ' ');
const std::string conference_lines = general + "X1\r\n50  Members only\r\n";

// The path prefix is "P", so the conference and selection files are PC.TXT and PS.TXT.
void give_inputs(const std::string& list) {
    fake::reset();
    fake::the_world().files["L.LST"].bytes = list;
    fake::the_world().files["PC.TXT"].bytes = conference_lines;
    fake::the_world().files["PS.TXT"].bytes = "11\r\n";
}

int run_with_key(const char* key) {
    return fake::run_program({"L.LST", "P", "C.TXT", "O", "7", key, "S.TXT"});
}

}  // namespace

TEST(ListScan, EveryMatchingLineWritesTheFileAnewFromEmpty) {
    give_inputs("A,100,x\r\nB,200,x\r\nC,100,y\r\nD,100");
    fake::the_world().files["PO7.DAT"].bytes = "stale\r\n";
    EXPECT_EQ(run_with_key("100"), 0);
    // One pass's lines, not those of the stale file nor of several passes.
    EXPECT_EQ(fake::the_world().files["PO7.DAT"].bytes, general.substr(4) + "\r\nMembers only\r\n");
}

TEST(ListScan, NoMatchingLineCreatesNothing) {
    for (const char* list : {"",
                             "\x1a"
                             "A,100,x\r\n",
                             "A,0100,x\r\nB,100\r\nC,ab,x\r\nD, 100,\r\n"}) {
        give_inputs(list);
        fake::the_world().files["PO7.DAT"].bytes = "kept\r\n";
        EXPECT_EQ(run_with_key("100"), 0);
        EXPECT_EQ(fake::the_world().files["PO7.DAT"].bytes, "kept\r\n") << list;
    }
}

TEST(ListScan, LetterCaseAndTextCount) {
    give_inputs("A,ab,x\r\nB,100,x\r\n");
    EXPECT_EQ(run_with_key("AB"), 0);
    EXPECT_EQ(fake::the_world().files.count("PO7.DAT"), 0u);
    give_inputs("A,0100,x\r\n");
    EXPECT_EQ(run_with_key("0100"), 0);
    EXPECT_EQ(fake::the_world().files.count("PO7.DAT"), 1u);
}

TEST(ListScan, AKeyOfFiveCharactersMatchesNoLine) {
    give_inputs("A,12345,x\r\n");
    EXPECT_EQ(run_with_key("12345"), 0);
    EXPECT_EQ(fake::the_world().files.count("PO7.DAT"), 0u);
}

TEST(ListScan, AFailureAfterTheCreateRemovesOnlyTheUnfinishedFile) {
    give_inputs("A,100,x\r\nB,100,x\r\n");
    // Opens: list, conference, selection, then the first pass's reopen.
    fake::fail(fake::call::open, 4, 24);
    EXPECT_EQ(run_with_key("100"), 1);
    EXPECT_EQ(fake::the_world().standard_error, "briskel: cannot reopen \"PC.TXT\": error 24\n");
    EXPECT_EQ(fake::the_world().files.count("PO7.DAT"), 0u);
}

TEST(ListScan, TheOutputMayNotBeAnInput) {
    // Each input in turn named like the output, which holds that input's bytes.
    struct input_case {
        const char* what;
        std::vector<std::string> command_line;
        std::string bytes;
    };
    const input_case cases[] = {
        {"the list file", {"PO7.DAT", "P", "C.TXT", "O", "7", "100", "S.TXT"}, "A,100,x\r\n"},
        {"the conference file",
         {"L.LST", "P", "O7.DAT", "O", "7", "100", "S.TXT"},
         conference_lines},
        {"the selection file", {"L.LST", "P", "C.TXT", "O", "7", "100", "O7.DAT"}, "11\r\n"},
    };
    for (const input_case& c : cases) {
        SCOPED_TRACE(c.what);
        give_inputs("A,100,x\r\n");
        fake::the_world().files["PO7.DAT"].bytes = c.bytes;
        EXPECT_EQ(fake::run_program(c.command_line), 1);
        EXPECT_EQ(fake::the_world().files["PO7.DAT"].bytes, c.bytes);
        EXPECT_EQ(fake::the_world().files.count(fake::new_file_name), 0u);
        EXPECT_EQ(fake::the_world().standard_error,
                  "briskel: cannot create \"PO7.DAT\": it is one of the files this run reads\n");
    }
}

TEST(ListScan, ManyMatchesWriteTheListOnceOrOncePerLineAsTheFilesAre) {
    const std::string one_pass = general.substr(4) + "\r\nMembers only\r\n";
    struct kinds_case {
        platform::file_kind output;
        platform::file_kind conference_file;
        std::string list_afterwards;
        int conference_opens;  // at start-up, then once per pass
    };
    const kinds_case cases[] = {
        {platform::file_kind::disk_file, platform::file_kind::disk_file, one_pass, 2},
        // A device shows every pass.
        {platform::file_kind::character_device, platform::file_kind::disk_file,
         one_pass + one_pass + one_pass, 4},
        {platform::file_kind::other, platform::file_kind::disk_file, one_pass + one_pass + one_pass,
         4},
        // A conference file that is not a regular file (a pipe) cannot be read
        // again: it is read once, from its open, whatever the output is.
        {platform::file_kind::disk_file, platform::file_kind::other, one_pass, 1},
        {platform::file_kind::character_device, platform::file_kind::other, one_pass, 1},
    };
    for (const kinds_case& c : cases) {
        give_inputs("A,100,x\r\nB,100,x\r\nC,200,x\r\nD,100,x\r\n");
        fake::the_world().files["PO7.DAT"].kind = c.output;
        fake::the_world().files["PC.TXT"].kind = c.conference_file;
        EXPECT_EQ(run_with_key("100"), 0);
        EXPECT_EQ(fake::the_world().files["PO7.DAT"].bytes, c.list_afterwards);
        // Three opens are the list, conference and selection files at start-up.
        EXPECT_EQ(fake::the_world().calls[fake::call::open], 2 + c.conference_opens);
    }
}

namespace {

// The matching lines of the list file "L", found by reading every line or by
// searching for the key.
std::vector<std::string> matching_lines(const std::string& key, bool by_pattern) {
    static text_file list_file;
    open_for_reading(list_file, name_of("L"));
    const bounded_text key_text = text_of(key);
    const key_search search = key_search_for(key_text, by_pattern);
    std::vector<std::string> found;
    bounded_text line{};
    while (next_matching_line(list_file, search, line)) found.push_back(string_of(line));
    close(list_file);
    return found;
}

}  // namespace

TEST(KeySearch, FindsWhatReadingEveryLineFinds) {
    // Around the 255th column, after each kind of line end, and across reads
    // that end anywhere near it.
    const std::string line_ends[] = {"", "\r", "\r\n", "\r\r\n", "\n"};
    const size_t reads[] = {1, 2, 3, 5, 64, 127, 128, 129, 250, 251, 255, 256, 257, 1 << 20};
    size_t compared = 0;
    for (size_t filler = 243; filler <= 256; ++filler) {
        for (const std::string& line_end : line_ends) {
            for (size_t read : reads) {
                fake::reset();
                fake::the_world().read_chunk = read;
                fake::the_world().files["L"].bytes = "P,7,x" + line_end + std::string(filler, 'y') +
                                                     ",100,z\r\nQ,100,\r" +
                                                     std::string(filler, 'y') + ",100,";
                std::vector<std::string> by_lines = matching_lines("100", false);
                EXPECT_EQ(matching_lines("100", true), by_lines)
                    << filler << " filler bytes, line end " << line_end.size() << ", reads of "
                    << read;
                compared += by_lines.size();
            }
        }
    }
    EXPECT_GT(compared, 0u);
}

TEST(KeySearch, FindsLinesThatCrossAFullBlock) {
    // Full reads: the line of interest starts anywhere before the end of the
    // first block, and a CR or its LF may be the block's last byte.
    const std::string lead_line = "U,7,x\r\n";
    for (size_t before_end = 0; before_end <= 300; before_end += 1) {
        std::string list;
        size_t lead = platform::file_buffer_size - before_end;
        while (list.size() + lead_line.size() <= lead) list += lead_line;
        list += std::string(lead - list.size(), 'y');  // the end of the last lead line
        list += "\r\n" + std::string(before_end % 253, 'z') + ",100,x\r\nV,100,\r\nW,100";
        fake::reset();
        fake::the_world().files["L"].bytes = list;
        std::vector<std::string> by_lines = matching_lines("100", false);
        ASSERT_FALSE(by_lines.empty());
        EXPECT_EQ(matching_lines("100", true), by_lines) << before_end;
    }
}

TEST(KeySearch, HonoursTheEndMarkAndTheFirstComma) {
    struct search_case {
        std::string list;
        std::vector<std::string> matches;
    };
    const search_case cases[] = {
        {"A,100,\r\nB,100,\x1a"
         "C,100,\r\n",
         {"A,100,", "B,100,"}},
        {"A,x,100,\r\nB,100,\r\n", {"B,100,"}},
        {"A,100,x\n,100,\r\n", {"A,100,x\n,100,"}},
        {"\x1a"
         "A,100,\r\n",
         {}},
        {",100,", {",100,"}},
    };
    for (const search_case& c : cases) {
        fake::reset();
        fake::the_world().files["L"].bytes = c.list;
        EXPECT_EQ(matching_lines("100", true), c.matches) << c.list;
        EXPECT_EQ(matching_lines("100", false), c.matches) << c.list;
    }
}

TEST(ListScan, AKeyThatCanMatchNoLineReadsTheListFileToItsEndAndNoFurther) {
    // The list file's reads come after the selection file's one read.
    const std::string junk(1 << 20, 'j');
    struct reading_case {
        const char* what;
        std::string list;
        int failing_read;  // 0: none
        int exit_code;
        int most_reads;
    };
    const reading_case cases[] = {
        {"a line whose second field is the key", "A,12345,x\r\nB,12345,y\r\n", 0, 0, 40},
        {"the reads stop at the Ctrl-Z", "A,12345,x\r\n\x1a" + junk, 0, 0, 40},
        {"the end of the data", junk, 0, 0, 11000},
        {"a read that fails is told", junk, 30, 1, 30},
    };
    for (const reading_case& c : cases) {
        SCOPED_TRACE(c.what);
        give_inputs(c.list);
        fake::the_world().read_chunk = 100;
        if (c.failing_read != 0) fake::fail(fake::call::read, c.failing_read, 5);
        EXPECT_EQ(run_with_key("12345"), c.exit_code);
        EXPECT_LE(fake::the_world().calls[fake::call::read], c.most_reads);
        EXPECT_EQ(fake::the_world().files.count("PO7.DAT"), 0u);
        EXPECT_EQ(fake::the_world().standard_error,
                  c.exit_code == 0 ? "" : "briskel: cannot read \"L.LST\": error 5\n");
    }
}
