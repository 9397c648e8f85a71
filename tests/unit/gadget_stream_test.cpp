// The gadget camera's stream worker on a socket in place of the stream
// endpoint's file: each write the worker makes to the controller arrives as
// one message, a zero-length packet as an empty one. What it sends for each
// frame's bus plan, what the camera counts of it, and what a command that
// switches the type takes back.
#include "gadget_stream.h"
#include "vobrel_wire.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <thread>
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
    }

    // The camera with these faults, streaming.
    void start(const camera_faults &faults) {
        camera_init(&run.cam, faults, 0);
        uint8_t start[VOBREL_CMD_LEN_ARG]; // the word alone is sent
        vobrel_put_command(start, VOBREL_CMD_START, 0);
        ASSERT_EQ(camera_command(&run.cam, start, VOBREL_CMD_LEN_WORD, tool_now_us()), 0);
    }

    void TearDown() override {
        free(log_text);
    }

    // Runs the worker until frame `last`'s payload has come, then ends the
    // run. Returns each message: its size, and a header's frame id. A socket
    // does not halt: the worker's read for a halt ends at once, and the
    // worker says so on stderr (in *errors) and goes on.
    std::string transfers(uint32_t last, std::string *errors) {
        shutdown(host, SHUT_WR);
        testing::internal::CaptureStderr();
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
        *errors = testing::internal::GetCapturedStderr();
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

// What goes out for each frame, and what the camera counts of it.
struct stream_case {
    const char *name;
    camera_faults camera;
    packet_faults packet;
    uint32_t last; // the frame whose payload ends the run
    const char *transfers;
    const char *end; // the camera's end line
    size_t halts;    // halts the worker made
};

std::ostream &operator<<(std::ostream &os, const stream_case &c) {
    return os << c.name;
}

class GadgetStreamFrames : public GadgetStream, public testing::WithParamInterface<stream_case> {};

TEST_P(GadgetStreamFrames, GoOutAsPlannedAndCount) {
    const stream_case &c = GetParam();
    start(c.camera);
    run.opts.packet = c.packet;
    std::string errors;
    EXPECT_EQ(transfers(c.last, &errors), c.transfers);
    EXPECT_FALSE(run.failed);
    EXPECT_EQ(log(), std::string("cmd 6bb6b673 len 4 sent 0 good 0\n") + c.end);
    size_t halts = 0;
    for (size_t at = errors.find("did not halt"); at != std::string::npos;
         at = errors.find("did not halt", at + 1))
        halts++;
    EXPECT_EQ(halts, c.halts) << errors;
}

packet_faults split_then_no_zlp() {
    packet_faults p = {};
    p.split_payload_at = 2;
    p.no_zlp_at = 3;
    return p;
}

// The camera's short payload at 2 and cut one at 4, as asked; its last
// frame `last` (the disconnect fault), so that the worker ends there by
// itself.
camera_faults camera_at(uint32_t short_at, uint32_t cut_at, uint32_t last) {
    camera_faults f = {};
    f.short_payload_at = short_at;
    f.cut_payload_at = cut_at;
    f.disconnect_at = last;
    return f;
}

packet_faults split_at_2() {
    packet_faults p = {};
    p.split_payload_at = 2;
    return p;
}

packet_faults halt_then_no_zlp() {
    packet_faults p = {};
    p.halt_stream_at = 2;
    p.halt_ms = 0;
    p.no_zlp_at = 3;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GadgetStreamFrames,
    testing::Values(
        // A payload the host cannot take whole (split in two transfers, or
        // no zero-length packet after its whole packets) goes out, and the
        // camera does not count its frame, as the program does not.
        stream_case{"BusKeepsTheFrameFromTheHost",
                    {},
                    split_then_no_zlp(),
                    3,
                    "64 #1, 38400, 0, 64 #2, 19200, 19200, 64 #3, 38400",
                    "end sent 3 good 1 type0 0 type1 1\n",
                    0},
        // The camera's short payload, split by the bus too: it never
        // counted, so the two good frames stay counted.
        stream_case{"ShortPayloadSplitToo", camera_at(2, 0, 3), split_at_2(), 3,
                    "64 #1, 38400, 0, 64 #2, 19199, 19200, 64 #3, 38400",
                    "disconnect sent 3 good 2\nend sent 3 good 2 type0 0 type1 2\n", 0},
        // A halt before a header, a pause after a payload without its
        // zero-length packet, a halt ending a payload: no zero-length packet
        // after any of them.
        stream_case{"NoZeroLengthPacketAfterAHaltOrAPause", camera_at(0, 4, 5), halt_then_no_zlp(),
                    5, "64 #1, 38400, 0, 64 #2, 38400, 0, 64 #3, 38400, 64 #4, 38400, 64 #5, 38400",
                    "disconnect sent 5 good 3\nend sent 5 good 3 type0 0 type1 3\n", 2}),
    [](const testing::TestParamInfo<stream_case> &info) { return std::string(info.param.name); });

// A command that switches the type just after a payload's last write has
// returned, before the worker takes the payload from the camera: the
// header is still out, so the command recalls it, but the take ends that
// recall. The payload's zero-length packet goes, and the next header goes
// once, in the new type. The test holds the lock from the payload's write
// to the command, as the command worker would, with the socket filled so
// that the worker's writes wait for the host.
class GadgetStreamRecall : public GadgetStream {
  protected:
    void SetUp() override {
        GadgetStream::SetUp();
        struct sigaction sa = {};
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = [](int) {}; // no SA_RESTART, as gadget_camera sets it
        ASSERT_EQ(sigaction(SIGUSR1, &sa, &old_usr1), 0);
    }

    void TearDown() override {
        sigaction(SIGUSR1, &old_usr1, nullptr);
        GadgetStream::TearDown();
    }

    // Fills the worker's side of the socket with one-byte messages, which
    // no transfer is: its next write waits until the host reads them.
    void fill() {
        char byte = 0;
        while (send(run.ep_stream, &byte, 1, MSG_DONTWAIT) == 1) {
        }
        EXPECT_EQ(errno, EAGAIN);
    }

    // The host's next transfer past the fillers: its size, a header's frame
    // id and type.
    std::string next_transfer() {
        std::vector<uint8_t> message(VOBREL_PAYLOAD_READ);
        ssize_t n;
        do
            n = recv(host, message.data(), message.size(), 0);
        while (n == 1);
        std::string text = std::to_string(n);
        if (n == VOBREL_HEADER_SIZE)
            text += " #" + std::to_string(vobrel_get_u32(message.data() + VOBREL_ID_OFFSET)) +
                    " type " + std::to_string(message[VOBREL_TYPE_OFFSET]);
        return text;
    }

    // Waits, the lock held at each look, until the worker is in a write.
    void wait_for_write(std::unique_lock<std::mutex> *hold) {
        while (!run.in_write && !run.stop) {
            hold->unlock();
            std::this_thread::yield();
            hold->lock();
        }
    }

    struct sigaction old_usr1 = {};
};

TEST_F(GadgetStreamRecall, ACommandAfterAPayloadsLastWriteLeavesItsZeroLengthPacket) {
    start(camera_at(0, 0, 3));
    fill();
    testing::internal::CaptureStderr();
    run.workers[GADGET_WORKER_STREAM] = std::thread(gadget_stream_loop, &run);
    std::string seen;
    {
        std::unique_lock<std::mutex> hold(run.lock);
        wait_for_write(&hold); // the first header's, which waits for the host
        seen = next_transfer();
        // The host has the header: its write is over, and the worker waits
        // for the lock to say so; the test says it first, so that the next
        // write it waits for is the payload's, which is to wait too.
        fill();
        run.in_write = false;
        wait_for_write(&hold);
        seen += ", " + next_transfer();
        // The payload's write has returned; the worker has not taken it: the
        // camera counts frame 1 only then, after the command.
        uint8_t ffc[VOBREL_CMD_LEN_ARG];
        vobrel_put_command(ffc, VOBREL_CMD_FFC, 1);
        EXPECT_EQ(camera_command(&run.cam, ffc, VOBREL_CMD_LEN_ARG, tool_now_us()), 0);
        gadget_flush_log(&run);
        EXPECT_TRUE(run.header_out);
        gadget_stream_recall(&run, &hold);
    }
    seen += ", " + next_transfer();
    {
        std::lock_guard<std::mutex> hold(run.lock);
        EXPECT_FALSE(run.recall) << "the payload is taken: the reply may go";
    }
    // The rest until frame 3's payload (the camera leaves then), or the
    // socket's end (0 again: no plan has two zero-length packets in a row).
    std::string t;
    for (int i = 0; i < 8; i++) {
        std::string before = t;
        t = next_transfer();
        seen += ", " + t;
        if ((t == "0" && before == "0") || (t == "38400" && seen.find("#3 ") != std::string::npos))
            break;
    }
    run.stop = true;
    run.wake.notify_all();
    close(host);
    run.workers[GADGET_WORKER_STREAM].join();
    std::string errors = testing::internal::GetCapturedStderr();
    close(run.ep_stream);

    EXPECT_EQ(seen, "64 #1 type 1, 38400, 0, 64 #2 type 0, 38400, 0, 64 #3 type 0, 38400");
    EXPECT_EQ(errors, "");
    EXPECT_FALSE(run.failed);
    EXPECT_EQ(log(), "cmd 6bb6b673 len 4 sent 0 good 0\n"
                     "cmd 6bb6b672 len 8 arg 1 sent 0 good 0\n"
                     "disconnect sent 3 good 3\n"
                     "end sent 3 good 3 type0 2 type1 1\n");
}

} // namespace
