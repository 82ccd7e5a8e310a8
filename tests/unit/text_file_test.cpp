#include "textfile/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "test_support.h"

namespace {

// One object for input and one for output serve the whole file, so whatever one test leaves in
// them is still there when the next one opens them.
text_file file;
text_file output;

// Every file below is read with reads of these many bytes at most, so that each
// line end and limit falls on a boundary between two reads somewhere.
const size_t read_chunks[] = {1, 2, 3, 5, 127, 128, 129, 255, 256, 257, 100000};

struct reading_case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // what read line yields until the end-of-file test says yes
};

// Asks for the end before each read, as a caller must: an empty file then gives no line at all,
// where a read without the question would give an empty one.
std::vector<std::string> read_all(const std::string& bytes, size_t chunk) {
    fake::reset();
    fake::the_world().files["IN.TXT"].bytes = bytes;
    fake::the_world().read_chunk = chunk;
    open_for_reading(file, name_of("IN.TXT"));
    std::vector<std::string> lines;
    bounded_text line{};
    // The limit on lines keeps a reader that never reports its end from looping for ever; the
    // longest input below has 5000 lines.
    while (!at_end_of_file(file) && lines.size() < 100000) {
        read_line(file, line);
        lines.push_back(string_of(line));
    }
    // Past the end: more reads yield the empty text and the test stays yes.
    read_line(file, line);
    EXPECT_EQ(line.length, 0);
    EXPECT_TRUE(at_end_of_file(file));
    close(file);
    return lines;
}

// 255 is the most a text holds. The first string fills it exactly and the second runs over by 45
// bytes, which the reader has to skip up to the line end.
const std::string a255(255, 'a');
const std::string b300(300, 'b');

// CR ends a line and takes one LF along if it comes next; an LF anywhere else is an ordinary byte.
// So "a", CR, CR LF, "b" has an empty line in the middle, and a second LF after CR LF opens the
// next line. Ctrl-Z ends the data wherever it stands, even in the skipped part of a long line. In
// the LF-only case there is no CR, so the whole file is one line cut to 255 and "zz" never shows.
std::vector<reading_case> reading_cases() {
    return {
        {"empty file", "", {}},
        {"Ctrl-Z first",
         "\x1a"
         "abc\r\n",
         {}},
        {"one line with CR LF", "abc\r\n", {"abc"}},
        {"last line without line end", "abc\r\ndef", {"abc", "def"}},
        {"CR LF CR LF gives two empty lines", "\r\n\r\n", {"", ""}},
        {"CR then CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"CR LF then LF starts the next line", "a\r\n\nb\r\n", {"a", "\nb"}},
        {"lone CR ends a line", "a\rb\r", {"a", "b"}},
        {"LF alone ends no line", "a\nb\nc", {"a\nb\nc"}},
        {"LF CR endings keep the LF", "a\n\rb\n\r", {"a\n", "b\n"}},
        {"Ctrl-Z inside a line",
         "ab\x1a"
         "cd\r\nef\r\n",
         {"ab"}},
        {"Ctrl-Z after a line end",
         "ab\r\n\x1a"
         "cd\r\n",
         {"ab"}},
        {"Ctrl-Z between CR and LF", "ab\r\x1a\n", {"ab"}},
        {"NUL, TAB and high bytes are ordinary",
         std::string("a\0\t\xff\x80 \r\n", 7),
         {std::string("a\0\t\xff\x80 ", 6)}},
        {"a single blank after the last line end", "ab\r\n ", {"ab", " "}},
        {"255 characters, then the next line", a255 + "\r\nx\r\n", {a255, "x"}},
        {"256 characters are cut to 255", a255 + "c\r\nx\r\n", {a255, "x"}},
        {"300 characters are cut to 255", b300 + "\r\nx", {b300.substr(0, 255), "x"}},
        {"a long line skipped up to a lone CR", b300 + "\rx", {b300.substr(0, 255), "x"}},
        {"a long line that ends in Ctrl-Z",
         b300 + "\x1a"
                "x\r\n",
         {b300.substr(0, 255)}},
        {"a long line that ends the file", b300, {b300.substr(0, 255)}},
        {"a 255 line then CR LF LF", a255 + "\r\n\n", {a255, "\n"}},
        {"LF-only file read as one long line",
         std::string(100, 'x') + "\n" + std::string(200, 'y') + "\nzz\n",
         {(std::string(100, 'x') + "\n" + std::string(200, 'y')).substr(0, 255)}},
    };
}

}  // namespace

TEST(ReadLine, ByteRulesHoldWhateverTheReadSizes) {
    for (const reading_case& c : reading_cases()) {
        // The expected lines are the same for each chunk size, since only the places where reads
        // end move. With reads of one byte, CR and its LF always come in different reads.
        for (size_t chunk : read_chunks) {
            EXPECT_EQ(read_all(c.bytes, chunk), c.lines) << c.what << ", reads of " << chunk;
        }
    }
}

TEST(ReadLine, CrAtTheEndOfOneReadTakesTheLfThatStartsTheNext) {
    // 127 characters and CR fill the first 128-byte read; LF comes first in the next.
    std::string first(127, 'p');
    EXPECT_EQ(read_all(first + "\r\nq\r\n", 128), (std::vector<std::string>{first, "q"}));
    // Reads of 64 bring the same split at the end of the second read, as 127 + 1 = 2 * 64.
    EXPECT_EQ(read_all(first + "\r\nq\r\n", 64), (std::vector<std::string>{first, "q"}));
}

TEST(ReadLine, AFileLongerThanTheBufferReadsTheSameAsAShortOne) {
    std::string bytes;
    std::vector<std::string> lines;
    for (int i = 0; i < 5000; ++i) {
        // The number makes each line different, so a lost or repeated one shows. The filler grows
        // to 299 bytes, so some lines are over 255 and their ends are skipped, also across a
        // refill of the buffer.
        std::string line = std::to_string(i) + std::string(static_cast<size_t>(i % 300), 'k');
        bytes += line + "\r\n";
        lines.push_back(line.substr(0, 255));
    }
    // Makes sure the input really is long enough to fill the buffer more than twice.
    ASSERT_GT(bytes.size(), 2 * platform::file_buffer_size);
    // The fake would hand back the whole file at once, so here the reader's own buffer sets the
    // size of a read.
    EXPECT_EQ(read_all(bytes, 100000000), lines);
    EXPECT_EQ(read_all(bytes, 1000), lines);
}

TEST(Reopen, StartsAgainAtTheFirstLineAndStillStopsAtCtrlZ) {
    for (size_t chunk : read_chunks) {
        fake::reset();
        fake::the_world().read_chunk = chunk;
        fake::the_world().files["C.TXT"].bytes =
            "one\r\ntwo\x1a"
            "three\r\n";
        open_for_reading(file, name_of("C.TXT"));
        bounded_text line{};
        read_line(file, line);
        EXPECT_EQ(string_of(line), "one");
        // The second line may already be in the buffer at this point, and a reopen has to drop it.
        reopen(file);
        read_line(file, line);
        EXPECT_EQ(string_of(line), "one");
        read_line(file, line);
        EXPECT_EQ(string_of(line), "two");
        EXPECT_TRUE(at_end_of_file(file));
        // This time the file stands at its end mark, so the reopen must also clear the end that
        // was reached.
        reopen(file);
        EXPECT_FALSE(at_end_of_file(file));
        read_line(file, line);
        EXPECT_EQ(string_of(line), "one");
        close(file);
    }
}

TEST(FileNames, AreUsedWholeOrRefusedNeverCut) {
    const std::string longest(platform::max_name_length, 'N');
    fake::reset();
    fake::the_world().files[longest].bytes = "x";
    fake::the_world().files[longest.substr(0, 79)].bytes = "a shorter name's file";
    open_for_reading(file, name_of(longest));
    EXPECT_EQ(std::string(file.name), longest);
    close(file);

    struct refused_case {
        const char* what;
        file_name name;
    };
    std::vector<refused_case> cases = {{"a join that did not fit", {text_of(longest), false}}};
    if (platform::max_name_length < max_text_length)
        cases.push_back({"one byte over the system's limit", name_of(longest + "X")});
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        fake::the_world().files[longest].bytes = "x";
        EXPECT_EQ(fake::exit_code_of([&] { open_for_reading(file, c.name); }), 1);
        EXPECT_EQ(fake::exit_code_of([&] { create_for_writing(output, c.name, true); }), 1);
        EXPECT_EQ(fake::the_world().calls[fake::call::open], 0);
        EXPECT_EQ(fake::the_world().calls[fake::call::create], 0);
        EXPECT_NE(fake::the_world().standard_error.find("the name is too long"), std::string::npos);
        EXPECT_EQ(fake::the_world().files[longest].bytes, "x");
    }
}

TEST(WriteLine, WritesTheBytesUnchangedThenCrLf) {
    fake::reset();
    create_for_writing(output, name_of("OUT.DAT"), true);
    write_line(output, text_of("a\nb"));
    write_line(output, text_of(""));
    write_line(output, text_of(std::string("\0\xff", 2)));
    close(output);
    EXPECT_EQ(fake::the_world().files["OUT.DAT"].bytes, std::string("a\nb\r\n\r\n\0\xff\r\n", 11));
}

TEST(WriteLine, DiskFilesGetFullBuffersAndTheRestAtClose) {
    fake::reset();
    create_for_writing(output, name_of("OUT.DAT"), true);
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        std::string line(static_cast<size_t>(i % 256), static_cast<char>('a' + i % 26));
        write_line(output, text_of(line));
        expected += line.substr(0, 255) + "\r\n";
    }
    close(output);
    EXPECT_EQ(fake::the_world().files["OUT.DAT"].bytes, expected);
    const std::vector<size_t>& writes = fake::the_world().writes["OUT.DAT"];
    ASSERT_FALSE(writes.empty());
    for (size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i], platform::file_buffer_size);
    EXPECT_EQ(writes.back(), expected.size() % platform::file_buffer_size);
}

TEST(WriteLine, ACharacterDeviceGetsEveryLineAtOnce) {
    fake::reset();
    fake::the_world().files["PRN"].kind = platform::file_kind::character_device;
    create_for_writing(output, name_of("PRN"), true);
    write_line(output, text_of("one"));
    EXPECT_EQ(fake::the_world().files["PRN"].bytes, "one\r\n");
    write_line(output, text_of("two"));
    EXPECT_EQ(fake::the_world().files["PRN"].bytes, "one\r\ntwo\r\n");
    close(output);
}

TEST(CreateForWriting, LeavesTheOldFileUntilCloseReplacesItWhole) {
    fake::reset();
    fake::the_world().files["OUT.DAT"].bytes = "old content\r\n";
    create_for_writing(output, name_of("OUT.DAT"), true);
    write_line(output, text_of(std::string(3 * platform::file_buffer_size, 'n')));
    EXPECT_EQ(fake::the_world().files["OUT.DAT"].bytes, "old content\r\n");
    EXPECT_TRUE(end_pass(output));
    close(output);
    EXPECT_EQ(fake::the_world().files["OUT.DAT"].bytes, std::string(255, 'n') + "\r\n");
    EXPECT_EQ(fake::the_world().files.count(fake::new_file_name), 0u);

    // Nothing written at all still replaces the old list, with an empty one.
    create_for_writing(output, name_of("OUT.DAT"), true);
    EXPECT_TRUE(end_pass(output));
    close(output);
    EXPECT_EQ(fake::the_world().files["OUT.DAT"].bytes, "");
}

// Writes `list`'s lines as a writer does: again from the first line for as
// long as end_pass asks. How many passes that took.
int write_passes(const std::string& list) {
    int passes = 0;
    do {
        ++passes;
        for (size_t at = 0; at < list.size() && !pass_to_make_again(output);) {
            size_t end = list.find("\r\n", at);
            write_line(output, text_of(list.substr(at, end - at)));
            at = end + 2;
        }
    } while (!end_pass(output));
    return passes;
}

TEST(CreateForWriting, AnEqualListIsLeftAloneAndAnyDifferenceReplacesItWhole) {
    // Lines over two and a half buffers, so that equal blocks come before a
    // late difference, whose new file then gets every byte from the writer.
    std::string list;
    for (int i = 0; list.size() < 5 * platform::file_buffer_size / 2; ++i)
        list += "line " + std::to_string(i) + "\r\n";
    std::string last_byte_changed = list;
    last_byte_changed.back() = 'x';
    std::string first_byte_changed = list;
    first_byte_changed.front() = 'L';
    struct old_list_case {
        std::string old_list;
        std::string written_in_place;  // by another program, while the run compares
        bool left_alone;
        int passes;  // a difference after equal bytes: the pass is made again
    };
    const old_list_case cases[] = {
        {list, "", true, 1},
        {last_byte_changed, "", false, 2},
        {first_byte_changed, "", false, 1},
        {list + "x", "", false, 2},
        {list.substr(0, list.size() - 1), "", false, 2},
        {list.substr(0, platform::file_buffer_size), "", false, 2},
        {"", "", false, 1},
        // Equal when read, then written in place: never left alone as the run's.
        {list, first_byte_changed, false, 2},
        {list, list.substr(0, list.size() - 1) + "x", false, 2},
        // The longer old list's bytes changed in place after the first read:
        // none of them reaches the new list.
        {list + "x", first_byte_changed + "x", false, 2},
    };
    for (const old_list_case& c : cases) {
        fake::reset();
        fake::the_world().files["OUT.DAT"].bytes = c.old_list;
        fake::the_world().old_list_written_in_place = c.written_in_place;
        create_for_writing(output, name_of("OUT.DAT"), true);
        EXPECT_EQ(write_passes(list), c.passes) << c.old_list.size();
        close(output);
        if (c.left_alone)
            EXPECT_EQ(fake::the_world().files["OUT.DAT"].bytes, c.old_list);
        else
            EXPECT_EQ(fake::the_world().files["OUT.DAT"].bytes, list) << c.old_list.size();
        EXPECT_EQ(fake::the_world().files.count(fake::new_file_name), 0u);
        // Left alone: nothing created, written or put in place.
        int expected_calls = c.left_alone ? 0 : 1;
        EXPECT_EQ(fake::the_world().calls[fake::call::create_new], expected_calls);
        EXPECT_EQ(fake::the_world().calls[fake::call::replace], expected_calls);
        EXPECT_EQ(fake::the_world().calls[fake::call::write] > 0, !c.left_alone);
    }

    // Nothing made and nothing there before: an empty old list stays.
    fake::reset();
    fake::the_world().files["OUT.DAT"].bytes = "";
    create_for_writing(output, name_of("OUT.DAT"), true);
    EXPECT_TRUE(end_pass(output));
    close(output);
    EXPECT_EQ(fake::the_world().calls[fake::call::create_new], 0);

    // A writer that cannot make its pass again (a conference file that is a
    // pipe) never compares: the list is written once, from the first byte.
    fake::reset();
    fake::the_world().files["OUT.DAT"].bytes = list;
    create_for_writing(output, name_of("OUT.DAT"), false);
    EXPECT_EQ(write_passes(list), 1);
    close(output);
    EXPECT_EQ(fake::the_world().files["OUT.DAT"].bytes, list);
    EXPECT_EQ(fake::the_world().calls[fake::call::create_new], 1);
    EXPECT_EQ(fake::the_world().calls[fake::call::replace], 1);
}

TEST(JudgeCreate, TellsWhatACreateWouldComeToAndTouchesNothing) {
    constexpr platform::error denied = 13;
    struct judged_case {
        const char* what;
        const char* old_list;  // null: none
        platform::file_kind kind;
        bool new_file_impossible;
        create_verdict verdict;
        platform::error reason;
    };
    const judged_case cases[] = {
        {"no old list", nullptr, platform::file_kind::disk_file, false, create_verdict::written, 0},
        {"an equal list", "Lobby\r\n@!@\r\n", platform::file_kind::disk_file, false,
         create_verdict::left_as_it_is, 0},
        {"a list that differs", "Lobby\r\n", platform::file_kind::disk_file, false,
         create_verdict::written, 0},
        {"a longer list", "Lobby\r\n@!@\r\nx", platform::file_kind::disk_file, false,
         create_verdict::written, 0},
        {"an equal list needs no new file", "Lobby\r\n@!@\r\n", platform::file_kind::disk_file,
         true, create_verdict::left_as_it_is, 0},
        {"one that differs does", "Lobby\r\nChess\r\n", platform::file_kind::disk_file, true,
         create_verdict::refused, denied},
        {"so does none", nullptr, platform::file_kind::disk_file, true, create_verdict::refused,
         denied},
        {"a device", "", platform::file_kind::character_device, false, create_verdict::written, 0},
        {"a pipe", "", platform::file_kind::other, false, create_verdict::written_if_read, 0},
    };
    for (const judged_case& c : cases) {
        fake::reset();
        if (c.old_list != nullptr) {
            fake::the_world().files["OUT.DAT"].bytes = c.old_list;
            fake::the_world().files["OUT.DAT"].kind = c.kind;
        }
        if (c.new_file_impossible) fake::fail(fake::call::create_new, 1, denied);
        const auto before = fake::the_world().files;
        // With an old list to compare, a refusal waits for the first difference.
        create_judgement judged = judge_create(output, name_of("OUT.DAT"), true);
        if (judged.verdict != create_verdict::refused) {
            write_line(output, text_of("Lobby"));
            write_line(output, text_of("@!@"));
            judged = finish_judging(output);
        }
        EXPECT_EQ(static_cast<int>(judged.verdict), static_cast<int>(c.verdict)) << c.what;
        EXPECT_EQ(judged.reason, c.reason) << c.what;
        EXPECT_EQ(fake::the_world().files, before) << c.what;
        EXPECT_EQ(fake::the_world().calls[fake::call::write], 0) << c.what;
        EXPECT_EQ(fake::the_world().calls[fake::call::replace], 0) << c.what;
    }

    // An equal list that another program writes in place while it is judged
    // would be replaced, as briskel replaces it.
    fake::reset();
    fake::the_world().files["OUT.DAT"].bytes = "Lobby\r\n@!@\r\n";
    fake::the_world().old_list_written_in_place = "Lobby\r\n@!!\r\n";
    ASSERT_EQ(static_cast<int>(judge_create(output, name_of("OUT.DAT"), true).verdict),
              static_cast<int>(create_verdict::left_as_it_is));
    write_line(output, text_of("Lobby"));
    write_line(output, text_of("@!@"));
    EXPECT_EQ(static_cast<int>(finish_judging(output).verdict),
              static_cast<int>(create_verdict::written));

    // An input is refused at once, as briskel's create refuses it.
    fake::reset();
    fake::the_world().files["IN.DAT"].bytes = "x\r\n";
    open_for_reading(file, name_of("IN.DAT"));
    create_judgement judged = judge_create(output, name_of("IN.DAT"), true);
    EXPECT_EQ(static_cast<int>(judged.verdict), static_cast<int>(create_verdict::refused));
    EXPECT_EQ(static_cast<int>(judged.cause), static_cast<int>(failure_cause::is_an_input));
}

// A disk file gets the line only when the console is written out, a device gets it immediately.
// For the device the later write-out must then add nothing, or the line would appear twice.
TEST(Console, IsWrittenOutAtTheEndUnlessItIsACharacterDevice) {
    fake::reset();
    open_console();
    write_line(console(), text_of("x"));
    EXPECT_EQ(fake::the_world().console, "");
    write_out_console();
    EXPECT_EQ(fake::the_world().console, "x\r\n");

    fake::reset();
    fake::the_world().console_kind = platform::file_kind::character_device;
    open_console();
    write_line(console(), text_of("x"));
    EXPECT_EQ(fake::the_world().console, "x\r\n");
    write_out_console();
    EXPECT_EQ(fake::the_world().console, "x\r\n");
}
