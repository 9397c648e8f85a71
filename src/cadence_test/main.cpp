// vobrel-ffc-test: the FFC cadence test of the VOBREL camera. Takes no arguments.
#include "driver.h"
#include "platform.h"

int main() {
    // Before the banner: a log to a file or pipe keeps every line printed.
    linebufferoutput();
    return runtest();
}
