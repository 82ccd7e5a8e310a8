/*
 * Converts between std::string and bounded_text for the tests; a string over 255 bytes comes out
 * cut to its first 255.
 */
#ifndef BRISKEL_TESTS_TEST_SUPPORT_H
#define BRISKEL_TESTS_TEST_SUPPORT_H

#include <string>

#include "textfile/bounded_text.h"

inline bounded_text text_of(const std::string& s) {
    bounded_text t{};
    text_append(t, reinterpret_cast<const unsigned char*>(s.data()), s.size());
    return t;
}

inline std::string string_of(const bounded_text& t) {
    return std::string(reinterpret_cast<const char*>(t.bytes), t.length);
}

#endif
