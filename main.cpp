// briskel: writes the conference list file of one key.
#include "platform/platform.h"
#include "run/run.h"
#include "run/startup.h"

namespace {
run_state state;
}

int main(int argc, char** argv) {
    platform::start(argc, argv);
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    for (int i = 0; platform::command_line_piece(i, &bytes, &length); ++i)
        split_into_parameters(state.parameters, bytes, length);
    platform::exit_process(run(state));
}
