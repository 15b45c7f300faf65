// Holds every packet of one NFQUEUE queue for a fixed time and then accepts it, in arrival
// order: the delay netem would add, on a kernel without netem. Prints "ready" once the queue is
// bound (packets queued before that would wait for nobody) and stops on SIGTERM or SIGINT.
//
//     udp_delay_queue QUEUE DELAY_MS
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Held {
    std::uint32_t id;
    Clock::time_point due;
};

struct Queue {
    std::chrono::milliseconds delay;
    std::deque<Held> held;
};

volatile std::sig_atomic_t stopping = 0;

void stop(int)
{
    stopping = 1;
}

// The kernel hands packets over one by one; each waits its delay from when it arrived here.
int hold(nfq_q_handle *, nfgenmsg *, nfq_data *data, void *context)
{
    auto &queue = *static_cast<Queue *>(context);
    const nfqnl_msg_packet_hdr *header = nfq_get_msg_packet_hdr(data);
    if (header)
        queue.held.push_back({ntohl(header->packet_id), Clock::now() + queue.delay});
    return 0;
}

bool parse(const char *text, long low, long high, long &value)
{
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

} // namespace

int main(int argc, char **argv)
{
    long queueNumber = 0;
    long delayMs = 0;
    if (argc != 3 || !parse(argv[1], 0, 65535, queueNumber) || !parse(argv[2], 0, 10000, delayMs)) {
        std::fprintf(stderr, "usage: udp_delay_queue QUEUE(0-65535) DELAY_MS(0-10000)\n");
        return 2;
    }
    Queue queue {std::chrono::milliseconds(delayMs), {}};

    nfq_handle *handle = nfq_open();
    if (!handle) {
        std::perror("udp_delay_queue: nfq_open");
        return 1;
    }
    nfq_q_handle *bound = nfq_create_queue(handle, std::uint16_t(queueNumber), hold, &queue);
    if (!bound) {
        std::perror("udp_delay_queue: nfq_create_queue");
        nfq_close(handle);
        return 1;
    }
    // The verdict needs only the packet's id; a long queue and a large socket buffer keep bursts
    // (a keyframe) from being dropped here rather than by the test's own loss rule.
    if (nfq_set_mode(bound, NFQNL_COPY_META, 0) < 0 || nfq_set_queue_maxlen(bound, 1 << 16) < 0) {
        std::perror("udp_delay_queue: configuring the queue");
        nfq_destroy_queue(bound);
        nfq_close(handle);
        return 1;
    }
    nfnl_rcvbufsiz(nfq_nfnlh(handle), 16 << 20);

    struct sigaction action = {};
    action.sa_handler = stop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    std::printf("ready\n");
    std::fflush(stdout);

    const int fd = nfq_fd(handle);
    std::vector<char> buffer(1 << 16);
    int status = 0;
    while (!stopping) {
        int timeoutMs = -1;
        if (!queue.held.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(queue.held.front().due - Clock::now());
            timeoutMs = int(std::max<std::int64_t>(0, left.count()));
        }
        pollfd ready {fd, POLLIN, 0};
        if (const int polled = poll(&ready, 1, timeoutMs); polled < 0 && errno != EINTR) {
            std::perror("udp_delay_queue: poll");
            status = 1;
            break;
        } else if (polled > 0) {
            const ssize_t received = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (received > 0)
                nfq_handle_packet(handle, buffer.data(), int(received));
            else if (received < 0 && errno == ENOBUFS)
                std::fprintf(stderr, "udp_delay_queue: the kernel dropped queue messages\n");
        }
        const auto now = Clock::now();
        while (!queue.held.empty() && queue.held.front().due <= now) {
            nfq_set_verdict(bound, queue.held.front().id, NF_ACCEPT, 0, nullptr);
            queue.held.pop_front();
        }
    }
    nfq_destroy_queue(bound);
    nfq_close(handle);
    return status;
}
