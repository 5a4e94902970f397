/* The smallest useful 104 master, as a yardstick for the flood benchmark:
 * it connects to 127.0.0.1:PORT, starts data transfer, acknowledges I-frames
 * with an S-frame every W of them, answers test frames, and counts the
 * information objects of type 13 (short floats) it receives. It formats,
 * logs and keeps nothing. At the end of SECONDS (or once EXPECT objects have
 * arrived, when given) it prints the count and exits.
 *
 *   anchor_iec104_client PORT SECONDS [W] [EXPECT]
 *
 * Common address and cause of transmission take two octets each and the
 * object address three, as the simulator sends them.
 */

#define _POSIX_C_SOURCE 200809L

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum {
    START = 0x68,
    APCI_SIZE = 6,
    MAX_APDU = 255,
    TYPE_SHORT_FLOAT = 13,
    IOA_SIZE = 3,
    HEADER_SIZE = 6, /* type, qualifier, cause (2), common address (2) */
    SHORT_FLOAT_SIZE = 5,
};

static int64_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int send_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                struct pollfd p = {fd, POLLOUT, 0};
                poll(&p, 1, 1000);
                continue;
            }
            return -1;
        }
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

static int send_u(int fd, uint8_t function) {
    const uint8_t frame[APCI_SIZE] = {START, 4, function, 0, 0, 0};
    return send_all(fd, frame, sizeof frame);
}

static int send_s(int fd, uint16_t received) {
    const uint16_t nr = (uint16_t)((received & 0x7FFF) << 1);
    const uint8_t frame[APCI_SIZE] = {START, 4, 0x01, 0, (uint8_t)(nr & 0xFF), (uint8_t)(nr >> 8)};
    return send_all(fd, frame, sizeof frame);
}

/* The short floats an ASDU carries, or 0 for any other type. */
static unsigned short_floats(const uint8_t* asdu, size_t size) {
    if (size < HEADER_SIZE || asdu[0] != TYPE_SHORT_FLOAT) return 0;
    const unsigned count = asdu[1] & 0x7F;
    const int sequence = (asdu[1] & 0x80) != 0;
    const size_t need = HEADER_SIZE + (sequence ? IOA_SIZE + count * SHORT_FLOAT_SIZE
                                                : count * (IOA_SIZE + SHORT_FLOAT_SIZE));
    return need <= size ? count : 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: anchor_iec104_client PORT SECONDS [W] [EXPECT]\n");
        return 2;
    }
    const int port = atoi(argv[1]);
    const int64_t seconds = atoi(argv[2]);
    const unsigned w = argc > 3 ? (unsigned)atoi(argv[3]) : 8;
    const unsigned long long expect = argc > 4 ? strtoull(argv[4], NULL, 10) : 0;
    if (port <= 0 || port > 65535 || seconds <= 0 || w == 0) {
        fprintf(stderr, "anchor: bad arguments\n");
        return 2;
    }

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, (const struct sockaddr*)&to, sizeof to) != 0) {
        perror("anchor: connect");
        return 1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (send_u(fd, 0x07) != 0) return 1; /* STARTDT act */

    static uint8_t buffer[1 << 16];
    size_t held = 0;
    uint16_t received = 0; /* V(R) */
    unsigned unacknowledged = 0;
    unsigned long long objects = 0;
    const int64_t end = now_ms() + seconds * 1000;
    for (;;) {
        const int64_t left = end - now_ms();
        if (left <= 0 || (expect > 0 && objects >= expect)) break;
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, (int)left);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = recv(fd, buffer + held, sizeof buffer - held, 0);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        held += (size_t)n;

        size_t at = 0;
        while (held - at >= 2) {
            const uint8_t* apdu = buffer + at;
            if (apdu[0] != START || apdu[1] < 4) {
                fprintf(stderr, "anchor: framing lost\n");
                return 1;
            }
            const size_t length = (size_t)apdu[1] + 2;
            if (held - at < length) break;
            if ((apdu[2] & 0x01) == 0) { /* I-frame */
                objects += short_floats(apdu + APCI_SIZE, length - APCI_SIZE);
                received = (uint16_t)((received + 1) & 0x7FFF);
                if (++unacknowledged >= w) {
                    if (send_s(fd, received) != 0) return 1;
                    unacknowledged = 0;
                }
            } else if ((apdu[2] & 0x03) == 0x03 && (apdu[2] & 0x40) != 0) {
                if (send_u(fd, 0x83) != 0) return 1; /* TESTFR con */
            }
            at += length;
        }
        memmove(buffer, buffer + at, held - at);
        held -= at;
    }
    /* Whatever arrived since the last acknowledgement is acknowledged too. */
    if (unacknowledged > 0) send_s(fd, received);
    close(fd);
    printf("%llu\n", objects);
    return 0;
}
