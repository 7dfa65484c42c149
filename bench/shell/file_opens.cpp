// Prints a line for every opening of a file in the folders it is given, as it happens:
// "<index of the folder> <file name>". The switch benchmark learns from it when a preview asked
// for its composition's beacon file, without driving the window it measures.
//   file_opens DIR...
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <map>

int main(int argc, char** argv) {
  int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) {
    std::perror("inotify_init1");
    return 1;
  }
  std::map<int, int> folder_of;
  for (int i = 1; i < argc; ++i) {
    int wd = inotify_add_watch(fd, argv[i], IN_OPEN);
    if (wd < 0) {
      std::perror(argv[i]);
      return 1;
    }
    folder_of[wd] = i - 1;
  }
  std::printf("watching\n");
  std::fflush(stdout);
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (event->len > 0) std::printf("%d %s\n", folder_of[event->wd], event->name);
      p += sizeof(inotify_event) + event->len;
    }
    std::fflush(stdout);
  }
}
