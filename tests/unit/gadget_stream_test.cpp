// The gadget camera's stream worker on a socket in place of the stream
// endpoint's file: each write the worker makes to the controller arrives as
// one message, a zero-length packet as an empty one. What it sends for each
// frame's bus plan, and what the camera counts of it.
#include "gadget_stream.h"
#include "vobrel_wire.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class GadgetStream : public testing::Test {
  protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN); // the worker's last write may meet the closed socket
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
        run.ep_stream = fds[0];
        host = fds[1];
        run.log.file = open_memstream(&log_text, &log_size);
        run.dev.config = VOBREL_CONFIG;
        camera_init(&run.cam, camera_faults{}, 0);
        uint8_t start[VOBREL_CMD_LEN_ARG]; // the word alone is sent
        vobrel_put_command(start, VOBREL_CMD_START, 0);
        ASSERT_EQ(camera_command(&run.cam, start, VOBREL_CMD_LEN_WORD, tool_now_us()), 0);
    }

    void TearDown() override {
        free(log_text);
    }

    // Runs the worker until frame `last`'s payload has come, then ends the
    // run. Returns each message: its size, and a header's frame id.
    std::string transfers(uint32_t last) {
        run.workers[GADGET_WORKER_STREAM] = std::thread(gadget_stream_loop, &run);
        std::vector<uint8_t> message(VOBREL_PAYLOAD_READ);
        std::string text;
        uint32_t frame = 0;
        bool payload = false;
        while (!(frame == last && payload)) {
            ssize_t n = recv(host, message.data(), message.size(), 0);
            if (n < 0)
                break;
            text += text.empty() ? "" : ", ";
            text += std::to_string(n);
            if (n == VOBREL_HEADER_SIZE) {
                frame = vobrel_get_u32(message.data() + VOBREL_ID_OFFSET);
                text += " #" + std::to_string(frame);
            }
            payload = n > VOBREL_HEADER_SIZE;
        }
        run.stop = true;
        run.wake.notify_all();
        close(host);
        run.workers[GADGET_WORKER_STREAM].join();
        close(run.ep_stream);
        return text;
    }

    // The camera's log, its end line included.
    std::string log() {
        camera_end(&run.cam);
        gadget_flush_log(&run);
        (void)fflush(run.log.file);
        std::string text(log_text, log_size);
        (void)fclose(run.log.file);
        run.log.file = nullptr;
        return text;
    }

    gadget_camera_run run;
    int host = -1;
    char *log_text = nullptr;
    size_t log_size = 0;
};

// A payload the host cannot take whole (no zero-length packet after its
// whole packets, or split in two transfers) goes out, and the camera does
// not count its frame, as the program does not.
TEST_F(GadgetStream, AFrameTheBusKeptFromTheHostIsNotCounted) {
    run.opts.packet.split_payload_at = 2;
    run.opts.packet.no_zlp_at = 3;
    EXPECT_EQ(transfers(3), "64 #1, 38400, 0, 64 #2, 19200, 19200, 64 #3, 38400");
    EXPECT_FALSE(run.failed);
    EXPECT_EQ(log(), "cmd 6bb6b673 len 4 sent 0 good 0\n"
                     "end sent 3 good 1 type0 0 type1 1\n");
}

} // namespace
