// briskel: writes the conference list file of one key.
#include "platform/platform.h"
#include "run/run.h"

int main(int argc, char** argv) {
    platform::start(argc, argv);
    platform::exit_process(run_process());
}
