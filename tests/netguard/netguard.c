/* Preloaded into the native test programs and everything they start (the
   runner, the tools, Python peers): a connect or send to an address that is
   neither loopback nor the test namespace's own (MLV_TEST_OWN_ADDRESS) is
   refused with ENETUNREACH and written to MLV_NETGUARD_LOG, one line each,
   which the suite's last test reads. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int own_address(struct in_addr* out) {
  const char* s = getenv("MLV_TEST_OWN_ADDRESS");
  return s != NULL && inet_pton(AF_INET, s, out) == 1;
}

static int ipv4_allowed(struct in_addr a) {
  const uint32_t host = ntohl(a.s_addr);
  struct in_addr own;
  if ((host >> 24) == 127 || host == 0) return 1;
  return own_address(&own) && own.s_addr == a.s_addr;
}

/* 1 when the destination may be used; fills `text` for the log otherwise. */
static int allowed(const struct sockaddr* sa, socklen_t len, char* text, size_t n) {
  if (sa == NULL) return 1; /* a connected socket's own peer, checked at connect */
  if (sa->sa_family == AF_INET && len >= (socklen_t)sizeof(struct sockaddr_in)) {
    const struct sockaddr_in* in = (const struct sockaddr_in*)sa;
    if (ipv4_allowed(in->sin_addr)) return 1;
    char a[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &in->sin_addr, a, sizeof a);
    snprintf(text, n, "%s:%u", a, ntohs(in->sin_port));
    return 0;
  }
  if (sa->sa_family == AF_INET6 && len >= (socklen_t)sizeof(struct sockaddr_in6)) {
    const struct sockaddr_in6* in6 = (const struct sockaddr_in6*)sa;
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr) || IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr)) return 1;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      struct in_addr v4;
      memcpy(&v4, &in6->sin6_addr.s6_addr[12], 4);
      if (ipv4_allowed(v4)) return 1;
    }
    char a[INET6_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET6, &in6->sin6_addr, a, sizeof a);
    snprintf(text, n, "[%s]:%u", a, ntohs(in6->sin6_port));
    return 0;
  }
  return 1; /* local sockets, netlink, AF_UNSPEC (a disconnect) */
}

/* A process's name from /proc, "?" when it cannot be read. */
static void process_name(const char* path, char* out, size_t n) {
  snprintf(out, n, "?");
  const int c = open(path, O_RDONLY);
  if (c < 0) return;
  const ssize_t got = read(c, out, n - 1);
  out[got > 0 ? got : 0] = 0;
  out[strcspn(out, "\n")] = 0;
  close(c);
}

static int refuse(const char* call, const char* where) {
  char comm[32], parent[32], path[64];
  process_name("/proc/self/comm", comm, sizeof comm);
  snprintf(path, sizeof path, "/proc/%d/comm", (int)getppid());
  process_name(path, parent, sizeof parent);
  char line[256];
  const int len = snprintf(line, sizeof line, "[netguard] %s (pid %d, started by %s) tried %s to %s\n", comm,
                           (int)getpid(), parent, call, where);
  const char* log = getenv("MLV_NETGUARD_LOG");
  if (log != NULL && *log) {
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (write(fd, line, (size_t)len) < 0) { /* nothing more to do */
      }
      close(fd);
    }
  }
  if (write(2, line, (size_t)len) < 0) { /* nothing more to do */
  }
  errno = ENETUNREACH;
  return -1;
}

int connect(int fd, const struct sockaddr* sa, socklen_t len) {
  static int (*real)(int, const struct sockaddr*, socklen_t);
  if (!real) real = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
  char where[80];
  if (!allowed(sa, len, where, sizeof where)) return refuse("connect", where);
  return real(fd, sa, len);
}

ssize_t sendto(int fd, const void* buf, size_t n, int flags, const struct sockaddr* sa, socklen_t len) {
  static ssize_t (*real)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
  if (!real)
    real = (ssize_t(*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "sendto");
  char where[80];
  if (!allowed(sa, len, where, sizeof where)) return refuse("sendto", where);
  return real(fd, buf, n, flags, sa, len);
}

ssize_t sendmsg(int fd, const struct msghdr* m, int flags) {
  static ssize_t (*real)(int, const struct msghdr*, int);
  if (!real) real = (ssize_t(*)(int, const struct msghdr*, int))dlsym(RTLD_NEXT, "sendmsg");
  char where[80];
  if (m != NULL && !allowed((const struct sockaddr*)m->msg_name, m->msg_namelen, where, sizeof where))
    return refuse("sendmsg", where);
  return real(fd, m, flags);
}

int sendmmsg(int fd, struct mmsghdr* v, unsigned int n, int flags) {
  static int (*real)(int, struct mmsghdr*, unsigned int, int);
  if (!real) real = (int (*)(int, struct mmsghdr*, unsigned int, int))dlsym(RTLD_NEXT, "sendmmsg");
  char where[80];
  for (unsigned int i = 0; i < n; ++i)
    if (!allowed((const struct sockaddr*)v[i].msg_hdr.msg_name, v[i].msg_hdr.msg_namelen, where, sizeof where))
      return refuse("sendmmsg", where);
  return real(fd, v, n, flags);
}
