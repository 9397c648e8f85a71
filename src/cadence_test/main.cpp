// vobrel-ffc-test: the FFC cadence test of the VOBREL camera. Takes no arguments.
#include "driver.h"

int main() {
    return runtest();
}
