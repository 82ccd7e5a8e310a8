// What the tests share besides the fake platform: texts to and from strings, and
// the console bytes a user sees.
#ifndef BRISKEL_TESTS_TEST_SUPPORT_H
#define BRISKEL_TESTS_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "run/run.h"
#include "textfile/bounded_text.h"

const std::string banner_console = "\r\n MORVAX`S BRISKEL WORKING...\r\n";
const std::string refusal_console =
    "STOP PLAYING AROUND WITH THINGS YOU DON`T UNDERSTAND, LAMER!\r\n";

inline bounded_text text_of(const std::string& s) {
    bounded_text t{};
    text_append(t, reinterpret_cast<const unsigned char*>(s.data()), s.size());
    return t;
}

inline file_name name_of(const std::string& s) { return file_name{text_of(s), true}; }

inline std::string string_of(const bounded_text& t) {
    return std::string(reinterpret_cast<const char*>(t.bytes), t.length);
}

// The parameters that were given, in command-line order, at most seven.
inline std::vector<std::string> parameters_of(const parameter_list& p) {
    std::vector<std::string> all = {
        string_of(p.list_file_name.text),          string_of(p.path_prefix.text),
        string_of(p.conference_file_name.text),    string_of(p.output_name_first_part.text),
        string_of(p.output_name_second_part.text), string_of(p.key.text),
        string_of(p.selection_file_name.text)};
    all.resize(p.count < all.size() ? p.count : all.size());
    return all;
}

#endif
