// What a create of a list would come to, told instead of done: the answer
// that briskel-explain gives of the list, from the same judgement that
// briskel's create makes. And why a file operation is refused.
#ifndef BRISKEL_TEXTFILE_CREATE_JUDGEMENT_H
#define BRISKEL_TEXTFILE_CREATE_JUDGEMENT_H

#include <stdint.h>

#include "platform/platform.h"

enum class failure_cause : uint8_t {
    system_error,        // the system refused; `reason` says why
    is_an_input,         // a create named a file this run reads
    is_standard_output,  // a create named the file standard output goes to
    name_too_long,       // longer than the system's names may be here
    never_written,       // a create named a block device or a socket
};

enum class create_verdict : uint8_t {
    written,          // a new list takes the name, or a device gets the lines
    left_as_it_is,    // the old list holds the very bytes already
    written_if_read,  // a FIFO: written if a program reads it then, else refused at once
    refused,
};
struct create_judgement {
    create_verdict verdict;
    failure_cause cause;                  // refused: why
    platform::error reason;               // refused by the system: its reason
    platform::replaced_because replaced;  // written over a file not compared: why
};

#endif
