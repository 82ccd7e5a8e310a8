// briskel-explain: what briskel would do with a command line, why each
// conference is in the list or not, and what in the files looks wrong. It
// writes no file; its verdicts come from the rules that write briskel's lists.
#ifndef BRISKEL_EXPLAIN_EXPLAIN_H
#define BRISKEL_EXPLAIN_EXPLAIN_H

constexpr int exit_warned = 3;

// The whole run of briskel-explain; returns its exit code: 0, 3 when it gave a
// warning, 1 when a file could not be read, 2 with too few parameters.
int explain_process();

#endif
