/* A camera library that must never be loaded: it has the name and SONAME
   of the real one and, when a program loads it anyway, leaves a mark and
   ends that program with an exit code of its own. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void loaded(void)
{
    const char *mark = getenv("DECOY_MARK");
    if (mark) {
        int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            close(fd);
    }
    _exit(42);
}
