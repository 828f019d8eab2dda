// DOSOLDCP.COM: built so that the start-up's CPU test answers "older than a
// 386" (its FLAGS bits read as 0), it must refuse with its line and status 1
// before main (expect_output.cmake reads both).

#include <cstdio>

int main() {
    std::puts("main ran on a CPU the start-up refused");
    return 0;
}
