// Not facts of the system but of its users' words: how a user of each system
// calls briskel-explain and reads the manual, for the usage texts (macros, so
// that they join the texts' literals).
#ifndef BRISKEL_RUN_USER_WORDS_H
#define BRISKEL_RUN_USER_WORDS_H

#if defined(BRISKEL_PLATFORM_DOS)
#define BRISKEL_EXPLAIN_NAME "BRKEXPLN"
#define BRISKEL_MANUAL "BRISKEL.TXT"
#elif defined(_WIN32)
#define BRISKEL_EXPLAIN_NAME "briskel-explain.exe"
#define BRISKEL_MANUAL "briskel.txt"
#else
#define BRISKEL_EXPLAIN_NAME "briskel-explain"
#define BRISKEL_MANUAL "man briskel"
#endif

#endif
