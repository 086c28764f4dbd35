// Under ThreadSanitizer only: QProcess starts a child with clone() sharing the parent's memory
// until the child runs its program (vfork's way). The checker does not know that call; the
// child's first steps then run on the parent's own bookkeeping and spoil it, and every later
// hand-off between threads is taken for a race. Here such a clone becomes a fork(), which the
// checker knows, and the descriptor QProcess waits on is opened for the child's process.
#if defined(__SANITIZE_THREAD__)

#include <cstdarg>

#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" int clone(int (*run)(void*), void* stack, int flags, void* argument, ...) {
    va_list more;
    va_start(more, argument);
    auto* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    auto* childTid = va_arg(more, pid_t*);
    va_end(more);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto systemClone = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
    constexpr int kVforkLike = CLONE_VM | CLONE_VFORK;
    if ((flags & kVforkLike) != kVforkLike || (flags & CLONE_THREAD) != 0) {
        return systemClone(run, stack, flags, argument, parentTid, tls, childTid);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(run(argument));
    }
    if (child > 0 && (flags & CLONE_PIDFD) != 0) {
        *reinterpret_cast<int*>(parentTid) = int(::syscall(SYS_pidfd_open, child, 0));
    }
    return child;
}

#endif
