// Micro-benchmarks of the core's per-line work: read line, the key field and
// the numeric value, on in-memory files.
#include <benchmark/benchmark.h>

#include <string>

#include "fake_platform.h"
#include "run/conference_filter.h"
#include "run/list_scan.h"
#include "run/number.h"
#include "test_support.h"
#include "textfile/text_file.h"

namespace {

text_file file;

void read_line_of_70_bytes(benchmark::State& state) {
    std::string line = "104233,50,Karin Lindqvist,Aarhus,+45 861 123456,2026-11-03,417,ANSI";
    std::string bytes;
    while (bytes.size() < 16 * 1024 * 1024) bytes += line + "\r\n";
    // Each iteration opens the file anew and reads it from start to end, so the time shown is for
    // one pass over at least 16 MiB, not for one line. The bytes are built before the loop and
    // stay out of the measure.
    fake::reset();
    fake::the_world().files["F"].bytes = bytes;
    file_name name = name_of("F");
    bounded_text out{};
    for (auto _ : state) {
        open_for_reading(file, name);
        while (!at_end_of_file(file)) read_line(file, out);
        close(file);
        benchmark::DoNotOptimize(out);
    }
    // The size counts the CR LF of each line too, so the rate is in bytes of the file, not of
    // text.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(read_line_of_70_bytes)->Unit(benchmark::kMillisecond);

void key_field(benchmark::State& state) {
    bounded_text line =
        text_of("104233,50,Karin Lindqvist,Aarhus,+45 861 123456,2026-11-03,417,ANSI");
    for (auto _ : state) benchmark::DoNotOptimize(key_field_of(line));
}
BENCHMARK(key_field);

// The text becomes a bounded_text before the loop, so the time is that of numeric_value alone. The
// captures below give it a decimal, a signed hexadecimal and digits with letters after them.
void numeric_value_of(benchmark::State& state, const char* text) {
    bounded_text t = text_of(text);
    for (auto _ : state) benchmark::DoNotOptimize(numeric_value(t));
}
BENCHMARK_CAPTURE(numeric_value_of, decimal, "255");
BENCHMARK_CAPTURE(numeric_value_of, hexadecimal, "-$7FFF");
BENCHMARK_CAPTURE(numeric_value_of, not_a_number, "12abc");

}  // namespace

BENCHMARK_MAIN();
