// briskel-explain: tells what briskel would do with a command line, and why.
#include "platform/platform.h"
#include "run/explain.h"

int main(int argc, char** argv) {
    platform::start(argc, argv);
    platform::exit_process(explain_process());
}
