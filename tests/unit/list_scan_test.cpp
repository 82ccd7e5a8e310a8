#include "run/list_scan.h"

#include <gtest/gtest.h>

#include <string>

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
    // The list file, then the conference file, named like the output.
    give_inputs("");
    fake::the_world().files["PO7.DAT"].bytes = "A,100,x\r\n";
    EXPECT_EQ(fake::run_program({"PO7.DAT", "P", "C.TXT", "O", "7", "100", "S.TXT"}), 1);
    EXPECT_EQ(fake::the_world().files["PO7.DAT"].bytes, "A,100,x\r\n");

    give_inputs("A,100,x\r\n");
    fake::the_world().files["PO7.DAT"].bytes = conference_lines;
    EXPECT_EQ(fake::run_program({"L.LST", "P", "O7.DAT", "O", "7", "100", "S.TXT"}), 1);
    EXPECT_EQ(fake::the_world().files["PO7.DAT"].bytes, conference_lines);
    EXPECT_EQ(fake::the_world().standard_error,
              "briskel: cannot create \"PO7.DAT\": it is one of the files this run reads\n");
}
