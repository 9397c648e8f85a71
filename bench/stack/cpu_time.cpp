#include "cpu_time.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <dirent.h>

// The first field of a schedstat file: time spent running, in ns.
static uint64_t schedstatns(const char *path) {
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return 0;
    unsigned long long ns = 0;
    if (fscanf(f, "%llu", &ns) != 1)
        ns = 0;
    fclose(f);
    return ns;
}

static bool isnumber(const char *name) {
    if (*name == '\0')
        return false;
    for (; *name != '\0'; name++) {
        if (!isdigit(static_cast<unsigned char>(*name)))
            return false;
    }
    return true;
}

uint64_t processcpu(pid_t pid) {
    char dir[64];
    snprintf(dir, sizeof dir, "/proc/%d/task", static_cast<int>(pid));
    DIR *tasks = opendir(dir);
    if (tasks == nullptr)
        return 0;
    uint64_t sum = 0;
    while (dirent *task = readdir(tasks)) {
        if (!isnumber(task->d_name))
            continue;
        char path[sizeof dir + 256 + 16];
        snprintf(path, sizeof path, "%s/%s/schedstat", dir, task->d_name);
        sum += schedstatns(path);
    }
    closedir(tasks);
    return sum;
}

uint64_t monotonicns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}
