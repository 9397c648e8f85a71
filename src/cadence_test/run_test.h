// One FFC cadence test from banner to exit status.
#pragma once

// 0 after the PASS line, 1 after an open or start-up failure.
int runtest();
