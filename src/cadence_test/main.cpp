// vobrel-ffc-test: the FFC cadence test of the VOBREL camera. Takes no arguments.
#include "run_test.h"

int main() {
    return runtest();
}
