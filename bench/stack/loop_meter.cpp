// Runs one frame loop (the program, the floor or the pyusb loop) on a terminal
// of its own and measures the part of it between its frame-10 line and its
// DONE line: the time, and the CPU time of the loop's process, of the camera's
// process and of the kernel's vhci threads. Everything the command prints goes
// to LOG.
// Usage: loop_meter CAMERA_PID LOG COMMAND [ARG...]
// Prints one line:
//   frames=F ns=T loop_ns=L camera_ns=C vhci_ns=V status=S
// F counts the frames after the tenth (0 when a mark line never came), S is
// the command's exit status (128+N for signal N).
#include "cpu_time.h"
#include "pty_child.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr int METER_MARK_FRAME = 10;
constexpr int METER_MAX_KTHREADS = 16;
constexpr int METER_LINE_MAX = 512;

// The kernel threads that carry the camera's USB/IP traffic; they exist from
// the attach on, so they are looked up once, before the loop starts.
struct kthreadset {
    pid_t pids[METER_MAX_KTHREADS];
    int count;
};

struct sample {
    uint64_t ns;
    uint64_t loop;
    uint64_t camera;
    uint64_t vhci;
};

struct meterstate {
    pid_t loop;
    pid_t camera;
    kthreadset vhci;
    bool started;
    bool done;
    long frames; // from the DONE line
    sample first;
    sample last;
};

static void findkthreads(const char *prefix, kthreadset *set) {
    set->count = 0;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return;
    while (dirent *entry = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0 || set->count == METER_MAX_KTHREADS)
            continue;
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
        FILE *f = fopen(path, "r");
        if (f == nullptr)
            continue;
        char comm[64] = "";
        if (fgets(comm, sizeof comm, f) != nullptr && strncmp(comm, prefix, strlen(prefix)) == 0)
            set->pids[set->count++] = pid;
        fclose(f);
    }
    closedir(proc);
}

static void takesample(const meterstate *m, sample *s) {
    s->ns = monotonicns();
    s->loop = processcpu(m->loop);
    s->camera = processcpu(m->camera);
    s->vhci = 0;
    for (int i = 0; i < m->vhci.count; i++)
        s->vhci += processcpu(m->vhci.pids[i]);
}

static void takeline(meterstate *m, const char *line) {
    if (!m->started && strncmp(line, "  frame 10:", 11) == 0) {
        takesample(m, &m->first);
        m->started = true;
    } else if (m->started && !m->done && strncmp(line, "DONE: ", 6) == 0) {
        takesample(m, &m->last);
        m->frames = strtol(line + 6, nullptr, 10);
        m->done = true;
    }
}

// Reads the terminal until the command has closed it, line by line.
static void readlines(int master, FILE *log, meterstate *m) {
    char line[METER_LINE_MAX];
    size_t used = 0;
    char chunk[256];
    for (;;) {
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // EIO once the last holder of the terminal's other side has gone.
        if (n <= 0)
            break;
        fwrite(chunk, 1, static_cast<size_t>(n), log);
        for (ssize_t i = 0; i < n; i++) {
            char c = chunk[i];
            if (c == '\r')
                continue;
            if (c != '\n' && used + 1 < sizeof line) {
                line[used++] = c;
                continue;
            }
            if (c != '\n')
                continue; // an overlong line is cut, not split
            line[used] = '\0';
            takeline(m, line);
            used = 0;
        }
    }
}

static int exitstatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return 255;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: loop_meter CAMERA_PID LOG COMMAND [ARG...]\n");
        return 2;
    }
    meterstate m{};
    m.camera = static_cast<pid_t>(atoi(argv[1]));
    FILE *log = fopen(argv[2], "w");
    if (log == nullptr) {
        perror(argv[2]);
        return 2;
    }
    findkthreads("vhci_", &m.vhci);
    int master = startonpty(argv + 3, &m.loop);
    int status = 126; // as a shell says of a command it could not start
    if (master < 0) {
        perror("pseudo-terminal (is devpts mounted on /dev/pts?)");
    } else {
        readlines(master, log, &m);
        status = exitstatus(m.loop);
    }
    fclose(log);
    // Without both marks there is no window to measure.
    if (!m.done)
        m.last = m.first;
    long frames = m.done ? m.frames - METER_MARK_FRAME : 0;
    printf("frames=%ld ns=%llu loop_ns=%llu camera_ns=%llu vhci_ns=%llu status=%d\n",
           frames > 0 ? frames : 0, static_cast<unsigned long long>(m.last.ns - m.first.ns),
           static_cast<unsigned long long>(m.last.loop - m.first.loop),
           static_cast<unsigned long long>(m.last.camera - m.first.camera),
           static_cast<unsigned long long>(m.last.vhci - m.first.vhci), status);
    return 0;
}
