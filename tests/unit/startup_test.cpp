/*
 * Checks how a run begins: how argv pieces become parameters, which file names are made from them,
 * and what is left behind when a run is refused, fails to open a file or goes through. The command
 * line tests call the splitter directly through a small helper, while the start-up tests run the
 * whole program on the fake platform and look at its exit code, console, standard error, files and
 * call counts. The fake world is shared state, so a start-up test resets it first and only then
 * puts its inputs there.
 */
#include "run/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "test_support.h"

namespace {

// Feeds the pieces one after another into the same parameter list, so the end of a piece separates
// parameters just as a blank does. The count, when asked for, also covers parameters that were
// seen but not kept, and so can be larger than the returned vector.
std::vector<std::string> split(const std::vector<std::string>& pieces, uint16_t* count = nullptr) {
    parameter_list parameters{};
    for (const std::string& piece : pieces)
        split_into_parameters(parameters, reinterpret_cast<const unsigned char*>(piece.data()),
                              piece.size());
    if (count != nullptr) *count = parameters.count;
    return parameters_of(parameters);
}

// Adds the files without a reset, which the caller must do first. The list file is empty, so no
// key can match and a run on these inputs creates no output.
void give_inputs() {
    fake::the_world().files["L.LST"].bytes = "";
    fake::the_world().files["P/C.TXT"].bytes = "";
    fake::the_world().files["P/S.TXT"].bytes = "1*1\r\n";
}

}  // namespace

// The bytes 00h to 20h separate, while 7Fh, the high bytes, dashes and slashes are ordinary.
// Quotes do not group, so a quoted name with a blank in it becomes two parameters whether it comes
// in one piece or two.
TEST(CommandLine, SplitsOnEveryByteUpTo20h) {
    struct split_case {
        std::vector<std::string> pieces;
        std::vector<std::string> parameters;
    };
    // Some literals are broken after a hex escape because the escape would otherwise take in the
    // next letter: "\x01" followed directly by "b" would be read as 1Bh.
    const split_case cases[] = {
        {{}, {}},
        {{" \t  "}, {}},
        {{"  a  b\tc  "}, {"a", "b", "c"}},
        {{"a\x01"
          "b\x1f"
          "c\x7f"
          "d"},
         {"a", "b",
          "c\x7f"
          "d"}},
        {{"\"D:\\MY", "FILE\""}, {"\"D:\\MY", "FILE\""}},
        {{"\"D:\\MY FILE\""}, {"\"D:\\MY", "FILE\""}},
        {{"a", "b"}, {"a", "b"}},
        {{"a", "", "b"}, {"a", "b"}},
        {{"\x80\xff\xe9", "MiXeD"}, {"\x80\xff\xe9", "MiXeD"}},
        {{"-x", "/y", "'z'"}, {"-x", "/y", "'z'"}},
        {{std::string("a\0b", 3)}, {"a", "b"}},
    };
    for (const split_case& c : cases) EXPECT_EQ(split(c.pieces), c.parameters);
}

TEST(CommandLine, KeepsSevenParametersAndCountsTheRest) {
    uint16_t count = 0;
    EXPECT_EQ(split({"1 2 3 4 5 6 7 8 9"}, &count),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(count, 9);
    std::string many;
    for (int i = 0; i < 70000; ++i) many += "x ";
    split({many}, &count);
    // The count stops at its highest value. Had it wrapped round, 70000 would have become 70000 -
    // 65536 = 4464.
    EXPECT_EQ(count, UINT16_MAX);
}

// The long parameter has 254 + 3 = 257 bytes, so it keeps the "b" and loses "cd". The lost bytes
// must not start a parameter of their own, which is why "next" has to come second.
TEST(CommandLine, AParameterKeepsItsFirst255Bytes) {
    std::string long_one = std::string(254, 'a') + "bcd";
    EXPECT_EQ(split({long_one, "next"}),
              (std::vector<std::string>{long_one.substr(0, 255), "next"}));
}

TEST(Startup, FewerThanSevenParametersAreRefused) {
    // The first element spells out its type because the type of the whole list is deduced from it.
    // Six parameters are tried both in one piece and in six, since only their number counts.
    for (const std::vector<std::string>& pieces :
         {std::vector<std::string>{}, {"a b c d e f"}, {"a", "b", "c", "d", "e", "f"}, {" \t "}}) {
        fake::reset();
        give_inputs();
        EXPECT_EQ(fake::run_program(pieces), 2);
        EXPECT_EQ(fake::the_world().console, refusal_console);
        // A refused command line must not touch the file system at all.
        EXPECT_EQ(fake::the_world().calls[fake::call::open], 0);
        EXPECT_EQ(fake::the_world().calls[fake::call::create], 0);
    }
}

TEST(Startup, SevenParametersOpenTheFilesAndEndWithZero) {
    fake::reset();
    give_inputs();
    EXPECT_EQ(fake::run_program({"L.LST", "P/", "C.TXT", "O", "1", "100", "S.TXT"}), 0);
    EXPECT_EQ(fake::the_world().console, banner_console);
    EXPECT_EQ(fake::the_world().standard_error, "");
    EXPECT_EQ(fake::the_world().files.size(), 3u);  // with no match, nothing is created
}

TEST(Startup, TheConferenceListFileIsThePrefixTheTwoPartsAndDat) {
    struct name_case {
        std::string prefix, first, second, name;  // no name: refused as too long
    };
    // The ending and the two one-letter parts take 4 + 2 bytes, so a prefix of 249 gives exactly
    // 255 and still fits, while one of 250 would need 256.
    const name_case cases[] = {
        {"D:\\LISTS\\", "LST", "7", "D:\\LISTS\\LST7.DAT"},
        {"LISTS", "LST", "7", "LISTSLST7.DAT"},
        // A long name is used whole, up to the 255 bytes of a text, never cut.
        {std::string(73, 'p'), "ab", "cd", std::string(73, 'p') + "abcd.DAT"},
        {std::string(249, 'p'), "a", "b", std::string(249, 'p') + "ab.DAT"},
        {std::string(250, 'p'), "a", "b", ""},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.prefix.size());
        fake::reset();
        // Here the list has a line that matches the key 1, so the run gets as far as creating its
        // output.
        fake::the_world().files["L.LST"].bytes = "A,1,\r\n";
        fake::the_world().files[c.prefix + "C"].bytes = "0   a\r\n";
        fake::the_world().files[c.prefix + "S"].bytes = "1\r\n";
        int code = fake::run_program({"L.LST", c.prefix, "C", c.first, c.second, "1", "S"});
        if (c.name.empty()) {
            EXPECT_EQ(code, 1);
            // The message shows the 255 bytes that fitted, 250 of the prefix and "ab.DA", and the
            // dots stand for the rest.
            EXPECT_EQ(fake::the_world().standard_error, "briskel: cannot create \"" + c.prefix +
                                                            "ab.DA...\": the name is too long\n");
            EXPECT_EQ(fake::the_world().files.size(), 3u);
            continue;
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(fake::the_world().files[c.name].bytes, "a\r\n");
        EXPECT_EQ(fake::the_world().files.size(), 4u);
    }
}

// A file does exist under the first 255 bytes, so a name that was silently cut would open it and
// the run would go on. The count of opens shows that it was not even tried.
TEST(Startup, AParameterLongerThanAFileNameIsRefusedWhereANameIsMadeOfIt) {
    // Every parameter keeps its first 255 bytes; a name made from a longer one
    // would open another file.
    const std::string long_name(300, 'L');
    fake::reset();
    fake::the_world().files[long_name.substr(0, 255)].bytes = "A,1,\r\n";
    EXPECT_EQ(fake::run_program({long_name, "P/", "C", "O", "7", "1", "S"}), 1);
    EXPECT_EQ(fake::the_world().standard_error, "briskel: cannot open \"" +
                                                    long_name.substr(0, 255) +
                                                    "...\" for reading: the name is too long\n");
    EXPECT_EQ(fake::the_world().calls[fake::call::open], 0);
}

TEST(Startup, TheBannerComesEvenWhenAFileIsMissing) {
    struct missing_case {
        const char* file;
        const char* line;
    };
    const missing_case cases[] = {
        {"L.LST", "briskel: cannot open \"L.LST\" for reading: error 2\n"},
        {"P/C.TXT", "briskel: cannot open \"P/C.TXT\" for reading: error 2\n"},
        {"P/S.TXT", "briskel: cannot open \"P/S.TXT\" for reading: error 2\n"},
    };
    // One input is taken away at a time while the others stay, so the line on standard error must
    // name exactly that file.
    for (const missing_case& c : cases) {
        fake::reset();
        give_inputs();
        fake::the_world().files.erase(c.file);
        EXPECT_EQ(fake::run_program({"L.LST P/ C.TXT O 1 100 S.TXT"}), 1);
        EXPECT_EQ(fake::the_world().console, banner_console);
        EXPECT_EQ(fake::the_world().standard_error, c.line);
    }
}

// "D:\LISTS" and "AREAS.TXT" must give "D:\LISTSAREAS.TXT", and the list file must be opened as
// plain "L.LST". The fake holds only these names, so a separator put in between, or a prefix
// before the list file, would end in a failed open.
TEST(Startup, ThePrefixIsJoinedWithoutASeparatorAndNotToTheListFile) {
    fake::reset();
    fake::the_world().files["L.LST"].bytes = "";
    fake::the_world().files["D:\\LISTSAREAS.TXT"].bytes = "";
    fake::the_world().files["D:\\LISTSS.TXT"].bytes = "";
    EXPECT_EQ(fake::run_program({"L.LST D:\\LISTS AREAS.TXT O 1 100 S.TXT"}), 0);
    EXPECT_EQ(fake::the_world().standard_error, "");
}
