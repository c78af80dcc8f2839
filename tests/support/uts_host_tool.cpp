// qorda-uts-host NAME PROGRAM [ARGS...]: runs PROGRAM in a UTS namespace of its own whose host
// name is NAME (set with sethostname(2)), so a test can give each probe the machine name it needs
// without touching the host's. Needs CAP_SYS_ADMIN (the test rig runs as root).
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qorda-uts-host NAME PROGRAM [ARGS...]\n");
        return 2;
    }
    if (unshare(CLONE_NEWUTS) != 0) {
        std::perror("qorda-uts-host: unshare");
        return 126;
    }
    if (sethostname(argv[1], std::strlen(argv[1])) != 0) {
        std::perror("qorda-uts-host: sethostname");
        return 126;
    }
    execv(argv[2], argv + 2);
    std::perror("qorda-uts-host: execv");
    return 127;
}
