/* Preloaded into Wine for the COM-port test only. Wine's serial layer reads the modem lines
 * (TIOCMGET) on every wait for a serial event and gives the wait up when that fails; a
 * pseudo-terminal has no modem lines and refuses the request, so a COM port mapped onto the
 * simulator's terminal could never wait for a character. This answers for pseudo-terminal
 * slaves alone, as a port whose lines are all up; every other request and device goes to the
 * real ioctl untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

/* Linux's Unix98 pseudo-terminal slaves (devices.txt: majors 136-143). */
static int is_pty_slave(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real_ioctl)(int, unsigned long, ...);
    va_list ap;
    void *arg;
    int rc;

    va_start(ap, request);
    arg = va_arg(ap, void *);
    va_end(ap);
    if (!real_ioctl)
        real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    rc = real_ioctl(fd, request, arg);
    if (rc == -1 && errno == ENOTTY && request == TIOCMGET && arg && is_pty_slave(fd)) {
        *(int *)arg = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
        return 0;
    }
    return rc;
}
