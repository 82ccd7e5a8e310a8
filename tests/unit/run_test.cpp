// What ends a run: a failed file operation or a user interrupt, seen from the
// outside: the exit code, the console, standard error and the files left.
#include "run/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "test_support.h"

namespace {

// One argv piece that the program itself splits at the blanks into its seven parameters. The
// prefix "./", the parts "O" and "7" and the ending ".DAT" make the output name "./O7.DAT".
const std::vector<std::string> command_line = {"L.LST ./ C.TXT O 7 100 S.TXT"};

// The smallest inputs that lead to an output: the list's one line has the key 100 as its second
// field, and the run then writes the single line "a". The reset also drops failures and files set
// up earlier, so a test must arrange its own after this call.
void give_inputs() {
    fake::reset();
    fake::the_world().files["L.LST"].bytes = "A,100,\r\n";
    fake::the_world().files["./C.TXT"].bytes = "0   a\r\n";
    fake::the_world().files["./S.TXT"].bytes = "1\r\n";
}

}  // namespace

// Calls are counted per kind from the start of a run, with the ones that succeed included. Three
// opens happen at start-up, so open 4 is the reopen of the conference file. A reopen closes the
// file first, which makes it close 2, after the selection file's close; either step is told as a
// failed reopen.
TEST(Failure, EveryOperationEndsTheRunWithOneLineAndExitCode1) {
    struct failure_case {
        fake::call call;
        int number;
        const char* line;
    };
    // In the order the run makes them: the console examined, the list, conference
    // and selection files opened, the selection string read and its file closed,
    // the list read, the output created, the conference file reopened and read,
    // the output written and closed.
    const failure_case cases[] = {
        {fake::call::examine, 1, "briskel: cannot examine standard output: error 5\n"},
        {fake::call::open, 1, "briskel: cannot open \"L.LST\" for reading: error 5\n"},
        {fake::call::open, 2, "briskel: cannot open \"./C.TXT\" for reading: error 5\n"},
        {fake::call::read, 1, "briskel: cannot read \"./S.TXT\": error 5\n"},
        {fake::call::close, 1, "briskel: cannot close \"./S.TXT\": error 5\n"},
        {fake::call::read, 2, "briskel: cannot read \"L.LST\": error 5\n"},
        {fake::call::create, 1, "briskel: cannot create \"./O7.DAT\": error 5\n"},
        {fake::call::examine, 2, "briskel: cannot create \"./O7.DAT\": error 5\n"},
        {fake::call::close, 2, "briskel: cannot reopen \"./C.TXT\": error 5\n"},
        {fake::call::open, 4, "briskel: cannot reopen \"./C.TXT\": error 5\n"},
        {fake::call::read, 4, "briskel: cannot read \"./C.TXT\": error 5\n"},
        {fake::call::write, 1, "briskel: cannot write \"./O7.DAT\": error 5\n"},
        {fake::call::close, 3, "briskel: cannot close \"./O7.DAT\": error 5\n"},
        {fake::call::replace, 1, "briskel: cannot replace \"./O7.DAT\": error 5\n"},
    };
    for (const failure_case& c : cases) {
        give_inputs();
        fake::the_world().files["./O7.DAT"].bytes = "old list\r\n";
        fake::fail(c.call, c.number, 5);
        EXPECT_EQ(fake::run_program(command_line), 1) << c.line;
        EXPECT_EQ(fake::the_world().standard_error, c.line);
        // The first examine is of standard output itself, so the console text is checked only in
        // the other cases. There the banner must still come out although the run failed.
        if (c.call != fake::call::examine || c.number != 1) {
            EXPECT_EQ(fake::the_world().console, banner_console) << c.line;
        }
        // The list that stood before stays as it was, and the new one is gone.
        EXPECT_EQ(fake::the_world().files["./O7.DAT"].bytes, "old list\r\n") << c.line;
        // Looked up with count, because indexing the map would add the very entry that must be
        // absent.
        EXPECT_EQ(fake::the_world().files.count(fake::new_file_name), 0u) << c.line;
    }
}

// Two failures in one run: the output's write fails, and then so does removing the new file. The
// lines come in that order and the exit code stays 1. What cannot be removed is left with no
// bytes, so half a list is not mistaken for a whole one.
TEST(Failure, AListThatCannotBeRemovedIsEmptiedAndTheRemovalIsTold) {
    give_inputs();
    fake::fail(fake::call::write, 1, 28);
    fake::fail(fake::call::remove, 1, 13);
    EXPECT_EQ(fake::run_program(command_line), 1);
    EXPECT_EQ(fake::the_world().standard_error,
              "briskel: cannot write \"./O7.DAT\": error 28\n"
              "briskel: cannot remove \"" +
                  fake::new_file_name + "\": error 13\n");
    EXPECT_EQ(fake::the_world().files[fake::new_file_name].bytes, "");
    // There was no old list here, so the final name must not have come into being.
    EXPECT_EQ(fake::the_world().files.count("./O7.DAT"), 0u);
}

TEST(Failure, OnceTheOldListIsGoneTheNewOneIsPutInPlaceOrNamed) {
    // A rename that fails after the old list was removed is made again; if it
    // fails again, the line says where the whole list is.
    for (int failures : {1, 2}) {
        give_inputs();
        fake::the_world().files["./O7.DAT"].bytes = "old list\r\n";
        fake::the_world().replace_removes_old_list_first = true;
        // The failures add up: with two of them, both the first rename and its repeat fail with
        // error 5.
        for (int n = 1; n <= failures; ++n) fake::fail(fake::call::replace, n, 5);
        EXPECT_EQ(fake::run_program(command_line), 1);
        std::string told = "briskel: cannot replace \"./O7.DAT\": error 5\n";
        if (failures == 2)
            told += "briskel: the whole list is in \"" + fake::new_file_name + "\"\n";
        EXPECT_EQ(fake::the_world().standard_error, told);
        // The conditional makes a new string, and binding it to a const reference keeps it alive
        // to the end of the loop body.
        const std::string& holder = failures == 1 ? "./O7.DAT" : fake::new_file_name;
        // Stops the test before the next line indexes the map, which would otherwise add an empty
        // file under the missing name.
        ASSERT_EQ(fake::the_world().files.count(holder), 1u) << failures;
        EXPECT_EQ(fake::the_world().files[holder].bytes, "a\r\n") << failures;
        EXPECT_EQ(fake::the_world().files.count(failures == 1 ? fake::new_file_name : "./O7.DAT"),
                  0u);
    }
}

// The run ends before any output is created, so its first write is the one that sends out the
// console. That second failure adds its own line below the first and does not take its place.
TEST(Failure, TheFirstFailureIsToldEvenWhenTheConsoleFailsToo) {
    give_inputs();
    fake::the_world().files.erase("./C.TXT");
    fake::fail(fake::call::write, 1, 32);
    EXPECT_EQ(fake::run_program(command_line), 1);
    EXPECT_EQ(fake::the_world().standard_error,
              "briskel: cannot open \"./C.TXT\" for reading: error 2\n"
              "briskel: cannot write standard output: error 32\n");
}

// The conference file is opened at start-up, ahead of the create, so the old list must keep its
// bytes.
TEST(Failure, ADirectoryAsAnInputFailsItsOpenBeforeAnythingIsCreated) {
    give_inputs();
    fake::the_world().files["./C.TXT"] = fake::file{"", platform::file_kind::other, true};
    fake::the_world().files["./O7.DAT"].bytes = "GOOD\r\n";
    EXPECT_EQ(fake::run_program(command_line), 1);
    EXPECT_EQ(fake::the_world().standard_error,
              "briskel: cannot open \"./C.TXT\" for reading: error 21\n");
    EXPECT_EQ(fake::the_world().files["./O7.DAT"].bytes, "GOOD\r\n");
}

// The fake is told that standard output is the same file as the list. Writing both there would mix
// them, so the run refuses with a reason of its own in place of an error number.
TEST(Failure, AnOutputThatStandardOutputGoesToIsRefused) {
    give_inputs();
    fake::the_world().files["./O7.DAT"].bytes = "GOOD\r\n";
    fake::the_world().console_file = "./O7.DAT";
    EXPECT_EQ(fake::run_program(command_line), 1);
    EXPECT_EQ(fake::the_world().standard_error,
              "briskel: cannot create \"./O7.DAT\": standard output goes to it\n");
    EXPECT_EQ(fake::the_world().files["./O7.DAT"].bytes, "GOOD\r\n");
}

// The list is complete and in place before the console is written, so it stays although the exit
// code is 1. A single line on standard error shows that ending the run did not try the console a
// second time.
TEST(Failure, AFailingConsoleIsNamedAndNotWrittenAgain) {
    give_inputs();
    fake::fail(fake::call::write, 2, 28);  // the output's write goes first
    EXPECT_EQ(fake::run_program(command_line), 1);
    EXPECT_EQ(fake::the_world().standard_error,
              "briskel: cannot write standard output: error 28\n");
    EXPECT_EQ(fake::the_world().console, "");
    EXPECT_EQ(fake::the_world().files["./O7.DAT"].bytes, "a\r\n");
}

// A device gets each line at once, so write 1 is the long line's 31 characters and write 2, the
// failing one, is the line "b". What is already out cannot be taken back, and the device's entry
// must survive the clean-up that removes an unfinished disk file.
TEST(Failure, ACharacterDeviceOutputIsNotRemoved) {
    give_inputs();
    fake::the_world().files["./C.TXT"].bytes = std::string(40000, 'x') + "\r\n0   b\r\n";
    fake::the_world().files["./S.TXT"].bytes = "11\r\n";
    fake::the_world().files["./O7.DAT"].kind = platform::file_kind::character_device;
    fake::fail(fake::call::write, 2, 5);
    EXPECT_EQ(fake::run_program(command_line), 1);
    EXPECT_EQ(fake::the_world().files.count("./O7.DAT"), 1u);
    EXPECT_EQ(fake::the_world().files["./O7.DAT"].bytes, std::string(31, 'x') + "\r\n");
}

// The console is a disk file after a reset, so the banner is still in the buffer when the
// interrupt comes. Seeing it in the fake shows that the interrupt writes the buffer out before it
// ends the process.
TEST(UserInterrupt, WritesOutTheConsoleAndEndsWith255) {
    fake::reset();
    open_console();
    write_line(console(), text_of("banner"));
    EXPECT_EQ(fake::exit_code_of([] { end_on_user_interrupt(); }), 255);
    EXPECT_EQ(fake::the_world().console, "banner\r\n");
    EXPECT_EQ(fake::the_world().standard_error, "");
}
