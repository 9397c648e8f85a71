// Standard output line by line, whatever it is connected to.
#include "platform.h"

#include <cstdio>

void linebufferoutput() {
#ifdef _WIN32
    // The Windows C runtime takes _IOLBF as full buffering; unbuffered, each
    // printf is one write, and the program prints few lines.
    (void)setvbuf(stdout, nullptr, _IONBF, 0);
#else
    // A file or a pipe is otherwise fully buffered, and an interrupt would
    // lose everything not yet written.
    (void)setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
#endif
}
