// latency_relay TARGET_PORT [DELAY_MS=25] [LISTEN_PORT=0]: relays 127.0.0.1:LISTEN_PORT to
// 127.0.0.1:TARGET_PORT, holding the data DELAY_MS in each direction, until interrupted.
#include "latency_relay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Arguments go through atoi, so a non-numeric one becomes 0; a listen port of 0 lets the kernel
// choose, and the printed line shows the port that was taken.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TARGET_PORT [DELAY_MS=25] [LISTEN_PORT=0]\n", argv[0]);
        return 2;
    }
    const int target = std::atoi(argv[1]);
    const int delay = argc > 2 ? std::atoi(argv[2]) : 25;
    const int listen = argc > 3 ? std::atoi(argv[3]) : 0;
    nolt::bench::LatencyRelay relay(target, std::chrono::milliseconds(delay), listen);
    if (!relay.listening()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", listen);
        return 1;
    }
    std::printf("127.0.0.1:%d -> 127.0.0.1:%d, %d ms each way\n", relay.port(), target, delay);
    std::fflush(stdout);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // SIGINT and SIGTERM are blocked here and then taken synchronously by sigwait; returning
    // destroys the relay, which stops and joins its threads.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    int signal = 0;
    sigwait(&set, &signal);
    return 0;
}
