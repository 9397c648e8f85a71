#include "pty_child.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int startonpty(char *const argv[], pid_t *pid) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    const char *slave = ptsname(master);
    if (slave == nullptr)
        return -1;
    *pid = fork();
    if (*pid < 0)
        return -1;
    if (*pid == 0) {
        // A session of its own, whose controlling terminal the new one becomes:
        // when the meter dies, the command gets SIGHUP.
        setsid();
        int tty = open(slave, O_RDWR);
        int null = open("/dev/null", O_RDONLY);
        if (tty < 0 || null < 0)
            _exit(127);
        dup2(null, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        close(tty);
        close(null);
        close(master);
        execvp(argv[0], argv);
        perror(argv[0]);
        _exit(127);
    }
    return master;
}
