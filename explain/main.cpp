// briskel-explain: tells what briskel would do with a command line, and why.
#include "explain/explain.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::start(argc, argv);
    platform::exit_process(explain_process());
}
