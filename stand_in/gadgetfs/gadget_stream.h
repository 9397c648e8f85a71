// The gadget camera's stream worker: the camera's headers and payloads on
// 0x81, each piece as its bus plan says.
#pragma once

#include <mutex>

#include "gadget_files.h" // the run's state, and the endpoint calls the worker makes

// Runs until the run ends.
void gadget_stream_loop(gadget_camera_run *run);
// After a command that changed the type the camera streams: takes back a
// header the controller holds, to be written again as the camera is now,
// before the command's reply goes out. Called with the lock held.
void gadget_stream_recall(gadget_camera_run *run, std::unique_lock<std::mutex> *hold);
