// The reference for the start-up time: a program that puts the same first
// screen on the terminal with one write() (the alternate screen, a clear,
// the title, the file prompt and the cursor on the name), then waits for a
// key like dvgen does.
#include <unistd.h>

int main() {
  static const char screen[] =
      "\033[?1049h\033[H\033[2JDovelin File Generator\r\n\r\nDOS filename? dove1.dvl\033[3;15H";
  if (write(STDOUT_FILENO, screen, sizeof screen - 1) < 0) return 1;
  char key;
  if (read(STDIN_FILENO, &key, 1) < 0) return 1;
  static const char restore[] = "\033[?1049l";
  return write(STDOUT_FILENO, restore, sizeof restore - 1) < 0 ? 1 : 0;
}
