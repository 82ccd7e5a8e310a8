/*
 * Checks the bounded text helpers at their length limits and compares find_text with
 * std::string::find over many generated buffers. Both searches signal "not found" by returning the
 * length, which the expectations rely on.
 */
#include "textfile/bounded_text.h"
#include "textfile/find_text.h"

#include <gtest/gtest.h>

#include "test_support.h"

TEST(BoundedText, AppendKeepsAtMost255Bytes) {
    // 250 bytes plus 7 would make 257, so the last two, "gh", are dropped.
    bounded_text t = text_of(std::string(250, 'a'));
    text_append(t, "bcdefgh");
    EXPECT_EQ(t.length, 255);
    EXPECT_EQ(string_of(t), std::string(250, 'a') + "bcdef");
    text_append(t, "x");
    EXPECT_EQ(t.length, 255);
    EXPECT_EQ(text_of(std::string(300, 'z')).length, 255);
}

TEST(BoundedText, FindGivesTheIndexOfTheFirstOccurrenceOrTheLength) {
    EXPECT_EQ(text_find(text_of("AAA,1,2"), ','), 3u);
    EXPECT_EQ(text_find(text_of(",x"), ','), 0u);
    EXPECT_EQ(text_find(text_of("AAA"), ','), 3u);
    EXPECT_EQ(text_find(text_of(""), ','), 0u);
}

TEST(BoundedText, EqualsAtNeedsEveryByteToExist) {
    EXPECT_TRUE(text_equals_at(text_of("1234NOT USED"), 4, "NOT USED", 8));
    EXPECT_FALSE(text_equals_at(text_of("1234NOT USE"), 4, "NOT USED", 8));
    // The extra digit shifts the words to index 5, so the comparison at index 4 starts on '5'.
    EXPECT_FALSE(text_equals_at(text_of("12345NOT USED"), 4, "NOT USED", 8));
    EXPECT_TRUE(text_equals_at(text_of("x"), 0, "x", 1));
    EXPECT_FALSE(text_equals_at(text_of(""), 0, "x", 1));
}

TEST(FindText, FindsTheFirstWholePatternAtEveryOffset) {
    // Offsets and lengths on both sides of the 16-byte blocks it compares at
    // once and of the 64-byte groups it tests together.
    const std::string patterns[] = {",", ",7,", ",100,", ",ABCD,", "aa"};
    for (const std::string& pattern : patterns) {
        // Its first, second and last bytes, but not the whole pattern.
        std::string near_miss = pattern;
        // ",100," becomes ",1X0,". Patterns of three bytes or fewer stay whole, so for them the
        // earlier copy can be the first match.
        if (near_miss.size() > 3) near_miss[2] = 'X';
        for (size_t length = 0; length <= 150; ++length) {
            for (size_t at = 0; at <= length; ++at) {
                // The filler is 'b', which occurs in none of the patterns.
                std::string bytes(length, 'a' + 1);
                // Near misses before, then the pattern, cut where the buffer ends.
                if (at > 1) bytes.replace(0, 1, pattern.substr(0, 1));
                if (at > near_miss.size() + 1) bytes.replace(at / 2, near_miss.size(), near_miss);
                // When at equals length this appends the pattern and the resize removes it all
                // again, which covers the buffer without a final match.
                bytes.replace(at, pattern.size(), pattern);
                bytes.resize(length);
                const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
                size_t expected = bytes.find(pattern);
                if (expected == std::string::npos) expected = length;
                EXPECT_EQ(
                    find_text(data, length, reinterpret_cast<const unsigned char*>(pattern.data()),
                              pattern.size()),
                    expected)
                    << pattern << " in " << bytes;
            }
        }
    }
}
