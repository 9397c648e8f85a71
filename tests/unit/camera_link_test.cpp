/*
 * Runs the program once against a freshly reset fake, expects it still running, and prints its
 * output and wire traffic.
 */
#include "fake_camera.h"

#include <gtest/gtest.h>

TEST(Smoke, NoStream)
{
    fake::reset();
    EXPECT_EQ(fake::run(), fake::STILL_RUNNING);
    printf("%s---\n%s", fake::out().c_str(), fake::wire(true, true).c_str());
}
