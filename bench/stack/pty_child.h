// A command run on a terminal of its own, as on a user's console: its
// standard output is then line-buffered, so each line arrives as it is printed.
#pragma once

#include <sys/types.h>

// Starts argv[0] with its standard output and error on a new pseudo-terminal
// and standard input from /dev/null. Gives back the terminal's master side
// (readable until the command and its children have closed it) and sets *pid;
// -1 on failure.
int startonpty(char *const argv[], pid_t *pid);
