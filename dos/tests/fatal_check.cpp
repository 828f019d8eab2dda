// DOSFATAL.COM: the file object's fatal path. A file that must exist is
// missing: the message goes to standard output and the program ends with
// status 255 (fatal_check.cmake reads both).

#include <torvane/filelib/buffered_file.h>

int main() {
    torvane::BufferedFile file("NOFILE.BIN", 0, 0);
    file.close();
    return 0;
}
